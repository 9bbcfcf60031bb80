// Where each channel's data lie: storage descriptions from the document,
// computed common-storage offsets and record sizes, and parent binding.
#include <cstring>

#include "SetupDocFixture.h"
#include "setup/CQXOfflineInfo.h"
#include "setup/CQXOnlineInfo.h"

using qxkit::Channel;
using qxkit::DeviceNode;
using qxkit::SetupBuilder;
using qxkit::XmlNode;
using setupdoc::Named;
using setupdoc::Open;

namespace {

// Compares the record sizes and each channel's offsets in the opened model with the layout from
// the builder. Channels are matched by position, so the model must hold them in the order in which
// they were added to the builder. A failed ASSERT leaves only this helper, and the calling test
// carries on.
void ExpectSameLayout(const setupdoc::Opened& o, const qxkit::Layout& lay) {
    ASSERT_NE(o.model->recordSizes, nullptr);
    EXPECT_EQ(o.model->recordSizes->dbOffset, lay.dbBytes);
    for (int l = 0; l < 6; ++l) EXPECT_EQ(o.model->recordSizes->ibOffset[l], lay.ibBytes[l]) << "level " << l;
    ASSERT_EQ(o.model->channels.size(), lay.channels.size());
    for (size_t i = 0; i < lay.channels.size(); ++i) {
        const CQXChannel* c = o.ch(i);
        ASSERT_NE(c->onlineInfo, nullptr) << c->index;
        EXPECT_EQ(c->onlineInfo->dbOffset, lay.channels[i].dbOffset) << c->index;
        for (int l = 0; l < 6; ++l) EXPECT_EQ(c->onlineInfo->ibOffset[l], lay.channels[i].ibOffset[l]) << c->index << " level " << l;
    }
}

}  // namespace

// A block holds block size / SRDiv samples of a channel. Channel a has 100 / 1 samples of 2 bytes,
// 200 in all, so b starts at 200; b has 100 / 2 = 50 samples, 100 bytes, and the record ends at
// 300.
TEST(StorageBinding, TwoSynchronousChannels) {
    SetupBuilder sb;
    sb.blockSize(100);
    sb.channel(Named("AI;0", "a").dataType(qxkit::dtInt16).srDiv(1));
    sb.channel(Named("AI;1", "b").dataType(qxkit::dtInt16).srDiv(2));
    auto o = Open(sb);
    ASSERT_TRUE(o.result);
    EXPECT_EQ(o.ch(0)->onlineInfo->dbOffset, 0);
    EXPECT_EQ(o.ch(1)->onlineInfo->dbOffset, 200);
    EXPECT_EQ(o.model->recordSizes->dbOffset, 300);
    // single-precision statistics: 16 bytes at the first level, 16 + 16 above
    EXPECT_EQ(o.model->recordSizes->ibOffset[0], 32);
    // Both channels add 32 bytes at level 1, which gives 64 in total and puts b's part at 32.
    EXPECT_EQ(o.model->recordSizes->ibOffset[1], 64);
    EXPECT_EQ(o.ch(1)->onlineInfo->ibOffset[1], 32);
}

