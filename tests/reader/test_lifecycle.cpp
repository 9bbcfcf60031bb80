// Reader state machine, argument checks and container choice, on files that
// fail to open or that never open.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "ReaderFixture.h"
#include "kit/MultiStreamWriter.h"

using qxtest::ExpectThrows;
using qxtest::TempDir;

namespace {

// Binary mode keeps the bytes as given, without newline translation. The stream closes when the
// function returns, so the file is complete before a reader opens it.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// 200 bytes that are neither a zip archive nor a multi-stream file.
std::string Garbage() { return std::string("MULTI_STREAM_FILE_VER0300") + std::string(175, 'x'); }

TEST(ReaderLifecycle, VersionBeforeAnyFile) {
    CQXDataReader r;
    EXPECT_EQ(r.QXGetVersion(), 5000003);
}

// Closing without an open file is an error and not a silent no-op. Later tests use this to prove
// that a failed open left the reader closed.
TEST(ReaderLifecycle, NewReaderHasNoFileToClose) {
    CQXDataReader r;
    ExpectThrows([&] { r.QXCloseDataFile(); }, qxGeneralFailure, "No file is open");
}

TEST(ReaderLifecycle, NullArgumentsAreRefusedFirst) {
    CQXDataReader r;
    QXFileInfo info;
    std::vector<char> missing = qxtest::CStr("/nonexistent/no-such.dat");
    ExpectThrows([&] { r.QXOpenDataFile(nullptr, &info); }, qxNoMemoryAlloc, "Memory allocation failed");
    // The file is missing as well, yet the null info is what gets reported, so the arguments are
    // checked before the file is touched.
    ExpectThrows([&] { r.QXOpenDataFile(missing.data(), nullptr); }, qxNoMemoryAlloc, "Memory allocation failed");
    ExpectThrows([&] { r.QXCloseDataFile(); }, qxGeneralFailure, "No file is open");
}

TEST(ReaderLifecycle, MissingFileFailsWithStatus2AndLeavesInfoUntouched) {
    CQXDataReader r;
    // Recognisable values, so any write by the failing open would show.
    QXFileInfo info{1.5, 2.5, 3.5};
    ExpectThrows([&] { qxtest::Open(r, "/nonexistent/no-such.dat", &info); }, qxCannotOpenFile,
                 "Cannot open specified file");
    EXPECT_EQ(+info.sample_rate, 1.5);
    EXPECT_EQ(+info.start_store_time, 2.5);
    EXPECT_EQ(+info.duration, 3.5);
    // Still closed: nothing to close, and the next open is tried at once.
    ExpectThrows([&] { r.QXCloseDataFile(); }, qxGeneralFailure, "No file is open");
    ExpectThrows([&] { qxtest::Open(r, "/nonexistent/other.dat"); }, qxCannotOpenFile, "Cannot open specified file");
}

TEST(ReaderLifecycle, ContainerIsChosenByTheLastFourCharactersOfTheName) {
    // The same bytes are refused by the zip container as "cannot open" (2)
    // and by the multi-stream container as a bad magic (4).
    TempDir dir;
    struct Case {
        const char* name;
        QXStatus status;
    };
    // The comparison ignores case and looks at exactly four characters: "data.qaz.bak" ends in
    // ".bak" and "a.qaz1" in "qaz1", so both go to the multi-stream container.
    const Case cases[] = {
        {"DATA.qaz", qxCannotOpenFile}, {"data.QAZ", qxCannotOpenFile}, {"data.qbz", qxCannotOpenFile},
        {"x.QbZ", qxCannotOpenFile},    {"data.qaz.bak", qxFileCorrupt}, {"data", qxFileCorrupt},
        {"data.dat", qxFileCorrupt},    {"a.qaz1", qxFileCorrupt},       {"data.qzz", qxFileCorrupt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        WriteText(path, Garbage());
        // A new reader for each name, so no state carries over from the previous failed open.
        CQXDataReader r;
        try {
            qxtest::Open(r, path);
            // Reached when the open succeeds; the failure is recorded and the loop goes on to the
            // next name.
            ADD_FAILURE() << "opened";
        } catch (const DataReaderLibException& e) {
            EXPECT_EQ(e.status, c.status) << e.what();
        }
    }
}

TEST(ReaderLifecycle, NameOfFourCharactersHasNoExtension) {
    // Given as a relative name, ".qaz" is exactly four characters long, so it
    // has no extension and is read as a multi-stream file.
    TempDir dir;
    WriteText(dir.file(".qaz"), Garbage());
    // The working directory belongs to the whole process, so it is saved here and put back before
    // the check and before the temporary directory goes out of scope.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    CQXDataReader r;
    // Stays 0 if the open does not throw, which then fails the comparison at the end.
    int status = 0;
    try {
        qxtest::Open(r, ".qaz");
    } catch (const DataReaderLibException& e) {
        status = e.status;
    }
    std::filesystem::current_path(previous);
    EXPECT_EQ(status, qxFileCorrupt);
}

// Two ways to lack a usable setup give the same status: a stream with an accepted name but no
// content, and a stream with content but a name that is not accepted.
TEST(ReaderLifecycle, MultiStreamFileWithoutSetupStreamIsCorrupt) {
    TempDir dir;
    const std::string path = dir.file("nosetup.dat");
    qxkit::MultiStreamWriter w(4);
    w.add("EVENTS__", qxkit::Bytes{1, 0, 0, 0, 0, 0, 0, 0}).add("SETUP", qxkit::Bytes{}).write(path);
    // "SETUP" is a setup name, but an empty document does not parse either.
    CQXDataReader r;
    ExpectThrows([&] { qxtest::Open(r, path); }, qxFileCorrupt, "File is corrupted or has invalid format");

    qxkit::MultiStreamWriter w2(4);
    // "<a/>" is a well-formed document, so the name "SETUPX" is the reason for the refusal. The
    // file is replaced under the same path and the same reader tries again.
    w2.add("SETUPX", qxkit::Bytes{'<', 'a', '/', '>'}).write(path);
    ExpectThrows([&] { qxtest::Open(r, path); }, qxFileCorrupt, "File is corrupted or has invalid format");
    ExpectThrows([&] { r.QXCloseDataFile(); }, qxGeneralFailure, "No file is open");
}

// The stream name is accepted here, so the open gets as far as the parser and fails on the
// unclosed elements.
TEST(ReaderLifecycle, SetupThatDoesNotParseIsCorrupt) {
    TempDir dir;
    const std::string path = dir.file("badxml.dat");
    const std::string xml = "<System><VelocantSetup><Devices>";  // never closed
    qxkit::MultiStreamWriter w(4);
    w.add("SETUP___", qxkit::Bytes(xml.begin(), xml.end())).write(path);
    CQXDataReader r;
    ExpectThrows([&] { qxtest::Open(r, path); }, qxFileCorrupt, "File is corrupted or has invalid format");
}

// A closed reader answers in three ways: calls on the file as a whole throw "No file is open",
// list counts give 0, and sample counts give -1.
TEST(ReaderLifecycle, ClosedReaderAnswersQueriesWithoutAFile) {
    CQXDataReader r;
    char name[] = "SETUP___";
    int size = 100;
    char buffer[100];
    ExpectThrows([&] { r.QXGetStream(name, buffer, &size); }, qxGeneralFailure, "No file is open");
    // The missing file is reported ahead of the null buffer, and size keeps its value in both
    // calls.
    ExpectThrows([&] { r.QXGetStream(name, nullptr, &size); }, qxGeneralFailure, "No file is open");
    EXPECT_EQ(size, 100);
    char dest[] = "/tmp/never-written.xml";
    ExpectThrows([&] { r.QXExportHeader(dest); }, qxGeneralFailure, "No file is open");
    QXMeasurementInfo mi;
    ExpectThrows([&] { r.QXGetMeasurementInfo(&mi); }, qxGeneralFailure, "No file is open");

    EXPECT_EQ(r.QXGetChannelListCount(), 0);
    EXPECT_EQ(r.QXGetComplexChannelListCount(), 0);
    EXPECT_EQ(r.QXGetTextChannelListCount(), 0);
    EXPECT_EQ(r.QXGetBinChannelListCount(), 0);
    EXPECT_EQ(r.QXGetHeaderEntryCount(), 0);
    EXPECT_EQ(r.QXGetEventListCount(), 0);
    EXPECT_EQ(r.QXGetReducedDataChannelCountF(), 0);
    EXPECT_EQ(r.QXGetTriggerDataTriggerCountF(), 0);
    EXPECT_EQ(r.QXGetSamplesCount(0), -1);
    EXPECT_EQ(r.QXGetTextValuesCount(0), -1);
    double d[4];
    // Reads by channel do not mention the missing file: with no channels loaded, index 0 is simply
    // out of range.
    ExpectThrows([&] { r.QXGetScaledSamples(0, 0, 4, d, nullptr); }, qxInvalidIndex,
                 "Invalid index: Channel index out of range");
    double scale, offset;
    ExpectThrows([&] { r.QXGetChannelFactors(0, &scale, &offset); }, qxInvalidIndex,
                 "Invalid index: Channel index out of range");
}

}  // namespace
