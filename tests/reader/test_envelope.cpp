// The envelope of a channel and the sample range of a time range. Every
// column must equal a brute-force reduction of the values QXGetScaledSamples
// delivers with times inside it, at every zoom, in recordings with
// single-value spikes placed at random, on record and column boundaries, at
// the first and last sample of each storing period and next to storing gaps
// (also inside the gaps, where statistics records see them but the reads do
// not). The recordings vary the IB levels and rates, the first IB level,
// dividers, data types and precision of the statistics, negative scales,
// asynchronous channels, channels in streams of their own, cut streams and
// recordings without samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "QXDataReader.h"
#include "ReaderFixture.h"
#include "kit/Recording.h"
#include "kit/Statistics.h"

using qxkit::AsyncValue;
using qxkit::Channel;
using qxkit::Period;
using qxkit::Recording;
using qxtest::ExpectThrows;
using qxtest::TempDir;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---- the brute force ---------------------------------------------------------------

struct Values {
    std::vector<double> v, t;
};

// Everything QXGetScaledSamples delivers, read past the count (an
// asynchronous value exactly at a storing stop is read but not counted).
Values Delivered(CQXDataReader& r, int ch) {
    const int64_t room = std::max<int64_t>(r.QXGetSamplesCount(ch), 0) + 256;
    Values d;
    d.v.assign(size_t(room), kNaN);
    d.t.assign(size_t(room), kNaN);
    r.QXGetScaledSamples(ch, 0, int(room), d.v.data(), d.t.data());
    size_t k = 0;
    while (k < d.t.size() && !std::isnan(d.t[k])) ++k;
    d.v.resize(k);
    d.t.resize(k);
    return d;
}

std::vector<double> Edges(double t0, double t1, int w) {
    std::vector<double> e(size_t(w) + 1);
    for (int j = 0; j < w; ++j) e[size_t(j)] = t0 + (t1 - t0) * double(j) / double(w);
    e[size_t(w)] = t1;
    return e;
}

struct Item {
    double lo, hi, first, last, time;
};

// Reduction of items (in delivered order) into columns.
std::vector<QXEnvelopeColumn> Reduce(const std::vector<Item>& items, double t0, double t1, int w) {
    const std::vector<double> e = Edges(t0, t1, w);
    std::vector<QXEnvelopeColumn> out(size_t(w), QXEnvelopeColumn{kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, 0});
    for (const Item& it : items) {
        if (!(it.time >= t0 && it.time < t1)) continue;
        const size_t j = size_t(std::upper_bound(e.begin(), e.end(), it.time) - e.begin()) - 1;
        QXEnvelopeColumn& c = out[std::min(j, size_t(w) - 1)];
        if (c.count == 0) {
            c.min = it.lo;
            c.max = it.hi;
            c.first = it.first;
            c.first_time = it.time;
        }
        c.min = std::min(c.min, it.lo);
        c.max = std::max(c.max, it.hi);
        c.last = it.last;
        c.last_time = it.time;
        ++c.count;
    }
    return out;
}

std::vector<Item> SampleItems(const Values& d) {
    std::vector<Item> items;
    for (size_t i = 0; i < d.v.size(); ++i) items.push_back({d.v[i], d.v[i], d.v[i], d.v[i], d.t[i]});
    return items;
}

// The first column that differs, described; empty when all agree.
std::string Diff(const std::vector<QXEnvelopeColumn>& got, const std::vector<QXEnvelopeColumn>& want) {
    auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    for (size_t j = 0; j < want.size(); ++j) {
        const QXEnvelopeColumn& g = got[j];
        const QXEnvelopeColumn& x = want[j];
        if (g.count == x.count && same(g.min, x.min) && same(g.max, x.max) && same(g.first, x.first) &&
            same(g.last, x.last) && same(g.first_time, x.first_time) && same(g.last_time, x.last_time))
            continue;
        std::ostringstream s;
        s.precision(17);
        s << "column " << j << " of " << want.size() << ": got count " << g.count << " min " << g.min << " max "
          << g.max << " first " << g.first << " @" << g.first_time << " last " << g.last << " @" << g.last_time
          << "; want count " << x.count << " min " << x.min << " max " << x.max << " first " << x.first << " @"
          << x.first_time << " last " << x.last << " @" << x.last_time;
        return s.str();
    }
    return "";
}

