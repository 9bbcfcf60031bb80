// CDataLoadEngine: the sample dispatch and synchronous samples. The
// dispatch hands each read and count to the reader of the channel's kind;
// synchronous values are read from the data blocks or from the channel's own
// stream, a run of consecutive samples at a time.
#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "DataLoadEngine/CDataLoadEngine.h"
#include "DataLoadEngine/CDataLoadEngineInternal.h"
#include "events/QXStartStopEvent.h"
#include "setup/CQXChannel.h"
#include "setup/CQXOfflineInfo.h"
#include "setup/CQXOnlineInfo.h"
#include "setup/CQXXMLHelper.h"
#include "streams/CBaseStream.h"

using namespace qxengine;

namespace {

// Output of a synchronous read: values or characters as the storage
// channel's samples decode.
ValueOut SampleOutput(const CQXChannel* sc, char* data, char* text, bool textMode, ScaleType scale) {
    ValueOut out;
    out.data = data;
    out.text = text;
    out.textMode = textMode;
    out.scale = scale;
    out.complex = sc->IsComplex();
    return out;
}

// x / d in truncating division; the common divider 1 costs no division.
inline int64_t DivBy(int64_t x, int64_t d) { return d == 1 ? x : x / d; }

// Times of n samples at base-rate positions first, first + step, ...: each
// the position divided by the rate (and rescaled to an external clock).
// Positions below 2^53 are exact in double, so the sum is formed there and
// the loop vectorises; k * step must then stay inside an int32.
void SampleTimes(double* out, int64_t first, int64_t step, int64_t n, double rate, double ext) {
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
    if (!ReadExact(s, at, buf, run * stride)) return 0;
    DecodeValues(ch, buf, stride, run, out);
    if (times) {
        SampleTimes(times, first, step, run, rate, ext);
        times += run;
    }
    return run;
}

}  // namespace

int64_t CDataLoadEngine::GetSamples(CQXChannel* ch, int64_t pos, int count, void* data, double* timeStamps,
                                    int first, int last, ScaleType scale) {
    if (!ch) return 0;
    if (ch->dataType == CQXChannel::BinaryRef) return 0;
    if (ch->async) {
        int size = 0;
        return GetAsyncSamples(ch, pos, count, data, timeStamps, first, last, false, nullptr, scale, &size);
    }
    if (ch->singleValue) {
        // The one stored value is position 0; later positions lie past it.
        return pos == 0 && count > 0 ? GetSingleValue(ch, data, timeStamps, scale) : 0;
    }
    return SyncSamples(ch, pos, count, data, timeStamps, first, last, false, nullptr, scale);
}

int64_t CDataLoadEngine::GetSamplesCount(CQXChannel* ch, int first, int last) {
    if (!ch) return 0;
    if (ch->singleValue) return GetSingleValueCount(ch);
    if (storingMode == smReduced) return 0;
    if (ch->async) return GetAsyncSamplesCount(ch, first, last);
    return GetSyncSamplesCount(ch, first, last);
}

int64_t CDataLoadEngine::GetSamplesCount(CQXChannel* ch) { return GetSamplesCount(ch, 0, startStopCount - 1); }