TEST(StorageBinding, ComputedLayoutMatchesWriterLayout) {
    // a mix of kinds; the kit computes the layout a writer stores
    SetupBuilder sb;
    // With a starting level of 1, level 0 is left without synchronous data, so the comparison
    // below also covers a level that a channel must skip.
    sb.blockSize(64).startingIBLevel(1);
    sb.channel(Named("AI;0", "f64").dataType(qxkit::dtFloat64).bitCount(64));
    sb.channel(Named("AI;1", "async").dataType(qxkit::dtFloat32).async(true).firstAsyncIBLevel(2));
    sb.channel(Named("AI;2", "sv").singleValue(true));
    // This computed value stands between two stored ones on purpose: AI;4 must follow AI;2
    // directly, at 8 and not at 16.
    sb.channel(Named("AI;3", "computed sv").singleValue(true).calcSingleValue(1));
    sb.channel(Named("AI;4", "sv 2").singleValue(true));
    sb.channel(Named("AI;5", "array").dataType(qxkit::dtFloat32).axis(qxkit::Axis::Linear(8, 0, 1)).axis(qxkit::Axis::Linear(4, 0, 1)));
    sb.channel(Named("AI;6", "spectrum").dataType(qxkit::dtInt32).bitCount(32).axis(qxkit::Axis::Linear(1000, 0, 1)).arrayFlags(false, true, 256));
    sb.channel(Named("AI;7", "complex").dataType(qxkit::dtComplexFloat64).bitCount(64).async(true).complexIBBuffers(true));
    sb.channel(Named("AI;8", "text").dataType(qxkit::dtTextValue).srDiv(4));
    sb.channel(Named("AI;9", "binary").dataType(qxkit::dtBinaryRef).async(true));
    auto o = Open(sb);
    ASSERT_TRUE(o.result);
    // The expected layout comes from the same builder that produced the document, so a change to
    // the computation on one side only shows up as a difference here.
    const qxkit::Layout lay = sb.layout();
    ExpectSameLayout(o, lay);
    // single values take consecutive 8-byte entries, skipping the computed one
    EXPECT_EQ(o.find("AI;2")->onlineInfo->dbOffset, 0);
    EXPECT_EQ(o.find("AI;4")->onlineInfo->dbOffset, 8);
    // below its first level a channel adds nothing
    EXPECT_EQ(o.find("AI;1")->onlineInfo->ibOffset[0], 0);
    EXPECT_EQ(o.find("AI;1")->onlineInfo->ibOffset[1], 0);
    EXPECT_EQ(o.find("AI;1")->firstIBLevel, 2);
}

TEST(StorageBinding, WrittenLayoutIsTakenAsItIs) {
    SetupBuilder sb;
    // The offsets are now written into the document and read from there. They must equal what the
    // builder computes, just as in the test that leaves them out.
    sb.writeLayout();
    sb.channel(Named("AI;0", "a").dataType(qxkit::dtFloat32));
    sb.channel(Named("AI;1", "b").dataType(qxkit::dtInt16).srDiv(5));
    auto o = Open(sb);
    ASSERT_TRUE(o.result);
    ExpectSameLayout(o, sb.layout());

    // with record sizes under Devices no offsets are computed
    SetupBuilder given;
    // Sizes for two levels only; the levels that are not given read as 0, as level 2 shows below.
    given.recordSizes(1234, {10, 20});
    given.channel(Named("AI;0", "a").dataType(qxkit::dtFloat32));
    // The values of this description differ from each other and from 0, so a swapped or dropped
    // field shows. They are also not what a computation from the two channels would give.
    given.channel(Named("AI;1", "b").online(qxkit::OnlineInfo{4, {8, 12}, "BINSTR", 3}));
    auto g = Open(given);
    ASSERT_TRUE(g.result);
    EXPECT_EQ(g.model->recordSizes->dbOffset, 1234);
    EXPECT_EQ(g.model->recordSizes->ibOffset[1], 20);
    EXPECT_EQ(g.model->recordSizes->ibOffset[2], 0);
    EXPECT_EQ(g.find("AI;0")->onlineInfo, nullptr);  // keeps offsets 0: no description at all
    const CQXOnlineInfo* b = g.find("AI;1")->onlineInfo;
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->dbOffset, 4);
    EXPECT_EQ(b->ibOffset[0], 8);
    EXPECT_EQ(b->ibOffset[1], 12);
    EXPECT_STREQ(b->binStreamName, "BINSTR");
    EXPECT_EQ(b->asyncIndex, 3);
}

// The divider divides the block size, so 0 or a negative number gives no usable sample count. The
// attribute is set by its raw name to get the bad value into the document.
TEST(StorageBinding, ZeroOrNegativeDividerIsCorrupt) {
    for (int div : {0, -2}) {
        SetupBuilder sb;
        sb.channel(Named("AI;0", "a").set("SRDiv", div));
        EXPECT_THROW(Open(sb), FileCorruptException) << div;
    }
    // a channel without a data block part may have any divider
    SetupBuilder sb;
    // Asynchronous and single-value channels get no share of the block that depends on the
    // divider, so a 0 there must not stop the file from opening.
    sb.channel(Named("AI;0", "a").async(true).set("SRDiv", 0));
    sb.channel(Named("AI;1", "b").singleValue(true).set("SRDiv", 0));
    EXPECT_TRUE(Open(sb).result);
}

