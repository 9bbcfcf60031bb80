// Damaged files that once did not end in a clear error (negative counts,
// sizes beyond the file, allocations sized from the setup): one small
// fixture per fault, built with the test kit.
#include <gtest/gtest.h>

#include "AllocationLimit.h"
#include "QXDataReader.h"
#include "qxdatareader.h"
#include "RobustnessFixture.h"
#include "kit/MemoryStream.h"
#include "kit/SetupBuilder.h"
#include "setup/CQXXMLHelper.h"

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

std::vector<char> CName(const std::string& path) {
    std::vector<char> name(path.begin(), path.end());
    name.push_back(0);
    return name;
}

// Storing events whose positions make a storing period run backwards, start
// before the measurement or come before an earlier storing event: the event
// list repair leaves them, and the counts a host sizes its arrays with would
// come out negative. Such a file fails as corrupt; periods in order still
// open, an empty one counting nothing.
TEST(DamageFixtures, StoringPeriodsRunningBackwardsFailAsCorrupt) {
    struct Case {
        const char* name;
        std::vector<qxkit::EventRecord> events;
        int64_t samples;  // -1: the open fails as corrupt
    } cases[] = {
        {"stop before start", {qxkit::StoringStart(8, 0), qxkit::StoringStop(2, 0)}, -1},
        {"start at a negative block", {qxkit::StoringStart(-300, 0), qxkit::StoringStop(10, 0)}, -1},
        {"negative offset in the stop", {qxkit::StoringStart(0, 0), qxkit::StoringStop(0, -5000)}, -1},
        {"huge offset in the start", {qxkit::StoringStart(0, 0x7FFFFFF0), qxkit::StoringStop(10, 0)}, -1},
        {"second start before the first",
         {qxkit::StoringStart(6, 0), qxkit::StoringStart(1, 0), qxkit::StoringStop(8, 0)},
         -1},
        {"second period before the first",
         {qxkit::StoringStart(6, 0), qxkit::StoringStop(8, 0), qxkit::StoringStart(1, 0), qxkit::StoringStop(3, 0)},
         -1},
        // Positions 250 to 400 of the ten stored blocks.
        {"start inside a block", {qxkit::StoringStart(2, 50), qxkit::StoringStop(4, 0)}, 150},
        {"empty period", {qxkit::StoringStart(3, 0), qxkit::StoringStop(3, 0)}, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        TempDir dir;
        qxkit::Recording rec = OneChannel(k.events);
        rec.WriteMultiStream(dir.file("r.dat"));
        std::vector<char> name = CName(dir.file("r.dat"));
        CQXDataReader r;
        QXFileInfo info;
        if (k.samples < 0) {
            try {
                r.QXOpenDataFile(name.data(), &info);
                ADD_FAILURE() << "opened, " << r.QXGetSamplesCount(0) << " samples";
            } catch (const DataReaderLibException& e) {
                EXPECT_EQ(e.status, qxFileCorrupt) << e.what();
            }
            continue;
        }
        r.QXOpenDataFile(name.data(), &info);
        EXPECT_EQ(r.QXGetSamplesCount(0), k.samples);
        ASSERT_EQ(r.QXGetTriggerDataTriggerCountF(), 1);
        double start = 0, n = -1, rate = 0;
        int type = 0;
        char x[16], y[16];
        r.QXGetTriggerDataChannelInfoF(0, 0, x, sizeof x, y, sizeof y, &start, &n, &rate, &type);
        EXPECT_EQ(n, double(k.samples));
        EXPECT_GE(info.duration, 0.0);
        r.QXCloseDataFile();
    }
}

// A stream record of the multi-stream index whose page data size or last page
// index claims far more than the pages in the file hold (found by the random
// damage test: one byte of the field changed). The stream's size (last page
// index x page data size + used bytes) would reach gigabytes, which a host
// allocates for QXGetStream, and its reads would run into the pages of other
// streams: the open fails as corrupt.
TEST(DamageFixtures, StreamRecordClaimingMoreThanTheFileHoldsFailsAsCorrupt) {
    struct Case {
        const char* name;
        int field;  // offset inside the (version 4) stream record; -1 none
        int32_t value;
    } cases[] = {{"sound record", -1, 0},
                 {"page data size", 41, 0x04000040},
                 {"page data size near the int32 limit", 41, 0x7FFFFF00},
                 {"page data size beyond the file", 41, 1 << 20},
                 {"last page index", 36, 1 << 20}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        TempDir dir;
        qxkit::Recording rec = OneChannel(qxkit::StoringEvents(qxkit::Timeline(100, 20, {{0, 1000}})));
        const std::vector<qxkit::StreamData> streams = rec.Streams();
        qxkit::MultiStreamWriter w(4);
        w.indexPageDataSize(4096).defaultPageDataSize(64).header(rec.header).add(streams);
        qxkit::Bytes b = w.build();
        const auto& lay = w.layout();
        const size_t at = size_t(lay.pages.at("___INDEX")[0]) + size_t(lay.pageHeaderSize) +
                          size_t(lay.recordInIndex.at(qxkit::kEventStreamName)) + size_t(k.field);
        if (k.field >= 0) qxkit::PutLE(b.data() + at, uint32_t(k.value), 4);
        const std::string path = dir.file("r.dat");
        qxkit::WriteBytes(path, b);

        CQXDataReader r;
        std::vector<char> name = CName(path);
        QXFileInfo info;
        if (k.field >= 0) {
            try {
                r.QXOpenDataFile(name.data(), &info);
                ADD_FAILURE() << "opened";
            } catch (const DataReaderLibException& e) {
                EXPECT_EQ(e.status, qxFileCorrupt) << e.what();
            }
            continue;
        }
        r.QXOpenDataFile(name.data(), &info);
        char code[] = "EVENTS__";
        int size = 0;
        r.QXGetStream(code, nullptr, &size);
        size_t events = 0;
        for (const auto& s : streams)
            if (s.name == qxkit::kEventStreamName) events = s.bytes.size();
        EXPECT_EQ(size_t(size), events + 1);  // the bytes and a terminator
        r.QXCloseDataFile();
    }
}

// A page whose next-page pointer points into the middle of another page
// (found by the random damage test: one byte of the pointer changed), in the
// index stream of an asynchronous channel with streams of its own. Counting
// the channel's samples gave different results on successive calls (-1, -21,
// -21, ...), since reads that ran into the bad page continued from where the
// previous call left the stream. The count is the same on every call, and
// not negative, or fails as corrupt every time.
TEST(DamageFixtures, PageChainPointingIntoAPageGivesStableCounts) {
    TempDir dir;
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

// Counts on files whose page chains are damaged (one byte of a page's
// next-page link changed, in every stream with more than one page): every
// count of every channel is a number of values, or fails as corrupt when
// the records it needs lie behind the damage, the same on every call and
// through the C interface (the same status and message, the count left as
// it was). The delivered count also refuses a channel index outside the
// list (12) and an undecoded CAN channel (10).
TEST(DamageFixtures, CountsOfDamagedStreamsAreNumbersOrFailAsCorrupt) {
    using CxxCount = int64_t (CQXDataReader::*)(int);
    using CCount = int (*)(qx_reader*, int, int64_t*);
    struct Count {
        const char* name;
        CxxCount cxx;
        CCount c;
        bool delivered;
    };
    const Count counts[] = {
        {"samples", &CQXDataReader::QXGetSamplesCount, qx_get_samples_count, false},
        {"complex scaled", &CQXDataReader::QXGetComplexScaledSamplesCount, qx_get_complex_scaled_samples_count,
         false},
        {"complex raw", &CQXDataReader::QXGetComplexRawSamplesCount, qx_get_complex_raw_samples_count, false},
        {"texts", &CQXDataReader::QXGetTextValuesCount, qx_get_text_values_count, false},
        {"delivered", &CQXDataReader::QXGetDeliveredSamplesCount, qx_get_delivered_samples_count, true},
    };
    int failed = 0;
    for (Kind kind : {Kind::Async, Kind::Single, Kind::Mixed, Kind::Sync}) {
        SCOPED_TRACE(KindName(kind));
        TempDir dir;
        qxkit::Recording rec = MakeRecording(kind);
        std::vector<qxkit::StreamData> streams = rec.Streams();
        for (auto& s : streams) s.pageDataSize = 64;
        qxkit::MultiStreamLayout layout;
        const qxkit::Bytes whole = BuildFile(streams, rec.header, Container{}, dir.file("x.dat"), &layout);
        for (const auto& stream : layout.pages) {
            const std::vector<int64_t>& pages = stream.second;
            for (size_t i = 0; i + 1 < pages.size(); i += 3) {
                SCOPED_TRACE(stream.first + " page " + std::to_string(i));
                qxkit::Bytes b = whole;
                b[size_t(pages[i]) + 16] ^= 0x01;
                const std::string path = dir.file("damaged.dat");
                qxkit::WriteBytes(path, b);
                std::vector<char> name = CName(path);
                CQXDataReader r;
                QXFileInfo info;
                try {
                    r.QXOpenDataFile(name.data(), &info);
                } catch (const DataReaderLibException& e) {
                    EXPECT_EQ(e.status, qxFileCorrupt) << e.what();
                    continue;
                }
                qx_reader* h = qx_reader_new();
                ASSERT_EQ(qx_open_data_file(h, path.c_str(), &info), 0) << qx_last_error(h);
                for (int ch = 0; ch < 16; ++ch)
                    for (const Count& k : counts) {
                        SCOPED_TRACE(std::string(k.name) + " of channel " + std::to_string(ch));
                        int64_t value = -7;
                        int status = 0;
                        std::string message;
                        for (int call = 0; call < 2; ++call) {
                            int64_t v = -7;
                            int st = 0;
                            std::string m;
                            try {
                                v = (r.*k.cxx)(ch);
                                EXPECT_GE(v, k.delivered ? 0 : -1);
                            } catch (const DataReaderLibException& e) {
                                st = e.status;
                                m = e.what();
                                const bool refused = k.delivered && (st == qxInvalidIndex || st == qxCANIsNotSupported);
                                EXPECT_TRUE(st == qxFileCorrupt || refused) << m;
                            }
                            if (call == 0) {
                                value = v;
                                status = st;
                                message = m;
                            } else {
                                EXPECT_EQ(v, value);
                                EXPECT_EQ(m, message);
                            }
                        }
                        int64_t c = -77;
                        EXPECT_EQ(k.c(h, ch, &c), status);
                        EXPECT_EQ(c, status == 0 ? value : -77);
                        if (status != 0) {
                            EXPECT_EQ(qx_last_error(h), message);
                        }
                        failed += status == qxFileCorrupt ? 1 : 0;
                    }
                qx_reader_free(h);
            }
        }
    }
    // The damage is seen: some counts need records behind it.
    EXPECT_GT(failed, 0);
}

// An event stream in pages so small that every event text spans several:
// one byte of a page's next-page link changed makes the chain stop
// following in the middle of a text, after the text's buffer is made. The
// open fails as corrupt (or works, when the change leaves the chain
// intact), and nothing it allocated stays behind: the leak checker of the
// sanitizer build looks right after each open.
TEST(DamageFixtures, DamagedPageLinkInsideAnEventTextLeaksNothing) {
    TempDir dir;
    qxkit::Recording rec = OneChannel({});
    qxkit::EventRecord notice = qxkit::MakeEvent(qxkit::kEvNotice, 3, 0);
    notice.comment = "a comment long enough to cross pages";
    notice.text = std::string(120, 'n');
    rec.events = std::vector<qxkit::EventRecord>{qxkit::StoringStart(0, 0), notice, notice,
                                                 qxkit::StoringStop(10, 0)};
    std::vector<qxkit::StreamData> streams = rec.Streams();
    for (auto& s : streams)
        if (s.name == qxkit::kEventStreamName) s.pageDataSize = 24;
    qxkit::MultiStreamLayout layout;
    const qxkit::Bytes whole = BuildFile(streams, rec.header, Container{}, dir.file("x.dat"), &layout);
    const std::vector<int64_t>& pages = layout.pages.at(qxkit::kEventStreamName);
    ASSERT_GE(pages.size(), 12u);
    int failed = 0;
    // Byte 16 of a page header is the lowest byte of its next-page link.
    for (size_t i = 0; i + 1 < pages.size(); ++i) {
        SCOPED_TRACE("page " + std::to_string(i));
        qxkit::Bytes b = whole;
        b[size_t(pages[i]) + 16] ^= 0x01;
        const std::string path = dir.file("damaged.dat");
        qxkit::WriteBytes(path, b);
        std::vector<char> name = CName(path);
        {
            CQXDataReader r;
            QXFileInfo info;
            try {
                r.QXOpenDataFile(name.data(), &info);
                r.QXCloseDataFile();
            } catch (const DataReaderLibException& e) {
                EXPECT_EQ(e.status, qxFileCorrupt) << e.what();
                ++failed;
            }
        }
        EXPECT_FALSE(LeaksFound());
    }
    // The damage is seen: most links no longer lead to the next page.
    EXPECT_GT(failed, int(pages.size()) / 2);
}

// The setup document of a whole recording with the text of every element
// `tag` replaced (only the first one when `all` is false).
std::string DamagedSetupFile(const TempDir& dir, Kind kind, const std::string& tag, const std::string& value,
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

// Record and part sizes taken from the setup document sized the engine's
// read buffers before anything was checked against the stored streams: a
// BlockSize of 2^31 - 1 made every synchronous read allocate
// (BlockSize / SRDiv) x sample size bytes (8 GiB for a Float32 channel), and
// an IB record size ("Offset" of level 0 under Devices/OnlineInfo) of
// 2^31 - 1 made the block read of reduced values allocate 2 GiB.
TEST(DamageFixtures, SetupSizesDoNotSizeBuffersBeyondTheStreams) {
    struct Case {
        const char* tag;
        const char* value;
    } cases[] = {{"BlockSize", "2147483647"}, {"Offset", "2147483647"}};
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.tag) + " " + k.value);
        TempDir dir;
        ReadDamaged(DamagedSetupFile(dir, Kind::Sync, k.tag, k.value, false), false, k.tag);
    }
}

