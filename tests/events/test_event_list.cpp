#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "QXDataReader.h"
#include "events/CQXEventHelper.h"
#include "EventFixture.h"

using evtest::Load;
using evtest::ReadStatus;
using qxkit::EventRecord;
using qxkit::EventStream;
using qxkit::MakeEvent;
using qxkit::StoringStart;
using qxkit::StoringStop;

namespace {

// ---- stream versions ----------------------------------------------------------------------

TEST(EventStreamRead, StreamsWithoutEvents) {
    struct Case {
        const char* what;
        qxkit::Bytes bytes;
    } cases[] = {
        {"no bytes", {}},
        {"version 1, count 0", qxkit::ByteWriter().i32(1).i32(0).bytes()},
        {"version 1, negative count", qxkit::ByteWriter().i32(1).i32(-3).bytes()},
        {"version 2, end code first", qxkit::ByteWriter().i32(2).i32(-1).i32(20).bytes()},
        {"version 2, header only", qxkit::ByteWriter().i32(2).bytes()},
        {"version 9, end code first", qxkit::ByteWriter().i32(9).i32(-1).bytes()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CQXEventHelper h;
        Load(h, c.bytes);
        EXPECT_TRUE(h.eventList.empty());
        EXPECT_EQ(h.GetEventListCnt(), 0);
        EXPECT_EQ(h.GetStartStopEventListCnt(), 0);
    }
    CQXEventHelper h;
    h.ReadFromStream(nullptr);
    EXPECT_TRUE(h.eventList.empty());
}

TEST(EventStreamRead, BadStreamVersionsAreCorruption) {
    for (int32_t version : {0, -1, -100, INT32_MIN}) {
        SCOPED_TRACE(version);
        EventStream s;
        s.version = version;
        s.events = {StoringStart(0, 0)};
        CQXEventHelper h;
        std::string message;
        EXPECT_EQ(ReadStatus(h, s.bytes(), false, &message), 4);
        EXPECT_EQ(message, "File is corrupted or has invalid format");
        EXPECT_TRUE(h.eventList.empty());
    }
    for (size_t n = 1; n < 4; ++n) {
        CQXEventHelper h;
        EXPECT_EQ(ReadStatus(h, qxkit::Bytes(n, 2)), 4) << n;
    }
}

TEST(EventStreamRead, VersionOneReadsExactlyTheCount) {
    EventStream s;
    s.version = 1;
    s.events = {StoringStart(1, 0), MakeEvent(20, 2, 0), StoringStop(3, 0)};
    s.count = 2;
    CQXEventHelper h;
    Load(h, s);
    ASSERT_EQ(h.eventList.size(), 2u);
    EXPECT_EQ(h.eventList[0]->eventType, 1);
    EXPECT_EQ(h.eventList[1]->eventType, 20);

    // A count larger than the events written: the events read stay, the read
    // fails at the end of the stream.
    s.count = 5;
    CQXEventHelper more;
    EXPECT_EQ(ReadStatus(more, s.bytes()), 4);
    EXPECT_EQ(more.eventList.size(), 3u);

    s.count = INT32_MAX;
    CQXEventHelper huge;
    EXPECT_EQ(ReadStatus(huge, s.bytes()), 4);
    EXPECT_EQ(huge.eventList.size(), 3u);
}

// Version 2 and higher read while more than 4 bytes remain: a type code in
// the last 4 bytes is never read.
TEST(EventStreamRead, VersionTwoEndsBeforeTheLastFourBytes) {
    EventStream s;
    s.endCode = false;
    s.events = {MakeEvent(20, 5, 0)};
    const qxkit::Bytes one = s.bytes();

    CQXEventHelper exact;
    Load(exact, one);
    EXPECT_EQ(exact.eventList.size(), 1u);

    qxkit::Bytes four = one;
    qxkit::ByteWriter tail;
    tail.i32(20);
    four.insert(four.end(), tail.bytes().begin(), tail.bytes().end());
    CQXEventHelper h4;
    Load(h4, four);
    EXPECT_EQ(h4.eventList.size(), 1u);

    // Five bytes left: a type code is read and its body is missing.
    qxkit::Bytes five = four;
    five.push_back(0);
    CQXEventHelper h5;
    EXPECT_EQ(ReadStatus(h5, five), 4);
    EXPECT_EQ(h5.eventList.size(), 1u);
}

TEST(EventStreamRead, EndCodeStopsTheRead) {
    EventStream s;
    s.events = {MakeEvent(20, 1, 0), MakeEvent(20, 2, 0)};
    qxkit::Bytes bytes = s.bytes();
    // Garbage after the end code is not read.
    bytes.insert(bytes.end(), 50, 0xEE);
    CQXEventHelper h;
    Load(h, bytes);
    EXPECT_EQ(h.eventList.size(), 2u);
}

TEST(EventStreamRead, UnknownTypeKeepsTheEventsBeforeIt) {
    for (int32_t version : {1, 2}) {
        SCOPED_TRACE(version);
        EventStream s;
        s.version = version;
        EventRecord bad = MakeEvent(20, 3, 0);
        bad.type = 23;
        s.events = {StoringStart(1, 0), MakeEvent(20, 2, 0), bad, StoringStop(4, 0)};
        CQXEventHelper h;
        EXPECT_EQ(ReadStatus(h, s.bytes()), 4);
        ASSERT_EQ(h.eventList.size(), 2u);
        EXPECT_EQ(h.eventList[1]->position.block, 2);
    }
}

// A stream read a second time starts from its beginning.
TEST(EventStreamRead, ReadsFromTheStartOfTheStream) {
    EventStream s;
    s.events = {StoringStart(1, 0)};
    qxkit::MemoryStream stream(s.bytes());
    stream.Seek(10, seekBeginning);
    CQXEventHelper h;
    h.ReadFromStream(&stream);
    EXPECT_EQ(h.eventList.size(), 1u);
}

// Every prefix of valid streams either reads or fails with status 4, and a
// prefix that reads holds only events of the full stream.
TEST(EventStreamRead, TruncatedStreamsReadOrFailCleanly) {
    std::vector<EventRecord> events;
    int32_t block = 0;
    for (int type : {1, 2, 3, 11, 12, 20, 21, 22, 24, 25, 26, 27}) {
        for (int version : {1, 3, 5, 7}) {
            EventRecord e = MakeEvent(type, block++, 3, version);
            e.comment = "comment";
            e.levelPositions = {1, 2, 3, 4, 5, 6};
            e.text = "text";
            e.voiceData = {9, 9, 9, 9};
            qxkit::TrigInfo t;
            t.indexPath = {1, 2};
            t.longIndex = (version == 7);
            e.trigInfo = t;
            events.push_back(e);
        }
    }
    for (int32_t streamVersion : {1, 2}) {
        for (bool utf16 : {false, true}) {
            EventStream s;
            s.version = streamVersion;
            s.utf16 = utf16;
            s.events = events;
            const qxkit::Bytes full = s.bytes();
            CQXEventHelper all;
            Load(all, s);
            ASSERT_EQ(all.eventList.size(), events.size());
            size_t readable = 0;
            for (size_t n = 0; n < full.size(); ++n) {
                SCOPED_TRACE("version " + std::to_string(streamVersion) + " utf16 " + std::to_string(utf16) +
                             " prefix " + std::to_string(n));
                const qxkit::Bytes prefix(full.begin(), full.begin() + std::ptrdiff_t(n));
                CQXEventHelper h;
                const int status = ReadStatus(h, prefix, utf16);
                EXPECT_TRUE(status == 0 || status == 4) << status;
                if (status == 0) ++readable;
                ASSERT_LE(h.eventList.size(), events.size());
                for (size_t i = 0; i < h.eventList.size(); ++i) {
                    EXPECT_EQ(h.eventList[i]->eventType, events[i].type);
                    EXPECT_EQ(h.eventList[i]->position.block, events[i].block);
                }
            }
            // Version 2 streams cut right after an event read up to that event.
            if (streamVersion == 2) {
                EXPECT_GT(readable, events.size() / 2);
            }
        }
    }
}

// ---- the list as the host sees it ---------------------------------------------------------

TEST(EventListRecords, TypeTimeAndText) {
    EventStream s;
    EventRecord notice = MakeEvent(21, 7, 0);
    notice.text = "hello";
    EventRecord start = StoringStart(3, 40);
    start.comment = "abc";
    s.events = {start, notice, StoringStop(12, -5)};
    CQXEventHelper h;
    Load(h, s);
    h.blockSize = 100;
    h.sampleRate = 1000.0;
    h.Initiate();

    ASSERT_EQ(h.GetEventListCnt(), 3);
    std::vector<QXEvent> list(4);
    std::memset(list.data(), 0xAA, list.size() * sizeof(QXEvent));
    h.GetEventList(list.data());

    struct Expect {
        int type;
        double time;
        const char* text;
    } expected[] = {{1, 0.34, "storing started; abc"}, {21, 0.7, "Notice - hello"}, {2, 1.195, "storing stopped"}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list[i].event_type, expected[i].type);
        EXPECT_DOUBLE_EQ(list[i].time_stamp, expected[i].time);
        EXPECT_STREQ(list[i].event_text, expected[i].text);
        for (size_t k = std::strlen(expected[i].text); k < sizeof(list[i].event_text); ++k)
            ASSERT_EQ(list[i].event_text[k], 0) << k;
    }
    // Nothing is written past the count.
    EXPECT_EQ(uint8_t(list[3].event_text[0]), 0xAA);

    EXPECT_THROW(h.GetEventList(nullptr), NoMemoryAllocException);
}

TEST(EventListRecords, LongTextsFillTheField) {
    EventRecord notice = MakeEvent(21, 0, 0);
    notice.text = std::string(300, 'n');
    EventStream s;
    s.events = {notice};
    CQXEventHelper h;
    Load(h, s);
    h.blockSize = 10;
    h.sampleRate = 1.0;
    QXEvent e;
    h.GetEventList(&e);
    EXPECT_EQ(std::strlen(e.event_text), 199u);
    EXPECT_EQ(std::string(e.event_text, 9), "Notice - ");
    EXPECT_EQ(e.event_text[198], 'n');
}

TEST(EventListRecords, ClearEmptiesTheListOnly) {
    EventStream s;
    s.events = {StoringStart(0, 0), StoringStop(1, 0)};
    CQXEventHelper h;
    Load(h, s);
    h.blockSize = 100;
    h.sampleRate = 10.0;
    h.ibRates[1] = 20;
    h.asciiText = false;
    h.Clear();
    EXPECT_FALSE(h.asciiText);
    EXPECT_TRUE(h.eventList.empty());
    EXPECT_EQ(h.GetEventListCnt(), 0);
    EXPECT_EQ(h.blockSize, 100);
    EXPECT_EQ(h.sampleRate, 10.0);
    EXPECT_EQ(h.ibRates[1], 20);
    // The list can be filled again.
    Load(h, s);
    EXPECT_EQ(h.eventList.size(), 2u);
}

// ---- positions --------------------------------------------------------------------------------

TEST(EventPositions, CalculatePosition) {
    CQXEventHelper h;
    h.blockSize = 100;
    RecordPosition rp;
    rp.block = 3;
    rp.offset = 40;
    EXPECT_EQ(rp.calculatePosition(100), 340);
    EXPECT_EQ(h.calculateEventPosition(rp), 340);
    rp.block = INT32_MAX;
    rp.offset = INT32_MAX;
    EXPECT_EQ(rp.calculatePosition(INT32_MAX), int64_t(INT32_MAX) * INT32_MAX + INT32_MAX);
    CEventEntry e(1);
    e.position.block = 2;
    e.position.offset = -1;
    EXPECT_EQ(h.calculateEventPosition(e), 199);
}

TEST(EventPositions, PosMidAndNegMid) {
    struct Case {
        int32_t block, offset;
        int posMid, negMid;
    } cases[] = {
        {5, 0, 4, 6}, {5, 1, 5, 6}, {5, -1, 4, 5}, {0, 0, -1, 1}, {5, 99, 5, 6},
    };
    CQXEventHelper h;
    for (const Case& c : cases) {
        RecordPosition rp;
        rp.block = c.block;
        rp.offset = c.offset;
        EXPECT_EQ(h.GetPosMid(&rp), c.posMid) << c.block << " " << c.offset;
        EXPECT_EQ(h.GetNegMid(&rp), c.negMid) << c.block << " " << c.offset;
    }
}

TEST(EventPositions, FirstStartAndLastStop) {
    struct Case {
        const char* what;
        std::vector<EventRecord> events;
        int64_t start, stop;
    } cases[] = {
        {"none", {MakeEvent(20, 1, 0)}, -1, -1},
        {"pairs", {StoringStart(1, 5), StoringStop(2, 0), StoringStart(4, 0), StoringStop(6, 7)}, 105, 607},
        {"start last", {MakeEvent(20, 1, 0), StoringStop(3, 0), StoringStart(8, 1)}, 801, 300},
        {"only a stop", {StoringStop(3, 0)}, -1, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EventStream s;
        s.events = c.events;
        CQXEventHelper h;
        Load(h, s);
        h.blockSize = 100;
        EXPECT_EQ(h.GetStartEvent(), c.start);
        EXPECT_EQ(h.GetStopEvent(), c.stop);
    }
}

// ---- storing periods ------------------------------------------------------------------------

struct PeriodExpect {
    int64_t startPos, stopPos;
    int32_t startBlock, startOffset, stopBlock, stopOffset;
    int64_t first[6], end[6], stored[6];
};

void ExpectPeriod(const QXStartStopEvent& p, const PeriodExpect& e) {
    EXPECT_EQ(p.startPos, e.startPos);
    EXPECT_EQ(p.stopPos, e.stopPos);
    EXPECT_EQ(p.startRec.block, e.startBlock);
    EXPECT_EQ(p.startRec.offset, e.startOffset);
    EXPECT_EQ(p.stopRec.block, e.stopBlock);
    EXPECT_EQ(p.stopRec.offset, e.stopOffset);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(p.firstBlock[i], e.first[i]) << "level " << i;
        EXPECT_EQ(p.endBlock[i], e.end[i]) << "level " << i;
        EXPECT_EQ(p.storedBlock[i], e.stored[i]) << "level " << i;
    }
}

std::vector<QXStartStopEvent> Periods(const std::vector<EventRecord>& events, int32_t blockSize = 100,
                                      std::vector<int32_t> rates = {100, 20, 20, 20, 20, 20}) {
    EventStream s;
    s.events = events;
    CQXEventHelper h;
    Load(h, s);
    h.blockSize = blockSize;
    h.sampleRate = 1000.0;
    for (int i = 0; i < 6; ++i) h.ibRates[i] = rates[size_t(i)];
    h.Initiate();
    std::vector<QXStartStopEvent> out(size_t(h.GetStartStopEventListCnt()));
    if (!out.empty()) h.GetStartStopEventList(out.data());
    return out;
}

// Level record lengths in data blocks with IB rates 20: 1, 20, 400, 8000,
// 160000, 3200000.
TEST(StoringPeriods, OnePeriod) {
    const auto p = Periods({StoringStart(0, 0), StoringStop(10, 0)});
    ASSERT_EQ(p.size(), 1u);
    ExpectPeriod(p[0], {0, 1000, 0, 0, 10, 0, {0, 0, 0, 0, 0, 0}, {10, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0}});
}

// Second period from block 30 after a stop at block 10: 20 data blocks are a
// gap at level 0; at level 1 the stop ended in record 0 (stopRecords 1) and
// the start lies in record 1, so no gap there.
TEST(StoringPeriods, GapBeforeSecondPeriod) {
    const auto p = Periods({StoringStart(0, 0), StoringStop(10, 0), MakeEvent(20, 20, 0), StoringStart(30, 0),
                            StoringStop(40, 50)});
    ASSERT_EQ(p.size(), 2u);
    ExpectPeriod(p[0], {0, 1000, 0, 0, 10, 0, {0, 0, 0, 0, 0, 0}, {10, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0}});
    // startPos 3000, stopPos 4050; level 1 record = 2000 positions.
    ExpectPeriod(p[1], {3000, 4050, 30, 0, 40, 50, {30, 1, 0, 0, 0, 0}, {41, 3, 1, 1, 1, 1}, {10, 20, 0, 0, 0, 0}});
}

// Three periods where level 1 also sees a gap: stop at block 5 (level-1
// record 0), start at block 65 (record 3): gap(1) = 3 - 1 = 2.
TEST(StoringPeriods, GapsAtSeveralLevels) {
    const auto p = Periods({StoringStart(2, 10), StoringStop(5, 0), StoringStart(65, 0), StoringStop(70, 0),
                            StoringStart(900, 0), StoringStop(901, 1)});
    ASSERT_EQ(p.size(), 3u);
    // Period 1: blocks 2..4 are stored blocks 0..2 (gap(0) = 2 before the
    // first start).
    ExpectPeriod(p[0], {210, 500, 2, 10, 5, 0, {2, 0, 0, 0, 0, 0}, {5, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0}});
    // Period 2: gap(0) += 65 - 5 -> 62, so block 65 is stored block 3;
    // stopRecords(1) = (5 - 1 + 20) / 20 = 1, d = 65 / 20 - 1 = 2; level 2:
    // 65 / 400 = 0, no gap.
    ExpectPeriod(p[1], {6500, 7000, 65, 0, 70, 0, {65, 3, 0, 0, 0, 0}, {70, 4, 1, 1, 1, 1}, {3, 20, 0, 0, 0, 0}});
    // Period 3: stopRecords after 70: (69+1)=70, (69+20)/20=4, (69+400)/400=1, 1, 1, 1.
    // gap(0) += 900 - 70 -> 892; gap(1) += 45 - 4 -> 43; gap(2) += 2 - 1 -> 1.
    // stored: (900 - 892) * 1 = 8; (45 - 43) * 20 = 40; (2 - 1) * 400 = 400; 0.
    ExpectPeriod(p[2], {90000, 90101, 900, 0, 901, 1, {900, 45, 2, 0, 0, 0}, {902, 46, 3, 1, 1, 1},
                        {8, 40, 400, 0, 0, 0}});
}

// A stop that is the only event pairs with the start of the measurement.
TEST(StoringPeriods, StopWithoutStart) {
    const auto p = Periods({MakeEvent(20, 3, 0), StoringStop(10, 0)});
    ASSERT_EQ(p.size(), 1u);
    ExpectPeriod(p[0], {0, 1000, 0, 0, 10, 0, {0, 0, 0, 0, 0, 0}, {10, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0}});
}

// A second stop right after a stop has no start of its own: it makes an
// empty period at its position, so no stored data belong to two periods.
TEST(StoringPeriods, StopAfterStopIsAnEmptyPeriod) {
    const auto p = Periods({StoringStart(0, 0), StoringStop(10, 0), StoringStop(15, 0)});
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[1].startPos, 1500);
    EXPECT_EQ(p[1].stopPos, 1500);
    EXPECT_EQ(p[1].startRec.block, 15);
    // The blocks 10..14 count as a gap, so the empty period begins where the
    // stored data of the first period end.
    EXPECT_EQ(p[1].storedBlock[0], 10);
    EXPECT_EQ(p[1].storedBlock[1], 0);
}

