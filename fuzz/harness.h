// harness.h - whole program runs on a small host tree for the fuzzers.
//
// Each input replaces one file of a small, complete host tree; the program
// then runs in-process on that tree, so every parser meets the input
// through its real call path.  The tree is written anew for every input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzing {

enum class Program { Morvik, Telvarn };

// Runs `program` on the tree with the file `rel` (below drive C:) holding
// the input bytes.
void run_with(Program program, const std::string& rel, const uint8_t* data, size_t size);

}  // namespace fuzzing
