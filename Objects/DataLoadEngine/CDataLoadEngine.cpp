#include "DataLoadEngine/CDataLoadEngine.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "events/CEventEntry.h"
#include "events/QXStartStopEvent.h"
#include "events/RecordPosition.h"
#include "events/CQXEventHelper.h"
#include "setup/CArrayInfo.h"
#include "setup/CQXChannel.h"
#include "setup/CQXOfflineInfo.h"
#include "setup/CQXOnlineInfo.h"
#include "setup/CQXXMLHelper.h"
#include "setup/QXIndexUtils.h"
#include "streams/CBaseStream.h"
#include "streams/CStreamContainer.h"
#include "streams/LittleEndian.h"

namespace {

// ---- stream access ------------------------------------------------------------------

// Reads len bytes at off. Reads larger than an int32 are split. Every read
// seeks first, so that a failed read leaves nothing for the next one to
// continue from.
bool ReadExact(CStream* s, int64_t off, void* buf, int64_t len) {
    if (len <= 0) return len == 0;
    if (s->Seek(off, seekBeginning) != off) return false;
    char* p = static_cast<char*>(buf);
    while (len > 0) {
        const int32_t n = int32_t(std::min<int64_t>(len, int64_t(1) << 30));
        if (s->Read(p, n) != n) return false;
        p += n;
        len -= n;
    }
    return true;
}

// Reads len bytes at off when they lie inside a stream of `size` bytes.
bool ReadInside(CStream* s, int64_t size, int64_t off, void* buf, int64_t len) {
    if (!s || off < 0 || len < 0 || off > size || len > size - off) return false;
    return ReadExact(s, off, buf, len);
}

inline bool Inside(int64_t size, int64_t off, int64_t len) {
    return off >= 0 && len >= 0 && off <= size && len <= size - off;
}

// base + index * stride when that lies inside a stream of `size` bytes, else
// -1 (which no read accepts); damaged offsets never overflow.
inline int64_t OffsetInside(int64_t size, int64_t base, int64_t index, int64_t stride) {
    if (base < 0 || base > size || index < 0 || stride < 0) return -1;
    if (stride > 0 && index > (size - base) / stride) return -1;
    return base + index * stride;
}

// Grows a scratch buffer to hold n elements (never shrinks it).
template <class T>
T* Room(std::vector<T>& v, int64_t n) {
    if (n > int64_t(v.size())) v.resize(size_t(n));
    return v.data();
}

// Block of a storing stop: the last data block the position has reached.
inline int64_t PosMid(const RecordPosition& rp) { return rp.offset > 0 ? rp.block : int64_t(rp.block) - 1; }

CBaseStream* StreamOf(CStreamContainer* c, const char* code) {
    if (!c || !code || !code[0]) return nullptr;
    return c->StreamByCode(code);
}

// Whether the channel's scaled value is a plain conversion of its own
// sample (no bit, CAN or complex decoding).
inline bool PlainValue(const CQXChannel* ch) {
    return !ch->decodedFromParent && !(ch->group == CQXChannel::GroupCAN && ch->multiplexType == 2) &&
           !ch->IsComplex();
}

inline bool ComplexIB(const CQXChannel* ch) { return ch->IsComplex() && ch->async && ch->complexIBBuffers; }

// Bytes of the statistics block that the reduced reads decode.
inline int StatBytes(const CQXChannel* ch, bool isDouble) {
    return ComplexIB(ch) ? (isDouble ? 24 : 12) : (isDouble ? 32 : 16);
}

}  // namespace

// Where an asynchronous channel's index records and segments lie.
struct CDataLoadEngine::AsyncSource {
    CQXChannel* sc = nullptr;  // storage channel
    int level = 0;
    int64_t sampleBytes = 0;
    int64_t arraySize = 1;
    bool complex = false;
    bool binary = false;
    CStream* index = nullptr;
    int64_t indexSize = 0;
    int64_t recBase = 0;    // index record of IB record b at recBase + b * recStride
    int64_t recStride = 0;
    CStream* data = nullptr;
    int64_t dataSize = 0;
    int64_t dataBase = 0;   // segment positions are relative to it
    int64_t rate = 1;       // base-rate positions per IB record

    // Number of index records that lie inside the index stream.
    int64_t RecordCount() const {
        if (recStride <= 0 || recBase < 0 || indexSize - recBase < 24) return 0;
        return (indexSize - recBase - 24) / recStride + 1;
    }
};

CDataLoadEngine::CDataLoadEngine() {
    resumeChannel = nullptr;
    startStopCount = 0;
    startStopList = nullptr;
}

CDataLoadEngine::~CDataLoadEngine() { Clear(); }

// ---------------------------------------------------------------------------------------
// Set-up
// ---------------------------------------------------------------------------------------

int64_t CDataLoadEngine::StreamSize(CStream* s) const { return s ? std::max<int64_t>(s->Size(), 0) : 0; }

int32_t CDataLoadEngine::DataBlockSize() const {
    return (setup && setup->recordSizes) ? setup->recordSizes->dbOffset : 0;
}

int32_t CDataLoadEngine::IBRecordSize(int level) const {
    if (!setup || !setup->recordSizes || level < 0 || level > 5) return 0;
    return setup->recordSizes->ibOffset[level];
}

namespace {

// Record lengths of a damaged setup stop growing here (far above any real
// one), so that products of them stay inside int64.
constexpr int64_t kRateCap = int64_t(1) << 40;
// Value counts of a damaged file stop here, far above what a stream can hold.
constexpr int64_t kCountCap = int64_t(1) << 48;

inline int64_t CappedProduct(int64_t a, int64_t b) { return b > kRateCap / a ? kRateCap : std::min(a * b, kRateCap); }

}  // namespace

// Data blocks per IB record of a level; rates below 1 count as 1 so that a
// damaged setup cannot divide by zero.
int64_t CDataLoadEngine::IBMidRate(int level) const {
    int64_t r = 1;
    for (int i = 1; i <= level && i < 6; ++i) r = CappedProduct(r, std::max<int64_t>(1, setup->ibRates[i]));
    return r;
}

// Base-rate positions per IB record of a level.
int64_t CDataLoadEngine::IBAbsRate(int level) const {
    if (level < 0) return 1;
    return CappedProduct(IBMidRate(level), std::max<int64_t>(1, setup->blockSize));
}

void CDataLoadEngine::Clear() {
    delete[] startStopList;
    startStopList = nullptr;
    startStopCount = 0;
    resumeChannel = nullptr;
    dbDataStream = nullptr;
    for (auto& s : asyncDataStreams) s = nullptr;
    for (auto& s : ibDataStreams) s = nullptr;
    svInfoStream = nullptr;
    svDataStream = nullptr;
    ibLevelCount = 0;
    dbDataSize = svInfoSize = svDataSize = 0;
    for (auto& v : asyncDataSizes) v = 0;
    for (auto& v : ibDataSizes) v = 0;
    valueBuffer.clear();
    valueBuffer.shrink_to_fit();
    timeBuffer.clear();
    timeBuffer.shrink_to_fit();
    recordBuffer.clear();
    recordBuffer.shrink_to_fit();
}

