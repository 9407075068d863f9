// libFuzzer target: the host's path-data reader (host/svg/PathData.cpp) and lib2geom's parser on the same bytes
// (tests/svg/PathDataDiff.h): the same commands with the same numbers, the same texts refused with the same
// commands read before the fault, the same exact bounds. A difference aborts with both readings.
#include <cstdio>
#include <cstdlib>

#include "PathDataDiff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string why = pathdiff::compare(reinterpret_cast<const char*>(data), size);
    if (!why.empty()) {
        std::fprintf(stderr, "pellistra path-data fuzz: %s\n", why.c_str());
        std::abort();
    }
    return 0;
}
