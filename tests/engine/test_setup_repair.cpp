// Engine set-up (streams, storing mode, IB levels), the repair of storing
// events against the stored data, and the time base.
#include <gtest/gtest.h>

#include <cmath>

#include "EngineRig.h"
#include "FileFixture.h"

using namespace enginetest;
using qxkit::Bytes;
using qxkit::EventRecord;
using qxkit::StoringStart;
using qxkit::StoringStop;

namespace {

// Normal-mode rig with one Int16 channel and `blocks` data blocks of 200
// bytes; a single-value channel lets it open without IB data.
void DataBlocksOnly(Rig& r, int blocks) {
    // The channel takes 2 bytes per value, so a 200-byte data block holds 100 positions. With
    // `blocks` blocks the stored data end at position blocks * 100, which is where the expected
    // stops below come from (50 blocks give 5000).
    CQXChannel* c = r.Channel("Math;1;0", CQXChannel::Int16);
    c->onlineInfo->dbOffset = 0;
    r.Channel("Math;1;9", CQXChannel::Float64)->singleValue = true;
    r.InitChannels();
    r.setup.recordSizes->dbOffset = 200;
    r.container.Put("DBDATA", Bytes(size_t(blocks) * 200, 0));
}

// One storing period in absolute positions, half-open: stop is the first position no longer
// stored. Block and offset of an event combine as block * 100 + offset.
struct Pair {
    int64_t start, stop;
};

// Reads the period list up to startStopCount, so a test compares the number of periods along with
// their limits.
std::vector<Pair> Pairs(const CDataLoadEngine& e) {
    std::vector<Pair> v;
    for (int i = 0; i < e.startStopCount; ++i) v.push_back({e.startStopList[i].startPos, e.startStopList[i].stopPos});
    return v;
}

// Comparing vectors of Pair with EXPECT_EQ needs this operator, and PrintTo makes a failure show
// the limits instead of raw bytes.
bool operator==(const Pair& a, const Pair& b) { return a.start == b.start && a.stop == b.stop; }
void PrintTo(const Pair& p, std::ostream* os) { *os << "[" << p.start << ", " << p.stop << ")"; }

// An event that neither starts nor stops storing. It gives the tests a log that is not empty and
// still defines no period.
EventRecord Keyboard(int32_t block) { return qxkit::MakeEvent(qxkit::kEvKeyboard, block, 0); }

}  // namespace

// The header text alone selects the mode. "mixed" wins when "reduced" is there too, and the match
// is case-sensitive: "Mixed" leaves mode 0. The stop at block 80 shows the effect of each mode,
// since modes 0 and 1 pull it back from 8000 to 5000 and mode 2 keeps it as logged.
TEST(EngineSetup, StoringModeFromHeaderText) {
    struct Case {
        const char* header;
        int mode;
        int64_t stop;  // the stop lies past the 50 stored blocks; only modes 0 and 1 move it
    } cases[] = {
        {"", 0, 5000},
        {"data reduced", 1, 5000},
        {"storing mixed", 2, 8000},
        {"mixed and reduced", 2, 8000},
        {"Mixed", 0, 5000},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.header);
        Rig r;
        DataBlocksOnly(r, 50);
        // Level 0 gets 50 records of 16 bytes, one per data block, so the statistics and the data
        // blocks agree on where the stored data end.
        r.container.Put("IBDATA0", Bytes(50 * 16, 0));
        r.setup.recordSizes->ibOffset[0] = 16;
        r.container.Header(k.header);
        r.Events({StoringStart(0, 0, {0, 0}), StoringStop(80, 0, {0, 0})});
        r.Open();
        EXPECT_EQ(r.engine.storingMode, k.mode);
        ASSERT_EQ(r.engine.startStopCount, 1);
        EXPECT_EQ(r.engine.startStopList[0].stopPos, k.stop);
    }
}

