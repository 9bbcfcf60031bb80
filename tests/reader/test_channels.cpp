// Channel lists, channel properties and factors, array axes and header
// entries of whole recordings.
#include <gtest/gtest.h>

#include <cstring>

#include "ReaderFixture.h"
#include "kit/Recording.h"

using qxtest::ExpectThrows;
using qxtest::TempDir;

namespace {

// Two fixtures each write a recording with the test kit, open it in a reader, and leave the tests
// to compare the reader's answers with the channels declared in SetUp. The order of the rec calls
// there fixes the channel indexes, so adding or moving a channel shifts the numbers, counts and
// positions the tests expect. Refused calls go through ExpectThrows, which compares both the
// status and the whole message. Many outputs are filled with a known pattern first, so that a test
// can tell what a call wrote from what it left alone.
const char* const kOutOfRange = "Invalid index: Channel index out of range";

// The number becomes the last part of the channel's index text: Math(5) gives "Math;1;5", which
// TextProperties reads back through cpIndex.
qxkit::Channel Math(int n) { return qxkit::Channel("Math;1;" + std::to_string(n)).used(true); }

// Each value equals its first argument; the second is ignored. The tests here look at the
// descriptions of these channels and not at their samples.
qxkit::ValueFn Ramp() {
    return [](int64_t x, int) { return double(x); };
}

// Channels, in stored order:
//   0 "Temperature" (11 characters), 1 hidden, 2 "Voltage", 3 text "Note",
//   4 complex "Z", 5 "Current" with scale 0.5, offset 2, custom properties,
//   a Properties element and a logical name; 6 an array channel "Spectrum".
class ReaderChannels : public ::testing::Test {
protected:
    // Runs before each test on a new fixture object, so every test has its own directory, file and
    // reader.
    void SetUp() override {
        qxkit::Recording rec;
        rec.periods = {{0, 500}};
        rec.Sync(Math(0).name("Temperature").unit("degC-long").description("Oven temperature")
                     .displayColor(0x00FF00).dataType(qxkit::dtFloat32), Ramp());
        // A channel that is not shown still takes index 1. It is missing from the lists, but the
        // channels after it keep their numbers.
        rec.Sync(Math(1).name("Hidden").shown(false).dataType(qxkit::dtFloat32), Ramp());
        rec.Sync(Math(2).name("Voltage").dataType(qxkit::dtInt16), Ramp());
        rec.SingleText(Math(3).name("Note"), "hello");
        rec.Sync(Math(4).name("Z").dataType(qxkit::dtComplexFloat32), Ramp());
        // Scale, offset, custom properties and the Properties element are set on this channel
        // only, so the other channels serve to check the defaults and the empty cases.
        rec.Sync(Math(5).name("Current").dataType(qxkit::dtInt32).scale(0.5).offset(2).logicalName("cur.main")
                     .customInt("Serial", 1234567890123LL).customFloat("Gain", 2.5)
                     .properties(qxkit::XmlNode("p").add("Sensor", "shunt")),
                 Ramp());
        // Four entries starting at 0.5 in steps of 0.25, with two decimals in the text form: 0.50,
        // 0.75, 1.00, 1.25. ArrayAxes relies on these numbers.
        qxkit::Axis a = qxkit::Axis::Linear(4, 0.5, 0.25, 2);
        a.name = "Frequency";
        a.unit = "Hz";
        // The second axis has two entries, 100.00 and 102.50. With the four of the first axis, a
        // value of this channel has 4 * 2 = 8 elements.
        rec.Sync(Math(6).name("Spectrum").dataType(qxkit::dtFloat32).arrayFlags(true, false).axis(a)
                     .axis(qxkit::Axis::Linear(2, 100, 2.5, 2)), Ramp());
        rec.WriteMultiStream(dir.file("c.dat"));
        qxtest::Open(r, dir.file("c.dat"));
    }