int CDataLoadEngine::FirstPairAt(int64_t pos, int first, int last, int64_t d, bool own, int64_t& cum) {
    cum = 0;
    if (first > last || d < 1) return first;
    const PeriodPrefix* prefix = nullptr;
    for (const PeriodPrefix& p : periodPrefixes)
        if (p.divider == d && p.own == own) prefix = &p;
    if (!prefix) {
        // Few dividers occur; a file with many keeps the cache bounded.
        if (periodPrefixes.size() >= 8) periodPrefixes.clear();
        PeriodPrefix p{d, own, std::vector<int64_t>(size_t(startStopCount) + 1, 0)};
        for (int e = 0; e < startStopCount; ++e) {
            const QXStartStopEvent& pr = startStopList[e];
            const int64_t n = own ? (pr.stopPos - pr.startPos) / d : (pr.stopPos + d - 1) / d - (pr.startPos + d - 1) / d;
            p.before[size_t(e) + 1] = p.before[size_t(e)] + std::max<int64_t>(n, 0);
        }
        periodPrefixes.push_back(std::move(p));
        prefix = &periodPrefixes.back();
    }
    const std::vector<int64_t>& before = prefix->before;
    // A position past every count lies in no pair.
    if (pos > std::numeric_limits<int64_t>::max() - before[size_t(first)]) return last + 1;
    // The last pair whose samples begin at or before pos; the read's own
    // checks skip it when it holds none there.
    const int64_t target = before[size_t(first)] + pos;
    int e;
    if (pos < 0) {
        e = int(std::upper_bound(before.begin() + first, before.begin() + last + 1, target) - before.begin()) - 1;
    } else {
        // The last e in [first, last] with before[e] <= target, as
        // upper_bound less one finds it, but with a conditional move per step
        // instead of a branch that is mispredicted half of the time. base[0]
        // <= target holds throughout, and the answer lies in [base, base + len).
        const int64_t* base = before.data() + first;
        for (int64_t len = int64_t(last) - first + 1; len > 1;) {
            const int64_t half = len / 2;
            base = base[half] <= target ? base + half : base;
            len -= half;
        }
        e = int(base - before.data());
    }
    cum = before[size_t(e)] - before[size_t(first)];
    return e;
}

int64_t CDataLoadEngine::GetSyncSamplesCount(CQXChannel* ch, int first, int last) {
    if (!ch) return 0;
    first = std::max(first, 0);
    last = std::min(last, startStopCount - 1);
    const int64_t d = ch->srDiv;
    if (first > last || d < 1) return 0;
    int64_t n = 0;
    for (int e = first; e <= last; ++e)
        n += (startStopList[e].stopPos + d - 1) / d - (startStopList[e].startPos + d - 1) / d;
    return n;
}

int64_t CDataLoadEngine::GetSyncSamples(CQXChannel* ch, int64_t pos, int count, void* data, double* timeStamps,
                                        int first, int last, bool textMode, char* text, ScaleType scale) {
    return SyncSamples(ch, pos, count, data, timeStamps, first, last, textMode, text, scale);
}

[[gnu::always_inline]] inline int64_t CDataLoadEngine::SyncSamples(CQXChannel* ch, int64_t pos, int count, void* data,
                                                                  double* timeStamps, int first, int last,
                                                                  bool textMode, char* text, ScaleType scale) {
    if (count <= 0 || !ch || !setup) return 0;
    if (textMode ? !text : (!data && (scale == Scaled || scale == Raw))) return 0;
    CQXChannel* sc = ch->decodedFromParent ? ch->parent : ch;
    if (!sc) return 0;
    first = std::max(first, 0);
    last = std::min(last, startStopCount - 1);
    if (first > last || pos < 0) return 0;
    if (sc->InCommonStreams())
        return ReadSyncFromBlocks(ch, sc, pos, count, static_cast<char*>(data), timeStamps, first, last, textMode,
                                  text, scale);
    return ReadSyncFromOwnStream(ch, sc, pos, count, static_cast<char*>(data), timeStamps, first, last, textMode,
                                 text, scale);
}