void CDataLoadEngine::Initiate() {
    delete[] startStopList;
    startStopList = nullptr;
    startStopCount = 0;
    resumeChannel = nullptr;
    if (!setup || !events || !container) throw FileCorruptException();
    // Every position computation divides by the block size.
    if (setup->blockSize <= 0) throw FileCorruptException();
    // Array axes: a negative size, or a sample of more bytes than any data
    // block part, IB record or int32 count can describe, is damage.
    for (const CQXChannel* ch : setup->channels) {
        int64_t values = 1;
        for (const CArrayInfo* axis : ch->arrayAxes) {
            if (axis->size < 0) throw FileCorruptException();
            values = axis->size > 0 && values > kCountCap / axis->size ? kCountCap : values * axis->size;
        }
        if (values * std::max<int64_t>(1, ch->GetSampleBytes()) > INT32_MAX) throw FileCorruptException();
    }

    dbDataStream = container->StreamByCode("DBDATA");
    dbDataSize = StreamSize(dbDataStream);
    for (int i = 0; i < 3; ++i) {
        char code[] = "DBASDAT0";
        code[7] = char('0' + i);
        asyncDataStreams[i] = container->StreamByCode(code);
        asyncDataSizes[i] = StreamSize(asyncDataStreams[i]);
    }
    ibLevelCount = 0;
    for (int i = 0; i < 6; ++i) {
        char code[] = "IBDATA0";
        code[6] = char('0' + i);
        ibDataStreams[i] = container->StreamByCode(code);
        ibDataSizes[i] = StreamSize(ibDataStreams[i]);
        if (ibDataStreams[i] && ibDataSizes[i] > 0) {
            ibLevelCount = i + 1;
        } else {
            ibDataStreams[i] = nullptr;
            ibDataSizes[i] = 0;
        }
    }
    if (ibLevelCount == 0) {
        for (CQXChannel* ch : setup->channels) {
            if (ch->GetOffline() == 3 && !ch->singleValue && ch->offlineInfo) {
                ibLevelCount = std::clamp(ch->offlineInfo->ibStreamCount, 0, 6);
                break;
            }
        }
    }
    if (ibLevelCount == 0) {
        bool anySingle = false;
        for (CQXChannel* ch : setup->channels) anySingle = anySingle || ch->singleValue;
        if (!anySingle) throw FileCorruptException();
    }
    svInfoStream = container->StreamByCode("SVINFO");
    svInfoSize = StreamSize(svInfoStream);
    svDataStream = container->StreamByCode("SVDATA2");
    svDataSize = StreamSize(svDataStream);

    char header[sizeof(container->headerText) + 1];
    std::memcpy(header, container->headerText, sizeof(container->headerText));
    header[sizeof(container->headerText)] = 0;
    if (std::strstr(header, "mixed"))
        storingMode = 2;
    else if (std::strstr(header, "reduced"))
        storingMode = 1;
    else
        storingMode = 0;

    if (storingMode != 2 && !CheckAndRepairEventList()) throw FileCorruptException();

    // Storing starts and stops follow each other in time from the start of
    // the measurement: a position before it, or one before an earlier storing
    // event, would make a period run backwards (negative counts and
    // durations).
    int64_t previous = 0;
    for (const CEventEntry* e : events->eventList) {
        if (e->eventType != 1 && e->eventType != 2) continue;
        const int64_t p = events->calculateEventPosition(*e);
        if (p < previous) throw FileCorruptException();
        previous = p;
    }

    const int n = events->GetStartStopEventListCnt();
    if (n > 0) {
        startStopList = new QXStartStopEvent[size_t(n)];
        events->GetStartStopEventList(startStopList);
        startStopCount = n;
    }
}

int64_t CDataLoadEngine::GetAllBlocksInStream(int level) {
    if (level < 0 || level > 5 || !ibDataStreams[level]) return 0;
    const int32_t s = IBRecordSize(level);
    if (s <= 0) return 0;
    return ibDataSizes[level] / s;
}

// ---------------------------------------------------------------------------------------
// Event list repair
// ---------------------------------------------------------------------------------------

namespace {

// Level position L of an event, 0 when the event does not carry it.
inline int64_t LevelPos(const CEventEntry* e, int level) { return e->GetLevelPosition(level); }


}  // namespace

bool CDataLoadEngine::CheckAndRepairEventList() {
    if (!events || !setup) return false;
    auto& list = events->eventList;
    const int sIB = std::max(setup->startingIBLevel, 0);
    const int levels = std::min(ibLevelCount, 6);
    const int64_t dbSize = DataBlockSize();

    // Part A: what the stored streams hold.
    int64_t available = -1;
    int64_t dataBlocks = 0;
    int64_t records[6] = {0, 0, 0, 0, 0, 0};
    int64_t usable[6] = {0, 0, 0, 0, 0, 0};
    int64_t M[6];
    for (int L = 0; L < 6; ++L) M[L] = IBMidRate(L);
    if (storingMode == 0 && dbSize > 0) {
        dataBlocks = int64_t(int32_t(dbDataSize / dbSize));
        available = dataBlocks;
    }
    for (int L = sIB; L < levels; ++L) {
        const int64_t rs = IBRecordSize(L);
        if (rs <= 0) continue;
        records[L] = ibDataStreams[L] ? ibDataSizes[L] / rs : 0;
        usable[L] = records[L];
        if (L > sIB) {
            const int64_t r = M[L] / M[L - 1];
            const int64_t d = usable[L - 1] - records[L] * r;
            if (d > 0 && d < r) usable[L] = records[L] + 1;
        }
        available = available == -1 ? M[L] * usable[L] : std::min(available, M[L] * usable[L]);
    }

    // Part B: move stops back to the end of the stored data.
    CEventEntry* open = nullptr;
    size_t openIndex = 0;
    CEventEntry* lastStop = nullptr;
    CEventEntry* prevStop = nullptr;
    int64_t limit[6] = {-1, -1, -1, -1, -1, -1};
    int64_t startRecord[6] = {0, 0, 0, 0, 0, 0};
    int64_t startStored[6] = {0, 0, 0, 0, 0, 0};
    auto removeFrom = [&](size_t from) {
        for (size_t j = from; j < list.size(); ++j) delete list[j];
        list.erase(list.begin() + std::ptrdiff_t(from), list.end());
    };
    for (size_t i = 0; i < list.size(); ++i) {
        CEventEntry* ev = list[i];
        if (ev->eventType == 1) {
            open = ev;
            openIndex = i;
            for (int L = sIB; L < levels; ++L) {
                startRecord[L] = ev->position.block / M[L];
                startStored[L] = LevelPos(ev, L);
            }
        } else if (ev->eventType == 2) {
            if (!open) {
                // A stop without a start closes nothing: it is dropped so that
                // every period keeps a start that lies within the data.
                delete ev;
                list.erase(list.begin() + std::ptrdiff_t(i));
                --i;
                continue;
            }
            // The period's data run up to the last block the stop reached: a
            // stop inside a block leaves that block stored whole.
            const int64_t reached = PosMid(ev->position);
            int64_t lastBlock = -1;
            if (storingMode == 0 && dbSize > 0) {
                if (startStored[0] + reached - startRecord[0] >= dataBlocks) limit[0] = dataBlocks - 1;
                if (limit[0] >= 0) lastBlock = limit[0];
            }
            for (int L = sIB; L < levels; ++L) {
                const int64_t x = startStored[L] - 1 - startRecord[L] + (reached + M[L]) / M[L];
                if (x > usable[L]) limit[L] = limit[L] == -1 ? usable[L] - 1 : std::min(limit[L], usable[L] - 1);
                if (limit[L] >= 0)
                    lastBlock = lastBlock == -1 ? M[L] * limit[L] : std::min(lastBlock, M[L] * limit[L]);
            }
            if (lastBlock >= 0) {
                const int s = std::min(sIB, 5);
                const int64_t block = lastBlock + 1 - M[s] * startStored[s] + M[s] * startRecord[s];
                ev->position.offset = 0;
                ev->position.block = int32_t(std::clamp<int64_t>(block, INT32_MIN, INT32_MAX));
                if (events->calculateEventPosition(*ev) < events->calculateEventPosition(*open)) {
                    // The whole period lies past the data: drop its start and
                    // everything after it.
                    removeFrom(openIndex);
                    open = nullptr;
                    lastStop = prevStop;
                    break;
                }
                removeFrom(i + 1);
            }
            open = nullptr;
            lastStop = prevStop = ev;
        }
    }

    // Part C: close what is still open.
    if (open) {
        int64_t end = INT32_MAX;
        bool counted = false;
        if (dataBlocks > 0) {
            end = std::min(end, int64_t(open->position.block) - LevelPos(open, 0) + dataBlocks);
            counted = true;
        }
        for (int L = sIB; L < levels; ++L) {
            if (IBRecordSize(L) <= 0) continue;
            end = std::min(end, (open->position.block / M[L] + records[L]) * M[L] - LevelPos(open, 0));
            counted = true;
        }
        // With nothing stored, or with less stored than the start claims to
        // follow, the period ends where it starts.
        const int32_t endBlock = int32_t(std::clamp<int64_t>(end, INT32_MIN, INT32_MAX));
        RecordPosition stop;
        stop.block = endBlock;
        if (counted && events->calculateEventPosition(stop) >= events->calculateEventPosition(*open))
            lastStop = events->AddStoringEvent(2, endBlock, 0, ibLevelCount);
        else
            lastStop = events->AddStoringEvent(2, open->position.block, open->position.offset, ibLevelCount);
    } else if (!lastStop) {
        events->AddStoringEvent(1, 0, 0, ibLevelCount);
        lastStop = events->AddStoringEvent(2, int32_t(std::clamp<int64_t>(available, 0, INT32_MAX)), 0, ibLevelCount);
    }
    return lastStop != nullptr;
}

