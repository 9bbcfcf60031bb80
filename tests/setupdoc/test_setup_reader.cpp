// Measurement properties, stored channels and the values of channel elements.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "SetupDocFixture.h"
#include "setup/CQXCustomProp.h"
#include "setup/XMLDocument.h"
#include "setup/XMLElement.h"

using qxkit::Channel;
using qxkit::DeviceNode;
using qxkit::SetupBuilder;
using qxkit::XmlNode;
using setupdoc::Named;
using setupdoc::Open;
using setupdoc::OpenXml;

// With no "Devices" element there is nothing to read the values from, so each property must fall
// back to its default, and an empty stored list leaves the model without channels.
TEST(SetupProperties, DefaultsWithoutDevicesElement) {
    const std::string xml = "<System><VelocantSetup><StoredChannels/></VelocantSetup></System>";
    auto o = OpenXml(xml);
    ASSERT_TRUE(o.result);
    const CQXXMLHelper& m = *o.model;
    EXPECT_EQ(m.sampleRate, 1000.0);
    EXPECT_EQ(m.startStoreTime, 0.0);
    EXPECT_EQ(m.externalClock, 0.0);
    EXPECT_EQ(m.blockSize, 100);
    EXPECT_EQ(m.ibRate, 20);
    EXPECT_EQ(m.startingIBLevel, 0);
    EXPECT_EQ(m.dataStoreMode, 0);
    EXPECT_EQ(m.measIndex, -1);
    // The first rate is the block size and the other five repeat the IB rate, so the defaults 100
    // and 20 give 100, 20, 20, 20, 20, 20.
    const int32_t rates[6] = {100, 20, 20, 20, 20, 20};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(m.ibRates[i], rates[i]);
    EXPECT_TRUE(m.channels.empty());
    EXPECT_EQ(m.deviceNameCount, 0);
}

TEST(SetupProperties, ValuesFromDevicesAndTrigger) {
    SetupBuilder sb;
    // Each value differs from its default, so a property that was not read cannot pass by chance.
    sb.sampleRate(2500.5).startStoreTime(45000.25).externalClock(12.5).blockSize(250).ibRate(10).startingIBLevel(1);
    sb.dataStoreMode(2);
    sb.channel(Named("AI;0", "U"));
    auto o = Open(sb);
    ASSERT_TRUE(o.result);
    const CQXXMLHelper& m = *o.model;
    EXPECT_EQ(m.GetRate(), 2500.5);
    EXPECT_EQ(m.startStoreTime, 45000.25);
    EXPECT_EQ(m.externalClock, 12.5);
    EXPECT_EQ(m.blockSize, 250);
    EXPECT_EQ(m.startingIBLevel, 1);
    EXPECT_EQ(m.dataStoreMode, 2);
    // The same rule as for the defaults, now with block size 250 and IB rate 10.
    const int32_t rates[6] = {250, 10, 10, 10, 10, 10};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(m.ibRates[i], rates[i]);
    // a synchronous channel starts at the measurement's starting IB level
    EXPECT_EQ(o.ch(0)->firstIBLevel, 1);
}

// The two documents fail differently. A broken setup document returns false and leaves the model
// empty, while a broken measurement document also returns false but leaves the channels filled. A
// false result therefore does not prove that the model is empty.
TEST(SetupProperties, DocumentsThatDoNotParse) {
    SetupBuilder sb;
    sb.channel(Named("AI;0", "U"));
    const std::string good = sb.toXml();
    {
        // Half a document is a parse failure: it is reported through the result, without an
        // exception, and no partly built channels or tree stay behind.
        auto o = OpenXml(good.substr(0, good.size() / 2));
        EXPECT_FALSE(o.result);
        EXPECT_TRUE(o.model->channels.empty());
        EXPECT_EQ(o.model->document, nullptr);
    }
    {
        auto o = OpenXml("");
        EXPECT_FALSE(o.result);
    }
    {
        // a broken measurement-information document: the model is built all the same
        const std::string meas = "<MeasIndex>3</Meas";
        auto o = OpenXml(good, setupdoc::kCurrentFileVersion, &meas);
        EXPECT_FALSE(o.result);
        ASSERT_EQ(o.model->channels.size(), 1u);
        EXPECT_STREQ(o.ch(0)->name, "U");
    }
    {
        const std::string meas = qxkit::MeasInfoXml(7);
        auto o = OpenXml(good, setupdoc::kCurrentFileVersion, &meas);
        EXPECT_TRUE(o.result);
        EXPECT_EQ(o.model->measIndex, 7);
    }
}

// After closing, the model must be as good as new: owned data gone, pointers null, counts and
// modes back at 0, and ready for another file.
TEST(SetupProperties, CloseFileReleasesModelAndResetsState) {
    SetupBuilder sb;
    sb.startingIBLevel(2).dataStoreMode(1).deviceName(0, "Host");
    sb.channel(Named("AI;0", "U"));
    auto o = Open(sb);
    ASSERT_TRUE(o.result);
    // Checked before closing, since the null expected afterwards would prove nothing if the sizes
    // had never been built.
    ASSERT_NE(o.model->recordSizes, nullptr);
    o.model->CloseFile();
    EXPECT_TRUE(o.model->channels.empty());
    EXPECT_EQ(o.model->recordSizes, nullptr);
    EXPECT_EQ(o.model->document, nullptr);
    EXPECT_EQ(o.model->deviceNames, nullptr);
    EXPECT_EQ(o.model->deviceNameCount, 0);
    EXPECT_EQ(o.model->startingIBLevel, 0);
    EXPECT_EQ(o.model->dataStoreMode, 0);
    // A lookup after closing has to answer null and must not reach a channel that has been
    // released.
    EXPECT_EQ(o.model->FindChannelByQXIndex("AI;0"), nullptr);
    // the same model opens the next file
    qxkit::MemoryStream again(sb.toXml());
    // The count must be 1 and not 2, so nothing of the first file may be carried over into the
    // second.
    EXPECT_TRUE(o.model->OpenAndParseFile(&again, nullptr, setupdoc::kCurrentFileVersion));
    EXPECT_EQ(o.model->channels.size(), 1u);
}