// Array axes with absurd or negative sizes were accepted: the channel record
// reported an array size of 10^9 or 2^31 - 1 values per sample (a host sizes
// its sample arrays with it), and an axis size of -4 as it was. A data block
// part or an IB record could never hold such an array: the file is corrupt.
TEST(DamageFixtures, AbsurdArraySizesFailAsCorrupt) {
    for (Kind kind : {Kind::Async, Kind::Mixed})
        for (const char* value : {"1000000000", "2147483647", "-4"}) {
            SCOPED_TRACE(std::string(KindName(kind)) + " Size " + value);
            TempDir dir;
            const Outcome o = ReadDamaged(DamagedSetupFile(dir, kind, "Size", value, true), false,
                                          std::string("Size ") + value);
            EXPECT_EQ(o.openStatus, qxFileCorrupt);
        }
}

// Event, sample and period times divide positions by the sample rate: a
// rate of 0, below 0 or not a finite number made every time infinite or NaN
// (and a host's position from a time undefined). Such a file fails as
// corrupt; any positive rate, however unusual, still opens.
TEST(DamageFixtures, SampleRatesThatGiveNoTimesFailAsCorrupt) {
    const struct {
        const char* value;
        bool opens;
    } cases[] = {{"0", false},   {"-0", false},  {"-1000", false}, {"nan", false}, {"inf", false},
                 {"-inf", false}, {"abc", false}, {"0.5", true},    {"2e6", true}};
    for (Kind kind : {Kind::Sync, Kind::Mixed})
        for (const auto& k : cases) {
            SCOPED_TRACE(std::string(KindName(kind)) + " SampleRate " + k.value);
            TempDir dir;
            const Outcome o = ReadDamaged(DamagedSetupFile(dir, kind, "SampleRate", k.value, false), false,
                                          std::string("SampleRate ") + k.value);
            EXPECT_EQ(o.openStatus, k.opens ? 0 : int(qxFileCorrupt)) << o.openMessage;
        }
}

