// CDataLoadEngine: the stored data layout. Sizes of data blocks and IB
// records, the IB rate products that turn record numbers into base-rate
// positions, and where an asynchronous channel's index records and segments
// lie. Every read and count builds on these; they call nothing else of the
// engine.
#include <algorithm>

#include "DataLoadEngine/CDataLoadEngine.h"
#include "DataLoadEngine/CDataLoadEngineInternal.h"
#include "setup/CQXChannel.h"
#include "setup/CQXOfflineInfo.h"
#include "setup/CQXOnlineInfo.h"
#include "setup/CQXXMLHelper.h"
#include "streams/CBaseStream.h"
#include "common/Saturate.h"

using namespace qxengine;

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

int64_t CDataLoadEngine::GetAllBlocksInStream(int level) {
    if (level < 0 || level > 5 || !ibDataStreams[level]) return 0;
    const int32_t s = IBRecordSize(level);
    if (s <= 0) return 0;
    return ibDataSizes[level] / s;
}

int CDataLoadEngine::CalculateReducedRecAsyncOffset(CQXChannel* channel) {
    if (channel->getOnlyIBTimeStamp()) return 0;
    const int64_t w = StatSetBytes(channel->IsDoublePrecision());
    int64_t items = channel->getIBItemChSize();
    if (ComplexIB(channel)) items *= 3;
    // Sizes of a damaged setup saturate instead of wrapping.
    const int64_t offset = w * items + 8 * int64_t(channel->getIBArrayChSize());
    return SaturateInt32(offset);
}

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
    if (sc->InCommonStreams()) {
        // Only levels 0 to 2 have async data streams.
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
        src.recStride = a + kAsyncIndexRecordBytes;
        src.data = StreamOf(container, oi->dbStreamName);
        src.dataSize = StreamSize(src.data);
        src.dataBase = oi->posInDBStream;
    }
    return src.index != nullptr && src.sampleBytes > 0 && src.recBase >= 0;
}
