// Large chunked reads of synchronous samples through the public reader: one
// Float32 channel among eight, data blocks whose parts straddle page
// boundaries, two storing periods that start inside a block, chains with and
// without a page table. Every value and time must be exactly the one the
// recording stored (stored value * scale + offset, position / sample rate).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "FileFixture.h"
#include "QXDataReader.h"

using qxkit::Channel;
using qxkit::Recording;

namespace {

constexpr int kChannels = 8;
constexpr double kScale = 0.0137;
constexpr double kOffset = -4.2;
constexpr double kRate = 1e6;
constexpr double kSentinel = -12345.0;

double Value(int64_t x, int c) { return double((x * 7919 + c * 131) % 100003) * 0.01 - 300.0; }

Recording EightChannels() {
    Recording rec;
    rec.blockSize = 1000;
    rec.sampleRate = kRate;
    // Parts of 4000 bytes in blocks of 32000 bytes: pages of this size end
    // inside a part.
    rec.pageDataSize = 65521;
    rec.periods = {{250, 350000}, {400730, 650000}};
    for (int c = 0; c < kChannels; ++c)
        rec.Sync(Channel("Math;1;" + std::to_string(c))
                     .name("c" + std::to_string(c))
                     .dataType(qxkit::dtFloat32)
                     .scale(kScale + c)
                     .offset(kOffset),
                 [c](int64_t x, int) { return Value(x, c); });
    return rec;
}

// Index of the first element whose bits differ, or -1.
int64_t FirstDifference(const std::vector<double>& got, const std::vector<double>& want) {
    for (size_t i = 0; i < want.size(); ++i)
        if (std::memcmp(&got[i], &want[i], sizeof(double)) != 0) return int64_t(i);
    return -1;
}

}  // namespace

TEST(SyncBulkReads, ChunkedReadsAreExact) {
    struct Case {
        const char* name;
        bool pageTable;
        int channel;
        int chunk;
    } cases[] = {
        {"page chain, million-value chunks", false, 3, 1000000},
        {"page table, chunks not aligned to blocks", true, 3, 77777},
        {"page chain, last channel, chunks of one block and a bit", false, 7, 1001},
        {"page table, first channel, million-value chunks", true, 0, 1000000},
    };
    Recording rec = EightChannels();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<qxkit::StreamData> streams = rec.Streams();
        for (auto& s : streams)
            if (s.name == "DBDATA") s.fast = k.pageTable;
        qxkit::TempDir dir;
        const std::string path = dir.file("bulk.dat");
        qxkit::MultiStreamWriter(4).header(rec.header).add(streams).write(path);

        const std::vector<int64_t> pos = rec.SyncPositions(k.channel);
        const int64_t total = int64_t(pos.size());
        ASSERT_EQ(total, (350000 - 250) + (650000 - 400730));
        std::vector<double> wantV(pos.size()), wantT(pos.size());
        for (size_t i = 0; i < pos.size(); ++i) {
            wantV[i] = rec.StoredValue(k.channel, pos[i]) * (kScale + k.channel) + kOffset;
            wantT[i] = double(pos[i]) / kRate;
        }

        {
            CQXDataReader reader;
            std::vector<char> name(path.begin(), path.end());
            name.push_back(0);
            QXFileInfo info;
            reader.QXOpenDataFile(name.data(), &info);
            ASSERT_EQ(reader.QXGetSamplesCount(k.channel), total);
            // Fixed-size chunks: the last one reaches past the stored values
            // and must leave the rest of the arrays as they were.
            const int64_t room = (total + k.chunk - 1) / k.chunk * k.chunk;
            std::vector<double> v(size_t(room), kSentinel), t(size_t(room), kSentinel);
            for (int64_t p = 0; p < total; p += k.chunk)
                reader.QXGetScaledSamples(k.channel, p, k.chunk, v.data() + p, t.data() + p);
            for (int64_t i = total; i < room; ++i) {
                ASSERT_EQ(v[size_t(i)], kSentinel) << i;
                ASSERT_EQ(t[size_t(i)], kSentinel) << i;
            }
            v.resize(size_t(total));
            t.resize(size_t(total));
            const int64_t dv = FirstDifference(v, wantV), dt = FirstDifference(t, wantT);
            EXPECT_EQ(dv, -1) << "value " << dv << ": " << (dv >= 0 ? v[size_t(dv)] : 0.0) << " instead of "
                              << (dv >= 0 ? wantV[size_t(dv)] : 0.0);
            EXPECT_EQ(dt, -1) << "time " << dt << ": " << (dt >= 0 ? t[size_t(dt)] : 0.0) << " instead of "
                              << (dt >= 0 ? wantT[size_t(dt)] : 0.0);

            // A read that starts in the first period and ends in the second,
            // after a backward seek to a page that is not the current one.
            const int64_t from = 350000 - 250 - 1500;
            std::vector<double> v2(3000), t2(3000);
            reader.QXGetScaledSamples(k.channel, from, 3000, v2.data(), t2.data());
            for (size_t i = 0; i < 3000; ++i) {
                ASSERT_EQ(v2[i], wantV[size_t(from) + i]) << i;
                ASSERT_EQ(t2[i], wantT[size_t(from) + i]) << i;
            }
        }
    }
}
