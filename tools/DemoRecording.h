// The demo recording: a short road test with analog inputs at three rates,
// a digital port with two bits, a CAN message with two signals, a GPS speed
// recorded asynchronously, a comment text, header entries, two storing
// periods and keyboard and notice events. qxdemo writes it; the tool tests
// build the same description to know what a reader must deliver.
#ifndef QX_DEMO_RECORDING_H
#define QX_DEMO_RECORDING_H

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "kit/Recording.h"

namespace qxdemo {

constexpr double kSampleRate = 1000.0;
constexpr int32_t kBlockSize = 100;
// Start of the measurement in days (2025-12-09 12:00 on a day count that
// starts at 1899-12-30).
constexpr double kStartTime = 46000.5;
constexpr double kPi = 3.14159265358979323846;
// Analog inputs convert counts over a range of 2^16 counts for 10 units.
constexpr double kAIRange = 65536.0;

// An analog input stored as Int16 counts: value = counts * resolution + offset.
struct Analog {
    const char* index;
    const char* name;
    const char* unit;
    const char* description;
    int srDiv;
    double resolution;  // physical units per count
    double offset;
    uint32_t color;
    double (*physical)(double t);

    // The channel's "Scale" key: analog inputs multiply it by 10 / range.
    double scaleKey() const { return resolution * kAIRange / 10.0; }
    double countsAt(double t) const {
        double c = std::round((physical(t) - offset) / resolution);
        return std::fmin(32767.0, std::fmax(-32768.0, c));
    }
    // The scaled value of stored counts, by the analog input rule.
    double scaled(double counts) const { return counts * (10.0 / kAIRange * scaleKey()) + offset; }
};

inline const std::vector<Analog>& AnalogChannels() {
    static const std::vector<Analog> list = {
        {"AI;0", "Acceleration", "m/s^2", "Vertical acceleration, front axle", 1, 0.001, 0.0, 0xE41A1C,
         [](double t) { return 2.0 * std::sin(2 * kPi * 12.5 * t) + 0.3 * std::sin(2 * kPi * 3.1 * t); }},
        {"AI;1", "Strain", "um/m", "Strain gauge, left control arm", 1, 0.05, 0.0, 0x377EB8,
         [](double t) { return 250.0 * std::sin(2 * kPi * 2.0 * t) + 40.0 * std::cos(2 * kPi * 17.0 * t); }},
        {"AI;2", "Supply voltage", "V", "On-board supply", 10, 0.001, 0.0, 0x4DAF4A,
         [](double t) { return 12.6 + 0.2 * std::sin(2 * kPi * 0.5 * t) - (t > 55.0 ? 0.4 : 0.0); }},
        {"AI;3", "Oil temperature", "\xC2\xB0" "C", "Engine oil sump", 100, 0.01, 0.0, 0x984EA3,
         [](double t) { return 60.0 + 40.0 * (1.0 - std::exp(-t / 30.0)); }},
    };
    return list;
}

// Storing periods in base-rate positions: 0 s to 30 s and 50 s to 90 s.
inline std::vector<qxkit::Period> Periods() { return {{0, 30000}, {50000, 90000}}; }

// Digital port DI;0, stored as Int8 every 10 positions; bit 0 is the brake
// switch, bit 1 the door contact.
constexpr int kPortDiv = 10;
inline double PortValue(int64_t x) {
    const int brake = int((x / 2500) % 2);
    const int door = (x / 11000) % 3 == 0 ? 1 : 0;
    return double(brake | (door << 1));
}
struct Bit {
    const char* index;
    const char* name;
    int bit;
};
inline const std::vector<Bit>& Bits() {
    static const std::vector<Bit> list = {{"DI;0;0", "Brake switch", 0}, {"DI;0;1", "Door open", 1}};
    return list;
}

// CAN message 0x100 on port 0 every 20 ms: bits 0..15 engine speed in
// 0.25 rpm, bits 16..23 coolant temperature in degrees + 40.
constexpr const char* kCanMessage = "CAN;0;256";
struct Signal {
    const char* index;
    const char* uniqueId;
    const char* name;
    const char* unit;
    int startBit, bitLength;
    double scale, offset;
    double decode(uint64_t payload) const {
        return double((payload >> startBit) & ((uint64_t(1) << bitLength) - 1)) * scale + offset;
    }
};
inline const std::vector<Signal>& Signals() {
    static const std::vector<Signal> list = {
        {"CAN;0;256;1", "1", "Engine speed", "rpm", 0, 16, 0.25, 0.0},
        {"CAN;0;256;2", "2", "Coolant temperature", "\xC2\xB0" "C", 16, 8, 1.0, -40.0},
    };
    return list;
}
inline std::vector<qxkit::AsyncValue> CanMessages() {
    std::vector<qxkit::AsyncValue> out;
    for (const qxkit::Period& p : Periods()) {
        for (int k = 0;; ++k) {
            const double t = double(p.start) / kSampleRate + 0.005 + 0.02 * k;
            if (t >= double(p.stop) / kSampleRate) break;
            const double rpm = 800.0 + 2200.0 * (0.5 - 0.5 * std::cos(2 * kPi * t / 20.0));
            const double coolant = 70.0 + 20.0 * (1.0 - std::exp(-t / 40.0));
            const uint64_t speedRaw = uint64_t(std::lround(rpm / 0.25)) & 0xFFFF;
            const uint64_t coolantRaw = uint64_t(std::lround(coolant + 40.0)) & 0xFF;
            out.push_back({t, {double(speedRaw | (coolantRaw << 16))}});
        }
    }
    return out;
}

// GPS speed, km/h, about five values a second.
inline std::vector<qxkit::AsyncValue> GpsValues() {
    std::vector<qxkit::AsyncValue> out;
    for (const qxkit::Period& p : Periods()) {
        for (int k = 0;; ++k) {
            const double t = double(p.start) / kSampleRate + 0.1 + 0.2 * k + 0.013 * std::sin(double(k));
            if (t >= double(p.stop) / kSampleRate - 0.05) break;
            out.push_back({t, {50.0 + 30.0 * std::sin(2 * kPi * t / 25.0)}});
        }
    }
    return out;
}

struct Header {
    const char* index;
    const char* name;
    const char* unit;
    const char* text;  // text entries
    int dataType;      // text, Int32 or Float64
    double value;      // numeric entries
};
inline const std::vector<Header>& Headers() {
    static const std::vector<Header> list = {
        {"Variables;1;0", "Operator", "", "J. Smith", qxkit::dtTextValue, 0.0},
        {"Variables;1;1", "Test number", "", "", qxkit::dtInt32, 42.0},
        {"Variables;1;2", "Ambient temperature", "\xC2\xB0" "C", "", qxkit::dtFloat64, 21.5},
    };
    return list;
}

constexpr const char* kCommentIndex = "Variables;0;0";
constexpr const char* kCommentName = "Test comment";
constexpr const char* kCommentText = "Brake test, dry asphalt, 2 runs";

// Events besides the storing starts and stops: a keyboard event with a
// comment and a notice.
constexpr int64_t kKeyboardPos = 12000;
constexpr const char* kKeyboardComment = "Lap 1";
constexpr int64_t kNoticePos = 61234;
constexpr const char* kNoticeText = "Check \"valve 3\", pressure ok";

// Raw IB statistics of an analog channel over the positions of one stored
// level-0 record (one data block): min, max, average of the counts; the RMS
// in physical units.
inline qxkit::Stats AnalogStats(const Analog& a, int64_t timelineBlock) {
    double mn = 1e300, mx = -1e300, sum = 0, sq = 0;
    int n = 0;
    for (int64_t x = timelineBlock * kBlockSize; x < (timelineBlock + 1) * kBlockSize; x += a.srDiv) {
        const double c = a.countsAt(double(x) / kSampleRate);
        const double v = a.scaled(c);
        mn = std::fmin(mn, c);
        mx = std::fmax(mx, c);
        sum += c;
        sq += v * v;
        ++n;
    }
    return {mn, mx, sum / n, std::sqrt(sq / n)};
}

// IB statistics of the GPS speed over one stored level-0 record, from the
// values it holds as stored (Float32). A record without a value holds the
// last value before it (the first one, before any), as a recorder keeps the
// signal's last value between updates.
inline qxkit::Stats GpsStats(const std::vector<qxkit::AsyncValue>& gps, int64_t timelineBlock) {
    const double t0 = double(timelineBlock * kBlockSize) / kSampleRate;
    const double t1 = double((timelineBlock + 1) * kBlockSize) / kSampleRate;
    double mn = 1e300, mx = -1e300, sum = 0, sq = 0, held = double(float(gps.front().v[0]));
    int n = 0;
    for (const qxkit::AsyncValue& g : gps) {
        const double v = double(float(g.v[0]));
        if (g.time < t0) held = v;
        if (g.time < t0 || g.time >= t1) continue;
        mn = std::fmin(mn, v);
        mx = std::fmax(mx, v);
        sum += v;
        sq += v * v;
        ++n;
    }
    if (n == 0) return {held, held, held, std::fabs(held)};
    return {mn, mx, sum / n, std::sqrt(sq / n)};
}

// IB statistics of a decoded CAN signal over one stored level-0 record, from
// the messages it holds: minimum, maximum and average of the raw signal, the
// RMS in physical units; a record without a message holds the last one.
inline qxkit::Stats SignalStats(const std::vector<qxkit::AsyncValue>& can, const Signal& s, int64_t timelineBlock) {
    const double t0 = double(timelineBlock * kBlockSize) / kSampleRate;
    const double t1 = double((timelineBlock + 1) * kBlockSize) / kSampleRate;
    const auto raw = [&s](const qxkit::AsyncValue& m) {
        return double((uint64_t(m.v[0]) >> s.startBit) & ((uint64_t(1) << s.bitLength) - 1));
    };
    double mn = 1e300, mx = -1e300, sum = 0, sq = 0, held = raw(can.front());
    int n = 0;
    for (const qxkit::AsyncValue& m : can) {
        const double c = raw(m);
        if (m.time < t0) held = c;
        if (m.time < t0 || m.time >= t1) continue;
        const double v = c * s.scale + s.offset;
        mn = std::fmin(mn, c);
        mx = std::fmax(mx, c);
        sum += c;
        sq += v * v;
        ++n;
    }
    if (n == 0) return {held, held, held, std::fabs(held * s.scale + s.offset)};
    return {mn, mx, sum / n, std::sqrt(sq / n)};
}

// Channel indexes of the recording (positions in the stored channel list).
struct Demo {
    qxkit::Recording rec;
    std::vector<int> analog;   // AnalogChannels() order
    int gps = -1;
    int comment = -1;
    std::vector<int> headers;  // Headers() order
    std::vector<qxkit::EventRecord> events;
};

inline void Build(Demo& d) {
    qxkit::Recording& rec = d.rec;
    rec.sampleRate = kSampleRate;
    rec.startStoreTime = kStartTime;
    rec.blockSize = kBlockSize;
    rec.ibRate = 20;
    rec.ibLevels = 1;
    rec.header = "demo recording";
    rec.periods = Periods();
    const qxkit::Timeline tl = rec.timeline();

    for (const Analog& a : AnalogChannels()) {
        qxkit::Channel c(a.index);
        c.name(a.name).unit(a.unit).description(a.description).displayColor(a.color).used(true);
        c.dataType(qxkit::dtInt16).srDiv(a.srDiv).scale(a.scaleKey()).offset(a.offset);
        const Analog* ap = &a;
        d.analog.push_back(rec.Sync(
            c, [ap](int64_t x, int) { return ap->countsAt(double(x) / kSampleRate); },
            [ap, tl](int, int64_t r) { return AnalogStats(*ap, tl.stored(0)[size_t(r)]); }));
    }

    const std::vector<qxkit::AsyncValue> gps = GpsValues();
    d.gps = rec.Async(qxkit::Channel("GPS;0")
                          .name("GPS speed")
                          .unit("km/h")
                          .description("Speed over ground")
                          .used(true)
                          .async(true)
                          .firstAsyncIBLevel(0)
                          .dataType(qxkit::dtFloat32)
                          .asyncSamples(int64_t(gps.size())),
                      gps, [gps, tl](int, int64_t r) { return GpsStats(gps, tl.stored(0)[size_t(r)]); });

    d.comment = rec.SingleText(qxkit::Channel(kCommentIndex)
                                   .name(kCommentName)
                                   .used(true)
                                   .dataType(qxkit::dtTextValue)
                                   .singleValue(true),
                               kCommentText);
    for (const Header& h : Headers()) {
        qxkit::Channel c(h.index);
        c.name(h.name).unit(h.unit).used(true).dataType(h.dataType).singleValue(true);
        d.headers.push_back(h.dataType == qxkit::dtTextValue ? rec.SingleText(c, h.text)
                                                             : rec.Single(c, {h.value}));
    }

    // Digital port with its bit channels; the port holds the stored samples.
    qxkit::XmlNode di = qxkit::DeviceNode("DI");
    di.add(qxkit::Channel("DI;0")
               .name("DI Port 1")
               .used(true)
               .dataType(qxkit::dtInt8)
               .srDiv(kPortDiv)
               .node("Port")
               .attr("Index", "0")
               .attr("DICount", 8));
    for (const Bit& b : Bits())
        di.add(qxkit::Channel(b.index)
                   .name(b.name)
                   .used(true)
                   .dataType(qxkit::dtInt8)
                   .srDiv(kPortDiv)
                   .set("BitNo", b.bit)
                   .decoded()
                   .node());
    rec.Device(di);
    rec.SyncData("DI;0", qxkit::dtInt8, kPortDiv, [](int64_t x, int) { return PortValue(x); });

    // CAN port storing decoded signals of one message.
    const std::vector<qxkit::AsyncValue> can = CanMessages();
    qxkit::XmlNode message = qxkit::Channel(kCanMessage)
                                 .name("EngineStatus")
                                 .used(true)
                                 .async(true)
                                 .firstAsyncIBLevel(0)
                                 .dataType(qxkit::dtBytes8)
                                 .dlc(8)
                                 .ibTimeStampsOnly()
                                 .asyncSamples(int64_t(can.size()))
                                 .node("Message");
    for (const Signal& s : Signals())
        message.add(qxkit::Channel(s.index)
                        .name(s.name)
                        .unit(s.unit)
                        .set("UniqueId", s.uniqueId)
                        .async(true)
                        .firstAsyncIBLevel(0)
                        .set("StartBit", s.startBit)
                        .set("BitLength", s.bitLength)
                        .set("CANDataType", 0)
                        .scale(s.scale)
                        .offset(s.offset)
                        .asyncSamples(int64_t(can.size()))
                        .decoded()
                        .node());
    rec.Device(qxkit::DeviceNode("CAN").add(qxkit::XmlNode("Port").add("StoreDecoded", true).add(message)));
    rec.AsyncDataOf(kCanMessage, qxkit::dtBytes8, 0, can);
    for (const Signal& s : Signals()) {
        const Signal* sp = &s;
        rec.StatsOf(s.index, [can, sp, tl](int, int64_t r) { return SignalStats(can, *sp, tl.stored(0)[size_t(r)]); });
    }

    // Storing starts and stops, with the keyboard and notice events in time
    // order between them.
    const std::vector<qxkit::EventRecord> storing = qxkit::StoringEvents(tl);
    qxkit::EventRecord key = qxkit::MakeEvent(qxkit::kEvKeyboard, int32_t(kKeyboardPos / kBlockSize),
                                              int32_t(kKeyboardPos % kBlockSize));
    key.comment = kKeyboardComment;
    qxkit::EventRecord notice =
        qxkit::MakeEvent(qxkit::kEvNotice, int32_t(kNoticePos / kBlockSize), int32_t(kNoticePos % kBlockSize));
    notice.text = kNoticeText;
    d.events = {storing[0], key, storing[1], storing[2], notice, storing[3]};
    rec.events = d.events;
}

// Texts and times the event list reports for the events of Build, in order.
struct ExpectedEvent {
    int type;
    double time;
    std::string text;
};
inline std::vector<ExpectedEvent> ExpectedEvents() {
    const std::vector<qxkit::Period> p = Periods();
    return {
        {qxkit::kEvStart, double(p[0].start) / kSampleRate, "storing started"},
        {qxkit::kEvKeyboard, double(kKeyboardPos) / kSampleRate, std::string("Keyboard event; ") + kKeyboardComment},
        {qxkit::kEvStop, double(p[0].stop) / kSampleRate, "storing stopped"},
        {qxkit::kEvStart, double(p[1].start) / kSampleRate, "storing started"},
        {qxkit::kEvNotice, double(kNoticePos) / kSampleRate, std::string("Notice - ") + kNoticeText},
        {qxkit::kEvStop, double(p[1].stop) / kSampleRate, "storing stopped"},
    };
}

// The streams of the recording as a multi-stream file and as a zip file.
// Zip containers carry UTF-16 event texts, multi-stream files with a header
// text like this one 8-bit texts.
inline void WriteFiles(Demo& d, const std::string& datPath, const std::string& qazPath) {
    d.rec.WriteMultiStream(datPath);
    std::vector<qxkit::StreamData> streams = d.rec.Streams();
    for (qxkit::StreamData& s : streams) {
        if (s.name != qxkit::kEventStreamName) continue;
        qxkit::EventStream es;
        es.utf16 = true;
        es.events = d.events;
        s.bytes = es.bytes();
    }
    qxkit::ZipWriter().comment(d.rec.header + "-=-").add(streams).write(qazPath);
}

}  // namespace qxdemo

#endif
