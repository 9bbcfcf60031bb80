// Zip archives made by another writer (Python's zipfile module, run by
// Debian's /usr/bin/python3): deflated and stored members, with and without
// ZIP64 records, open with the same streams, header text and temporary
// files as the kit's archives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "QXDataReader.h"
#include "StreamBytes.h"
#include "kit/MultiStreamWriter.h"
#include "streams/CZipElement.h"
#include "streams/CZipStream.h"

namespace {

constexpr const char* kPython = "/usr/bin/python3";

// Writes `archive` from the member files in `dir` with zipfile; returns the
// command's exit status.
int WriteWithPython(const std::string& dir, const std::string& archive, bool deflated, bool zip64) {
    const std::string script = dir + "/write.py";
    std::ofstream py(script);
    // The script takes the output path, method number, ZIP64 flag and source folder, in that
    // order. Member names with a slash are read from flat files, so data/DBDATA comes from
    // data_DBDATA.
    py << "import sys, zipfile\n"
          "out, method, force = sys.argv[1], int(sys.argv[2]), sys.argv[3] == '1'\n"
          "with zipfile.ZipFile(out, 'w', compression=method) as z:\n"
          "    z.comment = b'run 7 mixed-=-written elsewhere'\n"
          "    for name in ['SETUP___', 'data/DBDATA', 'EMPTY', 'BinaryFiles/img1']:\n"
          "        with open(sys.argv[4] + '/' + name.replace('/', '_'), 'rb') as f:\n"
          "            data = f.read()\n"
          "        with z.open(zipfile.ZipInfo(name), 'w', force_zip64=force) as m:\n"
          "            m.write(data)\n"
          "    z.writestr('data/', b'')\n";
    // Closing flushes the script to disk; otherwise Python could start on an empty or partial
    // file.
    py.close();
    const std::string cmd = std::string(kPython) + " " + script + " " + archive + " " + (deflated ? "8" : "0") +
                            " " + (zip64 ? "1" : "0") + " " + dir;
    // Zero means that the shell ran and the script finished; a Python exception gives a nonzero
    // value.
    return std::system(cmd.c_str());
}

TEST(ForeignZipArchives, DeflatedAndStoredWithAndWithoutZip64Open) {
    // Probes for the interpreter and the module before TMPDIR is touched, so a skip has nothing to
    // restore.
    if (std::system((std::string(kPython) + " -c 'import zipfile' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << kPython << " with its zipfile module is not available";
    TempDir files;
    TempDir tmp;
    const qxkit::Bytes setup = Pattern(30000, 1), data = Pattern(70001, 2), img = Pattern(10, 3);
    qxkit::WriteBytes(files.file("SETUP___"), setup);
    // The underscore matches the name that the script derives from data/DBDATA.
    qxkit::WriteBytes(files.file("data_DBDATA"), data);
    qxkit::WriteBytes(files.file("EMPTY"), qxkit::Bytes());
    qxkit::WriteBytes(files.file("BinaryFiles_img1"), img);

    const char* old = std::getenv("TMPDIR");
    // Copied before setenv, which may invalidate the pointer; afterwards old serves only to tell
    // whether the variable was set.
    const std::string saved = old ? old : "";
    setenv("TMPDIR", tmp.path().c_str(), 1);
    for (bool deflated : {true, false}) {
        for (bool zip64 : {false, true}) {
            SCOPED_TRACE(std::string(deflated ? "deflated" : "stored") + (zip64 ? ", ZIP64" : ""));
            // The same path is used in each round, since the script's 'w' mode replaces the
            // previous archive.
            const std::string archive = files.file("p.qaz");
            ASSERT_EQ(WriteWithPython(files.path(), archive, deflated, zip64), 0);
            {
                CZipStream z;
                z.OpenFile(archive);
                EXPECT_STREQ(z.headerText, "run 7 mixed");
                // The script writes five entries; the BinaryFiles member and the data/ folder
                // entry are left out, leaving three streams.
                ASSERT_EQ(z.elements.size(), 3u);
                EXPECT_EQ(ReadAll(z.StreamByCode("SETUP___")), setup);
                EXPECT_EQ(ReadAll(z.StreamByCode("data/DBDATA")), data);
                ASSERT_NE(z.StreamByCode("EMPTY"), nullptr);
                EXPECT_EQ(z.StreamByCode("EMPTY")->Size(), 0);
                EXPECT_EQ(z.StreamByCode("BinaryFiles/img1"), nullptr);
                // The empty member has a temporary file too, so the count equals the number of
                // streams.
                EXPECT_EQ(tmp.entries(), 3u);
            }
            // z has gone out of scope here, so its destructor must have removed the files before
            // the next round counts again.
            EXPECT_EQ(tmp.entries(), 0u);
        }
    }
    if (old)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

}  // namespace
