// The walk of the device tree: which elements fill which channels, and what
// each kind of device adds to them.
#include "SetupDocFixture.h"
#include "setup/CQXOfflineInfo.h"

using qxkit::Channel;
using qxkit::DeviceNode;
using qxkit::SetupBuilder;
using qxkit::XmlNode;
using setupdoc::Named;
using setupdoc::Open;

namespace {

// An element that fills the channel when the walk did not fill it before:
// the channel's name then tells which element was read.
XmlNode Fallback(const std::string& index) { return Named(index, "fallback").unlisted().node(); }

}  // namespace

// A stored channel that no element fills makes Open throw, so Video;0 and Video;3, which the walk
// passes over here, need their fallbacks for the document to open at all.
TEST(DeviceFamilies, FirstVideoDeviceReadsTheSecond) {
    SetupBuilder sb;
    sb.device(XmlNode("Rack")
                  .add(DeviceNode("Video").add(Named("Video;0", "first device").node("Slot")))
                  .add(DeviceNode("Video")
                           .add(Named("Video;1", "second device").node("Slot"))
                           .add(Named("Video;2", "walked").node()))
                  .add(DeviceNode("Video").add(Named("Video;3", "third slot").node("Slot"))));
    // The order matters: a fallback placed before the Rack would fill its channel first and hide
    // whether the Rack's own element is read. Being unlisted, it adds no second entry to the
    // stored list.
    sb.device(XmlNode("Later").add(Fallback("Video;0")).add(Fallback("Video;3")));
    auto o = Open(sb);
    ASSERT_TRUE(o.result);
    EXPECT_STREQ(o.find("Video;0")->name, "fallback");       // the first device is not read
    EXPECT_STREQ(o.find("Video;1")->name, "second device");  // read as the video device
    EXPECT_STREQ(o.find("Video;2")->name, "walked");         // the second walked as a plain device
    EXPECT_STREQ(o.find("Video;3")->name, "fallback");       // a slot is no channel element of a plain walk
}

// The outcome depends on what the walk has already met: a plain "Plugins" element is read as long
// as no Plugins device came before it, and passed over once one has. The model keeps that state in
// pluginsSeen, so swapping the devices here would change which names come out.
TEST(DeviceFamilies, PluginsElementAfterPluginDeviceIsSkipped) {
    SetupBuilder sb;
    sb.device(XmlNode("Plugins").add(Named("Plugins;0", "before device").node()));
    // The second channel sits two levels down, in Slot and then Inner, so the device has to be
    // walked in depth and not just over its direct children.
    sb.device(DeviceNode("Plugins")
                  .add(Named("Plugins;1", "device").node())
                  .add(XmlNode("Slot").add(XmlNode("Inner").add(Named("Plugins;2", "in slot").node()))));
    sb.device(XmlNode("Plugins").add(Named("Plugins;3", "skipped").node()));
    sb.device(XmlNode("Later").add(Fallback("Plugins;3")));
    auto o = Open(sb);
    ASSERT_TRUE(o.result);
    EXPECT_TRUE(o.model->pluginsSeen);
    EXPECT_STREQ(o.find("Plugins;0")->name, "before device");
    EXPECT_STREQ(o.find("Plugins;1")->name, "device");
    EXPECT_STREQ(o.find("Plugins;2")->name, "in slot");
    EXPECT_STREQ(o.find("Plugins;3")->name, "fallback");
}