void CDataLoadEngine::getChBlockNoForStartStopEvent(const QXStartStopEvent& pair, CQXChannel* channel, int& first,
                                                    int& last) {
    first = 0;
    last = -1;
    if (!channel || !setup) return;
    AsyncSource src;
    CQXChannel* sc = (channel->decodedFromParent && channel->parent) ? channel->parent : channel;
    const int L = sc->getFirstOrigIBLevel();
    if (L < 0 || L > 5) return;
    const int64_t R = IBAbsRate(L);
    int64_t f, l;
    if (storingMode == 2) {
        f = pair.startPos / R;
        l = (pair.stopPos - 1 + R - 1) / R;
    } else {
        const int64_t bs = setup->blockSize;
        f = (bs * pair.storedBlock[L]) / R;
        const int64_t t = PosMid(pair.stopRec) - pair.startRec.block + pair.storedBlock[L];
        l = (bs * t + R - 1) / R;
    }
    int64_t n = 0;
    if (SetupAsyncSource(channel, src)) {
        n = src.RecordCount();
    } else if (sc->GetOffline() == 0) {
        const int32_t s = IBRecordSize(L);
        n = s > 0 ? ibDataSizes[L] / s : 0;
    }
    if (l > n - 1) l = n - 1;
    first = int32_t(f);
    last = int32_t(l);
}

// ---------------------------------------------------------------------------------------
// Time base
// ---------------------------------------------------------------------------------------

double CDataLoadEngine::GetStartMeasureTimeUTC() { return setup ? setup->startStoreTime : 0.0; }

double CDataLoadEngine::GetOffsetStartStoreTimeUTC() {
    if (storingMode == 2 || !events || !setup) return 0.0;
    const int64_t s = events->GetStartEvent();
    if (s > 0) return double(s) / setup->sampleRate / 24.0 / 3600.0;
    return 0.0;
}

double CDataLoadEngine::GetStartStoreTimeUTC() { return GetStartMeasureTimeUTC() + GetOffsetStartStoreTimeUTC(); }

double CDataLoadEngine::GetDuration() {
    if (!setup) return -1.0;
    if (storingMode == 2) {
        const int level = ibLevelCount >= 2 ? ibLevelCount - 2 : ibLevelCount - 1;
        if (level < 0 || level > 5 || !ibDataStreams[level]) return -1.0;
        const int32_t s = IBRecordSize(level);
        if (s <= 0) return -1.0;
        const int64_t recs = ibDataSizes[level] / s;
        return (double(recs) / setup->sampleRate) * double(IBAbsRate(level));
    }
    if (!events) return -1.0;
    return double(events->GetStopEvent() - events->GetStartEvent()) / setup->sampleRate;
}

double CDataLoadEngine::GetTimeVal(RecordPosition rp) {
    return double(int64_t(rp.block) * setup->blockSize + rp.offset) / setup->sampleRate;
}

double CDataLoadEngine::getEventStartTime(const QXStartStopEvent& pair) {
    return double(pair.startPos) / setup->sampleRate;
}

double CDataLoadEngine::getEventStopTime(const QXStartStopEvent& pair) {
    return double(pair.stopPos) / setup->sampleRate;
}

int CDataLoadEngine::GetChType(CQXChannel* channel) {
    if (channel->async) return 1;
    if (channel->singleValue) return 2;
    return 0;
}

double CDataLoadEngine::GetChRate(CQXChannel* channel) {
    double total = 0.0;
    for (int i = 0; i < startStopCount; ++i)
        total += double(startStopList[i].stopPos - startStopList[i].startPos) / setup->sampleRate;
    if (channel->async) return double(channel->asyncSamples) / total;
    if (channel->singleValue) return double(GetSingleValueCount(channel)) / total;
    return setup->sampleRate / double(channel->srDiv);
}

// ---------------------------------------------------------------------------------------
// Sample dispatch
// ---------------------------------------------------------------------------------------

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
    return GetSyncSamples(ch, pos, count, data, timeStamps, first, last, false, nullptr, scale);
}

int64_t CDataLoadEngine::GetSamples(CQXChannel* ch, int64_t pos, int count, void* data, double* timeStamps,
                                    ScaleType scale) {
    return GetSamples(ch, pos, count, data, timeStamps, 0, startStopCount - 1, scale);
}

int64_t CDataLoadEngine::GetSamplesCount(CQXChannel* ch, int first, int last) {
    if (!ch) return 0;
    if (ch->singleValue) return GetSingleValueCount(ch);
    if (storingMode == 1) return 0;
    if (ch->async) return GetAsyncSamplesCount(ch, first, last);
    return GetSyncSamplesCount(ch, first, last);
}

int64_t CDataLoadEngine::GetSamplesCount(CQXChannel* ch) { return GetSamplesCount(ch, 0, startStopCount - 1); }

// ---------------------------------------------------------------------------------------
// Synchronous samples
// ---------------------------------------------------------------------------------------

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

