// CSV through the export library: the rows are the values the reads
// deliver, in the wide form when the channels share their times and in the
// long form otherwise, and everything it cannot write is refused before any
// output exists.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "QXDataReader.h"
#include "QXExport.h"
#include "kit/Recording.h"
#include "kit/TempDir.h"

namespace {

using qxkit::TempDir;

qxkit::Channel Math(int n) { return qxkit::Channel("Math;1;" + std::to_string(n)).used(true); }

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> out(1);
    for (char c : s) {
        if (c == sep) out.emplace_back();
        else out.back() += c;
    }
    return out;
}

// One row of the expected file: a channel name (long form only), a time and
// the values.
struct Row {
    std::string channel;
    double time;
    std::vector<double> values;
};

// Two channels at rate 100 ("A", "B"), one at 50 ("C"), an asynchronous one
// ("D"), a numeric header entry ("H"), a text channel and an asynchronous
// array channel.
class ExportCsv : public ::testing::Test {
protected:
    void SetUp() override {
        rec.sampleRate = 100;
        rec.blockSize = 50;
        rec.periods = {{0, 300}, {700, 900}};
        a = rec.Sync(Math(0).name("A").dataType(qxkit::dtFloat32).srDiv(1),
                     [](int64_t x, int) { return 0.5 * double(x); });
        b = rec.Sync(Math(1).name("B, second").dataType(qxkit::dtFloat32).srDiv(1),
                     [](int64_t x, int) { return double(x % 7) - 3; });
        c = rec.Sync(Math(2).name("C").dataType(qxkit::dtFloat32).srDiv(2), [](int64_t x, int) { return x * 3.0; });
        d = rec.Async(Math(3).name("D").dataType(qxkit::dtFloat32).async(true),
                      {{0.25, {1.5}}, {2.0, {2.5}}, {7.5, {-4}}});
        h = rec.Single(qxkit::Channel("Variables;1;0").used(true).name("H").dataType(qxkit::dtInt32), {42});
        rec.SingleText(Math(5).name("T"), "note");
        rec.Async(Math(6).name("S").dataType(qxkit::dtFloat32).async(true).arrayFlags(true, false)
                      .axis(qxkit::Axis::Linear(3, 0, 1, 2)),
                  {{0.5, {1, 2, 3}}});
        src = dir.file("r.dat");
        rec.WriteMultiStream(src);
        // What the reader says of the measurement's start and of the single
        // value's time.
        CQXDataReader r;
        std::vector<char> name(src.begin(), src.end());
        name.push_back(0);
        QXFileInfo info;
        r.QXOpenDataFile(name.data(), &info);
        QXMeasurementInfo mi{};
        r.QXGetMeasurementInfo(&mi);
        startDays = mi.start_measure_time;
        double value = 0;
        r.QXGetScaledSamples(h, 0, 1, &value, &singleTime);
        r.QXCloseDataFile();
    }

    std::vector<Row> SyncRows(int id, const std::string& channel) const {
        std::vector<Row> rows;
        for (int64_t x : rec.SyncPositions(id))
            rows.push_back({channel, double(x) / rec.sampleRate, {rec.StoredValue(id, x)}});
        return rows;
    }

    // Writes with the options and compares the file with the rows: the
    // heading, then per row the fields as numbers (times to within the
    // rounding of their computation, values exactly).
    void Check(const qxexport::ExportOptions& o, const std::string& heading, const std::vector<Row>& rows,
               bool longForm) {
        const std::string out = dir.file("out.csv");
        std::remove(out.c_str());
        int64_t lastDone = -1, lastTotal = -1;
        qxexport::ExportOptions with = o;
        with.progress = [&](int64_t done, int64_t total) {
            EXPECT_GE(done, lastDone);
            lastDone = done;
            lastTotal = total;
        };
        const qxexport::ExportStats stats = qxexport::ExportFile(src, out, qxexport::Format::Csv, with);
        std::vector<std::string> lines = Split(ReadText(out), '\n');
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "");  // the last row ends its line
        lines.pop_back();
        ASSERT_EQ(lines.size(), rows.size() + 1);
        EXPECT_EQ(lines[0], heading);
        size_t values = 0;
        for (size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(lines[i + 1]);
            std::vector<std::string> f = Split(lines[i + 1], ',');
            if (longForm) {
                ASSERT_EQ(f.size(), 3u);
                EXPECT_EQ(f[0], rows[i].channel);
                f.erase(f.begin());
            }
            ASSERT_EQ(f.size(), rows[i].values.size() + 1);
            if (o.absoluteTime) EXPECT_EQ(f[0], qxexport::AbsoluteTimeIso8601(startDays, rows[i].time));
            else EXPECT_NEAR(std::stod(f[0]), rows[i].time, 1e-9);
            for (size_t k = 0; k < rows[i].values.size(); ++k) {
                char buf[32];
                EXPECT_EQ(f[k + 1], std::string(buf, qxexport::FormatNumber(rows[i].values[k], buf)));
            }
            values += rows[i].values.size();
        }
        EXPECT_EQ(stats.values, int64_t(values));
        EXPECT_EQ(lastDone, lastTotal);
        EXPECT_EQ(lastDone, int64_t(values));
    }

    TempDir dir;
    qxkit::Recording rec;
    std::string src;
    int a = 0, b = 0, c = 0, d = 0, h = 0;
    double startDays = 0, singleTime = NAN;
};

