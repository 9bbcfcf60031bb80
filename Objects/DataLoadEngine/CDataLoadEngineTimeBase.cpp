// CDataLoadEngine: the time base. Converts base-rate positions, storing
// periods and IB records into the days and seconds the reader reports, and
// gives a channel's type and effective rate.
#include <algorithm>

#include "DataLoadEngine/CDataLoadEngine.h"
#include "DataLoadEngine/CDataLoadEngineInternal.h"
#include "events/CQXEventHelper.h"
#include "events/QXStartStopEvent.h"
#include "events/RecordPosition.h"
#include "setup/CQXChannel.h"
#include "setup/CQXXMLHelper.h"

using namespace qxengine;

// Gives the start time held in the setup, in days. Without a setup the result is 0.0, which looks
// the same as a stored zero.
double CDataLoadEngine::GetStartMeasureTimeUTC() { return setup ? setup->startStoreTime : 0.0; }

double CDataLoadEngine::GetOffsetStartStoreTimeUTC() {
    // Mixed storing has no offset here, so GetStartStoreTimeUTC then equals the start of the
    // measurement.
    if (storingMode == smMixed || !events || !setup) return 0.0;
    const int64_t s = events->GetStartEvent();
    // Samples become seconds and then days, because the result is added to a day count. At 1000
    // samples per second, s = 3600000 is 3600 s, or about 0.0417 days.
    if (s > 0) return double(s) / setup->sampleRate / 24.0 / 3600.0;
    return 0.0;
}

double CDataLoadEngine::GetStartStoreTimeUTC() { return GetStartMeasureTimeUTC() + GetOffsetStartStoreTimeUTC(); }

double CDataLoadEngine::GetDuration() {
    // A negative duration means it is unknown; a real duration of zero stays distinct from it.
    if (!setup) return -1.0;
    if (storingMode == smMixed) {
        // The IB level below the highest present (level 0 when only one is).
        const int level = ibLevelCount >= 2 ? ibLevelCount - 2 : ibLevelCount - 1;
        // With no IB levels, level is -1 here. The range test must come before the array access.
        if (level < 0 || level > 5 || !ibDataStreams[level]) return -1.0;
        const int32_t s = IBRecordSize(level);
        if (s <= 0) return -1.0;
        // Integer division drops a record that is cut short at the end of the stream.
        const int64_t recs = ibDataSizes[level] / s;
        // A record spans IBAbsRate base-rate samples: 100 records of 50 samples at 1000 per second
        // last 5 s.
        return (double(recs) / setup->sampleRate) * double(IBAbsRate(level));
    }
    if (!events) return -1.0;
    return double(events->GetStopEvent() - events->GetStartEvent()) / setup->sampleRate;
}

double CDataLoadEngine::GetTimeVal(RecordPosition rp) {
    // The block number is widened before the multiplication so that long files don't overflow 32
    // bits. Block 3 of 1000 samples plus offset 500 is 3500, or 3.5 s at 1000 per second.
    return double(int64_t(rp.block) * setup->blockSize + rp.offset) / setup->sampleRate;
}

double CDataLoadEngine::getEventStartTime(const QXStartStopEvent& pair) {
    return double(pair.startPos) / setup->sampleRate;
}

double CDataLoadEngine::getEventStopTime(const QXStartStopEvent& pair) {
    return double(pair.stopPos) / setup->sampleRate;
}

int CDataLoadEngine::GetChType(CQXChannel* channel) {
    // The asynchronous test comes first, so a channel with both flags set reports 1. GetChRate
    // tests in the same order.
    if (channel->async) return 1;
    if (channel->singleValue) return 2;
    return 0;
}

double CDataLoadEngine::GetChRate(CQXChannel* channel) {
    // Sums the stored seconds of the periods, so pauses between them don't lower the average rate.
    // Periods of 4 s and 6 s with 50 asynchronous samples give 5 per second.
    double total = 0.0;
    for (int i = 0; i < startStopCount; ++i)
        total += double(startStopList[i].stopPos - startStopList[i].startPos) / setup->sampleRate;
    if (channel->async) return double(channel->asyncSamples) / total;
    if (channel->singleValue) return double(GetSingleValueCount(channel)) / total;
    // A synchronous channel needs no counting: a base rate of 1000 with srDiv 10 gives 100 per
    // second.
    return setup->sampleRate / double(channel->srDiv);
}

double CDataLoadEngine::RecordStartTime(const QXStartStopEvent& pair, int level, int64_t record, bool mixed,
                                        int storedLevel) {
    const int64_t R = IBAbsRate(level);
    const double rate = setup->sampleRate;
    // In mixed mode the record number is used as it is, with no shift for the period.
    if (mixed) return RecordSeconds(record, R, rate);
    // The clamp keeps the index within the six entries of storedBlock. With startRec.block 12, sb
    // 2, a block size of 1000 and R = 100, the period begins at record 100, so record 5 is passed
    // on as 105.
    const int64_t sb = pair.storedBlock[std::clamp(storedLevel, 0, 5)];
    // The period's first record on the timeline, then this record's number.
    return RecordSeconds(((int64_t(pair.startRec.block) - sb) * setup->blockSize) / R + record, R, rate);
}
