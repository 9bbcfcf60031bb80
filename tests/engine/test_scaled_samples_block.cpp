// Scaled samples of several channels in one pass (QXGetScaledSamplesBlock):
// for every channel exactly the bits, the times and the untouched tail that
// a read of that channel alone gives, over storing gaps, periods that start
// inside a block, srDivs 1, 2 and 4, channels in streams of their own, an
// asynchronous channel, and data blocks cut short (also inside a channel's
// part); and the same argument
// checks and statuses as the single-channel read.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FileFixture.h"
#include "QXDataReader.h"
#include "reader/ReaderFixture.h"

using qxkit::Channel;
using qxkit::Recording;

namespace {

constexpr double kSentinel = -777.25;

double Value(int64_t x, int c) { return double((x * 31 + c * 1009) % 20011) - 10000.0; }

// Channels 0..3 in the data blocks (Float32 srDiv 1, Int16 srDiv 2, Float64
// srDiv 4, Int32 srDiv 1), 4 and 5 in streams of their own (srDiv 1 and 2),
// 6 asynchronous.
Recording Mixed(int32_t pageDataSize, int64_t keepDataBlocks = -1, int32_t blockSize = 100) {
    Recording rec;
    rec.blockSize = blockSize;
    rec.sampleRate = 2000.0;
    rec.pageDataSize = pageDataSize;
    rec.keepDataBlocks = keepDataBlocks;
    // Starts inside blocks and gaps between the periods.
    rec.periods = {{5, 1234}, {1503, 2890}, {3003, 30001}};
    const struct {
        int type;
        int srDiv;
        double scale;
    } sync[] = {{qxkit::dtFloat32, 1, 0.1}, {qxkit::dtInt16, 2, 0.01}, {qxkit::dtFloat64, 4, 3.0},
                {qxkit::dtInt32, 1, -1.5}};
    int c = 0;
    for (const auto& s : sync) {
        rec.Sync(Channel("Math;1;" + std::to_string(c)).name("s" + std::to_string(c)).dataType(s.type)
                     .srDiv(s.srDiv).scale(s.scale).offset(1.25),
                 [c](int64_t x, int) { return Value(x, c); });
        ++c;
    }
    for (int d : {1, 2}) {
        rec.OwnSync(Channel("Math;1;" + std::to_string(c)).name("o" + std::to_string(c))
                        .dataType(qxkit::dtFloat32).srDiv(d).scale(2.0),
                    [c](int64_t x, int) { return Value(x, c); });
        ++c;
    }
    std::vector<qxkit::AsyncValue> values;
    for (int i = 0; i < 500; ++i) values.push_back({0.001 + i * 0.029, {double(i)}});
    rec.Async(Channel("Math;1;" + std::to_string(c)).name("a").dataType(qxkit::dtFloat32).async(true)
                  .firstAsyncIBLevel(0),
              values);
    return rec;
}

struct Output {
    std::vector<std::vector<double>> values, times;
    Output(size_t channels, size_t room)
        : values(channels, std::vector<double>(room, kSentinel)), times(channels, std::vector<double>(room, kSentinel)) {}
};

// Bits of two arrays equal, sentinel tails included; the first difference
// is reported.
void ExpectSameBits(const std::vector<double>& got, const std::vector<double>& want, const std::string& what) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        if (std::memcmp(&got[i], &want[i], sizeof(double)) != 0) {
            ADD_FAILURE() << what << " differs at " << i << ": " << got[i] << " instead of " << want[i];
            return;
        }
}

}  // namespace

