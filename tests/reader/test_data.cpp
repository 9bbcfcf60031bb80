// Samples, reduced values, events and the flat functions of a whole
// recording; expected values come from what the kit wrote.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>

#include "ReaderFixture.h"
#include "kit/Recording.h"

using qxtest::ExpectThrows;
using qxtest::TempDir;

namespace {

// ExpectThrows takes a status and a message, so these texts are compared as well as the exception.
// The same out-of-range text is expected for reduced, flat and trigger channel numbers, not just
// for plain channel indexes.
const char* const kOutOfRange = "Invalid index: Channel index out of range";
const char* const kNoMemory = "Memory allocation failed";

// The number becomes the last part of the channel path, so Math(2) gives "Math;1;2". It must
// differ for each channel of a recording.
qxkit::Channel Math(int n) { return qxkit::Channel("Math;1;" + std::to_string(n)).used(true); }

// The order is minimum, maximum, average, RMS. The first argument is ignored; the values depend on
// the reduced value's running number alone, so number 9 gives 9, 19.5, 14.25 and 11, and a read
// that is off by one entry shows at once.
qxkit::Stats StatsOfA(int, int64_t r) { return {double(r), double(r) + 10.5, double(r) + 5.25, double(r) + 2.0}; }

// Two periods [0, 1000) and [3000, 4500) at 1000 samples/s, block size 100.
//   0 "A"   Float32, raw x * 0.25, statistics StatsOfA
//   1 "B"   Int16, raw x % 100, scale -2, offset 1, statistics 1, 3, 2, 1.5
//   2 "Bin" binary payloads
//   3 "S"   single value 9
//   4 "Temp" Float32, raw 1.0
class ReaderData : public ::testing::Test {
protected:
    // Every channel has to be added before WriteMultiStream, and the file has to be written before
    // Open. The indexes returned by the kit are kept, so the tests need not repeat the order of
    // creation, though some rely on there being five channels.
    void SetUp() override {
        rec.periods = {{0, 1000}, {3000, 4500}};
        a = rec.Sync(Math(0).name("A").unit("V").dataType(qxkit::dtFloat32),
                     [](int64_t x, int) { return double(x) * 0.25; }, StatsOfA);
        // The negative scale is deliberate: it reverses the order of values, which the minimum and
        // maximum tests need. The statistics are given in raw units, before scale and offset.
        b = rec.Sync(Math(1).name("B").unit("A").dataType(qxkit::dtInt16).scale(-2).offset(1),
                     [](int64_t x, int) { return double(x % 100); },
                     [](int, int64_t) { return qxkit::Stats{1.0, 3.0, 2.0, 1.5}; });
        // The second payload is empty, so the binary tests also cover a sample that has a time but
        // no bytes.
        bin = rec.Binary(Math(2).name("Bin"), {{0.1, {1, 2, 3, 4, 5}}, {0.2, {}}, {3.5, {9, 8, 7, 6, 5, 4, 3}}});
        s = rec.Single(Math(3).name("S").dataType(qxkit::dtInt32), {9});
        temp = rec.Sync(Math(4).name("Temp").dataType(qxkit::dtFloat32), [](int64_t, int) { return 1.0; });
        rec.WriteMultiStream(dir.file("d.dat"));
        qxtest::Open(r, dir.file("d.dat"));
    }

    // Expected scaled value of "B" at absolute sample position x. For x = 3002 the raw value is 2,
    // which gives -2 * 2 + 1 = -3.
    double ScaledB(int64_t x) const { return -2.0 * rec.StoredValue(b, x) + 1.0; }

    // Members are destroyed in reverse order of declaration, so the reader goes before the
    // directory that holds its file. Keep dir declared ahead of r.
    TempDir dir;
    qxkit::Recording rec;
    CQXDataReader r;
    int a = 0, b = 0, bin = 0, s = 0, temp = 0;
};

// Sample indexes run on without a gap over the stored periods, while positions and times keep the
// gap. SyncPositions translates between the two: 1000 + 1500 = 2500 indexes, with index 1000 at
// position 3000.
TEST_F(ReaderData, ScaledAndRawSamplesAcrossPeriods) {
    const std::vector<int64_t> pos = rec.SyncPositions(b);
    ASSERT_EQ(r.QXGetSamplesCount(b), int64_t(pos.size()));
    EXPECT_EQ(r.QXGetComplexScaledSamplesCount(b), int64_t(pos.size()));
    EXPECT_EQ(r.QXGetComplexRawSamplesCount(b), int64_t(pos.size()));
    // Across the end of the first period.
    const int64_t from = 998;
    // Indexes 998 to 1001 lie at positions 998, 999, 3000 and 3001. The raw values 98, 99, 0 and 1
    // scale to -195, -197, 1 and -1.
    double v[4], t[4];
    r.QXGetScaledSamples(b, from, 4, v, t);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(v[i], ScaledB(pos[size_t(from + i)]));
        EXPECT_DOUBLE_EQ(t[i], double(pos[size_t(from + i)]) / 1000.0);
    }
    // The third sample is the first of the second period: position 3000 at 1000 samples/s. A time
    // computed from the index would give 1.0 here.
    EXPECT_DOUBLE_EQ(t[2], 3.0);

