// Writes the seed corpora of the fuzz targets into DIR/<target>:
//   open    small recordings of every kind in every container, and from each
//           a few deterministic damaged variants (cut short, bytes overwritten)
//   setup   selector byte and the setup document of each base recording
//   events  selector byte and the event stream of each base recording
//   data    selector and stream bytes and each data stream of each base
//   zip     the zip containers of the recordings, deflated and stored, one
//           with folder and skipped members, and damaged variants
// and the setup document and event stream of the demo recording.
// A selector byte is the base recording's number, plus 8 for a zip container.
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "DemoRecording.h"
#include "FuzzSupport.h"
#include "Recordings.h"
#include "kit/EventWriter.h"

namespace {

qxkit::Bytes Prefixed(std::initializer_list<uint8_t> head, const qxkit::Bytes& body) {
    qxkit::Bytes b(head);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s output-dir\n", argv[0]);
        return 2;
    }
    const std::string out = argv[1];
    for (const char* t : {"open", "setup", "events", "data", "zip"}) std::filesystem::create_directories(out + "/" + t);
    std::mt19937 rng(4711);
    int files = 0;
    auto put = [&](const std::string& target, const std::string& name, const qxkit::Bytes& b) {
        qxkit::WriteBytes(out + "/" + target + "/" + name, b);
        ++files;
    };
    auto damagedVariants = [&](const std::string& target, const std::string& base, const qxkit::Bytes& whole) {
        for (int v = 0; v < 4; ++v) {
            qxkit::Bytes cut(whole.begin(), whole.begin() + std::ptrdiff_t(rng() % whole.size()));
            put(target, base + "_cut" + std::to_string(v), cut);
            qxkit::Bytes damaged = whole;
            for (int e = 0; e < 4; ++e) damaged[rng() % damaged.size()] = uint8_t(rng());
            put(target, base + "_damaged" + std::to_string(v), damaged);
        }
    };

    using qxrobust::Kind;
    for (Kind k : {Kind::Sync, Kind::Async, Kind::Single, Kind::Mixed, Kind::Reduced}) {
        for (const qxrobust::Container& c : qxrobust::AllContainers()) {
            qxkit::Recording rec = qxrobust::MakeRecording(k, true);
            const qxkit::Bytes whole = qxrobust::BuildFile(rec, c, out + "/scratch" + c.Extension());
            const std::string base = std::string(qxrobust::KindName(k)) + "_" + c.Name();
            put("open", base, whole);
            damagedVariants("open", base, whole);
            if (c.zip) {
                put("zip", base, whole);
                damagedVariants("zip", base, whole);
                qxkit::Recording again = qxrobust::MakeRecording(k, true);
                qxkit::ZipWriter().stored().comment(again.header + "-=-").add(again.Streams(true)).write(
                    out + "/scratch.qaz");
                put("zip", base + "_stored", qxrobust::ReadBytes(out + "/scratch.qaz"));
            }
        }
    }
    // Folders, skipped members and a member under a folder.
    {
        const auto& b = qxfuzz::BaseRecordings()[0];
        qxkit::ZipWriter w;
        w.comment(b.header + "-=-tail").folder("data").add(b.zipStreams).folder("BinaryFiles");
        w.add("BinaryFiles/img1", qxkit::Bytes(40, 7)).add("data/DBDATA", qxkit::Bytes(16, 1));
        w.write(out + "/scratch.qaz");
        put("zip", "folders", qxrobust::ReadBytes(out + "/scratch.qaz"));
    }
    std::filesystem::remove(out + "/scratch.qaz");
    std::filesystem::remove(out + "/scratch.dat");

    const auto& bases = qxfuzz::BaseRecordings();
    for (size_t i = 0; i < bases.size(); ++i) {
        const auto& b = bases[i];
        for (uint8_t zip : {uint8_t(0), uint8_t(8)}) {
            const uint8_t sel = uint8_t(i) | zip;
            const auto& streams = zip ? b.zipStreams : b.streams;
            const std::string base = b.name + (zip ? "_zip" : "");
            for (const auto& s : streams) {
                if (s.name == "SETUP___") {
                    put("setup", base, Prefixed({sel}, s.bytes));
                    if (!zip) damagedVariants("setup", base, Prefixed({sel}, s.bytes));
                } else if (s.name == qxkit::kEventStreamName) {
                    put("events", base, Prefixed({sel}, s.bytes));
                    if (!zip) damagedVariants("events", base, Prefixed({sel}, s.bytes));
                }
            }
            const auto data = qxfuzz::DataStreamIndexes(streams);
            for (size_t j = 0; j < data.size(); ++j) {
                const auto& s = streams[data[j]];
                const qxkit::Bytes seed = Prefixed({sel, uint8_t(j)}, s.bytes);
                put("data", base + "_" + s.name, seed);
                if (!zip && seed.size() > 2) {
                    qxkit::Bytes damaged = seed;
                    for (int e = 0; e < 4; ++e) damaged[2 + rng() % (damaged.size() - 2)] = uint8_t(rng());
                    put("data", base + "_" + s.name + "_damaged", damaged);
                }
            }
        }
    }
    // The demo recording's setup document (devices, a CAN port with signals,
    // header entries) and event stream (keyboard and notice events), 8-bit
    // and UTF-16, for the part targets over the first base recording.
    {
        qxdemo::Demo demo;
        qxdemo::Build(demo);
        for (const auto& s : demo.rec.Streams()) {
            if (s.name == "SETUP___") put("setup", "demo", Prefixed({0}, s.bytes));
            if (s.name == qxkit::kEventStreamName) put("events", "demo", Prefixed({0}, s.bytes));
        }
        qxkit::EventStream wide;
        wide.utf16 = true;
        wide.events = demo.events;
        put("events", "demo_zip", Prefixed({8}, wide.bytes()));
    }
    std::printf("%d corpus files in %s\n", files, out.c_str());
    return 0;
}
