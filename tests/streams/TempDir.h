// Temporary directories and byte patterns of the container tests.
#ifndef QX_TESTS_STREAMS_TEMPDIR_H
#define QX_TESTS_STREAMS_TEMPDIR_H

#include "kit/Bytes.h"
#include "kit/TempDir.h"

using qxkit::TempDir;

// Distinct bytes per stream and position, so that a byte read from the wrong
// place shows.
inline qxkit::Bytes Pattern(size_t n, uint8_t seed) {
    qxkit::Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed * 31 + i * 7 + i / 251);
    return b;
}

#endif