    // The raw read delivers the channel's stored type, so the buffer is int16_t for this Int16
    // channel and not double. Passing null for the times skips them.
    int16_t raw[4];
    r.QXGetRawSamples(b, from, 4, raw, nullptr);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(raw[i], int16_t(rec.StoredValue(b, pos[size_t(from + i)])));

    // Past the end: fewer values, the rest untouched.
    double tail[3] = {-7, -7, -7};
    // "A" and "B" are both synchronous and share their positions, so pos serves for either. Index
    // 2499 is the last one; it lies at position 4499 and holds 4499 * 0.25 = 1124.75, with no
    // scale to apply.
    r.QXGetScaledSamples(a, int64_t(pos.size()) - 1, 3, tail, nullptr);
    EXPECT_EQ(tail[0], rec.StoredValue(a, pos.back()));
    EXPECT_EQ(tail[1], -7);
}

// Pins down which argument is judged first. Count queries answer a bad channel with -1, whereas
// the reads throw.
TEST_F(ReaderData, SampleArgumentChecks) {
    const int n = 5;  // channels in the file
    EXPECT_EQ(r.QXGetSamplesCount(-1), -1);
    EXPECT_EQ(r.QXGetSamplesCount(n), -1);
    EXPECT_EQ(r.QXGetTextValuesCount(n), -1);
    EXPECT_EQ(r.QXGetComplexRawSamplesCount(-1), -1);

    r.QXGetScaledSamples(a, 0, 0, nullptr, nullptr);  // nothing to read
    // A negative count is treated like zero: the call returns before it looks at the buffer, so
    // null is accepted.
    r.QXGetRawSamples(a, 0, -3, nullptr, nullptr);
    double d[2];
    QXComplex c[2];
    char text[4];
    ExpectThrows([&] { r.QXGetScaledSamples(a, 0, 1, nullptr, d); }, qxNoMemoryAlloc, kNoMemory);
    // Both the buffer and the channel are wrong here. The expected status shows that the buffer is
    // checked before the index.
    ExpectThrows([&] { r.QXGetRawSamples(n, 0, 1, nullptr, d); }, qxNoMemoryAlloc, kNoMemory);
    ExpectThrows([&] { r.QXGetComplexScaledSamples(a, 0, 1, nullptr, d); }, qxNoMemoryAlloc, kNoMemory);
    ExpectThrows([&] { r.QXGetComplexRawSamples(a, 0, 2, nullptr, d); }, qxNoMemoryAlloc, kNoMemory);
    // One index on each side of the valid range 0 to 4, with usable buffers so that the index is
    // the sole reason to refuse.
    for (int bad : {-1, n}) {
        ExpectThrows([&] { r.QXGetScaledSamples(bad, 0, 1, d, nullptr); }, qxInvalidIndex, kOutOfRange);
        ExpectThrows([&] { r.QXGetRawSamples(bad, 0, 1, d, nullptr); }, qxInvalidIndex, kOutOfRange);
        ExpectThrows([&] { r.QXGetComplexScaledSamples(bad, 0, 1, c, nullptr); }, qxInvalidIndex, kOutOfRange);
        ExpectThrows([&] { r.QXGetComplexRawSamples(bad, 0, 1, c, nullptr); }, qxInvalidIndex, kOutOfRange);
        ExpectThrows([&] { r.QXGetTextValues(bad, 0, 1, text, nullptr); }, qxInvalidIndex, kOutOfRange);
    }
    // The text check comes first and holds for any count.
    ExpectThrows([&] { r.QXGetTextValues(n, 0, 0, nullptr, nullptr); }, qxNoMemoryAlloc, kNoMemory);
}

// A single-value channel reports one sample however long the recording is. Its time is not that of
// a sample position but the end of the last period, 4500 / 1000 = 4.5 s.
TEST_F(ReaderData, SingleValueSample) {
    EXPECT_EQ(r.QXGetSamplesCount(s), 1);
    double v = 0, t = 0;
    r.QXGetScaledSamples(s, 0, 1, &v, &t);
    EXPECT_EQ(v, 9.0);
    EXPECT_DOUBLE_EQ(t, 4.5);  // the last storing stop
}

