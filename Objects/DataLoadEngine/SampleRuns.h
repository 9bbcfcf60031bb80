// What the synchronous reads and the multi-channel pass share: the times of
// a run of samples, the read of a run from a stream, and the cursor that
// walks a channel's part of the data blocks over the storing periods.
// Private to the engine.
#ifndef QX_SAMPLERUNS_H
#define QX_SAMPLERUNS_H

#include <algorithm>
#include <cstdint>
#include <vector>

#include "DataLoadEngine/CDataLoadEngineInternal.h"
#include "events/QXStartStopEvent.h"

namespace qxengine {

// x / d in truncating division; the common divider 1 costs no division.
inline int64_t DivBy(int64_t x, int64_t d) { return d == 1 ? x : x / d; }

// Times of n samples at base-rate positions first, first + step, ...: each
// the position divided by the rate (and rescaled to an external clock).
// Positions below 2^53 are exact in double, so the sum is formed there and
// the loop vectorises; k * step must then stay inside an int32. Kept out of
// line: inlined into the reads it costs a read of one sample more
// instructions than it saves.
[[gnu::noinline]] inline void SampleTimes(double* out, int64_t first, int64_t step, int64_t n, double rate, double ext) {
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

// Where the read of one synchronous channel from the data blocks stands.
// The read of one channel walks one cursor, the multi-channel pass one per
// channel; NextBlockRun finds each run of consecutive samples inside one
// block part. The next run is `run` samples from byte `at` of the data
// blocks, the first at base-rate position tFirst. (The output is kept apart,
// so that a cursor whose address no call takes can live in registers.)
struct BlockCursor {
    // The request: samples pos to pos + count - 1 of periods up to `last`.
    const QXStartStopEvent* periods = nullptr;
    int last = -1;
    int64_t pos = 0, count = 0;
    // The data blocks and the channel's part of each.
    int64_t size = 0, blockBytes = 0, BS = 1;
    int64_t part = 0, stride = 0, d = 1, dS = 1, perPart = 0;
    // The period e the read stands in, cum samples before it; sample i of
    // its n, counted from its first stored sample at offset off0.
    int e = 0;
    bool inPair = false;
    int64_t cum = 0, n = 0, i = 0, off0 = 0, timeBase = 0;
    bool stepwise = false;
    int64_t delivered = 0;
    int64_t at = 0, run = 0, tFirst = 0;
};

// Finds the cursor's next run; false when its read is over: the request is
// met, the periods end, or the next sample lies in a damaged or missing
// block. The caller adds what it delivered of the run to `delivered` and
// `i`, and ends the read after a run it could not deliver whole.
[[gnu::always_inline]] inline bool NextBlockRun(BlockCursor& c) {
    while (c.delivered < c.count) {
        if (!c.inPair) {
            if (c.e > c.last) return false;
            const QXStartStopEvent& pr = c.periods[c.e];
            const int64_t n = DivBy(pr.stopPos + c.d - 1, c.d) - DivBy(pr.startPos + c.d - 1, c.d);
            if (n <= 0 || c.pos >= c.cum + n) {
                c.cum += std::max<int64_t>(n, 0);
                ++c.e;
                continue;
            }
            c.n = n;
            c.off0 = pr.startRec.offset;
            c.timeBase = int64_t(pr.startRec.block) * c.BS;
            c.stepwise = c.off0 >= 0 && c.d == c.dS;
            c.i = std::max<int64_t>(c.pos - c.cum, 0);
            c.inPair = true;
        }
        if (c.i >= c.n) {
            c.cum += c.n;
            ++c.e;
            c.inPair = false;
            continue;
        }
        const QXStartStopEvent& pr = c.periods[c.e];
        const int64_t P = DivBy(c.off0 + c.i * c.d + c.d - 1, c.d) * c.d;
        if (P < 0) return false;  // damaged start offset: stop here
        const int64_t inBlock = P % c.BS;
        const int64_t block = int64_t(int32_t(pr.storedBlock[0])) + P / c.BS;
        const int64_t j0 = DivBy(inBlock, c.dS);
        // A block past the stream's end ends the read; its offset is formed
        // only where the product cannot overflow.
        int64_t blockAt;
        if (block < 0 || __builtin_mul_overflow(block, c.blockBytes, &blockAt) || blockAt > c.size ||
            j0 >= c.perPart)
            return false;  // damaged stored block
        const int64_t run = std::min(c.n - c.i, c.count - c.delivered);
        c.run = c.stepwise ? std::min({run, c.perPart - j0, DivBy(c.BS - inBlock + c.d - 1, c.d)}) : 1;
        c.at = blockAt + c.part + j0 * c.stride;
        c.tFirst = c.timeBase + P;
        return true;
    }
    return false;
}

// One channel of the multi-channel pass: its cursor and its output.
struct PassChannel {
    CQXChannel* ch = nullptr;
    ValueOut out;
    double* times = nullptr;
    BlockCursor c;
};

// Reads the cursor's run of channel ch from the data blocks `s` into out and
// times, as ReadSampleRun reads it, and moves the cursor past what it
// delivered; false when the run could not be delivered whole, which ends the
// read.
[[gnu::always_inline]] inline bool ReadCursorRun(BlockCursor& c, CQXChannel* ch, ValueOut& out, double*& times,
                                                 std::vector<char>& buffer, CStream* s, double rate, double ext) {
    const int64_t got =
        ReadSampleRun(buffer, ch, s, c.size, c.at, c.stride, c.run, c.tFirst, c.d, rate, ext, out, times);
    c.delivered += got;
    c.i += got;
    return got == c.run;
}

}  // namespace qxengine

#endif
