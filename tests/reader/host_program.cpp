// A host program that sees nothing but the public header and the shared
// library: it creates a reader, checks the version and the status of a failed
// open, and reports in the plain "N passed, N failed" form.
#include <cstdio>
#include <cstring>

#include "QXDataReader.h"

namespace {

int passed = 0;
int failed = 0;

void Check(bool ok, const char* what) {
    if (ok) {
        ++passed;
    } else {
        ++failed;
        std::printf("FAILED: %s\n", what);
    }
}

}  // namespace

int main() {
    CQXDataReader reader;
    Check(reader.QXGetVersion() == 5000003, "version is 5000003");

    char missing[] = "/nonexistent-directory/no-such-file.dat";
    QXFileInfo info;
    std::memset(&info, 0x5a, sizeof info);
    int status = 0;
    try {
        reader.QXOpenDataFile(missing, &info);
    } catch (const DataReaderLibException& e) {
        status = e.status;
    }
    Check(status == 2, "missing file gives status 2");
    unsigned char untouched[sizeof info];
    std::memset(untouched, 0x5a, sizeof untouched);
    Check(std::memcmp(&info, untouched, sizeof info) == 0, "info record untouched after a failed open");

    status = 0;
    try {
        reader.QXCloseDataFile();
    } catch (const DataReaderLibException& e) {
        status = e.status;
        Check(std::strcmp(e.what(), "No file is open") == 0, "close message");
    }
    Check(status == 1, "closing without a file gives status 1");

    std::printf("host_program: %d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
