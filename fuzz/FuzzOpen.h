// One fuzz input: the bytes are written to a private temporary file, which
// is then read in full through the public reader API, once named as a
// multi-stream file and once as a zip container. Only the library's own
// exceptions are expected; anything else escapes to the caller.
#ifndef QX_FUZZ_FUZZOPEN_H
#define QX_FUZZ_FUZZOPEN_H

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

#endif