struct Zoom {
    double t0, t1;
    int w;
};

// Zooms over a recording: the whole of it and beyond, windows around each
// spike and each period edge, columns exactly one record of each level
// wide, and random ranges.
std::vector<Zoom> Zooms(const Recording& rec, const std::vector<int64_t>& marks, std::mt19937& rng) {
    const double sr = rec.sampleRate;
    const int64_t end = rec.periods.back().stop;
    const double tEnd = double(end) / sr;
    std::vector<Zoom> z = {{0.0, tEnd, 1}, {0.0, tEnd, 7}, {0.0, tEnd, 200}, {-1.0, tEnd + 1.0, 333},
                           {0.0, tEnd, 2000}};
    for (size_t k = 0; k < marks.size(); k += 3) {
        const double t = double(marks[k]) / sr;
        z.push_back({t - 3.0 / sr, t + 5.0 / sr, 8});
        z.push_back({t, t + 40.0 / sr, 40});
        z.push_back({t - 700.0 / sr, t + 900.0 / sr, 25});
    }
    for (const Period& p : rec.periods) {
        z.push_back({double(p.start) / sr, double(p.stop) / sr, 50});
        z.push_back({double(p.stop - 300) / sr, double(p.stop + 300) / sr, 13});
    }
    int64_t R = rec.blockSize;
    for (int L = 0; L < rec.ibLevels; ++L, R *= rec.ibRate) {
        const int64_t m = std::max<int64_t>(1, std::min<int64_t>(end / R, 300));
        z.push_back({0.0, double(m * R) / sr, int(m)});
        z.push_back({double(R) / sr, double(R + m * R / 2) / sr, int(std::max<int64_t>(1, m / 2))});
    }
    std::uniform_real_distribution<double> at(-0.05 * tEnd, 1.05 * tEnd);
    std::uniform_int_distribution<int> cols(1, 400);
    for (int k = 0; k < 25; ++k) {
        double a = at(rng), b = at(rng);
        if (a > b) std::swap(a, b);
        if (b - a < 1e-9) b = a + 1.0 / sr;
        z.push_back({a, b, cols(rng)});
    }
    return z;
}

// Checks every zoom of a channel against the brute force.
void CheckZooms(CQXDataReader& r, int ch, const std::vector<Item>& items, const std::vector<Zoom>& zooms,
                int32_t expectedFlags) {
    for (const Zoom& z : zooms) {
        std::vector<QXEnvelopeColumn> got(size_t(z.w) + 1);
        got[size_t(z.w)].count = -77;  // past the columns: must stay untouched
        int32_t flags = -1;
        r.QXGetEnvelope(ch, z.t0, z.t1, z.w, got.data(), &flags);
        const std::vector<QXEnvelopeColumn> want = Reduce(items, z.t0, z.t1, z.w);
        got.pop_back();
        std::ostringstream where;
        where.precision(17);
        where << "channel " << ch << " [" << z.t0 << ", " << z.t1 << ") in " << z.w;
        ASSERT_EQ(Diff(got, want), "") << where.str();
        int64_t total = 0;
        for (const QXEnvelopeColumn& c : want) total += c.count;
        EXPECT_EQ(flags, expectedFlags | (total <= 4 * int64_t(z.w) ? efFewValues : 0)) << where.str();
    }
}

// ---- the recordings ---------------------------------------------------------------

// Raw values: a pattern in a range every type holds, with spikes.
struct Signal {
    std::map<int64_t, double> spikes;  // position -> raw value
    double operator()(int64_t x) const {
        auto it = spikes.find(x);
        if (it != spikes.end()) return it->second;
        return double((x * 37) % 201 - 100);
    }
};

