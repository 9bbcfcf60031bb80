// Damaged files that the library does not yet turn into a clear error. One
// small fixture per fault, built with the test kit. This executable is built
// but not registered with ctest until the faults are fixed; run it directly.
#include <gtest/gtest.h>

#include "QXDataReader.h"
#include "RobustnessFixture.h"

namespace qxrobust {
namespace {

// The setup document of a whole recording with the text of every element
// `tag` replaced (only the first one when `all` is false).
std::string DamagedSetupFile(const ScratchDir& dir, Kind kind, const std::string& tag, const std::string& value,
                             bool all) {
    qxkit::Recording rec = MakeRecording(kind);
    std::vector<qxkit::StreamData> streams = rec.Streams();
    std::string xml(streams[0].bytes.begin(), streams[0].bytes.end());
    const std::string open = "<" + tag + ">", close = "</" + tag + ">";
    for (size_t at = xml.find(open); at != std::string::npos; at = all ? xml.find(open, at + 1) : std::string::npos) {
        const size_t end = xml.find(close, at);
        xml.replace(at + open.size(), end - at - open.size(), value);
    }
    streams[0].bytes.assign(xml.begin(), xml.end());
    const std::string path = dir.file("setup.dat");
    qxkit::WriteBytes(path, BuildFile(streams, rec.header, Container{}, dir.file("x.dat")));
    return path;
}

// Array axes with absurd or negative sizes are accepted: the channel record
// reports an array size of 10^9 or 2^31 - 1 values per sample (a host sizes
// its sample arrays with it), and an axis size of -4 is reported as it is.
// A data block part or an IB record could never hold such an array; the
// file is corrupt.
// Under UBSan the mixed recording also shows the int overflow this causes in
// CalculateReducedRecAsyncOffset (16 x 10^9).
TEST(OpenFaults, AbsurdArraySizesAreAccepted) {
    for (Kind kind : {Kind::Async, Kind::Mixed})
        for (const char* value : {"1000000000", "2147483647", "-4"}) {
            SCOPED_TRACE(std::string(KindName(kind)) + " Size " + value);
            ScratchDir dir;
            ReadDamaged(DamagedSetupFile(dir, kind, "Size", value, true), false, std::string("Size ") + value,
                        nullptr, false);
        }
}

}  // namespace
}  // namespace qxrobust
