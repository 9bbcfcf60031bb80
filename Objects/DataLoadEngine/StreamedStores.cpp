// Stores past the caches for the multi-channel pass: the loops of
// StreamedStores.h, with vector registers where the processor has them.
#include "DataLoadEngine/StreamedStores.h"

#include <cstring>

#ifdef __SSE2__
#include <immintrin.h>
#endif

namespace qxengine {

namespace {

// Position k of a run as a double: exact, the run being ExactTimes.
inline double Position(int64_t first, int64_t step, int64_t k) { return double(first + k * step); }

#ifdef __SSE2__
// One double stored past the caches.
inline void StreamOne(double* to, double v) {
    // The streaming store of a single 8-byte value takes an integer, so the double's bits are
    // copied over unchanged. Unlike the vector stores it needs no 16-byte alignment, which lets it
    // serve the ends of a run.
    long long bits;
    std::memcpy(&bits, &v, sizeof bits);
    _mm_stream_si64(reinterpret_cast<long long*>(to), bits);
}
#else
inline void StreamOne(double* to, double v) { *to = v; }
#endif

// Times [i, end) one at a time; returns end.
inline int64_t OneByOne(double* to, int64_t first, int64_t step, int64_t i, int64_t end, double rate) {
    for (; i < end; ++i) StreamOne(to + i, Position(first, step, i) / rate);
    return i;
}

// Times [0, n) one at a time up to the first `align`-byte boundary of `to`.
inline int64_t Head(double* to, int64_t first, int64_t step, int64_t n, double rate, uintptr_t align) {
    // With align 64 and an address ending in 0x28, three doubles are written before the boundary
    // at 0x40. If no boundary comes within the run, i ends at n and the caller's vector loop does
    // not start.
    int64_t i = 0;
    while (i < n && (reinterpret_cast<uintptr_t>(to + i) & (align - 1)) != 0) {
        StreamOne(to + i, Position(first, step, i) / rate);
        ++i;
    }
    return i;
}

#ifdef __SSE2__
// The positions after the first vector are formed by adding the vector's
// span: sums of integers below 2^53, exact like the products.
void Times2(double* to, int64_t first, int64_t step, int64_t n, double rate) {
    int64_t i = Head(to, first, step, n, rate, 16);
    const __m128d vr = _mm_set1_pd(rate), span = _mm_set1_pd(double(2 * step));
    // The set intrinsics take the highest lane first, so position i lands in the lowest lane and
    // is stored first. With first 100, step 5 and i = 1, x holds 105 and 110, then 115 and 120.
    __m128d x = _mm_set_pd(Position(first, step, i + 1), Position(first, step, i));
    for (; i + 2 <= n; i += 2) {
        // This store faults on an address that is not 16-byte aligned, hence Head before the loop.
        _mm_stream_pd(to + i, _mm_div_pd(x, vr));
        x = _mm_add_pd(x, span);
    }
    OneByOne(to, first, step, i, n, rate);
}
#endif

#if defined(__GNUC__) && defined(__x86_64__)
// Tells TimesWidth and StreamTimes that Times4 and Times8 exist in this build.
#define QX_WIDE_DIVIDERS 1
// The target attribute enables AVX for this function alone, so it may run only on a processor that
// has it; TimesWidth makes that check.
__attribute__((target("avx"))) void Times4(double* to, int64_t first, int64_t step, int64_t n, double rate) {
    int64_t i = Head(to, first, step, n, rate, 32);
    const __m256d vr = _mm256_set1_pd(rate), span = _mm256_set1_pd(double(4 * step));
    __m256d x = _mm256_set_pd(Position(first, step, i + 3), Position(first, step, i + 2),
                              Position(first, step, i + 1), Position(first, step, i));
    for (; i + 4 <= n; i += 4) {
        _mm256_stream_pd(to + i, _mm256_div_pd(x, vr));
        x = _mm256_add_pd(x, span);
    }
    OneByOne(to, first, step, i, n, rate);
}

// As Times4, with eight lanes and 64-byte alignment: each vector store then fills one whole cache
// line.
__attribute__((target("avx512f"))) void Times8(double* to, int64_t first, int64_t step, int64_t n, double rate) {
    int64_t i = Head(to, first, step, n, rate, 64);
    const __m512d vr = _mm512_set1_pd(rate), span = _mm512_set1_pd(double(8 * step));
    __m512d x = _mm512_set_pd(Position(first, step, i + 7), Position(first, step, i + 6),
                              Position(first, step, i + 5), Position(first, step, i + 4),
                              Position(first, step, i + 3), Position(first, step, i + 2),
                              Position(first, step, i + 1), Position(first, step, i));
    for (; i + 8 <= n; i += 8) {
        _mm512_stream_pd(to + i, _mm512_div_pd(x, vr));
        x = _mm512_add_pd(x, span);
    }
    // Writes the up to seven times left after the last full vector.
    OneByOne(to, first, step, i, n, rate);
}
#endif

#ifdef __SSE2__
// Four stored values of type T at p, widened to doubles (exactly).
template <class T>
void Widen4(const char* p, __m128d& lo, __m128d& hi);

template <>
inline void Widen4<float>(const char* p, __m128d& lo, __m128d& hi) {
    const __m128 f = _mm_loadu_ps(reinterpret_cast<const float*>(p));
    lo = _mm_cvtps_pd(f);
    // The conversion reads only the two low lanes, so the upper two floats are moved down first.
    hi = _mm_cvtps_pd(_mm_movehl_ps(f, f));
}

template <>
inline void Widen4<double>(const char* p, __m128d& lo, __m128d& hi) {
    lo = _mm_loadu_pd(reinterpret_cast<const double*>(p));
    hi = _mm_loadu_pd(reinterpret_cast<const double*>(p) + 2);
}

template <>
inline void Widen4<int32_t>(const char* p, __m128d& lo, __m128d& hi) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    lo = _mm_cvtepi32_pd(v);
    hi = _mm_cvtepi32_pd(_mm_unpackhi_epi64(v, v));
}

template <>
inline void Widen4<int16_t>(const char* p, __m128d& lo, __m128d& hi) {
    // Each 16-bit value doubled into a 32-bit lane, shifted back with its
    // sign: the values as int32.
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    // A value of -2 (0xFFFE) becomes 0xFFFEFFFE in its lane, and the arithmetic shift by 16 leaves
    // -2 as int32.
    const __m128i w = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
    lo = _mm_cvtepi32_pd(w);
    hi = _mm_cvtepi32_pd(_mm_unpackhi_epi64(w, w));
}
#endif

// StreamScaled for one type: double(value) * a + b, two roundings, as the
// decoder's loop forms it.
template <class T>
void Scaled(const char* src, int64_t n, double a, double b, double* to) {
    // Handles the values outside the vector loop; memcpy because src need not be aligned for T.
    auto one = [&](int64_t i) {
        T v;
        std::memcpy(&v, src + i * int64_t(sizeof v), sizeof v);
        StreamOne(to + i, double(v) * a + b);
    };
    int64_t i = 0;
#ifdef __SSE2__
    // One value is enough to reach a 16-byte boundary, given that `to` is aligned for doubles.
    if (n > 0 && (reinterpret_cast<uintptr_t>(to) & 15) != 0) one(i++);
    const __m128d va = _mm_set1_pd(a), vb = _mm_set1_pd(b);
    for (; i + 4 <= n; i += 4) {
        __m128d lo, hi;
        Widen4<T>(src + i * int64_t(sizeof(T)), lo, hi);
        _mm_stream_pd(to + i, _mm_add_pd(_mm_mul_pd(lo, va), vb));
        _mm_stream_pd(to + i + 2, _mm_add_pd(_mm_mul_pd(hi, va), vb));
    }
#endif
    // At most three values remain after the vector loop; without SSE2 this loop does the whole
    // run.
    for (; i < n; ++i) one(i);
}

}  // namespace

