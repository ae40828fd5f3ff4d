// target.cpp - one fuzz target: the input becomes the file FUZZ_FILE of
// the small host tree, and FUZZ_PROGRAM runs on it.
#include <cstddef>
#include <cstdint>

#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::run_with(fuzzing::Program::FUZZ_PROGRAM, FUZZ_FILE, data, size);
    return 0;
}