// Every case writes one key into an otherwise plain channel and checks the single field it ends up
// in. The checks capture nothing, which lets them be stored as plain function pointers.
TEST(SetupReader, TypedReadersOfChannelElement) {
    struct Case {
        const char* key;
        const char* text;
        bool (*check)(const CQXChannel*);
    };
    // A flag is true for the word "true" in any letter case; "1" and "TRUE " with a trailing blank
    // give false. "#00FF00" is hexadecimal and equals 65280, but with one digit missing the colour
    // becomes 0. "SRDiv" saturates at 2147483647 where "Range" keeps 64 bits. "Bits" is a number
    // of steps turned into a power of two: 4096 gives 12, and 1000, whose logarithm is about 9.97,
    // gives 10 and not 9.
    const Case cases[] = {
        {"Shown", "TRUE", [](const CQXChannel* c) { return c->shown; }},
        {"Shown", "tRuE", [](const CQXChannel* c) { return c->shown; }},
        {"Shown", "1", [](const CQXChannel* c) { return !c->shown; }},
        {"Shown", "TRUE ", [](const CQXChannel* c) { return !c->shown; }},
        {"Async", "true", [](const CQXChannel* c) { return c->async; }},
        {"DisplayColor", "#00FF00", [](const CQXChannel* c) { return c->displayColor == 65280u; }},
        {"DisplayColor", "65280", [](const CQXChannel* c) { return c->displayColor == 65280u; }},
        {"DisplayColor", "#00FF0", [](const CQXChannel* c) { return c->displayColor == 0u; }},
        {"SRDiv", "99999999999", [](const CQXChannel* c) { return c->srDiv == 2147483647; }},
        {"Range", "5000000000", [](const CQXChannel* c) { return c->range == 5000000000LL; }},
        {"Scale", "2.5e-3", [](const CQXChannel* c) { return c->scale == 2.5e-3; }},
        {"Bits", "4096", [](const CQXChannel* c) { return c->bitsLog == 12; }},
        {"Bits", "1000", [](const CQXChannel* c) { return c->bitsLog == 10; }},
        {"BitsLog", "24", [](const CQXChannel* c) { return c->bitsLog == 24; }},
        {"OrigScale", "4", [](const CQXChannel* c) { return c->hasOrigScale && c->origScale == 4.0; }},
        // a key is matched ignoring letter case
        {"displaycolor", "#0000FF", [](const CQXChannel* c) { return c->displayColor == 255u; }},
    };
    for (const Case& k : cases) {
        SetupBuilder sb;
        // The element must be marked used, or it would not be read and the open would throw.
        sb.channel(Channel("AI;0").used(true).set(k.key, std::string(k.text)));
        auto o = Open(sb);
        ASSERT_TRUE(o.result) << k.key;
        EXPECT_TRUE(k.check(o.ch(0))) << k.key << " = '" << k.text << "'";
    }
}

// These are the values of a channel that gives nothing but its path and "Used". A missing "Shown"
// reads as true, although a "Shown" with an unrecognised text reads as false, so absence and bad
// text are different cases.
TEST(SetupReader, ChannelDefaults) {
    SetupBuilder sb;
    sb.channel(Channel("AI;0").used(true));
    auto o = Open(sb);
    ASSERT_TRUE(o.result);
    const CQXChannel* c = o.ch(0);
    EXPECT_STREQ(c->name, "");
    EXPECT_STREQ(c->unit, "");
    EXPECT_EQ(c->dataType, 2);
    EXPECT_EQ(c->srDiv, 1);
    EXPECT_EQ(c->scale, 1.0);
    EXPECT_EQ(c->offset, 0.0);
    // The original scale reads 1.0 when it is missing, so the flag is what tells a missing value
    // from a written 1.
    EXPECT_FALSE(c->hasOrigScale);
    EXPECT_EQ(c->origScale, 1.0);
    EXPECT_FALSE(c->async);
    EXPECT_FALSE(c->singleValue);
    EXPECT_TRUE(c->shown);
    EXPECT_EQ(c->expectedAsyncRate, 100.0);
    EXPECT_EQ(c->bitCount, 16);
    EXPECT_EQ(c->bitsLog, 16);  // from the default "Bits" 65536
    EXPECT_EQ(c->bitLength, 15);
    EXPECT_EQ(c->dlc, 4);
    EXPECT_EQ(c->realScale, 1.0);
    EXPECT_EQ(c->secondScale, 1.0);
    EXPECT_EQ(c->amplScale, 1.0);
    EXPECT_EQ(c->range, 0);
    EXPECT_EQ(c->asyncSamples, 0);
    EXPECT_EQ(c->offlineInfo, nullptr);
    EXPECT_TRUE(c->filled);
    EXPECT_EQ(c->number, 0);
    EXPECT_STREQ(c->indexText, "AI;0");
}