    // Declared before the reader, so it is destroyed after it: the reader is gone before the
    // directory and its file are removed.
    TempDir dir;
    CQXDataReader r;
};

TEST_F(ReaderChannels, ListsAreFilteredViewsThatKeepChannelIndexes) {
    // Seven channels less the hidden one, the text one and the complex one leave four. This is an
    // ASSERT because the list call below fills an array of exactly four records.
    ASSERT_EQ(r.QXGetChannelListCount(), 4);
    EXPECT_EQ(r.QXGetTextChannelListCount(), 1);
    EXPECT_EQ(r.QXGetComplexChannelListCount(), 1);
    EXPECT_EQ(r.QXGetBinChannelListCount(), 0);

    QXChannel list[4];
    // The fill is not zero, so the zeros checked behind the name's terminator must have been
    // written by the reader.
    std::memset(list, 0x55, sizeof list);
    r.QXGetChannelList(list);
    // The gaps are channels 1 (hidden), 3 (text) and 4 (complex): index is the channel's number in
    // the recording, not its place in the list.
    const int indexes[4] = {0, 2, 5, 6};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(list[i].index, indexes[i]);
    EXPECT_STREQ(list[0].name, "Temperature");
    EXPECT_STREQ(list[0].unit, "degC-long");
    EXPECT_STREQ(list[0].description, "Oven temperature");
    EXPECT_EQ(list[0].color, 0x00FF00u);
    EXPECT_EQ(list[0].array_size, 1);
    EXPECT_EQ(list[0].data_type, 5);
    // Text fields are zero-filled after the terminator.
    for (size_t k = std::strlen(list[0].name); k < sizeof list[0].name; ++k) ASSERT_EQ(list[0].name[k], 0);
    EXPECT_EQ(list[3].array_size, 8);

    QXChannel text;
    r.QXGetTextChannelList(&text);
    EXPECT_EQ(text.index, 3);
    // A text channel reports 256 here, although the stored text "hello" has only five characters.
    EXPECT_EQ(text.array_size, 256);
    EXPECT_EQ(text.data_type, 11);

    QXChannel complex;
    r.QXGetComplexChannelList(&complex);
    EXPECT_EQ(complex.index, 4);
    EXPECT_EQ(complex.data_type, 9);

    // An empty list writes nothing.
    QXChannel untouched;
    std::memset(&untouched, 0x55, sizeof untouched);
    r.QXGetBinChannelList(&untouched);
    // Four bytes of 0x55 read as one int, which shows that the field still holds the fill.
    EXPECT_EQ(untouched.index, 0x55555555);

    ExpectThrows([&] { r.QXGetChannelList(nullptr); }, qxNoMemoryAlloc, "Memory allocation failed");
    ExpectThrows([&] { r.QXGetComplexChannelList(nullptr); }, qxNoMemoryAlloc, "Memory allocation failed");
    // The list of this kind is empty, yet a null pointer is refused all the same, so the pointer
    // check does not depend on there being something to write.
    ExpectThrows([&] { r.QXGetBinChannelList(nullptr); }, qxNoMemoryAlloc, "Memory allocation failed");
    ExpectThrows([&] { r.QXGetTextChannelList(nullptr); }, qxNoMemoryAlloc, "Memory allocation failed");
}

TEST_F(ReaderChannels, ItemsAreCutToTheTextSize) {
    int ch = -1, color = -1, arraySize = -1;
    char name[8], unit[8], description[8];
    // The text size counts the terminator and applies to all three texts: 5 leaves four
    // characters, so "Temperature" becomes "Temp" and "degC-long" becomes "degC".
    r.QXGetChannelListItem(0, &ch, name, unit, description, &color, &arraySize, 5);
    EXPECT_EQ(ch, 0);
    EXPECT_STREQ(name, "Temp");
    EXPECT_STREQ(unit, "degC");
    EXPECT_STREQ(description, "Oven");
    EXPECT_EQ(color, 0x00FF00);
    EXPECT_EQ(arraySize, 1);

    // The first argument is a place in the filtered list, not a channel index: place 2 of {0, 2,
    // 5, 6} is channel 5. "Current" and its terminator fill the 8 bytes exactly.
    r.QXGetChannelListItem(2, &ch, name, unit, description, &color, &arraySize, 8);
    EXPECT_EQ(ch, 5);
    EXPECT_STREQ(name, "Current");

    // Places are counted for each list separately, so the only complex channel is place 0 here and
    // channel 4 in the recording.
    r.QXGetComplexChannelListItem(0, &ch, name, unit, description, &color, &arraySize, 8);
    EXPECT_EQ(ch, 4);
    EXPECT_STREQ(name, "Z");
}

// Runs the same refusals against three item calls with one signature, through member function
// pointers. Each case carries the length of its list, which is also the first index that must
// fail.
TEST_F(ReaderChannels, ItemChecks) {
    int ch = -1, color = -1, arraySize = -1;
    char name[8] = "keep", unit[8], description[8];
    using Item = void (CQXDataReader::*)(int, int*, char*, char*, char*, int*, int*, int);
    struct Case {
        Item item;
        int count;
    };
    // The header entry list has length 0 because this recording has no header entries, so even
    // index 0 is out of range for it.
    const Case cases[] = {{&CQXDataReader::QXGetChannelListItem, 4},
                          {&CQXDataReader::QXGetComplexChannelListItem, 1},
                          {&CQXDataReader::QXGetHeaderEntryListItem, 0}};
    for (const Case& c : cases) {
        // Varies only the index, the name buffer and the text size; the other outputs stay valid,
        // so a refusal can be traced to one argument.
        auto call = [&](int index, char* n, int textSize) {
            (r.*c.item)(index, &ch, n, unit, description, &color, &arraySize, textSize);
        };
        const std::string range = c.item == &CQXDataReader::QXGetHeaderEntryListItem
                                      ? "Invalid index: Header index out of range"
                                      : kOutOfRange;
        ExpectThrows([&] { call(c.count, name, 8); }, qxInvalidIndex, range);
        ExpectThrows([&] { call(-1, name, 8); }, qxInvalidIndex, range);
        // For the header entry call index 0 is invalid as well, and the memory status is still
        // expected. This fixes the order of the checks: text size and pointers first, the index
        // after them.
        ExpectThrows([&] { call(0, name, 0); }, qxNoMemoryAlloc, "Memory allocation failed");
        ExpectThrows([&] { call(0, nullptr, 8); }, qxNoMemoryAlloc, "Memory allocation failed");
        // Called directly because the helper above passes a valid channel pointer.
        ExpectThrows([&] { (r.*c.item)(0, nullptr, name, unit, description, &color, &arraySize, 8); },
                     qxNoMemoryAlloc, "Memory allocation failed");
        // None of the refused calls may have touched the name buffer, including those that were
        // given a valid one.
        EXPECT_STREQ(name, "keep");
    }
}

TEST_F(ReaderChannels, NumberProperties) {
    int32_t i = 0;
    // The size goes in as the room in the buffer and comes back as the bytes used, so it is set
    // again before calls that need a different value.
    int size = 4;
    r.QXGetChannelProps(5, cpDataType, &i, &size);
    EXPECT_EQ(i, 4);
    EXPECT_EQ(size, 4);
    // One byte too few for a 32-bit number. The call must fail and leave the size at 3, not
    // replace it by the size it needs.
    size = 3;
    ExpectThrows([&] { r.QXGetChannelProps(5, cpDataType, &i, &size); }, qxNoMemoryAlloc, "Memory allocation failed");
    EXPECT_EQ(size, 3);
    size = 4;
    r.QXGetChannelProps(2, cpDataTypeBytes, &i, &size);
    // Channel 2 is stored as dtInt16, which takes two bytes per value.
    EXPECT_EQ(i, 2);
    size = 4;
    r.QXGetChannelProps(5, cpChType, &i, &size);
    EXPECT_EQ(i, 0);
    size = 4;
    r.QXGetChannelProps(3, cpChType, &i, &size);
    // The text channel written with SingleText reports 2, while channel 5, written with Sync,
    // reported 0.
    EXPECT_EQ(i, 2);

    double scale = 0, offset = 0, d = 0;
    r.QXGetChannelFactors(5, &scale, &offset);
    EXPECT_EQ(scale, 0.5);
    EXPECT_EQ(offset, 2.0);
    // Scale and offset are doubles and need 8 bytes. The offset call below reuses the 8 that this
    // call leaves in size.
    size = 8;
    r.QXGetChannelProps(5, cpScale, &d, &size);
    EXPECT_EQ(d, 0.5);
    EXPECT_EQ(size, 8);
    r.QXGetChannelProps(5, cpOffset, &d, &size);
    EXPECT_EQ(d, 2.0);
    size = 7;
    ExpectThrows([&] { r.QXGetChannelProps(5, cpOffset, &d, &size); }, qxNoMemoryAlloc, "Memory allocation failed");
    // Channel 0 sets neither factor, so the reader gives the neutral pair 1 and 0.
    r.QXGetChannelFactors(0, &scale, &offset);
    EXPECT_EQ(scale, 1.0);
    EXPECT_EQ(offset, 0.0);

    // An unknown selector writes nothing and leaves the size.
    i = 77;
    size = 4;
    r.QXGetChannelProps(5, QXChannelProps(15), &i, &size);
    EXPECT_EQ(i, 77);
    EXPECT_EQ(size, 4);

    // The recording has channels 0 to 6, the hidden one included, so 7 is the first index past the
    // end.
    ExpectThrows([&] { r.QXGetChannelProps(7, cpDataType, &i, &size); }, qxInvalidIndex, kOutOfRange);
    ExpectThrows([&] { r.QXGetChannelProps(-1, cpDataType, &i, &size); }, qxInvalidIndex, kOutOfRange);
    ExpectThrows([&] { r.QXGetChannelProps(0, cpDataType, nullptr, &size); }, qxNoMemoryAlloc,
                 "Memory allocation failed");
    // Both the index and the size pointer are bad here; the memory status shows that the pointer
    // is checked first.
    ExpectThrows([&] { r.QXGetChannelProps(-1, cpDataType, &i, nullptr); }, qxNoMemoryAlloc,
                 "Memory allocation failed");
    ExpectThrows([&] { r.QXGetChannelFactors(7, &scale, &offset); }, qxInvalidIndex, kOutOfRange);
    ExpectThrows([&] { r.QXGetChannelFactors(0, nullptr, &offset); }, qxNoMemoryAlloc, "Memory allocation failed");
}

// Reads a text property through its length property.
std::string TextProp(CQXDataReader& r, int ch, QXChannelProps lengthProp, QXChannelProps textProp) {
    int32_t length = 0;
    int size = 4;
    r.QXGetChannelProps(ch, lengthProp, &length, &size);
    // A length of 0 means that the channel has no such text. The marker keeps that case apart from
    // a text that was read.
    if (length == 0) return "<none>";
    // Filled with 'x', so a zero in the last byte must come from the reader.
    std::vector<char> buf(size_t(length), 'x');
    // The length includes the terminator: "Temperature" needs 12 bytes, and a buffer of 11 must be
    // refused rather than filled with a cut text, unlike the list item calls.
    size = length - 1;
    ExpectThrows([&] { r.QXGetChannelProps(ch, textProp, buf.data(), &size); }, qxNoMemoryAlloc,
                 "Memory allocation failed");
    size = length;
    r.QXGetChannelProps(ch, textProp, buf.data(), &size);
    EXPECT_EQ(size, length);
    EXPECT_EQ(buf.back(), 0);
    return std::string(buf.data());
}

TEST_F(ReaderChannels, TextProperties) {
    EXPECT_EQ(TextProp(r, 0, cpLongNameLength, cpLongName), "Temperature");
    EXPECT_EQ(TextProp(r, 5, cpIndexLength, cpIndex), "Math;1;5");
    const std::string xml = TextProp(r, 5, cpXMLLength, cpXML);
    // rfind with position 0 matches only at the start, so this checks that the text begins with
    // the XML declaration.
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
    EXPECT_NE(xml.find("Current"), std::string::npos);
    const std::string props = TextProp(r, 5, cpPropertiesXMLLength, cpPropertiesXML);
    EXPECT_NE(props.find("<Properties>"), std::string::npos);
    EXPECT_NE(props.find("shunt"), std::string::npos);
    // Channel 0 was written without a Properties element, so its length is 0 and the helper
    // returns the marker.
    EXPECT_EQ(TextProp(r, 0, cpPropertiesXMLLength, cpPropertiesXML), "<none>");
}

TEST_F(ReaderChannels, CustomProperties) {
    int32_t count = 0;
    int size = 4;
    r.QXGetChannelProps(5, cpCustomPropsCount, &count, &size);
    // An ASSERT because the array below has room for two records.
    ASSERT_EQ(count, 2);

    QXCustomPropRecord recs[2];
    std::memset(recs, 0x55, sizeof recs);
    // Two records take 440 bytes, 220 each, so 439 is one byte short. The call must then write
    // nothing rather than the one record that would fit.
    size = 439;
    ExpectThrows([&] { r.QXGetChannelProps(5, cpCustomProps, recs, &size); }, qxNoMemoryAlloc,
                 "Memory allocation failed");
    EXPECT_EQ(recs[0].type, 0x55555555);
    size = 440;
    r.QXGetChannelProps(5, cpCustomProps, recs, &size);
    EXPECT_EQ(size, 440);
    EXPECT_STREQ(recs[0].key, "Serial");
    EXPECT_EQ(recs[0].type, 1);
    int64_t v;
    // Reads the integer at byte 104 of the record instead of through the field name, which ties
    // the test to the record's binary layout: a field that moved would fail here.
    std::memcpy(&v, reinterpret_cast<char*>(&recs[0]) + 104, 8);
    EXPECT_EQ(v, 1234567890123LL);
    // Only the value field of the type is written.
    EXPECT_EQ(recs[0].string_value[0], 0x55);
    EXPECT_STREQ(recs[1].key, "Gain");
    EXPECT_EQ(recs[1].type, 2);
    // Packed fields are copied out before comparing.
    double f;
    std::memcpy(&f, &recs[1].float_value, 8);
    EXPECT_EQ(f, 2.5);
    std::memcpy(&v, &recs[1].int_value, 8);
    // The float record's integer field still holds the fill, so the two values lie in separate
    // fields and do not share storage.
    EXPECT_EQ(v, 0x5555555555555555LL);

    // No custom properties: nothing written, size 0.
    char none = 'x';
    size = 16;
    r.QXGetChannelProps(0, cpCustomProps, &none, &size);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(none, 'x');
}

TEST_F(ReaderChannels, ArrayAxes) {
    // A channel without axes has a count of 0, although its array_size in the channel list is 1.
    EXPECT_EQ(r.QXGetArrayInfoCount(0), 0);
    ASSERT_EQ(r.QXGetArrayInfoCount(6), 2);
    QXArrayInfo axes[2];
    r.QXGetArrayInfoList(6, axes);
    EXPECT_EQ(axes[0].index, 0);
    EXPECT_STREQ(axes[0].name, "Frequency");
    EXPECT_STREQ(axes[0].unit, "Hz");
    EXPECT_EQ(axes[0].size, 4);
    EXPECT_EQ(axes[1].index, 1);
    EXPECT_EQ(axes[1].size, 2);

    QXArrayInfo untouched;
    untouched.index = 99;
    r.QXGetArrayInfoList(0, &untouched);
    EXPECT_EQ(untouched.index, 99);

    double v = -1;
    // The numeric form returns 1 and stores the value: 0.5 + 3 * 0.25 = 1.25.
    EXPECT_EQ(r.QXGetArrayIndexValue(6, 0, 3, &v), 1);
    EXPECT_EQ(v, 1.25);
    char text[16];
    // The text form returns the number of characters without the terminator: 0.5 + 2 * 0.25 is
    // written as "1.00", which has four.
    EXPECT_EQ(r.QXGetArrayIndexValue(6, 0, 2, text, sizeof text), 4);
    EXPECT_STREQ(text, "1.00");
    char small[3];
    // The result is the full length 6 even though the buffer holds only two characters and the
    // terminator, so a caller can detect a cut text by comparing the result with the buffer size.
    EXPECT_EQ(r.QXGetArrayIndexValue(6, 1, 1, small, sizeof small), 6);  // "102.50"
    EXPECT_STREQ(small, "10");

    ExpectThrows([&] { r.QXGetArrayIndexValue(6, 0, 4, &v); }, qxInvalidIndex,
                 "Invalid index: Array value index out of range");
    ExpectThrows([&] { r.QXGetArrayIndexValue(6, 0, -1, text, 16); }, qxInvalidIndex,
                 "Invalid index: Array value index out of range");
    ExpectThrows([&] { r.QXGetArrayIndexValue(6, 2, 0, &v); }, qxInvalidIndex,
                 "Invalid index: Array index out of range");
    // Channel 0 has no axes, so even axis 0 is out of range for it.
    ExpectThrows([&] { r.QXGetArrayIndexValue(0, 0, 0, &v); }, qxInvalidIndex,
                 "Invalid index: Array index out of range");
    ExpectThrows([&] { r.QXGetArrayIndexValue(7, 0, 0, &v); }, qxInvalidIndex, kOutOfRange);
    ExpectThrows([&] { r.QXGetArrayInfoCount(7); }, qxInvalidIndex, kOutOfRange);
    ExpectThrows([&] { r.QXGetArrayInfoList(7, axes); }, qxInvalidIndex, kOutOfRange);
    ExpectThrows([&] { r.QXGetArrayInfoList(6, nullptr); }, qxNoMemoryAlloc, "Memory allocation failed");
    // All three indexes are bad too, but the null pointer is reported first. The cast selects the
    // form that takes a double.
    ExpectThrows([&] { r.QXGetArrayIndexValue(7, 9, 9, static_cast<double*>(nullptr)); }, qxNoMemoryAlloc,
                 "Memory allocation failed");
    ExpectThrows([&] { r.QXGetArrayIndexValue(6, 0, 0, text, 0); }, qxNoMemoryAlloc, "Memory allocation failed");
}

// ---- header entries -------------------------------------------------------------------

// Channels 0 to 5; 2 and 5 are header entries (Variables;1;n, single value).
class ReaderHeaderEntries : public ::testing::Test {
protected:
    // Only channels 2 and 5 become header entries. The others test the limits of that rule:
    // channel 1 is a single value but not a "Variables" channel, and channel 4 is one whose middle
    // number is 2 instead of 1.
    void SetUp() override {
        qxkit::Recording rec;
        rec.periods = {{0, 300}};
        rec.Sync(Math(0).name("Speed").dataType(qxkit::dtFloat32), Ramp());
        rec.Single(Math(1).name("Gain").dataType(qxkit::dtInt32), {7});
        rec.Single(qxkit::Channel("Variables;1;0").used(true).name("TestNumb").logicalName("test.no")
                       .dataType(qxkit::dtInt32), {42});
        rec.Sync(Math(3).name("Load").dataType(qxkit::dtFloat32), Ramp());
        rec.Single(qxkit::Channel("Variables;2;0").used(true).name("Other").dataType(qxkit::dtInt32), {5});
        rec.SingleText(qxkit::Channel("Variables;1;1").used(true).name("Operator").logicalName("op.name"), "Ann");
        rec.WriteMultiStream(dir.file("h.dat"));
        qxtest::Open(r, dir.file("h.dat"));
    }