// Goes through the ways to read payloads: several samples packed into one buffer, one bare
// payload, and descriptions whose bytes are fetched separately into a ring.
TEST_F(ReaderData, BinaryChannel) {
    ASSERT_EQ(r.QXGetBinChannelListCount(), 1);
    // One record is enough because the count was asserted to be 1 just before; the list call is
    // given no capacity.
    QXChannel rec0;
    r.QXGetBinChannelList(&rec0);
    EXPECT_EQ(rec0.index, bin);
    ASSERT_EQ(r.QXGetSamplesCount(bin), 3);

    // Read through the scaled form: nothing is written.
    double untouched[2] = {-7, -7};
    r.QXGetScaledSamples(bin, 0, 2, untouched, nullptr);
    EXPECT_EQ(untouched[0], -7);
    EXPECT_EQ(untouched[1], -7);

    char data[32];
    double t[3];
    // The size goes in as the buffer's capacity and comes back as the number of bytes written, so
    // it must be set again before each call.
    int size = sizeof data;
    r.QXGetBinarySamplesEx(bin, 0, 3, data, t, &size);
    // Each payload is preceded by its length as four bytes, and an empty payload still takes those
    // four. The records take 9, 4 and 11 bytes, 24 in all, so the third length starts at byte 13.
    ASSERT_EQ(size, 4 + 5 + 4 + 0 + 4 + 7);
    int32_t len;
    // Copied instead of read through a cast pointer, since a char buffer need not be aligned for
    // int32_t.
    std::memcpy(&len, data, 4);
    EXPECT_EQ(len, 5);
    EXPECT_EQ(data[4], 1);
    EXPECT_DOUBLE_EQ(t[2], 3.5);

    // The packed read left 24 in size. The read of one sample returns the bare payload without a
    // length prefix, so 7 bytes come back and data[0] is already payload.
    size = sizeof data;
    r.QXGetBinarySamples(bin, 2, data, t, &size);
    EXPECT_EQ(size, 7);
    EXPECT_EQ(data[0], 9);

    // These records describe a payload by length and position; the bytes themselves are fetched
    // with QXGetBinData.
    QXBinarySample recs[3];
    r.QXGetBinRecSamples(bin, 0, 3, recs, nullptr);
    EXPECT_EQ(recs[0].length, 5);
    EXPECT_EQ(recs[2].length, 7);
    // The ring mirrors the payload stream modulo its size.
    char ring[16] = {};
    // The read starts at the record's own position in the stream, given through offset.
    int64_t offset = recs[2].position;
    r.QXGetBinData(bin, &recs[2], ring, &offset, sizeof ring);
    const char payload[7] = {9, 8, 7, 6, 5, 4, 3};
    // A payload may wrap around the end of the ring. At a position of 12, for instance, bytes 4 to
    // 6 would land in ring[0] to ring[2], hence the modulo in the expected index.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(ring[(recs[2].position + i) % 16], payload[i]) << i;

    // Argument checks: the capacity check comes before the channel index.
    int zero = 0;
    ExpectThrows([&] { r.QXGetBinarySamples(-1, 0, data, t, &zero); }, qxNoMemoryAlloc, kNoMemory);
    ExpectThrows([&] { r.QXGetBinarySamplesEx(-1, 0, 1, data, t, &zero); }, qxNoMemoryAlloc, kNoMemory);
    // Eight bytes would hold the 5-byte payload of sample 0, so the null buffer is what the next
    // call is refused for.
    size = 8;
    ExpectThrows([&] { r.QXGetBinarySamples(bin, 0, nullptr, t, &size); }, qxNoMemoryAlloc, kNoMemory);
    ExpectThrows([&] { r.QXGetBinarySamples(-1, 0, data, t, &size); }, qxInvalidIndex, kOutOfRange);
    ExpectThrows([&] { r.QXGetBinRecSamples(9, 0, 1, recs, t); }, qxInvalidIndex, kOutOfRange);
    ExpectThrows([&] { r.QXGetBinRecSamples(bin, 0, 1, nullptr, t); }, qxNoMemoryAlloc, kNoMemory);
    ExpectThrows([&] { r.QXGetBinData(9, &recs[0], ring, &offset, 16); }, qxInvalidIndex, kOutOfRange);
    ExpectThrows([&] { r.QXGetBinData(bin, &recs[0], ring, &offset, 0); }, qxNoMemoryAlloc, kNoMemory);
    // A ring of 4 bytes cannot hold the 7-byte payload of this record and is refused as a whole,
    // not filled in part.
    ExpectThrows([&] { r.QXGetBinData(bin, &recs[2], ring, &offset, 4); }, qxNoMemoryAlloc, kNoMemory);
    ExpectThrows([&] { r.QXGetBinData(bin, nullptr, ring, &offset, 16); }, qxNoMemoryAlloc, kNoMemory);
}

// ---- reduced values -------------------------------------------------------------------