TEST(ScaledSamplesBlock, EqualsReadsOfOneChannelAtATime) {
    struct Layout {
        const char* name;
        int32_t page;
        int64_t keepBlocks;  // >= 0: data blocks cut to that many
        int64_t cutInside;   // >= 0: data blocks cut this many bytes into block 150, in mixed mode (no repair)
    } layouts[] = {
        {"pages smaller than a block", 1000, -1, -1},
        {"large pages", 1 << 20, -1, -1},
        {"data blocks cut inside the last period", 4096, 200, -1},
        {"data blocks cut inside a channel's part", 4096, -1, 750},
    };
    struct Range {
        int64_t pos;
        int count;
    } ranges[] = {
        {0, 40000},      // everything, reaching past the end
        {1000, 700},     // across the first storing gap
        {2650, 4000},    // from the second period into the third
        {7001, 1},       // one value
        {13000, 5000},   // the end of the slower channels, not of the faster
        {30000, 10},     // past every channel's end
    };
    // Orders, subsets and a channel named twice.
    const std::vector<std::vector<int>> sets = {{0, 1, 2, 3, 4, 5, 6}, {2, 0}, {5, 3, 3, 1}, {1}};

    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.name);
        qxtest::TempDir dir;
        Recording rec = Mixed(l.page, l.keepBlocks);
        const std::string path = dir.file("block.dat");
        if (l.cutInside >= 0) {
            rec.header = "mixed";
            std::vector<qxkit::StreamData> streams = rec.Streams();
            for (auto& st : streams)
                if (st.name == "DBDATA") st.bytes.resize(size_t(150 * rec.layout().dbBytes + l.cutInside));
            qxkit::MultiStreamWriter(4).header(rec.header).add(streams).write(path);
        } else {
            rec.WriteMultiStream(path);
        }
        CQXDataReader r;
        qxtest::Open(r, path);
        for (const Range& g : ranges) {
            for (const std::vector<int>& set : sets) {
                SCOPED_TRACE("pos " + std::to_string(g.pos) + " count " + std::to_string(g.count) + " set of " +
                             std::to_string(set.size()));
                const size_t room = size_t(g.count) + 3;
                Output single(set.size(), room), block(set.size(), room);
                for (size_t k = 0; k < set.size(); ++k)
                    r.QXGetScaledSamples(set[k], g.pos, g.count, single.values[k].data(), single.times[k].data());
                std::vector<int> channels(set);
                std::vector<double*> data, times;
                for (size_t k = 0; k < set.size(); ++k) {
                    data.push_back(block.values[k].data());
                    times.push_back(block.times[k].data());
                }
                r.QXGetScaledSamplesBlock(channels.data(), int(set.size()), g.pos, g.count, data.data(),
                                          times.data());
                for (size_t k = 0; k < set.size(); ++k) {
                    ExpectSameBits(block.values[k], single.values[k], "values of " + std::to_string(set[k]));
                    ExpectSameBits(block.times[k], single.times[k], "times of " + std::to_string(set[k]));
                }
            }
        }
    }
}

// A request whose outputs are far larger than the caches (here far more
// room than the recording holds) is written past the caches: the values, the
// times and the untouched tails are still those of the single reads, also
// when the caller's arrays do not start on a 16-byte boundary, and with an
// external clock (whose times are not streamed straight). Blocks of 5000
// positions give runs of thousands of values.
TEST(ScaledSamplesBlock, LargeRequestsEqualReadsOfOneChannelAtATime) {
    for (double clock : {0.0, 48000.0}) {
        SCOPED_TRACE("external clock " + std::to_string(clock));
        qxtest::TempDir dir;
        Recording rec = Mixed(4096, -1, 5000);
        rec.externalClock = clock;
        const std::string path = dir.file("large.dat");
        rec.WriteMultiStream(path);
        CQXDataReader r;
        qxtest::Open(r, path);
        const int count = 1100000;
        std::vector<int> channels = {0, 1, 2, 3};
        for (size_t shift : {size_t(0), size_t(1)}) {
            SCOPED_TRACE("arrays shifted by " + std::to_string(shift) + " doubles");
            const size_t room = size_t(count) + 3;
            Output single(channels.size(), room), block(channels.size(), room + shift);
            std::vector<double*> data, times;
            for (size_t k = 0; k < channels.size(); ++k) {
                r.QXGetScaledSamples(channels[k], 17, count, single.values[k].data(), single.times[k].data());
                data.push_back(block.values[k].data() + shift);
                times.push_back(block.times[k].data() + shift);
            }
            r.QXGetScaledSamplesBlock(channels.data(), int(channels.size()), 17, count, data.data(), times.data());
            for (size_t k = 0; k < channels.size(); ++k) {
                const std::vector<double> values(block.values[k].begin() + long(shift), block.values[k].end());
                const std::vector<double> stamps(block.times[k].begin() + long(shift), block.times[k].end());
                ExpectSameBits(values, single.values[k], "values of " + std::to_string(channels[k]));
                ExpectSameBits(stamps, single.times[k], "times of " + std::to_string(channels[k]));
                if (shift) {
                    EXPECT_EQ(block.values[k][0], kSentinel);
                    EXPECT_EQ(block.times[k][0], kSentinel);
                }
            }
            // The times of the external clock are the positions rescaled.
            if (clock != 0.0) {
                EXPECT_EQ(single.times[0][0], double(17 + 5) / 2000.0 * 2000.0 / clock);
            }
        }
    }
}