// Two starts without a stop between them: the later one opens the period,
// the gap to the last stop is counted once.
TEST(StoringPeriods, SecondStartWithoutStopCountsNoNewGap) {
    const auto p = Periods({StoringStart(0, 0), StoringStop(10, 0), StoringStart(30, 0), StoringStart(50, 0),
                            StoringStop(60, 0)});
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[1].startRec.block, 50);
    EXPECT_EQ(p[1].startPos, 5000);
    // Stored blocks: 0..9, then 30.. from stored block 10; block 50 is at 30.
    EXPECT_EQ(p[1].storedBlock[0], 30);
    // Level 1: stopRecords 1, start 30 in record 1: no gap; block 50 is in
    // record 2, stored at 2 * 20.
    EXPECT_EQ(p[1].storedBlock[1], 40);
}

// A stop inside a block leaves that block stored, so the next period's data
// begin after it; a stop on a block boundary ends with the block before.
TEST(StoringPeriods, StopInsideABlockCountsThatBlockAsStored) {
    struct Case {
        const char* what;
        std::vector<EventRecord> events;
        int64_t stored0, stored1;
    } cases[] = {
        {"stop at block 3 offset 60, start at block 5",
         {StoringStart(0, 0), StoringStop(3, 60), StoringStart(5, 0), StoringStop(9, 0)}, 4, 0},
        {"start in the block right after the stop's block",
         {StoringStart(0, 0), StoringStop(3, 60), StoringStart(4, 10), StoringStop(9, 0)}, 4, 0},
        {"start inside the stop's block",
         {StoringStart(0, 0), StoringStop(3, 60), StoringStart(3, 80), StoringStop(9, 0)}, 3, 0},
        {"stop on a block boundary",
         {StoringStart(0, 0), StoringStop(3, 0), StoringStart(5, 0), StoringStop(9, 0)}, 3, 0},
        // Blocks 0..20 stored (level-1 records 0 and 1); block 40 is level-1
        // record 2, stored right after them.
        {"stop inside the first block of a level-1 record",
         {StoringStart(0, 0), StoringStop(20, 50), StoringStart(40, 0), StoringStop(45, 0)}, 21, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto p = Periods(c.events);
        ASSERT_EQ(p.size(), 2u);
        EXPECT_EQ(p[0].storedBlock[0], 0);
        EXPECT_EQ(p[1].storedBlock[0], c.stored0);
        EXPECT_EQ(p[1].storedBlock[1], c.stored1);
    }
}

// IB rates or a block size that give no record length leave those levels'
// fields at 0 instead of dividing by zero.
TEST(StoringPeriods, UnusableRatesDoNotDivideByZero) {
    {
        const auto p = Periods({StoringStart(0, 0), StoringStop(10, 0)}, 100, {100, 20, 0, 20, 20, 20});
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(p[0].endBlock[0], 10);
        EXPECT_EQ(p[0].endBlock[1], 1);
        for (int i = 2; i < 6; ++i) EXPECT_EQ(p[0].endBlock[i], 0) << i;
    }
    {
        const auto p = Periods({StoringStart(0, 0), StoringStop(10, 0)}, 0, {0, 0, 0, 0, 0, 0});
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(p[0].startPos, 0);
        EXPECT_EQ(p[0].stopPos, 0);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(p[0].endBlock[i], 0) << i;
    }
    {
        // Rates whose product does not fit 32 bits.
        const auto p = Periods({StoringStart(0, 0), StoringStop(10, 0)}, 100,
                               {100, 70000, 70000, 70000, 70000, 70000});
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(p[0].endBlock[1], 1);
        for (int i = 2; i < 6; ++i) EXPECT_EQ(p[0].endBlock[i], 0) << i;
    }
}

TEST(StoringPeriods, CopyStartStopEvent) {
    const auto p = Periods({StoringStart(2, 10), StoringStop(5, 0), StoringStart(65, 0), StoringStop(70, 0)});
    ASSERT_EQ(p.size(), 2u);
    QXStartStopEvent from = p[1], to;
    CQXEventHelper h;
    h.CopyStartStopEvent(&from, &to);
    EXPECT_EQ(std::memcmp(&from, &to, sizeof(QXStartStopEvent)), 0);
}

// ---- list editing -----------------------------------------------------------------------------

TEST(EventListEditing, AddInsertAndDelete) {
    CQXEventHelper h;
    h.asciiText = false;
    h.blockSize = 100;
    CEventEntry* start = h.AddStoringEvent(1, 0, 0, 3);
    CEventEntry* stop = h.AddStoringEvent(2, 50, 0, 3);
    ASSERT_EQ(h.GetEventCount(), 2);
    EXPECT_EQ(h.GetEvent(0), start);
    EXPECT_EQ(h.GetEvent(1), stop);
    EXPECT_EQ(h.GetEvent(2), nullptr);
    EXPECT_EQ(h.GetEvent(-1), nullptr);
    EXPECT_EQ(stop->eventType, 2);
    EXPECT_EQ(stop->comment, nullptr);
    EXPECT_EQ(stop->levelPositionCount, 3);
    for (int level = 0; level < 6; ++level) EXPECT_EQ(stop->levelPositions[level], 0);
    EXPECT_EQ(evtest::Text(stop), "storing stopped");
    EXPECT_EQ(h.GetStopEvent(), 5000);

    h.InsertEvent(1, new CEventEntry(20));
    h.AddEvent(new CEventEntry(21));
    ASSERT_EQ(h.GetEventCount(), 4);
    EXPECT_EQ(h.GetEvent(1)->eventType, 20);
    h.DeleteEvent(1);
    EXPECT_EQ(h.GetEvent(1), stop);
    h.DeleteEvent(10);
    EXPECT_EQ(h.GetEventCount(), 3);
    h.DeleteEventsAfter(0);
    ASSERT_EQ(h.GetEventCount(), 1);
    EXPECT_EQ(h.GetEvent(0), start);
    h.DeleteEventsAfter(5);
    EXPECT_EQ(h.GetEventCount(), 1);
    h.DeleteEventsAfter(-1);
    EXPECT_EQ(h.GetEventCount(), 0);
}

TEST(EventListEditing, MovedStopChangesThePeriod) {
    EventStream s;
    s.events = {StoringStart(0, 0, {0}), StoringStop(80, 30, {80})};
    CQXEventHelper h;
    Load(h, s);
    h.blockSize = 100;
    h.ibRates[1] = 20;
    CEventEntry* stop = h.GetEvent(1);
    stop->position.block = 50;
    stop->position.offset = 0;
    QXStartStopEvent p;
    ASSERT_EQ(h.GetStartStopEventListCnt(), 1);
    h.GetStartStopEventList(&p);
    EXPECT_EQ(p.stopPos, 5000);
    EXPECT_EQ(p.endBlock[0], 50);
}

}  // namespace
