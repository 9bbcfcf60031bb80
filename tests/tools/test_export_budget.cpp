// The export's memory stays bounded by a byte budget per read: wide array
// channels are read in fewer rows at a time and read back exactly, and a
// setup that claims rows wider than a read can hold, or more stored values
// than the file has, is refused before anything is written.
#include <gtest/gtest.h>
#include <hdf5.h>
#include <matio.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ExportChannels.h"
#include "QXDataReader.h"
#include "QXExport.h"
#include "kit/Recording.h"
#include "kit/SetupEdit.h"
#include "kit/TempDir.h"

namespace {

using qxkit::Channel;
using qxkit::TempDir;

constexpr int kMarkerSize = 7;  // axis size the damage replaces

// A recording with an array channel "Spectrum" of `width` Float64 values
// per sample (asynchronous with `samples` samples, or a single value) and a
// plain channel; with `claimedWidth` > 0 its setup is then changed to claim
// that many values per sample while the stored data stay those of
// kMarkerSize. `dataType` replaces Float64 as the stored type.
std::string WriteArrayRecording(TempDir& dir, const std::string& file, int width, int samples,
                                int64_t claimedWidth = 0, bool single = false,
                                qxkit::DataTypeCode dataType = qxkit::dtFloat64) {
    qxkit::Recording rec;
    rec.periods = {{0, 3000}};
    rec.Sync(Channel("Math;0;0").used(true).name("Plain").dataType(qxkit::dtFloat32),
             [](int64_t x, int) { return double(x % 11); });
    std::vector<qxkit::AsyncValue> values;
    for (int i = 0; i < samples; ++i) {
        std::vector<double> row(static_cast<size_t>(width));
        for (int k = 0; k < width; ++k) row[size_t(k)] = i * 0.5 + k;
        values.push_back({0.002 * i, row});
    }
    const Channel spectrum = Channel("Math;0;1").used(true).name("Spectrum").dataType(dataType)
                                 .arrayFlags(true, false).axis(qxkit::Axis::Linear(width, 0, 1));
    if (single)
        rec.Single(Channel(spectrum).singleValue(true), values.empty() ? std::vector<double>() : values[0].v);
    else
        rec.Async(Channel(spectrum).async(true).firstAsyncIBLevel(0), values);
    std::vector<qxkit::StreamData> streams = rec.Streams();
    if (claimedWidth > 0)
        qxkit::ReplaceInSetup(streams, "<Size>" + std::to_string(kMarkerSize) + "</Size>",
                              "<Size>" + std::to_string(claimedWidth) + "</Size>");
    const std::string path = dir.file(file);
    qxkit::MultiStreamWriter w(4);
    w.header(rec.header).add(streams);
    w.write(path);
    return path;
}

std::vector<double> ReadHdf5(const std::string& h5, const std::string& dataset, hsize_t& rows, hsize_t& cols) {
    hid_t f = H5Fopen(h5.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    EXPECT_GE(f, 0);
    hid_t d = H5Dopen2(f, dataset.c_str(), H5P_DEFAULT);
    EXPECT_GE(d, 0);
    hid_t s = H5Dget_space(d);
    hsize_t dims[2] = {0, 1};
    H5Sget_simple_extent_dims(s, dims, nullptr);
    rows = dims[0];
    cols = H5Sget_simple_extent_ndims(s) == 2 ? dims[1] : 1;
    std::vector<double> v(size_t(rows * cols));
    if (!v.empty()) {
        EXPECT_GE(H5Dread(d, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, v.data()), 0);
    }
    H5Sclose(s);
    H5Dclose(d);
    H5Fclose(f);
    return v;
}

}  // namespace

TEST(ExportBudget, WideArrayRowsAreReadInBudgetAndReadBackExactly) {
    TempDir dir;
    const int width = 4096, samples = 300;
    const std::string src = WriteArrayRecording(dir, "wide.dat", width, samples);
    CQXDataReader r;
    std::vector<char> name(src.begin(), src.end());
    name.push_back(0);
    QXFileInfo info;
    r.QXOpenDataFile(name.data(), &info);
    const int spectrum = 1;
    ASSERT_EQ(r.QXGetSamplesCount(spectrum), samples);
    std::vector<double> want(size_t(samples + 1) * width, NAN), wantTimes(size_t(samples) + width, NAN);
    r.QXGetScaledSamples(spectrum, 0, samples, want.data(), wantTimes.data());
    want.resize(size_t(samples) * width);
    // The kit's values.
    ASSERT_EQ(want[size_t(7) * width + 5], 7 * 0.5 + 5);
    r.QXCloseDataFile();

    qxexport::ExportChannel c;
    c.kind = qxexport::ChannelKind::Numeric;
    c.width = width;
    c.sampleBytes = 8;
    const int rowsPerRead = qxexport::RowsPerRead(c, 65536);
    ASSERT_LT(rowsPerRead, samples);  // the budget splits the channel
    ASSERT_GE(rowsPerRead, 1);

    const std::string h5 = dir.file("wide.h5");
    qxexport::ExportOptions o;
    o.channels = {"Spectrum"};
    const qxexport::ExportStats stats = qxexport::ExportFile(src, h5, qxexport::Format::Hdf5, o);
    EXPECT_LE(stats.peakBufferBytes, qxexport::kReadBudgetBytes + 2 * qxexport::RowBytes(c));
    hsize_t rows = 0, cols = 0;
    const std::vector<double> got = ReadHdf5(h5, "/channels/Spectrum/values", rows, cols);
    EXPECT_EQ(rows, hsize_t(samples));
    EXPECT_EQ(cols, hsize_t(width));
    EXPECT_TRUE(got == want);
    const std::vector<double> times = ReadHdf5(h5, "/channels/Spectrum/time", rows, cols);
    EXPECT_TRUE(std::equal(times.begin(), times.end(), wantTimes.begin()));

    // MAT gathers the same pieces into the channel's rows x width matrix.
    const std::string mat = dir.file("wide.mat");
    qxexport::ExportFile(src, mat, qxexport::Format::Mat, o);
    mat_t* m = Mat_Open(mat.c_str(), MAT_ACC_RDONLY);
    ASSERT_NE(m, nullptr);
    matvar_t* st = Mat_VarRead(m, "Spectrum");
    ASSERT_NE(st, nullptr);
    matvar_t* v = Mat_VarGetStructFieldByName(st, "values", 0);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->dims[0], size_t(samples));
    ASSERT_EQ(v->dims[1], size_t(width));
    const double* col = static_cast<const double*>(v->data);
    size_t mismatches = 0;
    for (size_t i = 0; i < size_t(samples); ++i)
        for (size_t k = 0; k < size_t(width); ++k) mismatches += col[k * samples + i] != want[i * width + k];
    EXPECT_EQ(mismatches, 0u);
    Mat_VarFree(st);
    Mat_Close(m);
}

