// Realistic recordings for the robustness tests and the fuzz corpus, built
// with the test kit, and the containers they are written in: multi-stream
// files of format versions 1 to 4 with or without a page table, or zip.
#ifndef QX_TESTS_ROBUSTNESS_RECORDINGS_H
#define QX_TESTS_ROBUSTNESS_RECORDINGS_H

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kit/Recording.h"
#include "kit/TempDir.h"

namespace qxrobust {

enum class Kind { Sync, Async, Single, Mixed, Reduced };

inline const char* KindName(Kind k) {
    switch (k) {
        case Kind::Sync: return "sync";
        case Kind::Async: return "async";
        case Kind::Single: return "single";
        case Kind::Mixed: return "mixed";
        case Kind::Reduced: return "reduced";
    }
    return "?";
}

inline qxkit::Channel Math(int n) { return qxkit::Channel("Math;1;" + std::to_string(n)).used(true); }

inline std::vector<qxkit::AsyncValue> Ticks(double from, double until, double step, int components = 1) {
    std::vector<qxkit::AsyncValue> v;
    int i = 0;
    for (double t = from; t < until; t += step, ++i) {
        qxkit::AsyncValue a{t, {}};
        for (int c = 0; c < components; ++c) a.v.push_back(double((i * 7 + c) % 97) - 40.0);
        v.push_back(a);
    }
    return v;
}

inline qxkit::Stats RampStats(int level, int64_t r) {
    const double b = double(r) + level * 0.5;
    return {b - 1.0, b + 1.0, b, b + 0.25};
}

// Synchronous channels of several types and dividers, a complex channel, a
// channel with a stream of its own, a DI port with bit channels, custom
// properties and two storing periods; three IB levels.
inline void AddSync(qxkit::Recording& rec, int first) {
    rec.Sync(Math(first).name("Voltage").unit("V").dataType(qxkit::dtFloat32).customInt("Serial", 77)
                 .customString("Site", "north").properties(qxkit::XmlNode("p").add("Sensor", "probe")),
             [](int64_t x, int) { return double(x % 100) * 0.5; }, RampStats);
    rec.Sync(Math(first + 1).name("Current").dataType(qxkit::dtInt16).srDiv(2).scale(0.25).offset(1),
             [](int64_t x, int) { return double((x * 3) % 1000) - 500; }, RampStats);
    rec.Sync(Math(first + 2).name("Impedance").dataType(qxkit::dtComplexFloat32),
             [](int64_t x, int e) { return e == 0 ? double(x % 17) : -double(x % 5); });
    rec.OwnSync(Math(first + 3).name("Pressure").dataType(qxkit::dtFloat64).srDiv(5),
                [](int64_t x, int) { return double(x) / 7.0; }, RampStats);
}

inline void AddDigital(qxkit::Recording& rec) {
    rec.Device(qxkit::Channel("DI;3").name("Port").used(true).dataType(qxkit::dtInt8).node("Port")
                   .attr("Index", "3").attr("DICount", "8"));
    for (int b = 0; b < 3; ++b)
        rec.Device(qxkit::Channel("DI;3;" + std::to_string(b)).name("Bit" + std::to_string(b)).used(true)
                       .set("BitNo", b).decoded().dataType(1).node());
    rec.SyncData("DI;3", qxkit::dtInt8, 1, [](int64_t x, int) { return double((x / 3) % 8); });
}

// Asynchronous channels: plain, an array of 4 with a linear axis, complex,
// one on IB level 1, one in streams of its own, a binary channel, and a CAN
// port with a message and a signal.
inline void AddAsync(qxkit::Recording& rec, int first, double until) {
    rec.Async(Math(first).name("Flow").dataType(qxkit::dtFloat32).scale(2), Ticks(0.003, until, 0.0237), RampStats);
    qxkit::Axis ax = qxkit::Axis::Linear(4, 10.0, 2.5, 1);
    ax.name = "Bin";
    ax.unit = "Hz";
    rec.Async(Math(first + 1).name("Spectrum").dataType(qxkit::dtFloat32).axis(ax).arrayFlags(true, true, 2),
              Ticks(0.01, until, 0.11, 4));
    rec.Async(Math(first + 2).name("Phasor").dataType(qxkit::dtComplexFloat64), Ticks(0.02, until, 0.09, 2));
    rec.Async(Math(first + 3).name("Slow").dataType(qxkit::dtInt32).firstAsyncIBLevel(1), Ticks(0.05, until, 0.31));
    rec.OwnAsync(Math(first + 4).name("Own").dataType(qxkit::dtFloat64), Ticks(0.007, until, 0.05));
    rec.Binary(Math(first + 5).name("Frames"),
               {{0.2, {1, 2, 3, 4, 5}}, {0.3, {}}, {0.45, {9, 8, 7, 6, 5, 4, 3}}, {until * 0.8, {42}}});
    qxkit::XmlNode port("Port");
    port.add(qxkit::Channel("CAN;0;100").name("frames").used(true).async(true).dataType(qxkit::dtCANMessage)
                 .ibTimeStampsOnly().node("PortChannel"));
    qxkit::XmlNode msg = qxkit::Channel("CAN;0;101").name("msg").used(true).async(true).dlc(8)
                             .dataType(qxkit::dtBytes8).ibTimeStampsOnly().node("Message");
    msg.add(qxkit::Channel("CAN;0;101;6").name("sig").used(true).async(true).decoded().set("StartBit", 4)
                .set("BitLength", 12).scale(0.5).node());
    port.add(msg);
    rec.Device(qxkit::DeviceNode("CAN").add(port));
    auto frames = Ticks(0.004, until, 0.07);
    for (auto& a : frames) a.v[0] = 0xCDAB + a.v[0];
    rec.AsyncDataOf("CAN;0;100", qxkit::dtCANMessage, 0, frames);
    rec.AsyncDataOf("CAN;0;101", qxkit::dtBytes8, 0, frames);
}

// Single values in the common streams and in streams of their own, texts,
// header entries, and events with texts of every kind.
inline void AddSingle(qxkit::Recording& rec, int first) {
    rec.Single(Math(first).name("Gain").dataType(qxkit::dtFloat64), {3.5});
    rec.Single(Math(first + 1).name("Empty").dataType(qxkit::dtInt32), {}, false);
    rec.SingleText(Math(first + 2).name("Note"), "a note on the measurement");
    rec.OwnSingle(Math(first + 3).name("OwnGain").dataType(qxkit::dtInt16), {12});
    rec.OwnSingle(Math(first + 4).name("OwnAbsent").dataType(qxkit::dtInt16), {1}, false);
    rec.OwnSingle(Math(first + 5).name("OwnText").dataType(qxkit::dtTextValue), {}, true, "own text");
    rec.Single(qxkit::Channel("Variables;1;0").used(true).name("TestNumber").logicalName("test.no")
                   .dataType(qxkit::dtInt32), {42});
    rec.SingleText(qxkit::Channel("Variables;1;1").used(true).name("Operator").logicalName("op.name"), "Ann");
    rec.Single(Math(first + 6).name("Complex").dataType(qxkit::dtComplexFloat32), {1.5, -2.5});
}

inline std::vector<qxkit::EventRecord> EventsWithTexts(const qxkit::Timeline& tl) {
    auto events = qxkit::StoringEvents(tl);
    qxkit::EventRecord note = qxkit::MakeEvent(qxkit::kEvNotice, 1, 5);
    note.text = "notice text";
    note.comment = "a comment";
    qxkit::EventRecord alarm = qxkit::MakeEvent(qxkit::kEvAlarm, 3, 0);
    alarm.text = "alarm!";
    qxkit::EventRecord key = qxkit::MakeEvent(qxkit::kEvKeyboard, 4, 10);
    qxkit::EventRecord voice = qxkit::MakeEvent(qxkit::kEvVoice, 5, 0);
    voice.voiceData = {1, 2, 3, 4, 5, 6};
    qxkit::EventRecord trig = qxkit::MakeEvent(qxkit::kEvTrigger, 6, 2);
    qxkit::TrigInfo ti;
    ti.indexPath = {1, 2, 3};
    trig.trigInfo = ti;
    events.insert(events.begin() + 1, {note, alarm, key, voice, trig});
    return events;
}

// small: a tenth of the positions and blocks of 20 (seed files for fuzzing).
inline qxkit::Recording MakeRecording(Kind kind, bool small = false) {
    qxkit::Recording rec;
    rec.sampleRate = 1000.0;
    rec.startStoreTime = 45123.25;
    rec.blockSize = small ? 20 : 100;
    rec.ibRate = small ? 4 : 10;
    rec.ibLevels = 3;
    rec.pageDataSize = small ? 128 : 512;
    rec.periods = {{0, 1000}, {1450, 2600}};
    if (small) rec.periods = {{0, 100}, {140, 260}};
    const double until = small ? 0.27 : 2.7;
    switch (kind) {
        case Kind::Sync:
            AddSync(rec, 0);
            AddDigital(rec);
            break;
        case Kind::Async:
            rec.Sync(Math(0).name("Clock").dataType(qxkit::dtUInt16), [](int64_t x, int) { return double(x % 60); });
            AddAsync(rec, 1, until);
            break;
        case Kind::Single:
            rec.Sync(Math(0).name("Level").dataType(qxkit::dtInt32), [](int64_t x, int) { return double(x); });
            AddSingle(rec, 1);
            rec.events = EventsWithTexts(rec.timeline());
            break;
        case Kind::Mixed:
            rec.header = "recording mixed";
            rec.periods = {{200, 900}, {1300, 2000}};
            if (small) rec.periods = {{20, 100}, {120, 200}};
            AddSync(rec, 0);
            AddAsync(rec, 4, until * 0.75);
            break;
        case Kind::Reduced:
            rec.header = "recording reduced";
            AddSync(rec, 0);
            AddAsync(rec, 4, until);
            break;
    }
    return rec;
}

// The container a recording is written in.
struct Container {
    int version = 4;         // multi-stream format version 1 to 4
    bool pageTable = false;  // the big streams are fast streams listed in "___PAGES"
    bool zip = false;

