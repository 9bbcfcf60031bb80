// Writes the recordings the Python tests read, with the test kit, and next to
// them expected.json: what the kit wrote (times, scaled and stored values,
// texts, payloads, statistics, events, header entries), computed from the
// recording itself and never from a reader.
//
//   qxpy_recordings DIR    writes DIR/kinds.dat, DIR/kinds.qaz, DIR/texts.dat,
//                          DIR/levels.dat, DIR/can.dat, DIR/corrupt.dat and
//                          DIR/expected.json
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kit/Recording.h"

namespace {

using qxkit::Channel;

// Rate and block size make every record start and every position's time a
// binary fraction, so that times rebuilt from record starts are exact.
constexpr double kRate = 1024.0;
// One block lasts 128 / 1024 = 0.125 s, so record n starts at exactly n / 8 s.
constexpr int32_t kBlock = 128;
constexpr double kStartDays = 46000.5;  // 2025-12-09 12:00 UTC on the 1899-12-30 day count
// Storing periods: [0, 1024) and [3075, 4610); the second starts between
// multiples of the own-stream channel's divider 4 (3075 = 3 mod 4, 4610 = 2
// mod 4), so that the own stream holds one value less than counted.
const std::vector<qxkit::Period> kPeriods = {{0, 1024}, {3075, 4610}};

// ---- a small JSON writer ---------------------------------------------------

std::string Num(double v) {
    // Bare NaN is not standard JSON, but Python's json module reads it as a float.
    if (std::isnan(v)) return "NaN";
    char buf[40];
    // Seventeen significant digits bring every finite double back bit for bit, so the tests can
    // compare for equality.
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

std::string Str(const std::string& s) {
    std::string out = "\"";
    // Reading the bytes as unsigned keeps those from 0x80 up out of the control character branch
    // below; UTF-8 text passes through unchanged.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char buf[8];
            // The escape takes six characters and the terminator, seven of the eight bytes of the
            // buffer.
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

std::string List(const std::vector<double>& v) {
    std::string out = "[";
    // The comma goes before every element but the first, so an empty vector gives "[]".
    for (size_t i = 0; i < v.size(); ++i) out += (i ? "," : "") + Num(v[i]);
    return out + "]";
}

std::string Hex(const qxkit::Bytes& b) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (uint8_t c : b) {
        // The high half of the byte comes first: 0x1f becomes "1f". An empty payload gives an
        // empty string.
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
}

// One channel's entry: fields in insertion order.
struct Obj {
    // A vector and not a map, so that the order of the calls is kept. A key set twice would appear
    // twice.
    std::vector<std::pair<std::string, std::string>> fields;
    // The value must already be JSON: a string has to go through Str first, while numbers, lists
    // and nested objects are taken as they are. Returning the object lets calls be chained.
    Obj& set(const std::string& k, const std::string& jsonValue) {
        fields.emplace_back(k, jsonValue);
        return *this;
    }
    std::string str() const {
        std::string out = "{";
        for (size_t i = 0; i < fields.size(); ++i) out += (i ? ",\n " : "") + Str(fields[i].first) + ":" + fields[i].second;
        return out + "}";
    }
};

// The number becomes part of the channel's index string, so each channel of one recording takes a
// different one; below, the groups of kinds.dat start at 0, 10, 20, 30 and 40.
Channel Math(int n) { return Channel("Math;1;" + std::to_string(n)).used(true); }

// Asynchronous values every 23.7 ms from 3 ms on, plus one exactly at the
// last storing stop, which a read delivers but the count leaves out.
std::vector<qxkit::AsyncValue> Ticks(int components) {
    std::vector<qxkit::AsyncValue> v;
    int i = 0;
    for (double t = 0.003; t < 4.5; t += 0.0237, ++i) {
        qxkit::AsyncValue a{t, {}};
        // The values run from -100 to 110 and differ between neighbouring components: tick 1 holds
        // -95, -94, -93 and so on, which shows up swapped components or rows.
        for (int c = 0; c < components; ++c) a.v.push_back(double((i * 5 + c) % 211) - 100.0);
        v.push_back(a);
    }
    // The last stop is 4610 / 1024 = 4.501953125 s, beyond the limit of 4.5 in the loop above, so
    // the list stays in ascending order of time.
    qxkit::AsyncValue atStop{double(kPeriods.back().stop) / kRate, {}};
    // 77 upwards marks the value at the stop; its components are 77, 78, 79, 80 for an array of
    // four.
    for (int c = 0; c < components; ++c) atStop.v.push_back(77.0 + c);
    v.push_back(atStop);
    return v;
}

// The text a reader makes of one stored text value: one character per
// stored component (the low byte of its value as an integer), up to the
// first zero.
std::string KitText(int dataType, const std::vector<double>& components) {
    std::string s;
    for (double c : components) {
        // The double goes to a signed integer first, because converting a negative double straight
        // to an unsigned type is undefined. A stored 321 (0x141) keeps its low byte 0x41 and gives
        // 'A'.
        const char ch = char(uint8_t(uint16_t(int64_t(qxkit::StoredComponent(dataType, c))) & 0xFF));
        if (ch == 0) break;
        s += ch;
    }
    return s;
}

std::string Texts(const std::vector<std::string>& v) {
    std::string out = "[";
    for (size_t i = 0; i < v.size(); ++i) out += (i ? "," : "") + Str(v[i]);
    return out + "]";
}

// The level is ignored. Record 3 gets 3, 13.5, 8.25 and 5, which are not the statistics of the
// samples of "Level" (these run from -20 to 29), so values recomputed from samples can be told
// from stored ones.
qxkit::Stats LevelStats(int, int64_t r) { return {double(r), double(r) + 10.5, double(r) + 5.25, double(r) + 2.0}; }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qxpy_recordings DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    qxkit::Recording rec;
    rec.sampleRate = kRate;
    rec.startStoreTime = kStartDays;
    rec.blockSize = kBlock;
    rec.periods = kPeriods;
    // Taken after rate, block size and periods are set, since the record times of "Level" and the
    // storing events below are derived from it.
    const qxkit::Timeline tl = rec.timeline();

    std::vector<Obj> chans;
    // Starts an entry with the id the kit gave the channel, which the tests use as its index, and
    // the kind as text. The caller adds what is special to the kind.
    auto base = [&](int id, const std::string& kind) {
        const Channel& c = rec.ChannelOf(id);
        (void)c;
        Obj o;
        o.set("index", std::to_string(id)).set("kind", Str(kind));
        return o;
    };
    // Synchronous channels of the Math group scale as raw * scale + offset.
    struct SyncSpec {
        const char* name;
        const char* unit;
        int dataType, srDiv;
        double scale, offset;
        // A plain function pointer, which the lambdas in the table convert to because they capture
        // nothing. It gives the raw value, before scale and offset.
        double (*raw)(int64_t x);
        // These two choose the kit call further down: a stream of its own, statistics from
        // LevelStats, or neither. If both were set, own would win.
        bool own, stats;
    };
    // For example "Slow" at position 800 has the raw value 800 / 8 - 150 = -50, which scales to
    // -50 * 0.5 + 1 = -24.
    const SyncSpec syncs[] = {
        {"Ramp", "V", qxkit::dtFloat32, 1, 2.0, -1.0, [](int64_t x) { return double(x) * 0.25; }, false, false},
        {"Level", "bar", qxkit::dtFloat32, 1, 1.0, 0.0, [](int64_t x) { return double(x % 50) - 20.0; }, false, true},
        {"Slow", "A", qxkit::dtInt16, 8, 0.5, 1.0, [](int64_t x) { return double((x / 8) % 300) - 150.0; }, false,
         false},
        {"Counter", "", qxkit::dtInt32, 8, 1.0, 0.0, [](int64_t x) { return double(x / 8); }, false, false},
        {"Own", "mm", qxkit::dtFloat32, 4, 1.0, 0.0, [](int64_t x) { return double(x) + 0.5; }, true, false},
    };
    for (int k = 0; k < int(sizeof syncs / sizeof syncs[0]); ++k) {
        const SyncSpec& s = syncs[k];
        Channel c = Math(k).name(s.name).unit(s.unit).description(std::string("sync ") + s.name).dataType(s.dataType)
                        .srDiv(s.srDiv).scale(s.scale).offset(s.offset);
        // Only the first channel carries custom properties, one of each type. The integer needs
        // more than 32 bits. The JSON literal further down repeats the three values and has to be
        // changed along with them.
        if (k == 0) c.customInt("Serial", 1234567890123LL).customFloat("Gain", 2.5).customString("Site", "Lab 2");
        // The kit calls with a position and a component; these channels have one component, so the
        // second argument is dropped. The function pointer is copied into the closure.
        auto fn = [r = s.raw](int64_t x, int) { return r(x); };
        int id;
        if (s.own)
            id = rec.OwnSync(c, fn);
        else if (s.stats)
            id = rec.Sync(c, fn, LevelStats);
        else
            id = rec.Sync(c, fn);
        std::vector<double> t, v, raw;
        // The positions are absolute at the base rate, pause included: position 3075 lies at 3075
        // / 1024 = 3.0029296875 s.
        for (int64_t x : rec.SyncPositions(id)) {
            t.push_back(double(x) / kRate);
            // The kit's stored value is taken and not the result of the function, so that whatever
            // the data type does to the number is part of the expectation.
            raw.push_back(rec.StoredValue(id, x));
            v.push_back(rec.StoredValue(id, x) * s.scale + s.offset);
        }
        Obj o = base(id, "synchronous");
        o.set("name", Str(s.name)).set("unit", Str(s.unit)).set("data_type", std::to_string(s.dataType));
        // The channel's own rate is the base rate over its divider: 1024 / 8 = 128 values/s for
        // "Slow".
        o.set("rate", Num(kRate / s.srDiv)).set("scale", Num(s.scale)).set("offset", Num(s.offset));
        o.set("own", s.own ? "true" : "false");
        if (k == 0) o.set("properties", "{\"Serial\":1234567890123,\"Gain\":2.5,\"Site\":\"Lab 2\"}");
        o.set("times", List(t)).set("values", List(v)).set("raw", List(raw));
        if (s.stats) {
            std::vector<double> rt, mn, mx, av, rms;
            for (int64_t i = 0; i < tl.storedCount(0); ++i) {
                // The statistics are looked up by the running count i of stored records, while the
                // time comes from the record's number on the timeline. The two part after the
                // pause; mixing them would shift the second period.
                const qxkit::Stats st = LevelStats(0, i);
                // A record numbered 24 starts at 24 * 128 / 1024 = 3 s, which is shortly before
                // the second period begins at position 3075.
                rt.push_back(double(tl.stored(0)[size_t(i)] * rec.blockSize) / kRate);
                mn.push_back(qxkit::StoredStat(st.min, false));
                mx.push_back(qxkit::StoredStat(st.max, false));
                av.push_back(qxkit::StoredStat(st.ave, false));
                rms.push_back(qxkit::StoredStat(st.rms, false));
            }
            o.set("reduced", "{\"time\":" + List(rt) + ",\"min\":" + List(mn) + ",\"max\":" + List(mx) +
                                 ",\"ave\":" + List(av) + ",\"rms\":" + List(rms) + "}");
        }
        chans.push_back(o);
    }

    // A complex synchronous channel: re = x / 2, im = -(x % 13), scale 2, offset 1.
    {
        // The second argument of the function picks the component: 0 for the real part, 1 for the
        // imaginary one.
        const int id = rec.Sync(Math(10).name("Z").unit("Ohm").dataType(qxkit::dtComplexFloat32).scale(2).offset(1),
                                [](int64_t x, int e) { return e == 0 ? double(x) * 0.5 : -double(x % 13); });
        std::vector<double> t, re, im, rawRe, rawIm;
        for (int64_t x : rec.SyncPositions(id)) {
            t.push_back(double(x) / kRate);
            rawRe.push_back(rec.StoredValue(id, x, 0));
            rawIm.push_back(rec.StoredValue(id, x, 1));
            // Scale and offset apply to both parts alike. Position 100 has the raw pair 50 and
            // -(100 % 13) = -9, which becomes 101 and -17.
            re.push_back(rawRe.back() * 2 + 1);
            im.push_back(rawIm.back() * 2 + 1);
        }
        Obj o = base(id, "synchronous");
        o.set("name", Str("Z")).set("unit", Str("Ohm")).set("data_type", "9").set("complex", "true");
        // Real and imaginary parts go into separate lists here, whereas the asynchronous "Phasor"
        // below interleaves them in "values".
        o.set("times", List(t)).set("re", List(re)).set("im", List(im)).set("raw_re", List(rawRe));
        o.set("raw_im", List(rawIm));
        chans.push_back(o);
    }

    // Asynchronous channels: scalar (scale 3), array of 4, complex.
    struct AsyncSpec {
        const char* name;
        int dataType, arraySize;
        double scale;
    };
    // Between them the three cover one value per time, four values per time with an axis, and a
    // pair of parts per time.
    const AsyncSpec asyncs[] = {
        {"Speed", qxkit::dtFloat64, 1, 3.0}, {"Spectrum", qxkit::dtFloat32, 4, 1.0}, {"Phasor", qxkit::dtComplexFloat64, 1, 1.0}};
    for (int k = 0; k < 3; ++k) {
        const AsyncSpec& s = asyncs[k];
        const bool complex = qxkit::IsComplexType(s.dataType);
        Channel c = Math(20 + k).name(s.name).unit("u").dataType(s.dataType).scale(s.scale).firstAsyncIBLevel(0);
        // Channels with a single value per time keep this empty list.
        std::string axes = "[]";
        if (s.arraySize > 1) {
            // The four points of the axis are 10, 15, 20 and 25 Hz. The expected list is computed
            // here from start and step and not taken from the axis object.
            const double start = 10.0, step = 5.0;
            qxkit::Axis ax = qxkit::Axis::Linear(s.arraySize, start, step, 1);
            ax.name = "Frequency";
            ax.unit = "Hz";
            c.axis(ax);
            std::vector<double> at;
            for (int p = 0; p < s.arraySize; ++p) at.push_back(start + step * p);
            axes = "[{\"name\":" + Str(ax.name) + ",\"unit\":" + Str(ax.unit) + ",\"size\":" +
                   std::to_string(s.arraySize) + ",\"values\":" + List(at) + "}]";
        }
        // What one tick must carry: two doubles for a complex value, otherwise one for each array
        // element.
        const int components = complex ? 2 : s.arraySize;
        const std::vector<qxkit::AsyncValue> ticks = Ticks(components);
        // The count has to be on the channel before it is handed to rec.Async. It is the full
        // length of the list, including the tick at the last stop.
        c.asyncSamples(int64_t(ticks.size()));
        const int id = rec.Async(c, ticks);
        std::vector<double> t, v;
        // The kit's view of the delivered values is used instead of the list passed in, because
        // ticks can fall into the pause between the periods.
        for (const auto& seen : rec.AsyncSeen(id)) {
            t.push_back(seen.time);
            // The components of one time follow each other, so "values" holds times * components
            // numbers: four per time for "Spectrum", two for "Phasor". No offset is set on these
            // channels, so the scale alone applies.
            for (double x : seen.v) v.push_back(qxkit::StoredComponent(s.dataType, x) * s.scale);
        }
        Obj o = base(id, "asynchronous");
        o.set("name", Str(s.name)).set("data_type", std::to_string(s.dataType));
        o.set("array_size", std::to_string(s.arraySize)).set("complex", complex ? "true" : "false");
        o.set("times", List(t)).set("values", List(v)).set("stop_time", Num(double(kPeriods.back().stop) / kRate));
        o.set("axes", axes);
        chans.push_back(o);
    }

    // Single values: a number and a text.
    {
        // The raw value 1.25 times the scale 2 gives the 2.5 expected below. Its time is the last
        // storing stop, 4.501953125 s, while the text after it is expected at 0.
        const int id = rec.Single(Math(30).name("Gain").unit("dB").dataType(qxkit::dtFloat64).scale(2), {1.25});
        Obj o = base(id, "single value");
        o.set("name", Str("Gain")).set("value", Num(2.5)).set("time", Num(double(kPeriods.back().stop) / kRate));
        chans.push_back(o);
        const int tid = rec.SingleText(Math(31).name("Note").singleValue(true), "dry asphalt");
        Obj ot = base(tid, "text");
        ot.set("name", Str("Note")).set("texts", "[" + Str("dry asphalt") + "]").set("times", "[0]");
        chans.push_back(ot);
    }

    // A binary channel with payloads of 5, 0 and 7 bytes.
    {
        // The empty payload in the middle must still count as a value with a time of its own; a
        // reader that skipped it would pair the third payload with the wrong time.
        const std::vector<std::pair<double, qxkit::Bytes>> payloads = {
            {0.1, {1, 2, 3, 4, 5}}, {0.2, {}}, {3.5, {9, 8, 7, 6, 5, 4, 3}}};
        const int id = rec.Binary(Math(40).name("Frames"), payloads);
        std::vector<double> t;
        std::string hex = "[";
        // The payloads come from the list above and the times from the kit, so both lists match
        // entry for entry only as long as every payload lies inside a storing period, as 0.1, 0.2
        // and 3.5 s do.
        for (size_t i = 0; i < payloads.size(); ++i) hex += (i ? "," : "") + Str(Hex(payloads[i].second));
        for (const auto& seen : rec.AsyncSeen(id)) t.push_back(seen.time);
        Obj o = base(id, "binary");
        o.set("name", Str("Frames")).set("payloads", hex + "]").set("times", List(t));
        chans.push_back(o);
    }

    // Header entries (Variables group single values).
    const int operatorId = rec.SingleText(Channel("Variables;1;0").name("Operator").used(true).singleValue(true), "J. Smith");
    // Stored as the number 42, but expected in the header as the text "42".
    const int testId = rec.Single(Channel("Variables;1;1").name("Test number").used(true).dataType(qxkit::dtInt32)
                                      .singleValue(true), {42});
    (void)operatorId;
    (void)testId;

    // Events: the storing starts and stops with a keyboard event between.
    std::vector<qxkit::EventRecord> events = qxkit::StoringEvents(tl);
    // Block 4, offset 0: position 4 * 128 = 512, hence 512 / 1024 = 0.5 s.
    qxkit::EventRecord key = qxkit::MakeEvent(qxkit::kEvKeyboard, 4, 0);  // 0.5 s
    key.comment = "Lap 1";
    // Inserted behind the first start and before the first stop, which keeps the events in order
    // of time and in the order that expected.json lists them.
    events.insert(events.begin() + 1, key);
    rec.events = events;

    // Both files come from the same recording, so one set of expected values serves the two
    // formats. All channels and events must be in place by now.
    rec.WriteMultiStream(dir + "/kinds.dat");
    rec.WriteZip(dir + "/kinds.qaz");

    // Two long channels of one time base, for the memory a read takes.
    {
        // Two million values in each of two Float32 channels make about 8 MB of samples per
        // channel, 2 s long at 1 MHz. Nothing about this file goes into expected.json.
        qxkit::Recording big;
        big.sampleRate = 1e6;
        big.blockSize = 1000;
        big.pageDataSize = 1 << 20;
        big.periods = {{0, 2000000}};
        for (int c = 0; c < 2; ++c)
            big.Sync(Math(c).name("L" + std::to_string(c)).dataType(qxkit::dtFloat32),
                     [c](int64_t x, int) { return double((x + c) % 1000); });
        big.WriteMultiStream(dir + "/long.dat");
    }

    // Text channels with many values (synchronous and asynchronous), next to
    // names that the export must change (a '/', a name used twice), units
    // beyond ASCII and an asynchronous channel without values.
    std::vector<Obj> textChans;
    {
        qxkit::Recording tr;
        tr.sampleRate = kRate;
        tr.startStoreTime = kStartDays;
        tr.blockSize = kBlock;
        tr.periods = kPeriods;
        // One character per value, moving through the alphabet every 8 positions: position 16
        // gives 'c', and 208 gives 'a' again.
        const int sync = tr.Sync(Math(0).name("Log/1").unit("\u00b0C").dataType(qxkit::dtTextValue).srDiv(8),
                                 [](int64_t x, int) { return double('a' + (x / 8) % 26); });
        std::vector<qxkit::AsyncValue> remarks;
        for (int i = 0; i < 9; ++i) {
            // The remarks come at 0.05, 0.55, ... 4.05 s. Those from 1.05 to 2.55 s lie in the
            // pause between the periods, so the expected times are read back from the kit below.
            qxkit::AsyncValue a{0.05 + 0.5 * i, {}};
            // Five letters and then 251 zeros, so the text ends well before the stored length:
            // remark 1 reads "BCDEF".
            for (int c = 0; c < 256; ++c) a.v.push_back(c < 5 ? double('A' + (i + c) % 26) : 0.0);
            remarks.push_back(a);
        }
        const int async = tr.Async(Math(1).name("Remarks").unit("\u00b5m/m").dataType(qxkit::dtTextValue)
                                       .firstAsyncIBLevel(0).asyncSamples(int64_t(remarks.size())),
                                   remarks);
        // The two twins share name, unit and rate but differ in data type and values, so an export
        // that mixed them up would show.
        const int twin1 = tr.Sync(Math(2).name("Twin").unit("V").dataType(qxkit::dtInt16).srDiv(4),
                                  [](int64_t x, int) { return double(x % 97); });
        const int twin2 = tr.Sync(Math(3).name("Twin").unit("V").dataType(qxkit::dtFloat32).srDiv(4),
                                  [](int64_t x, int) { return double(x) * 0.5; });
        // Neither this channel nor the twins get an entry in "text_channels"; that list holds only
        // the two text channels.
        const int empty = tr.Async(Math(4).name("Empty").unit("\u00b0C").dataType(qxkit::dtFloat32)
                                       .firstAsyncIBLevel(0).asyncSamples(0),
                                   {});
        // A name of 50 two-byte characters and a description of 100: the
        // reader keeps 99 and 199 bytes of them, ending inside a character.
        std::string longName, longDescription;
        // Each character takes two bytes in UTF-8, so a limit of 99 bytes leaves 49 whole
        // characters and the first byte of the next.
        for (int i = 0; i < 50; ++i) longName += "\u00dc";
        for (int i = 0; i < 100; ++i) longDescription += "\u00e9";
        const int cut = tr.Sync(Math(5).name(longName).description(longDescription).dataType(qxkit::dtFloat32).srDiv(8),
                                [](int64_t x, int) { return double(x % 7); });
        (void)cut;
        tr.events = qxkit::StoringEvents(tr.timeline());
        tr.WriteMultiStream(dir + "/texts.dat");
        {
            std::vector<double> t;
            std::vector<std::string> v;
            for (int64_t x : tr.SyncPositions(sync)) {
                t.push_back(double(x) / kRate);
                // A synchronous text value has a single component here, so each expected text is
                // one character long.
                v.push_back(KitText(qxkit::dtTextValue, {tr.StoredValue(sync, x)}));
            }
            Obj o;
            o.set("index", std::to_string(sync)).set("kind", Str("text"));
            o.set("name", Str("Log/1")).set("times", List(t)).set("texts", Texts(v));
            textChans.push_back(o);
        }
        {
            std::vector<double> t;
            std::vector<std::string> v;
            for (const auto& seen : tr.AsyncSeen(async)) {
                t.push_back(seen.time);
                // Passes all 256 components; KitText stops at the first zero and returns the five
                // letters.
                v.push_back(KitText(qxkit::dtTextValue, seen.v));
            }
            Obj o;
            o.set("index", std::to_string(async)).set("kind", Str("text"));
            o.set("name", Str("Remarks")).set("times", List(t)).set("texts", Texts(v));
            textChans.push_back(o);
        }
        (void)twin1;
        (void)twin2;
        (void)empty;
    }

    // Reduced values at three statistics levels (IB rate 4) over the two
    // periods, for two channels with statistics of their own.
    std::string levelsJson = "[";
    {
        qxkit::Recording lr;
        lr.sampleRate = kRate;
        lr.startStoreTime = kStartDays;
        lr.blockSize = kBlock;
        lr.periods = kPeriods;
        // Own settings for this recording, made before its timeline is taken, because number and
        // length of the records on each level come from there.
        lr.ibRate = 4;
        lr.ibLevels = 3;
        const qxkit::Timeline ltl = lr.timeline();
        for (int k = 0; k < 2; ++k) {
            auto stats = [k](int level, int64_t r) {
                // Level, channel and record can be read off the number: record 3 of level 2 in
                // channel 1 has 3 + 2000 + 100 = 2103. A reader that takes the wrong level or
                // channel is off by at least a hundred.
                const double m = double(r) + 1000.0 * level + 100.0 * k;
                return qxkit::Stats{m, m + 2.0, m + 1.0, m + 0.25};
            };
            const std::string name = "Stat" + std::to_string(k);
            const int id = lr.Sync(Math(k).name(name).dataType(qxkit::dtFloat32),
                                   [](int64_t x, int) { return double(x % 10); }, stats);
            std::string perLevel = "[";
            for (int L = 0; L < lr.ibLevels; ++L) {
                std::vector<double> t, mn, mx, av, rms;
                for (int64_t i = 0; i < ltl.storedCount(L); ++i) {
                    // The same function that the kit stored from is asked again, with the running
                    // count of the record on this level.
                    const qxkit::Stats st = stats(L, i);
                    // The record length is asked for per level; the block size used for "Level"
                    // above fits level 0 only.
                    t.push_back(double(ltl.stored(L)[size_t(i)] * ltl.recordLength(L)) / kRate);
                    mn.push_back(qxkit::StoredStat(st.min, false));
                    mx.push_back(qxkit::StoredStat(st.max, false));
                    av.push_back(qxkit::StoredStat(st.ave, false));
                    rms.push_back(qxkit::StoredStat(st.rms, false));
                }
                // The count is written beside the lists, so that a test can check it without
                // reading the values.
                perLevel += std::string(L ? "," : "") + "{\"count\":" + std::to_string(ltl.storedCount(L)) +
                            ",\"time\":" + List(t) + ",\"min\":" + List(mn) + ",\"max\":" + List(mx) +
                            ",\"ave\":" + List(av) + ",\"rms\":" + List(rms) + "}";
            }
            Obj o;
            o.set("index", std::to_string(id)).set("name", Str(name)).set("levels", perLevel + "]");
            levelsJson += (k ? ",\n" : "") + o.str();
        }
        lr.events = qxkit::StoringEvents(ltl);
        lr.WriteMultiStream(dir + "/levels.dat");
    }
    levelsJson += "]";

    // A file that is no data file at all.
    {
        std::ofstream bad(dir + "/corrupt.dat", std::ios::binary);
        // 4096 bytes of the letter x, so that the file is neither empty nor very short and still
        // has no header to recognise.
        bad << std::string(4096, 'x');
    }

    // A CAN port that stores its messages undecoded, beside a plain
    // channel: the library refuses to decode the message and its signal.
    {
        qxkit::Recording cr;
        cr.sampleRate = kRate;
        cr.startStoreTime = kStartDays;
        cr.blockSize = kBlock;
        // A single period of 1024 positions, one second, without a pause.
        cr.periods = {{0, 1024}};
        cr.Sync(Math(0).name("Plain").unit("V").dataType(qxkit::dtFloat32), [](int64_t x, int) { return double(x % 50); });
        // The message channel. Its index string "CAN;0;1" is repeated in AsyncDataOf below, which
        // ties the stored data to it; the signal's index adds one more part.
        Channel msg = Channel("CAN;0;1").used(true).name("Msg").async(true).dlc(8).ibTimeStampsOnly();
        Channel sig = Channel("CAN;0;1;6").used(true).name("Sig").async(true).decoded().noIndexElement();
        // The device tree is put together from the inside out: the signal goes into the message,
        // the message into the port and the port into the device.
        qxkit::XmlNode message = msg.node("Message");
        message.add(sig.node().add("UniqueId", "6"));
        qxkit::XmlNode port("Port");
        port.add("StoreDecoded", false).add(message);
        cr.Device(qxkit::DeviceNode("CAN").add(port));
        // One message at 0.25 s. It is stored under the message's index; the signal gets no data
        // of its own.
        cr.AsyncDataOf("CAN;0;1", qxkit::dtBytes8, 0, {{0.25, {3.0}}});
        cr.WriteMultiStream(dir + "/can.dat");
    }

    // Written last, when all lists are complete. It describes kinds.dat, kinds.qaz, texts.dat and
    // levels.dat.
    std::ofstream out(dir + "/expected.json");
    // The duration runs from the first start to the last stop, pause included: 4610 / 1024 =
    // 4.501953125 s.
    out << "{\"sample_rate\":" << Num(kRate) << ",\n\"start_days\":" << Num(kStartDays)
        << ",\n\"duration\":" << Num(double(kPeriods.back().stop - kPeriods.front().start) / kRate)
        << ",\n\"periods\":[";
    for (size_t i = 0; i < kPeriods.size(); ++i)
        out << (i ? "," : "") << "[" << Num(double(kPeriods[i].start) / kRate) << ","
            << Num(double(kPeriods[i].stop) / kRate) << "]";
    auto sec = [](int64_t x) { return Num(double(x) / kRate); };
    // Written by hand as number, time and text, and not derived from the event records. A change
    // to the periods' count or to the keyboard event above has to be made here too.
    out << "],\n\"events\":[[1," << sec(kPeriods[0].start) << ",\"storing started\"],[20,0.5,\"Keyboard event; Lap 1\"],"
        << "[2," << sec(kPeriods[0].stop) << ",\"storing stopped\"],[1," << sec(kPeriods[1].start)
        << ",\"storing started\"],[2," << sec(kPeriods[1].stop) << ",\"storing stopped\"]],\n";
    out << "\"header\":{\"Operator\":\"J. Smith\",\"Test number\":\"42\"},\n";
    out << "\"channels\":[\n";
    for (size_t i = 0; i < chans.size(); ++i) out << (i ? ",\n" : "") << chans[i].str();
    out << "],\n\"text_channels\":[\n";
    for (size_t i = 0; i < textChans.size(); ++i) out << (i ? ",\n" : "") << textChans[i].str();
    out << "],\n\"level_channels\":" << levelsJson << "}\n";
    // If expected.json could not be opened, the insertions above did nothing and the program
    // reports failure.
    return out ? 0 : 1;
}