[[gnu::always_inline]] inline int64_t CDataLoadEngine::ReadSyncFromBlocks(CQXChannel* ch, CQXChannel* sc,
                                                                         int64_t pos, int count, char* data,
                                                                         double* timeStamps, int first, int last,
                                                                         bool textMode, char* text, ScaleType scale) {
    CStream* s = dbDataStream;
    const int64_t size = dbDataSize;
    const int64_t blockBytes = DataBlockSize();
    const int64_t part = sc->onlineInfo ? sc->onlineInfo->dbOffset : 0;
    const int64_t BS = setup->blockSize;
    const int64_t d = ch->srDiv;
    const int64_t dS = sc->srDiv;
    const int64_t sampleBytes = sc->GetSampleBytes();
    const int64_t stride = sampleBytes * std::max<int64_t>(1, sc->GetArraySize());
    // No data blocks, or a setup without a readable part: nothing stored to read.
    if (!s || blockBytes <= 0 || part < 0 || d < 1 || dS < 1 || sampleBytes <= 0) return 0;
    const int64_t perPart = DivBy(BS, dS);
    if (perPart <= 0) return 0;
    // The channel's part must lie inside a data block; a setup that says
    // otherwise describes no stored values.
    int64_t partBytes;
    if (part > blockBytes || __builtin_mul_overflow(perPart, stride, &partBytes) || partBytes > blockBytes - part)
        return 0;
    const double rate = setup->sampleRate;
    const double ext = setup->externalClock;

    ValueOut out = SampleOutput(sc, data, text, textMode, scale);
    double* times = timeStamps;
    int64_t cum = 0;
    int64_t delivered = 0;
    for (int e = FirstPairAt(pos, first, last, d, false, cum); e <= last && delivered < count; ++e) {
        const QXStartStopEvent& pr = startStopList[e];
        const int64_t n = DivBy(pr.stopPos + d - 1, d) - DivBy(pr.startPos + d - 1, d);
        if (n <= 0 || pos >= cum + n) {
            cum += std::max<int64_t>(n, 0);
            continue;
        }
        const int64_t off0 = pr.startRec.offset;
        const int64_t timeBase = int64_t(pr.startRec.block) * BS;
        const bool stepwise = off0 >= 0 && d == dS;
        int64_t i = std::max<int64_t>(pos - cum, 0);
        while (i < n && delivered < count) {
            const int64_t P = DivBy(off0 + i * d + d - 1, d) * d;
            if (P < 0) return delivered;  // damaged start offset: stop here
            const int64_t inBlock = P % BS;
            const int64_t block = int64_t(int32_t(pr.storedBlock[0])) + P / BS;
            const int64_t j0 = DivBy(inBlock, dS);
            // A block past the stream's end ends the read; its offset is
            // formed only where the product cannot overflow.
            int64_t blockAt;
            if (block < 0 || __builtin_mul_overflow(block, blockBytes, &blockAt) || blockAt > size || j0 >= perPart)
                return delivered;  // damaged stored block
            int64_t run = std::min(n - i, count - delivered);
            if (stepwise)
                run = std::min({run, perPart - j0, DivBy(BS - inBlock + d - 1, d)});
            else
                run = 1;
            const int64_t at = blockAt + part + j0 * stride;
            const int64_t got = ReadSampleRun(valueBuffer, ch, s, size, at, stride, run, timeBase + P, d, rate, ext, out,
                                              times);
            delivered += got;
            i += got;
            if (got < run) return delivered;  // the stream ends or cannot be read: stop here
        }
        cum += n;
    }
    return delivered;
}

int64_t CDataLoadEngine::ReadSyncFromOwnStream(CQXChannel* ch, CQXChannel* sc, int64_t pos, int count, char* data,
                                               double* timeStamps, int first, int last, bool textMode, char* text,
                                               ScaleType scale) {
    CQXOfflineInfo* oi = sc->offlineInfo;
    if (!oi) return 0;  // no description of the own stream: nothing to read
    CStream* s = StreamOf(container, oi->dbStreamName);
    if (!s) return 0;  // the own stream is missing: nothing to read
    const int64_t size = StreamSize(s);
    const int64_t base = oi->posInDBStream;
    const int64_t BS = setup->blockSize;
    const int64_t d = sc->srDiv;
    const int64_t sampleBytes = sc->GetSampleBytes();
    const int64_t stride = sampleBytes * std::max<int64_t>(1, sc->GetArraySize());
    if (base < 0 || base > size || d < 1 || sampleBytes <= 0) return 0;  // damaged position or setup
    const double rate = setup->sampleRate;
    const double ext = setup->externalClock;
    const int64_t chunk = std::max<int64_t>(BS / d, std::max<int64_t>(1, 65536 / stride));

    ValueOut out = SampleOutput(sc, data, text, textMode, scale);
    double* times = timeStamps;
    const int64_t target = RequestEnd(pos, count);
    int64_t cum = 0;
    int64_t delivered = 0;
    for (int e = FirstPairAt(pos, first, last, d, true, cum); e <= last; ++e) {
        const QXStartStopEvent& pr = startStopList[e];
        const int64_t n = (pr.stopPos - pr.startPos) / d;
        int64_t skip = 0;
        if (pos > cum) {
            if (pos >= cum + n) {
                cum += std::max<int64_t>(n, 0);
                continue;
            }
            skip = pos - cum;
            cum = pos;
        }
        if (skip >= n) continue;
        const int64_t firstIndex = (pr.storedBlock[0] * BS + pr.startRec.offset + skip * d) / d;
        if (firstIndex < 0) return delivered;  // damaged period: stop here
        for (int64_t j = skip; j < n;) {
            int64_t run = std::min({n - j, target - cum, chunk});
            const int64_t index = firstIndex + (j - skip);
            if (index > (size - base) / stride) return delivered;  // past the stream's end: stop here
            const int64_t at = base + index * stride;
            const int64_t got = ReadSampleRun(valueBuffer, ch, s, size, at, stride, run, pr.startPos + j * d, d, rate, ext,
                                              out, times);
            cum += got;
            j += got;
            delivered += got;
            // Done, or the stream ends or cannot be read: stop here.
            if (cum >= target || got < run) return delivered;
        }
    }
    return delivered;
}


