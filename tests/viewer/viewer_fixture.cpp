// The recordings the viewer's browser tests open, written with the test kit,
// and the library's answers the tests compare the page with.
//
//   viewer_fixture write DIR        DIR/view.dat and DIR/expected.json (what the
//                                   kit wrote: channels, events, periods), and
//                                   DIR/reduced.dat, the same with statistics only
//   viewer_fixture wide FILE N      a recording of N short synchronous channels
//   viewer_fixture sync8 FILE       the synchronous benchmark recording (eight
//                                   Float32 channels of 20 million samples) with
//                                   measured statistics at three levels, as the
//                                   envelope benchmark writes it; for the
//                                   viewer's benchmark
//   viewer_fixture envelope FILE CH T0 T1 COLUMNS
//                                   the library's envelope as JSON
//   viewer_fixture open FILE        opens the file with one reader and prints
//                                   the process's peak resident memory (kB)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "QXDataReader.h"
#include "SyncBenchFile.h"
#include "kit/Recording.h"
#include "kit/Statistics.h"

namespace {

constexpr double kRate = 1000.0;
constexpr int32_t kBlock = 100;
constexpr int32_t kIBRate = 10;
constexpr int kLevels = 3;
constexpr double kStartDays = 46000.5;  // 2025-12-09 12:00 UTC
// Two storing periods, 0 s to 39.95 s and 60.05 s to 100 s, both cut inside
// a data block (whose values beyond the stop are stored but not part of the
// recording); statistics records at three levels, as a recording program
// measures them, the cut ones over values never delivered too.
const std::vector<qxkit::Period> kPeriods = {{0, 39950}, {60050, 100000}};

constexpr const char* kMarkup = "</script><script>document.title='injected'</script> <b>&amp;";
constexpr int64_t kKeyboardPos = 12500;
constexpr const char* kKeyboardComment = "Lap 1";
constexpr int64_t kNoticePos = 75000;
constexpr const char* kNoticeText = "Valve check";

std::string Num(double v) {
    if (!std::isfinite(v)) return "null";
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

std::string Str(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// Single-sample spikes: inside a record, on the last value before the
// storing gap, on the first after it, and on the last value stored; and one
// that must never show: in the gap, in the stored block the stop cuts.
constexpr int64_t kHiddenSpike = 39975;
double Pressure(int64_t x) {
    const double t = double(x) / kRate;
    double v = 5.0 + 2.0 * std::sin(2.0 * M_PI * t / 7.0);
    if (x == 12345) v += 20.0;
    if (x == 39949) v -= 15.0;
    if (x == kHiddenSpike) v += 50.0;
    if (x == 60050) v += 12.0;
    if (x == 77777) v += 30.0;
    if (x == 99999) v -= 9.0;
    return v;
}
double Temperature(int64_t x) { return 20.0 + double(x) * 5e-5 + 0.3 * std::sin(double(x) / 900.0); }
double Vibration(int64_t x) { return double((uint64_t(x) * 2654435761u) % 1000u) / 1000.0 - 0.5; }

struct Analog {
    const char* index;
    const char* name;
    const char* unit;
    const char* description;
    int srDiv;
    double (*value)(int64_t);
};
const Analog kAnalog[] = {
    {"Math;1;0", "Pressure", "bar", "Tank pressure, inlet side", 1, Pressure},
    {"Math;1;1", "Temperature", "°C", "Oil sump", 10, Temperature},
    {"Math;1;2", "Vibration", "g", "Gearbox housing, axial", 1, Vibration},
};

// Speed over ground every 37 ms inside the storing periods: at least two
// values in every level-0 record.
std::vector<qxkit::AsyncValue> SpeedValues() {
    std::vector<qxkit::AsyncValue> v;
    for (const qxkit::Period& p : kPeriods)
        for (int64_t k = 0;; ++k) {
            const double t = double(p.start) / kRate + 0.005 + double(k) * 0.037;
            if (t >= double(p.stop) / kRate) break;
            v.push_back({t, {float(60.0 + 25.0 * std::sin(t / 9.0))}});
        }
    return v;
}

qxkit::Recording Build() {
    qxkit::Recording rec;
    rec.sampleRate = kRate;
    rec.startStoreTime = kStartDays;
    rec.blockSize = kBlock;
    rec.ibRate = kIBRate;
    rec.ibLevels = kLevels;
    rec.header = "viewer test recording";
    rec.periods = kPeriods;
    const qxkit::Timeline tl = rec.timeline();
    for (const Analog& a : kAnalog) {
        const Analog* ap = &a;
        const qxkit::ValueFn value = [ap](int64_t x, int) { return ap->value(x); };
        rec.Sync(qxkit::Channel(a.index)
                     .name(a.name)
                     .unit(a.unit)
                     .description(a.description)
                     .dataType(qxkit::dtFloat32)
                     .srDiv(a.srDiv),
                 value, qxkit::MeasuredSyncStats(tl, qxkit::dtFloat32, a.srDiv, value));
    }
    const std::vector<qxkit::AsyncValue> speed = SpeedValues();
    rec.Async(qxkit::Channel("GPS;0")
                  .name("Speed")
                  .unit("km/h")
                  .description("Speed over ground")
                  .async(true)
                  .firstAsyncIBLevel(0)
                  .dataType(qxkit::dtFloat32)
                  .asyncSamples(int64_t(speed.size())),
              speed, qxkit::MeasuredAsyncStats(tl, kRate, qxkit::dtFloat32, speed));
    // A description that would end the page's script if it were not escaped.
    rec.SingleText(qxkit::Channel("Variables;0;0")
                       .name("Comment")
                       .description(kMarkup)
                       .dataType(qxkit::dtTextValue)
                       .singleValue(true),
                   "Endurance run");

    const std::vector<qxkit::EventRecord> storing = qxkit::StoringEvents(tl);
    qxkit::EventRecord key =
        qxkit::MakeEvent(qxkit::kEvKeyboard, int32_t(kKeyboardPos / kBlock), int32_t(kKeyboardPos % kBlock));
    key.comment = kKeyboardComment;
    qxkit::EventRecord notice =
        qxkit::MakeEvent(qxkit::kEvNotice, int32_t(kNoticePos / kBlock), int32_t(kNoticePos % kBlock));
    notice.text = kNoticeText;
    rec.events = std::vector<qxkit::EventRecord>{storing[0], key, storing[1], storing[2], notice, storing[3]};
    return rec;
}

int Write(const std::string& dir) {
    qxkit::Recording rec = Build();
    rec.WriteMultiStream(dir + "/view.dat");
    // The same recording as one that stores statistics only.
    qxkit::Recording reduced = Build();
    reduced.header = "reduced recording";
    reduced.WriteMultiStream(dir + "/reduced.dat");
    std::ofstream out(dir + "/expected.json");
    out << "{\"file\":" << Str("view.dat") << ",\n\"start_unix\":" << Num((kStartDays - 25569.0) * 86400.0)
        << ",\n\"channels\":[";
    for (size_t i = 0; i < 3; ++i)
        out << (i ? "," : "") << "{\"index\":" << i << ",\"name\":" << Str(kAnalog[i].name)
            << ",\"unit\":" << Str(kAnalog[i].unit) << ",\"description\":" << Str(kAnalog[i].description)
            << ",\"kind\":\"synchronous\",\"rate\":" << Num(kRate / kAnalog[i].srDiv) << "}";
    out << ",{\"index\":3,\"name\":\"Speed\",\"unit\":\"km/h\",\"description\":\"Speed over ground\","
           "\"kind\":\"asynchronous\"}";
    out << ",{\"index\":4,\"name\":\"Comment\",\"unit\":\"\",\"description\":" << Str(kMarkup)
        << ",\"kind\":\"text\"}";
    out << "],\n\"periods\":[";
    for (size_t i = 0; i < kPeriods.size(); ++i)
        out << (i ? "," : "") << "[" << Num(double(kPeriods[i].start) / kRate) << ","
            << Num(double(kPeriods[i].stop) / kRate) << "]";
    out << "],\n\"events\":[";
    out << "{\"type\":20,\"time\":" << Num(double(kKeyboardPos) / kRate) << ",\"text\":"
        << Str(std::string("Keyboard event; ") + kKeyboardComment) << "},";
    out << "{\"type\":21,\"time\":" << Num(double(kNoticePos) / kRate) << ",\"text\":"
        << Str(std::string("Notice - ") + kNoticeText) << "}],\n";
    // The spikes: their times and values as stored.
    out << "\"spikes\":[";
    const int64_t spikes[] = {12345, 39949, 60050, 77777, 99999};
    for (size_t i = 0; i < 5; ++i)
        out << (i ? "," : "") << "[" << Num(double(spikes[i]) / kRate) << "," << Num(double(float(Pressure(spikes[i]))))
            << "]";
    out << "],\n\"hidden_spike\":[" << Num(double(kHiddenSpike) / kRate) << ","
        << Num(double(float(Pressure(kHiddenSpike)))) << "]}\n";
    return out ? 0 : 1;
}

// Channel names "Group N / Signal M" with units and descriptions that a
// search can tell apart.
int Wide(const std::string& path, int n) {
    qxkit::Recording rec;
    rec.sampleRate = kRate;
    rec.startStoreTime = kStartDays;
    rec.blockSize = kBlock;
    rec.periods = {{0, 1000}};
    static const char* units[] = {"V", "A", "bar", "°C", "rpm", "m/s^2"};
    for (int i = 0; i < n; ++i) {
        const std::string idx = "Math;1;" + std::to_string(i);
        rec.Sync(qxkit::Channel(idx)
                     .name("Group " + std::to_string(i / 100) + " / Signal " + std::to_string(i % 100))
                     .unit(units[i % 6])
                     .description("Sensor " + std::to_string(i * 7 % 10007) + " of rack " + std::to_string(i % 37))
                     .dataType(qxkit::dtFloat32),
                 [i](int64_t x, int) { return double(float(std::sin(double(x + i) / 50.0))); });
    }
    rec.WriteMultiStream(path);
    return 0;
}

int Sync8(const std::string& path) {
    qxkit::Recording rec;
    rec.blockSize = syncbench::kBlock;
    rec.sampleRate = syncbench::kRate;
    rec.pageDataSize = syncbench::kPage;
    rec.ibLevels = kLevels;
    rec.periods = {{0, syncbench::kSamples}};
    for (int c = 0; c < syncbench::kChannels; ++c) {
        qxkit::ValueFn value = [c](int64_t x, int) { return double(syncbench::Value(x, c)); };
        rec.Sync(qxkit::Channel("Math;1;" + std::to_string(c))
                     .name("c" + std::to_string(c))
                     .dataType(qxkit::dtFloat32)
                     .scale(syncbench::Scale(c))
                     .offset(syncbench::kOffset),
                 value, qxkit::MeasuredSyncStats(rec.timeline(), qxkit::dtFloat32, 1, value));
    }
    rec.WriteMultiStream(path);
    return 0;
}

int Envelope(const std::string& path, int ch, double t0, double t1, int columns) {
    CQXDataReader reader;
    QXFileInfo info;
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    reader.QXOpenDataFile(name.data(), &info);
    std::vector<QXEnvelopeColumn> out(static_cast<size_t>(columns));
    int32_t flags = 0;
    reader.QXGetEnvelope(ch, t0, t1, columns, out.data(), &flags);
    std::printf("{\"flags\":%d,\"columns\":[", int(flags));
    for (size_t i = 0; i < out.size(); ++i) {
        const QXEnvelopeColumn& c = out[i];
        std::printf("%s[%s,%s,%s,%s,%s,%s,%lld]", i ? "," : "", Num(c.min).c_str(), Num(c.max).c_str(),
                    Num(c.first).c_str(), Num(c.last).c_str(), Num(c.first_time).c_str(), Num(c.last_time).c_str(),
                    (long long)c.count);
    }
    std::printf("]");
    if ((flags & efFewValues) && !(flags & efFromRecords)) {
        // The raw values of the range, as the page is sent them.
        int64_t first = 0, count = 0;
        reader.QXGetSampleRange(ch, t0, t1, &first, &count);
        std::vector<double> v(static_cast<size_t>(count)), t(static_cast<size_t>(count));
        if (count > 0) reader.QXGetScaledSamples(ch, first, int(count), v.data(), t.data());
        std::printf(",\"raw\":[");
        for (size_t i = 0; i < v.size(); ++i) std::printf("%s[%s,%s]", i ? "," : "", Num(t[i]).c_str(), Num(v[i]).c_str());
        std::printf("]");
    }
    std::printf("}\n");
    reader.QXCloseDataFile();
    return 0;
}

int OpenOnly(const std::string& path) {
    CQXDataReader reader;
    QXFileInfo info;
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    reader.QXOpenDataFile(name.data(), &info);
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) std::printf("%s\n", line.substr(6).c_str());
    reader.QXCloseDataFile();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string cmd = argc > 1 ? argv[1] : "";
    try {
        if (cmd == "write" && argc == 3) return Write(argv[2]);
        if (cmd == "open" && argc == 3) return OpenOnly(argv[2]);
        if (cmd == "sync8" && argc == 3) return Sync8(argv[2]);
        if (cmd == "wide" && argc == 4) return Wide(argv[2], std::atoi(argv[3]));
        if (cmd == "envelope" && argc == 7)
            return Envelope(argv[2], std::atoi(argv[3]), std::strtod(argv[4], nullptr), std::strtod(argv[5], nullptr),
                            std::atoi(argv[6]));
    } catch (const DataReaderLibException& e) {
        std::fprintf(stderr, "viewer_fixture: status %d: %s\n", int(e.status), e.what());
        return 1;
    }
    std::fprintf(stderr,
                 "usage: viewer_fixture write DIR | wide FILE N | sync8 FILE | envelope FILE CH T0 T1 COLUMNS | open FILE\n");
    return 2;
}