    TempDir dir;
    CQXDataReader r;
};

TEST_F(ReaderHeaderEntries, ListAndItems) {
    ASSERT_EQ(r.QXGetHeaderEntryCount(), 2);
    QXChannel list[2];
    r.QXGetHeaderEntryList(list);
    // Header entries keep their channel indexes as well: places 0 and 1 of this list are channels
    // 2 and 5.
    EXPECT_EQ(list[0].index, 2);
    EXPECT_EQ(list[1].index, 5);
    EXPECT_STREQ(list[1].name, "Operator");
    // Header entries are in no ordinary list.
    QXChannel channels[8];
    // Guards the array of eight records before the list call fills it.
    ASSERT_LE(r.QXGetChannelListCount(), 8);
    r.QXGetChannelList(channels);
    for (int i = 0; i < r.QXGetChannelListCount(); ++i) {
        EXPECT_NE(channels[i].index, 2);
        EXPECT_NE(channels[i].index, 5);
    }
    // The operator's name is the only text channel of this recording, and as a header entry it is
    // left out of the text list.
    EXPECT_EQ(r.QXGetTextChannelListCount(), 0);

    int ch = -1, color, arraySize;
    char name[16], unit[16], description[16];
    r.QXGetHeaderEntryListItem(1, &ch, name, unit, description, &color, &arraySize, 16);
    EXPECT_EQ(ch, 5);
    EXPECT_STREQ(name, "Operator");
    ExpectThrows([&] { r.QXGetHeaderEntryListItem(2, &ch, name, unit, description, &color, &arraySize, 16); },
                 qxInvalidIndex, "Invalid index: Header index out of range");
    ExpectThrows([&] { r.QXGetHeaderEntryList(nullptr); }, qxNoMemoryAlloc, "Memory allocation failed");
}

// Two calls reach the same text by different numbers: QXGetHeaderEntryText takes a channel index,
// QXGetHeaderEntryTextF a place in the header list. Channel 2 is place 0 and channel 5 is place 1.
TEST_F(ReaderHeaderEntries, Texts) {
    char a[32], b[32];
    r.QXGetHeaderEntryText(2, a, sizeof a);
    EXPECT_STREQ(a, "42");
    r.QXGetHeaderEntryTextF(0, b, sizeof b);
    EXPECT_STREQ(b, "42");
    r.QXGetHeaderEntryText(5, a, sizeof a);
    r.QXGetHeaderEntryTextF(1, b, sizeof b);
    EXPECT_STREQ(a, b);
    // The channel-index form reads any channel.
    r.QXGetHeaderEntryText(1, a, sizeof a);
    EXPECT_STREQ(a, "7");

    // A bad place gives "not found" here, while the name and logical name calls say "out of range"
    // for the same mistake. ExpectThrows compares whole messages, so the difference matters.
    ExpectThrows([&] { r.QXGetHeaderEntryTextF(2, b, sizeof b); }, qxInvalidIndex,
                 "Invalid index: Header index not found");
    ExpectThrows([&] { r.QXGetHeaderEntryTextF(-1, b, sizeof b); }, qxInvalidIndex,
                 "Invalid index: Header index not found");
    // This form counts channels, so the first bad index is 6 and the message speaks of the channel
    // index.
    ExpectThrows([&] { r.QXGetHeaderEntryText(6, a, sizeof a); }, qxInvalidIndex, kOutOfRange);
    ExpectThrows([&] { r.QXGetHeaderEntryText(2, nullptr, 8); }, qxNoMemoryAlloc, "Memory allocation failed");
    ExpectThrows([&] { r.QXGetHeaderEntryText(2, a, 0); }, qxNoMemoryAlloc, "Memory allocation failed");
    ExpectThrows([&] { r.QXGetHeaderEntryTextF(0, nullptr, 8); }, qxNoMemoryAlloc, "Memory allocation failed");
}

TEST_F(ReaderHeaderEntries, NamesAndLogicalNames) {
    char text[8];
    // A size of 4 leaves room for three characters and the terminator, so "TestNumb" is cut to
    // "Tes".
    r.QXGetHeaderEntryNameF(0, text, 4);
    EXPECT_STREQ(text, "Tes");
    // Returns the logical name, not the display name "Operator". Its seven characters and the
    // terminator fill the buffer exactly.
    r.QXGetHeaderEntryIDF(1, text, sizeof text);
    EXPECT_STREQ(text, "op.name");
    r.QXGetHeaderEntryIDF(0, text, sizeof text);
    EXPECT_STREQ(text, "test.no");

    std::strcpy(text, "keep");
    // The places on either side of the valid range 0 to 1. The text set above must survive all
    // four refused calls.
    for (int index : {-1, 2}) {
        ExpectThrows([&] { r.QXGetHeaderEntryNameF(index, text, sizeof text); }, qxInvalidIndex,
                     "Invalid index: Header index out of range");
        ExpectThrows([&] { r.QXGetHeaderEntryIDF(index, text, sizeof text); }, qxInvalidIndex,
                     "Invalid index: Header index out of range");
    }
    EXPECT_STREQ(text, "keep");
    ExpectThrows([&] { r.QXGetHeaderEntryNameF(0, text, 0); }, qxNoMemoryAlloc, "Memory allocation failed");
    ExpectThrows([&] { r.QXGetHeaderEntryIDF(0, nullptr, 8); }, qxNoMemoryAlloc, "Memory allocation failed");
}

}  // namespace