struct Case {
    const char* name;
    int32_t blockSize;
    int32_t ibRate;
    int ibLevels;
    int startingIBLevel;
    std::vector<Period> periods;
    std::string header = "recording";
    double externalClock = 0.0;
};

// Spike positions of a recording: random ones, the record boundaries of
// every level and their neighbours, every period's first and last
// positions and those around it (in the gaps), and positions on the edges
// of the zooms above.
std::vector<int64_t> SpikePositions(const Case& c, std::mt19937& rng) {
    const int64_t end = c.periods.back().stop;
    std::vector<int64_t> x;
    std::uniform_int_distribution<int64_t> any(0, end - 1);
    for (int k = 0; k < 40; ++k) x.push_back(any(rng));
    int64_t R = c.blockSize;
    for (int L = 0; L < c.ibLevels; ++L, R *= c.ibRate)
        for (int64_t b = R; b < end && b <= 40 * R; b += R * (L + 3)) {
            x.push_back(b);
            x.push_back(b - 1);
        }
    for (const Period& p : c.periods)
        for (int64_t dx = -6; dx <= 6; ++dx) {
            x.push_back(p.start + dx);
            x.push_back(p.stop + dx);
        }
    for (int64_t k = 1; k < 40; ++k) x.push_back(k * end / 40);
    std::sort(x.begin(), x.end());
    x.erase(std::unique(x.begin(), x.end()), x.end());
    x.erase(std::remove_if(x.begin(), x.end(), [&](int64_t p) { return p < 0 || p >= end; }), x.end());
    return x;
}

struct SyncSpec {
    int dataType;
    int srDiv;
    double scale, offset;
    bool own = false;
};

struct AsyncSpec {
    int dataType;
    int level;
    double scale, offset;
};

const std::vector<SyncSpec> kSyncChannels = {
    {qxkit::dtInt16, 1, 0.5, 3.0},        // single-precision statistics
    {qxkit::dtFloat32, 4, -2.0, 1.0},     // negative scale, divider
    {qxkit::dtFloat64, 5, 1e-3, -7.0},    // double-precision statistics
    {qxkit::dtInt32, 2, -0.25, 0.0},      // double-precision statistics, negative scale
    {qxkit::dtUInt8, 1, 1.0, 0.0},        // a range the spikes wrap in
    {qxkit::dtInt16, 2, 1.5, 0.0, true},  // a stream of its own
};

const std::vector<AsyncSpec> kAsyncChannels = {
    {qxkit::dtFloat32, 0, 1.0, 0.0},
    {qxkit::dtInt16, 1, -3.0, 2.0},
};

// Builds the recording of a case: the synchronous and asynchronous
// channels above, with spikes and measured statistics. Returns the
// channel indexes.
std::vector<int> Build(Recording& rec, const Case& c, std::mt19937& rng, std::vector<int64_t>& marks) {
    rec.blockSize = c.blockSize;
    rec.ibRate = c.ibRate;
    rec.ibLevels = c.ibLevels;
    rec.startingIBLevel = c.startingIBLevel;
    rec.periods = c.periods;
    rec.header = c.header;
    rec.externalClock = c.externalClock;
    marks = SpikePositions(c, rng);
    const qxkit::Timeline tl = rec.timeline();
    std::vector<int> ids;
    int n = 0;
    for (const SyncSpec& s : kSyncChannels) {
        Signal sig;
        const double big = s.dataType == qxkit::dtUInt8 ? 250.0 : 5000.0;
        for (size_t k = 0; k < marks.size(); ++k) sig.spikes[marks[k]] = (k % 2 ? big : -big) + double(k);
        qxkit::ValueFn value = [sig](int64_t x, int) { return sig(x); };
        const std::string id = std::to_string(n++);
        Channel ch = Channel("Math;1;" + id)
                         .name("s" + id)
                         .dataType(s.dataType)
                         .srDiv(s.srDiv)
                         .scale(s.scale)
                         .offset(s.offset);
        auto stats = qxkit::MeasuredSyncStats(tl, s.dataType, s.srDiv, value);
        ids.push_back(s.own ? rec.OwnSync(ch, value, stats) : rec.Sync(ch, value, stats));
    }
    const double sr = rec.sampleRate;
    const double tEnd = double(c.periods.back().stop) / sr;
    for (const AsyncSpec& s : kAsyncChannels) {
        std::vector<AsyncValue> values;
        std::uniform_real_distribution<double> at(0.0, tEnd);
        for (int k = 0; k < 3000; ++k) values.push_back({at(rng), {double((k * 53) % 301 - 150)}});
        // Spikes on period edges, record boundaries and in the gaps.
        for (size_t k = 0; k < marks.size(); ++k)
            values.push_back({double(marks[k]) / sr, {(k % 2 ? 9000.0 : -9000.0) + double(k)}});
        auto stats = qxkit::MeasuredAsyncStats(tl, sr, s.dataType, values);
        const std::string id = std::to_string(n++);
        Channel ch = Channel("Math;1;" + id)
                         .name("a" + id)
                         .dataType(s.dataType)
                         .firstAsyncIBLevel(s.level)
                         .scale(s.scale)
                         .offset(s.offset);
        if (s.level < c.ibLevels && s.level >= 0) ids.push_back(rec.Async(ch, values, stats));
    }
    return ids;
}

