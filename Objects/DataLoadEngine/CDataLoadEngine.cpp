// CDataLoadEngine: set-up and the stored data layout. Initiate looks up the
// data streams, decides the storing mode, has the event list repaired and
// takes the storing periods; the record sizes and IB rate products that
// every read uses are here too.
#include <algorithm>
#include <climits>
#include <cstring>

#include "DataLoadEngine/CDataLoadEngine.h"
#include "DataLoadEngine/CDataLoadEngineInternal.h"
#include "events/CEventEntry.h"
#include "events/CQXEventHelper.h"
#include "events/QXStartStopEvent.h"
#include "setup/CArrayInfo.h"
#include "setup/CQXChannel.h"
#include "setup/CQXOfflineInfo.h"
#include "setup/CQXOnlineInfo.h"
#include "setup/CQXXMLHelper.h"
#include "streams/CBaseStream.h"
#include "streams/CStreamContainer.h"

using namespace qxengine;

CDataLoadEngine::CDataLoadEngine() {
    resumeChannel = nullptr;
    startStopCount = 0;
    startStopList = nullptr;
}

CDataLoadEngine::~CDataLoadEngine() { Clear(); }

int64_t CDataLoadEngine::StreamSize(CStream* s) const { return s ? std::max<int64_t>(s->Size(), 0) : 0; }

int32_t CDataLoadEngine::DataBlockSize() const {
    return (setup && setup->recordSizes) ? setup->recordSizes->dbOffset : 0;
}

int32_t CDataLoadEngine::IBRecordSize(int level) const {
    if (!setup || !setup->recordSizes || level < 0 || level > 5) return 0;
    return setup->recordSizes->ibOffset[level];
}

// Data blocks per IB record of a level: the product of IB rates 1 to level,
// as the setup model's GetIBAbsMidRate (and the event list's level factors)
// give it. Here a rate below 1 counts as 1 and the product is held at
// kRateCap, so that a damaged setup can neither divide by zero nor overflow
// the int64 products the reads form with it.
int64_t CDataLoadEngine::IBMidRate(int level) const {
    int64_t r = 1;
    for (int i = 1; i <= level && i < 6; ++i) r = CappedProduct(r, std::max<int64_t>(1, setup->ibRates[i]));
    return r;
}

// Base-rate positions per IB record of a level (the setup model's
// GetIBAbsRate), with the same guards.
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
    periodPrefixes.clear();
    valueBuffer.clear();
    valueBuffer.shrink_to_fit();
    timeBuffer.clear();
    timeBuffer.shrink_to_fit();
    recordBuffer.clear();
    recordBuffer.shrink_to_fit();
    blockWindow.clear();
    blockWindow.shrink_to_fit();
}

void CDataLoadEngine::Initiate() {
    delete[] startStopList;
    startStopList = nullptr;
    startStopCount = 0;
    resumeChannel = nullptr;
    periodPrefixes.clear();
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
            if (ch->GetOffline() == CQXOfflineInfo::StatusOwnStreams && !ch->singleValue && ch->offlineInfo) {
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
        storingMode = smMixed;
    else if (std::strstr(header, "reduced"))
        storingMode = smReduced;
    else
        storingMode = smNormal;

    if (storingMode != smMixed && !CheckAndRepairEventList()) throw FileCorruptException();

    // Storing starts and stops follow each other in time from the start of
    // the measurement: a position before it, or one before an earlier storing
    // event, would make a period run backwards (negative counts and
    // durations).
    int64_t previous = 0;
    for (const CEventEntry* e : events->eventList) {
        if (e->eventType != evStart && e->eventType != evStop) continue;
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
