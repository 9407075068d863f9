// libFuzzer target: the real shared module, opened from its file for every input (fuzz/Driver.cpp plays it).
//
// What only this target does: the host's loader, and the real unload and reload of the code (the module's
// variables come back as the file has them because the code really goes away). Each input starts with the code
// freshly mapped, so every crash reproduces alone. The module is built with the sanitizers but without coverage
// (libFuzzer cannot follow the counters of a library that is unloaded); libFuzzer steers by the host's branches.
// It is slow (a load per input); inprocess_fuzz.cpp is the fast target with the module's coverage.
#include <cstdlib>

#include "Driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!fuzzdriver::playInput(data, size, host::SessionOptions())) std::abort();
    return 0;
}