TEST_F(ReaderData, ReducedValuesOfOneChannel) {
    // Starting at -1 makes an output that was not written visible.
    int count = -1;
    double interval = -1;
    r.QXGetReducedValuesCount(a, &count, &interval);
    const qxkit::Timeline tl = rec.timeline();
    // There is one reduced value for each stored block of 100 samples: 10 from the first period
    // and 15 from the second. The interval is 100 / 1000 = 0.1 s.
    ASSERT_EQ(count, int(tl.storedCount(0)));
    EXPECT_EQ(count, 25);
    EXPECT_DOUBLE_EQ(interval, 0.1);

    std::vector<QXReducedValue> values(static_cast<size_t>(count));
    r.QXGetReducedValues(a, 0, count, values.data());
    for (int i = 0; i < count; ++i) {
        const qxkit::Stats st = StatsOfA(0, i);
        // Unary plus yields a temporary, so the const reference that EXPECT_EQ takes binds to a
        // copy and not to the struct's field.
        EXPECT_EQ(+values[size_t(i)].min, qxkit::StoredStat(st.min, false));
        EXPECT_EQ(+values[size_t(i)].max, qxkit::StoredStat(st.max, false));
        EXPECT_EQ(+values[size_t(i)].ave, qxkit::StoredStat(st.ave, false));
        EXPECT_EQ(+values[size_t(i)].rms, qxkit::StoredStat(st.rms, false));
        // The time follows the block number on the timeline, not the running index. The second
        // period starts at sample 3000, which is block 30, so entry 10 belongs at 3.0 s and not at
        // 1.0 s.
        EXPECT_DOUBLE_EQ(+values[size_t(i)].time_stamp, double(tl.stored(0)[size_t(i)]) * 0.1);
    }

    // The four reads have the same signature, so one loop can call them through member pointers.
    // The lambdas capture nothing and therefore convert to plain function pointers.
    struct Case {
        void (CQXDataReader::*read)(int, int, int, double*, double*);
        double (*expected)(int64_t);
    };
    const Case cases[] = {
        {&CQXDataReader::QXGetReducedMaxValues, [](int64_t i) { return qxkit::StoredStat(StatsOfA(0, i).max, false); }},
        {&CQXDataReader::QXGetReducedMinValues, [](int64_t i) { return qxkit::StoredStat(StatsOfA(0, i).min, false); }},
        {&CQXDataReader::QXGetReducedAveValues, [](int64_t i) { return qxkit::StoredStat(StatsOfA(0, i).ave, false); }},
        {&CQXDataReader::QXGetReducedRMSValues, [](int64_t i) { return qxkit::StoredStat(StatsOfA(0, i).rms, false); }},
    };
    for (const Case& c : cases) {
        // Entries 9 to 11 span the gap: 9 is the last block of the first period, 10 and 11 are the
        // first two of the second.
        double d[3], t[3];
        (r.*c.read)(a, 9, 3, d, t);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(d[i], c.expected(9 + i));
            EXPECT_DOUBLE_EQ(t[i], double(tl.stored(0)[size_t(9 + i)]) * 0.1);
        }
        (r.*c.read)(a, 0, 0, nullptr, nullptr);
        // The same null buffer passed just before with a count of zero; with a count of one it is
        // refused.
        ExpectThrows([&] { (r.*c.read)(a, 0, 1, nullptr, t); }, qxNoMemoryAlloc, kNoMemory);
        ExpectThrows([&] { (r.*c.read)(-1, 0, 1, d, t); }, qxInvalidIndex, kOutOfRange);
        ExpectThrows([&] { (r.*c.read)(5, 0, 1, d, t); }, qxInvalidIndex, kOutOfRange);
    }
}

// With scale -2 and offset 1, the raw maximum 3 becomes the lowest value, -2 * 3 + 1 = -5, and the
// raw minimum 1 becomes the highest, -1. The reader has to exchange them so that min stays below
// max.
TEST_F(ReaderData, NegativeScaleSwapsMinimumAndMaximum) {
    QXReducedValue v;
    r.QXGetReducedValues(b, 0, 1, &v);
    EXPECT_EQ(+v.min, -5.0);
    EXPECT_EQ(+v.max, -1.0);
    EXPECT_EQ(+v.ave, -3.0);
    double max = 0, min = 0;
    // The separate reads must make the same exchange as the combined one.
    r.QXGetReducedMaxValues(b, 0, 1, &max, nullptr);
    r.QXGetReducedMinValues(b, 0, 1, &min, nullptr);
    EXPECT_EQ(max, -1.0);
    EXPECT_EQ(min, -5.0);
}