namespace {

// Output cursor of a sample read: values go to data (or characters to text),
// times to timeStamps.
struct SampleOut {
    char* data;
    char* text;
    double* times;
    bool textMode;
    ScaleType scale;
};

// Decodes n stored samples at buf + j * stride (j = 0 .. n - 1) as values of
// ch, one value each.
void DecodeSamples(const CQXChannel* ch, const CQXChannel* sc, const char* buf, int64_t stride, int64_t n,
                   SampleOut& out) {
    if (out.textMode) {
        for (int64_t j = 0; j < n; ++j) {
            int64_t p = j * stride;
            *out.text++ = ch->GetCharValueFromBuf(buf, p);
        }
        return;
    }
    if (sc->IsComplex()) {
        if (!out.data) return;
        for (int64_t j = 0; j < n; ++j) {
            int64_t p = j * stride;
            QXComplex c;
            ch->GetComplexValueFromBuf(buf, p, &c, out.scale);
            std::memcpy(out.data, &c, sizeof c);
            out.data += sizeof c;
        }
        return;
    }
    if (out.scale == Scaled) {
        if (!out.data) return;
        double* d = reinterpret_cast<double*>(out.data);
        if (stride == ch->GetStoredSampleBytes()) {
            int64_t p = 0;
            const int got = ch->GetScaledValuesFromBuf(buf, n * stride, p, d, int(n));
            (void)got;
        } else {
            for (int64_t j = 0; j < n; ++j) {
                int64_t p = j * stride;
                d[j] = ch->GetScaledValueFromBuf(buf, p, nullptr);
            }
        }
        out.data += n * int64_t(sizeof(double));
        return;
    }
    if (out.scale == Raw) {
        if (!out.data) return;
        const int64_t own = ch->GetSampleBytes();
        if (PlainValue(ch) && stride == own) {
            std::memcpy(out.data, buf, size_t(n * own));
            out.data += n * own;
            return;
        }
        for (int64_t j = 0; j < n; ++j) {
            int64_t p = j * stride;
            ch->GetScaledValueFromBuf(buf, p, out.data);
            out.data += own;
        }
    }
}

// Times of n samples at base-rate positions first, first + step, ...: each
// the position divided by the rate (and rescaled to an external clock).
// Positions below 2^53 are exact in double, so the sum is formed there and
// the loop vectorises.
void SampleTimes(double* out, int64_t first, int64_t step, int64_t n, double rate, double ext) {
    const double x0 = double(first);
    const bool exact = first >= 0 && step > 0 && n < (int64_t(1) << 31) / step &&
                       first + step * n < (int64_t(1) << 53);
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
// the stream ends there or cannot be read.
int64_t ReadSampleRun(std::vector<char>& buffer, const CQXChannel* ch, const CQXChannel* sc, CStream* s,
                      int64_t size, int64_t at, int64_t stride, int64_t run, int64_t first, int64_t step,
                      double rate, double ext, SampleOut& out) {
    if (at > size) return 0;
    run = std::min(run, (size - at) / stride);
    if (run <= 0) return 0;
    char* buf = Room(buffer, run * stride);
    if (!ReadExact(s, at, buf, run * stride)) return 0;
    DecodeSamples(ch, sc, buf, stride, run, out);
    if (out.times) {
        SampleTimes(out.times, first, step, run, rate, ext);
        out.times += run;
    }
    return run;
}

}  // namespace

int64_t CDataLoadEngine::GetSyncSamples(CQXChannel* ch, int64_t pos, int count, void* data, double* timeStamps,
                                        int first, int last, bool textMode, char* text, ScaleType scale) {
    if (count <= 0 || !ch || !setup) return 0;
    if (textMode ? !text : (!data && (scale == Scaled || scale == Raw))) return 0;
    CQXChannel* sc = ch->decodedFromParent ? ch->parent : ch;
    if (!sc) return 0;
    first = std::max(first, 0);
    last = std::min(last, startStopCount - 1);
    if (first > last || pos < 0) return 0;
    if (sc->GetOffline() == 0)
        return ReadSyncFromBlocks(ch, sc, pos, count, static_cast<char*>(data), timeStamps, first, last, textMode,
                                  text, scale);
    return ReadSyncFromOwnStream(ch, sc, pos, count, static_cast<char*>(data), timeStamps, first, last, textMode,
                                 text, scale);
}

int64_t CDataLoadEngine::ReadSyncFromBlocks(CQXChannel* ch, CQXChannel* sc, int64_t pos, int count, char* data,
                                            double* timeStamps, int first, int last, bool textMode, char* text,
                                            ScaleType scale) {
    CStream* s = dbDataStream;
    const int64_t size = dbDataSize;
    const int64_t blockBytes = DataBlockSize();
    const int64_t part = sc->onlineInfo ? sc->onlineInfo->dbOffset : 0;
    const int64_t BS = setup->blockSize;
    const int64_t d = ch->srDiv;
    const int64_t dS = sc->srDiv;
    const int64_t sampleBytes = sc->GetSampleBytes();
    const int64_t stride = sampleBytes * std::max<int64_t>(1, sc->GetArraySize());
    if (!s || blockBytes <= 0 || part < 0 || d < 1 || dS < 1 || sampleBytes <= 0) return 0;
    const int64_t perPart = BS / dS;
    if (perPart <= 0) return 0;
    // The channel's part must lie inside a data block; a setup that says
    // otherwise describes no stored values.
    if (part > blockBytes || perPart > (blockBytes - part) / stride) return 0;
    const double rate = setup->sampleRate;
    const double ext = setup->externalClock;

    SampleOut out{data, text, timeStamps, textMode, scale};
    int64_t cum = 0;
    int64_t delivered = 0;
    for (int e = first; e <= last && delivered < count; ++e) {
        const QXStartStopEvent& pr = startStopList[e];
        const int64_t n = (pr.stopPos + d - 1) / d - (pr.startPos + d - 1) / d;
        if (n <= 0 || pos >= cum + n) {
            cum += std::max<int64_t>(n, 0);
            continue;
        }
        const int64_t off0 = pr.startRec.offset;
        const int64_t timeBase = int64_t(pr.startRec.block) * BS;
        const bool stepwise = off0 >= 0 && d == dS;
        int64_t i = std::max<int64_t>(pos - cum, 0);
        while (i < n && delivered < count) {
            const int64_t P = ((off0 + i * d + d - 1) / d) * d;
            if (P < 0) return delivered;
            const int64_t block = int64_t(int32_t(pr.storedBlock[0])) + P / BS;
            const int64_t j0 = (P % BS) / dS;
            if (block < 0 || j0 >= perPart) return delivered;
            int64_t run = std::min(n - i, count - delivered);
            if (stepwise)
                run = std::min({run, perPart - j0, (BS - P % BS + d - 1) / d});
            else
                run = 1;
            const int64_t at = block * blockBytes + part + j0 * stride;
            const int64_t got = ReadSampleRun(valueBuffer, ch, sc, s, size, at, stride, run, timeBase + P, d, rate, ext, out);
            delivered += got;
            i += got;
            if (got < run) return delivered;
        }
        cum += n;
    }
    return delivered;
}

int64_t CDataLoadEngine::ReadSyncFromOwnStream(CQXChannel* ch, CQXChannel* sc, int64_t pos, int count, char* data,
                                               double* timeStamps, int first, int last, bool textMode, char* text,
                                               ScaleType scale) {
    CQXOfflineInfo* oi = sc->offlineInfo;
    if (!oi) return 0;
    CStream* s = StreamOf(container, oi->dbStreamName);
    if (!s) return 0;
    const int64_t size = StreamSize(s);
    const int64_t base = oi->posInDBStream;
    const int64_t BS = setup->blockSize;
    const int64_t d = sc->srDiv;
    const int64_t sampleBytes = sc->GetSampleBytes();
    const int64_t stride = sampleBytes * std::max<int64_t>(1, sc->GetArraySize());
    if (base < 0 || base > size || d < 1 || sampleBytes <= 0) return 0;
    const double rate = setup->sampleRate;
    const double ext = setup->externalClock;
    const int64_t chunk = std::max<int64_t>(BS / d, std::max<int64_t>(1, 65536 / stride));

    SampleOut out{data, text, timeStamps, textMode, scale};
    const int64_t target = pos + count;
    int64_t cum = 0;
    int64_t delivered = 0;
    for (int e = first; e <= last; ++e) {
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
        if (firstIndex < 0) return delivered;
        for (int64_t j = skip; j < n;) {
            int64_t run = std::min({n - j, target - cum, chunk});
            const int64_t index = firstIndex + (j - skip);
            if (index > (size - base) / stride) return delivered;
            const int64_t at = base + index * stride;
            const int64_t got = ReadSampleRun(valueBuffer, ch, sc, s, size, at, stride, run, pr.startPos + j * d, d, rate, ext, out);
            cum += got;
            j += got;
            delivered += got;
            if (cum >= target || got < run) return delivered;
        }
    }
    return delivered;
}

// ---------------------------------------------------------------------------------------
// Asynchronous samples
// ---------------------------------------------------------------------------------------

bool CDataLoadEngine::SetupAsyncSource(CQXChannel* ch, AsyncSource& src) {
    CQXChannel* sc = ch->decodedFromParent ? ch->parent : ch;
    if (!sc || !setup) return false;
    const int L = sc->getFirstOrigIBLevel();
    if (L < 0 || L > 5) return false;
    src.sc = sc;
    src.level = L;
    src.sampleBytes = sc->GetSampleBytes();
    src.arraySize = std::max<int64_t>(1, sc->GetArraySize());
    src.complex = sc->IsComplex();
    src.binary = sc->IsBinary();
    src.rate = IBAbsRate(L);
    const int64_t a = CalculateReducedRecAsyncOffset(sc);
    if (sc->GetOffline() == 0) {
        if (L > 2) return false;
        const int32_t S = IBRecordSize(L);
        if (S <= 0) return false;
        src.index = ibDataStreams[L];
        src.indexSize = ibDataSizes[L];
        src.recBase = a + (sc->onlineInfo ? sc->onlineInfo->ibOffset[L] : 0);
        src.recStride = S;
        src.data = asyncDataStreams[L];
        src.dataSize = asyncDataSizes[L];
        src.dataBase = 0;
    } else {
        CQXOfflineInfo* oi = sc->offlineInfo;
        if (!oi || L >= oi->ibStreamCount) return false;
        src.index = StreamOf(container, oi->ibStreamName[L]);
        src.indexSize = StreamSize(src.index);
        src.recBase = OffsetInside(src.indexSize, oi->posInIBStream[L], a, 1);
        src.recStride = a + 24;
        src.data = StreamOf(container, oi->dbStreamName);
        src.dataSize = StreamSize(src.data);
        src.dataBase = oi->posInDBStream;
    }
    return src.index != nullptr && src.sampleBytes > 0 && src.recBase >= 0;
}

int64_t CDataLoadEngine::RecordStartPos(const QXStartStopEvent& pair, int level, int64_t record, bool mixed,
                                        int storedLevel) {
    const int64_t R = IBAbsRate(level);
    if (mixed) return record * R;
    const int64_t sb = pair.storedBlock[std::clamp(storedLevel, 0, 5)];
    return (((int64_t(pair.startRec.block) - sb) * setup->blockSize) / R + record) * R;
}

void CDataLoadEngine::SelectResume(CQXChannel* ch, int64_t pos, int first, int last, int& startPair,
                                   int& resumeFirstBlock, int64_t& k) {
    startPair = first;
    resumeFirstBlock = INT_MIN;
    k = 0;
    if (resumeChannel == ch && pos == resumePos + resumeCount && first == resumeFirst && resumePair >= first &&
        resumePair <= last && resumeIndex <= pos) {
        startPair = resumePair;
        resumeFirstBlock = resumeBlock;
        k = resumeIndex;
    }
}

int64_t CDataLoadEngine::GetAsyncSamples(CQXChannel* ch, int64_t pos, int count, void* data, double* timeStamps,
                                         int first, int last, bool textMode, char* text, ScaleType scale, int* size) {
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
    int* written = size ? size : &localSize;
    const int capacity = *written;
    *written = 0;

    first = std::max(first, 0);
    last = std::min(last, startStopCount - 1);
    if (first > last) return 0;
    int startPair;
    int firstBlock;
    int64_t k;
    SelectResume(ch, pos, first, last, startPair, firstBlock, k);

    const bool mixed = storingMode == 2;
    const double rate = setup->sampleRate;
    const int64_t A = src.arraySize;
    const int64_t valueBytes = A * src.sampleBytes;
    const int64_t end = pos + count;
    const int64_t recCount = src.RecordCount();
    const int64_t chBytes = ch->GetSampleBytes();
    char* out = static_cast<char*>(data);
    double* times = timeStamps;
    int64_t delivered = 0;

    const int64_t windowRecords = std::max<int64_t>(1, (int64_t(1) << 16) / std::max<int64_t>(src.recStride, 24));
    char* window = Room(recordBuffer, (windowRecords - 1) * src.recStride + 24);
    int64_t winFirst = 0, winCount = 0;

    auto remember = [&](int pair, int64_t block, int64_t index) {
        resumeChannel = ch;
        resumePos = pos;
        resumeCount = count;
        resumeFirst = first;
        resumePair = pair;
        resumeBlock = int32_t(std::clamp<int64_t>(block, INT32_MIN, INT32_MAX));
        resumeIndex = index;
    };

    for (int e = startPair; e <= last; ++e) {
        const QXStartStopEvent& pr = startStopList[e];
        const double tStart = getEventStartTime(pr);
        const double tStop = getEventStopTime(pr);
        int bFirst, bLast;
        getChBlockNoForStartStopEvent(pr, ch, bFirst, bLast);
        if (e == startPair && firstBlock != INT_MIN) bFirst = firstBlock;
        for (int64_t b = std::max(bFirst, 0); b <= bLast; ++b) {
            if (b >= recCount) break;
            // Index records are read a window of IB records at a time.
            if (b < winFirst || b >= winFirst + winCount) {
                const int64_t m = std::min(recCount - b, windowRecords);
                if (!ReadInside(src.index, src.indexSize, src.recBase + b * src.recStride, window,
                                (m - 1) * src.recStride + 24))
                    break;
                winFirst = b;
                winCount = m;
            }
            const char* rec = window + (b - winFirst) * src.recStride;
            const int64_t n = Le32(rec);
            const int64_t position = Le64(rec + 16);
            if (n < 0) return delivered;
            if (n == 0) continue;
            // The segment must lie inside the data stream before anything is
            // allocated for it; it is read whole, values then time offsets.
            const int64_t seg = OffsetInside(src.dataSize, src.dataBase, position, 1);
            if (!src.data || valueBytes <= 0 || n > src.dataSize / (valueBytes + 4) ||
                !Inside(src.dataSize, seg, n * (valueBytes + 4)))
                return delivered;
            char* segment = Room(valueBuffer, n * (valueBytes + 4));
            if (!ReadExact(src.data, seg, segment, n * (valueBytes + 4))) return delivered;
            float* offs = Room(timeBuffer, n);
            std::memcpy(offs, segment + n * valueBytes, size_t(n) * 4);
            const double recTime = double(RecordStartPos(pr, src.level, b, mixed, src.level)) / rate;
            const int64_t kAtRecord = k;
            int64_t before = 0, after = 0;
            bool pastRequest = false;
            for (int64_t i = 0; i < n; ++i) {
                const double t = recTime + double(offs[i]);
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
            if (sel > 0) {
                const char* buf = segment + before * valueBytes;
                const int64_t values = sel * A;
                int64_t p = 0;
                if (textMode) {
                    for (int64_t v = 0; v < values; ++v) *text++ = ch->GetCharValueFromBuf(buf, p);
                } else if (src.complex) {
                    for (int64_t v = 0; v < values && out; ++v) {
                        QXComplex c;
                        ch->GetComplexValueFromBuf(buf, p, &c, scale);
                        std::memcpy(out, &c, sizeof c);
                        out += sizeof c;
                    }
                } else if (src.binary) {
                    for (int64_t v = 0; v < values && out; ++v) {
                        if (scale == BinaryRecord) {
                            ch->GetBinRecFromBuf(buf, p, out, 1);
                            out += 16;
                        } else if (scale == BinarySample || scale == BinarySampleEx) {
                            ch->GetBinDataFromBuf(buf, p, out, written, capacity, scale);
                        }
                    }
                } else if (scale == Scaled && out) {
                    double* dv = reinterpret_cast<double*>(out);
                    if (ch->portChannel) {
                        std::fill(dv, dv + values, 0.0);
                    } else if (ch->GetStoredSampleBytes() == src.sampleBytes) {
                        ch->GetScaledValuesFromBuf(buf, sel * valueBytes, p, dv, int(values));
                    } else {
                        for (int64_t v = 0; v < values; ++v) {
                            p = v * src.sampleBytes;
                            dv[v] = ch->GetScaledValueFromBuf(buf, p, nullptr);
                        }
                    }
                    out += values * int64_t(sizeof(double));
                } else if (scale == Raw && out) {
                    if ((ch->portChannel || PlainValue(ch)) && chBytes == src.sampleBytes) {
                        std::memcpy(out, buf, size_t(values * chBytes));
                        out += values * chBytes;
                    } else {
                        for (int64_t v = 0; v < values; ++v) {
                            p = v * src.sampleBytes;
                            ch->GetScaledValueFromBuf(buf, p, out);
                            out += chBytes;
                        }
                    }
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
    const bool mixed = storingMode == 2;
    const double rate = setup->sampleRate;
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
        for (int sIdx = 0; sIdx < 2; ++sIdx) {
            int64_t b = std::min<int64_t>(sIdx == 0 ? bFirst : bLast, recCount - 1);
            const double t = sIdx == 0 ? tStart : tStop;
            while (b >= 0 && double(RecordStartPos(pr, src.level, b, mixed, src.level)) / rate > tStop) --b;
            if (b < 0) continue;
            char rec[24];
            if (!ReadInside(src.index, src.indexSize, src.recBase + b * src.recStride, rec, 24)) continue;
            const int64_t n = Le32(rec);
            // A running total outside what any stream can hold is damage.
            const int64_t total = std::clamp<int64_t>(Le64(rec + 8), 0, kCountCap);
            const int64_t seg = OffsetInside(src.dataSize, src.dataBase, Le64(rec + 16), 1);
            int64_t c = 0;
            if (n > 0 && src.data && n <= src.dataSize / (valueBytes + 4) &&
                Inside(src.dataSize, seg, n * (valueBytes + 4))) {
                float* offs = Room(timeBuffer, n);
                if (ReadExact(src.data, seg + n * valueBytes, offs, n * 4)) {
                    const double limitT = t - double(RecordStartPos(pr, src.level, b, mixed, src.level)) / rate;
                    for (int64_t i = 0; i < n; ++i)
                        if (double(offs[i]) < limitT) ++c;
                }
            }
            side[sIdx] = total - n + c;
        }
        // Running totals only grow; damaged ones count nothing.
        result = std::min(result + std::clamp<int64_t>(side[1] - side[0], 0, kCountCap), kCountCap);
    }
    return result;
}

// ---------------------------------------------------------------------------------------
// Single values and text values
// ---------------------------------------------------------------------------------------

int64_t CDataLoadEngine::GetSingleValueCount(CQXChannel* ch) {
    if (!ch) return 0;
    if (ch->GetOffline() != 0) return 1;
    if (!svInfoStream || !ch->onlineInfo) return 0;
    char v[4];
    if (!ReadInside(svInfoStream, svInfoSize, int64_t(ch->onlineInfo->dbOffset) + 4, v, 4)) return 0;
    return Le32(v) != 0 ? 1 : 0;
}

namespace {

// Decodes up to n values of ch from buf (sample after sample); false when
// the scale writes nothing.
bool DecodeSingle(const CQXChannel* ch, const char* buf, int64_t n, char* data, ScaleType scale) {
    if (!ch->IsComplex() && scale != Scaled && scale != Raw) return false;
    const int64_t sb = ch->GetSampleBytes();
    for (int64_t v = 0; v < n; ++v) {
        int64_t p = v * sb;
        if (ch->IsComplex()) {
            QXComplex c;
            ch->GetComplexValueFromBuf(buf, p, &c, scale);
            std::memcpy(data, &c, sizeof c);
            data += sizeof c;
        } else if (scale == Scaled) {
            const double d = ch->GetScaledValueFromBuf(buf, p, nullptr);
            std::memcpy(data, &d, sizeof d);
            data += sizeof d;
        } else if (scale == Raw) {
            ch->GetScaledValueFromBuf(buf, p, data);
            data += sb;
        }
    }
    return n > 0;
}

}  // namespace

int64_t CDataLoadEngine::GetSingleValue(CQXChannel* ch, void* data, double* timeStamp, ScaleType scale) {
    return SingleValueImpl(ch, data, timeStamp, scale, INT64_MAX);
}

int64_t CDataLoadEngine::SingleValueImpl(CQXChannel* ch, void* data, double* timeStamp, ScaleType scale,
                                         int64_t maxValues) {
    if (!ch || !setup) return 0;
    bool wrote = false;
    const int64_t sb = ch->GetSampleBytes();
    const int64_t A = std::min(maxValues, std::max<int64_t>(1, ch->GetArraySize()));
    char* out = static_cast<char*>(data);
    if (ch->GetOffline() == 0) {
        char entry[8];
        if (svInfoStream && ch->onlineInfo && out && sb > 0 &&
            ReadInside(svInfoStream, svInfoSize, ch->onlineInfo->dbOffset, entry, 8) && Le32(entry + 4) != 0) {
            const int64_t position = int64_t(uint32_t(Le32(entry)));
            if (svDataStream && A <= svDataSize / sb && Inside(svDataSize, position, A * sb)) {
                char* buf = Room(valueBuffer, A * sb);
                if (ReadExact(svDataStream, position, buf, A * sb)) wrote = DecodeSingle(ch, buf, A, out, scale);
            }
        }
    } else {
        CQXOfflineInfo* oi = ch->offlineInfo;
        CStream* s = oi ? StreamOf(container, oi->dbStreamName) : nullptr;
        const int64_t size = StreamSize(s);
        char present = 0;
        if (!s || !ReadInside(s, size, oi->posInDBStream, &present, 1) || present == 0)
            throw DataReaderLibException(qxGeneralFailure, "Channel not stored", "");
        const int64_t at = oi->posInDBStream + 1;
        if (out && sb > 0 && A <= size / sb && Inside(size, at, A * sb)) {
            char* buf = Room(valueBuffer, A * sb);
            if (ReadExact(s, at, buf, A * sb)) wrote = DecodeSingle(ch, buf, A, out, scale);
        }
    }
    if (timeStamp) *timeStamp = double(events ? events->GetStopEvent() : -1) / setup->sampleRate;
    return wrote ? 1 : 0;
}

int64_t CDataLoadEngine::GetSingleTextValue(CQXChannel* ch, char* text, int length) {
    if (!ch) return 0;
    const int32_t status = ch->GetOffline();
    if (status == 0) {
        if (!svInfoStream || length <= 0 || !text || !ch->onlineInfo) return 0;
        char entry[8];
        if (!ReadInside(svInfoStream, svInfoSize, ch->onlineInfo->dbOffset, entry, 8)) return 0;
        const int64_t position = int64_t(uint32_t(Le32(entry)));
        const uint32_t n = uint32_t(Le32(entry + 4));
        int64_t m = (uint32_t(length - 1) <= n) ? int64_t(length - 1) : int64_t(n);
        // Only what the stream holds is copied.
        if (!svDataStream || position > svDataSize) m = 0;
        m = std::min(m, svDataSize - std::min(position, svDataSize));
        if (m > 0 && !ReadExact(svDataStream, position, text, m)) m = 0;
        text[m] = 0;
        return 1;
    }
    if (status == 3) {
        if (length <= 0 || !text) return 0;
        CQXOfflineInfo* oi = ch->offlineInfo;
        CStream* s = oi ? StreamOf(container, oi->dbStreamName) : nullptr;
        const int64_t size = StreamSize(s);
        char head[5];
        if (!s || !ReadInside(s, size, oi->posInDBStream, head, 1) || head[0] == 0 ||
            ch->dataType != CQXChannel::TextValue)
            return 0;
        if (!ReadInside(s, size, oi->posInDBStream + 1, head + 1, 4)) return 0;
        const uint32_t n = uint32_t(Le32(head + 1));
        int64_t m = (n < uint32_t(length - 1)) ? int64_t(n) : int64_t(length - 1);
        const int64_t at = oi->posInDBStream + 5;
        m = std::min(m, size - std::min(at, size));
        if (m > 0 && !ReadExact(s, at, text, m)) m = 0;
        text[m] = 0;
        return 1;
    }
    throw DataReaderLibException(qxGeneralFailure, "Channel value not available", "");
}

int64_t CDataLoadEngine::GetTextValues(CQXChannel* ch, int pos, int count, char* text, double* timeStamps) {
    if (!ch || !text) return 0;
    if (ch->async) {
        int size = 0;
        return GetAsyncSamples(ch, pos, count, nullptr, timeStamps, 0, startStopCount - 1, true, text, Text, &size);
    }
    if (ch->singleValue) {
        const int64_t n = GetSingleTextValue(ch, text, ch->GetArraySize());
        if (timeStamps) *timeStamps = 0.0;
        return n;
    }
    return GetSyncSamples(ch, pos, count, nullptr, timeStamps, 0, startStopCount - 1, true, text, Text);
}

int64_t CDataLoadEngine::GetTextValuesCount(CQXChannel* ch) {
    if (!ch) return 0;
    if (ch->singleValue) return 1;
    if (storingMode == 1) return 0;
    if (ch->async) return GetAsyncSamplesCount(ch, 0, startStopCount - 1);
    return GetSyncSamplesCount(ch, 0, startStopCount - 1);
}

void CDataLoadEngine::GetHeaderEntryText(CQXChannel* ch, char* text, int length) {
    if (!ch || !text) return;
    if (ch->inTextList) {
        GetSingleTextValue(ch, text, length);
        return;
    }
    // Room for one value of any type (a complex value is two doubles); only
    // the first element of an array is formatted.
    double values[2] = {0.0, 0.0};
    double t;
    SingleValueImpl(ch, values, &t, Scaled, 1);
    const double v = values[0];
    char buf[512];
    if (ch->dataType == CQXChannel::Int32) {
        const double tv = std::trunc(v);
        const int iv = (tv != tv) ? 0 : tv >= 2147483647.0 ? INT_MAX : tv <= -2147483648.0 ? INT_MIN : int(tv);
        std::snprintf(buf, sizeof buf, "%i", iv);
    } else {
        std::snprintf(buf, sizeof buf, "%f", v);
    }
    CopyStr(text, buf, std::min(length, 255));
}

// ---------------------------------------------------------------------------------------
// Binary samples
// ---------------------------------------------------------------------------------------

int64_t CDataLoadEngine::GetBinarySamples(CQXChannel* ch, int64_t pos, char* data, double* timeStamps, int* size,
                                          int first, int last) {
    return GetAsyncSamples(ch, pos, 1, data, timeStamps, first, last, false, nullptr, BinarySample, size);
}

int64_t CDataLoadEngine::GetBinarySamples(CQXChannel* ch, int64_t pos, char* data, double* timeStamps, int* size) {
    return GetBinarySamples(ch, pos, data, timeStamps, size, 0, startStopCount - 1);
}

int64_t CDataLoadEngine::GetBinarySamplesEx(CQXChannel* ch, int64_t pos, int count, char* data, double* timeStamps,
                                            int* size, int first, int last) {
    return GetAsyncSamples(ch, pos, count, data, timeStamps, first, last, false, nullptr, BinarySampleEx, size);
}

int64_t CDataLoadEngine::GetBinarySamplesEx(CQXChannel* ch, int64_t pos, int count, char* data, double* timeStamps,
                                            int* size) {
    return GetBinarySamplesEx(ch, pos, count, data, timeStamps, size, 0, startStopCount - 1);
}

int64_t CDataLoadEngine::GetBinaryRecSamples(CQXChannel* ch, int64_t pos, int count, double* timeStamps,
                                             QXBinarySample* samples) {
    int size = 0;
    return GetAsyncSamples(ch, pos, count, samples, timeStamps, 0, startStopCount - 1, false, nullptr, BinaryRecord,
                           &size);
}

int CDataLoadEngine::GetBinaryData(CQXChannel* ch, QXBinarySample* sample, char* data, int64_t* offset, int size) {
    if (!ch || !sample || !data || !offset || size <= 0) throw NoMemoryAllocException();
    if (!ch->binStream && ch->onlineInfo) ch->binStream = StreamOf(container, ch->onlineInfo->binStreamName);
    if (!ch->binStream) return 0;
    return ch->GetBinDataFromSample(sample, data, offset, size);
}

// ---------------------------------------------------------------------------------------
// Reduced value decoding
// ---------------------------------------------------------------------------------------

namespace {

struct RawStats {
    double min, max, ave, rms;
};

inline RawStats ReadStats(const char* p, bool isDouble, bool complexIB) {
    RawStats s;
    if (isDouble) {
        s.min = LeF64(p);
        s.max = LeF64(p + 8);
        s.ave = LeF64(p + 16);
        s.rms = complexIB ? 0.0 : LeF64(p + 24);
    } else {
        s.min = LeF32(p);
        s.max = LeF32(p + 4);
        s.ave = LeF32(p + 8);
        s.rms = complexIB ? 0.0 : LeF32(p + 12);
    }
    return s;
}

}  // namespace

void CDataLoadEngine::GetScaledReducedValueFromBuf(CQXChannel* channel, void* buffer, double* min, double* ave,
                                                   double* max, double* rms, bool isDouble) {
    const bool cib = ComplexIB(channel);
    const RawStats s = ReadStats(static_cast<const char*>(buffer), isDouble, cib);
    double vAve = channel->GetScaledValue(s.ave);
    double vMax = channel->GetScaledValue(s.max);
    double vMin = channel->GetScaledValue(s.min);
    if (vMax < vMin) std::swap(vMax, vMin);
    if (ave) *ave = vAve;
    if (max) *max = vMax;
    if (min) *min = vMin;
    if (!cib && rms) *rms = channel->GetValueRMS(s.rms);
}

void CDataLoadEngine::GetScaledReducedValueFromBuf(CQXChannel* channel, void* buffer, QXReducedValue* value,
                                                   bool isDouble) {
    if (!value) return;
    GetScaledReducedValueFromBuf(channel, buffer, &value->min, &value->ave, &value->max, &value->rms, isDouble);
}

void CDataLoadEngine::GetScaledReducedValueFromBuf(CQXChannel* channel, void* buffer, double* out, bool isDouble,
                                                   int selector) {
    if (!out) return;
    const bool cib = ComplexIB(channel);
    const RawStats s = ReadStats(static_cast<const char*>(buffer), isDouble, cib);
    switch (selector) {
        case rsMax:
        case rsMin: {
            const double a = channel->GetScaledValue(s.min);
            const double b = channel->GetScaledValue(s.max);
            const bool swapped = b < a;
            *out = selector == rsMax ? (swapped ? a : b) : (swapped ? b : a);
            break;
        }
        case rsAve:
            *out = channel->GetScaledValue(s.ave);
            break;
        case rsRMS:
            *out = channel->GetValueRMS(cib ? 0.0 : s.rms);
            break;
        default:
            break;
    }
}

void CDataLoadEngine::GetScaledReducedValueFromStream(CQXChannel* channel, CStream* stream, double* min,
                                                      double* ave, double* max, double* rms, bool isDouble) {
    char buf[32];
    const int n = StatBytes(channel, isDouble);
    if (!stream || stream->Read(buf, n) != n) return;
    GetScaledReducedValueFromBuf(channel, buf, min, ave, max, rms, isDouble);
}

void CDataLoadEngine::GetScaledReducedValueFromStream(CQXChannel* channel, CStream* stream, QXReducedValue* value,
                                                      bool isDouble) {
    char buf[32];
    const int n = StatBytes(channel, isDouble);
    if (!stream || stream->Read(buf, n) != n) return;
    GetScaledReducedValueFromBuf(channel, buf, value, isDouble);
}

void CDataLoadEngine::GetScaledReducedValueFromStream(CQXChannel* channel, CStream* stream, double* out,
                                                      bool isDouble, int selector) {
    char buf[32];
    const int n = StatBytes(channel, isDouble);
    if (!stream || stream->Read(buf, n) != n) return;
    GetScaledReducedValueFromBuf(channel, buf, out, isDouble, selector);
}

int CDataLoadEngine::CalculateReducedRecAsyncOffset(CQXChannel* channel) {
    if (channel->getOnlyIBTimeStamp()) return 0;
    const int64_t w = channel->IsDoublePrecision() ? 32 : 16;
    int64_t items = channel->getIBItemChSize();
    if (ComplexIB(channel)) items *= 3;
    // Sizes of a damaged setup saturate instead of wrapping.
    const int64_t offset = w * items + 8 * int64_t(channel->getIBArrayChSize());
    return int(std::clamp<int64_t>(offset, INT_MIN, INT_MAX));
}

// ---------------------------------------------------------------------------------------
// Reduced values
// ---------------------------------------------------------------------------------------

namespace {

// Output arrays of a reduced read, already placed at the channel's slot.
struct ReducedOut {
    QXReducedValue* values;
    double* data;
    double* times;
    double* min;
    double* ave;
    double* max;
    double* rms;
    int selector;

    bool Complete() const {
        switch (selector) {
            case rsRecords: return values != nullptr;
            case rsMax: case rsMin: case rsAve: case rsRMS: return data != nullptr;
            case rsAll: return min && ave && max && rms;
            default: return false;
        }
    }
    ReducedOut At(int64_t k) const {
        ReducedOut o = *this;
        if (values) o.values += k;
        if (data) o.data += k;
        if (times) o.times += k;
        if (min) o.min += k;
        if (ave) o.ave += k;
        if (max) o.max += k;
        if (rms) o.rms += k;
        return o;
    }
};

}  // namespace

// Walks the reduced values of one level over the storing periods. For each
// run of consecutive stream records that lies in the requested range, calls
// run(pair, firstRecord, recordCount, firstOutputIndex); pair is null in
// mixed mode. Returns early when run returns false.
template <class Run>
static void WalkReduced(const CDataLoadEngine& eng, int level, bool own, int start, int count, int64_t R, Run&& run) {
    if (count <= 0 || start < 0) return;
    const int64_t end = int64_t(start) + count;
    if (eng.storingMode == 2) {
        run(static_cast<const QXStartStopEvent*>(nullptr), int64_t(start), int64_t(count), int64_t(0));
        return;
    }
    const int64_t BS = eng.setup->blockSize;
    int64_t g = 0;
    int64_t prevLast = -1;
    for (int e = 0; e < eng.startStopCount && g < end; ++e) {
        const QXStartStopEvent& pr = eng.startStopList[e];
        int64_t r0, last;
        if (!own) {
            const int64_t first = int64_t(int32_t((BS * pr.storedBlock[level]) / R));
            r0 = std::max(prevLast + 1, first);
            last = int64_t(int32_t((BS * pr.storedBlock[level] +
                                    R * (pr.endBlock[level] - pr.firstBlock[level] - 1)) / R));
            prevLast = last;
        } else {
            r0 = int64_t(int32_t((BS * pr.storedBlock[0]) / R));
            last = r0 + (pr.stopPos - 1) / R - pr.startPos / R;
        }
        if (last < r0) continue;
        const int64_t n = last - r0 + 1;
        // Records of this period numbered g .. g + n - 1.
        const int64_t lo = std::max(g, int64_t(start));
        const int64_t hi = std::min(g + n, end);
        if (lo < hi && !run(&pr, r0 + (lo - g), hi - lo, lo - start)) return;
        g += n;
    }
}

void CDataLoadEngine::GetReducedValuesCount(CQXChannel* channel, int* count, double* interval) {
    if (!channel || !setup) return;
    const int L = channel->getFirstOrigIBLevel();
    const int64_t R = IBAbsRate(L);
    if (count) *count = 0;
    if (interval) *interval = double(R) / setup->sampleRate;
    if (!count || channel->singleValue || channel->GetArraySize() != 1 || L < 0 || L > 5) return;
    const bool own = channel->GetOffline() != 0;
    if (storingMode == 2) {
        if (!own) {
            *count = int32_t(GetAllBlocksInStream(L));
        } else {
            CQXOfflineInfo* oi = channel->offlineInfo;
            CStream* s = (oi && L < oi->ibStreamCount) ? StreamOf(container, oi->ibStreamName[L]) : nullptr;
            const bool isDouble = channel->IsDoublePrecision();
            const int64_t len = int64_t(isDouble ? 32 : 16) * (ComplexIB(channel) ? 3 : 1) + (channel->async ? 24 : 0);
            const int64_t size = StreamSize(s);
            if (s && oi->posInIBStream[L] >= 0 && oi->posInIBStream[L] <= size)
                *count = int32_t((size - oi->posInIBStream[L]) / len);
        }
        return;
    }
    int32_t c = 0;
    for (int k = 0; k < startStopCount; ++k) {
        const QXStartStopEvent& pr = startStopList[k];
        if (own) {
            c += int32_t((pr.stopPos - 1) / R - pr.startPos / R + 1);
            continue;
        }
        c += int32_t(pr.endBlock[L] - pr.firstBlock[L]);
        if (k > 0 && pr.firstBlock[L] == startStopList[k - 1].endBlock[L] - 1) c -= 1;
    }
    *count = std::max(c, 0);
}

int64_t CDataLoadEngine::GetReducedValues(CQXChannel* channel, int start, int count, QXReducedValue* values,
                                          double* data, double* timeStamps, int selector, double* min, double* ave,
                                          double* max, double* rms) {
    if (count <= 0 || !channel || !setup) return 0;
    ReducedOut out{values, data, timeStamps, min, ave, max, rms, selector};
    if (!out.Complete()) return 0;
    const int L = channel->getFirstOrigIBLevel();
    if (L < 0 || L > 5) return 0;
    const int64_t R = IBAbsRate(L);
    const bool isDouble = channel->IsDoublePrecision();
    const int statBytes = StatBytes(channel, isDouble);
    const bool own = channel->GetOffline() != 0;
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
        stride = int64_t(isDouble ? 32 : 16) * (ComplexIB(channel) ? 3 : 1) + (channel->async ? 24 : 0);
    }
    if (!s || stride <= 0 || base < 0) return 0;
    s->Seek(0, seekBeginning);
    const double rate = setup->sampleRate;
    const int tsLevel = own ? 0 : L;
    int64_t written = 0;
    WalkReduced(*this, L, own, start, count, R,
                [&](const QXStartStopEvent* pr, int64_t r0, int64_t n, int64_t outIndex) {
                    for (int64_t j = 0; j < n; ++j) {
                        const int64_t r = r0 + j;
                        char buf[32];
                        if (!ReadInside(s, size, OffsetInside(size, base, r, stride), buf, statBytes)) return false;
                        const double t = pr ? double(RecordStartPos(*pr, L, r, false, tsLevel)) / rate
                                            : double(r * R) / rate;
                        ReducedOut o = out.At(outIndex + j);
                        if (selector == rsRecords) {
                            GetScaledReducedValueFromBuf(channel, buf, o.values, isDouble);
                            o.values->time_stamp = t;
                        } else if (selector == rsAll) {
                            GetScaledReducedValueFromBuf(channel, buf, o.min, o.ave, o.max, o.rms, isDouble);
                            if (o.times) *o.times = t;
                        } else {
                            GetScaledReducedValueFromBuf(channel, buf, o.data, isDouble, selector);
                            if (o.times) *o.times = t;
                        }
                        ++written;
                    }
                    return true;
                });
    return written;
}

void CDataLoadEngine::GetReducedValuesBlock(int* channels, int channelCount, int start, int count, int level,
                                            QXReducedValue* values, double* data, double* timeStamps, int selector,
                                            double* min, double* ave, double* max, double* rms) {
    if (count <= 0 || channelCount <= 0 || !channels || !setup) return;
    if (level < 0 || level > 5) throw InvalidIBLevelException();
    const int64_t listSize = int64_t(setup->channels.size());
    bool anyCommon = false;
    for (int k = 0; k < channelCount; ++k) {
        if (channels[k] < 0 || channels[k] >= listSize) throw InvalidIndexException("Channel index out of range");
        CQXChannel* ch = setup->channels[size_t(channels[k])];
        if (level < ch->getFirstOrigIBLevel()) throw InvalidIBLevelException();
        anyCommon = anyCommon || ch->GetOffline() == 0;
    }
    const int32_t S = IBRecordSize(level);
    if (anyCommon && (!ibDataStreams[level] || S <= 0)) throw InvalidIBLevelException();
    ReducedOut all{values, data, timeStamps, min, ave, max, rms, selector};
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
        if (ch->GetOffline() != 0) continue;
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
        // Consecutive records are read together, up to about 1 MiB at once.
        const int64_t batch = std::max<int64_t>(1, (int64_t(1) << 20) / S);
        WalkReduced(*this, level, false, start, count, R,
                    [&](const QXStartStopEvent* pr, int64_t r0, int64_t n, int64_t outIndex) {
                        for (int64_t j = 0; j < n;) {
                            const int64_t r = r0 + j;
                            int64_t m = std::min(batch, n - j);
                            const int64_t at = r * S;
                            if (at > size) return false;
                            m = std::min(m, (size - at) / S);
                            if (m <= 0) return false;
                            // Room for the records the stream holds, not for
                            // what the record size claims.
                            char* buf = Room(recordBuffer, m * S);
                            if (!ReadExact(s, at, buf, m * S)) return false;
                            for (int64_t q = 0; q < m; ++q) {
                                const int64_t rr = r + q;
                                const double t = pr ? double(RecordStartPos(*pr, level, rr, false, level)) / rate
                                                    : double(rr * R) / rate;
                                char* rec = buf + q * S;
                                for (Slot& sl : common) {
                                    ReducedOut o = sl.out.At(outIndex + j + q);
                                    char* p = rec + sl.offset;
                                    if (selector == rsRecords) {
                                        GetScaledReducedValueFromBuf(sl.ch, p, o.values, sl.isDouble);
                                        o.values->time_stamp = t;
                                    } else if (selector == rsAll) {
                                        GetScaledReducedValueFromBuf(sl.ch, p, o.min, o.ave, o.max, o.rms,
                                                                     sl.isDouble);
                                        if (o.times) *o.times = t;
                                    } else {
                                        GetScaledReducedValueFromBuf(sl.ch, p, o.data, sl.isDouble, selector);
                                        if (o.times) *o.times = t;
                                    }
                                }
                            }
                            j += m;
                        }
                        return true;
                    });
    }
    // Channels with streams of their own, one by one at their own level.
    for (int k = 0; k < channelCount; ++k) {
        CQXChannel* ch = setup->channels[size_t(channels[k])];
        if (ch->GetOffline() == 0) continue;
        ReducedOut o = all.At(int64_t(k) * count);
        GetReducedValues(ch, start, count, o.values, o.data, o.times, selector, o.min, o.ave, o.max, o.rms);
    }
}
