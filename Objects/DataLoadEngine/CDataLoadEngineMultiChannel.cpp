// CDataLoadEngine: the multi-channel pass. Scaled samples of several
// channels over the same positions, with the data blocks read once, a window
// of whole blocks at a time, for all channels stored there; every other
// channel is handed to the dispatch.
#include <algorithm>
#include <cstring>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "DataLoadEngine/CDataLoadEngine.h"
#include "DataLoadEngine/CDataLoadEngineInternal.h"
#include "DataLoadEngine/SampleRuns.h"
#include "events/QXStartStopEvent.h"
#include "setup/CQXChannel.h"
#include "setup/CQXOnlineInfo.h"
#include "setup/CQXXMLHelper.h"
#include "streams/CBaseStream.h"

using namespace qxengine;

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
        c.out.data = reinterpret_cast<char*>(data[k]);
        c.out.scale = Scaled;
        c.out.complex = sc->IsComplex();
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