TEST(ExportBudget, ImplausibleArrayWidthsAreRefusedWithoutOutput) {
    TempDir dir;
    struct Case {
        const char* name;
        int64_t claimedWidth;
        bool single;
        int64_t count;  // samples the reader counts with the claimed width
        const char* message;
    };
    // 2^27 Float64 values are 1 GiB per sample: the reader opens such a
    // setup, but no read can hold a row (the asynchronous channel counts no
    // whole sample in its stream then, the single value one). 2^20 values
    // (8 MiB per sample) fit a read, but the single value claims more than
    // the file of a few KiB can hold.
    const Case cases[] = {
        {"asynchronous, row larger than a read holds", int64_t(1) << 27, false, 0, "values per sample"},
        {"single value, row larger than a read holds", int64_t(1) << 27, true, 1, "values per sample"},
        {"single value, more values than the file holds", int64_t(1) << 20, true, 1, "more than the file holds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string src =
            WriteArrayRecording(dir, "damaged.dat", kMarkerSize, 3, c.claimedWidth, c.single);
        {
            // The reader takes the claimed width.
            CQXDataReader r;
            std::vector<char> name(src.begin(), src.end());
            name.push_back(0);
            QXFileInfo info;
            r.QXOpenDataFile(name.data(), &info);
            QXChannel list[2];
            ASSERT_EQ(r.QXGetChannelListCount(), 2);
            r.QXGetChannelList(list);
            EXPECT_EQ(list[1].array_size, c.claimedWidth);
            EXPECT_EQ(r.QXGetSamplesCount(1), c.count);
        }
        for (qxexport::Format format : {qxexport::Format::Hdf5, qxexport::Format::Mat}) {
            try {
                qxexport::ExportFile(src, dir.file("out.x"), format, {});
                ADD_FAILURE() << "exported";
            } catch (const qxexport::ExportError& e) {
                EXPECT_NE(std::string(e.what()).find("'Spectrum'"), std::string::npos) << e.what();
                EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            }
            EXPECT_EQ(dir.entries(), 1u);  // the source only
        }
    }
}

// Binary payloads of a chunk are written in runs within the read budget, so
// twelve payloads of 1 MiB are never held together, and read back exactly.
TEST(ExportBudget, BinaryPayloadsAreHeldInRunsWithinTheBudget) {
    TempDir dir;
    qxkit::Recording rec;
    rec.periods = {{0, 3000}};
    std::vector<std::pair<double, qxkit::Bytes>> payloads;
    const size_t big = size_t(1) << 20;
    for (int k = 0; k < 12; ++k) {
        qxkit::Bytes b(big + size_t(k));
        for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t((i * 31 + size_t(k) * 7) & 0xFF);
        payloads.push_back({0.1 * k + 0.05, b});
    }
    payloads.push_back({2.5, qxkit::Bytes{}});
    payloads.push_back({2.6, qxkit::Bytes{1, 2, 3}});
    rec.Binary(Channel("Math;0;2").used(true).name("Frames"), payloads);
    const std::string src = dir.file("frames.dat");
    rec.WriteMultiStream(src);

    const std::string h5 = dir.file("frames.h5");
    qxexport::ExportOptions o;
    o.channels = {"Frames"};
    const qxexport::ExportStats stats = qxexport::ExportFile(src, h5, qxexport::Format::Hdf5, o);
    EXPECT_LE(stats.peakBufferBytes, qxexport::kReadBudgetBytes + 3 * int64_t(big));

    hid_t f = H5Fopen(h5.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    ASSERT_GE(f, 0);
    hid_t d = H5Dopen2(f, "/channels/Frames/values", H5P_DEFAULT);
    ASSERT_GE(d, 0);
    hid_t type = H5Tvlen_create(H5T_NATIVE_UINT8);
    hid_t space = H5Dget_space(d);
    ASSERT_EQ(H5Sget_simple_extent_npoints(space), hssize_t(payloads.size()));
    std::vector<hvl_t> got(payloads.size());
    ASSERT_GE(H5Dread(d, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, got.data()), 0);
    for (size_t k = 0; k < payloads.size(); ++k) {
        const qxkit::Bytes& want = payloads[k].second;
        ASSERT_EQ(got[k].len, want.size()) << k;
        EXPECT_TRUE(want.empty() || std::memcmp(got[k].p, want.data(), want.size()) == 0) << k;
    }
    H5Dvlen_reclaim(type, space, H5P_DEFAULT, got.data());
    H5Sclose(space);
    H5Tclose(type);
    H5Dclose(d);
    H5Fclose(f);
}

namespace {

// Peak resident bytes of this process since the last ResetPeakRss().
int64_t PeakRssBytes() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    int64_t kb = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::atoll(line + 6);
    std::fclose(f);
    return kb * 1024;
}

bool ResetPeakRss() {
    FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (!f) return false;
    const bool ok = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

}  // namespace

// The trigger information of a channel reads the time of its first value;
// a damaged setup's width must not size a buffer for that read. The answer
// is the one of the undamaged recording: a single value's time is the
// storing stop, whatever its width.
TEST(ExportBudget, TriggerInfoOfAnImplausiblyWideChannelNeedsNoWideBuffer) {
    TempDir dir;
    struct Case {
        const char* name;
        int64_t claimedWidth;
        qxkit::DataTypeCode dataType;
    };
    // The reader opens a setup of up to 2^31 - 1 stored bytes per sample;
    // read as doubles, 2^30 bytes of UInt8 values are 8 GiB.
    const Case cases[] = {
        {"undamaged", 0, qxkit::dtFloat64},
        {"2^27 Float64 values per sample", int64_t(1) << 27, qxkit::dtFloat64},
        {"2^30 UInt8 values per sample", int64_t(1) << 30, qxkit::dtUInt8},
    };
    const bool peakKnown = ResetPeakRss() && PeakRssBytes() > 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string src = WriteArrayRecording(dir, "single.dat", kMarkerSize, 1, c.claimedWidth, true, c.dataType);
        CQXDataReader r;
        std::vector<char> name(src.begin(), src.end());
        name.push_back(0);
        QXFileInfo info;
        r.QXOpenDataFile(name.data(), &info);
        ASSERT_EQ(r.QXGetTriggerDataTriggerCountF(), 1);
        ASSERT_TRUE(ResetPeakRss() || !peakKnown);
        const int64_t before = PeakRssBytes();
        char xUnit[32], yUnit[32];
        double start = -1, count = -1, rate = -1;
        int type = -1;
        r.QXGetTriggerDataChannelInfoF(0, 1, xUnit, sizeof xUnit, yUnit, sizeof yUnit, &start, &count, &rate, &type);
        if (peakKnown) {
            EXPECT_LT(PeakRssBytes() - before, int64_t(64) << 20);
        }
        // The kit's recording: one storing period of samples 0..3000 at
        // 1000 per second, one stored value.
        EXPECT_EQ(start, 3.0);
        EXPECT_EQ(count, 1.0);
        EXPECT_DOUBLE_EQ(rate, 1.0 / 3.0);
        EXPECT_EQ(type, 2);
        EXPECT_STREQ(xUnit, "Seconds");
    }
}
