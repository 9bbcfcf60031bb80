// CDataLoadEngine: synchronous samples. Values are read from the data
// blocks or from the channel's own stream, a run of consecutive samples at a
// time; the storing period that holds a position is found by binary search.
#include <algorithm>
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
    if (sc->InCommonStreams()) return ReadSyncFromBlocks(ch, sc, pos, count, out, timeStamps, first, last);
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