// A single-value channel has no reduced values, yet the query succeeds and still reports the
// file's interval.
TEST_F(ReaderData, ReducedValueChecks) {
    int count = -1;
    double interval = -1;
    r.QXGetReducedValuesCount(s, &count, &interval);
    EXPECT_EQ(count, 0);
    EXPECT_DOUBLE_EQ(interval, 0.1);
    ExpectThrows([&] { r.QXGetReducedValuesCount(5, &count, &interval); }, qxInvalidIndex, kOutOfRange);
    ExpectThrows([&] { r.QXGetReducedValuesCount(-1, &count, &interval); }, qxInvalidIndex, kOutOfRange);
    ExpectThrows([&] { r.QXGetReducedValuesCount(a, nullptr, &interval); }, qxNoMemoryAlloc, kNoMemory);
    QXReducedValue v;
    r.QXGetReducedValues(a, 0, 0, nullptr);
    ExpectThrows([&] { r.QXGetReducedValues(a, 0, 1, nullptr); }, qxNoMemoryAlloc, kNoMemory);
    ExpectThrows([&] { r.QXGetReducedValues(5, 0, 1, &v); }, qxInvalidIndex, kOutOfRange);
}

TEST_F(ReaderData, BlockReadKeepsTheOrderOfTheChannelArgument) {
    // "Temp" has the higher index but is named first, so a result sorted by channel index would
    // fail the comparison below.
    int channels[2] = {temp, a};
    QXReducedValue v[6];
    // The result is grouped by channel: v[0] to v[2] are entries 4 to 6 of "Temp", v[3] to v[5]
    // the same entries of "a".
    r.QXGetReducedValuesBlock(channels, 2, 4, 3, 0, v);
    QXReducedValue single[3];
    r.QXGetReducedValues(a, 4, 3, single);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(+v[3 + i].ave, +single[i].ave);
        EXPECT_EQ(+v[3 + i].time_stamp, +single[i].time_stamp);
        EXPECT_EQ(+v[i].ave, 0.0);  // "Temp" has empty statistics
    }
    ExpectThrows([&] { r.QXGetReducedValuesBlock(channels, 2, 0, 1, 0, nullptr); }, qxNoMemoryAlloc, kNoMemory);
    ExpectThrows([&] { r.QXGetReducedValuesBlock(nullptr, 2, 0, 1, 0, v); }, qxNoMemoryAlloc, kNoMemory);
    int outside[1] = {99};
    EXPECT_THROW(r.QXGetReducedValuesBlock(outside, 1, 0, 1, 0, v), InvalidIndexException);
}

// ---- events ------------------------------------------------------------------------------

TEST(ReaderEvents, ItemsOfAThreeEventLog) {
    TempDir dir;
    qxkit::Recording rec;
    rec.sampleRate = 100.0;
    rec.blockSize = 100;
    rec.periods = {{200, 1000}};
    rec.Sync(Math(0).name("A").dataType(qxkit::dtFloat32), [](int64_t x, int) { return double(x); });
    auto events = qxkit::StoringEvents(rec.timeline());
    // Placed between the start and stop events to keep the log in time order. Block 5 plus 50
    // samples is sample 550, that is 5.5 s.
    events.insert(events.begin() + 1, qxkit::MakeEvent(qxkit::kEvKeyboard, 5, 50));
    rec.events = events;
    rec.WriteMultiStream(dir.file("e.dat"));

    CQXDataReader r;
    qxtest::Open(r, dir.file("e.dat"));
    ASSERT_EQ(r.QXGetEventListCount(), 3);
    QXEvent list[3];
    r.QXGetEventList(list);
    EXPECT_EQ(list[1].event_type, 20);
    EXPECT_DOUBLE_EQ(+list[1].time_stamp, 5.5);
    EXPECT_STREQ(list[1].event_text, "Keyboard event");
    EXPECT_EQ(r.QXGetEventTypeF(2), 2);
    EXPECT_EQ(r.QXGetEventTimeF(0), 2.0);
    // Ten bytes leave room for nine characters and the terminator, so the longer text is cut and
    // still terminated.
    char text[10];
    r.QXGetEventTextF(0, text, sizeof text);
    EXPECT_STREQ(text, "storing s");
    int type = 0;
    double time = 0;
    char item[64];
    r.QXGetEventListItem(2, &type, &time, item, sizeof item);
    EXPECT_EQ(type, 2);
    EXPECT_EQ(time, 10.0);
    EXPECT_STREQ(item, "storing stopped");

    // The marker shows that a refused index leaves the caller's text as it was.
    std::strcpy(item, "keep");
    for (int bad : {-1, 3}) {
        EXPECT_THROW(r.QXGetEventTypeF(bad), InvalidIndexException);
        EXPECT_THROW(r.QXGetEventTimeF(bad), InvalidIndexException);
        EXPECT_THROW(r.QXGetEventTextF(bad, item, sizeof item), InvalidIndexException);
        EXPECT_THROW(r.QXGetEventListItem(bad, &type, &time, item, sizeof item), InvalidIndexException);
    }
    EXPECT_STREQ(item, "keep");
    ExpectThrows([&] { r.QXGetEventTextF(0, item, 0); }, qxNoMemoryAlloc, kNoMemory);
    ExpectThrows([&] { r.QXGetEventListItem(0, &type, nullptr, item, 8); }, qxNoMemoryAlloc, kNoMemory);
    ExpectThrows([&] { r.QXGetEventList(nullptr); }, qxNoMemoryAlloc, kNoMemory);

    // Closing empties the event list, so even index 0 is then out of range; the query does not
    // report a missing file.
    r.QXCloseDataFile();
    EXPECT_EQ(r.QXGetEventListCount(), 0);
    EXPECT_THROW(r.QXGetEventTypeF(0), InvalidIndexException);
}