// With 1000 values per sample and 1000000 samples per block, one channel has 1000000000 values.
// Three channels pass 2147483647, the largest signed 32-bit number, even at one byte per value, so
// the sum must be noticed and not wrap round.
TEST(StorageBinding, LayoutBeyond32BitsIsCorrupt) {
    SetupBuilder sb;
    sb.blockSize(1000000);
    for (int i = 0; i < 3; ++i)
        sb.channel(Named("AI;" + std::to_string(i), "big").dataType(qxkit::dtFloat64).axis(qxkit::Axis::Linear(1000, 0, 1)));
    EXPECT_THROW(Open(sb), FileCorruptException);
}

// Valid levels are 0 to 5, the size of the offset arrays. The two cases lie just outside either
// end: 6 for an asynchronous channel's own first level, and -1 for the common starting level.
// Either one would index outside those arrays.
TEST(StorageBinding, FirstIBLevelOutsideLevelsIsCorrupt) {
    SetupBuilder a;
    a.channel(Named("AI;0", "a").async(true).firstAsyncIBLevel(6));
    EXPECT_THROW(Open(a), FileCorruptException);
    SetupBuilder s;
    s.startingIBLevel(-1).channel(Named("AI;0", "a"));
    EXPECT_THROW(Open(s), FileCorruptException);
}

TEST(StorageBinding, OfflineDescription) {
    qxkit::OfflineInfo off;
    // The name is longer than the 19 characters that are kept; the expected text below is its
    // start, "CH0001_DATA_STREAM_".
    off.dbStreamName = "CH0001_DATA_STREAM_NAME_TOO_LONG";
    // A position above 32 bits, so that narrowing it anywhere on the way shows.
    off.posInDBStream = 5000000000LL;
    // Eight streams are offered but only six are kept, one per level; the last one kept is IB5
    // with position 100 + 5 = 105.
    for (int l = 0; l < 8; ++l) off.ibStreams.push_back({"IB" + std::to_string(l), 100 + l});
    off.nodeStreamName = "NODE";
    SetupBuilder sb;
    sb.channel(Named("AI;0", "own").offline(off));
    qxkit::OfflineInfo nostatus;
    // Without a written status the channel must still count as offline, with the value 3.
    nostatus.writeStatus = false;
    sb.channel(Named("AI;1", "default status").offline(nostatus));
    qxkit::OfflineInfo common;
    // Status 0 wins over the presence of a description: GetOffline gives 0 for this channel.
    common.status = 0;
    sb.channel(Named("AI;2", "common after all").offline(common));
    auto o = Open(sb);
    ASSERT_TRUE(o.result);
    const CQXOfflineInfo* i = o.find("AI;0")->offlineInfo;
    ASSERT_NE(i, nullptr);
    EXPECT_STREQ(i->dbStreamName, std::string(off.dbStreamName, 0, 19).c_str());
    EXPECT_EQ(i->posInDBStream, 5000000000LL);
    EXPECT_EQ(i->ibStreamCount, 6);
    EXPECT_STREQ(i->ibStreamName[5], "IB5");
    EXPECT_EQ(i->posInIBStream[5], 105);
    EXPECT_STREQ(i->nodeStreamName, "NODE");
    // No position was set for the node stream, and -1 is what stands for that.
    EXPECT_EQ(i->posInNodeStream, -1);
    EXPECT_EQ(i->status, 3);
    EXPECT_EQ(o.find("AI;0")->GetOffline(), 3);
    EXPECT_EQ(o.find("AI;1")->GetOffline(), 3);
    EXPECT_EQ(o.find("AI;2")->GetOffline(), 0);
    EXPECT_EQ(o.find("AI;1")->offlineInfo->ibStreamCount, 0);
}