// What the kit stored, not only what the single reads give: the Float32
// channel's values and the times of every channel in the data blocks, from
// one call that gives time arrays to some channels only.
TEST(ScaledSamplesBlock, DeliversTheStoredValuesAndTimes) {
    qxtest::TempDir dir;
    Recording rec = Mixed(4096);
    const std::string path = dir.file("kit.dat");
    rec.WriteMultiStream(path);
    CQXDataReader r;
    qxtest::Open(r, path);
    const int64_t total = r.QXGetSamplesCount(0);
    const std::vector<int64_t> pos0 = rec.SyncPositions(0);
    ASSERT_EQ(total, int64_t(pos0.size()));
    const int count = int(total);

    std::vector<int> channels = {0, 1, 2, 3};
    std::vector<std::vector<double>> v(4, std::vector<double>(size_t(count), kSentinel));
    std::vector<double> t0(size_t(count), kSentinel), t1(size_t(count), kSentinel), t2(size_t(count), kSentinel);
    double* data[] = {v[0].data(), v[1].data(), v[2].data(), v[3].data()};
    double* times[] = {t0.data(), t1.data(), t2.data(), nullptr};
    r.QXGetScaledSamplesBlock(channels.data(), 4, 0, count, data, times);

    for (size_t i = 0; i < pos0.size(); ++i) {
        ASSERT_EQ(v[0][i], rec.StoredValue(0, pos0[i]) * 0.1 + 1.25) << i;
        ASSERT_EQ(t0[i], double(pos0[i]) / 2000.0) << i;
    }
    const double* t[] = {t0.data(), t1.data(), t2.data()};
    for (int c : {1, 2}) {
        const std::vector<int64_t> p = rec.SyncPositions(c);
        ASSERT_EQ(r.QXGetSamplesCount(c), int64_t(p.size()));
        for (size_t i = 0; i < p.size(); ++i) ASSERT_EQ(t[c][i], double(p[i]) / 2000.0) << c << " " << i;
        for (size_t i = p.size(); i < size_t(count); ++i) ASSERT_EQ(t[c][i], kSentinel) << c << " " << i;
        for (size_t i = p.size(); i < size_t(count); ++i) ASSERT_EQ(v[size_t(c)][i], kSentinel) << c << " " << i;
    }
    // No time arrays at all.
    std::vector<double> again(size_t(count), kSentinel);
    double* one[] = {again.data()};
    r.QXGetScaledSamplesBlock(channels.data(), 1, 0, count, one, nullptr);
    ExpectSameBits(again, v[0], "values without times");
}