// ---- flat functions -------------------------------------------------------------------------

TEST_F(ReaderData, ReducedDataChannelsByFlatNumber) {
    // Channel list: A, B, S and Temp; the binary channel has its own list.
    const int members = r.QXGetChannelListCount();
    // Each member of the channel list takes four flat numbers, so flat number = 4 * member +
    // statistic. The checks below fix statistic 1 as the minimum, 2 as the average and 3 as the
    // RMS.
    EXPECT_EQ(r.QXGetReducedDataChannelCountF(), 4 * members);
    std::vector<QXChannel> list(static_cast<size_t>(members));
    r.QXGetChannelList(list.data());
    // The fixed flat numbers below depend on "A" being member 0 and "B" member 1, so a different
    // order stops the test here.
    ASSERT_STREQ(list[0].name, "A");
    ASSERT_STREQ(list[1].name, "B");

    char name[32];
    // 5 = 4 * 1 + 1, the minimum of member 1.
    r.QXGetReducedDataChannelNameF(5, name, sizeof name);
    EXPECT_STREQ(name, "B_Min");
    char aRms[] = "A_RMS", aOnly[] = "A", bAve[] = "B_Ave";
    EXPECT_EQ(r.QXGetReducedDataChannelIndexF(aRms), 3);
    // A channel name without the statistic's suffix is no flat name and is answered with -1, not
    // with an exception.
    EXPECT_EQ(r.QXGetReducedDataChannelIndexF(aOnly), -1);
    EXPECT_EQ(r.QXGetReducedDataChannelIndexF(bAve), 6);

    // The member number has to be searched for: the binary channel is missing from this list, so a
    // member number need not equal the channel index. If the name is not found, the result equals
    // members and the assertion below stops the test.
    const int tempMember = int(std::find_if(list.begin(), list.end(),
                                            [](const QXChannel& c) { return std::strcmp(c.name, "Temp") == 0; }) -
                               list.begin());
    ASSERT_LT(tempMember, members);
    char cut[4];
    r.QXGetReducedDataChannelNameF(4 * tempMember, cut, sizeof cut);
    EXPECT_STREQ(cut, "Tem");

    // Here a refused index clears the text, unlike the event functions, which leave it alone.
    std::strcpy(name, "keep");
    ExpectThrows([&] { r.QXGetReducedDataChannelNameF(4 * members, name, sizeof name); }, qxInvalidIndex,
                 kOutOfRange);
    EXPECT_STREQ(name, "");
    ExpectThrows([&] { r.QXGetReducedDataChannelNameF(-1, name, sizeof name); }, qxInvalidIndex, kOutOfRange);

    char xUnit[16], yUnit[16];
    double start = -1, rate = -1;
    int count = -1;
    // Flat number 1 is the minimum of "A" and carries that channel's unit. The rate is that of
    // reduced values, 1 / 0.1 = 10 per second, not the sample rate.
    r.QXGetRecudedDataChannelInfoF(1, xUnit, sizeof xUnit, yUnit, sizeof yUnit, &start, &count, &rate);
    EXPECT_STREQ(xUnit, "Seconds");
    EXPECT_STREQ(yUnit, "V");
    EXPECT_EQ(start, 0.0);
    EXPECT_EQ(count, 25);
    EXPECT_DOUBLE_EQ(rate, 10.0);

    // Flat channel 2 is the average of member 0; 4..7 are member 1.
    double ave[2], t[2];
    // The times come before the values in this argument list, the reverse of QXGetTriggerDataF.
    // The read starts at entry 3, whose average is 3 + 5.25 = 8.25.
    r.QXGetRecudedDataF(2, t, ave, 3, 2);
    EXPECT_EQ(ave[0], qxkit::StoredStat(StatsOfA(0, 3).ave, false));
    double mn[2], av[2], mx[2], rms[2];
    // Any of the member's four flat numbers selects all its statistics. Minimum and maximum come
    // back exchanged by the negative scale, while the RMS stays at the stored 1.5.
    for (int index = 4; index < 8; ++index) {
        r.QXGetRecudedDataAllF(index, nullptr, mn, av, mx, rms, 0, 2);
        EXPECT_EQ(mn[0], -5.0);
        EXPECT_EQ(mx[0], -1.0);
        EXPECT_EQ(av[1], -3.0);
        EXPECT_EQ(rms[1], 1.5);
    }
    ExpectThrows([&] { r.QXGetRecudedDataF(-1, t, ave, 0, 1); }, qxInvalidIndex, kOutOfRange);
    ExpectThrows([&] { r.QXGetRecudedDataF(4 * members, t, ave, 0, 1); }, qxInvalidIndex, kOutOfRange);
    ExpectThrows([&] { r.QXGetRecudedDataF(0, t, nullptr, 0, 1); }, qxNoMemoryAlloc, kNoMemory);
    // A null value array is refused, although the calls above pass null for the times.
    ExpectThrows([&] { r.QXGetRecudedDataAllF(0, t, mn, av, nullptr, rms, 0, 1); }, qxNoMemoryAlloc, kNoMemory);
    ExpectThrows([&] { r.QXGetRecudedDataAllF(4 * members, t, mn, av, mx, rms, 0, 1); }, qxInvalidIndex,
                 kOutOfRange);
    ExpectThrows([&] { r.QXGetRecudedDataChannelInfoF(4 * members, xUnit, 16, yUnit, 16, &start, &count, &rate); },
                 qxInvalidIndex, kOutOfRange);
}

