// CDataLoadEngine: reduced values. The statistics (min, max, average, RMS)
// of each IB record are counted, read for one channel, or read for several
// channels from one read of each record, and decoded into scaled values.
#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

#include "DataLoadEngine/CDataLoadEngine.h"
#include "DataLoadEngine/CDataLoadEngineInternal.h"
#include "events/QXStartStopEvent.h"
#include "setup/CQXChannel.h"
#include "setup/CQXOfflineInfo.h"
#include "setup/CQXOnlineInfo.h"
#include "setup/CQXXMLHelper.h"
#include "streams/CBaseStream.h"
#include "common/LittleEndian.h"

using namespace qxengine;

namespace {

// The scaling of one channel's statistics, taken once for a run of records
// instead of once per value; gives exactly what GetScaledValue gives.
struct StatScale {
    // These two must stay declared before linear. Members are initialized in declaration order,
    // and the initializer of linear calls GetLinearScale, which writes a and b; declared later,
    // their defaults would overwrite the result.
    double a = 1.0, b = 0.0;
    bool linear;
    bool cib;
    explicit StatScale(const CQXChannel* ch) : linear(ch->GetLinearScale(&a, &b)), cib(ComplexIB(ch)) {}
    // When GetLinearScale reports no linear scale, the raw value passes through unchanged and a
    // and b are ignored.
    double operator()(double raw) const { return linear ? raw * a + b : raw; }
};

// Writes m decoded records of one channel (statistics blocks at
// stats + q * stride) into the arrays the selector names, from slot o on,
// with their times: the scaled minimum and maximum (in order), average and
// the RMS rescaled as GetValueRMS gives it.
template <bool Double>
void WriteRecordsOf(const CQXChannel* ch, const char* stats, int64_t stride, const ReducedOut& o,
                    const double* times, int64_t m) {
    // Built once per call, so the cost is shared by all m records; a caller that passes one record
    // at a time pays it for each record.
    const StatScale sc(ch);
    // Offsets of minimum, maximum, average and RMS in a statistics set.
    constexpr int w = Double ? 8 : 4;
    auto raw = [](const char* p) { return Double ? LeF64(p) : LeF32(p); };
    switch (o.selector) {
        case rsRecords:
        case rsAll:
            for (int64_t q = 0; q < m; ++q) {
                const char* p = stats + q * stride;
                const double vAve = sc(raw(p + 2 * w));
                double vMax = sc(raw(p + w));
                double vMin = sc(raw(p));
                // A negative slope turns the order round. Raw minimum 2 and maximum 5 with a = -1
                // and b = 0 give -2 and -5, so the swap makes -2 the maximum and -5 the minimum.
                if (vMax < vMin) std::swap(vMax, vMin);
                if (o.selector == rsRecords) {
                    QXReducedValue& v = o.values[q];
                    v.ave = vAve;
                    v.max = vMax;
                    v.min = vMin;
                    // A complex IB block has no stored RMS, so the caller's field keeps its old
                    // content here. The rsRMS selector differs: it writes the conversion of 0.0
                    // for such a channel.
                    if (!sc.cib) v.rms = ch->GetValueRMS(raw(p + 3 * w));
                    v.time_stamp = times[q];
                } else {
                    o.ave[q] = vAve;
                    o.max[q] = vMax;
                    o.min[q] = vMin;
                    if (!sc.cib) o.rms[q] = ch->GetValueRMS(raw(p + 3 * w));
                }
            }
            // Records carry their time in time_stamp, so this mode leaves before the copy into the
            // separate times array.
            if (o.selector == rsRecords) return;
            break;
        case rsMax:
        case rsMin: {
            const bool wantMax = o.selector == rsMax;
            for (int64_t q = 0; q < m; ++q) {
                const char* p = stats + q * stride;
                const double lo = sc(raw(p));
                const double hi = sc(raw(p + w));
                // Both ends are scaled even though one is wanted, because only the scaled pair
                // shows whether the slope reversed them.
                const bool swapped = hi < lo;
                o.data[q] = wantMax ? (swapped ? lo : hi) : (swapped ? hi : lo);
            }
            break;
        }
        case rsAve:
            for (int64_t q = 0; q < m; ++q) o.data[q] = sc(raw(stats + q * stride + 2 * w));
            break;
        case rsRMS:
            // The RMS goes through GetValueRMS and not through sc, so the linear scale held in sc
            // is not applied to it here.
            for (int64_t q = 0; q < m; ++q)
                o.data[q] = ch->GetValueRMS(sc.cib ? 0.0 : raw(stats + q * stride + 3 * w));
            break;
        // An unknown selector leaves the times array untouched as well as the values.
        default:
            return;
    }
    if (o.times) std::copy(times, times + m, o.times);
}

// Chooses the stored width once per call, so that the loops over the records are compiled for one
// width and need no test per value.
void WriteRecords(const CQXChannel* ch, const char* stats, int64_t stride, bool isDouble, const ReducedOut& o,
                  const double* times, int64_t m) {
    if (isDouble)
        WriteRecordsOf<true>(ch, stats, stride, o, times, m);
    else
        WriteRecordsOf<false>(ch, stats, stride, o, times, m);
}

// Walks the reduced values of one level over the storing periods. For each
// run of consecutive stream records that lies in the requested range, calls
// run(pair, firstRecord, recordCount, firstOutputIndex); pair is null in
// mixed mode. Returns early when run returns false. A channel's own IB
// streams hold their records as the common streams do (every record a period
// touches, one touched by two periods once), so both are walked alike.
template <class Run>
void WalkReduced(const CDataLoadEngine& eng, int level, int start, int count, int64_t R, Run&& run) {
    if (count <= 0 || start < 0) return;
    const int64_t end = int64_t(start) + count;
    if (eng.storingMode == smMixed) {
        run(static_cast<const QXStartStopEvent*>(nullptr), int64_t(start), int64_t(count), int64_t(0));
        return;
    }
    const int64_t BS = eng.setup->blockSize;
    int64_t g = 0;
    int64_t prevLast = -1;
    for (int e = 0; e < eng.startStopCount && g < end; ++e) {
        const QXStartStopEvent& pr = eng.startStopList[e];
        // A record that two periods touch is stored once and read with the
        // first of them.
        const int64_t first = int64_t(int32_t((BS * pr.storedBlock[level]) / R));
        const int64_t r0 = std::max(prevLast + 1, first);
        const int64_t last = int64_t(int32_t((BS * pr.storedBlock[level] +
                                              R * (pr.endBlock[level] - pr.firstBlock[level] - 1)) / R));
        prevLast = last;
        if (last < r0) continue;
        const int64_t n = last - r0 + 1;
        // Records of this period numbered g .. g + n - 1.
        const int64_t lo = std::max(g, int64_t(start));
        const int64_t hi = std::min(g + n, end);
        if (lo < hi && !run(&pr, r0 + (lo - g), hi - lo, lo - start)) return;
        g += n;
    }
}

}  // namespace

