// Reduced values in an HDF5 export at a chosen IB level: /reduced/<name>
// holds what the reader's block read returns at that level, with the level
// and the interval as attributes; a level that a channel cannot be read at
// fails before anything is written.
#include <gtest/gtest.h>
#include <hdf5.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "QXDataReader.h"
#include "QXExport.h"
#include "kit/Recording.h"
#include "kit/TempDir.h"

namespace {

using qxkit::Channel;
using qxkit::TempDir;

// The four statistics encode where a record came from: channel 1, level 2, record 3 gives m = 3 +
// 2000 + 100000 = 102003, and the values 102003, 102005, 102004 and 102003.5. A mixed-up channel,
// level, record or column therefore shows as a wrong number, as long as a level has fewer than
// 1000 records.
qxkit::LevelStatsFn StatsFor(int channel) {
    return [channel](int level, int64_t r) {
        const double m = double(r) + 1000.0 * level + 100000.0 * channel;
        return qxkit::Stats{m, m + 2.0, m + 1.0, m + 0.5};
    };
}

// Float32 is the default here; WriteLevels overrides it with Float64 for the single value.
Channel Math(int n) { return Channel("Math;1;" + std::to_string(n)).used(true).dataType(qxkit::dtFloat32); }

// The timeline travels with the path, so a test can still ask for the stored record count of a
// level after the recording object is gone.
struct Written {
    std::string path;
    qxkit::Timeline timeline;
};

// Three IB levels over two storing periods that share their level-1 and
// level-2 records; a channel in the common streams, one with streams of its
// own, an asynchronous one from level 1 on, and a single value.
Written WriteLevels(TempDir& dir, bool withAsync) {
    qxkit::Recording rec;
    // Three levels are numbered 0 to 2, which makes level 3 the lowest one without a stream; the
    // refusal test relies on that.
    rec.ibLevels = 3;
    rec.periods = {{0, 1000}, {1500, 2500}};
    rec.Sync(Math(0).name("common"), [](int64_t x, int) { return double(x % 7); }, StatsFor(0));
    rec.OwnSync(Math(1).name("own"), [](int64_t x, int) { return double(x % 5); }, StatsFor(1));
    rec.Single(Math(2).name("single").dataType(qxkit::dtFloat64), {4.0});
    if (withAsync)
        rec.Async(Math(3).name("async").async(true).firstAsyncIBLevel(1), {{0.5, {1.0}}, {1.7, {2.0}}},
                  StatsFor(3));
    // The two variants need different names, because one test writes both into the same directory
    // and exports from them in turn.
    const std::string path = dir.file(withAsync ? "levels.dat" : "levels0.dat");
    rec.WriteMultiStream(path);
    return {path, rec.timeline()};
}

struct Row {
    double time, min, max, ave, rms;
};

// HDF5 matches the members of a compound type by name, so the order of the members in the file
// need not be that of Row. The caller releases the returned type with H5Tclose.
hid_t RowType() {
    hid_t t = H5Tcreate(H5T_COMPOUND, sizeof(Row));
    H5Tinsert(t, "time", HOFFSET(Row, time), H5T_NATIVE_DOUBLE);
    H5Tinsert(t, "min", HOFFSET(Row, min), H5T_NATIVE_DOUBLE);
    H5Tinsert(t, "max", HOFFSET(Row, max), H5T_NATIVE_DOUBLE);
    H5Tinsert(t, "ave", HOFFSET(Row, ave), H5T_NATIVE_DOUBLE);
    H5Tinsert(t, "rms", HOFFSET(Row, rms), H5T_NATIVE_DOUBLE);
    return t;
}

template <class T>
T Attribute(hid_t obj, const char* name, hid_t type) {
    // A missing attribute is recorded as a failure and yields a zero value; ASSERT macros cannot
    // be used in a function that returns a value.
    T v{};
    hid_t a = H5Aopen(obj, name, H5P_DEFAULT);
    EXPECT_GE(a, 0) << name;
    if (a < 0) return v;
    EXPECT_GE(H5Aread(a, type, &v), 0) << name;
    H5Aclose(a);
    return v;
}

// /reduced/<name> of an export at `level` against the reader's block read.
void CheckReduced(const std::string& h5, const std::string& source, int level, int64_t commonRecords) {
    CQXDataReader r;
    // The open call gets a writable, zero-terminated copy of the path.
    std::vector<char> name(source.begin(), source.end());
    name.push_back(0);
    QXFileInfo info;
    r.QXOpenDataFile(name.data(), &info);
    hid_t f = H5Fopen(h5.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    ASSERT_GE(f, 0);
    hid_t rowType = RowType();
    const int n = r.QXGetChannelListCount();
    std::vector<QXChannel> list(static_cast<size_t>(n));
    r.QXGetChannelList(list.data());
    int checkedRows = 0;
    for (const QXChannel& c : list) {
        // strnlen bounds the name at the array's size, in case it fills the array without a
        // terminator.
        const std::string channel(c.name, strnlen(c.name, sizeof c.name));
        SCOPED_TRACE(channel);
        int count = -1;
        double interval = 0;
        r.QXGetReducedValuesCountAtLevel(c.index, level, &count, &interval);
        // This is the check against the description of the recording. The others compare the
        // export with the same reader library, and two equally wrong counts would pass there.
        if (channel == "common") {
            EXPECT_EQ(count, commonRecords);
        }
        // One spare element keeps data() pointing at real storage when the count is 0.
        std::vector<QXReducedValue> want(size_t(count) + 1);
        int index = c.index;
        r.QXGetReducedValuesBlock(&index, 1, 0, count, level, want.data());

        hid_t d = H5Dopen2(f, ("/reduced/" + channel).c_str(), H5P_DEFAULT);
        ASSERT_GE(d, 0);
        EXPECT_EQ(Attribute<int32_t>(d, "level", H5T_NATIVE_INT32), level);
        EXPECT_EQ(Attribute<double>(d, "interval", H5T_NATIVE_DOUBLE), interval);
        hid_t space = H5Dget_space(d);
        EXPECT_EQ(H5Sget_simple_extent_npoints(space), count);
        H5Sclose(space);
        std::vector<Row> got(size_t(count) + 1);
        if (count > 0) {
            EXPECT_GE(H5Dread(d, rowType, H5S_ALL, H5S_ALL, H5P_DEFAULT, got.data()), 0);
        }
        H5Dclose(d);
        // Times and statistics are compared exactly, without a tolerance: the export has to hand
        // on the doubles of the block read unchanged.
        for (int k = 0; k < count; ++k) {
            EXPECT_EQ(got[size_t(k)].time, want[size_t(k)].time_stamp) << k;
            EXPECT_EQ(got[size_t(k)].min, want[size_t(k)].min) << k;
            EXPECT_EQ(got[size_t(k)].max, want[size_t(k)].max) << k;
            EXPECT_EQ(got[size_t(k)].ave, want[size_t(k)].ave) << k;
            EXPECT_EQ(got[size_t(k)].rms, want[size_t(k)].rms) << k;
        }
        checkedRows += count;
    }
    // Without this check a level with no records in any channel would pass, since the loops above
    // would compare nothing.
    EXPECT_GT(checkedRows, 0);
    H5Tclose(rowType);
    H5Fclose(f);
    r.QXCloseDataFile();
}

}  // namespace

TEST(ExportReduced, EachLevelHoldsWhatTheBlockReadReturns) {
    TempDir dir;
    const Written all = WriteLevels(dir, true);
    const Written noAsync = WriteLevels(dir, false);
    struct Case {
        const Written* source;
        int level, chunk;
    };
    // Level 0 only without the channel that starts at level 1; chunks of one
    // record and of more than a channel has.
    const Case cases[] = {{&noAsync, 0, 1}, {&noAsync, 0, 65536}, {&all, 1, 1}, {&all, 2, 3}, {&all, 1, 65536}};
    for (const Case& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level) + ", chunk " + std::to_string(c.chunk));
        qxexport::ExportOptions o;
        o.reducedLevel = c.level;
        o.chunk = c.chunk;
        const std::string h5 = dir.file("out.h5");
        // The output of the previous case goes first, so that it cannot be taken for the result of
        // this one.
        std::remove(h5.c_str());
        qxexport::ExportFile(c.source->path, h5, qxexport::Format::Hdf5, o);
        CheckReduced(h5, c.source->path, c.level, c.source->timeline.storedCount(c.level));
    }
}

TEST(ExportReduced, ALevelAChannelCannotBeReadAtWritesNothing) {
    TempDir dir;
    const Written all = WriteLevels(dir, true);
    struct Case {
        const char* name;
        qxexport::Format format;
        int level;
        const char* message;  // a part of the error's text
    };
    // Each case has one reason to fail: level 3 lies within 0 to 5 but has no stream, 6 and -2 lie
    // outside the range, and level 1 is readable for HDF5, which leaves the MAT format as the
    // cause.
    const Case cases[] = {
        {"below the async channel's first level", qxexport::Format::Hdf5, 0, "'async'"},
        {"a level without IB stream", qxexport::Format::Hdf5, 3, "IB level 3"},
        {"above 5", qxexport::Format::Hdf5, 6, "0 to 5"},
        {"below -1", qxexport::Format::Hdf5, -2, "0 to 5"},
        {"MAT", qxexport::Format::Mat, 1, "HDF5 only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qxexport::ExportOptions o;
        o.reducedLevel = c.level;
        try {
            qxexport::ExportFile(all.path, dir.file("out.h5"), c.format, o);
            ADD_FAILURE() << "exported";
        } catch (const qxexport::ExportError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        EXPECT_EQ(dir.entries(), 1u);  // the source only
    }
}
