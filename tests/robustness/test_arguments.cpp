// Arguments at the edges of their types, through the C functions and the
// C++ operations alike: positions and counts whose sums leave int64 (or
// int) behave as positions past the channel's end, a ring offset near the
// end of int64 keeps its place in the ring, and the reads that follow are
// not disturbed by them.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "QXDataReader.h"
#include "RobustnessFixture.h"
#include "qxdatareader.h"

namespace qxrobust {
namespace {

constexpr double kUnwritten = -12345.0;

// Every output array of the reads, filled with a mark; two calls wrote the
// same when their buffers compare equal afterwards.
struct Buffers {
    explicit Buffers(size_t n)
        : data(n * 8, kUnwritten), times(n, kUnwritten), complex(n * 4, QXComplex{kUnwritten, kUnwritten}),
          bytes(n * 64, 'u'), records(n, QXBinarySample{-7, -7}), reduced(n), size(int(n * 64)) {
        for (QXReducedValue& r : reduced) std::memset(&r, 0x5a, sizeof r);
    }
    // Byte for byte: raw values in the double array may read as NaN.
    bool operator==(const Buffers& o) const {
        return Same(data, o.data) && Same(times, o.times) && Same(complex, o.complex) && bytes == o.bytes &&
               Same(records, o.records) && Same(reduced, o.reduced) && size == o.size;
    }
    template <class T>
    static bool Same(const std::vector<T>& a, const std::vector<T>& b) {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
    }
    std::vector<double> data, times;
    std::vector<QXComplex> complex;
    std::vector<char> bytes;
    std::vector<QXBinarySample> records;
    std::vector<QXReducedValue> reduced;
    int size;
};

// One read with a position (or start) and a count, through either
// interface; returns the status (0: it worked).
struct Read {
    const char* name;
    bool wide;  // the position is an int64 (else an int)
    std::function<int(qx_reader*, int, int64_t, int, Buffers&)> c;
    std::function<void(CQXDataReader&, int, int64_t, int, Buffers&)> cxx;
};

int Status(const std::function<void()>& f) {
    try {
        f();
    } catch (const DataReaderLibException& e) {
        return int(e.status);
    }
    return 0;
}

std::vector<Read> Reads() {
    return {
        {"scaled samples", true,
         [](qx_reader* r, int ch, int64_t p, int n, Buffers& b) {
             return qx_get_scaled_samples(r, ch, p, n, b.data.data(), b.times.data());
         },
         [](CQXDataReader& r, int ch, int64_t p, int n, Buffers& b) {
             r.QXGetScaledSamples(ch, p, n, b.data.data(), b.times.data());
         }},
        {"raw samples", true,
         [](qx_reader* r, int ch, int64_t p, int n, Buffers& b) {
             return qx_get_raw_samples(r, ch, p, n, b.data.data(), b.times.data());
         },
         [](CQXDataReader& r, int ch, int64_t p, int n, Buffers& b) {
             r.QXGetRawSamples(ch, p, n, b.data.data(), b.times.data());
         }},
        {"scaled samples block", true,
         [](qx_reader* r, int ch, int64_t p, int n, Buffers& b) {
             double* d = b.data.data();
             double* t = b.times.data();
             return qx_get_scaled_samples_block(r, &ch, 1, p, n, &d, &t);
         },
         [](CQXDataReader& r, int ch, int64_t p, int n, Buffers& b) {
             double* d = b.data.data();
             double* t = b.times.data();
             r.QXGetScaledSamplesBlock(&ch, 1, p, n, &d, &t);
         }},
        {"complex scaled samples", true,
         [](qx_reader* r, int ch, int64_t p, int n, Buffers& b) {
             return qx_get_complex_scaled_samples(r, ch, p, n, b.complex.data(), b.times.data());
         },
         [](CQXDataReader& r, int ch, int64_t p, int n, Buffers& b) {
             r.QXGetComplexScaledSamples(ch, p, n, b.complex.data(), b.times.data());
         }},
        {"complex raw samples", true,
         [](qx_reader* r, int ch, int64_t p, int n, Buffers& b) {
             return qx_get_complex_raw_samples(r, ch, p, n, b.complex.data(), b.times.data());
         },
         [](CQXDataReader& r, int ch, int64_t p, int n, Buffers& b) {
             r.QXGetComplexRawSamples(ch, p, n, b.complex.data(), b.times.data());
         }},
        {"binary samples", true,
         [](qx_reader* r, int ch, int64_t p, int, Buffers& b) {
             return qx_get_binary_samples(r, ch, p, b.bytes.data(), b.times.data(), &b.size);
         },
         [](CQXDataReader& r, int ch, int64_t p, int, Buffers& b) {
             r.QXGetBinarySamples(ch, p, b.bytes.data(), b.times.data(), &b.size);
         }},
        {"binary samples ex", true,
         [](qx_reader* r, int ch, int64_t p, int n, Buffers& b) {
             return qx_get_binary_samples_ex(r, ch, p, n, b.bytes.data(), b.times.data(), &b.size);
         },
         [](CQXDataReader& r, int ch, int64_t p, int n, Buffers& b) {
             r.QXGetBinarySamplesEx(ch, p, n, b.bytes.data(), b.times.data(), &b.size);
         }},
        {"binary records", true,
         [](qx_reader* r, int ch, int64_t p, int n, Buffers& b) {
             return qx_get_bin_rec_samples(r, ch, p, n, b.records.data(), b.times.data());
         },
         [](CQXDataReader& r, int ch, int64_t p, int n, Buffers& b) {
             r.QXGetBinRecSamples(ch, p, n, b.records.data(), b.times.data());
         }},
        {"text values", false,
         [](qx_reader* r, int ch, int64_t p, int n, Buffers& b) {
             return qx_get_text_values(r, ch, int(p), n, b.bytes.data(), b.times.data());
         },
         [](CQXDataReader& r, int ch, int64_t p, int n, Buffers& b) {
             r.QXGetTextValues(ch, int(p), n, b.bytes.data(), b.times.data());
         }},
        {"reduced values", false,
         [](qx_reader* r, int ch, int64_t p, int n, Buffers& b) {
             return qx_get_reduced_values(r, ch, int(p), n, b.reduced.data());
         },
         [](CQXDataReader& r, int ch, int64_t p, int n, Buffers& b) {
             r.QXGetReducedValues(ch, int(p), n, b.reduced.data());
         }},
        {"reduced maxima", false,
         [](qx_reader* r, int ch, int64_t p, int n, Buffers& b) {
             return qx_get_reduced_max_values(r, ch, int(p), n, b.data.data(), b.times.data());
         },
         [](CQXDataReader& r, int ch, int64_t p, int n, Buffers& b) {
             r.QXGetReducedMaxValues(ch, int(p), n, b.data.data(), b.times.data());
         }},
        {"reduced values block", false,
         [](qx_reader* r, int ch, int64_t p, int n, Buffers& b) {
             return qx_get_reduced_values_block(r, &ch, 1, int(p), n, 0, b.reduced.data());
         },
         [](CQXDataReader& r, int ch, int64_t p, int n, Buffers& b) {
             r.QXGetReducedValuesBlock(&ch, 1, int(p), n, 0, b.reduced.data());
         }},
        {"reduced data (flat)", false,
         [](qx_reader* r, int ch, int64_t p, int n, Buffers& b) {
             return qx_get_recuded_data_f(r, ch, b.times.data(), b.data.data(), int(p), n);
         },
         [](CQXDataReader& r, int ch, int64_t p, int n, Buffers& b) {
             r.QXGetRecudedDataF(ch, b.times.data(), b.data.data(), int(p), n);
         }},
    };
}

// A C reader handle, freed however the test ends.
struct Handle {
    Handle() : r(qx_reader_new()) {}
    ~Handle() { qx_reader_free(r); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    int Open(const std::string& path) {
        QXFileInfo info;
        return qx_open_data_file(r, path.c_str(), &info);
    }
    qx_reader* r;
};

std::string WriteRecording(const TempDir& dir, Kind kind, bool zip) {
    Container c;
    c.zip = zip;
    qxkit::Recording rec = MakeRecording(kind);
    const std::string path = dir.file(std::string("r") + KindName(kind) + c.Extension());
    qxkit::WriteBytes(path, BuildFile(rec, c, dir.file(std::string("scratch") + c.Extension())));
    return path;
}

// The largest count of values, records or texts any read of the recording
// can deliver.
int64_t MostValues(qx_reader* r) {
    int channels = 0, reduced = 0;
    qx_get_channel_list_count(r, &channels);
    qx_get_reduced_data_channel_count_f(r, &reduced);
    int64_t most = 0;
    for (int i = 0; i < std::max(channels, reduced) + 2; ++i) {
        int64_t n = 0;
        if (qx_get_samples_count(r, i, &n) == 0) most = std::max(most, n);
        if (qx_get_text_values_count(r, i, &n) == 0) most = std::max(most, n);
        int records = 0;
        double interval = 0;
        if (qx_get_reduced_values_count(r, i, &records, &interval) == 0) most = std::max<int64_t>(most, records);
    }
    return most;
}

// Positions at the ends of int64 and int, with counts that take a sum with
// them out of range. Each must do what the same read does just past the
// largest sane position (a huge one) or just before the first (-1).
struct Edge {
    const char* name;
    int64_t pos;
    int count;
    int64_t like;  // the position whose read it must equal
};

std::vector<Edge> Edges(bool wide, int64_t past) {
    const int64_t hi = wide ? INT64_MAX : INT_MAX;
    const int64_t lo = wide ? INT64_MIN : INT_MIN;
    std::vector<Edge> edges = {{"largest position, count 1", hi, 1, past},
                               {"largest position, count 7", hi, 7, past},
                               {"largest position, largest count", hi, INT_MAX, past},
                               {"just below the largest, largest count", hi - 1, INT_MAX, past},
                               {"smallest position", lo, 7, -1},
                               {"smallest position, largest count", lo, INT_MAX, -1}};
    if (wide) edges.push_back({"a sum one past int64", INT64_MAX - INT_MAX + 1, INT_MAX, past});
    return edges;
}

// Room for this many values in every buffer: a read that wrongly delivers
// at positions past the end either shows as a difference or runs past the
// buffer, which the sanitizer build reports.
constexpr size_t kRoom = 64;

TEST(ExtremeArguments, PositionsAndCountsAtTheEndsOfTheirTypes) {
    TempDir dir;
    for (Kind kind : {Kind::Mixed, Kind::Single}) {
        for (bool zip : {false, true}) {
            const std::string path = WriteRecording(dir, kind, zip);
            SCOPED_TRACE(path);
            Handle h;
            ASSERT_EQ(h.Open(path), 0);
            qx_reader* r = h.r;
            std::vector<char> name(path.begin(), path.end());
            name.push_back(0);
            QXFileInfo info;
            CQXDataReader cxx, plain;
            cxx.QXOpenDataFile(name.data(), &info);
            plain.QXOpenDataFile(name.data(), &info);
            // Past the end of every channel, and far from the ends of int.
            const int64_t past = MostValues(r) + 1000;
            int channels = 0;
            qx_get_channel_list_count(r, &channels);
            for (const Read& read : Reads()) {
                for (int ch = 0; ch < channels; ++ch) {
                    SCOPED_TRACE(std::string(read.name) + ", channel " + std::to_string(ch));
                    for (const Edge& e : Edges(read.wide, past)) {
                        SCOPED_TRACE(e.name);
                        Buffers likeC(kRoom), edgeC(kRoom), likeCxx(kRoom), edgeCxx(kRoom);
                        const int likeStatus = read.c(r, ch, e.like, e.count, likeC);
                        EXPECT_EQ(read.c(r, ch, e.pos, e.count, edgeC), likeStatus);
                        EXPECT_TRUE(edgeC == likeC);
                        EXPECT_EQ(Status([&] { read.cxx(cxx, ch, e.like, e.count, likeCxx); }), likeStatus);
                        EXPECT_EQ(Status([&] { read.cxx(cxx, ch, e.pos, e.count, edgeCxx); }), likeStatus);
                        EXPECT_TRUE(edgeCxx == likeC);
                    }
                    // The read after those at the edges (which a sequential
                    // read continues from) gives what a reader that never
                    // saw them gives.
                    Buffers afterC(kRoom), afterCxx(kRoom), fresh(kRoom);
                    const int status = Status([&] { read.cxx(plain, ch, 0, 5, fresh); });
                    EXPECT_EQ(read.c(r, ch, 0, 5, afterC), status);
                    EXPECT_EQ(Status([&] { read.cxx(cxx, ch, 0, 5, afterCxx); }), status);
                    EXPECT_TRUE(afterC == fresh);
                    EXPECT_TRUE(afterCxx == fresh);
                }
            }
        }
    }
}

// The ring offset of a binary payload copy is only meaningful modulo the
// ring: from offsets at the ends of int64 the payload lands where the
// offset modulo the ring says, and the offset moves on by its length in
// the ring.
TEST(ExtremeArguments, RingOffsetsAtTheEndsOfInt64) {
    TempDir dir;
    const std::string path = WriteRecording(dir, Kind::Async, false);
    Handle h;
    ASSERT_EQ(h.Open(path), 0);
    qx_reader* r = h.r;
    int bins = 0;
    ASSERT_EQ(qx_get_bin_channel_list_count(r, &bins), 0);
    ASSERT_GT(bins, 0);
    std::vector<QXChannel> list(static_cast<size_t>(bins));
    ASSERT_EQ(qx_get_bin_channel_list(r, list.data()), 0);
    const int ch = list[0].index;
    int64_t count = 0;
    ASSERT_EQ(qx_get_samples_count(r, ch, &count), 0);
    std::vector<QXBinarySample> samples(static_cast<size_t>(count));
    ASSERT_EQ(qx_get_bin_rec_samples(r, ch, 0, int(count), samples.data(), nullptr), 0);
    const QXBinarySample* payload = nullptr;
    for (const QXBinarySample& s : samples)
        if (s.length >= 5) payload = &s;
    ASSERT_NE(payload, nullptr);
    std::vector<char> expected(size_t(payload->length) + 8, 0);
    int size = int(expected.size());
    ASSERT_EQ(qx_get_binary_samples(r, ch, payload - samples.data(), expected.data(), nullptr, &size), 0);
    ASSERT_EQ(size, int(payload->length));

    // A ring that mirrors the payload stream without wrapping this payload,
    // with an offset at its place in the ring (the payload's position modulo
    // the ring) so near the end of int64 that moving it on by the payload's
    // length leaves int64; and the same place from the other end.
    const int64_t at = payload->position, len = payload->length;
    int64_t ring = at + len;
    while ((INT64_MAX - at) % ring >= len) ++ring;
    for (int64_t offset : {INT64_MAX - (INT64_MAX - at) % ring, INT64_MIN - INT64_MIN % ring + at}) {
        SCOPED_TRACE(offset);
        std::vector<char> data(size_t(ring), 'u');
        int64_t moved = offset;
        int result = -1;
        ASSERT_EQ(qx_get_bin_data(r, ch, const_cast<QXBinarySample*>(payload), data.data(), &moved, int(ring), &result),
                  0);
        EXPECT_EQ(std::string(data.data() + at, size_t(len)), std::string(expected.data(), size_t(len)));
        EXPECT_EQ(std::string(data.data(), size_t(at)), std::string(size_t(at), 'u'));
        EXPECT_EQ(((moved % ring) + ring) % ring, (at + len) % ring);
        EXPECT_EQ(result, int(len));

        CQXDataReader cxx;
        std::vector<char> name(path.begin(), path.end());
        name.push_back(0);
        QXFileInfo info;
        cxx.QXOpenDataFile(name.data(), &info);
        std::vector<char> data2(size_t(ring), 'u');
        int64_t moved2 = offset;
        QXBinarySample copy = *payload;
        EXPECT_EQ(cxx.QXGetBinData(ch, &copy, data2.data(), &moved2, int(ring)), result);
        EXPECT_EQ(data2, data);
        EXPECT_EQ(moved2, moved);
    }
}

}  // namespace
}  // namespace qxrobust
