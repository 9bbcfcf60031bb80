// CDataLoadEngine: synchronous samples. Values are read from the data
// blocks or from the channel's own stream, a run of consecutive samples at a
// time; the storing period that holds a position is found by binary search.
#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "DataLoadEngine/CDataLoadEngine.h"
#include "DataLoadEngine/CDataLoadEngineInternal.h"
#include "DataLoadEngine/SampleRuns.h"
#include "events/QXStartStopEvent.h"
#include "setup/CQXChannel.h"
#include "setup/CQXOfflineInfo.h"
#include "setup/CQXOnlineInfo.h"
#include "setup/CQXXMLHelper.h"
#include "streams/CBaseStream.h"
#include "streams/CVirtualStream.h"

using namespace qxengine;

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

int64_t CDataLoadEngine::GetSyncSamples(CQXChannel* ch, int64_t pos, int count, ValueOut out, double* timeStamps,
                                        int first, int last) {
    if (count <= 0 || !ch || !setup) return 0;
    if (out.textMode ? !out.text : (!out.data && (out.scale == Scaled || out.scale == Raw))) return 0;
    CQXChannel* sc = ch->decodedFromParent ? ch->parent : ch;
    if (!sc) return 0;
    first = std::max(first, 0);
    last = std::min(last, startStopCount - 1);
    if (first > last || pos < 0) return 0;
    out.complex = sc->IsComplex();
    if (sc->InCommonStreams()) {
        // A cursor readout or a search reads one sample per call: that read
        // skips what the call before it found out.
        if (count == 1) return ReadOneFromBlocks(ch, sc, pos, out, timeStamps, first, last);
        return ReadSyncFromBlocks(ch, sc, pos, count, out, timeStamps, first, last);
    }
    return ReadSyncFromOwnStream(ch, sc, pos, count, out, timeStamps, first, last);
}

// StartBlockCursor, inlined into the read of one channel.
[[gnu::always_inline]] inline bool CDataLoadEngine::SetBlockCursor(BlockCursor& c, CQXChannel* ch, CQXChannel* sc,
                                                                   int64_t pos, int count, int first, int last) {
    if (!setup) return false;
    c.size = dbDataSize;
    c.blockBytes = DataBlockSize();
    c.BS = setup->blockSize;
    c.part = sc->onlineInfo ? sc->onlineInfo->dbOffset : 0;
    c.d = ch->srDiv;
    c.dS = sc->srDiv;
    const int64_t sampleBytes = sc->GetSampleBytes();
    c.stride = sampleBytes * std::max<int64_t>(1, sc->GetArraySize());
    // No data blocks, or a setup without a readable part: nothing stored to read.
    if (!dbDataStream || c.blockBytes <= 0 || c.part < 0 || c.d < 1 || c.dS < 1 || sampleBytes <= 0) return false;
    c.perPart = DivBy(c.BS, c.dS);
    if (c.perPart <= 0) return false;
    // The channel's part must lie inside a data block; a setup that says
    // otherwise describes no stored values.
    int64_t partBytes;
    if (c.part > c.blockBytes || __builtin_mul_overflow(c.perPart, c.stride, &partBytes) ||
        partBytes > c.blockBytes - c.part)
        return false;
    c.periods = startStopList;
    c.last = last;
    c.pos = pos;
    c.count = count;
    int64_t cum;
    c.e = FirstPairAt(pos, first, last, c.d, false, cum);
    c.cum = cum;
    return true;
}

bool CDataLoadEngine::StartBlockCursor(BlockCursor& c, CQXChannel* ch, CQXChannel* sc, int64_t pos, int count,
                                       int first, int last) {
    return SetBlockCursor(c, ch, sc, pos, count, first, last);
}

// The read of one channel from the data blocks: one cursor, a run at a time.
[[gnu::always_inline]] inline int64_t CDataLoadEngine::ReadSyncFromBlocks(CQXChannel* ch, CQXChannel* sc,
                                                                         int64_t pos, int count, ValueOut& out,
                                                                         double* timeStamps, int first, int last) {
    BlockCursor c;
    if (!SetBlockCursor(c, ch, sc, pos, count, first, last)) return 0;
    const double rate = setup->sampleRate;
    const double ext = setup->externalClock;
    double* times = timeStamps;
    while (NextBlockRun(c))
        if (!ReadCursorRun(c, ch, out, times, valueBuffer, dbDataStream, rate, ext)) break;  // the stream ends or cannot be read
    return c.delivered;
}

