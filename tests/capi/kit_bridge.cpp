// The kit recording of the C test program; see kit_bridge.h.
#include "kit_bridge.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "kit/Recording.h"
#include "kit/TempDir.h"

namespace {

qxkit::Channel Math(int n) { return qxkit::Channel("Math;1;" + std::to_string(n)).used(true); }

// Used both to write the statistics and, in kit_stats_a, to state what they should be. The level
// is ignored, so record r has the same four values on both levels.
qxkit::Stats StatsOfA(int, int64_t r) { return {double(r), double(r) + 10.5, double(r) + 5.25, double(r) + 2.0}; }

// Everything the C side gets pointers into. It lives on the heap and is handed over by moving the
// unique_ptr, so the strings and the struct keep their addresses. The directory is declared first
// and therefore destroyed last.
struct State {
    qxkit::TempDir dir{"qxcapi"};
    qxkit::Recording rec;
    kit_recording out{};
    std::string dat, qaz, corrupt, missing, exportPath, setup;
    std::vector<std::vector<unsigned char>> payloads;
};

// Null until kit_write has succeeded and again after kit_remove. The accessors below use it
// without a check, so they may only be called in between.
std::unique_ptr<State> state;

// Fills the recording and the struct side by side, then writes the files. It throws on failure and
// leaves the cleaning up to the destructor of State.
void Build(State& s) {
    qxkit::Recording& rec = s.rec;
    kit_recording& o = s.out;
    rec.sampleRate = 1000.0;
    rec.blockSize = 100;
    rec.ibLevels = 2;  // statistics at two levels
    rec.periods = {{0, 1000}, {3000, 4500}};
    o.sample_rate = 1000.0;
    o.period_start[0] = 0.0;
    o.period_stop[0] = 1.0;
    o.period_start[1] = 3.0;
    o.period_stop[1] = 4.5;

    o.a = rec.Sync(Math(0).name("A").unit("V").dataType(qxkit::dtFloat32),
                   [](int64_t x, int) { return double(x) * 0.25; }, StatsOfA);
    // The struct's fields are set first and the channel is built from them, so the C test and the
    // file cannot disagree. With scale -2 and offset 1, position 7 has the raw value 7 and the
    // scaled value -13.
    o.b_index = "Math;1;1";
    o.b_data_type = qxkit::dtInt16;
    o.b_data_bytes = 2;
    o.b_scale = -2.0;
    o.b_offset = 1.0;
    o.b_custom_key = "Serial";
    o.b_custom_value = 1234567890123LL;
    o.b = rec.Sync(Math(1).name("B").unit("A").dataType(o.b_data_type).scale(o.b_scale).offset(o.b_offset)
                       .customInt(o.b_custom_key, o.b_custom_value),
                   [](int64_t x, int) { return double(x % 100); });
    // Kept in State because kit_payload hands out pointers to these bytes; the recording gets
    // copies.
    s.payloads = {{1, 2, 3, 4, 5}, {9, 8, 7}};
    o.bin = rec.Binary(Math(2).name("Bin"), {{0.1, qxkit::Bytes(s.payloads[0].begin(), s.payloads[0].end())},
                                            {3.5, qxkit::Bytes(s.payloads[1].begin(), s.payloads[1].end())}});
    // The parts at position x are x and x + 0.5, so swapped parts can be seen.
    o.z = rec.Sync(Math(3).name("Z").dataType(qxkit::dtComplexFloat32),
                   [](int64_t x, int e) { return double(x) + 0.5 * e; });
    o.note_text = "hello";
    o.note = rec.SingleText(Math(4).name("Note"), o.note_text);
    o.spectrum_axis_name = "Frequency";
    o.spectrum_axis_unit = "Hz";
    o.spectrum_axis_size = 4;
    o.spectrum_axis_start = 0.5;
    o.spectrum_axis_step = 0.25;
    // Four points: 0.5, 0.75, 1.0 and 1.25 Hz.
    qxkit::Axis axis = qxkit::Axis::Linear(o.spectrum_axis_size, o.spectrum_axis_start, o.spectrum_axis_step, 2);
    axis.name = o.spectrum_axis_name;
    axis.unit = o.spectrum_axis_unit;
    // The element number is ignored, so all four elements of one position hold the same value.
    o.spectrum = rec.Sync(Math(5).name("Spectrum").dataType(qxkit::dtFloat32).arrayFlags(true, false).axis(axis),
                          [](int64_t x, int) { return double(x); });
    // Two values fall into the first period and one into the second.
    o.gps = rec.Async(Math(6).name("Gps").unit("km/h").dataType(qxkit::dtFloat32).async(true),
                      {{0.25, {1.5}}, {0.5, {2.5}}, {3.25, {3.5}}});
    o.op_text = "J. Smith";
    o.op_logical_name = "operator.name";
    o.op = rec.SingleText(qxkit::Channel("Variables;1;0").name("Operator").used(true).logicalName(o.op_logical_name)
                              .singleValue(true),
                          o.op_text);
    o.test_number_value = 42;
    o.test_number = rec.Single(qxkit::Channel("Variables;1;1").name("Test number").used(true)
                                   .dataType(qxkit::dtInt32).singleValue(true),
                               {double(o.test_number_value)});

    // A keyboard event at position 550 between the first start and stop.
    std::vector<qxkit::EventRecord> events = qxkit::StoringEvents(rec.timeline());
    // Five blocks of 100 positions plus 50 give position 550, at 1000 values/s the 0.55 s stated
    // below.
    events.insert(events.begin() + 1, qxkit::MakeEvent(qxkit::kEvKeyboard, 5, 50));
    rec.events = events;
    o.keyboard_time = 0.55;

    s.dat = s.dir.file("rec.dat");
    s.qaz = s.dir.file("rec.qaz");
    s.corrupt = s.dir.file("corrupt.dat");
    s.missing = s.dir.file("missing.dat");
    s.exportPath = s.dir.file("export.xml");
    // Both files also carry a measurement-information document.
    o.meas_index = 17;
    const std::string measInfo = qxkit::MeasInfoXml(o.meas_index);
    const qxkit::StreamData measInfoStream{"MEASINFO", qxkit::Bytes(measInfo.begin(), measInfo.end())};
    // The streams are fetched and written by hand, because one more has to be appended to those of
    // the recording.
    std::vector<qxkit::StreamData> streams = rec.Streams(rec.wideEventTexts);
    streams.push_back(measInfoStream);
    qxkit::MultiStreamWriter().header(rec.header).add(streams).write(s.dat);
    // Zip files hold UTF-16 event texts.
    streams = rec.Streams(true);
    streams.push_back(measInfoStream);
    qxkit::ZipWriter().comment(rec.header + "-=-").add(streams).write(s.qaz);
    // Keeps the setup text as it went into the zip file, for kit_setup_text.
    for (const qxkit::StreamData& d : streams)
        if (d.name == "SETUP___") s.setup.assign(d.bytes.begin(), d.bytes.end());

    // A multi-stream file whose magic names a version that does not exist.
    std::string bad = "MULTI_STREAM_FILE_VER9999";
    // Padded with zeros to 4096 bytes, so the file does not end right after the magic.
    bad.resize(4096, '\0');
    std::FILE* f = std::fopen(s.corrupt.c_str(), "wb");
    if (!f || std::fwrite(bad.data(), 1, bad.size(), f) != bad.size()) throw std::runtime_error("cannot write");
    std::fclose(f);

    // The pointers are taken once all paths are final; assigning to one of the strings later would
    // leave its pointer dangling.
    o.dat = s.dat.c_str();
    o.qaz = s.qaz.c_str();
    o.corrupt = s.corrupt.c_str();
    o.missing = s.missing.c_str();
    o.export_path = s.exportPath.c_str();
}

}  // namespace

