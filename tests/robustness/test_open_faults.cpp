// Damaged files that the library does not yet turn into a clear error. One
// small fixture per fault, built with the test kit. This executable is built
// but not registered with ctest until the faults are fixed; run it directly.
#include <gtest/gtest.h>

#include "QXDataReader.h"
#include "RobustnessFixture.h"

namespace qxrobust {
namespace {

// One synchronous channel over the given storing events.
qxkit::Recording OneChannel(std::vector<qxkit::EventRecord> events) {
    qxkit::Recording rec;
    rec.blockSize = 100;
    rec.periods = {{0, 1000}};
    rec.Sync(Math(0).name("U").dataType(qxkit::dtFloat32), [](int64_t x, int) { return double(x); });
    rec.events = std::move(events);
    return rec;
}

// Every count a host sizes its arrays with is 0 or more, or the open fails
// as corrupt.
void ExpectCountsNotNegative(const std::string& path) {
    CQXDataReader r;
    std::vector<char> name(path.begin(), path.end());
    name.push_back(0);
    QXFileInfo info;
    try {
        r.QXOpenDataFile(name.data(), &info);
    } catch (const DataReaderLibException& e) {
        EXPECT_EQ(e.status, qxFileCorrupt) << e.what();
        return;
    }
    EXPECT_GE(r.QXGetSamplesCount(0), 0);
    int count = 0;
    double interval = 0;
    r.QXGetReducedValuesCount(0, &count, &interval);
    EXPECT_GE(count, 0);
    for (int k = 0; k < r.QXGetTriggerDataTriggerCountF(); ++k) {
        double start = 0, n = 0, rate = 0;
        int type = 0;
        char x[16], y[16];
        r.QXGetTriggerDataChannelInfoF(k, 0, x, sizeof x, y, sizeof y, &start, &n, &rate, &type);
        EXPECT_GE(n, 0.0) << "trigger " << k;
    }
    EXPECT_GE(info.duration, 0.0);
    r.QXCloseDataFile();
}

// Storing events whose positions make a storing period run backwards or start
// before the measurement: the event list repair leaves them, and the sample
// counts come out negative (a host then sizes its arrays with them).
TEST(OpenFaults, StoringPeriodsThatRunBackwardsGiveNegativeCounts) {
    struct Case {
        const char* name;
        std::vector<qxkit::EventRecord> events;
    } cases[] = {
        {"stop before start", {qxkit::StoringStart(8, 0), qxkit::StoringStop(2, 0)}},
        {"start at a negative block", {qxkit::StoringStart(-300, 0), qxkit::StoringStop(10, 0)}},
        {"negative offset in the stop", {qxkit::StoringStart(0, 0), qxkit::StoringStop(0, -5000)}},
        {"huge offset in the start", {qxkit::StoringStart(0, 0x7FFFFFF0), qxkit::StoringStop(10, 0)}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        ScratchDir dir;
        qxkit::Recording rec = OneChannel(k.events);
        rec.WriteMultiStream(dir.file("r.dat"));
        ExpectCountsNotNegative(dir.file("r.dat"));
    }
}

// A stream record of the multi-stream index whose page data size claims far
// more than the pages in the file hold (found by the random damage test: one
// byte of the field changed). The file opens, and the stream reports a size
// of (last page index x page data size + used bytes), up to gigabytes, which
// a host then allocates for QXGetStream; its reads run into the pages of
// other streams.
TEST(OpenFaults, StreamRecordClaimingMoreThanTheFileHolds) {
    struct Case {
        const char* name;
        int field;  // offset inside the (version 4) stream record
        int32_t value;
    } cases[] = {{"page data size", 41, 0x04000040}, {"page data size near the int32 limit", 41, 0x7FFFFF00}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        ScratchDir dir;
        qxkit::Recording rec = OneChannel(qxkit::StoringEvents(qxkit::Timeline(100, 20, {{0, 1000}})));
        qxkit::MultiStreamWriter w(4);
        w.indexPageDataSize(4096).defaultPageDataSize(64).header(rec.header).add(rec.Streams());
        qxkit::Bytes b = w.build();
        const auto& lay = w.layout();
        const size_t at = size_t(lay.pages.at("___INDEX")[0]) + size_t(lay.pageHeaderSize) +
                          size_t(lay.recordInIndex.at(qxkit::kEventStreamName)) + size_t(k.field);
        qxkit::PutLE(b.data() + at, uint32_t(k.value), 4);
        const std::string path = dir.file("r.dat");
        qxkit::WriteBytes(path, b);

        CQXDataReader r;
        std::vector<char> name(path.begin(), path.end());
        name.push_back(0);
        QXFileInfo info;
        try {
            r.QXOpenDataFile(name.data(), &info);
        } catch (const DataReaderLibException& e) {
            EXPECT_EQ(e.status, qxFileCorrupt) << e.what();
            continue;
        }
        char code[] = "EVENTS__";
        int size = 0;
        try {
            r.QXGetStream(code, nullptr, &size);
            EXPECT_LE(int64_t(size), int64_t(b.size())) << "stream size claimed beyond the file";
        } catch (const DataReaderLibException& e) {
            EXPECT_EQ(e.status, qxFileCorrupt) << e.what();
        }
        r.QXCloseDataFile();
    }
}

// A page whose next-page pointer points into the middle of another page
// (found by the random damage test: one byte of the pointer changed), in the
// index stream of an asynchronous channel with streams of its own. The file
// opens; counting the channel's samples then gives different results on
// successive calls (-1, -21, -21, ...), since reads that run into the bad page
// are not reported and continue from where the previous call left the stream.
TEST(OpenFaults, PageChainPointingIntoAPageGivesUnstableCounts) {
    ScratchDir dir;
    qxkit::Recording rec = MakeRecording(Kind::Async);
    qxkit::MultiStreamLayout layout;
    qxkit::Bytes b = BuildFile(rec, Container{}, dir.file("x.dat"), &layout);
    // Channel 5 keeps its values in "OWN5" and its index records in "OWN5I0".
    const int own = 5;
    const std::vector<int64_t>& pages = layout.pages.at("OWN5I0");
    ASSERT_GE(pages.size(), 5u);
    qxkit::PutLE(b.data() + pages[3] + 16, uint64_t(pages[4] + 23), 8);
    const std::string path = dir.file("r.dat");
    qxkit::WriteBytes(path, b);

    CQXDataReader r;
    std::vector<char> name(path.begin(), path.end());
    name.push_back(0);
    QXFileInfo info;
    try {
        r.QXOpenDataFile(name.data(), &info);
    } catch (const DataReaderLibException& e) {
        EXPECT_EQ(e.status, qxFileCorrupt) << e.what();
        return;
    }
    auto count = [&]() -> int64_t {
        try {
            return r.QXGetSamplesCount(own);
        } catch (const DataReaderLibException& e) {
            EXPECT_EQ(e.status, qxFileCorrupt) << e.what();
            return -1000;
        }
    };
    const int64_t first = count();
    EXPECT_EQ(count(), first);
    EXPECT_EQ(count(), first);
    EXPECT_TRUE(first >= 0 || first == -1000) << first;
    r.QXCloseDataFile();
}

// The setup document of a whole recording with the text of every element
// `tag` replaced (only the first one when `all` is false).
std::string DamagedSetupFile(const ScratchDir& dir, Kind kind, const std::string& tag, const std::string& value,
                             bool all) {
    qxkit::Recording rec = MakeRecording(kind);
    std::vector<qxkit::StreamData> streams = rec.Streams();
    std::string xml(streams[0].bytes.begin(), streams[0].bytes.end());
    const std::string open = "<" + tag + ">", close = "</" + tag + ">";
    for (size_t at = xml.find(open); at != std::string::npos; at = all ? xml.find(open, at + 1) : std::string::npos) {
        const size_t end = xml.find(close, at);
        xml.replace(at + open.size(), end - at - open.size(), value);
    }
    streams[0].bytes.assign(xml.begin(), xml.end());
    const std::string path = dir.file("setup.dat");
    qxkit::WriteBytes(path, BuildFile(streams, rec.header, Container{}, dir.file("x.dat")));
    return path;
}

// Record and part sizes taken from the setup document size the engine's
// read buffers before anything is checked against the stored streams: a
// BlockSize of 2^31 - 1 makes every synchronous read allocate
// (BlockSize / SRDiv) x sample size bytes (8 GiB for a Float32 channel), and
// an IB record size ("Offset" of level 0 under Devices/OnlineInfo) of
// 2^31 - 1 makes the block read of reduced values allocate 2 GiB.
TEST(OpenFaults, SetupSizesAllocateBeforeTheyAreChecked) {
    struct Case {
        const char* tag;
        const char* value;
    } cases[] = {{"BlockSize", "2147483647"}, {"Offset", "2147483647"}};
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.tag) + " " + k.value);
        ScratchDir dir;
        ReadDamaged(DamagedSetupFile(dir, Kind::Sync, k.tag, k.value, false), false, k.tag, nullptr, false);
    }
}

