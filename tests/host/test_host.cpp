// The host layer: the channel catalogue that every front end builds its view
// of the channels from, and the host's counted reads, rate, setup text and
// container rule.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "QXDataReader.h"
#include "host/ChannelCatalogue.h"
#include "host/Host.h"
#include "kit/Recording.h"
#include "reader/ReaderFixture.h"

namespace {

using qxhost::CatalogueEntry;
using qxhost::ChannelCatalogue;
using qxhost::ChannelList;
using qxkit::TempDir;

// Starting point for the recorded channels: the tests chain name, type and divider onto the result
// and hand it to one of the Recording's adding calls. n becomes the last part of the key, so
// Math(2) gives "Math;1;2".
qxkit::Channel Math(int n) { return qxkit::Channel("Math;1;" + std::to_string(n)).used(true); }

// The value of a sample is its own position in the recording, which is not negative, so a buffer
// filled with -1 shows which elements a read left alone. The second argument is ignored.
qxkit::ValueFn Ramp() {
    return [](int64_t x, int) { return double(x); };
}

// One channel of every list and kind, a hidden one, two of the same name, a
// channel named like another one's index, and two header entries.
class HostCatalogue : public ::testing::Test {
protected:
    // The adding calls return channel indexes, which the tests use in place of fixed numbers. The
    // order of the calls matters: within one list the expected positions follow it, and the last
    // Sync call needs the index of "Speed" as its name.
    void SetUp() override {
        // The two periods hold 400 + 300 positions, 7 seconds at this rate. Positions 400 to 999
        // between them are not stored, and the rate test relies on that gap not being counted.
        rec.sampleRate = 100;
        rec.periods = {{0, 400}, {1000, 1300}};
        temp = rec.Sync(Math(0).name("Temp").dataType(qxkit::dtFloat32).srDiv(4), Ramp());
        hidden = rec.Sync(Math(1).name("Hidden").shown(false).dataType(qxkit::dtFloat32), Ramp());
        // asyncSamples(3) agrees with the three values written here, and the rate test expects 3
        // divided by the stored seconds. The value at 11.0 s is position 1100, inside the second
        // period.
        speed = rec.Async(Math(2).name("Speed").dataType(qxkit::dtFloat64).async(true).asyncSamples(3),
                          {{0.5, {1.0}}, {1.5, {2.0}}, {11.0, {3.0}}});
        gain = rec.Single(Math(3).name("Gain").dataType(qxkit::dtInt32), {7});
        note = rec.SingleText(Math(4).name("Note"), "hello");
        z = rec.Sync(Math(5).name("Z").dataType(qxkit::dtComplexFloat32), Ramp());
        bin = rec.Binary(Math(6).name("Bin"), {{0.1, {1, 2, 3}}, {0.2, {4}}});
        // A synchronous channel with an array size of 4. It separates arraySize from valueWidth,
        // which is 1 for this kind.
        spectrum = rec.Sync(Math(7).name("Spectrum").dataType(qxkit::dtFloat32).arrayFlags(true, false)
                                .axis(qxkit::Axis::Linear(4, 0.5, 0.25, 2)),
                            Ramp());
        // Two channels that differ in index but not in name: a lookup by name must give dup1, so
        // dup2 can be reached only through its index.
        dup1 = rec.Sync(Math(8).name("Dup").dataType(qxkit::dtInt16), Ramp());
        dup2 = rec.Sync(Math(9).name("Dup").dataType(qxkit::dtInt16), Ramp());
        // Named like the channel index of "Speed".
        named = rec.Sync(Math(10).name(std::to_string(speed)).dataType(qxkit::dtInt16), Ramp());
        // The two "Variables" channels are expected in the header list and in none of the other
        // four. They are added last, so oper is the highest index handed out here.
        number = rec.Single(qxkit::Channel("Variables;1;0").used(true).name("TestNumb").dataType(qxkit::dtInt32),
                            {42});
        oper = rec.SingleText(qxkit::Channel("Variables;1;1").used(true).name("Operator"), "Ann");
        // The file has to be complete before the reader opens it; the tests then work on the open
        // reader r.
        rec.WriteMultiStream(dir.file("c.dat"));
        qxtest::Open(r, dir.file("c.dat"));
    }