// An empty stream counts as none: level 0 keeps a null slot. The level count is still 2 because
// level 1 has data, so code that walks the levels below ibLevelCount must expect null slots.
TEST(EngineSetup, IBLevelsAndStreamSlots) {
    Rig r;
    DataBlocksOnly(r, 10);
    r.container.Put("IBDATA0", Bytes());
    r.container.Put("IBDATA1", Bytes(40, 1));
    r.Events({StoringStart(0, 0), StoringStop(5, 0)});
    r.Open();
    EXPECT_EQ(r.engine.ibDataStreams[0], nullptr);
    EXPECT_NE(r.engine.ibDataStreams[1], nullptr);
    EXPECT_EQ(r.engine.ibLevelCount, 2);
    EXPECT_NE(r.engine.dbDataStream, nullptr);
    EXPECT_EQ(r.engine.svInfoStream, nullptr);
}

// Without IB data an ordinary channel makes the file corrupt. It opens when the channel holds a
// single value, with 0 levels, or when the channel brings its own IB streams, whose three levels
// then set the level count.
TEST(EngineSetup, NoIBDataNeedsSingleValuesOrOwnStreams) {
    {
        Rig r;
        r.Channel("Math;1;0", CQXChannel::Float32);
        r.InitChannels();
        r.Events({StoringStart(0, 0), StoringStop(5, 0)});
        r.events.blockSize = 100;
        EXPECT_THROW(r.Open(), FileCorruptException);
    }
    {
        Rig r;
        r.Channel("Math;1;0", CQXChannel::Float64)->singleValue = true;
        r.InitChannels();
        r.Events({StoringStart(0, 0), StoringStop(5, 0)});
        EXPECT_NO_THROW(r.Open());
        EXPECT_EQ(r.engine.ibLevelCount, 0);
    }
    {
        Rig r;
        CQXChannel* c = r.Channel("Math;1;0", CQXChannel::Float32);
        Rig::Own(c, "OWN", 0);
        Rig::OwnIB(c, 0, "OWNI0", 0);
        Rig::OwnIB(c, 1, "OWNI1", 0);
        Rig::OwnIB(c, 2, "OWNI2", 0);
        r.InitChannels();
        r.Events({StoringStart(0, 0), StoringStop(5, 0)});
        r.Open();
        EXPECT_EQ(r.engine.ibLevelCount, 3);
    }
}

// A record cut short at the end is not counted: 100 bytes at 40 per record give 2, and the last 20
// bytes are ignored. A level without a stream and level numbers out of range, such as -1 and 6,
// give 0 instead of failing.
TEST(EngineSetup, AllBlocksInStreamCountsWholeRecords) {
    Rig r;
    DataBlocksOnly(r, 10);
    r.setup.recordSizes->ibOffset[0] = 40;
    r.container.Put("IBDATA0", Bytes(100, 0));
    r.Events({StoringStart(0, 0), StoringStop(2, 0)});
    r.Open();
    EXPECT_EQ(r.engine.GetAllBlocksInStream(0), 2);
    EXPECT_EQ(r.engine.GetAllBlocksInStream(3), 0);
    EXPECT_EQ(r.engine.GetAllBlocksInStream(-1), 0);
    EXPECT_EQ(r.engine.GetAllBlocksInStream(6), 0);
}