// Array axes with absurd or negative sizes are accepted: the channel record
// reports an array size of 10^9 or 2^31 - 1 values per sample (a host sizes
// its sample arrays with it), and an axis size of -4 is reported as it is.
// A data block part or an IB record could never hold such an array; the
// file is corrupt.
// Under UBSan the mixed recording also shows the int overflow this causes in
// CalculateReducedRecAsyncOffset (16 x 10^9).
TEST(OpenFaults, AbsurdArraySizesAreAccepted) {
    for (Kind kind : {Kind::Async, Kind::Mixed})
        for (const char* value : {"1000000000", "2147483647", "-4"}) {
            SCOPED_TRACE(std::string(KindName(kind)) + " Size " + value);
            ScratchDir dir;
            ReadDamaged(DamagedSetupFile(dir, kind, "Size", value, true), false, std::string("Size ") + value,
                        nullptr, false);
        }
}

// Every channel of the asynchronous recording given DataType 11 (text): the
// binary channel (its BinStream and 16-byte records still in place) then
// counts -80 samples and -80 text values.
TEST(OpenFaults, TextTypeOnABinaryChannelGivesNegativeCounts) {
    ScratchDir dir;
    ReadDamaged(DamagedSetupFile(dir, Kind::Async, "DataType", "11", true), false, "DataType 11 everywhere", nullptr,
                false);
}

}  // namespace
}  // namespace qxrobust