    qxkit::Recording rec;
    // Members are destroyed in reverse order, so the reader goes before the directory that holds
    // its file. Swapping the two declarations would turn that round.
    TempDir dir;
    CQXDataReader r;
    // Channel indexes, without a value until SetUp stores what the recording returned.
    int temp, hidden, speed, gain, note, z, bin, spectrum, dup1, dup2, named, number, oper;
};

// Compares three catalogues of one file: with header entries, without them, and with the channels
// that no list shows. The first is checked against a written table, the others against the first
// or the table.
TEST_F(HostCatalogue, EveryListedChannelOnceWithItsListPositionAndKind) {
    struct Row {
        int index;
        std::string name;
        ChannelList list;
        int position, kind;
        QXDataType type;
        int sampleBytes, axes;
        std::string kindName;
    };
    // The rows stand in the order the catalogue walks the lists: channel, complex, text, binary,
    // header. The position starts again at 0 in each list, so "Z" has position 0 although seven
    // entries come before it. "Hidden" has no row. The kind and its word can differ: "Z" is
    // ckSynchronous but called "complex", and "Note" is a single value called "text".
    const std::vector<Row> rows = {
        {temp, "Temp", ChannelList::Channel, 0, ckSynchronous, dtFloat32, 4, 0, "synchronous"},
        {speed, "Speed", ChannelList::Channel, 1, ckAsynchronous, dtFloat64, 8, 0, "asynchronous"},
        {gain, "Gain", ChannelList::Channel, 2, ckSingleValue, dtInt32, 4, 0, "single value"},
        {spectrum, "Spectrum", ChannelList::Channel, 3, ckSynchronous, dtFloat32, 4, 1, "array"},
        {dup1, "Dup", ChannelList::Channel, 4, ckSynchronous, dtInt16, 2, 0, "synchronous"},
        {dup2, "Dup", ChannelList::Channel, 5, ckSynchronous, dtInt16, 2, 0, "synchronous"},
        {named, std::to_string(speed), ChannelList::Channel, 6, ckSynchronous, dtInt16, 2, 0, "synchronous"},
        {z, "Z", ChannelList::Complex, 0, ckSynchronous, dtComplexFloat32, 8, 0, "complex"},
        {note, "Note", ChannelList::Text, 0, ckSingleValue, dtTextValue, 4, 0, "text"},
        {bin, "Bin", ChannelList::Binary, 0, ckAsynchronous, dtBinaryRef, 16, 0, "binary"},
        {number, "TestNumb", ChannelList::Header, 0, ckSingleValue, dtInt32, 4, 0, "header entry"},
        {oper, "Operator", ChannelList::Header, 1, ckSingleValue, dtTextValue, 4, 0, "header entry"},
    };
    const ChannelCatalogue withHeaders(r, ChannelCatalogue::WithHeaderEntries);
    // An assertion that ends the test, because the loop below indexes entries() by the row number
    // and would run past a shorter catalogue.
    ASSERT_EQ(withHeaders.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& want = rows[i];
        const CatalogueEntry& e = withHeaders.entries()[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.index(), want.index);
        EXPECT_EQ(e.list, want.list);
        EXPECT_EQ(e.position, want.position);
        EXPECT_EQ(e.kind, want.kind);
        EXPECT_EQ(e.type(), want.type);
        EXPECT_EQ(e.sampleBytes, want.sampleBytes);
        EXPECT_EQ(e.axes, want.axes);
        // The expected word is a std::string, so this compares characters and not the addresses of
        // two C strings.
        EXPECT_EQ(e.kindName(), want.kindName);
        EXPECT_EQ(e.isText(), want.type == dtTextValue);
        EXPECT_EQ(e.isComplex(), want.list == ChannelList::Complex);
        EXPECT_EQ(e.name, want.name);
    }
    // Each record is the one its list gives at the entry's position.
    for (const CatalogueEntry& e : withHeaders) {
        SCOPED_TRACE(e.name);
        // The list calls get a pointer and no size, so the buffer must be large enough beforehand.
        // The file has 12 listed channels in all, and 32 records hold any of its lists.
        std::vector<QXChannel> list(32);
        switch (e.list) {
            case ChannelList::Channel: r.QXGetChannelList(list.data()); break;
            case ChannelList::Complex: r.QXGetComplexChannelList(list.data()); break;
            case ChannelList::Text: r.QXGetTextChannelList(list.data()); break;
            case ChannelList::Binary: r.QXGetBinChannelList(list.data()); break;
            case ChannelList::Header: r.QXGetHeaderEntryList(list.data()); break;
            case ChannelList::Unlisted: ADD_FAILURE() << "a channel of no list in the walk of the lists"; break;
        }
        // Compares the whole record byte by byte, so fields that the table has no column for are
        // covered too.
        EXPECT_EQ(std::memcmp(&list[size_t(e.position)], &e.record, sizeof(QXChannel)), 0);
    }
    // Without header entries the same walk stops before them.
    const ChannelCatalogue plain(r);
    // The two header rows are the last of the table, so leaving them out keeps the other ten at
    // the same row numbers and the loop can compare index by index.
    ASSERT_EQ(plain.size(), rows.size() - 2);
    for (size_t i = 0; i < plain.size(); ++i) EXPECT_EQ(plain.entries()[i].index(), rows[i].index);
    EXPECT_EQ(plain.byIndex(number), nullptr);
    // With the channels of no list: the same lists, then in index order the
    // header entries' channels (in none of the four lists) and the stored
    // channel that no list shows, each found by its index.
    const ChannelCatalogue all(r, ChannelCatalogue::WithoutHeaderEntries, ChannelCatalogue::WithUnlisted);
    // 13 entries: the ten listed channels, then two header channels and "Hidden".
    ASSERT_EQ(all.size(), rows.size() + 1);
    for (size_t i = 0; i < plain.size(); ++i) EXPECT_EQ(all.entries()[i].index(), plain.entries()[i].index());
    // Counting both sorts shows that the tail holds two header channels and one other, which the
    // total of 13 alone would not prove.
    int headers = 0, others = 0;
    for (size_t i = plain.size(); i < all.size(); ++i) {
        const CatalogueEntry& e = all.entries()[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.list, ChannelList::Unlisted);
        // ListName is found through the namespace of its argument; no using declaration names it.
        EXPECT_STREQ(ListName(e.list), "none");
        // Compares addresses, so e has to be a reference into entries(). A copy would fail here
        // even with equal contents.
        EXPECT_EQ(all.byIndex(e.index()), &e);
        // The first unlisted entry is skipped because its predecessor belongs to a list, and index
        // order is promised only among the unlisted ones.
        if (i > plain.size()) {
            EXPECT_GT(e.index(), all.entries()[i - 1].index());
        }
        // Here the list is Unlisted, yet the word is still "header entry", so the word cannot come
        // from the list field alone.
        if (std::string(e.kindName()) == "header entry") {
            ++headers;
            ASSERT_NE(withHeaders.byIndex(e.index()), nullptr);
            EXPECT_EQ(withHeaders.byIndex(e.index())->list, ChannelList::Header);
        } else {
            ++others;
            EXPECT_EQ(e.index(), hidden);
            EXPECT_STREQ(e.kindName(), "other");
        }
    }
    EXPECT_EQ(headers, 2);
    EXPECT_EQ(others, 1);
}

TEST_F(HostCatalogue, ValueWidthFollowsTheKind) {
    const ChannelCatalogue c(r);
    // Only asynchronous and single values deliver the array size per sample.
    EXPECT_EQ(c.byIndex(spectrum)->arraySize(), 4);
    // The array size is 4, but the channel is synchronous, so the width is 1. "Note" below is a
    // single value, and there the width equals the array size of 256.
    EXPECT_EQ(c.byIndex(spectrum)->valueWidth(), 1);
    EXPECT_EQ(c.byIndex(note)->arraySize(), 256);
    EXPECT_EQ(c.byIndex(note)->valueWidth(), 256);
    EXPECT_EQ(c.byIndex(temp)->valueWidth(), 1);
    EXPECT_EQ(c.byIndex(gain)->valueWidth(), 1);
}

TEST_F(HostCatalogue, LookupsByIndexNameAndKey) {
    const ChannelCatalogue c(r, ChannelCatalogue::WithHeaderEntries);
    for (const CatalogueEntry& e : c) EXPECT_EQ(c.byIndex(e.index()), &e) << e.name;
    // Indexes that must give no entry: a channel no list shows, a negative one, the one after the
    // last channel added, and 1 << 40. Cut to 32 bits the last would become 0, so a lookup that
    // narrowed its argument could return the entry of channel 0.
    for (int64_t missing : {int64_t(hidden), int64_t(-1), int64_t(oper) + 1, int64_t(1) << 40})
        EXPECT_EQ(c.byIndex(missing), nullptr) << missing;
    // The first of two channels of one name.
    ASSERT_NE(c.byName("Dup"), nullptr);
    EXPECT_EQ(c.byName("Dup")->index(), dup1);
    // Names are compared with their case, so "dup" finds nothing although "Dup" exists twice.
    EXPECT_EQ(c.byName("dup"), nullptr);
    EXPECT_EQ(c.byName("Hidden"), nullptr);

    struct Case {
        std::string key;
        int index;  // -1: none
    };
    // find tries the key as a name first and then as an index. The index of "Dup" number two
    // therefore reaches dup2, while the index of "Speed" gives the channel that bears this number
    // as its name. "3x" is neither a name nor a whole number, and the index of "Hidden" parses but
    // has no entry in this catalogue.
    const std::vector<Case> cases = {
        {"Temp", temp},
        {std::to_string(dup2), dup2},
        {std::to_string(speed), named},  // a name goes before an index
        {std::to_string(hidden), -1},
        {"Operator", oper},
        {"", -1},
        {"3x", -1},
        {"Missing", -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.key);
        const CatalogueEntry* e = c.find(k.key);
        EXPECT_EQ(e ? e->index() : -1, k.index);
    }
}

TEST(HostCatalogueKeys, ParseIndexTakesWholeDecimalIntegersOnly) {
    struct Case {
        const char* key;
        bool ok;
        long value;
    };
    // "-1" parses, so refusing negative indexes is left to the lookup. "007" is decimal 7, and the
    // twenty nines exceed the range of a 64-bit integer.
    const Case cases[] = {{"12", true, 12},  {"-1", true, -1},  {"007", true, 7}, {"", false, 0},
                          {"1x", false, 0},  {"x1", false, 0},  {"1.5", false, 0},
                          {"99999999999999999999", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // -99 is not the value of any case, so finding it afterwards proves that a failed parse
        // leaves the caller's variable alone.
        long v = -99;
        EXPECT_EQ(ChannelCatalogue::ParseIndex(c.key, &v), c.ok);
        if (c.ok) EXPECT_EQ(v, c.value);
        else EXPECT_EQ(v, -99);
    }
}

// Without an open file the catalogue is built without an exception and is empty, and lookups
// return null. This differs from SetupText, which throws in the same state.
TEST(HostCatalogueClosed, AReaderWithoutAFileHasNoChannels) {
    CQXDataReader r;
    const ChannelCatalogue c(r, ChannelCatalogue::WithHeaderEntries);
    EXPECT_EQ(c.size(), 0u);
    EXPECT_EQ(c.byIndex(0), nullptr);
    EXPECT_EQ(c.find("0"), nullptr);
}

TEST(HostWords, ListAndKindWords) {
    EXPECT_STREQ(qxhost::ListName(ChannelList::Channel), "channel");
    EXPECT_STREQ(qxhost::ListName(ChannelList::Header), "header");
    // KindWord sees the bare kind number, unlike kindName, which also has words such as "complex"
    // and "text". Numbers outside the three kinds, here 3 and -1, give "unknown" instead of
    // failing.
    EXPECT_STREQ(qxhost::KindWord(ckSynchronous), "synchronous");
    EXPECT_STREQ(qxhost::KindWord(ckAsynchronous), "asynchronous");
    EXPECT_STREQ(qxhost::KindWord(ckSingleValue), "single value");
    EXPECT_STREQ(qxhost::KindWord(3), "unknown");
    EXPECT_STREQ(qxhost::KindWord(-1), "unknown");
}

TEST_F(HostCatalogue, CountedReadsWriteWhatThePublicReadsWriteAndSayHowMany) {
    const qxhost::Host host(r);
    const int64_t n = r.QXGetSamplesCount(temp);
    // Keeps n - 3 below from becoming a negative start position.
    ASSERT_GT(n, 4);
    // Across the end: the counted read says how many it wrote, the rest of
    // the buffer stays as it was, as with the public read.
    std::vector<double> a(8, -1), at(8, -1), b(8, -1), bt(8, -1);
    // Asks for 8 samples where 3 remain, so the count is 3 and elements 3 to 7 keep their -1.
    EXPECT_EQ(host.ScaledSamplesCounted(temp, n - 3, 8, a.data(), at.data()), 3);
    r.QXGetScaledSamples(temp, n - 3, 8, b.data(), bt.data());
    EXPECT_EQ(a, b);
    EXPECT_EQ(at, bt);
    // Equal buffers alone would also result if both reads cleared the tail; this shows that it was
    // left as it was.
    EXPECT_EQ(a[3], -1);

    // Raw reads deliver the stored type, so the buffers are float to match the dtFloat32 of
    // "Temp". The null time pointer is accepted.
    std::vector<float> raw(4, -1), rawPublic(4, -1);
    EXPECT_EQ(host.RawSamplesCounted(temp, 0, 4, raw.data(), nullptr), 4);
    r.QXGetRawSamples(temp, 0, 4, rawPublic.data(), nullptr);
    EXPECT_EQ(raw, rawPublic);

    std::vector<QXComplex> c(2), cPublic(2);
    // With false as the last argument the result must match the public scaled read, called next
    // with the same range.
    EXPECT_EQ(host.ComplexSamplesCounted(z, 1, 2, c.data(), nullptr, false), 2);
    r.QXGetComplexScaledSamples(z, 1, 2, cPublic.data(), nullptr);
    EXPECT_EQ(std::memcmp(c.data(), cPublic.data(), sizeof(QXComplex) * 2), 0);

    // Room for more than the 256 bytes that a text value of "Note" takes.
    std::vector<char> text(300, 0);
    EXPECT_EQ(host.TextValuesCounted(note, 0, 1, text.data(), nullptr), 1);
    EXPECT_STREQ(text.data(), "hello");

    // Three records are asked for and two are stored: the lengths become 3 and 1, and the third
    // record keeps its -1.
    std::vector<QXBinarySample> recs(3, QXBinarySample{-1, -1});
    EXPECT_EQ(host.BinRecSamplesCounted(bin, 0, 3, recs.data(), nullptr), 2);
    EXPECT_EQ(recs[0].length, 3);
    EXPECT_EQ(recs[1].length, 1);
    EXPECT_EQ(recs[2].length, -1);
    std::vector<char> payloads(64, 0);
    // The size goes in as the room in the buffer, 64 bytes, and comes back as the bytes used: 4
    // more than the payload for each record, so (4 + 3) + (4 + 1) = 12.
    int size = int(payloads.size());
    EXPECT_EQ(host.BinarySamplesExCounted(bin, 0, 2, payloads.data(), nullptr, &size), 2);
    EXPECT_EQ(size, 4 + 3 + 4 + 1);

    // The counted reads check their arguments as the public reads do.
    qxtest::ExpectThrows([&] { host.ScaledSamplesCounted(hidden + 100, 0, 1, a.data(), nullptr); }, qxInvalidIndex,
                         "Invalid index: Channel index out of range");
    // A null value buffer is an error, while the null time buffers in the calls above are
    // accepted.
    qxtest::ExpectThrows([&] { host.ScaledSamplesCounted(temp, 0, 1, nullptr, nullptr); }, qxNoMemoryAlloc,
                         "Memory allocation failed");
}

TEST_F(HostCatalogue, RateOfEveryKind) {
    const qxhost::Host host(r);
    // 700 positions at 100 per second are 7 seconds. Taking the span from 0 to 1300 would give 13
    // and so wrong rates for "Speed" (3 / 7) and "Gain" (1 / 7). "Temp" needs no duration: its
    // rate is 100 / 4 = 25.
    const double stored = (400.0 + 300.0) / rec.sampleRate;
    EXPECT_DOUBLE_EQ(host.ChannelRate(temp), rec.sampleRate / 4);
    // The setup's count of asynchronous values over the stored seconds.
    EXPECT_DOUBLE_EQ(host.ChannelRate(speed), 3 / stored);
    EXPECT_DOUBLE_EQ(host.ChannelRate(gain), 1 / stored);
    qxtest::ExpectThrows([&] { host.ChannelRate(-1); }, qxInvalidIndex, "Invalid index: Channel index out of range");
}

// No rate where none can be established: values counted over no stored time
// (storing periods that are all empty), or a divider below 1 (a damaged
// setup; such a bit of a port delivers nothing). The rate is then NaN, the
// front ends' "no rate", never the infinity of a division by zero.
TEST(HostRate, NaNWhereNoRateCanBeEstablished) {
    struct Case {
        const char* name;
        std::vector<qxkit::Period> periods;
        int bitDivider;
    };
    // The first case takes away the stored time and keeps a valid divider; the other two keep 400
    // stored positions and spoil the divider. So each cause of a missing rate is tested apart from
    // the other.
    const Case cases[] = {
        {"empty periods", {{300, 300}, {700, 700}}, 1},
        {"bit divider 0", {{0, 400}}, 0},
        {"bit divider -3", {{0, 400}}, -3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        qxkit::Recording rec;
        rec.periods = k.periods;
        const int sync = rec.Sync(Math(0).name("U").dataType(qxkit::dtFloat32).srDiv(2), Ramp());
        const int async = rec.Async(Math(1).name("A").dataType(qxkit::dtFloat64).async(true).asyncSamples(3),
                                    {{0.1, {1.0}}, {0.2, {2.0}}, {0.3, {3.0}}});
        const int single = rec.Single(Math(2).name("S").dataType(qxkit::dtInt32), {7});
        // The port and its bit are two device entries. Sample data are added below under the
        // port's key "DI;3" and none under the key of the bit, whose own divider is what the cases
        // vary.
        rec.Device(qxkit::Channel("DI;3").name("Port").used(true).dataType(qxkit::dtInt8).node("Port").attr("Index", "3")
                       .attr("DICount", "8"));
        rec.Device(qxkit::Channel("DI;3;0").name("Bit").used(true).set("BitNo", 0).decoded().dataType(1)
                       .srDiv(k.bitDivider).node());
        rec.SyncData("DI;3", qxkit::dtInt8, 1, Ramp());
        TempDir dir;
        rec.WriteMultiStream(dir.file("r.dat"));
        CQXDataReader r;
        qxtest::Open(r, dir.file("r.dat"));
        const qxhost::Host host(r);
        // Looking at the first period is enough: a case has either one filled period or empty ones
        // throughout.
        const bool stored = k.periods[0].stop > k.periods[0].start;
        const double seconds = double(k.periods[0].stop - k.periods[0].start) / rec.sampleRate;
        // The synchronous rate comes from the divider alone, so it is expected even when nothing
        // was stored.
        EXPECT_DOUBLE_EQ(host.ChannelRate(sync), rec.sampleRate / 2);
        if (stored) {
            EXPECT_DOUBLE_EQ(host.ChannelRate(async), 3 / seconds);
            EXPECT_DOUBLE_EQ(host.ChannelRate(single), 1 / seconds);
        } else {
            EXPECT_TRUE(std::isnan(host.ChannelRate(async))) << host.ChannelRate(async);
            EXPECT_TRUE(std::isnan(host.ChannelRate(single))) << host.ChannelRate(single);
        }
        std::vector<QXChannel> list(size_t(r.QXGetChannelListCount()));
        r.QXGetChannelList(list.data());
        // Without this count the test would pass unnoticed if no channel named "Bit" were listed,
        // since the loop would then check nothing.
        int bits = 0;
        for (const QXChannel& c : list) {
            if (std::string(c.name) != "Bit") continue;
            ++bits;
            const double rate = host.ChannelRate(c.index);
            // The empty-period case has divider 1 and lands here too: a bit's rate is the sample
            // rate over its divider, whatever was stored.
            if (k.bitDivider >= 1)
                EXPECT_DOUBLE_EQ(rate, rec.sampleRate / k.bitDivider);
            else
                EXPECT_TRUE(std::isnan(rate)) << rate;
        }
        EXPECT_EQ(bits, 1);
    }
}

TEST(HostSetupText, TheFirstSetupStreamOfTheFileWholeAndByteForByte) {
    TempDir dir;
    qxkit::Recording rec;
    rec.periods = {{0, 100}};
    rec.Sync(Math(0).name("A").dataType(qxkit::dtFloat32), Ramp());
    std::vector<qxkit::StreamData> streams = rec.Streams();
    std::string setup;
    for (qxkit::StreamData& s : streams)
        if (s.name == "SETUP___") {
            // Stored under the third name, with a later name holding
            // something else: the first name the file holds counts.
            s.name = "SETUP_";
            setup.assign(s.bytes.begin(), s.bytes.end());
        }
    // Makes sure the loop met the stream it renames; otherwise the comparison below would have no
    // expected text.
    ASSERT_FALSE(setup.empty());
    qxkit::StreamData other;
    other.name = "SETUP";
    other.bytes = {'x', 0, 'y'};
    streams.push_back(other);
    qxkit::MultiStreamWriter w(4);
    w.header(rec.header).add(streams);
    w.write(dir.file("s.dat"));

    CQXDataReader r;
    // One host serves the closed, the open and again the closed reader, so it must ask the reader
    // for its state on each call and keep nothing from construction.
    const qxhost::Host host(r);
    qxtest::ExpectThrows([&] { host.SetupText(); }, qxGeneralFailure, "No file is open");
    qxtest::Open(r, dir.file("s.dat"));
    const std::optional<std::string> text = host.SetupText();
    ASSERT_TRUE(text.has_value());
    // Both sides are std::string, so the lengths count and a zero byte would not end the
    // comparison early.
    EXPECT_EQ(*text, setup);
    r.QXCloseDataFile();
    qxtest::ExpectThrows([&] { host.SetupText(); }, qxGeneralFailure, "No file is open");
}

TEST(HostContainerRule, ZipByTheLastFourCharactersInAnyCase) {
    struct Case {
        const char* name;
        bool zip;
    };
    // The dot is part of the four characters, so "aqaz" fails, and something must stand before
    // them, so a bare ".qaz" fails as well. An ending in the middle of the name, as in
    // "a.qaz.dat", does not count.
    const Case cases[] = {{"a.qaz", true},        {"a.QBZ", true},     {"dir.qaz/a.Qaz", true}, {"x.qAz", true},
                          {"a.dat", false},       {"a.qaz.dat", false}, {"aqaz", false},        {".qaz", false},
                          {"qbz", false},         {"", false},          {"a.qa", false},        {"a.qazx", false}};
    for (const Case& c : cases) EXPECT_EQ(qxhost::Host::IsZipName(c.name), c.zip) << c.name;
}

TEST(HostContainerRule, TheReaderOpensAsTheRuleSays) {
    TempDir dir;
    qxkit::Recording rec;
    rec.periods = {{0, 100}};
    rec.Sync(Math(0).name("A").dataType(qxkit::dtFloat32), Ramp());
    // A zip file under a zip name opens; a multi-stream file under a zip
    // name does not, nor a zip file under another name.
    rec.WriteZip(dir.file("z.QbZ"));
    // The contents contradict the name here and in the next file, which shows that the reader
    // picks the container by name and does not fall back to the other format.
    rec.WriteMultiStream(dir.file("m.qaz"));
    rec.WriteZip(dir.file("z.dat"));
    for (const std::string name : {"z.QbZ", "m.qaz", "z.dat"}) {
        SCOPED_TRACE(name);
        // A new reader for each file, so a failed open cannot influence the next one.
        CQXDataReader r;
        const std::string path = dir.file(name);
        bool opened = true;
        try {
            qxtest::Open(r, path);
        } catch (const DataReaderLibException&) {
            opened = false;
        }
        EXPECT_EQ(opened, name == "z.QbZ");
        // The rule judges the name alone: it says zip for "m.qaz" too, although that file cannot
        // be opened as one.
        EXPECT_EQ(qxhost::Host::IsZipName(path), name != "z.dat");
    }
}

}  // namespace
