// CDataLoadEngine: the time base. Converts base-rate positions, storing
// periods and IB records into the days and seconds the reader reports, and
// gives the IB records of a channel that belong to one storing period.
#include <algorithm>

#include "DataLoadEngine/CDataLoadEngine.h"
#include "DataLoadEngine/CDataLoadEngineInternal.h"
#include "events/CQXEventHelper.h"
#include "events/QXStartStopEvent.h"
#include "events/RecordPosition.h"
#include "setup/CQXChannel.h"
#include "setup/CQXXMLHelper.h"

using namespace qxengine;

// Gives 0.0 without a setup. The unit is days, because GetStartStoreTimeUTC adds an offset in days
// to it.
double CDataLoadEngine::GetStartMeasureTimeUTC() { return setup ? setup->startStoreTime : 0.0; }

double CDataLoadEngine::GetOffsetStartStoreTimeUTC() {
    if (storingMode == smMixed || !events || !setup) return 0.0;
    const int64_t s = events->GetStartEvent();
    // The start event is a base-rate position: dividing by the rate gives seconds, the rest days.
    // Position 864000 at rate 10 is 86400 s, so 1.0.
    if (s > 0) return double(s) / setup->sampleRate / 24.0 / 3600.0;
    return 0.0;
}

double CDataLoadEngine::GetStartStoreTimeUTC() { return GetStartMeasureTimeUTC() + GetOffsetStartStoreTimeUTC(); }

// Seconds, or -1.0 when no duration can be formed. Mixed storing counts IB records; the other
// modes take the distance between the start and stop events.
double CDataLoadEngine::GetDuration() {
    if (!setup) return -1.0;
    if (storingMode == smMixed) {
        // The IB level below the highest present (level 0 when only one is).
        const int level = ibLevelCount >= 2 ? ibLevelCount - 2 : ibLevelCount - 1;
        if (level < 0 || level > 5 || !ibDataStreams[level]) return -1.0;
        const int32_t s = IBRecordSize(level);
        if (s <= 0) return -1.0;
        // Integer division drops an incomplete record at the stream's end. Each record spans
        // IBAbsRate(level) base-rate samples: 50 records of 100 samples at rate 1000 last 5 s.
        const int64_t recs = ibDataSizes[level] / s;
        return (double(recs) / setup->sampleRate) * double(IBAbsRate(level));
    }
    if (!events) return -1.0;
    return double(events->GetStopEvent() - events->GetStartEvent()) / setup->sampleRate;
}

double CDataLoadEngine::GetTimeVal(RecordPosition rp) {
    // Widened before multiplying, so a large block number cannot overflow 32 bits. Setup must be
    // present here.
    return double(int64_t(rp.block) * setup->blockSize + rp.offset) / setup->sampleRate;
}

double CDataLoadEngine::getEventStartTime(const QXStartStopEvent& pair) {
    return double(pair.startPos) / setup->sampleRate;
}

double CDataLoadEngine::getEventStopTime(const QXStartStopEvent& pair) {
    return double(pair.stopPos) / setup->sampleRate;
}

// The shift from a record's number in its stream to its number on the timeline. With
// startRec.block 10, stored block 4, 1000 samples per block and 100 per record it is 60: stream
// record 40, the first of stored block 4, becomes timeline record 100.
int64_t CDataLoadEngine::PeriodFirstRecord(const QXStartStopEvent& pair, int level, bool mixed, int storedLevel) {
    if (mixed) return 0;
    const int64_t sb = pair.storedBlock[std::clamp(storedLevel, 0, 5)];
    return ((int64_t(pair.startRec.block) - sb) * setup->blockSize) / IBAbsRate(level);
}

double CDataLoadEngine::RecordStartTime(const QXStartStopEvent& pair, int level, int64_t record, bool mixed,
                                        int storedLevel) {
    // The period's first record on the timeline, then this record's number.
    return RecordSeconds(PeriodFirstRecord(pair, level, mixed, storedLevel) + record, IBAbsRate(level),
                         setup->sampleRate);
}

void CDataLoadEngine::getChBlockNoForStartStopEvent(const QXStartStopEvent& pair, CQXChannel* channel, int& first,
                                                    int& last) {
    // Set before any return, so that every early exit leaves an empty range.
    first = 0;
    last = -1;
    if (!channel || !setup) return;
    AsyncSource src;
    // A channel decoded from its parent takes the IB level and the common-stream test from the
    // parent.
    CQXChannel* sc = (channel->decodedFromParent && channel->parent) ? channel->parent : channel;
    const int L = sc->getFirstOrigIBLevel();
    if (L < 0 || L > 5) return;  // no IB level to read: the period holds no records
    const int64_t R = IBAbsRate(L);
    int64_t f, l;
    if (storingMode == smMixed) {
        f = pair.startPos / R;
        l = (pair.stopPos - 1 + R - 1) / R;
    } else {
        const int64_t bs = setup->blockSize;
        f = (bs * pair.storedBlock[L]) / R;
        // Blocks are counted as stored, not on the timeline. With stored block 4, start block 10,
        // last block reached 12, 1000 samples per block and R = 100, t is 6 and the range is 40 to
        // 60.
        const int64_t t = pair.stopRec.lastBlockReached() - pair.startRec.block + pair.storedBlock[L];
        l = (bs * t + R - 1) / R;
    }
    int64_t n = 0;
    if (SetupAsyncSource(channel, src)) {
        n = src.RecordCount();
    } else if (sc->InCommonStreams()) {
        const int32_t s = IBRecordSize(L);
        n = s > 0 ? ibDataSizes[L] / s : 0;
    }
    // Cuts the range to the records present. With no source n is 0, so last becomes -1 and the
    // range is empty.
    if (l > n - 1) l = n - 1;
    first = int32_t(f);
    last = int32_t(l);
}