// Repair of storing events in normal mode with 50 data blocks and no IB data.
TEST(EventRepair, StopsMovedToTheStoredData) {
    // eventsLeft counts the log after the repair, including events it added. Two keyboard events
    // with no period become 4, because a start at 0 and a stop at 5000 are added. Five events
    // whose second period lies past the data shrink to 2, because that period and the keyboard
    // event after it go.
    struct Case {
        const char* name;
        std::vector<EventRecord> events;
        std::vector<Pair> pairs;
        int eventsLeft;
    } cases[] = {
        {"stop past the data", {StoringStart(0, 0), StoringStop(80, 0)}, {{0, 5000}}, 2},
        {"stop inside the data", {StoringStart(0, 0), StoringStop(40, 0)}, {{0, 4000}}, 2},
        {"no stop", {StoringStart(0, 0, {0})}, {{0, 5000}}, 2},
        {"second period past the data",
         {StoringStart(0, 0, {0}), StoringStop(20, 0), StoringStart(60, 0, {20}), StoringStop(70, 0),
          Keyboard(75)},
         {{0, 2000}},
         2},
        {"keyboard events only", {Keyboard(3), Keyboard(4)}, {{0, 5000}}, 4},
        {"no events", {}, {{0, 5000}}, 2},
        {"events after a moved stop are dropped",
         {StoringStart(0, 0), Keyboard(10), StoringStop(80, 0), Keyboard(90)},
         {{0, 5000}},
         3},
        {"a stop without a start is dropped",
         {StoringStop(10, 0), StoringStart(20, 0, {0}), StoringStop(30, 0)},
         {{2000, 3000}},
         2},
        {"two stops after one start",
         {StoringStart(0, 0, {0}), StoringStop(10, 0), StoringStop(12, 0)},
         {{0, 1000}},
         2},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Rig r;
        DataBlocksOnly(r, 50);
        r.Events(k.events);
        // Opening runs the repair, so the data blocks and the event log must be in place before
        // it.
        r.Open();
        EXPECT_EQ(Pairs(r.engine), k.pairs);
        EXPECT_EQ(r.events.GetEventCount(), k.eventsLeft);
        // Every event the repair added carries levels and a plain text.
        for (CEventEntry* e : r.events.eventList) {
            // Types 1 and 2 are the storing start and stop; other events, such as the keyboard
            // ones, are passed over. Starts and stops that were in the log from the beginning are
            // checked along with the added ones.
            if (e->eventType != 1 && e->eventType != 2) continue;
            char text[40];
            e->GetEventtext(text, sizeof text);
            EXPECT_STREQ(text, e->eventType == 1 ? "storing started" : "storing stopped");
        }
    }
}

// A recording whose streams hold every period whole keeps its periods as
// written, whatever level its statistics begin at: the data blocks are
// compared with where the period's blocks lie among the stored ones, not on
// the measurement timeline.
TEST(EventRepair, WholeRecordingsKeepTheirPeriodsAtEveryStartingLevel) {
    // The gaps are as short as 40 positions (9130 to 9170) and 30 (950 to 980), and most limits
    // are no multiples of 100, so neighbouring periods lie close together and the repair has to
    // tell them apart.
    const std::vector<qxkit::Period> gaps = {{250, 9130}, {9170, 15020}, {24000, 31337}};
    const std::vector<qxkit::Period> shortGaps = {{0, 950}, {980, 2000}, {2600, 3000}};
    struct Case {
        int startingLevel;
        const char* header;
        std::vector<qxkit::Period> periods;
    };
    // The last case has "reduced" in its header, which selects mode 1. That mode also moves stops
    // past the data, so it must leave whole periods alone just as mode 0 does.
    const Case cases[] = {
        {0, "recording", gaps},         {1, "recording", gaps},         {2, "recording", gaps},
        {1, "recording", shortGaps},    {2, "recording", shortGaps},    {1, "reduced recording", gaps},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.startingLevel) + " " + c.header + " " + std::to_string(c.periods.size()));
        qxkit::Recording rec;
        rec.ibRate = 5;
        rec.ibLevels = 3;
        rec.startingIBLevel = c.startingLevel;
        rec.header = c.header;
        rec.periods = c.periods;
        rec.Sync(qxkit::Channel("Math;1;0").dataType(qxkit::dtFloat32), [](int64_t x, int) { return double(x); });
        RecordingFile f(rec, "whole");
        std::vector<Pair> want;
        for (const qxkit::Period& p : c.periods) want.push_back({p.start, p.stop});
        EXPECT_EQ(Pairs(f.engine()), want);
    }
}