TEST(ScaledSamplesBlock, ChecksArgumentsLikeTheSingleChannelRead) {
    qxtest::TempDir dir;
    Recording rec = Mixed(4096);
    const std::string path = dir.file("args.dat");
    rec.WriteMultiStream(path);
    CQXDataReader r;
    qxtest::Open(r, path);
    const int last = r.QXGetChannelListCount();

    std::vector<double> a(8, kSentinel), b(8, kSentinel);
    double* both[] = {a.data(), b.data()};
    double* second[] = {a.data(), nullptr};
    int good[] = {0, 1};
    struct Case {
        const char* name;
        std::vector<int> channels;
        bool nullChannels;
        double** data;
        int count;
        QXStatus status;
        const char* message;
    } cases[] = {
        {"null channel list", {0, 1}, true, both, 4, qxNoMemoryAlloc, nullptr},
        {"null data", {0, 1}, false, nullptr, 4, qxNoMemoryAlloc, nullptr},
        {"null array of the second channel", {0, 1}, false, second, 4, qxNoMemoryAlloc, nullptr},
        {"negative channel index", {0, -1}, false, both, 4, qxInvalidIndex, "Channel index out of range"},
        {"channel index past the list", {last, 0}, false, both, 4, qxInvalidIndex, "Channel index out of range"},
        {"bad index with count 0", {0, last}, false, nullptr, 0, qxInvalidIndex, "Channel index out of range"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<int> channels(k.channels);
        try {
            r.QXGetScaledSamplesBlock(k.nullChannels ? nullptr : channels.data(), int(channels.size()), 0, k.count,
                                      k.data, nullptr);
            ADD_FAILURE() << "nothing thrown";
        } catch (const DataReaderLibException& e) {
            EXPECT_EQ(e.status, k.status) << e.what();
            if (k.message) {
                EXPECT_NE(std::string(e.what()).find(k.message), std::string::npos) << e.what();
            }
        }
        // Checked before anything is read: the first channel's array is untouched.
        for (double x : a) ASSERT_EQ(x, kSentinel);
    }
    // Count 0 and no channels read nothing and need no buffers.
    EXPECT_NO_THROW(r.QXGetScaledSamplesBlock(good, 2, 0, 0, nullptr, nullptr));
    EXPECT_NO_THROW(r.QXGetScaledSamplesBlock(nullptr, 0, 0, 5, nullptr, nullptr));
    for (double x : a) ASSERT_EQ(x, kSentinel);
}

TEST(ScaledSamplesBlock, RefusesAnUndecodedCANChannelBeforeReading) {
    qxtest::TempDir dir;
    qxkit::Recording rec;
    rec.periods = {{0, 1000}};
    const int math = rec.Sync(Channel("Math;1;0").name("m").dataType(qxkit::dtFloat32),
                              [](int64_t x, int) { return double(x); });
    qxkit::Channel msg = qxkit::Channel("CAN;0;1").used(true).name("Msg").async(true).dlc(8).ibTimeStampsOnly();
    qxkit::XmlNode port("Port");
    port.add("StoreDecoded", false).add(msg.node("Message"));
    rec.Device(qxkit::DeviceNode("CAN").add(port));
    rec.AsyncDataOf("CAN;0;1", qxkit::dtBytes8, 0, {{0.25, {3.0}}});
    const std::string path = dir.file("can.dat");
    rec.WriteMultiStream(path);
    CQXDataReader r;
    qxtest::Open(r, path);
    ASSERT_EQ(r.QXGetSamplesCount(math), 1000);
    // The message channel: the one the single-channel read refuses.
    int message = -1;
    for (int c = 0; c < 3 && message < 0; ++c) {
        double v;
        try {
            r.QXGetScaledSamples(c, 0, 1, &v, nullptr);
        } catch (const CANIsNotSupportedException&) {
            message = c;
        }
    }
    ASSERT_GE(message, 0);
    ASSERT_NE(message, math);

    std::vector<double> a(4, kSentinel), b(4, kSentinel);
    double* data[] = {a.data(), b.data()};
    int channels[] = {math, message};
    try {
        r.QXGetScaledSamplesBlock(channels, 2, 0, 4, data, nullptr);
        ADD_FAILURE() << "nothing thrown";
    } catch (const DataReaderLibException& e) {
        EXPECT_EQ(e.status, qxCANIsNotSupported);
        EXPECT_EQ(std::string(e.what()), "Feature or operation not supported on CAN channel");
    }
    for (double x : a) ASSERT_EQ(x, kSentinel);
}
