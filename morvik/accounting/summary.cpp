// summary.cpp - accounting summary (not built yet: does nothing).
#include "morvik/accounting/accounting.h"

namespace morvik {

int eval_amountfile(const std::string&) { return 1; }

}  // namespace morvik