// Every channel of the asynchronous recording given DataType 11 (text): the
// binary channel's segments (16-byte records) no longer match the type, and
// its counts must not come out negative.
TEST(DamageFixtures, TextTypeOnABinaryChannelCountsNothingNegative) {
    TempDir dir;
    ReadDamaged(DamagedSetupFile(dir, Kind::Async, "DataType", "11", true), false, "DataType 11 everywhere");
}

// A setup stream that claims more bytes than it holds (a damaged zip entry
// or stream record): the document is refused at the end of what it holds,
// without allocating what it claims; a stream that tells its size reads.
TEST(DamageFixtures, SetupStreamClaimingMoreThanItHoldsIsRefused) {
    class ClaimingStream : public qxkit::MemoryStream {
    public:
        ClaimingStream(const std::string& text, int64_t claimed) : MemoryStream(text), claimed_(claimed) {}
        int64_t Size() override { return claimed_; }

    private:
        int64_t claimed_;
    };
    qxkit::SetupBuilder sb;
    sb.channel(qxkit::Channel("AI;0").used(true).name("a"));
    const std::string xml = sb.toXml();
    const int64_t size = int64_t(xml.size());
    const struct {
        int64_t claimed;
        bool reads;
    } cases[] = {{size, true}, {size + 1, false}, {int64_t(1) << 31, false}, {int64_t(1) << 40, false},
                 {INT64_MAX, false}, {-1, false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.claimed);
        const std::size_t refusedBefore = LargestRefusedAllocation();
        ClaimingStream s(xml, k.claimed);
        CQXXMLHelper model;
        EXPECT_EQ(model.OpenAndParseFile(&s, nullptr, 7400), k.reads);
        EXPECT_EQ(model.channels.size(), k.reads ? 1u : 0u);
        EXPECT_EQ(LargestRefusedAllocation(), refusedBefore);
    }
}

}  // namespace
}  // namespace qxrobust