// A digital port takes its data type from the number of bits it has to hold: 1 for up to 8 bits, 2
// for 9 to 16, 4 for 17 and 24. The counts sit on both sides of each step, so 8 gives 1 while 9
// gives 2, and 16 gives 2 while 17 gives 4.
TEST(DeviceFamilies, DigitalPortTypeFromBitCount) {
    const struct {
        const char* count;
        int dataType;
    } cases[] = {{"8", 1}, {"1", 1}, {"9", 2}, {"12", 2}, {"16", 2}, {"17", 4}, {"24", 4}};
    for (const auto& k : cases) {
        SetupBuilder sb;
        XmlNode dev = DeviceNode("DI");
        // The element asks for data type 7, which is none of the expected results, so a port that
        // kept its own type instead of deriving it from "DICount" would fail in every case.
        dev.add(Named("DI;3", "port").dataType(7).node("Port").attr("Index", "3").attr("DICount", k.count));
        // A bit is a sibling of the port, not its child, so its parent cannot come from the
        // nesting. Its path is the port's path with the bit number added: DI;3;2 belongs to DI;3.
        for (int b = 0; b < 3; ++b) dev.add(Named("DI;3;" + std::to_string(b), "bit").set("BitNo", b).decoded().node());
        sb.device(dev);
        auto o = Open(sb);
        ASSERT_TRUE(o.result);
        const CQXChannel* port = o.find("DI;3");
        EXPECT_EQ(port->dataType, k.dataType) << "DICount " << k.count;
        EXPECT_EQ(port->diCount, std::stoi(k.count));
        EXPECT_STREQ(port->name, "port");
        // The port is filled and can be found by its path, yet it stays out of the channel list.
        EXPECT_FALSE(port->inChannelList);
        for (int b = 0; b < 3; ++b) {
            const CQXChannel* bit = o.find(("DI;3;" + std::to_string(b)).c_str());
            EXPECT_EQ(bit->parent, port);
            EXPECT_TRUE(bit->decodedFromParent);
            EXPECT_EQ(bit->bitNo, b);
        }
    }
}

// A port element whose path is not in the stored list is no error: DI;4 is passed over and the
// document still opens. Variables are stricter, as VariableWithoutStoredChannelIsCorrupt shows.
TEST(DeviceFamilies, DigitalPortWithoutStoredChannelIsSkipped) {
    SetupBuilder sb;
    sb.device(DeviceNode("DI")
                  .add(Named("DI;4", "port").unlisted().node("Port").attr("Index", "4").attr("DICount", "8"))
                  .add(XmlNode("Port").attr("Index", "5").add(Named("AI;0", "inside a plain port").node())));
    auto o = Open(sb);
    ASSERT_TRUE(o.result);
    // a "Port" without "DICount" is walked like any element
    EXPECT_STREQ(o.find("AI;0")->name, "inside a plain port");
}

// Paths nest here: the message is CAN;0;5 and its signals add a fourth part, as in CAN;0;5;7. The
// signals are children of the message element, and once read they point back to the message
// through parent.
TEST(DeviceFamilies, CanMessagesAndSignals) {
    SetupBuilder sb;
    XmlNode port("Port");
    port.add("StoreDecoded", true);
    XmlNode msg = Named("CAN;0;5", "msg").async(true).dlc(8).node("Message");
    msg.add(Channel("CAN;0;5;6").name("no id").async(true).decoded().noIndexElement().node());
    msg.add(Channel("CAN;0;5;7").name("id 7").async(true).decoded().noIndexElement().set("UniqueId", 7).node());
    // This signal has an id but no stored channel, and the document must open without it.
    // "UniqueId" does not decide whether a signal is read either, since the signal without one is
    // filled as well.
    msg.add(Channel("CAN;0;5;8").name("not stored").unlisted().noIndexElement().set("UniqueId", 8).node());
    port.add(msg);
    port.add(Named("CAN;0;1", "port channel").async(true).node("PortChannel"));
    port.add(Named("CAN;0;2", "ignored kind").async(true).unlisted().node("Other"));
    sb.device(DeviceNode("CAN").add(port));
    auto o = Open(sb);
    ASSERT_TRUE(o.result);
    const CQXChannel* m = o.find("CAN;0;5");
    EXPECT_TRUE(m->async);
    EXPECT_FALSE(m->portChannel);
    EXPECT_TRUE(m->messageChannel);
    EXPECT_EQ(m->dataType, 15);
    const CQXChannel* s6 = o.find("CAN;0;5;6");
    const CQXChannel* s7 = o.find("CAN;0;5;7");
    EXPECT_STREQ(s6->name, "no id");
    EXPECT_STREQ(s7->name, "id 7");
    // Both signals must come out the same, whether or not they carry a "UniqueId".
    for (const CQXChannel* s : {s6, s7}) {
        EXPECT_TRUE(s->async);
        EXPECT_TRUE(s->canDecoded);
        EXPECT_EQ(s->parent, m);
        EXPECT_EQ(s->dataType, 7);  // decoded signals are stored as doubles
    }
    const CQXChannel* pc = o.find("CAN;0;1");
    EXPECT_TRUE(pc->portChannel);
    EXPECT_TRUE(pc->async);
    EXPECT_EQ(pc->dataType, 13);
}

