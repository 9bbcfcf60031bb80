// Memory of opening a recording with a large setup document, each figure
// taken in a fresh process (a host opens a recording once per process):
//
//   setup_memory write N DIR   writes DIR/setup-N.dat (a recording with N
//                              analog channels) and DIR/setup-N.xml (its
//                              setup text)
//   setup_memory open FILE     opens and closes FILE with the reader
//   setup_memory parse FILE    parses the text of FILE with pugixml alone
//
// Each prints its time (open and close; reading and parsing the text) and
// the text size and the resident (VmRSS) and peak (VmHWM)
// memory of the process at each step, and what the allocator holds for
// live allocations, in MB.
#include <malloc.h>
#include <pugixml.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "QXDataReader.h"
#include "kit/Recording.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// VmRSS and VmHWM of this process in MB.
void Report(const char* step) {
    std::ifstream status("/proc/self/status");
    std::string line;
    double rss = 0, hwm = 0;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) rss = std::atof(line.c_str() + 6) / 1024.0;
        if (line.rfind("VmHWM:", 0) == 0) hwm = std::atof(line.c_str() + 6) / 1024.0;
    }
    const struct mallinfo2 m = mallinfo2();
    const double used = double(m.uordblks + m.hblkhd) / 1048576.0;
    std::printf("%-22s resident %8.1f MB   peak %8.1f MB   allocated %8.1f MB\n", step, rss, hwm, used);
}

qxkit::Channel AnalogChannel(int i) {
    qxkit::XmlNode props("Properties");
    props.add("Sensor", "PT100 class A").add("SerialNumber", 100000 + i).add("Calibrated", "2026-11-02");
    props.add("Location", "rack " + std::to_string(i / 64) + ", slot " + std::to_string(i % 64));
    props.add("Filter", "Butterworth 4th order").add("Cutoff", 250.0).add("Excitation", "2.5 V");
    return qxkit::Channel("AI;" + std::to_string(i))
        .used(true)
        .name("Channel " + std::to_string(i))
        .unit("V")
        .description("analog input of the test rig, conditioned and filtered")
        .logicalName("rig/ai/" + std::to_string(i))
        .displayColor(0x00FF00)
        .dataType(qxkit::dtInt16)
        .scale(0.001)
        .offset(0.0)
        .set("BitsLog", 16)
        .set("AmplShortInfo", "10 V")
        .set("AmplScale", 1.0)
        .set("AmplOffset", 0.0)
        .properties(props)
        .customString("Owner", "test bench")
        .customInt("Rack", i / 64);
}

int Write(int n, const std::string& dir) {
    qxkit::Recording rec;
    rec.blockSize = 100;
    rec.periods = {{0, 100}};
    for (int i = 0; i < n; ++i) rec.Sync(AnalogChannel(i), [](int64_t x, int) { return double(x % 100); });
    const std::string base = dir + "/setup-" + std::to_string(n);
    for (const qxkit::StreamData& s : rec.Streams())
        if (s.name == "SETUP___") {
            std::ofstream(base + ".xml", std::ios::binary).write(reinterpret_cast<const char*>(s.bytes.data()),
                                                                  std::streamsize(s.bytes.size()));
            std::printf("setup text %.1f MB\n", double(s.bytes.size()) / 1e6);
        }
    rec.WriteMultiStream(base + ".dat");
    return 0;
}

int Open(char* path) {
    Report("start");
    {
        CQXDataReader reader;
        QXFileInfo info;
        const auto t0 = std::chrono::steady_clock::now();
        reader.QXOpenDataFile(path, &info);
        const double open = Seconds(t0);
        Report("after open");
        const auto t1 = std::chrono::steady_clock::now();
        reader.QXCloseDataFile();
        const double close = Seconds(t1);
        Report("after close");
        std::printf("open %.3f s, close %.3f s\n", open, close);
    }
    Report("reader destroyed");
    return 0;
}

int Parse(const char* path) {
    Report("start");
    std::string text;
    const auto t0 = std::chrono::steady_clock::now();
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        text = s.str();
    }
    std::printf("setup text %.1f MB\n", double(text.size()) / 1e6);
    Report("text read");
    {
        pugi::xml_document doc;
        if (!doc.load_buffer(text.data(), text.size())) return 1;
        const double parse = Seconds(t0);
        Report("after parse");
        std::printf("read and parse %.3f s\n", parse);
    }
    Report("tree freed");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "write") == 0) return Write(std::atoi(argv[2]), argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "open") == 0) return Open(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "parse") == 0) return Parse(argv[2]);
    std::fprintf(stderr, "usage: setup_memory write N DIR | open FILE | parse FILE\n");
    return 2;
}