void CDataLoadEngine::GetScaledReducedValueFromBuf(CQXChannel* channel, void* buffer, double* min, double* ave,
                                                   double* max, double* rms, bool isDouble) {
    double skipped[4];
    const ReducedOut out = ReducedOut::All(nullptr, min ? min : &skipped[0], ave ? ave : &skipped[1],
                                           max ? max : &skipped[2], rms ? rms : &skipped[3]);
    WriteRecords(channel, static_cast<const char*>(buffer), 0, isDouble, out, nullptr, 1);
}

void CDataLoadEngine::GetScaledReducedValueFromBuf(CQXChannel* channel, void* buffer, QXReducedValue* value,
                                                   bool isDouble) {
    if (!value) return;
    // The record is written with the time stamp it holds.
    const double t = value->time_stamp;
    WriteRecords(channel, static_cast<const char*>(buffer), 0, isDouble, ReducedOut::Records(value), &t, 1);
}

void CDataLoadEngine::GetScaledReducedValueFromBuf(CQXChannel* channel, void* buffer, double* out, bool isDouble,
                                                   int selector) {
    if (!out || (selector != rsMax && selector != rsMin && selector != rsAve && selector != rsRMS)) return;
    WriteRecords(channel, static_cast<const char*>(buffer), 0, isDouble, ReducedOut::Selected(selector, out, nullptr),
                 nullptr, 1);
}

namespace {

// Reads the statistics block of one record at the stream's position; false
// when it is cut short.
bool ReadStatBlock(const CQXChannel* ch, CStream* s, bool isDouble, char* buf) {
    const int n = StatBytes(ch, isDouble);
    return s && s->Read(buf, n) == n;
}

}  // namespace

void CDataLoadEngine::GetScaledReducedValueFromStream(CQXChannel* channel, CStream* stream, double* min,
                                                      double* ave, double* max, double* rms, bool isDouble) {
    char buf[kStatBytesDouble];
    if (ReadStatBlock(channel, stream, isDouble, buf))
        GetScaledReducedValueFromBuf(channel, buf, min, ave, max, rms, isDouble);
}

void CDataLoadEngine::GetScaledReducedValueFromStream(CQXChannel* channel, CStream* stream, QXReducedValue* value,
                                                      bool isDouble) {
    char buf[kStatBytesDouble];
    if (ReadStatBlock(channel, stream, isDouble, buf)) GetScaledReducedValueFromBuf(channel, buf, value, isDouble);
}