    std::string Name() const {
        if (zip) return "zip";
        return "v" + std::to_string(version) + (pageTable ? "_table" : "");
    }
    const char* Extension() const { return zip ? ".qaz" : ".dat"; }
};

inline std::vector<Container> AllContainers() {
    std::vector<Container> out;
    for (int v = 1; v <= 4; ++v) {
        out.push_back({v, false, false});
        if (v >= 2) out.push_back({v, true, false});
    }
    out.push_back({4, false, true});
    return out;
}

inline qxkit::Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return qxkit::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes the streams in the container and returns the file's bytes; for a
// multi-stream file `layout` receives where the pages went.
inline qxkit::Bytes BuildFile(const std::vector<qxkit::StreamData>& streams, const std::string& header,
                              const Container& c, const std::string& scratch,
                              qxkit::MultiStreamLayout* layout = nullptr) {
    if (c.zip) {
        qxkit::ZipWriter().comment(header + "-=-").add(streams).write(scratch);
        qxkit::Bytes b = ReadBytes(scratch);
        std::remove(scratch.c_str());
        return b;
    }
    qxkit::MultiStreamWriter w(c.version);
    w.header(header);
    for (qxkit::StreamData s : streams) {
        // Small pages, so that the files have many page boundaries.
        if (s.pageDataSize == 0) s.pageDataSize = 200;
        if (c.pageTable && s.bytes.size() > 300) s.fast = true;
        w.add(s);
    }
    qxkit::Bytes b = w.build();
    if (layout) *layout = w.layout();
    return b;
}

// Zip containers carry event texts as UTF-16 (file version 8000), so their
// event stream is written that way.
inline qxkit::Bytes BuildFile(qxkit::Recording& rec, const Container& c, const std::string& scratch,
                              qxkit::MultiStreamLayout* layout = nullptr) {
    std::vector<qxkit::StreamData> streams = rec.Streams();
    if (c.zip)
        for (auto& s : streams)
            if (s.name == qxkit::kEventStreamName) {
                qxkit::EventStream es;
                es.events = rec.events ? *rec.events : qxkit::StoringEvents(rec.timeline());
                es.utf16 = true;
                s.bytes = es.bytes();
            }
    return BuildFile(streams, rec.header, c, scratch, layout);
}

using qxkit::TempDir;

}  // namespace qxrobust

#endif