// The read of one sample, the same as ReadSyncFromBlocks reads a run of
// one: the same checks of the layout, the period and the block, the same
// value and time. What depends only on the channel and the file (the
// layout's checks, the decoding) is found once per channel, and the period
// of the last position is tried before the search. The channel's settings
// do not change while the file is open.
[[gnu::always_inline]] inline int64_t CDataLoadEngine::ReadOneFromBlocks(CQXChannel* ch, CQXChannel* sc, int64_t pos,
                                                                        ValueOut& out, double* timeStamps, int first,
                                                                        int last) {
    OneSamplePlan& p = onePlan;
    if (p.ch != ch || p.sc != sc || p.stream != dbDataStream || p.streamSize != dbDataSize ||
        p.blockSize != setup->blockSize || p.periods != startStopList || p.periodCount != startStopCount ||
        p.first != first || p.last != last || p.d != ch->srDiv || p.dS != sc->srDiv) {
        p = OneSamplePlan();
        BlockCursor c;
        if (!StartBlockCursor(c, ch, sc, pos, 1, first, last)) return 0;  // out of line: once per channel
        p.ch = ch;
        p.sc = sc;
        p.stream = dbDataStream;
        p.paged = dynamic_cast<CVirtualStream*>(dbDataStream);
        p.streamSize = dbDataSize;
        p.blockSize = setup->blockSize;
        p.periods = startStopList;
        p.periodCount = startStopCount;
        p.first = first;
        p.last = last;
        p.d = c.d;
        p.dS = c.dS;
        p.blockBytes = c.blockBytes;
        p.part = c.part;
        p.stride = c.stride;
        p.perPart = c.perPart;
        // Both positive and below 2^31: the cursor divides by them.
        p.blocks.Set(uint32_t(p.blockSize));
        p.samples.Set(uint32_t(p.dS));
        // Samples as wide as their type: the loop the decoder would run.
        if (PlainValue(ch) && c.stride == ch->GetStoredSampleBytes()) p.run = ch->PlainScaledRun(&p.a, &p.b);
    }
    const int64_t d = p.d;
    if (p.e < 0 || pos < p.cum || pos - p.cum >= p.n) {
        // The period that holds pos, as NextBlockRun finds it.
        int64_t cum;
        int e = FirstPairAt(pos, first, last, d, false, cum);
        for (;; ++e) {
            if (e > last) {
                p.e = -1;
                return 0;
            }
            const QXStartStopEvent& pr = startStopList[e];
            const int64_t n = DivBy(pr.stopPos + d - 1, d) - DivBy(pr.startPos + d - 1, d);
            if (n > 0 && pos < cum + n) {
                p.e = e;
                p.cum = cum;
                p.n = n;
                p.off0 = pr.startRec.offset;
                p.timeBase = int64_t(pr.startRec.block) * p.blockSize;
                p.block0 = int64_t(int32_t(pr.storedBlock[0]));
                break;
            }
            cum += std::max<int64_t>(n, 0);
        }
    }
    const int64_t i = pos - p.cum;
    const int64_t P = d == 1 ? p.off0 + i : DivBy(p.off0 + i * d + d - 1, d) * d;
    if (P < 0) return 0;  // damaged start offset
    // Block and offset without a division instruction where P fits.
    int64_t q, inBlock;
    if (uint64_t(P) <= UINT32_MAX) {
        q = int64_t(p.blocks.Div(uint32_t(P)));
        inBlock = P - q * p.blockSize;
    } else {
        q = P / p.blockSize;
        inBlock = P % p.blockSize;
    }
    const int64_t block = p.block0 + q;
    // inBlock lies in [0, blockSize).
    const int64_t j0 = int64_t(p.samples.Div(uint32_t(inBlock)));
    int64_t blockAt;
    if (block < 0 || __builtin_mul_overflow(block, p.blockBytes, &blockAt) || blockAt > p.streamSize ||
        j0 >= p.perPart)
        return 0;  // damaged stored block
    const int64_t at = blockAt + p.part + j0 * p.stride;
    if (at > p.streamSize || p.stride > p.streamSize - at) return 0;  // past the stream's end
    // Decided before the read, which the compiler cannot see through.
    const bool plain = p.run && out.scale == Scaled && !out.textMode && !out.complex && !out.binary &&
                       !out.portMessages;
    char local[16];
    char* buf = p.stride <= int64_t(sizeof local) ? local : Room(valueBuffer, p.stride);
    if (!(p.paged ? p.paged->ReadNear(at, buf, p.stride) : dbDataStream->ReadNear(at, buf, p.stride))) return 0;
    if (plain) {
        double v;
        p.run(buf, int32_t(p.stride), &v, 1, p.a, p.b);
        std::memcpy(out.data, &v, sizeof v);
        out.data += sizeof v;
    } else {
        DecodeValues(ch, buf, p.stride, 1, out);
    }
    if (timeStamps) {
        const double rate = setup->sampleRate;
        const double ext = setup->externalClock;
        double t = double(p.timeBase + P) / rate;
        if (ext != 0.0) t = t * rate / ext;
        *timeStamps = t;
    }
    return 1;
}

int64_t CDataLoadEngine::GetScaledSample(CQXChannel* ch, int64_t pos, double* value, double* timeStamp) {
    // The channel of the last single-sample read: a synchronous channel of
    // the data blocks (its kind does not change while the file is open), so
    // GetSamples would come to the same read.
    if (ch && ch == onePlan.ch && value && setup && pos >= 0 && onePlan.first == 0 &&
        onePlan.last == startStopCount - 1 && !ch->async && !ch->singleValue && ch->dataType != CQXChannel::BinaryRef) {
        ValueOut out;
        out.data = reinterpret_cast<char*>(value);
        out.scale = Scaled;
        out.complex = onePlan.sc->IsComplex();
        return ReadOneFromBlocks(ch, onePlan.sc, pos, out, timeStamp, 0, startStopCount - 1);
    }
    return GetSamples(ch, pos, 1, value, timeStamp, Scaled);
}

int64_t CDataLoadEngine::ReadSyncFromOwnStream(CQXChannel* ch, CQXChannel* sc, int64_t pos, int count,
                                               ValueOut& out, double* timeStamps, int first, int last) {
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
