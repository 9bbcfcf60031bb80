// What the synchronous reads and the multi-channel pass share: the times of
// a run of samples and the read of a run from a stream. Private to the
// engine.
#ifndef QX_SAMPLERUNS_H
#define QX_SAMPLERUNS_H

#include <algorithm>
#include <cstdint>
#include <vector>

#include "DataLoadEngine/CDataLoadEngineInternal.h"

namespace qxengine {

// x / d in truncating division; the common divider 1 costs no division.
inline int64_t DivBy(int64_t x, int64_t d) { return d == 1 ? x : x / d; }

// Times of n samples at base-rate positions first, first + step, ...: each
// the position divided by the rate (and rescaled to an external clock).
// Positions below 2^53 are exact in double, so the sum is formed there and
// the loop vectorises; k * step must then stay inside an int32.
inline void SampleTimes(double* out, int64_t first, int64_t step, int64_t n, double rate, double ext) {
    const double x0 = double(first);
    constexpr int64_t kInt32Span = int64_t(1) << 31;
    const bool exact = first >= 0 && step > 0 && step < kInt32Span && n < kInt32Span && n * step < kInt32Span &&
                       first < (int64_t(1) << 53) - step * n;
    if (exact && ext == 0.0) {
        const int32_t s = int32_t(step);
        for (int32_t k = 0; k < int32_t(n); ++k) out[k] = (x0 + double(k * s)) / rate;
        return;
    }
    for (int64_t k = 0; k < n; ++k) {
        double t = double(first + k * step) / rate;
        if (ext != 0.0) t = t * rate / ext;
        out[k] = t;
    }
}

// Reads up to `run` samples of `stride` bytes at `at`, never past `size`,
// decodes them and writes their times (base-rate positions first,
// first + step, ...). Returns how many were delivered: fewer than `run` when
// the stream ends there or cannot be read (a damaged or cut file). Inlined
// into its callers, so that a read of few samples returns through fewer
// calls after its system call.
[[gnu::always_inline]] inline int64_t ReadSampleRun(std::vector<char>& buffer, CQXChannel* ch, CStream* s,
                      int64_t size, int64_t at, int64_t stride, int64_t run, int64_t first, int64_t step,
                      double rate, double ext, ValueOut& out, double*& times) {
    if (at > size) return 0;
    // Cut the run where the stream ends (the division only when it does).
    int64_t bytes;
    if (__builtin_mul_overflow(run, stride, &bytes) || bytes > size - at) run = std::min(run, (size - at) / stride);
    if (run <= 0) return 0;
    char* buf = Room(buffer, run * stride);
    // Samples are often read close to the ones before (a cursor, a search
    // around an event): the stream may serve them from its read window.
    if (!s->ReadNear(at, buf, run * stride)) return 0;
    DecodeValues(ch, buf, stride, run, out);
    if (times) {
        SampleTimes(times, first, step, run, rate, ext);
        times += run;
    }
    return run;
}

}  // namespace qxengine

#endif