extern "C" {

// Builds into a local State first, so a failure leaves an earlier recording untouched. On success
// the earlier one is destroyed, and pointers from it with it. Exceptions are turned into a null
// result here, since they must not pass into C.
const kit_recording* kit_write(void) {
    try {
        auto s = std::make_unique<State>();
        Build(*s);
        state = std::move(s);
        return &state->out;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kit_write: %s\n", e.what());
        return nullptr;
    }
}

void kit_remove(void) { state.reset(); }

int64_t kit_sync_count(int channel) { return int64_t(state->rec.SyncPositions(channel).size()); }

// The index is not checked; it must lie between 0 and kit_sync_count(channel) - 1.
int64_t kit_sync_position(int channel, int64_t i) { return state->rec.SyncPositions(channel)[size_t(i)]; }

double kit_stored_value(int channel, int64_t x, int element) { return state->rec.StoredValue(channel, x, element); }

int kit_async_count(int channel) { return int(state->rec.AsyncSeen(channel).size()); }

double kit_async_time(int channel, int i) { return state->rec.AsyncSeen(channel)[size_t(i)].time; }

// Gives the first component only, which is the whole value for a scalar channel such as "Gps".
double kit_async_value(int channel, int i) { return state->rec.AsyncSeen(channel)[size_t(i)].v[0]; }

int kit_reduced_count(void) { return int(state->rec.timeline().storedCount(0)); }

// The argument counts stored records; the timeline turns it into the record's number, which also
// spans the pause. Number 30 starts at 30 * 100 / 1000 = 3 s.
double kit_reduced_time(int record) {
    const qxkit::Timeline tl = state->rec.timeline();
    return double(tl.stored(0)[size_t(record)]) * double(tl.recordLength(0)) / state->rec.sampleRate;
}

void kit_stats_a(int record, double* min, double* max, double* ave, double* rms) {
    const qxkit::Stats st = StatsOfA(0, record);
    *min = qxkit::StoredStat(st.min, false);
    *max = qxkit::StoredStat(st.max, false);
    *ave = qxkit::StoredStat(st.ave, false);
    *rms = qxkit::StoredStat(st.rms, false);
}

// The bytes still belong to State, so the caller must not free them or use them after kit_remove.
const unsigned char* kit_payload(int i, int* size) {
    const std::vector<unsigned char>& p = state->payloads[size_t(i)];
    *size = int(p.size());
    return p.data();
}

int kit_payload_count(void) { return int(state->payloads.size()); }

const char* kit_setup_text(int* size) {
    *size = int(state->setup.size());
    return state->setup.data();
}

}  // extern "C"
