#include "FuzzOpen.h"

#include "FuzzSupport.h"

// The whole file: once named as a multi-stream file, once as a zip container.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (const char* suffix : {".dat", ".qaz"}) {
        qxfuzz::TempInput in(data, size, suffix);
        if (!in.path().empty()) qxfuzz::ReadWithFuzzLimits(in.path());
    }
    return 0;
}