const std::vector<Case> kCases = {
    {"one level, one period", 100, 20, 1, 0, {{0, 20000}}},
    {"three levels of rate 5, gaps inside records and across them", 100, 5, 3, 0,
     {{250, 9130}, {9170, 15020}, {24000, 31337}}},
    {"four levels of rate 4 from level 1, blocks of 40", 40, 4, 4, 1, {{13, 7000}, {7001, 13990}}},
    {"two levels of rate 10, many short periods", 100, 10, 2, 0,
     {{0, 950}, {1000, 1100}, {1150, 4321}, {5000, 5003}, {5050, 9999}, {12000, 12001}, {12100, 20050}}},
    {"mixed storing, three levels of rate 6", 60, 6, 3, 0, {{0, 4000}, {4000, 12345}}, "mixed recording"},
    // The divider 4 does not divide blocks of 50: the reads end at the first
    // sample a block's part has no room for.
    {"blocks that dividers do not divide", 50, 4, 2, 0, {{0, 3000}, {3100, 6000}}},
    // Sample times on an external clock of half the rate.
    {"external clock", 100, 5, 3, 0, {{250, 9130}, {9170, 15020}}, "recording", 500.0},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class EnvelopeCase : public ::testing::TestWithParam<Case> {};

TEST_P(EnvelopeCase, EveryColumnIsTheReductionOfTheDeliveredValues) {
    const Case& c = GetParam();
    std::mt19937 rng(20270104);
    Recording rec;
    std::vector<int64_t> marks;
    const std::vector<int> ids = Build(rec, c, rng, marks);
    TempDir dir;
    rec.WriteMultiStream(dir.file("r.dat"));
    CQXDataReader r;
    qxtest::Open(r, dir.file("r.dat"));
    const std::vector<Zoom> zooms = Zooms(rec, marks, rng);
    for (int ch : ids) {
        SCOPED_TRACE("channel " + std::to_string(ch));
        const Values d = Delivered(r, ch);
        ASSERT_GT(d.v.size(), 10u);
        CheckZooms(r, ch, SampleItems(d), zooms, 0);
    }
}

TEST_P(EnvelopeCase, SampleRangeGivesThePositionsOfTheDeliveredValues) {
    const Case& c = GetParam();
    std::mt19937 rng(7);
    Recording rec;
    std::vector<int64_t> marks;
    const std::vector<int> ids = Build(rec, c, rng, marks);
    TempDir dir;
    rec.WriteMultiStream(dir.file("r.dat"));
    CQXDataReader r;
    qxtest::Open(r, dir.file("r.dat"));
    const std::vector<Zoom> zooms = Zooms(rec, marks, rng);
    for (int ch : ids) {
        const Values d = Delivered(r, ch);
        for (const Zoom& z : zooms) {
            const int64_t first = std::lower_bound(d.t.begin(), d.t.end(), z.t0) - d.t.begin();
            const int64_t end = std::lower_bound(d.t.begin(), d.t.end(), z.t1) - d.t.begin();
            int64_t f = -1, n = -1;
            r.QXGetSampleRange(ch, z.t0, z.t1, &f, &n);
            EXPECT_EQ(f, first) << "channel " << ch << " [" << z.t0 << ", " << z.t1 << ")";
            EXPECT_EQ(n, end - first) << "channel " << ch << " [" << z.t0 << ", " << z.t1 << ")";
        }
        int64_t f = -1, n = -1;
        r.QXGetSampleRange(ch, d.t[10], d.t[10], &f, &n);
        EXPECT_EQ(f, 10);
        EXPECT_EQ(n, 0);
        // Open at either end.
        const double inf = std::numeric_limits<double>::infinity();
        r.QXGetSampleRange(ch, d.t[10], inf, &f, &n);
        EXPECT_EQ(f, 10);
        EXPECT_EQ(n, int64_t(d.t.size()) - 10);
        r.QXGetSampleRange(ch, -inf, d.t[10], &f, &n);
        EXPECT_EQ(f, 0);
        EXPECT_EQ(n, 10);
    }
}

INSTANTIATE_TEST_SUITE_P(Recordings, EnvelopeCase, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) {
                             std::string s;
                             for (const char* p = i.param.name; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) s += *p;
                             return s;
                         });

