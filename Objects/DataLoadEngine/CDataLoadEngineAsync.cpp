// CDataLoadEngine: asynchronous samples. Values lie in segments, one per IB
// record of the channel's first IB level, found through the async index
// records; a value belongs to a storing period when its time lies in it.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

#include "DataLoadEngine/CDataLoadEngine.h"
#include "DataLoadEngine/CDataLoadEngineInternal.h"
#include "events/QXStartStopEvent.h"
#include "setup/CQXChannel.h"
#include "setup/CQXOfflineInfo.h"
#include "setup/CQXOnlineInfo.h"
#include "setup/CQXXMLHelper.h"
#include "streams/CBaseStream.h"
#include "common/LittleEndian.h"
#include "common/Saturate.h"

using namespace qxengine;

namespace {

// Time offset i of a segment's float32 offsets, widened.
inline double TimeOffset(const char* offs, int64_t i) {
    float o;
    std::memcpy(&o, offs + i * kAsyncTimeOffsetBytes, sizeof o);
    return double(o);
}

// The smallest and the largest of n float32 time offsets, NaN left out (+inf
// and -inf when every offset is NaN). Written with vectors of four, which
// the compiler does not form itself for a minimum that must keep NaN out.
typedef float Float4 __attribute__((vector_size(16)));
void OffsetRange(const char* offs, int64_t n, float& lo, float& hi) {
    const float inf = std::numeric_limits<float>::infinity();
    Float4 l = {inf, inf, inf, inf}, h = {-inf, -inf, -inf, -inf};
    int64_t i = 0;
    for (; i + 4 <= n; i += 4) {
        Float4 o;
        std::memcpy(&o, offs + i * kAsyncTimeOffsetBytes, sizeof o);
        l = o < l ? o : l;
        h = o > h ? o : h;
    }
    float a = inf, b = -inf;
    for (int j = 0; j < 4; ++j) {
        a = l[j] < a ? l[j] : a;
        b = h[j] > b ? h[j] : b;
    }
    for (; i < n; ++i) {
        float o;
        std::memcpy(&o, offs + i * kAsyncTimeOffsetBytes, sizeof o);
        a = o < a ? o : a;
        b = o > b ? o : b;
    }
    lo = a;
    hi = b;
}

// Whether none of the n times recTime + offset lies before tStart or after
// tStop, as the value-by-value classification tests them. A time grows with
// its offset, so the offsets' range decides it when its times are finite;
// NaN times count as inside there, and are left out of the range here.
// Any other record goes to the classification.
bool AllTimesInside(const char* offs, int64_t n, double recTime, double tStart, double tStop) {
    float lo, hi;
    OffsetRange(offs, n, lo, hi);
    const double first = recTime + double(lo), last = recTime + double(hi);
    return std::isfinite(first) && std::isfinite(last) && first >= tStart && last <= tStop;
}

void StoreTimes(const char* offs, int64_t n, double recTime, double* times) {
    for (int64_t i = 0; i < n; ++i) times[i] = recTime + TimeOffset(offs, i);
}

}  // namespace

void CDataLoadEngine::SelectResume(CQXChannel* ch, int64_t pos, int first, int last, int& startPair,
                                   int& resumeFirstBlock, int64_t& k) {
    startPair = first;
    resumeFirstBlock = INT_MIN;
    k = 0;
    // pos continues the last read when it equals resumePos + resumeCount,
    // compared without forming the sum (both come from the caller).
    if (resumeChannel == ch && pos >= resumePos && pos - resumePos == resumeCount && first == resumeFirst &&
        resumePair >= first && resumePair <= last && resumeIndex <= pos) {
        startPair = resumePair;
        resumeFirstBlock = resumeBlock;
        k = resumeIndex;
    }
}

