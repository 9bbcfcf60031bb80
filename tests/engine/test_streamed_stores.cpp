// The stores past the caches of the multi-channel pass, loop by loop:
// exactly the doubles of the ordinary decoding (double(value) * a + b, the
// times of SampleTimes) at every width of the dividers this processor has,
// every alignment of the output, runs shorter and longer than a vector, and
// not one double written outside the run.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "DataLoadEngine/SampleRuns.h"
#include "DataLoadEngine/StreamedStores.h"

using namespace qxengine;

namespace {

constexpr double kSentinel = -777.25;
// Room before and after the run, and the largest shift of its start.
constexpr int64_t kGuard = 16, kShifts = 8;

// A buffer of n doubles at `shift` doubles past a 64-byte boundary, with
// sentinels around it.
struct Guarded {
    std::vector<double> room;
    double* run;
    int64_t n;
    Guarded(int64_t n, int64_t shift) : room(size_t(n + 2 * kGuard + kShifts + 8), kSentinel), n(n) {
        double* base = room.data() + kGuard;
        while (reinterpret_cast<uintptr_t>(base) % 64 != 0) ++base;
        run = base + shift;
    }
    // The run's doubles equal `want` bit for bit, and every double around it
    // is still the sentinel.
    void Expect(const std::vector<double>& want, const std::string& what) const {
        StreamFence();
        for (int64_t i = 0; i < n; ++i)
            if (std::memcmp(&run[i], &want[size_t(i)], sizeof(double)) != 0) {
                ADD_FAILURE() << what << ": differs at " << i << ": " << run[i] << " instead of " << want[size_t(i)];
                return;
            }
        for (const double* p = room.data(); p < room.data() + room.size(); ++p)
            if ((p < run || p >= run + n) && std::memcmp(p, &kSentinel, sizeof(double)) != 0) {
                ADD_FAILURE() << what << ": wrote " << *p << " at " << (p - run) << " outside the run";
                return;
            }
    }
};

}  // namespace

TEST(StreamedStores, TimesEqualSampleTimesAtEveryWidthAndAlignment) {
    struct Case {
        const char* name;
        int64_t first, step, n;
        double rate;
    } cases[] = {
        {"empty", 5, 1, 0, 1e6},
        {"one", 7, 1, 1, 1e6},
        {"shorter than any vector", 1000, 2, 3, 2000.0},
        {"one vector and a tail", 0, 1, 9, 1e6},
        {"runs of a block", 123456789, 1, 1000, 1e6},
        {"srDiv 4, odd count", 3003, 4, 1001, 2000.0},
        {"srDiv 3, a rate that rounds", 17, 3, 333, 48000.0 / 7.0},
        {"a rate below one", 1, 1, 100, 0.3},
        // The last position just below 2^53: still exact.
        {"positions up to 2^53", (int64_t(1) << 53) - 2 * 257 - 1, 2, 257, 1e6},
    };
    std::vector<int> widths;
    for (int w = 1; w <= TimesWidth(); w *= 2) widths.push_back(w);
    ASSERT_GE(TimesWidth(), 1);
    for (const Case& c : cases) {
        ASSERT_TRUE(ExactTimes(c.first, c.step, c.n, 0.0)) << c.name;
        std::vector<double> want(size_t(c.n) + 1);
        SampleTimes(want.data(), c.first, c.step, c.n, c.rate, 0.0);
        for (int w : widths)
            for (int64_t shift = 0; shift < kShifts; ++shift) {
                Guarded g(c.n, shift);
                StreamTimes(g.run, c.first, c.step, c.n, c.rate, w);
                g.Expect(want, std::string(c.name) + ", width " + std::to_string(w) + ", shift " +
                                   std::to_string(shift));
            }
    }
}

