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

}  // namespace
}  // namespace qxrobust