int64_t CDataLoadEngine::GetAsyncSamples(CQXChannel* ch, int64_t pos, int count, ValueOut out, double* timeStamps,
                                         int first, int last) {
    if (count <= 0 || !ch || pos < 0) return 0;
    AsyncSource src;
    if (!SetupAsyncSource(ch, src)) return 0;
    CQXChannel* sc = src.sc;
    if (src.binary) {
        CBaseStream* bin = sc->onlineInfo ? StreamOf(container, sc->onlineInfo->binStreamName) : nullptr;
        sc->binStream = bin;
        ch->binStream = bin;
    }
    int localSize = 0;
    if (!out.written) out.written = &localSize;
    out.capacity = *out.written;
    *out.written = 0;

    first = std::max(first, 0);
    last = std::min(last, startStopCount - 1);
    if (first > last) return 0;
    int startPair;
    int firstBlock;
    int64_t k;
    SelectResume(ch, pos, first, last, startPair, firstBlock, k);

    const bool mixed = storingMode == smMixed;
    const int64_t A = src.arraySize;
    const int64_t valueBytes = A * src.sampleBytes;
    const int64_t end = RequestEnd(pos, count);
    const int64_t recCount = src.RecordCount();
    out.complex = src.complex;
    out.binary = src.binary;
    out.portMessages = ch->portChannel;
    double* times = timeStamps;
    int64_t delivered = 0;

    // A read that continues the last one (resumed, same channel and data
    // stream) starts with the index records and segment bytes the last one
    // read; every other read starts afresh.
    AsyncKept& kept = asyncKept;
    const bool continues = firstBlock != INT_MIN && kept.channel == ch && kept.data == src.data;
    if (!continues) {
        kept.winCount = 0;
        kept.runStart = -1;
    }
    kept.channel = ch;
    kept.data = src.data;

    // Index records are read a window at a time: a few at first, so that a
    // read of few values reads little, then twice as many each time up to
    // kIndexRunBytes, or at once as many as the values still wanted need at
    // the number of values per record seen so far. A continuing read is
    // taken as sequential: it reads whole windows and runs ahead, for the
    // next read to continue from.
    const int64_t recordBytes = std::max<int64_t>(src.recStride, kAsyncIndexRecordBytes);
    const int64_t maxWindowRecords = std::max<int64_t>(1, kIndexRunBytes / recordBytes);
    int64_t windowRecords = std::min(maxWindowRecords, std::max<int64_t>(1, kIndexFirstRunBytes / recordBytes));
    int64_t seenValues = 0, seenRecords = 0;
    auto nextWindow = [&](bool firstWindow) {
        if (continues) return maxWindowRecords;
        int64_t m = firstWindow ? windowRecords : std::min(maxWindowRecords, 2 * windowRecords);
        if (seenRecords > 0 && seenValues > 0) {
            // The records that hold end - k values at the density seen, a
            // sixteenth more and one; formed in double, which cannot overflow.
            const double want = double(end - k) * double(seenRecords) / double(seenValues) * (17.0 / 16.0) + 1.0;
            if (want > double(m)) m = want >= double(maxWindowRecords) ? maxWindowRecords : int64_t(want);
        }
        return m;
    };
    // A Scaled read of a plain numeric channel decodes each record by the
    // channel's own loop, chosen once here; every other read by DecodeValues.
    double scaleA = 1.0, scaleB = 0.0;
    const CQXChannel::ScaledRun plain =
        !out.textMode && out.scale == Scaled && out.data && !out.complex && !out.binary && !out.portMessages &&
                PlainValue(ch) && sc == ch && src.sampleBytes == ch->GetStoredSampleBytes()
            ? ch->PlainScaledRun(&scaleA, &scaleB)
            : nullptr;
    int64_t& winFirst = kept.winFirst;
    int64_t& winCount = kept.winCount;
    int64_t& runStart = kept.runStart;
    int64_t& runBytes = kept.runBytes;
    char* window = kept.index.data();

    auto remember = [&](int pair, int64_t block, int64_t index) {
        resumeChannel = ch;
        resumePos = pos;
        resumeCount = count;
        resumeFirst = first;
        resumePair = pair;
        resumeBlock = SaturateInt32(block);
        resumeIndex = index;
    };

    for (int e = startPair; e <= last; ++e) {
        const QXStartStopEvent& pr = startStopList[e];
        const double tStart = getEventStartTime(pr);
        const double tStop = getEventStopTime(pr);
        int bFirst, bLast;
        getChBlockNoForStartStopEvent(pr, ch, bFirst, bLast);
        if (e == startPair && firstBlock != INT_MIN) bFirst = firstBlock;
        const int64_t firstRecord = PeriodFirstRecord(pr, src.level, mixed, src.level);
        // Every way out of a period before its last record ends the read:
        // the positions of the values not seen belong to this period, so
        // going on with the next one would deliver its values at them.
        for (int64_t b = std::max(bFirst, 0); b <= bLast; ++b) {
            if (b >= recCount) return delivered;  // past the index stream's end
            // Index records are read a window of IB records at a time.
            if (b < winFirst || b >= winFirst + winCount) {
                windowRecords = nextWindow(winCount == 0);
                const int64_t m = std::min(recCount - b, windowRecords);
                winCount = 0;  // until the read succeeds
                window = Room(kept.index, (m - 1) * src.recStride + kAsyncIndexRecordBytes);
                if (!ReadInside(src.index, src.indexSize, src.recBase + b * src.recStride, window,
                                (m - 1) * src.recStride + kAsyncIndexRecordBytes))
                    return delivered;  // the index stream cannot be read
                winFirst = b;
                winCount = m;
            }
            const char* rec = window + (b - winFirst) * src.recStride;
            const int64_t n = Le32(rec + kAsyncIndexCount);
            const int64_t position = Le64(rec + kAsyncIndexPosition);
            if (n < 0) return delivered;  // damaged index record: stop here
            seenValues += n;
            ++seenRecords;
            if (n == 0) continue;
            // The segment must lie inside the data stream before anything is
            // allocated for it; it is read whole, values then time offsets.
            const int64_t seg = OffsetInside(src.dataSize, src.dataBase, position, 1);
            const int64_t entryBytes = valueBytes + kAsyncTimeOffsetBytes;
            if (!src.data || valueBytes <= 0 || n > src.dataSize / entryBytes ||
                !Inside(src.dataSize, seg, n * entryBytes))
                return delivered;  // a segment outside its stream: stop here
            const int64_t len = n * entryBytes;
            if (runStart < 0 || seg < runStart || seg + len > runStart + runBytes) {
                // The segments of the following records usually come right
                // after this one: they are read with it, up to
                // kSegmentRunBytes, as far as the stream holds them and (but
                // in a continuing read) no further than the records that can
                // hold the values still wanted (k grows by at most n per
                // record).
                int64_t total = len;
                int64_t next = position + len;
                int64_t values = n;
                for (int64_t q = b + 1;
                     q < winFirst + winCount && total < kSegmentRunBytes && (continues || values < end - k); ++q) {
                    const char* nr = window + (q - winFirst) * src.recStride;
                    const int64_t nn = Le32(nr + kAsyncIndexCount);
                    if (nn < 0 || Le64(nr + kAsyncIndexPosition) != next || nn > (src.dataSize - seg - total) / entryBytes)
                        break;
                    total += nn * entryBytes;
                    next += nn * entryBytes;
                    values += nn;
                }
                runStart = -1;  // until the read succeeds
                char* buf = Room(kept.run, total);
                // A run that cannot be read whole falls back to this segment alone.
                if (total == len || !ReadExact(src.data, seg, buf, total)) {
                    total = len;
                    if (!ReadExact(src.data, seg, buf, len)) return delivered;  // unreadable: stop here
                }
                runStart = seg;
                runBytes = total;
            }
            const char* segment = kept.run.data() + (seg - runStart);
            const char* offs = segment + n * valueBytes;  // float32 time offsets
            const double recTime = RecordSeconds(firstRecord + b, src.rate, setup->sampleRate);
            const int64_t kAtRecord = k;
            int64_t before = 0, after = 0;
            bool pastRequest = false;
            // Most records lie wholly inside the period and the request: one
            // test of all their times, then the times are stored in one pass.
            // The others are classified value by value.
            if (k >= pos && n <= end - k && AllTimesInside(offs, n, recTime, tStart, tStop)) {
                if (times) {
                    StoreTimes(offs, n, recTime, times);
                    times += n;
                }
                k += n;
            } else {
                for (int64_t i = 0; i < n; ++i) {
                    const double t = recTime + TimeOffset(offs, i);
                    if (t < tStart) {
                        ++before;
                    } else if (t > tStop) {
                        ++after;
                    } else {
                        if (k < pos) {
                            ++before;
                        } else if (k >= end) {
                            ++after;
                            pastRequest = true;
                        } else if (times) {
                            *times++ = t;
                        }
                        ++k;
                    }
                }
            }
            const int64_t sel = n - before - after;
            delivered += sel;
            if (sel > 0) {
                const char* span = segment + before * valueBytes;
                if (plain) {
                    plain(span, int32_t(src.sampleBytes), reinterpret_cast<double*>(out.data), sel * A, scaleA, scaleB);
                    out.data += sel * A * int64_t(sizeof(double));
                } else {
                    DecodeValues(ch, span, src.sampleBytes, sel * A, out);
                }
            }
            if (pastRequest) {
                remember(e, b, kAtRecord);
                return delivered;
            }
            if (k >= end) {
                remember(e, b + 1, k);
                return delivered;
            }
        }
    }
    remember(last, INT32_MAX, k);
    return delivered;
}