// Positions the exact route does not cover go through SampleTimes: an
// external clock rescales every time, and positions at or past 2^53 or
// offsets beyond an int32 would not be exact as sums.
TEST(StreamedStores, TimesOutsideTheExactRouteAreNotStreamed) {
    struct Case {
        const char* name;
        int64_t first, step, n;
        double ext;
    } cases[] = {
        {"external clock", 0, 1, 100, 48000.0},
        {"negative position", -1, 1, 100, 0.0},
        {"last position at 2^53", (int64_t(1) << 53) - 100, 1, 100, 0.0},
        {"offsets beyond an int32", 0, int64_t(1) << 20, int64_t(1) << 12, 0.0},
        {"no step", 10, 0, 100, 0.0},
    };
    for (const Case& c : cases) EXPECT_FALSE(ExactTimes(c.first, c.step, c.n, c.ext)) << c.name;
}

namespace {

// n values of type T (the first ones given, then a wave whose scaled
// values round) as stored bytes, and the doubles the decoder makes of them.
template <class T>
void StoredRun(const std::vector<T>& firsts, int64_t n, double a, double b, std::vector<char>& bytes,
               std::vector<double>& want) {
    bytes.assign(size_t(n) * sizeof(T), 0);
    want.assign(size_t(n) + 1, 0.0);
    for (int64_t i = 0; i < n; ++i) {
        const T v = size_t(i) < firsts.size() ? firsts[size_t(i)] : T(std::sin(double(i) * 0.37) * 1e4 / 3.0);
        std::memcpy(&bytes[size_t(i) * sizeof(T)], &v, sizeof v);
        want[size_t(i)] = double(v) * a + b;
    }
}

}  // namespace

TEST(StreamedStores, ScaledValuesEqualTheDecodersConversion) {
    // The extremes of each type, signs, and for the floating types a
    // denormal, infinity, NaN and -0.0; scales whose products round (and
    // would round differently if the multiply and the add were fused).
    const std::vector<int16_t> i16 = {-32768, 32767, -1, 0, 1, 12345};
    const std::vector<int32_t> i32 = {INT32_MIN, INT32_MAX, -1, 0, 1, 123456789};
    const std::vector<float> f32 = {std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::max(),
                                    std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                                    -0.0f, 1.0f / 3.0f};
    const std::vector<double> f64 = {std::numeric_limits<double>::denorm_min(), -1e300,
                                     -std::numeric_limits<double>::infinity(),
                                     std::numeric_limits<double>::quiet_NaN(), -0.0, 0.1};
    struct Scale {
        double a, b;
    } scales[] = {{0.1, 1.0 / 3.0}, {1.0, 0.0}, {-2.5e-3, 4.2}};
    const struct {
        const char* name;
        StoredType type;
        size_t bytes;
    } types[] = {{"Int16", StoredType::Int16, 2}, {"Int32", StoredType::Int32, 4},
                 {"Float32", StoredType::Float32, 4}, {"Float64", StoredType::Float64, 8}};
    for (const auto& t : types)
        for (int64_t n : {0, 1, 2, 3, 4, 5, 7, 8, 1001})
            for (const Scale& s : scales) {
                std::vector<char> stored;
                std::vector<double> want;
                switch (t.type) {
                case StoredType::Int16: StoredRun(i16, n, s.a, s.b, stored, want); break;
                case StoredType::Int32: StoredRun(i32, n, s.a, s.b, stored, want); break;
                case StoredType::Float32: StoredRun(f32, n, s.a, s.b, stored, want); break;
                case StoredType::Float64: StoredRun(f64, n, s.a, s.b, stored, want); break;
                }
                // The source at every byte offset: block parts need not be
                // aligned.
                for (size_t srcShift = 0; srcShift < t.bytes; ++srcShift) {
                    std::vector<char> src(stored.size() + 8);
                    if (!stored.empty()) std::memcpy(src.data() + srcShift, stored.data(), stored.size());
                    for (int64_t shift : {0, 1, 2, 3}) {
                        Guarded g(n, shift);
                        StreamScaled(t.type, src.data() + srcShift, n, s.a, s.b, g.run);
                        g.Expect(want, std::string(t.name) + ", n " + std::to_string(n) + ", scale " +
                                           std::to_string(s.a) + ", source +" + std::to_string(srcShift) +
                                           ", shift " + std::to_string(shift));
                    }
                }
            }
}
