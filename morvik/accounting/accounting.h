// accounting.h - Morvik's accounting log and its summary.
#pragma once

#include <string>

namespace morvik {

// eval_amountfile: reorganises the accounting log `adminfile` (a bare name
// in the current directory) into its records and one summary block.
int eval_amountfile(const std::string& adminfile);

}  // namespace morvik