// 6000000000 does not fit 32 bits; cut to them it would become 1705032704. The small count next to
// it makes sure that ordinary values read the same way.
TEST(SetupReader, AsyncSamplesBeyond32Bits) {
    SetupBuilder sb;
    sb.channel(Channel("AI;0").used(true).async(true).asyncSamples(6000000000LL));
    sb.channel(Channel("AI;1").used(true).async(true).asyncSamples(12345));
    auto o = Open(sb);
    ASSERT_TRUE(o.result);
    EXPECT_EQ(o.ch(0)->asyncSamples, 6000000000LL);
    EXPECT_EQ(o.ch(1)->asyncSamples, 12345);
}

// The limits are one below 100, 20, 200 and 32, which leaves room for the closing zero. Longer
// text is cut without an error.
TEST(SetupReader, TextsAreCutToTheirFields) {
    const std::string longName(150, 'n'), longUnit(40, 'u'), longDesc(300, 'd');
    // This path has 63 characters, of which the index field keeps "AI;" and 28 sevens. indexText
    // still holds all 63.
    const std::string longIndex = "AI;" + std::string(60, '7');
    SetupBuilder sb;
    sb.channel(Channel("AI;0").used(true).name(longName).unit(longUnit).description(longDesc));
    sb.channel(Channel(longIndex).used(true).name("L"));
    auto o = Open(sb);
    ASSERT_TRUE(o.result);
    EXPECT_EQ(std::strlen(o.ch(0)->name), 99u);
    EXPECT_EQ(std::strlen(o.ch(0)->unit), 19u);
    EXPECT_EQ(std::strlen(o.ch(0)->description), 199u);
    // the index is cut to 31 characters on both sides of the lookup
    EXPECT_EQ(std::strlen(o.ch(1)->index), 31u);
    EXPECT_EQ(std::string(o.ch(1)->index), longIndex.substr(0, 31));
    // The name arrives only if the cut path of the element matched the cut path in the stored
    // list.
    EXPECT_STREQ(o.ch(1)->name, "L");
    EXPECT_EQ(std::string(o.ch(1)->indexText), longIndex);
}

TEST(SetupReader, ElementsWithTheSameIndexFillStoredChannelsInOrder) {
    SetupBuilder sb;
    // Two listed elements put AI;0 into the stored list twice. The third is unlisted, so there are
    // three elements for two channels.
    sb.device(XmlNode("Group")
                  .add(Named("AI;0", "first").node())
                  .add(Named("AI;0", "second").node())
                  .add(Named("AI;0", "third").unlisted().node()));
    auto o = Open(sb);
    ASSERT_TRUE(o.result);
    ASSERT_EQ(o.model->channels.size(), 2u);
    EXPECT_STREQ(o.ch(0)->name, "first");
    EXPECT_STREQ(o.ch(1)->name, "second");
    // The second argument of find picks among channels with the same path, counting from 0 in list
    // order, and gives null past the last one.
    EXPECT_EQ(o.find("AI;0", 0), o.ch(0));
    EXPECT_EQ(o.find("AI;0", 1), o.ch(1));
    EXPECT_EQ(o.find("AI;0", 2), nullptr);
    // the third element finds no unfilled channel
    XMLElement* root = o.model->document->GetRootElement();
    // GetRootElement gives a node above the document's own top element, so the path starts by
    // looking up "System" in it.
    XMLElement* group = root->GetElementInSection("System")
                            ->GetElementInSection("VelocantSetup")
                            ->GetElementInSection("Devices")
                            ->GetElementInSection("Group");
    ASSERT_NE(group, nullptr);
    // Both AI;0 channels are filled by now, so offering the third element once more must return
    // null and leave them as they are.
    EXPECT_EQ(o.model->FillChannel(group->GetChild(2), nullptr), nullptr);
}