// Data in the stored-list entry of a channel take precedence over what its device gives. AI;0 has
// such an entry for the amplifier, AI;1 has none and keeps the device's scale, and AI;2 gets its
// offsets from the entry alone.
TEST(StorageBinding, StoredChannelOverrides) {
    SetupBuilder sb;
    sb.recordSizes(100, {16});
    sb.device(XmlNode("Amp").add("AmplScale", 3.0).add("AmplOffset", 1.0).add(
        Named("AI;0", "overridden").storedChild(XmlNode("AmplShortInfo").text("x")).node()));
    sb.device(XmlNode("Amp2").add("AmplScale", 3.0).add(Named("AI;1", "kept").node()));
    sb.channel(Named("AI;2", "online").storedChild(qxkit::OnlineInfo{40, {24}, "", -1}.node()));
    auto o = Open(sb);
    ASSERT_TRUE(o.result);
    // any amplifier element resets both values from the stored-list entry
    EXPECT_EQ(o.find("AI;0")->amplScale, 1.0);
    EXPECT_EQ(o.find("AI;0")->amplOffset, 0.0);
    EXPECT_EQ(o.find("AI;1")->amplScale, 3.0);
    ASSERT_NE(o.find("AI;2")->onlineInfo, nullptr);
    EXPECT_EQ(o.find("AI;2")->onlineInfo->dbOffset, 40);
    EXPECT_EQ(o.find("AI;2")->onlineInfo->ibOffset[0], 24);
}

// The bit channel DI;4;0 needs a parent port DI;4, but the device has only DI;3. The open must
// fail instead of leaving the channel without a parent.
TEST(StorageBinding, MissingPortOfBitChannelIsCorrupt) {
    SetupBuilder sb;
    sb.device(DeviceNode("DI")
                  .add(Named("DI;3", "port").node("Port").attr("Index", "3").attr("DICount", "8"))
                  .add(Named("DI;4;0", "bit of a missing port").decoded().node()));
    EXPECT_THROW(Open(sb), FileCorruptException);
}

// The bit channel stands before the ports that could be its parent, so a search made while it is
// being read would find nothing. Of the two listed ports named DI;3 the second must be chosen,
// which is number 1 in the zero-based count of find. The unlisted one in the later device must not
// take its place.
TEST(StorageBinding, ParentIsTheLastMatchingChannel) {
    SetupBuilder sb;
    XmlNode dev = DeviceNode("DI");
    dev.add(Named("DI;3;0", "bit before the ports").decoded().node());
    dev.add(Named("DI;3", "first port").node("Port").attr("Index", "3").attr("DICount", "8"));
    dev.add(Named("DI;3", "second port").node("Port").attr("Index", "3").attr("DICount", "8"));
    sb.device(dev);
    sb.device(XmlNode("Later").add(Named("DI;3", "second port").unlisted().node()));
    auto o = Open(sb);
    ASSERT_TRUE(o.result);
    EXPECT_EQ(o.find("DI;3;0")->parent, o.find("DI;3", 1));
}

// The rate of a level is the first rate times the factor to the power of the level: 100 * 20 * 20
// = 40000 at level 2. The mid rate leaves out the first rate, so it is 20 * 20 = 400. A level
// below 0 gives 1.
TEST(StorageBinding, IBRates) {
    CQXXMLHelper h;
    h.SetDefaultIBRates(100, 20);
    EXPECT_EQ(h.GetIBAbsRate(2), 40000);
    EXPECT_EQ(h.GetIBAbsRate(0), 100);
    EXPECT_EQ(h.GetIBAbsRate(-1), 1);
    EXPECT_EQ(h.GetIBAbsMidRate(2), 400);
    EXPECT_EQ(h.GetIBAbsMidRate(0), 1);
    EXPECT_EQ(h.GetIBAbsRate(5), 320000000);
    h.SetDefaultIBRates(1000, 1000);
    // The true result would be 1000 * 1000^5 = 10^18, far beyond an int32.
    EXPECT_EQ(h.GetIBAbsRate(5), 2147483647);  // saturates instead of overflowing
}
