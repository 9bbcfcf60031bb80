// Stores past the caches for the outputs of a multi-channel pass that are
// far larger than the caches: bytes, stored values scaled on the way,
// and the times of a run of samples. Each gives exactly the doubles the
// ordinary decoding writes (DecodeValues, SampleTimes). Private to the
// engine.
#ifndef QX_STREAMEDSTORES_H
#define QX_STREAMEDSTORES_H

#include <cstdint>

namespace qxengine {

// Copies n bytes to dst with stores that bypass the caches where dst is
// 16-byte aligned; the caller fences them (StreamFence) before it returns.
void StreamBytes(char* dst, const char* src, int64_t n);

// Orders the streamed stores before anything the caller does next.
void StreamFence();

// The stored sample types whose scaled values StreamScaled converts.
enum class StoredType { Int16, Int32, Float32, Float64 };

// Whether StreamScaled gives the doubles DecodeValues gives: where the
// compiler may fuse a multiply and an add into one rounding, the two loops
// could round differently, and the pass decodes through DecodeValues.
#if defined(__SSE2__) && !defined(__FMA__)
constexpr bool kStreamedScaling = true;
#else
constexpr bool kStreamedScaling = false;
#endif

// n stored values of type t at src (next to each other, any alignment),
// each stored as double(value) * a + b at `to` (8-byte aligned), past the
// caches.
void StreamScaled(StoredType t, const char* src, int64_t n, double a, double b, double* to);

// Whether the times of n samples at base-rate positions first + k * step
// take SampleTimes's exact route: every position an integer below 2^53
// whose offset k * step fits an int32, and no external clock.
bool ExactTimes(int64_t first, int64_t step, int64_t n, double ext);

// How many quotients the widest divider of this processor forms at once:
// 8, 4 or 2 (1 without vector registers).
int TimesWidth();

// The times of such a run (ExactTimes), each position over the rate as
// SampleTimes gives it, stored past the caches at `to` (8-byte aligned),
// `width` quotients at a time (at most TimesWidth()). A quotient is rounded
// once whatever the width, so every width gives the same doubles.
void StreamTimes(double* to, int64_t first, int64_t step, int64_t n, double rate, int width = TimesWidth());

}  // namespace qxengine

#endif