// Channel elements meet the stored list in any order: each fills the first
// unfilled stored channel of its path, whatever came before it.
TEST(SetupReader, ElementsInAnyOrderFillTheFirstUnfilledChannelOfTheirPath) {
    // The element's path, the name it carries and whether it is marked as used; an unused element
    // must not take up a stored channel.
    struct Element {
        const char* index;
        const char* name;
        bool used;
    };
    struct Case {
        const char* what;
        std::vector<const char*> stored;
        std::vector<Element> elements;
        std::vector<const char*> names;  // per stored channel, in list order
    };
    // In the repeated-path case the list is AI;0, AI;1, AI;0. Element x takes the first AI;0, y
    // has to pass over AI;1 to reach the last entry, and z then goes back to AI;1, giving x, z, y.
    // A search that only moved forward from the last match would miss z. In the unused case, "off"
    // leaves AI;1 free for b. In the numeric cases, group 1 means the same as AI.
    const Case cases[] = {
        {"list order", {"AI;0", "AI;1", "AI;2"}, {{"AI;0", "a", true}, {"AI;1", "b", true}, {"AI;2", "c", true}},
         {"a", "b", "c"}},
        {"reverse order", {"AI;0", "AI;1", "AI;2"}, {{"AI;2", "c", true}, {"AI;1", "b", true}, {"AI;0", "a", true}},
         {"a", "b", "c"}},
        {"a repeated path between others",
         {"AI;0", "AI;1", "AI;0"},
         {{"AI;0", "x", true}, {"AI;0", "y", true}, {"AI;1", "z", true}},
         {"x", "z", "y"}},
        {"the second of a path comes first in the list",
         {"AI;1", "AI;0", "AI;1"},
         {{"AI;0", "a", true}, {"AI;1", "b", true}, {"AI;1", "c", true}},
         {"b", "a", "c"}},
        {"an unused element for the next channel",
         {"AI;0", "AI;1"},
         {{"AI;0", "a", true}, {"AI;1", "off", false}, {"AI;1", "b", true}},
         {"a", "b"}},
        {"a numeric group element", {"AI;0", "AI;1"}, {{"AI;0", "a", true}, {"1;1", "b", true}}, {"a", "b"}},
        {"a numeric group element in the list", {"1;0", "AI;1"}, {{"AI;0", "a", true}, {"AI;1", "b", true}},
         {"a", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetupBuilder sb;
        // The stored list is written by hand and the elements below are unlisted, so the list
        // order and the element order can differ freely.
        for (const char* index : c.stored) sb.storedRaw(XmlNode("Channel").attr("Index", index));
        XmlNode group("Group");
        for (const Element& e : c.elements) group.add(Channel(e.index).used(e.used).name(e.name).unlisted().node());
        sb.device(group);
        auto o = Open(sb);
        ASSERT_TRUE(o.result);
        ASSERT_EQ(o.model->channels.size(), c.names.size());
        for (size_t i = 0; i < c.names.size(); ++i) EXPECT_STREQ(o.ch(i)->name, c.names[i]) << "channel " << i;
    }
}

// Group number 1 and the keyword AI name the same group. The number may stand in the stored list
// or in the path asked for, and both are brought to the keyword form before they are compared.
TEST(SetupReader, NumericGroupElementFindsKeywordPath) {
    SetupBuilder sb;
    sb.storedRaw(XmlNode("Channel").attr("Index", "1;5"));
    sb.device(XmlNode("Group").add(Channel("AI;5").used(true).name("five").unlisted().node()));
    sb.channel(Named("AI;3", "a"));
    auto o = Open(sb);
    ASSERT_TRUE(o.result);
    // the stored path is kept with the keyword
    ASSERT_NE(o.find("AI;5"), nullptr);
    EXPECT_STREQ(o.find("AI;5")->index, "AI;5");
    EXPECT_EQ(o.find("1;5"), o.find("AI;5"));
    EXPECT_STREQ(o.find("AI;5")->name, "five");
    // This channel was stored with the keyword, so here it is the lookup that translates the
    // number.
    EXPECT_EQ(o.find("1;3"), o.find("AI;3"));
    EXPECT_EQ(o.find("AI;4"), nullptr);
}

// An element without "Used" counts as unused. Neither kind fills its channel, and a stored channel
// left unfilled makes the whole file corrupt.
TEST(SetupReader, UnusedOrUnstoredElementsAreNotRead) {
    {
        SetupBuilder sb;
        sb.channel(Channel("AI;0").used(false).name("off"));
        EXPECT_THROW(Open(sb), FileCorruptException);
    }
    {
        SetupBuilder sb;
        sb.channel(Channel("AI;0").name("no Used element"));
        EXPECT_THROW(Open(sb), FileCorruptException);
    }
    {
        SetupBuilder sb;
        // The first element matches the path but is marked as not stored, so it must leave the
        // channel free for the second one.
        sb.device(XmlNode("Group")
                      .add(Channel("AI;0").used(true).stored(false).name("unstored").node())
                      .add(Channel("AI;0").used(true).name("stored").unlisted().node()));
        auto o = Open(sb);
        ASSERT_TRUE(o.result);
        EXPECT_STREQ(o.ch(0)->name, "stored");
    }
    {
        SetupBuilder sb;
        sb.channel(Named("AI;0", "a")).storedOnly("AI;1");
        // A plain check for the exception type would not do here, because the status and the
        // message it carries are compared as well.
        try {
            Open(sb);
            FAIL() << "a stored channel without element must make the file corrupt";
        } catch (const FileCorruptException& e) {
            EXPECT_EQ(e.status, qxFileCorrupt);
            EXPECT_STREQ(e.what(), "File is corrupted or has invalid format");
        }
    }
}

// The channel number less 100 selects the device name: 103 takes name 3 and 100 takes name 0.
// Number 105 gives 5, past the last index 4, and 99 gives -1; both end with an empty name and no
// error.
TEST(SetupReader, DeviceNamesOfSystemMonitorChannels) {
    SetupBuilder sb;
    // Names with index 9 or -1 have no place among the five and are dropped. Index 2 gets no name
    // here and must read as an empty text, not as null.
    sb.deviceName(0, "zero").deviceName(3, "three").deviceName(9, "out of range").deviceName(-1, "no index");
    sb.deviceName(1, std::string(150, 'x'));
    sb.setupChild(XmlNode("SystemMonitor")
                      .add(Named("System Monitor;103", "cpu").node())
                      .add(Named("System Monitor;101", "long").node())
                      .add(Named("1000000;100", "numeric").node())
                      .add(Named("System Monitor;105", "none").node())
                      .add(Named("System Monitor;99", "below").node()));
    auto o = Open(sb);
    ASSERT_TRUE(o.result);
    ASSERT_EQ(o.model->deviceNameCount, 5);
    EXPECT_STREQ(o.model->deviceNames[2], "");
    EXPECT_STREQ(o.find("System Monitor;103")->deviceName, "three");
    EXPECT_EQ(std::strlen(o.find("System Monitor;101")->deviceName), 99u);
    EXPECT_STREQ(o.find("System Monitor;100")->deviceName, "zero");
    EXPECT_STREQ(o.find("System Monitor;105")->deviceName, "");
    EXPECT_STREQ(o.find("System Monitor;99")->deviceName, "");
    // The device name goes in front of the long name, in the way a math module's name does.
    EXPECT_STREQ(o.find("System Monitor;103")->longName, "three/cpu");
}

TEST(SetupReader, SerialisedElementAndProperties) {
    SetupBuilder sb;
    sb.channel(Named("AI;0", "with props").properties(XmlNode("P").add("Gain", 3)));
    sb.channel(Named("AI;1", "plain"));
    auto o = Open(sb);
    ASSERT_TRUE(o.result);
    const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    const std::string x0 = o.ch(0)->GetChannelXML();
    EXPECT_EQ(x0.compare(0, decl.size(), decl), 0);
    // The tag is searched without its closing bracket because attributes may follow the name.
    EXPECT_NE(x0.find("<OutputChannel"), std::string::npos);
    EXPECT_NE(x0.find("with props"), std::string::npos);
    ASSERT_NE(o.ch(0)->GetPropertiesXML(), nullptr);
    const std::string p0 = o.ch(0)->GetPropertiesXML();
    // The 11 added to the length are the characters of "<Properties", so the element must come
    // directly after the declaration with nothing in between.
    EXPECT_EQ(p0.compare(0, decl.size() + 11, decl + "<Properties"), 0);
    EXPECT_NE(p0.find("Gain"), std::string::npos);
    // A channel without properties gives null, not an empty document, so callers have to test for
    // it.
    EXPECT_EQ(o.ch(1)->GetPropertiesXML(), nullptr);
    // the serialised text is itself a document whose element reads back
    XMLDocument again(x0.c_str());
    // Parsing the text again shows that it is complete: a missing closing tag would fail here,
    // where the searches above would not notice.
    ASSERT_TRUE(again.IntegrityTest());
    char name[100];
    CQXXMLHelper::ReadString(again.GetRootElement()->GetChild(0), "Name", name, sizeof name, "");
    EXPECT_STREQ(name, "with props");
}

// The type tells which member of value holds the data: 1 for integers and ids, 2 for floating
// point, 3 for text.
TEST(SetupReader, CustomProperties) {
    SetupBuilder sb;
    sb.channel(Named("AI;0", "c")
                   .customInt("count", 6000000000LL)
                   .customId("id", 42)
                   .customFloat("gain", 1.25)
                   .customString("text", "hello")
                   .customString("toolong", std::string(100, 's'))
                   .customString("fits", std::string(99, 'f')));
    // only the first "CustomProps" counts; entries without "Key" and other
    // elements are not properties; a later value element overrides
    XmlNode raw("CustomProps");
    raw.add(XmlNode("Prop").add("Int", 1));
    // "Int" sets type 1 and 5 first, then "Float" replaces both, so the property ends with type 2
    // and 0.5.
    raw.add(XmlNode("Prop").attr("Key", "both").add("Int", 5).add("Float", 0.5));
    raw.add(XmlNode("Other").attr("Key", "x").add("Int", 2));
    sb.channel(Named("AI;1", "r").child(raw).customInt("ignored", 3));
    auto o = Open(sb);
    ASSERT_TRUE(o.result);
    const auto& props = o.find("AI;0")->customProps;
    ASSERT_EQ(props.size(), 6u);
    EXPECT_STREQ(props[0]->key, "count");
    EXPECT_EQ(props[0]->type, 1);
    EXPECT_EQ(props[0]->value.intValue, 6000000000LL);
    EXPECT_STREQ(props[1]->key, "id");
    EXPECT_EQ(props[1]->type, 1);
    EXPECT_EQ(props[1]->value.intValue, 42);
    EXPECT_EQ(props[2]->type, 2);
    EXPECT_EQ(props[2]->value.floatValue, 1.25);
    EXPECT_EQ(props[3]->type, 3);
    EXPECT_STREQ(props[3]->value.stringValue, "hello");
    // The property with the overlong text stays in the list with its key and type; just the text
    // is lost. This differs from names and units, which are cut to their field.
    EXPECT_EQ(props[4]->type, 3);
    EXPECT_STREQ(props[4]->value.stringValue, "");  // longer than 99 characters: left empty
    EXPECT_EQ(std::strlen(props[5]->value.stringValue), 99u);
    const auto& r = o.find("AI;1")->customProps;
    ASSERT_EQ(r.size(), 1u);
    EXPECT_STREQ(r[0]->key, "both");
    EXPECT_EQ(r[0]->type, 2);
    EXPECT_EQ(r[0]->value.floatValue, 0.5);
}

// Scale, offset and range can be set on the element around a channel and then apply to the
// channels in it. The parent's "CustomRange" of 5000000000 wins over the channel's own "Range" of
// 10, while AI;1, outside the "Amp", keeps its 10 and the defaults.
TEST(SetupReader, ParentElementValues) {
    SetupBuilder sb;
    sb.device(XmlNode("Amp")
                  .add("AmplScale", 2.0)
                  .add("AmplOffset", 0.5)
                  .add("CustomRange", 5000000000LL)
                  .add("UseCustomScaleForSingleValues", true)
                  .add(Named("AI;0", "a").set("Range", 10).node()));
    sb.channel(Named("AI;1", "b").set("Range", 10));
    auto o = Open(sb);
    ASSERT_TRUE(o.result);
    const CQXChannel* a = o.find("AI;0");
    EXPECT_EQ(a->amplScale, 2.0);
    EXPECT_EQ(a->amplOffset, 0.5);
    EXPECT_EQ(a->range, 5000000000LL);
    EXPECT_TRUE(a->useCustomScaleForSingleValues);
    const CQXChannel* b = o.find("AI;1");
    EXPECT_EQ(b->amplScale, 1.0);
    EXPECT_EQ(b->range, 10);
    EXPECT_FALSE(b->useCustomScaleForSingleValues);
}

// The texts are written when first asked for and kept: asking again gives
// the same text. A channel filled again (a port element found by the path of
// a channel already filled) gives the text of the element that filled it
// last, its properties included.
TEST(SetupReader, SerialisedTextsFollowTheLastFill) {
    SetupBuilder sb;
    XmlNode dev = DeviceNode("DI");
    dev.add(Named("DI;3", "first")
                .properties(XmlNode("P").add("Gain", 1))
                .node("Port")
                .attr("Index", "3")
                .attr("DICount", "8"));
    // An ordinary channel refuses a further element once it is filled, but a port is found by path
    // and filled again, so the second element replaces the first.
    dev.add(Named("DI;3", "second").unlisted().node("Port").attr("Index", "3").attr("DICount", "8"));
    sb.device(dev);
    auto o = Open(sb);
    ASSERT_TRUE(o.result);
    CQXChannel* port = o.find("DI;3");
    ASSERT_NE(port, nullptr);
    EXPECT_STREQ(port->name, "second");
    const char* xml = port->GetChannelXML();
    ASSERT_NE(xml, nullptr);
    EXPECT_NE(std::strstr(xml, "second"), nullptr);
    EXPECT_EQ(std::strstr(xml, "first"), nullptr);
    // The same pointer, not just an equal text: the text is written once and callers may hold on
    // to it between calls.
    EXPECT_EQ(port->GetChannelXML(), xml);
    // The second element has no properties, so those of the first must not remain.
    EXPECT_EQ(port->GetPropertiesXML(), nullptr);
}

// A setup document larger than the reader first trusts a stream's size
// with is read whole: a channel element placed after 17 MB of text reads.
TEST(SetupReader, LargeDocumentReadsWhole) {
    SetupBuilder sb;
    // The description alone is 17825792 characters, and the second channel comes after it. If
    // reading stopped early, AI;1 would be lost or the document would not parse.
    sb.channel(Named("AI;0", "long").description(std::string(17u << 20, 'x')));
    sb.channel(Named("AI;1", "after"));
    auto o = Open(sb);
    ASSERT_TRUE(o.result);
    ASSERT_NE(o.find("AI;1"), nullptr);
    EXPECT_STREQ(o.find("AI;1")->name, "after");
    EXPECT_EQ(std::string(o.find("AI;0")->description), std::string(199, 'x'));
}

// The setup text ends at its first zero byte, wherever the stream puts it:
// what follows is not read, and a zero byte inside the document cuts it.
TEST(SetupReader, SetupTextEndsAtItsFirstZeroByte) {
    SetupBuilder sb;
    sb.channel(Named("AI;0", "zero"));
    const std::string xml = sb.toXml();
    SetupBuilder large;  // longer than the pieces the stream is read in
    large.channel(Named("AI;0", "zero").description(std::string((5u << 20) / 4, 'x')));
    // The zero byte is built as a string of its own because a literal starting with it would be
    // taken as empty.
    const std::string garbage = std::string(1, '\0') + "<not xml<<";
    struct Case {
        const char* what;
        std::string text;
        bool opens;
    };
    // The padding is 1572864 blanks and the long description 1310720 characters, so in these cases
    // the zero byte lies beyond the first megabyte. A zero byte in the middle leaves half a
    // document, which fails like any truncated one.
    const Case cases[] = {
        {"right after the document", xml + garbage, true},
        {"after white space beyond the first megabyte", xml + std::string((3u << 20) / 2, ' ') + garbage, true},
        {"right after a document longer than a megabyte", large.toXml() + garbage, true},
        {"inside the document", xml.substr(0, xml.size() / 2) + garbage + xml.substr(xml.size() / 2), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto o = OpenXml(c.text);
        EXPECT_EQ(o.result, c.opens);
        if (!c.opens) continue;
        ASSERT_NE(o.find("AI;0"), nullptr);
        EXPECT_STREQ(o.find("AI;0")->name, "zero");
        // Once the tree is gone, the channel's text has to be written from the kept setup text, so
        // this also checks that the kept text and the positions in it are right.
        o.model->ReleaseDocument();
        const char* text = o.find("AI;0")->GetChannelXML();
        ASSERT_NE(text, nullptr);
        EXPECT_NE(std::strstr(text, "<Name>zero</Name>"), nullptr) << text;
    }
}

// An empty element counts as present for text, giving "" and not the default, but as missing for
// numbers, which fall back to the default.
TEST(SetupReader, TypedReadersOnMissingAndEmptyChildren) {
    XMLDocument doc("<E><Empty/><S>abc</S><N>-17</N></E>");
    XMLElement* e = doc.GetRootElement()->GetChild(0);
    char buf[8];
    CQXXMLHelper::ReadString(e, "Missing", buf, sizeof buf, "def");
    EXPECT_STREQ(buf, "def");
    CQXXMLHelper::ReadString(e, "Empty", buf, sizeof buf, "def");
    EXPECT_STREQ(buf, "");
    // The size includes the closing zero, so three bytes hold "ab". The lower-case key also finds
    // the element "S".
    CQXXMLHelper::ReadString(e, "s", buf, 3, "def");
    EXPECT_STREQ(buf, "ab");
    EXPECT_EQ(CQXXMLHelper::ReadStringLength(e, "S"), 3);
    EXPECT_EQ(CQXXMLHelper::ReadStringLength(e, "Empty"), 0);
    EXPECT_EQ(CQXXMLHelper::ReadInteger(e, "Empty", 5), 5);
    EXPECT_EQ(CQXXMLHelper::ReadInteger(e, "N", 5), -17);
    EXPECT_EQ(CQXXMLHelper::ReadInt64(e, "N", 5), -17);
    // A null element is allowed and gives the default.
    EXPECT_EQ(CQXXMLHelper::ReadDouble(nullptr, "N", 2.5), 2.5);
    // The caller owns the returned array and frees it with delete[], even when it holds nothing
    // but a copy of the default.
    char* a = CQXXMLHelper::AllocateAndReadString(e, "Missing", "d");
    char* b = CQXXMLHelper::AllocateAndReadString(e, "Empty", "d");
    EXPECT_STREQ(a, "d");
    EXPECT_STREQ(b, "");
    delete[] a;
    delete[] b;
}

// Numbers are read as the C library reads them (strtod; strtoll saturated
// to 32 bits), whatever the form of the text: plain decimals, forms the C
// library alone accepts, texts with trailing characters, values out of
// range and decimals that are hard to round.
TEST(SetupReader, NumbersReadAsTheCLibraryReadsThem) {
    // Some of these sit where a fast path could go wrong. 9007199254740993 is 2 to the power 53
    // plus 1, which a double cannot hold, and the tie goes to 9007199254740992. "0x1A" is 26 as a
    // double but 0 as a decimal integer, and "1.5e3" is 1500 as a double but 1 as an integer.
    const char* const texts[] = {
        "0", "-0", "7", "-17", "007", "0.001", "1.5e3", "1.5E+3", "2e-3", "1.", ".5", "-.5", "1.e5", "1e",
        "1e+", "12abc", "1,5", " 42", "\t-3", "+5", "-", ".", "e5", "0x1A", "-0x10", "0x1p3", "inf", "-Infinity",
        "nan", "1e308", "1e309", "-1e309", "4.9e-324", "2e-324", "1e-400", "2147483647", "2147483648",
        "-2147483648", "-2147483649", "999999999999999999", "9999999999999999999", "123456789012345678901234567890",
        "9007199254740993", "123456789012345", "1234567890123456", "0.123456789012345", "12345678901234.5",
        "0.000000000000001", "3.14159265358979", "-0.000", "2.675", "0.3", "98765.4321", "1.2.3", "1e23", "2.2250738585072011e-308", "2.2250738585072012e-308",
        "0.1000000000000000055511151231257827021181583404541015625", "0.30000000000000004441",
        "179769313486231580793728971405303415079934132710037826936173778980444968292764750946649017977587207096330286416692887910946555547851940402630657488671505820681908902000708383676273854845817711531764475730270069855571366959622842914819860834936475292719074168444365510704342711559699508093042880177904174497791.9999999"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        XMLDocument doc(("<E><V>" + std::string(text) + "</V></E>").c_str());
        XMLElement* e = doc.GetRootElement()->GetChild(0);
        // The expected value is taken from the text as the parser kept it, so any change the
        // parser makes to white space does not count as a reading error.
        const char* stored = e->GetChild(0)->GetFirstContentText();  // the text as parsed
        ASSERT_NE(stored, nullptr);
        const double expected = std::strtod(stored, nullptr);
        const double got = CQXXMLHelper::ReadDouble(e, "V", 99.0);
        uint64_t a, b;
        // The bits are compared, not the values: nan is unequal to itself, and -0 and 0 would pass
        // as equal.
        std::memcpy(&a, &expected, sizeof a);
        std::memcpy(&b, &got, sizeof b);
        EXPECT_EQ(a, b) << expected << " " << got;
        const long long ll = std::strtoll(stored, nullptr, 10);
        // Two limits apply in turn: strtoll stops at the 64-bit range, then the result is held to
        // 32 bits. So 2147483648 becomes 2147483647, and so does 9999999999999999999.
        const int32_t clamped = ll > INT32_MAX ? INT32_MAX : ll < INT32_MIN ? INT32_MIN : static_cast<int32_t>(ll);
        EXPECT_EQ(CQXXMLHelper::ReadInteger(e, "V", 99), clamped);
    }
}

// Element names are matched in any letter case, but an attribute's value must match exactly, so
// "b" finds nothing. The last argument counts the matches from 0: the two elements of type B are 0
// and 1, and 2 gives null.
TEST(SetupReader, FindElementForms) {
    XMLDocument doc("<E><Dev Type='A'/><dev Type='B'/><DEV Type='B'/><Dev/></E>");
    XMLElement* e = doc.GetRootElement()->GetChild(0);
    EXPECT_EQ(CQXXMLHelper::FindElement(e, "DEV"), e->GetChild(0));
    EXPECT_EQ(CQXXMLHelper::FindElement(e, "Dev", "Type", "B", 0), e->GetChild(1));
    EXPECT_EQ(CQXXMLHelper::FindElement(e, "Dev", "Type", "B", 1), e->GetChild(2));
    EXPECT_EQ(CQXXMLHelper::FindElement(e, "Dev", "Type", "B", 2), nullptr);
    EXPECT_EQ(CQXXMLHelper::FindElement(e, "Dev", "Type", "b", 0), nullptr);
    EXPECT_TRUE(CQXXMLHelper::HasAttribute(e->GetChild(0), "Type"));
    EXPECT_FALSE(CQXXMLHelper::HasAttribute(e->GetChild(3), "Type"));
    EXPECT_TRUE(CQXXMLHelper::IsNodeName(e->GetChild(2), "dev"));
}

// The results inside the loops are not checked, since many outcomes are acceptable. What must not
// happen is a crash or an exception of another type, which would end the test.
TEST(SetupReader, TruncatedAndDamagedDocumentsFailCleanly) {
    SetupBuilder sb;
    sb.writeLayout().deviceName(0, "host");
    sb.channel(Named("AI;0", "a").dataType(qxkit::dtFloat32).customFloat("k", 2.0).axis(qxkit::Axis::Linear(4, 0, 1)));
    sb.device(DeviceNode("DI")
                  .add(Named("DI;0", "port").node("Port").attr("Index", "0").attr("DICount", "8"))
                  .add(Named("DI;0;1", "bit").decoded().node()));
    sb.variable(Channel("Variables;1;0").name("v"));
    const std::string xml = sb.toXml();
    // every prefix either opens, is refused, or is a corrupt file
    for (size_t n = 0; n < xml.size(); n += 7) {
        try {
            OpenXml(xml.substr(0, n));
        } catch (const FileCorruptException&) {
        }
    }
    // damaged bytes at many places
    for (size_t at = 0; at < xml.size(); at += 11) {
        std::string bad = xml;
        // The exclusive or always changes the byte. It turns "<" into "f", which breaks a tag, and
        // "Z" into a zero byte, which ends the text there.
        bad[at] = static_cast<char>(bad[at] ^ 0x5A);
        try {
            OpenXml(bad);
        } catch (const FileCorruptException&) {
        }
    }
    // The undamaged document must still open; otherwise the loops would have been working on a
    // text that was bad from the start.
    EXPECT_TRUE(OpenXml(xml).result);
}

// Freeing the parsed tree once the model is built keeps every channel's XML
// texts as the tree gave them: each is written again from where its element
// lay in the setup text, whatever text, comments, CDATA or closing tags
// follow it there. A text written before the release stays as it is.
TEST(SetupReader, SerialisedTextsSurviveReleasingTheDocument) {
    SetupBuilder sb;
    XmlNode ai = DeviceNode("AI");
    // The values hold markup characters, quotes and a line break, all of which can come out
    // differently when text is written again from the source and not from the tree.
    ai.add(Named("AI;0", "first & <second>")
               .set("Description", "line one\r\nline \"two\"")
               .properties(XmlNode("P").add("Gain", 3).add("Note", "it's 'quoted' & <escaped>"))
               .node());
    ai.add(Named("AI;1", "middle").node());
    ai.add(Named("AI;2", "last of its device").properties(XmlNode("P").add("Gain", 4)).node());
    sb.device(ai);
    XmlNode di = DeviceNode("DI");
    di.add(Named("DI;3", "first fill").properties(XmlNode("P").add("Gain", 1)).node("Port").attr("Index", "3").attr(
        "DICount", "8"));
    di.add(Named("DI;3", "second fill").unlisted().node("Port").attr("Index", "3").attr("DICount", "8"));
    sb.device(di);
    std::string xml = sb.toXml();
    // After the first channel: a comment holding closing tags, plain text
    // and a CDATA section, all before the next element.
    const size_t first = xml.find("</OutputChannel>");
    ASSERT_NE(first, std::string::npos);
    // The closing tags in the comment and in the CDATA section are only text. A search for the
    // next closing tag that took them for real would end the first channel's element in the wrong
    // place.
    xml.insert(first + std::strlen("</OutputChannel>"),
               "<!-- </OutputChannel></Device> -->stray text<![CDATA[ </Device> <x> ]]>");

    // Two models are built from the same text: one keeps its tree as the reference, the other
    // releases it, and their texts are compared channel by channel.
    auto kept = OpenXml(xml);
    auto released = OpenXml(xml);
    ASSERT_TRUE(kept.result);
    ASSERT_TRUE(released.result);
    // Three analog channels and one port make four; the port's second element is unlisted and adds
    // no entry.
    ASSERT_EQ(released.model->channels.size(), 4u);
    // Asked for before the release, so this text comes from the tree. The pointer must still be
    // valid and unchanged afterwards.
    const char* early = released.ch(1)->GetChannelXML();
    ASSERT_NE(early, nullptr);
    released.model->ReleaseDocument();
    EXPECT_EQ(released.model->document, nullptr);
    EXPECT_EQ(released.ch(1)->GetChannelXML(), early);

    for (size_t i = 0; i < kept.model->channels.size(); ++i) {
        SCOPED_TRACE(kept.ch(i)->index);
        const char* before = kept.ch(i)->GetChannelXML();
        const char* after = released.ch(i)->GetChannelXML();
        ASSERT_NE(before, nullptr);
        ASSERT_NE(after, nullptr);
        EXPECT_STREQ(after, before);
        const char* propsBefore = kept.ch(i)->GetPropertiesXML();
        const char* propsAfter = released.ch(i)->GetPropertiesXML();
        // Both must be null or neither, which has to be settled before the texts themselves are
        // compared.
        ASSERT_EQ(propsAfter == nullptr, propsBefore == nullptr);
        if (propsBefore != nullptr) {
            EXPECT_STREQ(propsAfter, propsBefore);
        }
    }
    // the port gives the element that filled it last, as before
    EXPECT_NE(std::strstr(released.find("DI;3")->GetChannelXML(), "second fill"), nullptr);
    // The markup characters must still be escaped in the text written after the release, or it
    // would not parse as XML again.
    EXPECT_NE(std::strstr(released.find("AI;0")->GetPropertiesXML(), "&lt;escaped&gt;"), nullptr);
    // the same model opens the next file after a release
    qxkit::MemoryStream again(sb.toXml());
    // Opening again replaces the setup text that the released channels were written from, so four
    // fresh channels have to be in place afterwards, not eight.
    EXPECT_TRUE(released.model->OpenAndParseFile(&again, nullptr, setupdoc::kCurrentFileVersion));
    EXPECT_EQ(released.model->channels.size(), 4u);
}