// Cut streams: the reads deliver nothing past the stored data, and the
// envelope shows nothing there either, although statistics records remain
// for some of it (and data blocks for records that are gone).
TEST(Envelope, CutStreamsShowOnlyWhatTheReadsDeliver) {
    struct Cut {
        int64_t dataBlocks;
        int64_t ibRecords[3];
    };
    for (const Cut& cut : std::vector<Cut>{{37, {-1, -1, -1}}, {-1, {50, 9, 1}}, {80, {-1, 12, -1}}}) {
        Case c{"cut", 100, 5, 3, 0, {{250, 9130}, {9170, 15020}}};
        std::mt19937 rng(3);
        Recording rec;
        std::vector<int64_t> marks;
        const std::vector<int> ids = Build(rec, c, rng, marks);
        rec.keepDataBlocks = cut.dataBlocks;
        for (int L = 0; L < 3; ++L) rec.keepIBRecords[L] = cut.ibRecords[L];
        TempDir dir;
        rec.WriteMultiStream(dir.file("r.dat"));
        CQXDataReader r;
        qxtest::Open(r, dir.file("r.dat"));
        const std::vector<Zoom> zooms = Zooms(rec, marks, rng);
        for (int ch : ids) {
            const Values d = Delivered(r, ch);
            CheckZooms(r, ch, SampleItems(d), zooms, 0);
        }
    }
}

