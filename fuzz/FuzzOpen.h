// One fuzz input, read in full through the public reader API. Each target
// (FuzzOpen.cpp: the whole file; FuzzSetup.cpp, FuzzEvents.cpp,
// FuzzDataStreams.cpp: one part of an otherwise valid recording;
// FuzzZip.cpp: a zip archive) defines this entry point. Only the library's
// own exceptions are expected; anything else escapes to the caller.
#ifndef QX_FUZZ_FUZZOPEN_H
#define QX_FUZZ_FUZZOPEN_H

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

#endif