// The path CAN;0;9;6 names a signal of the message CAN;0;9, which does not exist in this document.
// A decoded signal needs its message as parent, so the file is refused instead of leaving a signal
// without one.
TEST(DeviceFamilies, CanSignalWithoutMessageIsCorrupt) {
    SetupBuilder sb;
    sb.device(XmlNode("Group").add(Named("CAN;0;9;6", "orphan").async(true).decoded().node()));
    EXPECT_THROW(Open(sb), FileCorruptException);
}

TEST(DeviceFamilies, MathModuleOfflineAndName) {
    SetupBuilder sb;
    XmlNode math("Math");
    // A "Math" element inside the "Math" device is a module. Its "Offline" and "Name" are not
    // channel values but apply to the channels within it, and the name goes in front of the long
    // name: "Mod" and "inside" give "Mod/inside".
    math.add(XmlNode("Math").add("Offline", 1).add("Name", "Mod").add(Named("Math;0;0", "inside").notLaidOut().node()));
    math.add(XmlNode("Math").add("Name", "Online").add(Named("Math;1;0", "online module").node()));
    math.add(Named("Math;2;0", "after").node());
    sb.device(math);
    auto o = Open(sb);
    ASSERT_TRUE(o.result);
    const CQXChannel* in = o.find("Math;0;0");
    EXPECT_EQ(in->mathOffline, 1);
    EXPECT_STREQ(in->moduleName, "Mod");
    EXPECT_STREQ(in->longName, "Mod/inside");
    EXPECT_FALSE(in->inChannelList);
    EXPECT_EQ(in->onlineInfo, nullptr);  // not laid out in the common streams
    const CQXChannel* on = o.find("Math;1;0");
    EXPECT_EQ(on->mathOffline, 0);
    EXPECT_STREQ(on->moduleName, "Online");
    EXPECT_TRUE(on->inChannelList);
    // This channel follows both modules in the same device, so it shows that a module's name and
    // offline state end with its element and do not leak into the next channel.
    const CQXChannel* after = o.find("Math;2;0");
    EXPECT_EQ(after->mathOffline, 0);
    EXPECT_STREQ(after->moduleName, "");
    EXPECT_STREQ(after->longName, "after");
    // The walk keeps the current module's offline state on the model, and it must be back at 0
    // when the walk is done.
    EXPECT_EQ(o.model->moduleOffline, 0);
}

TEST(DeviceFamilies, Variables) {
    SetupBuilder sb;
    qxkit::OfflineInfo off;
    off.dbStreamName = "VAR1";
    sb.variable(Channel("Variables;1;0").name("header"));
    sb.variable(Channel("Variables;2;0").name("sync").singleValue(false));
    sb.variable(Channel("Variables;3;0").name("own").offline(off).set("Offline", 5));
    sb.variable(Channel("Variables;3;1").name("own, no Offline").offline(off));
    auto o = Open(sb);
    ASSERT_TRUE(o.result);
    const CQXChannel* h = o.find("Variables;1;0");
    EXPECT_TRUE(h->isVariable);
    EXPECT_TRUE(h->singleValue);
    EXPECT_EQ(h->bitCount, 0);
    EXPECT_TRUE(h->IsDataHeader());
    EXPECT_FALSE(o.find("Variables;2;0")->singleValue);
    ASSERT_NE(o.find("Variables;3;0")->offlineInfo, nullptr);
    // The offline status comes from the channel's "Offline" element. The second channel has
    // offline information too but no such element, and gets 0.
    EXPECT_EQ(o.find("Variables;3;0")->offlineInfo->status, 5);
    EXPECT_EQ(o.find("Variables;3;1")->offlineInfo->status, 0);
}

