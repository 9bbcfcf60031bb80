// Opening whole recordings written by the test kit: info record, state
// machine across files, zip containers and their temporary files, missing
// streams, raw stream access and setup export.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "ReaderFixture.h"
#include "kit/Recording.h"

using qxtest::ExpectThrows;
using qxtest::TempDir;

namespace {

// One period [start, stop) and one Float32 channel "U" whose raw value at
// position x is x * factor (plain scaling: a Math channel).
qxkit::Recording SimpleRecording(double rate, int64_t start, int64_t stop, double factor) {
    // Positions divided by sampleRate give seconds, and startStoreTime is in days, so tests that
    // move the period away from position 0 expect a shifted store time.
    qxkit::Recording rec;
    rec.sampleRate = rate;
    rec.startStoreTime = 45000.5;
    rec.periods = {{start, stop}};
    rec.Sync(qxkit::Channel("Math;1;0").used(true).name("U").unit("V").dataType(qxkit::dtFloat32),
             [factor](int64_t x, int) { return double(x) * factor; });
    return rec;
}

// Binary mode keeps every byte as stored, which the comparisons with stream contents need. A file
// that cannot be opened gives an empty string rather than an error.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The result points into the vector passed in, so it holds only until that vector changes. Callers
// use it without a null check and must ask for a name they know is there.
const qxkit::StreamData* Find(const std::vector<qxkit::StreamData>& s, const std::string& name) {
    for (const auto& x : s)
        if (x.name == name) return &x;
    return nullptr;
}

// Takes the streams as a list, so that a test can add, rename or edit some of them before the file
// is written.
void WriteStreams(const std::string& path, const std::string& header, const std::vector<qxkit::StreamData>& s) {
    qxkit::MultiStreamWriter w(4);
    w.header(header).add(s).write(path);
}

// Sets TMPDIR for one scope, so that a zip container's extracted members can
// be counted.
class ScopedTmpDir {
public:
    explicit ScopedTmpDir(const std::string& dir) {
        // The old value is copied into a string before setenv runs, because the pointer from
        // getenv may not survive the change.
        const char* old = std::getenv("TMPDIR");
        hadOld_ = old != nullptr;
        if (hadOld_) old_ = old;
        setenv("TMPDIR", dir.c_str(), 1);
    }
    ~ScopedTmpDir() {
        // A variable that was not set before is removed again, since an empty TMPDIR is not the
        // same as none.
        if (hadOld_)
            setenv("TMPDIR", old_.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

private:
    bool hadOld_ = false;
    std::string old_;
};

// Counts the direct entries only: a subdirectory counts as one, whatever it holds.
size_t FilesIn(const std::string& dir) {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) (void)e, ++n;
    return n;
}

TEST(ReaderOpen, InfoRecordOfARecording) {
    TempDir dir;
    qxkit::Recording rec = SimpleRecording(1000.0, 200, 1200, 0.5);
    rec.WriteMultiStream(dir.file("a.dat"));
    CQXDataReader r;
    // The -1 values are overwritten by a successful open; other tests use the same start values to
    // show that a refused open writes nothing.
    QXFileInfo info{-1, -1, -1};
    qxtest::Open(r, dir.file("a.dat"), &info);
    // The unary plus hands the macro a copy of the value instead of a reference to the struct's
    // field.
    EXPECT_EQ(+info.sample_rate, 1000.0);
    // The period starts at position 200, which at 1000 positions per second is 0.2 s after the
    // start; dividing by 24 and 3600 turns that into days. The duration is (1200 - 200) / 1000 = 1
    // s.
    EXPECT_DOUBLE_EQ(+info.start_store_time, 45000.5 + 200.0 / 1000.0 / 24.0 / 3600.0);
    EXPECT_DOUBLE_EQ(+info.duration, 1.0);

    QXMeasurementInfo mi;
    r.QXGetMeasurementInfo(&mi);
    EXPECT_EQ(+mi.sample_rate, +info.sample_rate);
    // The measure time stays at the recording's own start, without the 0.2 s that the store time
    // adds.
    EXPECT_EQ(+mi.start_measure_time, 45000.5);
    EXPECT_EQ(+mi.start_store_time, +info.start_store_time);
    EXPECT_EQ(+mi.duration, +info.duration);
    EXPECT_EQ(r.QXGetStoringType(), 0);

    // Closing is not repeatable: the second close throws the same error as a query without a file.
    r.QXCloseDataFile();
    ExpectThrows([&] { r.QXGetMeasurementInfo(&mi); }, qxGeneralFailure, "No file is open");
    ExpectThrows([&] { r.QXCloseDataFile(); }, qxGeneralFailure, "No file is open");
}

TEST(ReaderOpen, SecondOpenIsRefusedAndTheFirstFileStaysUsable) {
    TempDir dir;
    SimpleRecording(1000.0, 0, 500, 1.0).WriteMultiStream(dir.file("a.dat"));
    SimpleRecording(500.0, 0, 300, 2.0).WriteMultiStream(dir.file("b.dat"));
    CQXDataReader r;
    qxtest::Open(r, dir.file("a.dat"));
    QXFileInfo info{-1, -1, -1};
    // The refusal must leave info alone, so its sample rate is still -1 afterwards.
    ExpectThrows([&] { qxtest::Open(r, dir.file("b.dat"), &info); }, qxFileAlreadyInUse,
                 "File is already in use by another process");
    EXPECT_EQ(+info.sample_rate, -1);
    // A null argument is refused before the open file is looked at.
    ExpectThrows([&] { r.QXOpenDataFile(nullptr, &info); }, qxNoMemoryAlloc, "Memory allocation failed");
    // 500 samples belong to a.dat; b.dat would give 300.
    EXPECT_EQ(r.QXGetSamplesCount(0), 500);
    double v[2];
    // Reads the last two samples. With factor 1.0 and a start at position 0, each value equals its
    // position.
    r.QXGetScaledSamples(0, 498, 2, v, nullptr);
    EXPECT_EQ(v[0], 498.0);
    EXPECT_EQ(v[1], 499.0);
}

TEST(ReaderOpen, OneReaderOpensFilesOneAfterAnother) {
    TempDir dir;
    SimpleRecording(1000.0, 0, 500, 1.0).WriteMultiStream(dir.file("a.dat"));
    // This recording differs from a.dat in rate, start, length and number of channels, so anything
    // kept from the file before shows up in one of the checks.
    qxkit::Recording b = SimpleRecording(500.0, 100, 400, 2.0);
    b.Sync(qxkit::Channel("Math;1;1").used(true).name("W").dataType(qxkit::dtInt32),
           [](int64_t x, int) { return double(-x); });
    b.WriteMultiStream(dir.file("b.dat"));

    CQXDataReader r;
    // The second round opens a.dat after b.dat, so the change is tested in both directions.
    for (int round = 0; round < 2; ++round) {
        QXFileInfo info;
        qxtest::Open(r, dir.file("a.dat"), &info);
        EXPECT_EQ(+info.sample_rate, 1000.0);
        EXPECT_EQ(r.QXGetChannelListCount(), 1);
        EXPECT_EQ(r.QXGetSamplesCount(0), 500);
        // Index 1 exists in b.dat only; in the second round this shows that its channel list is
        // gone.
        EXPECT_EQ(r.QXGetSamplesCount(1), -1);
        r.QXCloseDataFile();

        qxtest::Open(r, dir.file("b.dat"), &info);
        EXPECT_EQ(+info.sample_rate, 500.0);
        EXPECT_DOUBLE_EQ(+info.duration, 300.0 / 500.0);
        ASSERT_EQ(r.QXGetChannelListCount(), 2);
        EXPECT_EQ(r.QXGetSamplesCount(1), 300);
        double v[2];
        // Sample 0 is the first stored one, at position 100 here, not position 0 of the recording:
        // U gives 100 * 2 = 200 and W gives -100.
        r.QXGetScaledSamples(0, 0, 1, v, nullptr);
        r.QXGetScaledSamples(1, 0, 1, v + 1, nullptr);
        EXPECT_EQ(v[0], 200.0);
        EXPECT_EQ(v[1], -100.0);
        r.QXCloseDataFile();
    }
}

TEST(ReaderOpen, ZipExtensionsInAnyCaseOpenAsZipContainers) {
    TempDir dir;
    qxkit::Recording rec = SimpleRecording(1000.0, 0, 300, 1.0);
    for (const char* name : {"DATA.qaz", "data.QAZ", "data.qbz"}) {
        SCOPED_TRACE(name);
        rec.WriteZip(dir.file(name));
        CQXDataReader r;
        QXFileInfo info;
        qxtest::Open(r, dir.file(name), &info);
        EXPECT_EQ(+info.sample_rate, 1000.0);
        EXPECT_EQ(r.QXGetSamplesCount(0), 300);
        r.QXCloseDataFile();
    }
    // A multi-stream file whose name only contains a zip extension.
    rec.WriteMultiStream(dir.file("data.qaz.bak"));
    // Only the end of the name decides: with .bak last, the file is read as a multi-stream file.
    CQXDataReader r;
    qxtest::Open(r, dir.file("data.qaz.bak"));
    EXPECT_EQ(r.QXGetSamplesCount(0), 300);
}

TEST(ReaderOpen, EventTextsAre8BitInUnversionedFilesAndUtf16InZipFiles) {
    TempDir dir;
    qxkit::Recording rec = SimpleRecording(1000.0, 0, 300, 1.0);
    auto events = qxkit::StoringEvents(rec.timeline());
    qxkit::EventRecord note = qxkit::MakeEvent(qxkit::kEvNotice, 1, 0);
    note.text = "abc";
    // Placed after the first storing event, the notice becomes event 1 of 3, the index read below.
    events.insert(events.begin() + 1, note);
    rec.events = events;
    rec.header = "no version here";
    rec.WriteMultiStream(dir.file("ascii.dat"));
    rec.WriteZip(dir.file("wide.qaz"));

    // Both containers must give the same text, so reading either one with the other's character
    // width would fail the comparison.
    for (const char* name : {"ascii.dat", "wide.qaz"}) {
        SCOPED_TRACE(name);
        CQXDataReader r;
        qxtest::Open(r, dir.file(name));
        ASSERT_EQ(r.QXGetEventListCount(), 3);
        char text[32];
        r.QXGetEventTextF(1, text, sizeof text);
        EXPECT_STREQ(text, "Notice - abc");
    }
}

TEST(ReaderOpen, FileWithoutEventStreamGetsOneStoringPeriod) {
    TempDir dir;
    qxkit::Recording rec = SimpleRecording(1000.0, 0, 700, 1.0);
    // With no events in the file, the reader supplies a start event (type 1) and a stop event
    // (type 2) around all the data: 700 positions at 1000 per second, or 0.7 s.
    rec.eventStream = false;
    rec.WriteMultiStream(dir.file("a.dat"));
    CQXDataReader r;
    QXFileInfo info;
    qxtest::Open(r, dir.file("a.dat"), &info);
    ASSERT_EQ(r.QXGetEventListCount(), 2);
    EXPECT_EQ(r.QXGetEventTypeF(0), 1);
    EXPECT_EQ(r.QXGetEventTypeF(1), 2);
    EXPECT_EQ(r.QXGetTriggerDataTriggerCountF(), 1);
    EXPECT_DOUBLE_EQ(+info.duration, 0.7);
}

TEST(ReaderOpen, MeasurementIndexAndStoringTypeComeFromTheFile) {
    TempDir dir;
    qxkit::Recording rec = SimpleRecording(1000.0, 0, 300, 1.0);
    // The streams are edited before writing: one is added for the measurement index, and the setup
    // XML gets a storing mode.
    std::vector<qxkit::StreamData> streams = rec.Streams();
    const std::string mi = qxkit::MeasInfoXml(17);
    streams.push_back({"MEASINFO", qxkit::Bytes(mi.begin(), mi.end())});
    for (auto& s : streams) {
        if (s.name != "SETUP___") continue;
        std::string xml(s.bytes.begin(), s.bytes.end());
        // The new element goes in front of StoredChannels. The assertion stops the test if the tag
        // is absent, since inserting at npos would throw.
        const size_t at = xml.find("<StoredChannels>");
        ASSERT_NE(at, std::string::npos);
        xml.insert(at, "<Storing><Trigger><DataStoreMode>3</DataStoreMode></Trigger></Storing>");
        s.bytes.assign(xml.begin(), xml.end());
    }
    WriteStreams(dir.file("a.dat"), rec.header, streams);
    CQXDataReader r;
    qxtest::Open(r, dir.file("a.dat"));
    EXPECT_EQ(r.QXGetMultiFileIndex(), 17);
    EXPECT_EQ(r.QXGetStoringType(), 3);
    r.QXCloseDataFile();
    // The index stays as the last successful open set it.
    EXPECT_EQ(r.QXGetMultiFileIndex(), 17);
    // This file gets no MEASINFO stream, so the open must set the index back to -1 instead of
    // leaving 17.
    SimpleRecording(1000.0, 0, 300, 1.0).WriteMultiStream(dir.file("b.dat"));
    qxtest::Open(r, dir.file("b.dat"));
    EXPECT_EQ(r.QXGetMultiFileIndex(), -1);
}

TEST(ReaderOpen, FailedOpenReleasesEverythingAndTheNextOpenWorks) {
    TempDir dir, tmp;
    // Declared after tmp and so destroyed before it: TMPDIR has its old value again by the time
    // the directory object goes.
    ScopedTmpDir scoped(tmp.path());
    qxkit::Recording good = SimpleRecording(1000.0, 0, 300, 1.0);
    // A zip file whose setup names a stored channel that no element fills:
    // the members are extracted, then the setup model refuses the file.
    std::vector<qxkit::StreamData> streams = good.Streams();
    for (auto& s : streams) {
        if (s.name != "SETUP___") continue;
        std::string xml(s.bytes.begin(), s.bytes.end());
        // Inserting before the closing tag adds one more stored channel and leaves the existing
        // ones as they were.
        const size_t at = xml.find("</StoredChannels>");
        ASSERT_NE(at, std::string::npos);
        xml.insert(at, "<Channel Index=\"Math;9;9\"/>");
        s.bytes.assign(xml.begin(), xml.end());
    }
    qxkit::ZipWriter().comment("bad-=-").add(streams).write(dir.file("bad.qaz"));
    good.WriteZip(dir.file("good.qaz"));

    CQXDataReader r;
    QXFileInfo info{-1, -1, -1};
    ExpectThrows([&] { qxtest::Open(r, dir.file("bad.qaz"), &info); }, qxFileCorrupt,
                 "File is corrupted or has invalid format");
    EXPECT_EQ(+info.sample_rate, -1);
    EXPECT_EQ(+info.duration, -1);
    // The members extracted before the refusal must be gone, although no close follows a failed
    // open.
    EXPECT_EQ(FilesIn(tmp.path()), 0u);
    // After the failure the reader answers as one without a file: lists are empty, and the sample
    // count is -1 rather than 0.
    EXPECT_EQ(r.QXGetChannelListCount(), 0);
    EXPECT_EQ(r.QXGetSamplesCount(0), -1);
    EXPECT_EQ(r.QXGetEventListCount(), 0);
    EXPECT_EQ(r.QXGetTriggerDataTriggerCountF(), 0);
    ExpectThrows([&] { r.QXCloseDataFile(); }, qxGeneralFailure, "No file is open");

    qxtest::Open(r, dir.file("good.qaz"), &info);
    EXPECT_EQ(+info.sample_rate, 1000.0);
    // The extracted members stay on disk while the container is open, and the close below removes
    // them.
    EXPECT_GT(FilesIn(tmp.path()), 0u);
    EXPECT_EQ(r.QXGetSamplesCount(0), 300);
    r.QXCloseDataFile();
    EXPECT_EQ(FilesIn(tmp.path()), 0u);
}

TEST(ReaderOpen, DestructorClosesAFileLeftOpen) {
    TempDir dir, tmp;
    ScopedTmpDir scoped(tmp.path());
    SimpleRecording(1000.0, 0, 300, 1.0).WriteZip(dir.file("a.qaz"));
    {
        // The inner scope ends the reader's life without a call to QXCloseDataFile, so the cleanup
        // can come only from its destructor.
        CQXDataReader r;
        qxtest::Open(r, dir.file("a.qaz"));
        EXPECT_GT(FilesIn(tmp.path()), 0u);
    }
    EXPECT_EQ(FilesIn(tmp.path()), 0u);
}

TEST(ReaderOpen, TruncatedFilesOpenOrFailWithALibraryError) {
    TempDir dir, tmp;
    ScopedTmpDir scoped(tmp.path());
    qxkit::Recording rec = SimpleRecording(1000.0, 0, 2000, 1.0);
    rec.pageDataSize = 512;
    rec.WriteMultiStream(dir.file("full.dat"));
    const std::string full = ReadFile(dir.file("full.dat"));
    CQXDataReader r;
    int failed = 0;
    // The cuts are 0, 61, 122 and so on, below the full size: the first file is empty and each one
    // lacks at least its last byte.
    for (size_t cut = 0; cut < full.size(); cut += 61) {
        const std::string path = dir.file("cut.dat");
        {
            // The same path is rewritten each time. The block closes the stream, which flushes it,
            // before the reader opens the file.
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(full.data(), std::streamsize(cut));
        }
        try {
            qxtest::Open(r, path);
        } catch (const DataReaderLibException&) {
            // Only the library's own exception type is caught, so any other exception ends the
            // test as a failure. The reader must then count as closed, or the next round's open
            // would be refused.
            ++failed;
            ExpectThrows([&] { r.QXCloseDataFile(); }, qxGeneralFailure, "No file is open");
            continue;
        }
        // A shortened file that does open must also let its lists be read. Empty lists are skipped
        // because data() of an empty vector may be null.
        std::vector<QXChannel> list(static_cast<size_t>(r.QXGetChannelListCount()));
        if (!list.empty()) r.QXGetChannelList(list.data());
        std::vector<QXEvent> events(static_cast<size_t>(r.QXGetEventListCount()));
        if (!events.empty()) r.QXGetEventList(events.data());
        // Without this close the next open would be refused as already in use.
        r.QXCloseDataFile();
    }
    // If no cut failed, the loop would not have tested the error path at all.
    EXPECT_GT(failed, 0);
    // The whole file opens after all the failures.
    qxtest::Open(r, dir.file("full.dat"));
    EXPECT_EQ(r.QXGetSamplesCount(0), 2000);
}

// ---- raw streams and setup export -------------------------------------------------

class ReaderStreams : public ::testing::Test {
protected:
    // The streams written to the file are kept in the fixture, so tests compare what the reader
    // returns with the bytes that went in.
    void SetUp() override {
        qxkit::Recording rec = SimpleRecording(1000.0, 0, 300, 1.0);
        streams = rec.Streams();
        streams.push_back({"EMPTY", qxkit::Bytes{}});
        // Zero bytes inside the data show whether a stream is handled by its length or as a
        // terminated string.
        streams.push_back({"ZEROS", qxkit::Bytes{'a', 0, 'b', 0}});
        WriteStreams(dir.file("a.dat"), rec.header, streams);
        qxtest::Open(reader, dir.file("a.dat"));
    }
    std::string Setup() const {
        const auto* s = Find(streams, "SETUP___");
        return std::string(s->bytes.begin(), s->bytes.end());
    }