// Bits of a digital port kept in a stream of its own, with dividers other
// than the port's: the reads take the positions and times of the port's
// samples, and so must the envelope and the sample range.
TEST(Envelope, BitsOfAPortInAStreamOfItsOwnFollowThePortsSamples) {
    struct Divs {
        int port, bit;
    };
    for (const Divs& dv : std::vector<Divs>{{1, 2}, {3, 1}, {2, 2}}) {
        SCOPED_TRACE("port divider " + std::to_string(dv.port) + ", bit divider " + std::to_string(dv.bit));
        Recording rec;
        rec.ibRate = 5;
        rec.ibLevels = 2;
        rec.periods = {{250, 9130}, {9170, 15020}, {24001, 31337}};
        rec.Sync(Channel("Math;1;0").name("filler").dataType(qxkit::dtFloat32), [](int64_t x, int) { return double(x); });
        rec.Device(Channel("DI;3")
                       .name("Port")
                       .used(true)
                       .dataType(qxkit::dtInt8)
                       .srDiv(dv.port)
                       .offline(Recording::OwnStorage("PORT3"))
                       .node("Port")
                       .attr("Index", "3")
                       .attr("DICount", "8"));
        for (int b = 0; b < 2; ++b)
            rec.Device(Channel("DI;3;" + std::to_string(b))
                           .name("Bit" + std::to_string(b))
                           .used(true)
                           .set("BitNo", b)
                           .decoded()
                           .dataType(1)
                           .srDiv(dv.bit)
                           .node());
        rec.OwnSyncData("PORT3", qxkit::dtInt8, dv.port, [](int64_t x, int) { return double((x / 7) % 4); });
        TempDir dir;
        rec.WriteMultiStream(dir.file("r.dat"));
        CQXDataReader r;
        qxtest::Open(r, dir.file("r.dat"));
        std::vector<QXChannel> list(static_cast<size_t>(r.QXGetChannelListCount()));
        r.QXGetChannelList(list.data());
        std::mt19937 rng(5);
        std::vector<int64_t> marks;
        for (const Period& p : rec.periods) marks.insert(marks.end(), {p.start, p.stop - 1});
        const std::vector<Zoom> zooms = Zooms(rec, marks, rng);
        int bits = 0;
        for (const QXChannel& c : list) {
            if (std::string(c.name).rfind("Bit", 0) != 0) continue;
            ++bits;
            SCOPED_TRACE(c.name);
            // Everything the reads deliver, whatever the count says.
            const size_t room = size_t(rec.periods.back().stop) + 256;
            Values d;
            d.v.assign(room, kNaN);
            d.t.assign(room, kNaN);
            r.QXGetScaledSamples(c.index, 0, int(room), d.v.data(), d.t.data());
            size_t k = 0;
            while (k < room && !std::isnan(d.t[k])) ++k;
            d.v.resize(k);
            d.t.resize(k);
            ASSERT_GT(k, 1000u);
            ASSERT_NEAR(d.t[1] - d.t[0], dv.port / rec.sampleRate, 1e-12);
            CheckZooms(r, c.index, SampleItems(d), zooms, 0);
            for (const Zoom& z : zooms) {
                const int64_t first = std::lower_bound(d.t.begin(), d.t.end(), z.t0) - d.t.begin();
                const int64_t end = std::lower_bound(d.t.begin(), d.t.end(), z.t1) - d.t.begin();
                int64_t f = -1, n = -1;
                r.QXGetSampleRange(c.index, z.t0, z.t1, &f, &n);
                ASSERT_EQ(f, first) << "[" << z.t0 << ", " << z.t1 << ")";
                ASSERT_EQ(n, end - first) << "[" << z.t0 << ", " << z.t1 << ")";
            }
        }
        EXPECT_EQ(bits, 2);
    }
}

// A recording without samples: the values are the statistics records of the
// channel's first level as QXGetReducedValues gives them. The second
// recording has enough records that columns are answered by the levels
// above the first, not only by the records at their edges.
TEST(Envelope, ReducedOnlyRecordingsComeFromTheRecords) {
    struct Shape {
        int32_t blockSize;
        std::vector<Period> periods;
        int starting;
    };
    const std::vector<Period> few = {{250, 9130}, {9170, 15020}, {24000, 31337}};
    const std::vector<Period> many = {{250, 91300}, {91700, 150200}, {240000, 313370}};
    const Shape shapes[] = {{100, few, 0}, {100, few, 1}, {20, many, 0}, {20, many, 1}};
    for (const Shape& shape : shapes) {
        const int starting = shape.starting;
        Case c{"reduced", shape.blockSize, 5, 3, starting, shape.periods, "reduced recording"};
        std::mt19937 rng(11);
        Recording rec;
        std::vector<int64_t> marks;
        const std::vector<int> ids = Build(rec, c, rng, marks);
        TempDir dir;
        rec.WriteMultiStream(dir.file("r.dat"));
        CQXDataReader r;
        qxtest::Open(r, dir.file("r.dat"));
        const std::vector<Zoom> zooms = Zooms(rec, marks, rng);
        for (int ch : ids) {
            int n = 0;
            double interval = 0.0;
            r.QXGetReducedValuesCount(ch, &n, &interval);
            ASSERT_GT(n, 10);
            std::vector<QXReducedValue> v(static_cast<size_t>(n));
            r.QXGetReducedValues(ch, 0, n, v.data());
            std::vector<Item> items;
            for (const QXReducedValue& x : v) items.push_back({x.min, x.max, x.ave, x.ave, x.time_stamp});
            SCOPED_TRACE("blocks of " + std::to_string(shape.blockSize) + ", starting level " +
                         std::to_string(starting) + ", channel " + std::to_string(ch));
            CheckZooms(r, ch, items, zooms, efFromRecords);
            int64_t f = -1, k = -1;
            r.QXGetSampleRange(ch, 0.0, 100.0, &f, &k);
            EXPECT_EQ(k, 0);
        }
    }
}