TEST_F(ExportCsv, ChannelsAtOneRateShareOneTimeColumn) {
    qxexport::ExportOptions o;
    o.channels = {"A", "B, second"};
    std::vector<Row> rows = SyncRows(a, "");
    const std::vector<Row> second = SyncRows(b, "");
    ASSERT_EQ(rows.size(), second.size());
    for (size_t i = 0; i < rows.size(); ++i) rows[i].values.push_back(second[i].values[0]);
    for (int chunk : {65536, 7}) {
        SCOPED_TRACE(chunk);
        o.chunk = chunk;
        Check(o, "time,A,\"B, second\"", rows, false);
    }
    o.absoluteTime = true;
    Check(o, "time,A,\"B, second\"", rows, false);
}

TEST_F(ExportCsv, OtherChannelsAndTheLongFormGiveChannelTimeValueRows) {
    // By default every channel of the channel list with one value per
    // sample: A, B and C at two rates and the asynchronous D (not the array
    // S, the text T or the header entry H), in the long form, in list order.
    {
        const size_t na = SyncRows(a, "").size(), nb = SyncRows(b, "").size(), nc = SyncRows(c, "").size();
        const size_t nd = rec.AsyncSeen(d).size();
        const std::string out = dir.file("all.csv");
        qxexport::ExportFile(src, out, qxexport::Format::Csv, {});
        const std::vector<std::string> lines = Split(ReadText(out), '\n');
        ASSERT_EQ(lines.size(), na + nb + nc + nd + 2);
        EXPECT_EQ(lines[0], "channel,time,value");
        for (size_t i : {size_t(1), na}) EXPECT_EQ(lines[i].rfind("A,", 0), 0u) << i;
        for (size_t i : {na + 1, na + nb}) EXPECT_EQ(lines[i].rfind("\"B, second\",", 0), 0u) << i;
        for (size_t i : {na + nb + 1, na + nb + nc}) EXPECT_EQ(lines[i].rfind("C,", 0), 0u) << i;
        for (size_t i : {na + nb + nc + 1, na + nb + nc + nd}) EXPECT_EQ(lines[i].rfind("D,", 0), 0u) << i;
    }
    // An asynchronous channel and a header entry: the values they deliver,
    // the single value once.
    qxexport::ExportOptions o;
    o.channels = {"D", "H", std::to_string(c)};
    std::vector<Row> mixed;
    for (const auto& s : rec.AsyncSeen(d)) mixed.push_back({"D", s.time, {s.v[0]}});
    ASSERT_EQ(mixed.size(), 3u);
    mixed.push_back({"H", singleTime, {42}});
    for (const Row& r : SyncRows(c, "C")) mixed.push_back(r);
    Check(o, "channel,time,value", mixed, true);
    // The long form when asked for, although A shares its times with itself.
    qxexport::ExportOptions one;
    one.channels = {"A"};
    one.longForm = true;
    Check(one, "channel,time,value", SyncRows(a, "A"), true);
}

TEST_F(ExportCsv, RefusesBeforeAnyOutputExists) {
    struct Case {
        std::vector<std::string> channels;
        bool raw;
        int reducedLevel;
        std::string destination, message;
    };
    const std::vector<Case> cases = {
        {{"A"}, true, -1, "x.csv", "CSV holds scaled values only"},
        {{"A"}, false, 0, "x.csv", "reduced values are written to HDF5 only"},
        {{"T"}, false, -1, "x.csv", "channel 'T' has no numeric samples (text)"},
        {{"S"}, false, -1, "x.csv", "channel 'S' holds arrays, which CSV does not write"},
        {{"A", "nope"}, false, -1, "x.csv", "no channel named 'nope'"},
        {{"999"}, false, -1, "x.csv", "no channel with index 999"},
        {{"A"}, false, -1, "missing/x.csv", "cannot create "},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.message);
        qxexport::ExportOptions o;
        o.channels = k.channels;
        o.raw = k.raw;
        o.reducedLevel = k.reducedLevel;
        try {
            qxexport::ExportFile(src, dir.file(k.destination), qxexport::Format::Csv, o);
            ADD_FAILURE() << "nothing thrown";
        } catch (const qxexport::ExportError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(k.message, 0), 0u) << e.what();
        }
    }
    // A failure while writing leaves nothing either.
    qxexport::ExportOptions partway;
    partway.chunk = 10;
    int calls = 0;
    partway.progress = [&](int64_t, int64_t) {
        if (++calls == 2) throw std::runtime_error("stopped");
    };
    EXPECT_THROW(qxexport::ExportFile(src, dir.file("partway.csv"), qxexport::Format::Csv, partway),
                 std::runtime_error);
    EXPECT_EQ(dir.entries(), 1u);  // the source alone
}

}  // namespace