void StreamBytes(char* dst, const char* src, int64_t n) {
#ifdef __SSE2__
    // Only the destination is brought to a 16-byte boundary; the source is read with unaligned
    // loads.
    while (n > 0 && (reinterpret_cast<uintptr_t>(dst) & 15) != 0) {
        *dst++ = *src++;
        --n;
    }
    // From an aligned dst, 150 bytes take two turns here and one 16-byte store below, which leaves
    // 6 bytes to memcpy.
    for (; n >= 64; n -= 64, dst += 64, src += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 48));
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst), a);
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 16), b);
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 32), c);
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 48), d);
    }
    for (; n >= 16; n -= 16, dst += 16, src += 16)
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst), _mm_loadu_si128(reinterpret_cast<const __m128i*>(src)));
#endif
    if (n > 0) std::memcpy(dst, src, size_t(n));
}

// Streamed stores are weakly ordered, and none of the store functions here fences its own. Call
// this after the last of them and before telling another thread that the data is ready.
void StreamFence() {
#ifdef __SSE2__
    _mm_sfence();
#endif
}

void StreamScaled(StoredType t, const char* src, int64_t n, double a, double b, double* to) {
    switch (t) {
    case StoredType::Int16: return Scaled<int16_t>(src, n, a, b, to);
    case StoredType::Int32: return Scaled<int32_t>(src, n, a, b, to);
    case StoredType::Float32: return Scaled<float>(src, n, a, b, to);
    case StoredType::Float64: return Scaled<double>(src, n, a, b, to);
    }
}

// The condition for StreamTimes, which does not test it. The bounds are those of the fast path in
// SampleTimes, and an external clock is refused because StreamTimes only divides by the rate. Step
// and n are each checked against 2^31 first, so their product cannot overflow int64. With step
// 1000, n may be 2147483 but not 2147484.
bool ExactTimes(int64_t first, int64_t step, int64_t n, double ext) {
    constexpr int64_t kInt32Span = int64_t(1) << 31;
    return ext == 0.0 && first >= 0 && step > 0 && step < kInt32Span && n >= 0 && n < kInt32Span &&
           n * step < kInt32Span && first < (int64_t(1) << 53) - step * n;
}

int TimesWidth() {
#if defined(QX_WIDE_DIVIDERS)
    // The processor is asked once and the answer kept. Width 2 needs no test, as every x86-64
    // processor has SSE2.
    static const int width = __builtin_cpu_supports("avx512f") ? 8 : __builtin_cpu_supports("avx") ? 4 : 2;
    return width;
#elif defined(__SSE2__)
    return 2;
#else
    return 1;
#endif
}

// The width must not exceed what TimesWidth returns, since the processor is not checked again
// here. It changes only the speed: the positions are exact and each division rounds alike, so
// every width stores the same times.
void StreamTimes(double* to, int64_t first, int64_t step, int64_t n, double rate, int width) {
#if defined(QX_WIDE_DIVIDERS)
    if (width >= 8) return Times8(to, first, step, n, rate);
    if (width >= 4) return Times4(to, first, step, n, rate);
#endif
#ifdef __SSE2__
    if (width >= 2) return Times2(to, first, step, n, rate);
#endif
    (void)width;
    OneByOne(to, first, step, 0, n, rate);
}

}  // namespace qxengine
