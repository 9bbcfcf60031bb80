// Runs one Octave test function against the kit recording: writes the
// recording (through the C test program's kit bridge), writes what the C
// interface reads from it as an Octave script (expected.m), runs
//   octave-cli --eval "<test>('<dir>')"
// with the gateway on the path and a private TMPDIR, and removes everything
// afterwards. The exit status is Octave's, or 1 when the temporary directory
// is left with files in it.
//
//   octave_driver OCTAVE MEX_DIR TEST_DIR TEST_FUNCTION
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "kit/Recording.h"
#include "kit_bridge.h"
#include "qxdatareader.h"

namespace {

// Builds an Octave script of assignments to a struct X and hands it to a test function in a child
// process. WriteExpected opens the recording with one reader, passes that reader and the open
// script to the Dump functions, then does the same for a second recording that WriteMoreKinds
// creates beside it. The Dump functions turn bytes, numbers and vectors into Octave literals
// through small string helpers, and Ok turns a failed reader call into an exception. main needs
// the script and the private directory to exist before it forks, and it removes the kit's files
// last, after errors too.
std::string Quote(const char* s, size_t n) {
    std::string out = "\"";
    char buf[8];
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // Quotes, backslashes, control bytes and bytes above 126 become octal escapes of three
        // digits, so a digit that follows cannot be taken into the escape. A double quote becomes
        // \042 and the byte 0xC3 becomes \303, which keeps the script plain ASCII while the bytes
        // survive.
        if (c < 32 || c > 126 || c == '"' || c == '\\') {
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

std::string Quote(const std::string& s) { return Quote(s.data(), s.size()); }

// Takes a text out of a fixed-size field: it ends at the first zero byte, or after room bytes when
// the text fills the field and has no terminator.
std::string Field(const char* s, size_t room) {
    size_t n = 0;
    while (n < room && s[n]) ++n;
    return std::string(s, n);
}

// Seventeen significant digits let a double come back from the script bit for bit, so a test can
// compare exactly. NaN and infinities are spelled out in Octave's own form instead of printf's.
std::string Num(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Inf" : "-Inf";
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// An empty vector is written as zeros(0, 1) because [] would be 0 by 0 and lose the column shape.
// The values 1 and 2.5 give [1;2.5].
std::string Column(const std::vector<double>& v) {
    if (v.empty()) return "zeros(0, 1)";
    std::string out = "[";
    for (size_t i = 0; i < v.size(); ++i) out += (i ? ";" : "") + Num(v[i]);
    return out + "]";
}

// Throws on a nonzero status, with the step's name and the reader's last error text. WriteExpected
// relies on the exception to release its file and reader.
void Ok(qx_reader* r, int status, const char* what) {
    if (status != 0) throw std::runtime_error(std::string(what) + ": " + qx_last_error(r));
}

// Every channel of every list, read whole through the C interface, as the
// cell array `var`.
void DumpChannels(qx_reader* r, std::FILE* f, const char* var) {
    typedef int (*CountFn)(qx_reader*, int*);
    typedef int (*ListFn)(qx_reader*, QXChannel*);
    // counts and lists must keep the same order: l picks a pair of functions, chooses the reading
    // branch below and is written out as c.list (0 numeric, 1 complex, 2 text, 3 binary).
    const CountFn counts[4] = {qx_get_channel_list_count, qx_get_complex_channel_list_count,
                               qx_get_text_channel_list_count, qx_get_bin_channel_list_count};
    const ListFn lists[4] = {qx_get_channel_list, qx_get_complex_channel_list, qx_get_text_channel_list,
                             qx_get_bin_channel_list};
    std::fprintf(f, "%s = {};\n", var);
    for (int l = 0; l < 4; ++l) {
        int n = 0;
        Ok(r, counts[l](r, &n), "count");
        std::vector<QXChannel> list(size_t(n) + 1);
        if (n > 0) Ok(r, lists[l](r, list.data()), "list");
        for (int i = 0; i < n; ++i) {
            const QXChannel& c = list[size_t(i)];
            int type = 0, size = 4;
            Ok(r, qx_get_channel_props(r, c.index, cpChType, &type, &size), "props");
            // Elements per value: a channel of type 0 has one whatever array_size says, and a size
            // below 1 counts as 1 for the others.
            const int width = type != 0 && c.array_size > 1 ? c.array_size : 1;
            int64_t count = 0;
            std::vector<double> t, re, im;
            std::string cells;
            if (l == 0) {
                Ok(r, qx_get_delivered_samples_count(r, c.index, &count), "delivered count");
                t.resize(size_t(count));
                // Values need count times width places but times only count: 3 values of a
                // 4-element channel take 12 doubles and 3 times.
                re.resize(size_t(count) * size_t(width));
                if (count > 0) Ok(r, qx_get_scaled_samples(r, c.index, 0, int(count), re.data(), t.data()), "read");
            } else if (l == 1) {
                Ok(r, qx_get_delivered_samples_count(r, c.index, &count), "complex delivered count");
                std::vector<QXComplex> z(size_t(count) * size_t(width));
                t.resize(size_t(count));
                if (count > 0)
                    Ok(r, qx_get_complex_scaled_samples(r, c.index, 0, int(count), z.data(), t.data()), "read");
                // The pairs are split into two parallel vectors because the script rebuilds them
                // with complex(re, im).
                for (const QXComplex& v : z) re.push_back(v.re), im.push_back(v.im);
            } else if (l == 2) {
                Ok(r, qx_get_delivered_samples_count(r, c.index, &count), "text delivered count");
                // At most one text is read from a type 2 channel. The reduced count also sizes the
                // buffers and is what c.count reports.
                if (type == 2 && count > 1) count = 1;
                const size_t w = type == 0 ? 1 : size_t(c.array_size > 0 ? c.array_size : 1);
                // Each text has a slot of w bytes, one byte for type 0, and text k starts at k *
                // w. The extra byte keeps the buffer from being empty when count is 0.
                std::vector<char> text(size_t(count) * w + 1, 0);
                t.resize(size_t(count));
                if (count > 0) Ok(r, qx_get_text_values(r, c.index, 0, int(count), text.data(), t.data()), "read");
                for (int64_t k = 0; k < count; ++k) cells += (k ? ";" : "") + Quote(Field(&text[size_t(k) * w], w));
            } else {
                Ok(r, qx_get_delivered_samples_count(r, c.index, &count), "binary delivered count");
                t.resize(size_t(count));
                for (int64_t k = 0; k < count; ++k) {
                    std::vector<char> data(1 << 16);
                    // room goes in as the buffer's capacity and comes back as the payload's
                    // length, which bounds the loop over the bytes.
                    int room = int(data.size());
                    Ok(r, qx_get_binary_samples(r, c.index, k, data.data(), &t[size_t(k)], &room), "read");
                    std::vector<double> bytes;
                    // Without the cast to unsigned char a byte such as 0xFF could arrive as -1,
                    // which Octave's uint8 would turn into 0 instead of 255.
                    for (int b = 0; b < room; ++b) bytes.push_back(double(static_cast<unsigned char>(data[size_t(b)])));
                    std::string row = "uint8([";
                    for (size_t b = 0; b < bytes.size(); ++b) row += (b ? " " : "") + Num(bytes[b]);
                    cells += (k ? ";" : "") + row + "])";
                }
            }
            // A fresh struct for each channel keeps fields of the previous one from carrying over.
            std::fprintf(f, "c = struct();\nc.list = %d;\nc.index = %d;\nc.name = %s;\nc.unit = %s;\n", l, c.index,
                         Quote(Field(c.name, sizeof c.name)).c_str(), Quote(Field(c.unit, sizeof c.unit)).c_str());
            std::fprintf(f, "c.chtype = %d;\nc.width = %d;\nc.count = %lld;\nc.t = %s;\n", type, width,
                         static_cast<long long>(count), Column(t).c_str());
            if (l == 0) {
                // The elements of one value lie next to each other while Octave fills columns
                // first, so the data is shaped width by count and then transposed to one row per
                // value. With width 2, [1;2;3;4] becomes [1 2;3 4].
                std::fprintf(f, "c.v = reshape(%s, %d, []).';\n", Column(re).c_str(), width);
            } else if (l == 1) {
                // The transpose must be .' here, since a plain ' would also conjugate the complex
                // values.
                std::fprintf(f, "c.v = reshape(complex(%s, %s), %d, []).';\n", Column(re).c_str(),
                             Column(im).c_str(), width);
            } else {
                std::fprintf(f, "c.v = {%s};\nc.v = c.v(:);\n", cells.c_str());
            }
            std::fprintf(f, "%s{end+1} = c;\n", var);
        }
    }
}

// Type, Time and Text are parallel columns: row i of each belongs to event i in the reader's
// order.
void DumpEvents(qx_reader* r, std::FILE* f) {
    int n = 0;
    Ok(r, qx_get_event_list_count(r, &n), "event count");
    std::vector<QXEvent> list(size_t(n) + 1);
    if (n > 0) Ok(r, qx_get_event_list(r, list.data()), "events");
    std::vector<double> type, time;
    std::string text;
    for (int i = 0; i < n; ++i) {
        // Packed records: copy the fields before push_back binds references.
        const double eventType = list[size_t(i)].event_type, eventTime = list[size_t(i)].time_stamp;
        type.push_back(eventType);
        time.push_back(eventTime);
        text += (i ? ";" : "") + Quote(Field(list[size_t(i)].event_text, sizeof list[size_t(i)].event_text));
    }
    std::fprintf(f, "X.events.Type = %s;\nX.events.Time = %s;\nX.events.Text = {%s};\nX.events.Text = X.events.Text(:);\n",
                 Column(type).c_str(), Column(time).c_str(), text.c_str());
}

void DumpHeader(qx_reader* r, std::FILE* f) {
    int n = 0;
    Ok(r, qx_get_header_entry_count(r, &n), "header count");
    std::string name, value, id;
    for (int i = 0; i < n; ++i) {
        // The buffers are zeroed for each entry, so nothing of the previous entry's texts can show
        // up in this one.
        char a[512] = {}, b[512] = {}, c[512] = {};
        Ok(r, qx_get_header_entry_name_f(r, i, a, sizeof a), "header name");
        Ok(r, qx_get_header_entry_text_f(r, i, b, sizeof b), "header text");
        Ok(r, qx_get_header_entry_id_f(r, i, c, sizeof c), "header id");
        name += (i ? ";" : "") + Quote(Field(a, sizeof a));
        value += (i ? ";" : "") + Quote(Field(b, sizeof b));
        id += (i ? ";" : "") + Quote(Field(c, sizeof c));
    }
    std::fprintf(f, "X.header.Name = {%s};\nX.header.Value = {%s};\nX.header.Id = {%s};\n", name.c_str(),
                 value.c_str(), id.c_str());
}

// Reduced values of channel A at the levels 0 and 1, one block read each.
void DumpReduced(qx_reader* r, std::FILE* f, int channel) {
    for (int level = 0; level <= 1; ++level) {
        int count = 0;
        double interval = 0;
        Ok(r, qx_get_reduced_values_count_at_level(r, channel, level, &count, &interval), "reduced count");
        std::vector<QXReducedValue> v(size_t(count) + 1);
        // The block read takes a list of channels; the address of channel serves as a list of one.
        if (count > 0) Ok(r, qx_get_reduced_values_block(r, &channel, 1, 0, count, level, v.data()), "reduced");
        std::vector<double> t, mn, mx, ave, rms;
        for (int i = 0; i < count; ++i) {
            // This r is the record and hides the reader of the same name inside the loop.
            const QXReducedValue r = v[size_t(i)];
            t.push_back(double(r.time_stamp));
            mn.push_back(double(r.min));
            mx.push_back(double(r.max));
            ave.push_back(double(r.ave));
            rms.push_back(double(r.rms));
        }
        // Octave cells count from 1, so level 0 goes to X.reduced{1} and level 1 to X.reduced{2}.
        std::fprintf(f, "X.reduced{%d} = struct('Time', %s, 'Min', %s, 'Max', %s, 'Ave', %s, 'Rms', %s);\n",
                     level + 1, Column(t).c_str(), Column(mn).c_str(), Column(mx).c_str(), Column(ave).c_str(),
                     Column(rms).c_str());
    }
}

// The kinds the kit recording of the C tests lacks: asynchronous array and
// complex channels, synchronous and asynchronous text channels, a single
// value, an asynchronous channel without values, two channels of one name,
// names, units and texts beyond ASCII; and two channels whose reads deliver
// a value more or less than the stored count: an asynchronous value exactly
// at the last storing stop, and a stream of its own whose second storing
// period starts between multiples of its divider.
void WriteMoreKinds(const std::string& path) {
    qxkit::Recording rec;
    // Times in binary fractions of a second, so that a value's time stored
    // as an offset from its record is exact; the last stop lies inside a block.
    rec.sampleRate = 1024.0;
    rec.blockSize = 128;
    // Sample positions at 1024 Hz: 0 to 1 s, and about 3.003 to 4.502 s. 3075 leaves a remainder
    // of 3 with the dividers 4 and 8 used below, so the second period starts off their grid.
    rec.periods = {{0, 1024}, {3075, 4610}};
    auto math = [](int n) { return qxkit::Channel("Math;1;" + std::to_string(n)).used(true); };
    auto ticks = [](int components) {
        std::vector<qxkit::AsyncValue> v;
        int i = 0;
        // Gives 62 values from 0.003 s to about 4.499 s, before the last stop, though some times
        // fall in the gap between the periods. Component 3 of value 2 is (2 * 5 + 3) % 211 - 100 =
        // -87, so a mixed-up value or component shows.
        for (double t = 0.003; t < 4.5; t += 0.0737, ++i) {
            qxkit::AsyncValue a{t, {}};
            for (int c = 0; c < components; ++c) a.v.push_back(double((i * 5 + c) % 211) - 100.0);
            v.push_back(a);
        }
        return v;
    };
    qxkit::Axis axis = qxkit::Axis::Linear(4, 10.0, 5.0, 1);
    axis.name = "Frequency";
    axis.unit = "Hz";
    const std::vector<qxkit::AsyncValue> four = ticks(4), two = ticks(2), one = ticks(1);
    rec.Async(math(0).name("Spectrum").unit("dB").dataType(qxkit::dtFloat32).axis(axis).firstAsyncIBLevel(0)
                  .asyncSamples(int64_t(four.size())),
              four);
    rec.Async(math(1).name("Phasor").dataType(qxkit::dtComplexFloat64).firstAsyncIBLevel(0)
                  .asyncSamples(int64_t(two.size())),
              two);
    rec.Async(math(2).name("\u00d6ltemperatur").unit("\u00b0C").dataType(qxkit::dtFloat64).scale(0.5)
                  .firstAsyncIBLevel(0).asyncSamples(int64_t(one.size())),
              one);
    // One letter for every 8 positions, starting over after z: x = 16 gives c and x = 208 gives a
    // again.
    rec.Sync(math(3).name("Log").dataType(qxkit::dtTextValue).srDiv(8),
             [](int64_t x, int) { return double('a' + (x / 8) % 26); });
    std::vector<qxkit::AsyncValue> remarks;
    const std::string words[3] = {"stra\u00dfe", "\u00b5m/m ok", "Gr\u00fc\u00dfe \u2713"};
    for (int i = 0; i < 6; ++i) {
        qxkit::AsyncValue a{0.05 + 0.7 * i, {}};
        const std::string& w = words[i % 3];
        // Each text fills 256 elements, one byte each, with zeros after its end, where Field later
        // stops. The unsigned cast keeps bytes of multi-byte characters from turning negative.
        for (int c = 0; c < 256; ++c) a.v.push_back(c < int(w.size()) ? double(static_cast<unsigned char>(w[size_t(c)])) : 0.0);
        remarks.push_back(a);
    }
    rec.Async(math(4).name("Remarks").dataType(qxkit::dtTextValue).firstAsyncIBLevel(0)
                  .asyncSamples(int64_t(remarks.size())),
              remarks);
    rec.Single(math(5).name("Gain").unit("dB").dataType(qxkit::dtFloat64).scale(2), {1.25});
    rec.Async(math(6).name("Empty").dataType(qxkit::dtFloat32).firstAsyncIBLevel(0).asyncSamples(0), {});
    // The two channels named Twin differ in type and values (at x = 4 they hold 4 and 2), so a
    // test can tell which one it got.
    rec.Sync(math(7).name("Twin").dataType(qxkit::dtInt16).srDiv(4), [](int64_t x, int) { return double(x % 97); });
    rec.Sync(math(8).name("Twin").dataType(qxkit::dtFloat32).srDiv(4), [](int64_t x, int) { return double(x) * 0.5; });
    // 4610 / 1024.0 is exact in binary, so the third time equals the last stop and is not merely
    // close to it.
    rec.Async(math(9).name("Edge").dataType(qxkit::dtFloat64).firstAsyncIBLevel(0).asyncSamples(3),
              {{0.5, {1.0}}, {3.5, {2.0}}, {4610 / 1024.0, {3.0}}});
    rec.OwnSync(math(10).name("Own").dataType(qxkit::dtFloat32).srDiv(4), [](int64_t x, int) { return double(x) + 0.5; });
    // The events derive from the recording's timeline, so the periods have to be set before this.
    rec.events = qxkit::StoringEvents(rec.timeline());
    rec.WriteMultiStream(path);
}

void WriteExpected(const kit_recording* k, const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) throw std::runtime_error("cannot write " + path);
    qx_reader* r = qx_reader_new();
    QXFileInfo info;
    try {
        Ok(r, qx_open_data_file(r, k->dat, &info), "open");
        std::fprintf(f, "X = struct();\nX.dat = %s;\nX.qaz = %s;\nX.corrupt = %s;\nX.missing = %s;\n",
                     Quote(k->dat, std::string(k->dat).size()).c_str(), Quote(std::string(k->qaz)).c_str(),
                     Quote(std::string(k->corrupt)).c_str(), Quote(std::string(k->missing)).c_str());
        std::fprintf(f, "X.sample_rate = %s;\nX.duration = %s;\nX.start_days = %s;\nX.meas_index = %d;\n",
                     Num(info.sample_rate).c_str(), Num(info.duration).c_str(), Num(info.start_store_time).c_str(),
                     k->meas_index);
        // One row per storing period, start and then stop.
        std::fprintf(f, "X.periods = [%s %s; %s %s];\n", Num(k->period_start[0]).c_str(),
                     Num(k->period_stop[0]).c_str(), Num(k->period_start[1]).c_str(), Num(k->period_stop[1]).c_str());
        std::fprintf(f, "X.a = %d;\nX.b = %d;\nX.z = %d;\nX.spectrum = %d;\nX.gps = %d;\nX.note = %d;\nX.bin = %d;\n",
                     k->a, k->b, k->z, k->spectrum, k->gps, k->note, k->bin);
        std::fprintf(f, "X.note_text = %s;\nX.op_text = %s;\nX.op_id = %s;\nX.keyboard_time = %s;\n",
                     Quote(std::string(k->note_text)).c_str(), Quote(std::string(k->op_text)).c_str(),
                     Quote(std::string(k->op_logical_name)).c_str(), Num(k->keyboard_time).c_str());
        std::string payloads;
        for (int i = 0; i < kit_payload_count(); ++i) {
            int size = 0;
            const unsigned char* p = kit_payload(i, &size);
            payloads += i ? "; uint8([" : "uint8([";
            for (int b = 0; b < size; ++b) payloads += (b ? " " : "") + std::to_string(p[b]);
            payloads += "])";
        }
        std::fprintf(f, "X.payloads = {%s};\n", payloads.c_str());
        // The kit's own values of A, for a check that does not go through the reader.
        std::vector<double> a;
        for (int64_t i = 0; i < kit_sync_count(k->a); ++i) a.push_back(kit_stored_value(k->a, kit_sync_position(k->a, i), 0));
        std::fprintf(f, "X.kit_a = %s;\n", Column(a).c_str());
        DumpChannels(r, f, "X.channels");
        DumpEvents(r, f);
        DumpHeader(r, f);
        DumpReduced(r, f, k->a);
        // The same reader opens the second recording, so the first must be closed, and everything
        // read from it dumped, before that.
        Ok(r, qx_close_data_file(r), "close");
        std::string more = path.substr(0, path.rfind('/')) + "/more.dat";
        WriteMoreKinds(more);
        std::fprintf(f, "X.more = %s;\n", Quote(more).c_str());
        Ok(r, qx_open_data_file(r, more.c_str(), &info), "open");
        DumpChannels(r, f, "X.more_channels");
        Ok(r, qx_close_data_file(r), "close");
    } catch (...) {
        // Nothing here frees itself, so both the reader and the script are released before the
        // original exception goes on.
        qx_reader_free(r);
        std::fclose(f);
        throw;
    }
    qx_reader_free(r);
    // Buffered output may reach the disk only at fclose, so a failed write can first show here and
    // must not pass for a complete script.
    if (std::fclose(f) != 0) throw std::runtime_error("cannot write " + path);
}

// Returns -1 when the directory cannot be opened; main fails a run on any nonzero result, so that
// counts as a failure too.
int CountEntries(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (!d) return -1;
    int n = 0;
    while (dirent* e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") ++n;
    closedir(d);
    return n;
}

// In a single-quoted Octave string a backslash is an ordinary character and only the quote needs
// doubling: it's becomes 'it''s'. No shell quoting is needed, as execl passes the text directly.
std::string EvalQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s OCTAVE MEX_DIR TEST_DIR TEST_FUNCTION\n", argv[0]);
        return 2;
    }
    const kit_recording* k = kit_write();
    if (!k) return 1;
    int rc = 1;
    try {
        std::string dir = k->dat;
        dir = dir.substr(0, dir.rfind('/'));
        WriteExpected(k, dir + "/expected.m");
        const std::string tmp = dir + "/tmp";
        // The directory must exist before Octave starts with TMPDIR set to it. It starts empty, so
        // whatever CountEntries finds later was left by the run.
        if (mkdir(tmp.c_str(), 0700) != 0) throw std::runtime_error("cannot make " + tmp);
        const std::string eval = "addpath(" + EvalQuote(argv[2]) + "); addpath(" + EvalQuote(argv[3]) + "); " +
                                 argv[4] + "(" + EvalQuote(dir) + ");";
        // Flushing before the fork puts the driver's own output ahead of Octave's and leaves no
        // unwritten copy of it in the child.
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            // Set in the child only, so the driver's own environment stays as it was.
            setenv("TMPDIR", tmp.c_str(), 1);
            execl(argv[1], argv[1], "--no-gui", "--norc", "--no-history", "--quiet", "--eval", eval.c_str(),
                  static_cast<char*>(nullptr));
            std::perror("exec");
            // Reached only when execl fails. _exit ends the child without running the parent's
            // exit handlers or the kit_remove below, and 127 becomes the driver's exit status.
            _exit(127);
        }
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid) throw std::runtime_error("cannot run octave");
        // An Octave ended by a signal has no exit status and is reported as 1.
        rc = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
        const int left = CountEntries(tmp);
        if (left != 0) {
            std::fprintf(stderr, "%d entries left in the temporary directory\n", left);
            // Leftover files turn only a success into a failure; an error status from Octave is
            // kept.
            if (rc == 0) rc = 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "octave_driver: %s\n", e.what());
        rc = 1;
    }
    kit_remove();
    return rc;
}