// Each storing period counts as one trigger, and its time is the start of the period: 0 and 3000 /
// 1000 = 3.0 s.
TEST_F(ReaderData, TriggerDataByPeriod) {
    ASSERT_EQ(r.QXGetTriggerDataTriggerCountF(), 2);
    EXPECT_EQ(r.QXGetTriggerDataTriggerTimeF(0), 0.0);
    EXPECT_EQ(r.QXGetTriggerDataTriggerTimeF(1), 3.0);
    EXPECT_THROW(r.QXGetTriggerDataTriggerTimeF(2), InvalidIndexException);
    EXPECT_THROW(r.QXGetTriggerDataTriggerTimeF(-1), InvalidIndexException);

    char name[8];
    r.QXGetTriggerDataChannelNameF(1, name, sizeof name);
    EXPECT_STREQ(name, "B");
    char bName[] = "B", none[] = "B_Min";
    EXPECT_EQ(r.QXGetTriggerDataChannelIndexF(bName), 1);
    // Trigger channels go by their plain names, so a flat name with a suffix is unknown here.
    EXPECT_EQ(r.QXGetTriggerDataChannelIndexF(none), -1);
    ExpectThrows([&] { r.QXGetTriggerDataChannelNameF(9, name, sizeof name); }, qxInvalidIndex, kOutOfRange);

    char xUnit[16], yUnit[16];
    double start = -1, count = -1, rate = -1;
    int type = -1;
    // Trigger first, then channel. The count is a double in this call and covers one period: 4500
    // - 3000 = 1500 samples.
    r.QXGetTriggerDataChannelInfoF(1, 1, xUnit, sizeof xUnit, yUnit, sizeof yUnit, &start, &count, &rate, &type);
    EXPECT_STREQ(xUnit, "Seconds");
    EXPECT_STREQ(yUnit, "A");
    EXPECT_EQ(count, 1500.0);
    EXPECT_EQ(rate, 1000.0);
    EXPECT_EQ(type, 0);
    EXPECT_DOUBLE_EQ(start, 3.0);

    // Positions count within the trigger; 2.9 reads from position 2.
    double v[2], t[2];
    r.QXGetTriggerDataF(1, 1, v, t, 2.9, 2);
    // Position 2 of the second trigger is sample 3002. The raw values 2 and 3 scale to -3 and -5.
    EXPECT_EQ(v[0], ScaledB(3002));
    EXPECT_EQ(v[1], ScaledB(3003));
    EXPECT_DOUBLE_EQ(t[0], 3.002);

    EXPECT_THROW(r.QXGetTriggerDataF(2, 1, v, t, 0, 1), InvalidIndexException);
    EXPECT_THROW(r.QXGetTriggerDataF(0, 9, v, t, 0, 1), InvalidIndexException);
    // The position is a double, so NaN can be passed; it is refused as an invalid index.
    EXPECT_THROW(r.QXGetTriggerDataF(0, 1, v, t, std::nan(""), 1), InvalidIndexException);
    ExpectThrows([&] { r.QXGetTriggerDataF(0, 1, nullptr, t, 0, 1); }, qxNoMemoryAlloc, kNoMemory);
    EXPECT_THROW(r.QXGetTriggerDataChannelInfoF(-1, 1, xUnit, 16, yUnit, 16, &start, &count, &rate, &type),
                 InvalidIndexException);
}