int64_t CDataLoadEngine::GetAsyncSamplesCount(CQXChannel* ch, int first, int last) {
    if (!ch) return 0;
    AsyncSource src;
    if (!SetupAsyncSource(ch, src)) return 0;
    first = std::max(first, 0);
    last = std::min(last, startStopCount - 1);
    if (first > last) return 0;
    const bool mixed = storingMode == smMixed;
    const int64_t valueBytes = src.arraySize * src.sampleBytes;
    const int64_t recCount = src.RecordCount();
    int64_t result = 0;
    for (int e = first; e <= last; ++e) {
        const QXStartStopEvent& pr = startStopList[e];
        const double tStart = getEventStartTime(pr);
        const double tStop = getEventStopTime(pr);
        int bFirst, bLast;
        getChBlockNoForStartStopEvent(pr, ch, bFirst, bLast);
        int64_t side[2] = {0, 0};
        // A read that fails inside the streams (a file cut under the reader,
        // a read error) counts nothing for the pair: one side alone would
        // count the values of every earlier pair as well.
        bool failed = false;
        for (int sIdx = 0; sIdx < 2 && !failed; ++sIdx) {
            int64_t b = std::min<int64_t>(sIdx == 0 ? bFirst : bLast, recCount - 1);
            const double t = sIdx == 0 ? tStart : tStop;
            while (b >= 0 && RecordStartTime(pr, src.level, b, mixed, src.level) > tStop) --b;
            if (b < 0) continue;
            char rec[kAsyncIndexRecordBytes];
            // An index record outside its stream counts nothing on this side.
            const int64_t at = src.recBase + b * src.recStride;
            if (!src.index || !Inside(src.indexSize, at, kAsyncIndexRecordBytes)) continue;
            if (!ReadExact(src.index, at, rec, kAsyncIndexRecordBytes)) {
                failed = true;
                break;
            }
            const int64_t n = Le32(rec + kAsyncIndexCount);
            // A running total outside what any stream can hold is damage.
            const int64_t total = std::clamp<int64_t>(Le64(rec + kAsyncIndexTotal), 0, kCountCap);
            const int64_t seg = OffsetInside(src.dataSize, src.dataBase, Le64(rec + kAsyncIndexPosition), 1);
            const int64_t entryBytes = valueBytes + kAsyncTimeOffsetBytes;
            int64_t c = 0;
            // Time offsets outside the data stream count none of the record's values.
            if (n > 0 && src.data && n <= src.dataSize / entryBytes && Inside(src.dataSize, seg, n * entryBytes)) {
                float* offs = Room(timeBuffer, n);
                if (!ReadExact(src.data, seg + n * valueBytes, offs, n * kAsyncTimeOffsetBytes)) {
                    failed = true;
                    break;
                }
                const double limitT = t - RecordStartTime(pr, src.level, b, mixed, src.level);
                for (int64_t i = 0; i < n; ++i)
                    if (double(offs[i]) < limitT) ++c;
            }
            side[sIdx] = total - n + c;
        }
        if (failed) continue;
        // Running totals only grow; damaged ones count nothing.
        result = std::min(result + std::clamp<int64_t>(side[1] - side[0], 0, kCountCap), kCountCap);
    }
    return result;
}