namespace {

// One channel of a pass over the data blocks: its part of a block and where
// its read stands, step for step as ReadSyncFromBlocks walks it. The next
// run is `run` samples from byte `at` of DBDATA, the first at base-rate
// position tFirst.
struct BlockCursor {
    CQXChannel* ch = nullptr;
    ValueOut out;
    double* times = nullptr;
    int64_t part = 0, stride = 0, d = 1, dS = 1, perPart = 0;
    int e = 0;
    bool inPair = false;
    int64_t cum = 0, n = 0, i = 0, off0 = 0, timeBase = 0;
    bool stepwise = false;
    int64_t delivered = 0;
    int64_t at = 0, run = 0, tFirst = 0;
};

// Window of whole data blocks read at once by the pass; blocks larger than
// the largest window are read a run at a time.
constexpr int64_t kBlockWindowBytes = int64_t(1) << 20;
constexpr int64_t kLargestBlockWindow = int64_t(1) << 24;

// Outputs of a pass at least this large (values and times of all channels)
// are far larger than the caches: they are written with stores that bypass
// the caches, which saves reading every output line before it is written.
constexpr int64_t kStreamedOutputBytes = int64_t(1) << 25;
// Values decoded into a scratch at a time before they are streamed out.
constexpr int64_t kStreamPiece = 1024;

// Copies n bytes to dst with stores that bypass the caches where dst is
// 16-byte aligned; the caller fences them (StreamFence) before it returns.
void StreamBytes(char* dst, const char* src, int64_t n) {
#ifdef __SSE2__
    while (n > 0 && (reinterpret_cast<uintptr_t>(dst) & 15) != 0) {
        *dst++ = *src++;
        --n;
    }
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

// Orders the streamed stores before anything the caller does next.
void StreamFence() {
#ifdef __SSE2__
    _mm_sfence();
#endif
}

// Decodes r values of cursor c from src into its arrays (with their times),
// as DecodeValues and SampleTimes write them; with `streamed` through a
// scratch and stores that bypass the caches.
void DecodeCursorRun(BlockCursor& c, const char* src, int64_t r, bool streamed, double rate, double ext) {
    if (!streamed) {
        DecodeValues(c.ch, src, c.stride, r, c.out);
        if (c.times) {
            SampleTimes(c.times, c.tFirst, c.d, r, rate, ext);
            c.times += r;
        }
        return;
    }
    // Room for a piece of values of the widest form (a complex value).
    alignas(64) char values[kStreamPiece * sizeof(QXComplex)];
    alignas(64) double times[kStreamPiece];
    for (int64_t done = 0; done < r;) {
        const int64_t m = std::min(kStreamPiece, r - done);
        ValueOut piece = c.out;
        piece.data = values;
        DecodeValues(c.ch, src + done * c.stride, c.stride, m, piece);
        const int64_t bytes = piece.data - values;
        StreamBytes(c.out.data, values, bytes);
        c.out.data += bytes;
        if (c.times) {
            // The times of the piece are those of the whole run from its
            // offset on: each is the exact position over the rate.
            SampleTimes(times, c.tFirst + done * c.d, c.d, m, rate, ext);
            StreamBytes(reinterpret_cast<char*>(c.times), reinterpret_cast<const char*>(times), m * 8);
            c.times += m;
        }
        done += m;
    }
}

}  // namespace

void CDataLoadEngine::GetScaledSamplesBlock(CQXChannel* const* channels, int channelCount, int64_t pos, int count,
                                            double* const* data, double* const* timeStamps, int64_t* delivered) {
    if (delivered)
        for (int k = 0; k < channelCount; ++k) delivered[k] = 0;
    if (!channels || channelCount <= 0 || count <= 0 || !data) return;
    CStream* s = dbDataStream;
    const int64_t size = dbDataSize;
    const int64_t blockBytes = DataBlockSize();
    const int64_t BS = setup ? setup->blockSize : 0;
    const int last = startStopCount - 1;

    // Channels read the way ReadSyncFromBlocks reads them join the pass;
    // every other channel (asynchronous, single value, own stream, a part
    // that describes nothing) is read on its own, exactly as GetSamples does.
    std::vector<BlockCursor> cursors;
    cursors.reserve(size_t(channelCount));
    std::vector<int> cursorOf(size_t(channelCount), -1);
    for (int k = 0; k < channelCount; ++k) {
        CQXChannel* ch = channels[k];
        CQXChannel* sc = ch && ch->decodedFromParent ? ch->parent : ch;
        double* times = timeStamps ? timeStamps[k] : nullptr;
        bool joins = ch && sc && setup && data[k] && s && blockBytes > 0 && BS > 0 && pos >= 0 && last >= 0 &&
                     ch->dataType != CQXChannel::BinaryRef && !ch->async && !ch->singleValue &&
                     sc->InCommonStreams();
        BlockCursor c;
        if (joins) {
            c.part = sc->onlineInfo ? sc->onlineInfo->dbOffset : 0;
            c.d = ch->srDiv;
            c.dS = sc->srDiv;
            const int64_t sampleBytes = sc->GetSampleBytes();
            c.stride = sampleBytes * std::max<int64_t>(1, sc->GetArraySize());
            joins = c.part >= 0 && c.d >= 1 && c.dS >= 1 && sampleBytes > 0;
            c.perPart = joins ? BS / c.dS : 0;
            joins = joins && c.perPart > 0 && c.part <= blockBytes && c.perPart <= (blockBytes - c.part) / c.stride;
        }
        if (!joins) {
            const int64_t got = GetSamples(ch, pos, count, data[k], times, Scaled);
            if (delivered) delivered[k] = got;
            continue;
        }
        c.e = FirstPairAt(pos, 0, last, c.d, false, c.cum);
        c.ch = ch;
        c.out = SampleOutput(sc, reinterpret_cast<char*>(data[k]), nullptr, false, Scaled);
        c.times = times;
        cursorOf[size_t(k)] = int(cursors.size());
        cursors.push_back(c);
    }
    if (cursors.empty()) return;

    // Finds the cursor's next run; false when its read is over.
    auto prepare = [&](BlockCursor& c) -> bool {
        while (c.delivered < count) {
            if (!c.inPair) {
                if (c.e > last) return false;
                const QXStartStopEvent& pr = startStopList[c.e];
                const int64_t n = (pr.stopPos + c.d - 1) / c.d - (pr.startPos + c.d - 1) / c.d;
                if (n <= 0 || pos >= c.cum + n) {
                    c.cum += std::max<int64_t>(n, 0);
                    ++c.e;
                    continue;
                }
                c.n = n;
                c.off0 = pr.startRec.offset;
                c.timeBase = int64_t(pr.startRec.block) * BS;
                c.stepwise = c.off0 >= 0 && c.d == c.dS;
                c.i = std::max<int64_t>(pos - c.cum, 0);
                c.inPair = true;
            }
            if (c.i >= c.n) {
                c.cum += c.n;
                ++c.e;
                c.inPair = false;
                continue;
            }
            const QXStartStopEvent& pr = startStopList[c.e];
            const int64_t P = ((c.off0 + c.i * c.d + c.d - 1) / c.d) * c.d;
            if (P < 0) return false;  // damaged start offset: stop here
            const int64_t block = int64_t(int32_t(pr.storedBlock[0])) + P / BS;
            const int64_t j0 = (P % BS) / c.dS;
            // As in ReadSyncFromBlocks: a block past the stream's end ends the read.
            if (block < 0 || block > size / blockBytes || j0 >= c.perPart) return false;  // damaged stored block
            int64_t run = std::min(c.n - c.i, int64_t(count) - c.delivered);
            run = c.stepwise ? std::min({run, c.perPart - j0, (BS - P % BS + c.d - 1) / c.d}) : 1;
            c.at = block * blockBytes + c.part + j0 * c.stride;
            c.run = run;
            c.tFirst = c.timeBase + P;
            return true;
        }
        return false;
    };

    const double rate = setup->sampleRate;
    const double ext = setup->externalClock;
    std::vector<BlockCursor*> active;
    for (BlockCursor& c : cursors)
        if (prepare(c)) active.push_back(&c);
    const bool windowed = blockBytes <= kLargestBlockWindow;
    int64_t outputs = 0;
    for (const BlockCursor& c : cursors) outputs += c.times ? 2 : 1;
    const bool streamed = int64_t(count) * int64_t(sizeof(double)) >= kStreamedOutputBytes / outputs;
    const int64_t windowBytes = std::max<int64_t>(1, kBlockWindowBytes / blockBytes) * blockBytes;

    while (!active.empty()) {
        // The window starts at the block of the lowest next run, so that run
        // always lies inside it: a part ends inside its block.
        BlockCursor* lowest = active[0];
        for (BlockCursor* c : active)
            if (c->at < lowest->at) lowest = c;
        const int64_t wStart = lowest->at - lowest->at % blockBytes;
        const int64_t wLen = wStart < size ? std::min(windowBytes, size - wStart) : 0;
        const bool loaded = windowed && wLen > 0 && ReadExact(s, wStart, Room(blockWindow, wLen), wLen);
        for (size_t a = 0; a < active.size();) {
            BlockCursor& c = *active[a];
            bool alive = true;
            for (;;) {
                // A run is cut where the stream ends, as a read of the
                // channel alone cuts it; the read is over after a cut run.
                const int64_t r = c.at > size ? 0 : std::min(c.run, (size - c.at) / c.stride);
                if (r <= 0) {
                    alive = false;
                    break;
                }
                if (loaded && c.at >= wStart && c.at - wStart + r * c.stride <= wLen) {
                    DecodeCursorRun(c, blockWindow.data() + (c.at - wStart), r, streamed, rate, ext);
                } else if (&c == lowest) {
                    // The window could not be read (or blocks are too large
                    // for one): this run alone, which ends the read exactly
                    // where a read of the channel alone ends it. (A loaded
                    // window always holds the lowest run; reading it here
                    // otherwise keeps every pass making progress.)
                    const int64_t got = ReadSampleRun(valueBuffer, c.ch, s, size, c.at, c.stride, c.run, c.tFirst,
                                                      c.d, rate, ext, c.out, c.times);
                    c.delivered += got;
                    c.i += got;
                    alive = got == c.run && prepare(c);
                    break;
                } else {
                    break;  // in a later window
                }
                c.delivered += r;
                c.i += r;
                if (r < c.run || !prepare(c)) {
                    alive = false;
                    break;
                }
            }
            if (alive) {
                ++a;
            } else {
                active[a] = active.back();
                active.pop_back();
            }
        }
    }
    if (streamed) StreamFence();
    if (delivered)
        for (int k = 0; k < channelCount; ++k)
            if (cursorOf[size_t(k)] >= 0) delivered[k] = cursors[size_t(cursorOf[size_t(k)])].delivered;
}