TEST(EventRepair, UpperLevelCountsARecordTheLowerLevelStarted) {
    // Level 0 holds 65 records, level 1 (20 per record) 3: the 5 level-0
    // records after the third make a fourth usable level-1 record, so the
    // stored data reach 65 blocks, not 60.
    Rig r;
    CQXChannel* c = r.Channel("Math;1;0", CQXChannel::Float32);
    r.InitChannels();
    (void)c;
    r.setup.recordSizes->ibOffset[0] = 16;
    r.setup.recordSizes->ibOffset[1] = 32;
    r.container.Put("IBDATA0", Bytes(65 * 16, 0));
    r.container.Put("IBDATA1", Bytes(3 * 32, 0));
    // With no start or stop in the log, the repair has to supply both, so the resulting period
    // shows directly how far it takes the stored data to reach: 65 blocks of 100 positions, 6500.
    r.Events({Keyboard(1)});
    r.Open();
    EXPECT_EQ(Pairs(r.engine), (std::vector<Pair>{{0, 6500}}));
}

// The start at block 3, offset 20 is position 320. With nothing stored the added stop falls on the
// same position, and the empty period stays in the list instead of being dropped.
TEST(EventRepair, NothingStoredEndsThePeriodAtItsStart) {
    Rig r;
    r.Channel("Math;1;0", CQXChannel::Float64)->singleValue = true;
    r.InitChannels();
    r.Events({StoringStart(3, 20)});
    r.Open();
    EXPECT_EQ(Pairs(r.engine), (std::vector<Pair>{{320, 320}}));
}

// Position 4001 reaches just into the third record, which covers 4000 to 5999, so the last index
// is 2. When only 2 records are stored, the range ends at the last one there is, index 1.
TEST(EventRepair, ChannelRecordRangeOfAPeriod) {
    // Mixed mode, level 1 (R = 2000): startPos 0, stopPos 4001.
    for (int records : {10, 2}) {
        SCOPED_TRACE(records);
        Rig r;
        CQXChannel* c = r.Channel("Math;1;0", CQXChannel::Float32, true);
        c->firstIBLevel = 1;
        r.InitChannels();
        r.setup.recordSizes->ibOffset[1] = 40;
        r.container.Put("IBDATA0", Bytes(16, 0));
        r.container.Put("IBDATA1", Bytes(size_t(records) * 40, 0));
        r.container.Header("mixed");
        r.Events({StoringStart(0, 0), StoringStop(40, 1)});
        r.Open();
        // Neither -7 is a possible result, so a limit the call failed to set would show.
        int first = -7, last = -7;
        r.engine.getChBlockNoForStartStopEvent(r.engine.startStopList[0], c, first, last);
        EXPECT_EQ(first, 0);
        EXPECT_EQ(last, records == 10 ? 2 : 1);
    }
}

