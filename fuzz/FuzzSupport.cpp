/*
 * Turns bytes or streams into a temporary file and reads it back in full, ending the process when
 * the outcome is not an accepted one. WriteAndRead packs the streams into a container and hands
 * its path to ReadWithFuzzLimits. The TempInput behind that path must outlive the read, since its
 * destructor deletes the file.
 */
#include "FuzzSupport.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "ReadEverything.h"
#include "Recordings.h"
#include "kit/EventWriter.h"
#include "kit/ZipWriter.h"

namespace qxfuzz {

TempInput::TempInput(const uint8_t* data, size_t size, const char* suffix) {
    std::string pattern = (std::filesystem::temp_directory_path() / "qxfuzz-XXXXXX").string() + suffix;
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    // mkstemps fills in the X's in place, so it needs a writable, zero-terminated buffer, and the
    // suffix length to find them: 4 for ".dat".
    const int fd = mkstemps(name.data(), int(std::string(suffix).size()));
    if (fd < 0) return;
    path_ = name.data();
    size_t done = 0;
    while (done < size) {
        // write may take fewer bytes than asked, so the next round resumes at done; an error ends
        // the loop with a shorter file and path_ still set.
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) break;
        done += size_t(n);
    }
    close(fd);
}

TempInput::~TempInput() {
    if (!path_.empty()) std::remove(path_.c_str());
}

void ReadWithFuzzLimits(const std::string& path) {
    qxrobust::Limits limits;
    limits.headValues = 200;
    limits.tailValues = 50;
    limits.chunk = 100;
    limits.maxChannels = 100;
    limits.maxItems = 16;
    limits.maxEvents = 32;
    limits.maxTriggers = 3;
    limits.maxAxisValues = 4;
    const qxrobust::Outcome o = qxrobust::ReadEverything(path, limits);

    // What the robustness tests hold of every damaged file holds here too: a
    // status outside the expected ones or an anomaly of the walk is a finding.
    std::string extension = path.size() >= 4 ? path.substr(path.size() - 4) : "";
    for (char& c : extension) c = char(std::toupper(static_cast<unsigned char>(c)));
    const bool zip = extension == ".QAZ" || extension == ".QBZ";
    // Later checks overwrite earlier ones: an anomaly replaces a bad status in the printed fault.
    std::string fault;
    if (!qxrobust::OpenStatuses(zip).count(o.openStatus)) fault = "unexpected open status (" + o.openMessage + ")";
    for (const auto& q : o.queryStatuses)
        if (!qxrobust::QueryStatuses().count(q.first)) fault = "unexpected query status " + std::to_string(q.first) + " (" + o.queryMessages.at(q.first) + ")";
    if (!o.anomalies.empty()) fault = "anomaly";
    if (!fault.empty()) {
        std::fprintf(stderr, "%s: %s\n", fault.c_str(), o.Summary().c_str());
        std::abort();
    }
}

const std::vector<BaseRecording>& BaseRecordings() {
    static const std::vector<BaseRecording> all = [] {
        std::vector<BaseRecording> out;
        using qxrobust::Kind;
        // This order gives each base its number, so changing it changes what saved inputs select:
        // low bits 7 pick 7 % 5 = 2, the Single recording.
        for (Kind k : {Kind::Sync, Kind::Async, Kind::Single, Kind::Mixed, Kind::Reduced}) {
            qxkit::Recording rec = qxrobust::MakeRecording(k, true);
            BaseRecording b;
            b.name = qxrobust::KindName(k);
            b.header = rec.header;
            b.streams = rec.Streams(false);
            b.zipStreams = rec.Streams(true);
            out.push_back(std::move(b));
        }
        return out;
    }();
    return all;
}

void WriteAndRead(const std::vector<qxkit::StreamData>& streams, const std::string& header, bool zip) {
    TempInput file(zip ? ".qaz" : ".dat");
    if (file.path().empty()) return;
    if (zip) {
        qxkit::ZipWriter().comment(header + "-=-").add(streams).write(file.path());
    } else {
        qxkit::MultiStreamWriter w(4);
        w.header(header).add(streams);
        w.write(file.path());
    }
    ReadWithFuzzLimits(file.path());
}

std::vector<size_t> DataStreamIndexes(const std::vector<qxkit::StreamData>& streams) {
    std::vector<size_t> out;
    // The results are positions in this list: with the setup at 0 and events at 2 of four streams,
    // they are 1 and 3.
    for (size_t i = 0; i < streams.size(); ++i)
        if (streams[i].name != "SETUP___" && streams[i].name != qxkit::kEventStreamName) out.push_back(i);
    return out;
}

}  // namespace qxfuzz