void CDataLoadEngine::GetScaledReducedValueFromStream(CQXChannel* channel, CStream* stream, double* out,
                                                      bool isDouble, int selector) {
    char buf[kStatBytesDouble];
    if (ReadStatBlock(channel, stream, isDouble, buf))
        GetScaledReducedValueFromBuf(channel, buf, out, isDouble, selector);
}

int64_t CDataLoadEngine::ReducedCountAt(CQXChannel* channel, int L) {
    if (channel->singleValue || channel->GetArraySize() != 1 || L < 0 || L > 5) return 0;
    const bool own = !channel->InCommonStreams();
    int64_t total = 0;
    if (storingMode == smMixed) {
        if (!own) return GetAllBlocksInStream(L);
        CQXOfflineInfo* oi = channel->offlineInfo;
        CStream* s = (oi && L < oi->ibStreamCount) ? StreamOf(container, oi->ibStreamName[L]) : nullptr;
        const int64_t len = OwnIBRecordBytes(channel);
        const int64_t size = StreamSize(s);
        if (s && len > 0 && oi->posInIBStream[L] >= 0 && oi->posInIBStream[L] <= size)
            total = (size - oi->posInIBStream[L]) / len;
        return total;
    }
    for (int k = 0; k < startStopCount; ++k) {
        const QXStartStopEvent& pr = startStopList[k];
        total += int64_t(pr.endBlock[L]) - pr.firstBlock[L];
        // A record shared by two periods is counted once.
        if (k > 0 && pr.firstBlock[L] == startStopList[k - 1].endBlock[L] - 1) total -= 1;
    }
    return std::max<int64_t>(total, 0);
}

namespace {

// Counted in int64: a level with 2^31 records or more would wrap the int the
// caller gets, so it is refused instead.
int32_t CountAsInt(int64_t total) {
    if (total > INT32_MAX)
        throw DataReaderLibException(qxGeneralFailure, "Reduced value count exceeds the range of int", "");
    return int32_t(total);
}

}  // namespace

// With no channel or no setup both outputs keep their old content. The interval is the length of
// one record in seconds: 1000 base-rate positions at 10000 per second give 0.1.
void CDataLoadEngine::GetReducedValuesCount(CQXChannel* channel, int* count, double* interval) {
    if (!channel || !setup) return;
    const int L = channel->getFirstOrigIBLevel();
    // Set before counting, so that the count is 0 if CountAsInt throws.
    if (count) *count = 0;
    if (interval) *interval = double(IBAbsRate(L)) / setup->sampleRate;
    if (!count) return;
    *count = CountAsInt(ReducedCountAt(channel, L));
}

// Takes a coarser level than the channel's first one, but a finer level throws. Unlike
// GetReducedValuesCount, it also throws when a common-stream channel has no stream at that level.
void CDataLoadEngine::GetReducedValuesCountAtLevel(CQXChannel* channel, int level, int* count, double* interval) {
    if (!channel || !setup) return;
    if (level < channel->getFirstOrigIBLevel() || level > 5) throw InvalidIBLevelException();
    const bool own = !channel->InCommonStreams();
    // The block read refuses such a level for a common-stream channel.
    if (!own && (!ibDataStreams[level] || IBRecordSize(level) <= 0)) throw InvalidIBLevelException();
    // A channel with its own streams is counted at its first level whatever level was asked for.
    // The interval returned is that of the level used, so callers must take the spacing from it
    // and not from their request.
    const int L = own ? channel->getFirstOrigIBLevel() : level;
    if (count) *count = 0;
    if (interval) *interval = double(IBAbsRate(L)) / setup->sampleRate;
    if (!count) return;
    *count = CountAsInt(ReducedCountAt(channel, L));
}

int64_t CDataLoadEngine::GetReducedValues(CQXChannel* channel, int start, int count, const ReducedOut& out) {
    if (count <= 0 || !channel || !setup) return 0;
    if (!out.Complete()) return 0;
    const int L = channel->getFirstOrigIBLevel();
    if (L < 0 || L > 5) return 0;
    const int64_t R = IBAbsRate(L);
    const bool isDouble = channel->IsDoublePrecision();
    const int statBytes = StatBytes(channel, isDouble);
    const bool own = !channel->InCommonStreams();
    CStream* s;
    int64_t size, base, stride;
    if (!own) {
        s = ibDataStreams[L];
        size = ibDataSizes[L];
        stride = IBRecordSize(L);
        base = channel->onlineInfo ? channel->onlineInfo->ibOffset[L] : 0;
    } else {
        CQXOfflineInfo* oi = channel->offlineInfo;
        s = (oi && L < oi->ibStreamCount) ? StreamOf(container, oi->ibStreamName[L]) : nullptr;
        size = StreamSize(s);
        base = oi ? oi->posInIBStream[L] : -1;
        stride = OwnIBRecordBytes(channel);
    }
    if (!s || stride <= 0 || base < 0) return 0;  // no IB stream, or a damaged position: nothing to read
    s->Seek(0, seekBeginning);
    const double rate = setup->sampleRate;
    int64_t written = 0;
    WalkReduced(*this, L, start, count, R,
                [&](const QXStartStopEvent* pr, int64_t r0, int64_t n, int64_t outIndex) {
                    for (int64_t j = 0; j < n; ++j) {
                        const int64_t r = r0 + j;
                        char buf[kStatBytesDouble];
                        // A record outside the stream ends the read there.
                        if (!ReadInside(s, size, OffsetInside(size, base, r, stride), buf, statBytes)) return false;
                        const double t = pr ? RecordStartTime(*pr, L, r, false, L) : RecordSeconds(r, R, rate);
                        WriteRecords(channel, buf, 0, isDouble, out.At(outIndex + j), &t, 1);
                        ++written;
                    }
                    return true;
                });
    return written;
}