// A single value is one value at its time.
TEST(Envelope, SingleValueIsOneValueAtItsTime) {
    Recording rec;
    rec.periods = {{0, 1000}};
    rec.Sync(Channel("Math;1;0").dataType(qxkit::dtFloat32), [](int64_t x, int) { return double(x); });
    const int sv = rec.Single(Channel("Math;1;1").dataType(qxkit::dtFloat64).scale(2.0), {21.5});
    // A complex single value has no envelope, but a position like any value.
    const int cx = rec.Single(Channel("Math;1;2").dataType(qxkit::dtComplexFloat64), {1.5, -2.5});
    TempDir dir;
    rec.WriteMultiStream(dir.file("r.dat"));
    CQXDataReader r;
    qxtest::Open(r, dir.file("r.dat"));
    double v = kNaN, t = kNaN;
    r.QXGetScaledSamples(sv, 0, 1, &v, &t);
    ASSERT_FALSE(std::isnan(t));
    const std::vector<Item> items = {{v, v, v, v, t}};
    CheckZooms(r, sv, items, {{t - 1.0, t + 1.0, 10}, {t, t + 1.0, 3}, {t - 1.0, t, 3}}, 0);
    int64_t f = -1, n = -1;
    r.QXGetSampleRange(sv, t, t + 1.0, &f, &n);
    EXPECT_EQ(f, 0);
    EXPECT_EQ(n, 1);
    r.QXGetSampleRange(sv, t + 0.5, t + 1.0, &f, &n);
    EXPECT_EQ(f, 1);
    EXPECT_EQ(n, 0);
    r.QXGetSampleRange(cx, t, t + 1.0, &f, &n);
    EXPECT_EQ(f, 0);
    EXPECT_EQ(n, 1);
    QXEnvelopeColumn c;
    ExpectThrows([&] { r.QXGetEnvelope(cx, t, t + 1.0, 1, &c, nullptr); }, qxInvalidIndex,
                 "Invalid index: Channel has no scalar values");
}

// A single value in a stream of its own that holds none: the read refuses
// it (status 1), so no value is delivered; the envelope, the sample range
// and the delivered count say so instead of failing. One that holds a value
// is that value.
TEST(Envelope, SingleValueNotStoredIsNoValue) {
    Recording rec;
    rec.periods = {{0, 1000}};
    rec.Sync(Channel("Math;1;0").dataType(qxkit::dtFloat32), [](int64_t x, int) { return double(x); });
    const int absent = rec.OwnSingle(Channel("Math;1;1").dataType(qxkit::dtInt16), {1}, false);
    const int present = rec.OwnSingle(Channel("Math;1;2").dataType(qxkit::dtInt16), {12});
    TempDir dir;
    rec.WriteMultiStream(dir.file("r.dat"));
    CQXDataReader r;
    qxtest::Open(r, dir.file("r.dat"));
    double v = kNaN, t = kNaN;
    ExpectThrows([&] { r.QXGetScaledSamples(absent, 0, 1, &v, &t); }, qxGeneralFailure, "Channel not stored");
    EXPECT_EQ(r.QXGetDeliveredSamplesCount(absent), 0);
    int64_t f = -1, n = -1;
    r.QXGetSampleRange(absent, -1.0, 1e9, &f, &n);
    EXPECT_EQ(f, 0);
    EXPECT_EQ(n, 0);
    CheckZooms(r, absent, {}, {{-1.0, 10.0, 4}}, 0);
    r.QXGetScaledSamples(present, 0, 1, &v, &t);
    EXPECT_EQ(v, 12.0);
    EXPECT_EQ(r.QXGetDeliveredSamplesCount(present), 1);
    CheckZooms(r, present, {{v, v, v, v, t}}, {{t - 1.0, t + 1.0, 4}}, 0);
}

