// summary.h - the mail log's reorganisation into per-recipient totals.
//
// May touch: nothing itself (declarations; see summary.cpp).
// Reports: nothing itself.
#pragma once

#include <string>

namespace telvarn {

// Rewrites the mail log `log_file` (a bare name in the current directory):
// all mail lines in their order, then one block with the total of every
// local recipient.  The old content stays in "tmpmadm.mvk" while the new
// log is written, and gets its name back when the rewrite fails.
void eval_amountfile(const std::string& log_file);

}  // namespace telvarn