TEST(ReaderTriggers, ChannelWithoutSamplesInATrigger) {
    TempDir dir;
    qxkit::Recording rec;
    rec.periods = {{0, 1000}, {3000, 4000}};
    // Both samples fall into the first period, which leaves the second trigger without data for
    // this channel.
    rec.Async(Math(0).name("Ev").dataType(qxkit::dtFloat32).async(true), {{0.5, {1.0}}, {0.7, {2.0}}});
    rec.WriteMultiStream(dir.file("t.dat"));
    CQXDataReader r;
    qxtest::Open(r, dir.file("t.dat"));
    char xUnit[16], yUnit[16];
    double start = -1, count = -1, rate = -1;
    int type = -1;
    r.QXGetTriggerDataChannelInfoF(1, 0, xUnit, 16, yUnit, 16, &start, &count, &rate, &type);
    EXPECT_EQ(count, 0.0);
    // With no sample to take a time from, the start is 0 and not the trigger's own 3.0 s.
    EXPECT_EQ(start, 0.0);
    // An asynchronous channel reports type 1, where the synchronous "B" gave 0.
    EXPECT_EQ(type, 1);
    r.QXGetTriggerDataChannelInfoF(0, 0, xUnit, 16, yUnit, 16, &start, &count, &rate, &type);
    EXPECT_EQ(count, 2.0);
    // The start is the time of the first sample in the trigger, not the start of the period. It is
    // compared with a tolerance because the stored time need not be exactly 0.5.
    EXPECT_NEAR(start, 0.5, 1e-6);
}

}  // namespace

namespace {

// A CAN port whose signals are not stored decoded: the message channel and
// its signal are refused by the scaled and raw reads, the complex reads take
// them. With "StoreDecoded" the signal reads.
std::string CanFile(const TempDir& dir, bool storeDecoded) {
    qxkit::Recording rec;
    rec.periods = {{0, 1000}};
    qxkit::Channel msg = qxkit::Channel("CAN;0;1").used(true).name("Msg").async(true).dlc(8).ibTimeStampsOnly();
    qxkit::Channel sig = qxkit::Channel("CAN;0;1;6").used(true).name("Sig").async(true).decoded().noIndexElement();
    qxkit::XmlNode message = msg.node("Message");
    // The signal sits below its message in the setup, and its id matches the last part of the path
    // "CAN;0;1;6".
    message.add(sig.node().add("UniqueId", "6"));
    qxkit::XmlNode port("Port");
    port.add("StoreDecoded", storeDecoded).add(message);
    rec.Device(qxkit::DeviceNode("CAN").add(port));
    // One frame at 0.25 s, attached to the message's path; no data is added for the signal itself.
    rec.AsyncDataOf("CAN;0;1", qxkit::dtBytes8, 0, {{0.25, {3.0}}});
    // Different names let both variants exist in one directory, which stays with the caller.
    const std::string path = dir.file(storeDecoded ? "dec.dat" : "can.dat");
    rec.WriteMultiStream(path);
    return path;
}

TEST(ReaderCAN, UndecodedCANChannelsAreRefusedByTheSampleReads) {
    TempDir dir;
    CQXDataReader r;
    qxtest::Open(r, CanFile(dir, false));
    // An index outside the file would give -1, so this confirms that channel 1, the signal, exists
    // in the undecoded file too.
    ASSERT_GE(r.QXGetSamplesCount(1), 0);
    double d[4];
    QXComplex c[4];
    for (int ch : {0, 1}) {
        SCOPED_TRACE(ch);
        ExpectThrows([&] { r.QXGetScaledSamples(ch, 0, 1, d, nullptr); }, qxCANIsNotSupported,
                     "Feature or operation not supported on CAN channel");
        ExpectThrows([&] { r.QXGetRawSamples(ch, 0, 1, d, nullptr); }, qxCANIsNotSupported,
                     "Feature or operation not supported on CAN channel");
        // These calls pass by not throwing; the values they deliver are not compared.
        r.QXGetComplexRawSamples(ch, 0, 1, c, nullptr);
        r.QXGetComplexScaledSamples(ch, 0, 1, c, nullptr);
    }
    r.QXCloseDataFile();

    qxtest::Open(r, CanFile(dir, true));
    ASSERT_EQ(r.QXGetSamplesCount(1), 1);
    double v = -1, t = -1;
    EXPECT_NO_THROW(r.QXGetScaledSamples(1, 0, 1, &v, &t));
    EXPECT_NEAR(t, 0.25, 1e-6);
    // Decoding helps the signal alone: the message channel is refused in this file as well.
    EXPECT_THROW(r.QXGetScaledSamples(0, 0, 1, &v, &t), CANIsNotSupportedException);
}

}  // namespace