void CDataLoadEngine::GetReducedValuesBlock(int* channels, int channelCount, int start, int count, int level,
                                            const ReducedOut& all) {
    if (count <= 0 || channelCount <= 0 || !channels || !setup) return;
    if (level < 0 || level > 5) throw InvalidIBLevelException();
    const int64_t listSize = int64_t(setup->channels.size());
    bool anyCommon = false;
    for (int k = 0; k < channelCount; ++k) {
        if (channels[k] < 0 || channels[k] >= listSize) throw InvalidIndexException("Channel index out of range");
        CQXChannel* ch = setup->channels[size_t(channels[k])];
        if (level < ch->getFirstOrigIBLevel()) throw InvalidIBLevelException();
        anyCommon = anyCommon || ch->InCommonStreams();
    }
    const int32_t S = IBRecordSize(level);
    if (anyCommon && (!ibDataStreams[level] || S <= 0)) throw InvalidIBLevelException();
    if (!all.Complete()) return;

    // Common-stream channels, in ascending channel number, decoded from one
    // read of each record.
    struct Slot {
        CQXChannel* ch;
        int64_t offset;
        bool isDouble;
        ReducedOut out;
    };
    std::vector<Slot> common;
    for (int k = 0; k < channelCount; ++k) {
        CQXChannel* ch = setup->channels[size_t(channels[k])];
        if (!ch->InCommonStreams()) continue;
        const bool isDouble = ch->IsDoublePrecision();
        const int64_t o = ch->onlineInfo ? ch->onlineInfo->ibOffset[level] : 0;
        // A statistics block that does not fit in the record is not read.
        if (o < 0 || o + StatBytes(ch, isDouble) > S) continue;
        common.push_back({ch, o, isDouble, all.At(int64_t(k) * count)});
    }
    std::stable_sort(common.begin(), common.end(),
                     [](const Slot& a, const Slot& b) { return a.ch->number < b.ch->number; });
    if (!common.empty()) {
        CStream* s = ibDataStreams[level];
        const int64_t size = ibDataSizes[level];
        const int64_t R = IBAbsRate(level);
        const double rate = setup->sampleRate;
        // Consecutive records are read together, up to about 1 MiB at once,
        // and each channel's part of them decoded in one loop.
        const int64_t batch = std::max<int64_t>(1, (int64_t(1) << 20) / S);
        std::vector<double> recordTimes;
        WalkReduced(*this, level, start, count, R,
                    [&](const QXStartStopEvent* pr, int64_t r0, int64_t n, int64_t outIndex) {
                        for (int64_t j = 0; j < n;) {
                            const int64_t r = r0 + j;
                            int64_t m = std::min(batch, n - j);
                            const int64_t at = r * S;
                            if (at > size) return false;  // past the stream's end: the read ends
                            m = std::min(m, (size - at) / S);
                            if (m <= 0) return false;  // no whole record left: the read ends
                            // Room for the records the stream holds, not for
                            // what the record size claims.
                            char* buf = Room(recordBuffer, m * S);
                            if (!ReadExact(s, at, buf, m * S)) return false;  // unreadable: the read ends
                            double* t = Room(recordTimes, m);
                            for (int64_t q = 0; q < m; ++q)
                                t[q] = pr ? RecordStartTime(*pr, level, r + q, false, level) : RecordSeconds(r + q, R, rate);
                            for (Slot& sl : common)
                                WriteRecords(sl.ch, buf + sl.offset, S, sl.isDouble, sl.out.At(outIndex + j), t, m);
                            j += m;
                        }
                        return true;
                    });
    }
    // Channels with streams of their own, one by one at their own level.
    for (int k = 0; k < channelCount; ++k) {
        CQXChannel* ch = setup->channels[size_t(channels[k])];
        if (ch->InCommonStreams()) continue;
        GetReducedValues(ch, start, count, all.At(int64_t(k) * count));
    }
}
