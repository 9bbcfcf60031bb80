// A zip archive, read as a zip container.
#include "FuzzOpen.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qxfuzz::TempInput in(data, size, ".qaz");
    if (!in.path().empty()) qxfuzz::ReadWithFuzzLimits(in.path());
    return 0;
}