// An element without a stored channel is merely passed over in a device, but a variable in that
// position makes the file corrupt.
TEST(DeviceFamilies, VariableWithoutStoredChannelIsCorrupt) {
    SetupBuilder sb;
    sb.variable(Channel("Variables;1;0").name("v").unlisted());
    EXPECT_THROW(Open(sb), FileCorruptException);
    // without the Variables element nothing is read
    SetupBuilder none;
    none.variable(Channel("Variables;1;0").name("v").unlisted()).variablesElement(false);
    EXPECT_TRUE(Open(none).result);
}

// Being remote comes from the enclosing device, even through the Host level in between. It changes
// the group to 102000, while the channel is still found by its own path, AI;7.
TEST(DeviceFamilies, RemoteChannels) {
    SetupBuilder sb;
    sb.device(DeviceNode("Remote").add(XmlNode("Host").add(Named("AI;7", "remote").set("RealScale", 4.0).node())));
    auto o = Open(sb);
    ASSERT_TRUE(o.result);
    const CQXChannel* r = o.find("AI;7");
    EXPECT_TRUE(r->isRemote);
    EXPECT_EQ(r->group, 102000);
    EXPECT_EQ(r->realScale, 4.0);
}

TEST(DeviceFamilies, SlotDevicesReadOnlySlots) {
    for (const char* type : {"Import", "RT", "DAQ Out", "cirqLAB"}) {
        SetupBuilder sb;
        sb.device(DeviceNode(type)
                      .add(Named("Import;0", "slot").node("Slot"))
                      .add(Named("Import;1", "not a slot").node()));
        sb.device(XmlNode("Later").add(Fallback("Import;1")));
        auto o = Open(sb);
        ASSERT_TRUE(o.result) << type;
        EXPECT_STREQ(o.find("Import;0")->name, "slot") << type;
        EXPECT_STREQ(o.find("Import;1")->name, "fallback") << type;
    }
}

TEST(DeviceFamilies, DevicesWhoseChildrenAreChannels) {
    for (const char* type : {"Event log", "Control channels", "Daq/Additional", "MathOld"}) {
        SetupBuilder sb;
        sb.device(DeviceNode(type).add(Named("Control;0", "any name").node("Entry")));
        auto o = Open(sb);
        ASSERT_TRUE(o.result) << type;
        EXPECT_STREQ(o.find("Control;0")->name, "any name") << type;
    }
}

// The monitor hangs directly under the setup, not among the devices. Its own channels and those in
// a "Slot" are read, but a "Group" is not entered, unlike the groups of a plain device.
TEST(DeviceFamilies, SystemMonitorSlotsAndOtherChildren) {
    SetupBuilder sb;
    sb.setupChild(XmlNode("SystemMonitor")
                      .add(Named("System Monitor;100", "direct").node())
                      .add(XmlNode("Slot").add(Named("System Monitor;101", "in slot").node()))
                      .add(XmlNode("Group").add(Named("System Monitor;102", "ignored").node())));
    sb.device(XmlNode("Later").add(Fallback("System Monitor;102")));
    auto o = Open(sb);
    ASSERT_TRUE(o.result);
    EXPECT_STREQ(o.find("System Monitor;100")->name, "direct");
    EXPECT_STREQ(o.find("System Monitor;101")->name, "in slot");
    EXPECT_STREQ(o.find("System Monitor;102")->name, "fallback");
}

// Every <G> is closed, so the text is well formed and depth alone is at fault. The result is an
// exception and not the false that a document that does not parse gives.
TEST(DeviceFamilies, DeeplyNestedDocumentIsCorrupt) {
    std::string xml = "<System><VelocantSetup><StoredChannels/>";
    for (int i = 0; i < 2000; ++i) xml += "<G>";
    for (int i = 0; i < 2000; ++i) xml += "</G>";
    xml += "</VelocantSetup></System>";
    EXPECT_THROW(setupdoc::OpenXml(xml), FileCorruptException);
}
