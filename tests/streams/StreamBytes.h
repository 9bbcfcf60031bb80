// Byte patterns and whole-stream reads of the container tests, and the
// temporary-directory helper they use.
#ifndef QX_TESTS_STREAMS_STREAMBYTES_H
#define QX_TESTS_STREAMS_STREAMBYTES_H

#include <gtest/gtest.h>

#include "kit/Bytes.h"
#include "kit/TempDir.h"
#include "streams/CBaseStream.h"

using qxkit::TempDir;

// Distinct bytes per stream and position, so that a byte read from the wrong
// place shows.
inline qxkit::Bytes Pattern(size_t n, uint8_t seed) {
    qxkit::Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed * 31 + i * 7 + i / 251);
    return b;
}

// The whole stream from position 0.
inline qxkit::Bytes ReadAll(CBaseStream* s) {
    const int64_t size = s->Size();
    qxkit::Bytes b(static_cast<size_t>(size));
    s->Seek(0, seekBeginning);
    if (size > 0) {
        EXPECT_EQ(s->Read(b.data(), int32_t(size)), int32_t(size));
    }
    return b;
}

#endif