    // Members are destroyed in reverse order, so the reader, declared last, closes the file before
    // dir goes.
    TempDir dir;
    std::vector<qxkit::StreamData> streams;
    CQXDataReader reader;
};

TEST_F(ReaderStreams, TwoCallProtocol) {
    const std::string xml = Setup();
    char name[] = "SETUP___";
    int size = -7;
    // A null buffer asks for the size only: the stream's length plus one byte for the terminating
    // zero.
    reader.QXGetStream(name, nullptr, &size);
    ASSERT_EQ(size, int(xml.size()) + 1);

    // One byte short, the buffer would hold the data but not the terminator. The call must refuse
    // it and leave both the size and the buffer unchanged.
    std::vector<char> buf(size_t(size) - 1, 'x');
    int small = size - 1;
    ExpectThrows([&] { reader.QXGetStream(name, buf.data(), &small); }, qxNoMemoryAlloc, "Memory allocation failed");
    EXPECT_EQ(small, size - 1);
    EXPECT_EQ(std::string(buf.begin(), buf.end()), std::string(buf.size(), 'x'));

    for (int call = 0; call < 2; ++call) {  // each call starts at position 0
        std::vector<char> exact(size_t(size), 'x');
        // The size goes both ways: the buffer's capacity on the way in, the bytes written
        // including the terminator on the way out.
        int n = size;
        reader.QXGetStream(name, exact.data(), &n);
        EXPECT_EQ(n, size);
        EXPECT_EQ(std::string(exact.data(), size_t(size) - 1), xml);
        EXPECT_EQ(exact.back(), 0);
    }
}

TEST_F(ReaderStreams, EmptyStreamsAndZeroBytes) {
    char empty[] = "EMPTY";
    int size = 0;
    reader.QXGetStream(empty, nullptr, &size);
    // An empty stream still needs one byte, for the terminator.
    EXPECT_EQ(size, 1);
    char one = 'x';
    reader.QXGetStream(empty, &one, &size);
    EXPECT_EQ(one, 0);

    char zeros[] = "ZEROS";
    char buf[8];
    // The capacity of 8 comes back as 5: four stream bytes and the terminator.
    int n = sizeof buf;
    reader.QXGetStream(zeros, buf, &n);
    EXPECT_EQ(n, 5);
    // Compared as memory, since a string comparison would stop at the zero after the first letter.
    EXPECT_EQ(std::memcmp(buf, "a\0b\0\0", 5), 0);
}

TEST_F(ReaderStreams, NamesAreComparedExactly) {
    // This is only the beginning of the stored name SETUP___, so an exact comparison must not find
    // it.
    char setup[] = "SETUP";
    int size = 123;
    char buf[16];
    ExpectThrows([&] { reader.QXGetStream(setup, nullptr, &size); }, qxGeneralFailure,
                 "Virutal stream does not exist");
    ExpectThrows([&] { reader.QXGetStream(setup, buf, &size); }, qxGeneralFailure, "Virutal stream does not exist");
    EXPECT_EQ(size, 123);
    // Null arguments are refused before the name is looked up: the second call also has an unknown
    // name, yet reports the memory error.
    ExpectThrows([&] { reader.QXGetStream(nullptr, buf, &size); }, qxNoMemoryAlloc, "Memory allocation failed");
    ExpectThrows([&] { reader.QXGetStream(setup, buf, nullptr); }, qxNoMemoryAlloc, "Memory allocation failed");

    // The export tries every setup name, so it finds "SETUP___".
    std::vector<char> dest = qxtest::CStr(dir.file("setup.xml"));
    reader.QXExportHeader(dest.data());
    // The exported file holds the stream's bytes alone, without the terminator that QXGetStream
    // adds.
    EXPECT_EQ(ReadFile(dir.file("setup.xml")), Setup());
}

TEST_F(ReaderStreams, ExportToAPlaceThatCannotBeCreated) {
    // The parent directory does not exist, so the destination file cannot be created there.
    std::vector<char> dest = qxtest::CStr(dir.file("no-such-dir/setup.xml"));
    ExpectThrows([&] { reader.QXExportHeader(dest.data()); }, qxCreateDestFile, "Failed to create destination file");
    ExpectThrows([&] { reader.QXExportHeader(nullptr); }, qxNoMemoryAlloc, "Memory allocation failed");
    // The reader is unaffected.
    EXPECT_EQ(reader.QXGetSamplesCount(0), 300);
}

TEST(ReaderStreamsSetupNames, ExportFindsEachSetupName) {
    TempDir dir;
    qxkit::Recording rec = SimpleRecording(1000.0, 0, 300, 1.0);
    // The three shorter spellings; the fixture above covers SETUP___.
    for (const char* code : {"SETUP__", "SETUP_", "SETUP"}) {
        SCOPED_TRACE(code);
        std::vector<qxkit::StreamData> streams = rec.Streams();
        for (auto& s : streams)
            if (s.name == "SETUP___") s.name = code;
        // Each file has its setup under one name only, so the open as well as the export has to
        // work with that spelling.
        WriteStreams(dir.file("a.dat"), rec.header, streams);
        CQXDataReader r;
        qxtest::Open(r, dir.file("a.dat"));
        std::vector<char> dest = qxtest::CStr(dir.file("out.xml"));
        r.QXExportHeader(dest.data());
        const auto* s = Find(streams, code);
        EXPECT_EQ(ReadFile(dir.file("out.xml")), std::string(s->bytes.begin(), s->bytes.end()));
    }
}

}  // namespace