// The units differ. Block 864000 is position 86,400,000, at 1000 positions per second 86400 s. The
// UTC values count days, so the offset is 1.0, while the duration and the event times are in
// seconds: 10 blocks of 100 positions last 1.0 s.
TEST(TimeBase, StartOfStoringDurationAndRates) {
    // Nothing is counted without data blocks and IB data: the stop stays.
    Rig r;
    r.setup.startStoreTime = 45000.25;
    r.Channel("Math;1;9", CQXChannel::Float64)->singleValue = true;
    r.InitChannels();
    r.Events({StoringStart(864000, 0, {0}), StoringStop(864010, 0)});
    r.Open();
    EXPECT_DOUBLE_EQ(r.engine.GetStartMeasureTimeUTC(), 45000.25);
    EXPECT_DOUBLE_EQ(r.engine.GetOffsetStartStoreTimeUTC(), 1.0);
    EXPECT_DOUBLE_EQ(r.engine.GetStartStoreTimeUTC(), 45001.25);
    EXPECT_DOUBLE_EQ(r.engine.GetDuration(), 1.0);
    CQXChannel sync;
    // A synchronous channel's rate is the base rate over its divider, 1000 / 4 = 250. For the
    // asynchronous one below, 300 samples in a duration of 1.0 s give 300.
    sync.srDiv = 4;
    EXPECT_DOUBLE_EQ(r.engine.GetChRate(&sync), 250.0);
    CQXChannel async;
    async.async = true;
    async.asyncSamples = 300;
    EXPECT_DOUBLE_EQ(r.engine.GetChRate(&async), 300.0);
    EXPECT_EQ(r.engine.GetChType(&async), 1);
    EXPECT_EQ(r.engine.GetChType(&sync), 0);
    QXStartStopEvent& p = r.engine.startStopList[0];
    EXPECT_DOUBLE_EQ(r.engine.getEventStartTime(p), 86400.0);
    EXPECT_DOUBLE_EQ(r.engine.getEventStopTime(p), 86401.0);
    RecordPosition rp;
    // Block 3, offset 40 is position 340, which is 0.34 s at 1000 positions per second.
    rp.block = 3;
    rp.offset = 40;
    EXPECT_DOUBLE_EQ(r.engine.GetTimeVal(rp), 0.34);
}

TEST(TimeBase, StoringStartAtZeroAndMissingStart) {
    Rig r;
    DataBlocksOnly(r, 10);
    r.setup.startStoreTime = 7.5;
    r.Events({StoringStart(0, 0), StoringStop(10, 0)});
    r.Open();
    EXPECT_EQ(r.engine.GetOffsetStartStoreTimeUTC(), 0.0);
    EXPECT_EQ(r.engine.GetStartStoreTimeUTC(), 7.5);

    // Mixed mode takes the log as read: without a start the offset is 0.
    Rig m;
    m.setup.startStoreTime = 7.5;
    DataBlocksOnly(m, 10);
    m.container.Put("IBDATA0", Bytes(10 * 16, 0));
    m.setup.recordSizes->ibOffset[0] = 16;
    m.container.Header("mixed");
    // The same kind of log in normal mode would get a start and a stop added. Here the period list
    // stays empty, so code using it must cope with startStopCount 0.
    m.Events({Keyboard(2)});
    m.Open();
    EXPECT_EQ(m.engine.GetStartStoreTimeUTC(), 7.5);
    EXPECT_EQ(m.engine.startStopCount, 0);
    CQXChannel single;
    single.singleValue = true;
    // A single value has no rate, and the engine reports NaN. It needs isnan, since NaN compares
    // unequal even to itself.
    EXPECT_TRUE(std::isnan(m.engine.GetChRate(&single)));
}

TEST(TimeBase, MixedDurationFromTheIBRecords) {
    {
        Rig r;
        // One data block covers only 0.1 s, so the expected durations can't come from the data
        // blocks. In this first part 10 level-0 records of 100 positions give 1000 positions, 1.0
        // s.
        DataBlocksOnly(r, 1);
        r.setup.recordSizes->ibOffset[0] = 16;
        r.container.Put("IBDATA0", Bytes(10 * 16, 0));
        r.container.Header("mixed");
        r.Events({});
        r.Open();
        EXPECT_DOUBLE_EQ(r.engine.GetDuration(), 1.0);
    }
    {
        Rig r;
        DataBlocksOnly(r, 1);
        for (int L = 0; L < 3; ++L) {
            r.setup.recordSizes->ibOffset[L] = 16;
            // The shift halves the record count per level: 30, 15 and 7. Since a record covers 20
            // times more positions on each higher level, the levels would give 3 s, 30 s and 280
            // s, and the result tells which one was used.
            r.container.Put("IBDATA" + std::to_string(L), Bytes(size_t(30 >> L) * 16, 0));
        }
        r.container.Header("mixed");
        r.Events({});
        r.Open();
        // Level 1: 15 records of 2000 positions.
        EXPECT_DOUBLE_EQ(r.engine.GetDuration(), 30.0);
    }
}