TEST(Envelope, RefusesWhatItCannotAnswer) {
    Recording rec;
    rec.periods = {{0, 1000}};
    const int ok = rec.Sync(Channel("Math;1;0").dataType(qxkit::dtFloat32), [](int64_t x, int) { return double(x); });
    const int cx = rec.Sync(Channel("Math;1;1").dataType(qxkit::dtComplexFloat32),
                            [](int64_t x, int e) { return double(x + e); });
    TempDir dir;
    rec.WriteMultiStream(dir.file("r.dat"));
    CQXDataReader r;
    QXEnvelopeColumn col[4];
    int64_t f, n;
    const double inf = std::numeric_limits<double>::infinity();
    ExpectThrows([&] { r.QXGetEnvelope(0, 0.0, 1.0, 4, col, nullptr); }, qxInvalidIndex,
                 "Invalid index: Channel index out of range");  // no file open
    qxtest::Open(r, dir.file("r.dat"));
    struct Bad {
        int ch;
        double t0, t1;
        int w;
        QXEnvelopeColumn* out;
        QXStatus status;
        const char* message;
    };
    const std::vector<Bad> bad = {
        {ok, 0.0, 1.0, 4, nullptr, qxNoMemoryAlloc, "Memory allocation failed"},
        {-1, 0.0, 1.0, 4, col, qxInvalidIndex, "Invalid index: Channel index out of range"},
        {99, 0.0, 1.0, 4, col, qxInvalidIndex, "Invalid index: Channel index out of range"},
        {cx, 0.0, 1.0, 4, col, qxInvalidIndex, "Invalid index: Channel has no scalar values"},
        {ok, 1.0, 1.0, 4, col, qxInvalidIndex, "Invalid index: Invalid time range"},
        {ok, 1.0, 0.5, 4, col, qxInvalidIndex, "Invalid index: Invalid time range"},
        {ok, kNaN, 1.0, 4, col, qxInvalidIndex, "Invalid index: Invalid time range"},
        {ok, 0.0, inf, 4, col, qxInvalidIndex, "Invalid index: Invalid time range"},
        {ok, -1e308, 1e308, 4, col, qxInvalidIndex, "Invalid index: Invalid time range"},  // width overflows
        {ok, 0.0, 1.0, 0, col, qxInvalidIndex, "Invalid index: Invalid column count"},
        {ok, 0.0, 1.0, -3, col, qxInvalidIndex, "Invalid index: Invalid column count"},
    };
    for (const Bad& b : bad) {
        col[0].count = -5;
        ExpectThrows([&] { r.QXGetEnvelope(b.ch, b.t0, b.t1, b.w, b.out, nullptr); }, b.status, b.message);
        EXPECT_EQ(col[0].count, -5) << b.message;  // nothing written
    }
    ExpectThrows([&] { r.QXGetSampleRange(ok, 0.0, 1.0, nullptr, &n); }, qxNoMemoryAlloc, "Memory allocation failed");
    ExpectThrows([&] { r.QXGetSampleRange(ok, 1.0, 0.5, &f, &n); }, qxInvalidIndex,
                 "Invalid index: Invalid time range");
    ExpectThrows([&] { r.QXGetSampleRange(ok, 0.0, kNaN, &f, &n); }, qxInvalidIndex,
                 "Invalid index: Invalid time range");
    ExpectThrows([&] { r.QXGetSampleRange(ok, inf, 0.0, &f, &n); }, qxInvalidIndex,
                 "Invalid index: Invalid time range");
    // A complex channel has positions all the same.
    r.QXGetSampleRange(cx, 0.1, 0.2, &f, &n);
    EXPECT_EQ(f, 100);
    EXPECT_EQ(n, 100);
}

}  // namespace
