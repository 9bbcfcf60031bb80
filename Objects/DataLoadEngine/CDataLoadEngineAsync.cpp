// CDataLoadEngine: asynchronous samples. Values lie in segments, one per IB
// record of the channel's first IB level, found through the async index
// records; a value belongs to a storing period when its time lies in it.
#include <algorithm>
#include <climits>
#include <cstring>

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

    // Index records are read a window at a time: a few at first, so that a
    // read of few values reads little, then twice as many each time up to
    // kIndexRunBytes.
    const int64_t recordBytes = std::max<int64_t>(src.recStride, kAsyncIndexRecordBytes);
    const int64_t maxWindowRecords = std::max<int64_t>(1, kIndexRunBytes / recordBytes);
    int64_t windowRecords = std::min(maxWindowRecords, std::max<int64_t>(1, kIndexFirstRunBytes / recordBytes));
    char* window = nullptr;
    int64_t winFirst = 0, winCount = 0;
    // Bytes [runStart, runStart + runBytes) of the data stream in valueBuffer.
    int64_t runStart = -1, runBytes = 0;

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
        // Every way out of a period before its last record ends the read:
        // the positions of the values not seen belong to this period, so
        // going on with the next one would deliver its values at them.
        for (int64_t b = std::max(bFirst, 0); b <= bLast; ++b) {
            if (b >= recCount) return delivered;  // past the index stream's end
            // Index records are read a window of IB records at a time.
            if (b < winFirst || b >= winFirst + winCount) {
                if (winCount > 0) windowRecords = std::min(maxWindowRecords, 2 * windowRecords);
                const int64_t m = std::min(recCount - b, windowRecords);
                window = Room(recordBuffer, (m - 1) * src.recStride + kAsyncIndexRecordBytes);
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
                // kSegmentRunBytes, as far as the stream holds them and no
                // further than the records that can hold the values still
                // wanted (k grows by at most n per record).
                int64_t total = len;
                int64_t next = position + len;
                int64_t values = n;
                for (int64_t q = b + 1; q < winFirst + winCount && total < kSegmentRunBytes && values < end - k; ++q) {
                    const char* nr = window + (q - winFirst) * src.recStride;
                    const int64_t nn = Le32(nr + kAsyncIndexCount);
                    if (nn < 0 || Le64(nr + kAsyncIndexPosition) != next || nn > (src.dataSize - seg - total) / entryBytes)
                        break;
                    total += nn * entryBytes;
                    next += nn * entryBytes;
                    values += nn;
                }
                char* buf = Room(valueBuffer, total);
                // A run that cannot be read whole falls back to this segment alone.
                if (total == len || !ReadExact(src.data, seg, buf, total)) {
                    total = len;
                    if (!ReadExact(src.data, seg, buf, len)) return delivered;  // unreadable: stop here
                }
                runStart = seg;
                runBytes = total;
            }
            const char* segment = valueBuffer.data() + (seg - runStart);
            const char* offs = segment + n * valueBytes;  // float32 time offsets
            auto offset = [offs](int64_t i) {
                float o;
                std::memcpy(&o, offs + i * kAsyncTimeOffsetBytes, sizeof o);
                return double(o);
            };
            const double recTime = RecordStartTime(pr, src.level, b, mixed, src.level);
            const int64_t kAtRecord = k;
            int64_t before = 0, after = 0;
            bool pastRequest = false;
            // Most records lie wholly inside the period and the request: then
            // every value is taken in one pass. A value outside sends the
            // record to the classification below, which writes the same
            // times again for the values before it.
            bool allIn = k >= pos && n <= end - k;
            if (allIn) {
                for (int64_t i = 0; i < n; ++i) {
                    const double t = recTime + offset(i);
                    if (!(t >= tStart && t <= tStop)) {
                        allIn = false;
                        break;
                    }
                    if (times) times[i] = t;
                }
                if (allIn) {
                    if (times) times += n;
                    k += n;
                }
            }
            for (int64_t i = 0; i < n && !allIn; ++i) {
                const double t = recTime + offset(i);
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
            const int64_t sel = n - before - after;
            delivered += sel;
            if (sel > 0) DecodeValues(ch, segment + before * valueBytes, src.sampleBytes, sel * A, out);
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

