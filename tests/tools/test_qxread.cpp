// Runs qxdemo and qxread as programs and checks what qxread prints against
// the description of the demo recording (tools/DemoRecording.h), which is
// what qxdemo wrote.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "DemoRecording.h"
#include "qxread/Output.h"
#include "kit/DataStreams.h"
#include "kit/SetupEdit.h"
#include "kit/TempDir.h"

namespace {

// What one program run left behind. The default status of -1 matches none of the exit codes the
// tests expect (0, 1 or 2), so a run that could not be started cannot pass for a successful or a
// properly refused one.
struct Result {
    int status = -1;  // exit status, -1 when the program did not exit normally
    std::string out, err;
};

// Wraps an argument in single quotes for the POSIX shell that popen starts, so spaces, commas and
// double quotes reach the program unchanged. A single quote cannot stand inside such quotes, so it
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'. An empty
// argument becomes '' and still counts as an argument.
std::string Quote(const std::string& s) {
    std::string r = "'";
    for (char c : s) {
        if (c == '\'') r += "'\\''";
        else r += c;
    }
    return r + "'";
}

// Returns the file's bytes unchanged. A file that does not exist gives an empty string and no test
// failure, so a caller that needs to tell a missing file from an empty one has to check in another
// way.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Replaces whatever the file held before. Binary mode and the explicit length keep zero bytes and
// line ends as they are, which matters for the recordings that are read, altered and written back.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

using qxkit::TempDir;

// Runs a program with arguments; stdout is captured through a pipe, stderr
// through a file.
Result RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& errFile) {
    std::string cmd = Quote(program);
    for (const auto& a : args) cmd += " " + Quote(a);
    // The pipe from popen carries only stdout, so stderr goes to a file and the two can be checked
    // apart. Reading stdin from /dev/null means a program that asks for input gets end of file at
    // once instead of waiting on the test's own terminal.
    cmd += " 2>" + Quote(errFile) + " </dev/null";
    Result r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[65536];
    // The loop drains the pipe until end of file before the program is waited for; otherwise a
    // child with more output than the pipe holds would block. Appending with the count n keeps
    // zero bytes, which the stream copies contain.
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    // Waits for the program to end. The error file is read only after this, because until then the
    // program may still be writing to it.
    int st = pclose(p);
    // Takes the exit code out of the wait status. A shell that cannot find the program exits with
    // 127, so a wrong program path shows up as 127 here and not as one of the codes the tests look
    // for.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.err = ReadFile(errFile);
    return r;
}

// Splits at line feeds. A final line feed adds no empty line at the end, so "a\nb\n" gives two
// lines and an empty text gives none; the tests that count rows or error lines rely on this.
std::vector<std::string> Lines(const std::string& s) {
    std::vector<std::string> r;
    std::string line;
    std::istringstream in(s);
    while (std::getline(in, line)) r.push_back(line);
    return r;
}

// Splits one CSV row (fields quoted with "" doubling).
std::vector<std::string> CsvRow(const std::string& line) {
    // Starts with one empty field, because a row has one field more than it has separators: an
    // empty line gives one empty field and "a," gives two.
    std::vector<std::string> r(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (quoted) {
            // The doubled quote has to be tested before the closing quote, since both begin with
            // the same character. The text "say ""hi""" goes through as: open, copy, two quotes
            // become one, copy, two quotes become one, close, which leaves say "hi".
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') r.back() += '"', ++i;
            else if (c == '"') quoted = false;
            else r.back() += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            r.emplace_back();
        } else {
            r.back() += c;
        }
    }
    return r;
}

// Converts a field that must be a number from its first to its last character. Empty text or
// trailing characters record a test failure, but the call still returns what strtod could read:
// "12x" fails the test and gives 12. The caller therefore goes on and may report further
// mismatches.
double ToDouble(const std::string& s) {
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    if (s.empty() || *end != '\0') ADD_FAILURE() << "not a number: '" << s << "'";
    return v;
}

// The raw text of "key": value in one JSON object written on one line (the
// form qxread writes): a number, null, or a string literal with its quotes.
std::string JsonRaw(const std::string& obj, const std::string& key) {
    // The search text includes both quotes and the colon, so a key is not found inside a longer
    // one: "channel_count": does not match within "channel_list_count":. No blank may stand
    // between the colon and the value, and the first match in the text is used.
    const std::string k = "\"" + key + "\":";
    size_t at = obj.find(k);
    if (at == std::string::npos) {
        ADD_FAILURE() << "no key " << key << " in " << obj;
        return "";
    }
    at += k.size();
    size_t end = at;
    if (obj[at] == '"') {
        // Looks for the closing quote and steps over the character after each backslash, so an
        // escaped quote inside the text does not end the literal. The returned piece keeps both
        // outer quotes, which JsonUnescape expects.
        for (end = at + 1; end < obj.size() && obj[end] != '"'; ++end)
            if (obj[end] == '\\') ++end;
        return obj.substr(at, end + 1 - at);
    }
    while (end < obj.size() && obj[end] != ',' && obj[end] != '}' && obj[end] != ']') ++end;
    // A number or null runs up to the next comma, closing brace or closing bracket, none of which
    // belongs to the value.
    return obj.substr(at, end - at);
}

// A JSON string literal's text; \u00XX escapes become the byte XX.
std::string JsonUnescape(const std::string& lit) {
    // These three checks record a failure and let the function go on. An empty result from
    // JsonRaw, which has already reported a missing key, is therefore not usable here: the literal
    // needs at least its two quotes.
    EXPECT_GE(lit.size(), 2u);
    EXPECT_EQ(lit.front(), '"');
    EXPECT_EQ(lit.back(), '"');
    std::string r;
    // Runs from the character after the opening quote to the one before the closing quote. JSON
    // allows neither raw control characters below 0x20 nor bare quotes inside a string, so both
    // count as failures of the program under test, although the character is still copied.
    for (size_t i = 1; i + 1 < lit.size(); ++i) {
        char c = lit[i];
        if (static_cast<unsigned char>(c) < 0x20) ADD_FAILURE() << "unescaped control character in " << lit;
        if (c != '\\') {
            if (c == '"') ADD_FAILURE() << "unescaped quote in " << lit;
            r += c;
            continue;
        }
        // Steps on to the character that the backslash escapes. A quote, a backslash or a slash
        // has no case of its own and stands for itself through the default branch.
        c = lit[++i];
        switch (c) {
            case 'n': r += '\n'; break;
            case 't': r += '\t'; break;
            case 'r': r += '\r'; break;
            case 'b': r += '\b'; break;
            case 'f': r += '\f'; break;
            case 'u': r += char(std::stoi(lit.substr(i + 1, 4), nullptr, 16)); i += 4; break;
            default: r += c;
        }
    }
    return r;
}

std::string JsonText(const std::string& obj, const std::string& key) { return JsonUnescape(JsonRaw(obj, key)); }
// A null value does not parse as a number and fails the test, so a field that may be null has to
// be compared through JsonRaw instead.
double JsonNum(const std::string& obj, const std::string& key) { return ToDouble(JsonRaw(obj, key)); }

// The objects of a JSON array written one object per line.
std::vector<std::string> JsonObjects(const std::string& array) {
    // Each object is taken from its opening brace to the end of the line, so a comma or bracket
    // after the closing brace stays attached. JsonRaw is not disturbed by it, since it stops at
    // the end of the value. Lines without a brace, such as a lone bracket, are passed over.
    std::vector<std::string> r;
    for (const std::string& line : Lines(array)) {
        const size_t a = line.find('{');
        if (a != std::string::npos) r.push_back(line.substr(a));
    }
    return r;
}

// Values agree to a few units in the last place of a double.
::testing::AssertionResult Near(double expected, double actual) {
    // The tolerance is relative for values above 1 and absolute below: 46000.5 may differ by about
    // 4.6e-8, while 0.001 and 0 may differ by 1e-12. A NaN on either side fails, because no
    // comparison with NaN is true.
    const double tol = 1e-12 * std::fmax(1.0, std::fabs(expected));
    if (std::fabs(expected - actual) <= tol) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected " << expected << ", got " << actual;
}

// Stored position of the channel with an index path in the stored list,
// which is the reader's channel index.
int StoredId(const qxkit::Layout& layout, const std::string& index) {
    for (size_t i = 0; i < layout.channels.size(); ++i)
        if (layout.channels[i].index == index) return int(i);
    ADD_FAILURE() << "no stored channel " << index;
    return -1;
}

// What the demo recording holds, from its description.
struct Expected {
    qxdemo::Demo demo;
    std::vector<qxkit::StreamData> streams;
    qxkit::Layout layout;
    // These values only serve to construct the member. The constructor replaces them with the
    // recording's own timeline.
    qxkit::Timeline timeline{100, 20, {}};

    // Build has to come first, because the streams, the layout and the timeline are all taken from
    // the recording it fills.
    Expected() {
        qxdemo::Build(demo);
        streams = demo.rec.Streams();
        layout = demo.rec.layout();
        timeline = demo.rec.timeline();
    }
    // Bytes of a stored stream by its exact name, as text for comparison with a program's output.
    // An unknown name records a failure and gives an empty string.
    std::string stream(const std::string& name) const {
        for (const auto& s : streams)
            if (s.name == name) return std::string(s.bytes.begin(), s.bytes.end());
        ADD_FAILURE() << "no stream " << name;
        return "";
    }
    // Seconds stored over all periods.
    double storedSeconds() const {
        // Adds up the lengths of the periods and leaves out the gaps between them. At 1000
        // positions a second, periods of 1000 and 500 positions give 1.5 s, however far apart they
        // lie. The mean rates of the asynchronous channels are based on this time and not on the
        // span from first start to last stop.
        double t = 0;
        for (const auto& p : timeline.periods()) t += double(p.stop - p.start) / qxdemo::kSampleRate;
        return t;
    }
    // The CAN messages as a reader sees them.
    std::vector<qxkit::AsyncData::Seen> canSeen() const {
        // Starts from the full message list and keeps what InPeriods returns. Sample counts and
        // decoded values have to be compared with this result, since its size may be smaller than
        // that of the message list.
        return qxkit::AsyncData(timeline, 0, qxdemo::kSampleRate, qxkit::dtBytes8, 1, qxdemo::CanMessages())
            .InPeriods();
    }
};

// Built on the first call and shared from then on, so the description is worked out once per test
// process. It is const because the tests share it: a change made by one would alter what the
// others expect.
const Expected& Demo() {
    static const Expected e;
    return e;
}

// One row per channel that qxread lists, as the description gives it.
struct ChannelRow {
    int index;
    std::string name, unit, kind, typeName;
    double rate;  // NaN: none
    int64_t samples;
    std::string description;
};

// Builds the expected rows in the order analog inputs, GPS speed, bits, signals and comment. The
// tests look rows up by name or use their number, and the info test subtracts one from that number
// for the comment, which is listed among the texts. A further text channel here would need that
// subtraction changed too.
std::vector<ChannelRow> ExpectedChannels() {
    const Expected& e = Demo();
    std::vector<ChannelRow> rows;
    for (size_t i = 0; i < qxdemo::AnalogChannels().size(); ++i) {
        const qxdemo::Analog& a = qxdemo::AnalogChannels()[i];
        // The ids in demo.analog run parallel to AnalogChannels(), so the same i picks the
        // description and the channel index. A channel with divider d has a value at one in d
        // positions, hence the rate divided by the divider.
        const int id = e.demo.analog[i];
        rows.push_back({id, a.name, a.unit, "synchronous", "Int16", qxdemo::kSampleRate / a.srDiv,
                        int64_t(e.demo.rec.SyncPositions(id).size()), a.description});
    }
    // An asynchronous channel has no fixed rate, so the expected one is a mean: the values in the
    // description divided by the stored seconds. The sample count comes from what a reader sees,
    // so rate times stored seconds need not equal it.
    rows.push_back({e.demo.gps, "GPS speed", "km/h", "asynchronous", "Float32",
                    double(qxdemo::GpsValues().size()) / e.storedSeconds(),
                    int64_t(e.demo.rec.AsyncSeen(e.demo.gps).size()), "Speed over ground"});
    // The bits are parts of one port and share its divider, so a single count serves them all.
    const int64_t portSamples = int64_t(qxkit::SyncPositions(e.timeline, qxdemo::kPortDiv).size());
    for (const qxdemo::Bit& b : qxdemo::Bits())
        rows.push_back({StoredId(e.layout, b.index), b.name, "", "synchronous", "Int8",
                        qxdemo::kSampleRate / qxdemo::kPortDiv, portSamples, ""});
    // Signals of a port that stores them decoded are doubles.
    for (const qxdemo::Signal& s : qxdemo::Signals())
        rows.push_back({StoredId(e.layout, s.index), s.name, s.unit, "asynchronous", "Float64",
                        double(qxdemo::CanMessages().size()) / e.storedSeconds(), int64_t(e.canSeen().size()), ""});
    // A text has no rate. NAN marks this, and the channel test then expects null in the JSON.
    rows.push_back({e.demo.comment, qxdemo::kCommentName, "", "text", "TextValue", NAN, 1, ""});
    return rows;
}

}  // namespace

// Writes the demo recording once for all tests.
class QxreadTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. A failure of qxdemo is only noted here; SetUp
    // turns it into a failure of each test. The directory is held by a pointer so that it is
    // removed in TearDownTestSuite and not at some point during the destruction of static objects.
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        const Result r = RunProgram(QXDEMO_PATH, {dir_->path()}, dir_->path() + "/qxdemo.err");
        demoStatus_ = r.status;
        demoErr_ = r.err;
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    // Stops a test before its body when the recording was not written, and shows what qxdemo said.
    // Without it, the tests would fail later with errors about a missing file that hide the cause.
    void SetUp() override { ASSERT_EQ(demoStatus_, 0) << "qxdemo failed: " << demoErr_; }

    static std::string Dat() { return dir_->path() + "/demo.dat"; }
    static std::string Qaz() { return dir_->path() + "/demo.qaz"; }
    static std::string Path(const std::string& name) { return dir_->path() + "/" + name; }
    // Each call overwrites the same error file. That is no problem for a test that holds several
    // results, because RunProgram has already copied the text into the result.
    static Result Qxread(const std::vector<std::string>& args) {
        return RunProgram(QXREAD_PATH, args, dir_->path() + "/qxread.err");
    }

    static TempDir* dir_;
    static int demoStatus_;
    static std::string demoErr_;
};

TempDir* QxreadTest::dir_ = nullptr;
// Stays at -1 until qxdemo has run, so SetUp cannot mistake a run that did not happen for a
// success.
int QxreadTest::demoStatus_ = -1;
std::string QxreadTest::demoErr_;

// ---------------------------------------------------------------------------
// Usage and errors: these need no working reader.
// ---------------------------------------------------------------------------

TEST(QxreadUsage, WrongUsageExitsWithTwoAndPrintsUsage) {
    TempDir dir;
    const std::string err = dir.path() + "/err";
    // The test creates none of the files named here. Arguments that were accepted would therefore
    // lead to an attempt to open a missing file and to status 1, so a status of 2 also shows that
    // the arguments are checked first.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate", "x.dat"},
        {"info"},
        {"info", "a.dat", "b.dat"},
        {"samples", "a.dat"},
        {"samples", "a.dat", "0", "--from"},
        {"samples", "a.dat", "0", "--from", "-3"},
        {"samples", "a.dat", "0", "--count", "ten"},
        {"samples", "a.dat", "0", "--json"},
        {"reduced", "a.dat", "0", "--raw"},
        {"export", "a.dat"},
        {"export", "a.dat", "-o"},
        {"channels", "a.dat", "--long"},
        {"info", "a.dat", "--json=yes"},
        {"stream", "a.dat"},
        {"setup"},
    };
    for (const auto& args : cases) {
        std::string shown;
        for (const auto& a : args) shown += " " + a;
        const Result r = RunProgram(QXREAD_PATH, args, err);
        EXPECT_EQ(r.status, 2) << "qxread" << shown;
        EXPECT_NE(r.err.find("usage: qxread"), std::string::npos) << "qxread" << shown << ": " << r.err;
        // The usage text belongs on stderr in these cases. Printed to stdout, it would end up in
        // whatever file or program the output is sent to.
        EXPECT_TRUE(r.out.empty()) << "qxread" << shown;
    }
}

TEST(QxreadUsage, HelpForEveryCommand) {
    TempDir dir;
    const std::string err = dir.path() + "/err";
    for (const char* cmd : {"info", "channels", "events", "headers", "samples", "reduced", "export", "stream", "setup"}) {
        const Result r = RunProgram(QXREAD_PATH, {cmd, "--help"}, err);
        EXPECT_EQ(r.status, 0) << cmd;
        // rfind with position 0 can match only at the start, so this is a prefix test; the same
        // form is used for other outputs below. Help that was asked for goes to stdout with status
        // 0, unlike the usage text after a mistake.
        EXPECT_EQ(r.out.rfind(std::string("usage: qxread ") + cmd, 0), 0u) << cmd << ": " << r.out;
    }
    const Result all = RunProgram(QXREAD_PATH, {"--help"}, err);
    EXPECT_EQ(all.status, 0);
    // The blank after the command's name matters: without it, a line for "streams" would also
    // satisfy the search for "stream".
    for (const char* cmd : {"info", "channels", "events", "headers", "samples", "reduced", "export", "stream", "setup"})
        EXPECT_NE(all.out.find(std::string("qxread ") + cmd + " "), std::string::npos) << cmd;
}

// A file that cannot be opened or read ends in exit status 1 and one line on
// stderr that names the file and the library's status and message.
TEST(QxreadErrors, MissingAndDamagedFiles) {
    TempDir dir;
    const std::string err = dir.path() + "/err";
    const std::string missing = dir.path() + "/no-such-file.dat";
    const std::string garbage = dir.path() + "/garbage.dat";
    WriteFile(garbage, std::string(4096, 'x'));
    const std::string notZip = dir.path() + "/not-a-zip.qaz";
    WriteFile(notZip, std::string(4096, 'y'));

    struct Case {
        std::string file;
        // The library's status as printed in the message. It is not the exit status of qxread,
        // which is 1 in both cases.
        int status;
        const char* message;
    };
    const std::vector<Case> cases = {
        {missing, 2, "Cannot open specified file"},
        {garbage, 4, "File is corrupted or has invalid format"},
    };
    for (const Case& c : cases) {
        // The same failure is tried through five commands, since each of them has to open the file
        // by itself and report in the same form.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"info", c.file}, {"channels", c.file, "--json"}, {"samples", c.file, "0"},
              {"export", c.file, "-o", dir.path() + "/out.csv"}, {"setup", c.file}}) {
            const Result r = RunProgram(QXREAD_PATH, args, err);
            EXPECT_EQ(r.status, 1) << args[0] << " " << c.file;
            const std::string expected =
                "qxread: " + c.file + ": status " + std::to_string(c.status) + ": " + c.message;
            // Only the start of the line is compared, because a detail may follow the library's
            // message, as it does for a damaged signature. The line count below makes sure that
            // nothing else is printed.
            EXPECT_EQ(r.err.rfind(expected, 0), 0u) << r.err;
            EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
        }
    }
    // A zip file name whose content is no zip archive fails with some status
    // of the library, on one line.
    const Result z = RunProgram(QXREAD_PATH, {"info", notZip}, err);
    EXPECT_EQ(z.status, 1);
    EXPECT_EQ(z.err.rfind("qxread: " + notZip + ": status ", 0), 0u) << z.err;
    EXPECT_EQ(Lines(z.err).size(), 1u) << z.err;
}

// ---------------------------------------------------------------------------
// Commands on the demo recording, in both containers.
// ---------------------------------------------------------------------------

TEST_F(QxreadTest, InfoReportsTheMeasurement) {
    const Expected& e = Demo();
    const auto& periods = e.timeline.periods();
    for (const std::string& file : {Dat(), Qaz()}) {
        SCOPED_TRACE(file);
        const Result r = Qxread({"info", file, "--json"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string& j = r.out;
        // These are exact comparisons of doubles, without a tolerance. They hold only if the
        // number is printed with enough digits to read back as the same value.
        EXPECT_EQ(JsonNum(j, "sample_rate"), qxdemo::kSampleRate);
        EXPECT_EQ(JsonNum(j, "start_measure_time_days"), qxdemo::kStartTime);
        // Storing starts at position 0: no offset from the measurement start.
        EXPECT_EQ(periods.front().start, 0);
        EXPECT_EQ(JsonNum(j, "start_store_time_days"), qxdemo::kStartTime);
        // The duration runs from the first start to the last stop and so includes the gaps between
        // storing periods, in contrast to storedSeconds.
        EXPECT_EQ(JsonNum(j, "duration_s"), double(periods.back().stop - periods.front().start) / qxdemo::kSampleRate);
        EXPECT_EQ(JsonNum(j, "storing_mode"), 0);
        EXPECT_EQ(JsonNum(j, "library_version"), 5000003);
        // Analog inputs, GPS speed, the bits and the signals; the port and the
        // message channel are not listed.
        EXPECT_EQ(JsonNum(j, "channel_list_count"), double(ExpectedChannels().size() - 1));
        EXPECT_EQ(JsonNum(j, "complex_list_count"), 0);
        EXPECT_EQ(JsonNum(j, "text_list_count"), 1);
        EXPECT_EQ(JsonNum(j, "binary_list_count"), 0);
        // The count of the Python package and the catalogue: every list.
        EXPECT_EQ(JsonNum(j, "channel_count"), double(ExpectedChannels().size()));
        EXPECT_EQ(JsonNum(j, "header_entry_count"), double(qxdemo::Headers().size()));
        EXPECT_EQ(JsonNum(j, "event_count"), double(qxdemo::ExpectedEvents().size()));
        EXPECT_EQ(JsonNum(j, "storing_periods"), double(periods.size()));
        // Builds the array as it should appear in the output, with the starts in whole seconds.
        // The division drops fractions, so it suits only periods that start on a full second:
        // positions 0 and 5000 at 1000 a second give [0,5.
        std::string starts = "[";
        for (size_t i = 0; i < periods.size(); ++i)
            starts += (i ? "," : "") + std::to_string(periods[i].start / int64_t(qxdemo::kSampleRate));
        EXPECT_NE(j.find("\"storing_period_starts_s\":" + starts + "]"), std::string::npos) << j;

        const Result text = Qxread({"info", file});
        ASSERT_EQ(text.status, 0) << text.err;
        EXPECT_NE(text.out.find("sample rate:"), std::string::npos);
        EXPECT_NE(text.out.find("storing periods:"), std::string::npos);
        EXPECT_NE(text.out.find("46000.5"), std::string::npos) << text.out;
    }
}

TEST_F(QxreadTest, ChannelsListsEveryChannelWithKindRateAndCount) {
    const std::vector<ChannelRow> rows = ExpectedChannels();
    for (const std::string& file : {Dat(), Qaz()}) {
        SCOPED_TRACE(file);
        const Result r = Qxread({"channels", file, "--json"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> objs = JsonObjects(r.out);
        ASSERT_EQ(objs.size(), rows.size()) << r.out;
        for (const ChannelRow& row : rows) {
            SCOPED_TRACE(row.name);
            // Finds the object by its name and not by its place in the list, so the test does not
            // depend on the order of the output. The pointer refers into objs, which must not
            // change while it is in use.
            const std::string* obj = nullptr;
            for (const std::string& o : objs)
                if (JsonText(o, "name") == row.name) obj = &o;
            ASSERT_NE(obj, nullptr);
            EXPECT_EQ(JsonNum(*obj, "index"), row.index);
            EXPECT_EQ(JsonText(*obj, "unit"), row.unit);
            EXPECT_EQ(JsonText(*obj, "kind"), row.kind);
            EXPECT_EQ(JsonText(*obj, "data_type_name"), row.typeName);
            EXPECT_EQ(JsonText(*obj, "description"), row.description);
            EXPECT_EQ(JsonNum(*obj, "samples"), double(row.samples));
            // NaN is unequal to itself and null is not a number, so a channel without a rate is
            // checked by the raw text. The other rates may be quotients and are compared with a
            // tolerance.
            if (std::isnan(row.rate)) EXPECT_EQ(JsonRaw(*obj, "rate"), "null");
            else EXPECT_TRUE(Near(row.rate, JsonNum(*obj, "rate")));
        }
        // The table: a heading and one line per channel.
        const Result t = Qxread({"channels", file});
        ASSERT_EQ(t.status, 0) << t.err;
        const std::vector<std::string> lines = Lines(t.out);
        ASSERT_EQ(lines.size(), rows.size() + 1) << t.out;
        EXPECT_EQ(lines[0].rfind("index", 0), 0u);
        for (const ChannelRow& row : rows) {
            // The index must open the line and be followed by a blank, so that channel 1 is not
            // found in the line of channel 10. Name and kind may stand anywhere after it, which
            // leaves the column widths free.
            bool found = false;
            for (const std::string& l : lines)
                found |= l.rfind(std::to_string(row.index) + " ", 0) == 0 && l.find(row.name) != std::string::npos &&
                         l.find(row.kind) != std::string::npos;
            EXPECT_TRUE(found) << row.name << " in\n" << t.out;
        }
    }
}

TEST_F(QxreadTest, EventsWithTypesTimesAndTexts) {
    const std::vector<qxdemo::ExpectedEvent> expected = qxdemo::ExpectedEvents();
    // The multi-stream file holds 8-bit texts, the zip file UTF-16 texts.
    for (const std::string& file : {Dat(), Qaz()}) {
        SCOPED_TRACE(file);
        const Result r = Qxread({"events", file, "--json"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> objs = JsonObjects(r.out);
        ASSERT_EQ(objs.size(), expected.size()) << r.out;
        // Events are compared position by position, so their order is part of what is checked. The
        // times have to match exactly.
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(JsonNum(objs[i], "type"), expected[i].type) << i;
            EXPECT_EQ(JsonNum(objs[i], "time"), expected[i].time) << i;
            EXPECT_EQ(JsonText(objs[i], "text"), expected[i].text) << i;
        }
        // The notice text holds quotes: escaped in JSON, as they are in the table.
        EXPECT_NE(r.out.find("\\\"valve 3\\\""), std::string::npos);
        const Result t = Qxread({"events", file});
        ASSERT_EQ(t.status, 0) << t.err;
        // One line per event and the heading. An event text printed with a line break in it would
        // raise the count.
        EXPECT_EQ(Lines(t.out).size(), expected.size() + 1);
        EXPECT_NE(t.out.find(expected[4].text), std::string::npos) << t.out;
    }
}

TEST_F(QxreadTest, HeadersWithTheirTexts) {
    const Expected& e = Demo();
    // Numbers are formatted by their type: Int32 as an integer, others with
    // six decimals.
    const std::vector<std::string> texts = {"J. Smith", "42", "21.500000"};
    const Result r = Qxread({"headers", Dat(), "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> objs = JsonObjects(r.out);
    ASSERT_EQ(objs.size(), qxdemo::Headers().size()) << r.out;
    for (size_t i = 0; i < objs.size(); ++i) {
        const qxdemo::Header& h = qxdemo::Headers()[i];
        EXPECT_EQ(JsonText(objs[i], "name"), h.name);
        EXPECT_EQ(JsonText(objs[i], "unit"), h.unit);
        EXPECT_EQ(JsonText(objs[i], "text"), texts[i]);
        EXPECT_EQ(JsonNum(objs[i], "channel_index"), e.demo.headers[i]);
    }
    // The table is read from the zip file and the JSON from the other container, so both
    // containers are covered without running each form on each file.
    const Result t = Qxread({"headers", Qaz()});
    ASSERT_EQ(t.status, 0) << t.err;
    for (const std::string& text : texts) EXPECT_NE(t.out.find(text), std::string::npos) << t.out;
}

// CSV rows "time,value..." without the heading.
std::vector<std::vector<std::string>> CsvBody(const std::string& out, const std::string& heading) {
    // Uses EXPECT and an early return, because the ASSERT macros work only in functions that
    // return void. A wrong heading is recorded and the rows are still returned. The text is split
    // into lines before fields are parsed, so this helper does not suit outputs whose fields
    // contain line breaks.
    std::vector<std::string> lines = Lines(out);
    EXPECT_FALSE(lines.empty());
    if (lines.empty()) return {};
    EXPECT_EQ(lines[0], heading);
    std::vector<std::vector<std::string>> rows;
    for (size_t i = 1; i < lines.size(); ++i) rows.push_back(CsvRow(lines[i]));
    return rows;
}

TEST_F(QxreadTest, SamplesOfAnalogChannelsScaledAndRaw) {
    const Expected& e = Demo();
    for (size_t i = 0; i < qxdemo::AnalogChannels().size(); ++i) {
        const qxdemo::Analog& a = qxdemo::AnalogChannels()[i];
        const int id = e.demo.analog[i];
        SCOPED_TRACE(a.name);
        // The positions at which the channel has a stored value, in rising order. The row number
        // in the output is an index into this list, which is how --from and --count are tied to
        // times.
        const std::vector<int64_t> xs = e.demo.rec.SyncPositions(id);
        struct Range {
            std::vector<std::string> args;
            size_t first, count;
        };
        // Whole channel, a range across the storing gap, and one cut by the
        // end (a start past the end is an error: WrongNamesAndPositions...).
        const size_t gap = size_t(std::lower_bound(xs.begin(), xs.end(), e.timeline.periods()[1].start) - xs.begin());
        const std::vector<Range> ranges = {
            {{}, 0, xs.size()},
            {{"--from", std::to_string(gap - 2), "--count", "5"}, gap - 2, 5},
            {{"--from", std::to_string(xs.size() - 3), "--count", "10"}, xs.size() - 3, 3},
        };
        // Three ranges, two value forms and two ways to name the channel make twelve runs for each
        // analog channel.
        for (const Range& range : ranges) {
            for (bool raw : {false, true}) {
                // By name and by channel index.
                for (const std::string& key : {std::string(a.name), std::to_string(id)}) {
                    std::vector<std::string> args = {"samples", Dat(), key};
                    args.insert(args.end(), range.args.begin(), range.args.end());
                    if (raw) args.push_back("--raw");
                    const Result r = Qxread(args);
                    ASSERT_EQ(r.status, 0) << r.err;
                    const auto rows = CsvBody(r.out, "time,value");
                    ASSERT_EQ(rows.size(), range.count);
                    for (size_t k = 0; k < rows.size(); ++k) {
                        const int64_t x = xs[range.first + k];
                        // The value as stored, before scaling. Raw output has to show it as a
                        // plain integer, so the text itself is compared; scaled output goes
                        // through the channel's scaling and is compared as a number within the
                        // tolerance.
                        const double counts = e.demo.rec.StoredValue(id, x);
                        ASSERT_EQ(rows[k].size(), 2u);
                        ASSERT_TRUE(Near(double(x) / qxdemo::kSampleRate, ToDouble(rows[k][0]))) << "x " << x;
                        if (raw) ASSERT_EQ(rows[k][1], std::to_string(int64_t(counts))) << "x " << x;
                        else ASSERT_TRUE(Near(a.scaled(counts), ToDouble(rows[k][1]))) << "x " << x;
                    }
                }
            }
        }
    }
}

TEST_F(QxreadTest, SamplesOfBitsSignalsAsyncTextAndHeaderChannels) {
    const Expected& e = Demo();
    // Digital bits: the port's bits, every 10 positions.
    const std::vector<int64_t> portXs = qxkit::SyncPositions(e.timeline, qxdemo::kPortDiv);
    for (const qxdemo::Bit& b : qxdemo::Bits()) {
        SCOPED_TRACE(b.name);
        const Result r = Qxread({"samples", Dat(), b.name});
        ASSERT_EQ(r.status, 0) << r.err;
        const auto rows = CsvBody(r.out, "time,value");
        ASSERT_EQ(rows.size(), portXs.size());
        for (size_t k = 0; k < rows.size(); ++k) {
            ASSERT_TRUE(Near(double(portXs[k]) / qxdemo::kSampleRate, ToDouble(rows[k][0])));
            // Shifts the wanted bit down to the lowest place and masks the rest. For a port value
            // of 5 (binary 101), bits 0 and 2 read as 1 and bit 1 reads as 0.
            ASSERT_EQ(ToDouble(rows[k][1]), double((int(qxdemo::PortValue(portXs[k])) >> b.bit) & 1)) << k;
        }
    }
    // CAN signals decoded from the message payloads, at the message times.
    const auto can = e.canSeen();
    for (const std::string& file : {Dat(), Qaz()}) {
        for (const qxdemo::Signal& s : qxdemo::Signals()) {
            SCOPED_TRACE(s.name);
            const Result r = Qxread({"samples", file, s.name});
            ASSERT_EQ(r.status, 0) << r.err;
            const auto rows = CsvBody(r.out, "time,value");
            ASSERT_EQ(rows.size(), can.size());
            for (size_t k = 0; k < rows.size(); ++k) {
                ASSERT_TRUE(Near(can[k].time, ToDouble(rows[k][0]))) << k;
                ASSERT_TRUE(Near(s.decode(uint64_t(can[k].v.at(0))), ToDouble(rows[k][1]))) << k;
            }
        }
    }
    // Asynchronous GPS speed, float32 values at their own times.
    const auto gps = e.demo.rec.AsyncSeen(e.demo.gps);
    const Result g = Qxread({"samples", Qaz(), "GPS speed", "--from", "10", "--count", "20"});
    ASSERT_EQ(g.status, 0) << g.err;
    const auto grows = CsvBody(g.out, "time,value");
    ASSERT_EQ(grows.size(), 20u);
    // Row k of the output is value 10 + k of the channel because of --from 10. The expected value
    // passes through the kit's float32 form first; single precision keeps about seven digits, so
    // an unrounded double could miss the narrow tolerance.
    for (size_t k = 0; k < grows.size(); ++k) {
        EXPECT_TRUE(Near(gps[10 + k].time, ToDouble(grows[k][0]))) << k;
        EXPECT_TRUE(Near(qxkit::StoredComponent(qxkit::dtFloat32, gps[10 + k].v.at(0)), ToDouble(grows[k][1]))) << k;
    }
    // The comment text holds commas, so its CSV field is quoted.
    const Result c = Qxread({"samples", Dat(), qxdemo::kCommentName});
    ASSERT_EQ(c.status, 0) << c.err;
    const auto crows = CsvBody(c.out, "time,text");
    ASSERT_EQ(crows.size(), 1u);
    // Had the text been written without quotes, its commas would split it and the row would have
    // more than two fields. The search below then confirms the quotes in the output itself.
    EXPECT_EQ(crows[0].size(), 2u);
    EXPECT_EQ(crows[0].back(), qxdemo::kCommentText);
    EXPECT_NE(c.out.find(std::string("\"") + qxdemo::kCommentText + "\""), std::string::npos);
    // A numeric header entry reads as one single value.
    const Result h = Qxread({"samples", Dat(), "Test number"});
    ASSERT_EQ(h.status, 0) << h.err;
    const auto hrows = CsvBody(h.out, "time,value");
    ASSERT_EQ(hrows.size(), 1u);
    EXPECT_EQ(ToDouble(hrows[0][1]), 42.0);
}

// The demo's asynchronous channels carry statistics of their values, as a
// recorder writes them: each record's minimum and maximum are those of the
// values delivered in its interval, and a record without a value holds one.
TEST_F(QxreadTest, AsynchronousStatisticsComeFromTheValues) {
    // Length in seconds of the interval that one record covers: one data block.
    const double interval = double(qxdemo::kBlockSize) / qxdemo::kSampleRate;
    for (const std::string name : {"GPS speed", "Engine speed", "Coolant temperature"}) {
        SCOPED_TRACE(name);
        const Result v = Qxread({"samples", Dat(), name});
        const Result r = Qxread({"reduced", Dat(), name});
        ASSERT_EQ(v.status, 0) << v.err;
        ASSERT_EQ(r.status, 0) << r.err;
        const auto values = CsvBody(v.out, "time,value");
        const auto records = CsvBody(r.out, "time,min,max,average,rms");
        ASSERT_FALSE(records.empty());
        // The values and the records both rise in time, so next only moves forward and each record
        // continues where the last one left off. The count of records with values is kept to show
        // at the end that something was compared.
        size_t next = 0, withValues = 0;
        for (const auto& rec : records) {
            const double t0 = ToDouble(rec[0]), mn = ToDouble(rec[1]), mx = ToDouble(rec[2]);
            // Starting values beyond any measured one. If no value falls into the interval, lo
            // stays above hi, which is the sign for an empty record below.
            double lo = 1e300, hi = -1e300;
            while (next < values.size() && ToDouble(values[next][0]) < t0) ++next;
            // The interval includes its start and excludes its end, so a value exactly on a
            // boundary belongs to the later record and is not counted twice.
            for (size_t k = next; k < values.size() && ToDouble(values[k][0]) < t0 + interval; ++k) {
                lo = std::min(lo, ToDouble(values[k][1]));
                hi = std::max(hi, ToDouble(values[k][1]));
            }
            if (lo > hi) {
                ASSERT_EQ(mn, mx) << "record at " << t0;
                continue;
            }
            ++withValues;
            ASSERT_TRUE(Near(lo, mn)) << "record at " << t0 << ": " << lo << " vs " << mn;
            ASSERT_TRUE(Near(hi, mx)) << "record at " << t0 << ": " << hi << " vs " << mx;
        }
        // Keeps the test from passing on empty records alone. With 700 records the integer
        // division gives 233, so at least 234 of them must have held values.
        EXPECT_GT(withValues, records.size() / 3);
    }
}

TEST_F(QxreadTest, ReducedValuesPerDataBlock) {
    const Expected& e = Demo();
    const qxdemo::Analog& a = qxdemo::AnalogChannels()[0];
    const int id = e.demo.analog[0];
    const Result r = Qxread({"reduced", Dat(), a.name});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = CsvBody(r.out, "time,min,max,average,rms");
    // Lists the stored block numbers, one per expected row. The time of a row follows from its
    // block number and not from its row number, because the two part ways once a gap between
    // storing periods has been passed.
    const auto& blocks = e.timeline.stored(0);
    ASSERT_EQ(rows.size(), blocks.size());
    for (size_t k = 0; k < rows.size(); ++k) {
        // Statistics of a single-precision channel are float32; min, max and
        // average are counts that the channel scales, the RMS is stored as is.
        const qxkit::Stats s = qxdemo::AnalogStats(a, blocks[k]);
        const double t = double(blocks[k] * qxdemo::kBlockSize) / qxdemo::kSampleRate;
        ASSERT_EQ(rows[k].size(), 5u);
        ASSERT_TRUE(Near(t, ToDouble(rows[k][0]))) << k;
        ASSERT_TRUE(Near(a.scaled(qxkit::StoredStat(s.min, false)), ToDouble(rows[k][1]))) << k;
        ASSERT_TRUE(Near(a.scaled(qxkit::StoredStat(s.max, false)), ToDouble(rows[k][2]))) << k;
        ASSERT_TRUE(Near(a.scaled(qxkit::StoredStat(s.ave, false)), ToDouble(rows[k][3]))) << k;
        ASSERT_TRUE(Near(qxkit::StoredStat(s.rms, false), ToDouble(rows[k][4]))) << k;
    }
    // Here the channel is named by its index and read from the zip file. Only the times are
    // compared, which is enough to show that --from 298 begins at entry 298 of the block list.
    const Result part = Qxread({"reduced", Qaz(), std::to_string(id), "--from", "298", "--count", "4"});
    ASSERT_EQ(part.status, 0) << part.err;
    const auto prow = CsvBody(part.out, "time,min,max,average,rms");
    ASSERT_EQ(prow.size(), 4u);
    for (size_t k = 0; k < prow.size(); ++k)
        EXPECT_TRUE(Near(double(blocks[298 + k] * qxdemo::kBlockSize) / qxdemo::kSampleRate, ToDouble(prow[k][0])));
}

// Checks an export in wide form: a time column and one column per channel.
void CheckWideExport(const std::string& csv, const std::vector<size_t>& analog) {
    // The list must not be empty, and its channels must share their sample positions, because
    // those of the first one are used for all columns. A failed ASSERT leaves only this helper;
    // the calling test goes on with its next step.
    const Expected& e = Demo();
    std::string heading = "time";
    for (size_t i : analog) heading += std::string(",") + qxdemo::AnalogChannels()[i].name;
    const auto rows = CsvBody(csv, heading);
    const std::vector<int64_t> xs = e.demo.rec.SyncPositions(e.demo.analog[analog[0]]);
    ASSERT_EQ(rows.size(), xs.size());
    for (size_t k = 0; k < rows.size(); ++k) {
        ASSERT_EQ(rows[k].size(), analog.size() + 1) << k;
        ASSERT_TRUE(Near(double(xs[k]) / qxdemo::kSampleRate, ToDouble(rows[k][0]))) << k;
        // Column 0 is the time, so the value of channel c stands in column c + 1.
        for (size_t c = 0; c < analog.size(); ++c) {
            const qxdemo::Analog& a = qxdemo::AnalogChannels()[analog[c]];
            ASSERT_TRUE(Near(a.scaled(e.demo.rec.StoredValue(e.demo.analog[analog[c]], xs[k])),
                             ToDouble(rows[k][c + 1])))
                << a.name << " row " << k;
        }
    }
}

TEST_F(QxreadTest, ExportOfChannelsSharingARateInChunks) {
    const Expected& e = Demo();
    // Acceleration and strain share 1000 values a second and hold more
    // samples than one read of the default chunk.
    ASSERT_GT(e.demo.rec.SyncPositions(e.demo.analog[0]).size(), 65536u);
    // The chunk size is a matter of memory and must not show in the result, so each run is
    // compared with the same expected rows. A chunk of 7 gives very many boundaries, and 1000
    // gives a moderate number.
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{}, {"--chunk", "1000"}, {"--chunk", "65536"}, {"--chunk", "7"}}) {
        std::string shown;
        for (const auto& x : extra) shown += " " + x;
        SCOPED_TRACE("export" + shown);
        const std::string out = Path("wide.csv");
        std::vector<std::string> args = {"export", Dat(), "-o", out, "--channels", "Acceleration,Strain"};
        args.insert(args.end(), extra.begin(), extra.end());
        const Result r = Qxread(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.out.empty());
        // The numbers are places in AnalogChannels(), and the heading check ties them to the names
        // passed on the command line.
        CheckWideExport(ReadFile(out), {0, 1});
    }
}

TEST_F(QxreadTest, ExportInLongForm) {
    const Expected& e = Demo();
    // Each channel of the channel list with its rows (time, value) as the kit
    // wrote them, in list order.
    struct Col {
        std::string name;
        std::vector<std::pair<double, double>> rows;
    };
    // Filled in the order of the channel list: analog inputs, GPS speed, bits, signals. The checks
    // below pick columns by their place in this list, so a change in the order or number of demo
    // channels shifts those numbers.
    std::vector<Col> cols;
    for (size_t i = 0; i < qxdemo::AnalogChannels().size(); ++i) {
        const qxdemo::Analog& a = qxdemo::AnalogChannels()[i];
        const int id = e.demo.analog[i];
        Col c{a.name, {}};
        for (int64_t x : e.demo.rec.SyncPositions(id))
            c.rows.push_back({double(x) / qxdemo::kSampleRate, a.scaled(e.demo.rec.StoredValue(id, x))});
        cols.push_back(c);
    }
    Col gps{"GPS speed", {}};
    for (const auto& s : e.demo.rec.AsyncSeen(e.demo.gps))
        gps.rows.push_back({s.time, qxkit::StoredComponent(qxkit::dtFloat32, s.v.at(0))});
    cols.push_back(gps);
    for (const qxdemo::Bit& b : qxdemo::Bits()) {
        Col c{b.name, {}};
        for (int64_t x : qxkit::SyncPositions(e.timeline, qxdemo::kPortDiv))
            c.rows.push_back({double(x) / qxdemo::kSampleRate, double((int(qxdemo::PortValue(x)) >> b.bit) & 1)});
        cols.push_back(c);
    }
    for (const qxdemo::Signal& sig : qxdemo::Signals()) {
        Col c{sig.name, {}};
        for (const auto& m : e.canSeen()) c.rows.push_back({m.time, sig.decode(uint64_t(m.v.at(0)))});
        cols.push_back(c);
    }
    // Walks through the rows with one running position, channel after channel in the order of
    // which. The bound is tested before each access, and the last comparison catches rows left
    // over after the expected ones. A failed ASSERT ends the lambda and not the test.
    auto check = [&](const std::string& csv, const std::vector<size_t>& which) {
        const auto rows = CsvBody(csv, "channel,time,value");
        size_t at = 0;
        for (size_t c : which) {
            for (const auto& [t, v] : cols[c].rows) {
                ASSERT_LT(at, rows.size());
                const auto& row = rows[at++];
                ASSERT_EQ(row.size(), 3u);
                ASSERT_EQ(row[0], cols[c].name);
                ASSERT_TRUE(Near(t, ToDouble(row[1]))) << cols[c].name << " " << t;
                ASSERT_TRUE(Near(v, ToDouble(row[2]))) << cols[c].name << " " << t;
            }
        }
        EXPECT_EQ(at, rows.size());
    };
    // By default every channel of the channel list with one value per
    // sample, asynchronous ones included; their times differ, so the rows
    // are channel,time,value in channel list order.
    const std::string all = Path("all.csv");
    Result r = Qxread({"export", Dat(), "-o", all, "--chunk", "5000"});
    ASSERT_EQ(r.status, 0) << r.err;
    check(ReadFile(all), {0, 1, 2, 3, 4, 5, 6, 7, 8});
    // --long also for channels that share a rate.
    const std::string two = Path("two.csv");
    // The channels are named against their list order, Door open (6) before Supply voltage (2),
    // and the rows must follow the command line. Both can share one time column, so --long is what
    // forces this form.
    r = Qxread({"export", Qaz(), "-o", two, "--long", "--channels", "Door open,Supply voltage"});
    ASSERT_EQ(r.status, 0) << r.err;
    check(ReadFile(two), {6, 2});
}

TEST_F(QxreadTest, ExportRefusesWhatItCannotWrite) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // These command lines are well formed and fail only on what the recording holds, which is why
    // status 1 is expected and not the 2 of wrong usage. In the second case one valid name does
    // not save the export.
    const std::vector<Case> cases = {
        {{"--channels", qxdemo::kCommentName}, "has no numeric samples"},
        {{"--channels", "Acceleration,No such channel"}, "no channel named 'No such channel'"},
        {{"--channels", "999"}, "no channel with index 999"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"export", Dat(), "-o", Path("refused.csv")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = Qxread(args);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    const Result r = Qxread({"export", Dat(), "-o", Path("no/such/dir/out.csv")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot create"), std::string::npos) << r.err;
}

TEST_F(QxreadTest, StreamAndSetupCopyTheStoredBytes) {
    const Expected& e = Demo();
    const std::string setup = e.stream("SETUP___");
    struct Case {
        std::string file;
        std::vector<std::string> args;
        std::string bytes;
    };
    // The zip container stores the event texts as UTF-16, so its events stream differs from the
    // one in the description. The expected bytes are built here from the same events.
    qxkit::EventStream utf16;
    utf16.utf16 = true;
    utf16.events = e.demo.events;
    const qxkit::Bytes zipEvents = utf16.bytes();
    const std::vector<Case> cases = {
        {Dat(), {"setup"}, setup},
        {Qaz(), {"setup"}, setup},
        {Dat(), {"stream", "SETUP___"}, setup},
        {Dat(), {"stream", "EVENTS__"}, e.stream("EVENTS__")},
        {Qaz(), {"stream", "EVENTS__"}, std::string(zipEvents.begin(), zipEvents.end())},
        {Dat(), {"stream", "SVDATA2"}, e.stream("SVDATA2")},
        {Dat(), {"stream", "DBDATA"}, e.stream("DBDATA")},
    };
    for (const Case& c : cases) {
        // Puts the file between the command and the remaining arguments, where qxread expects it.
        std::vector<std::string> args = {c.args[0], c.file};
        args.insert(args.end(), c.args.begin() + 1, c.args.end());
        const Result r = Qxread(args);
        ASSERT_EQ(r.status, 0) << r.err;
        // The size is compared on its own to give a readable failure. The contents are compared
        // inside EXPECT_TRUE, because EXPECT_EQ would print both binary streams in full when they
        // differ.
        EXPECT_EQ(r.out.size(), c.bytes.size()) << args[0] << " " << (args.size() > 2 ? args[2] : "");
        EXPECT_TRUE(r.out == c.bytes) << args[0] << " " << (args.size() > 2 ? args[2] : "");
    }
    // Stream names are exact: SETUP without its padding underscores is a different name. The whole
    // line is compared, so the library's message must be kept letter for letter, spelling
    // included.
    const Result missing = Qxread({"stream", Dat(), "SETUP"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "qxread: " + Dat() + ": status 1: Virutal stream does not exist\n");
}

TEST_F(QxreadTest, UnknownChannelsAndDamagedDemoFiles) {
    const Result name = Qxread({"samples", Dat(), "acceleration"});  // names are exact
    EXPECT_EQ(name.status, 1);
    EXPECT_NE(name.err.find("no channel named 'acceleration'"), std::string::npos) << name.err;
    // A negative number is taken as a channel index that does not exist. It must not be mistaken
    // for an option, which would end in status 2.
    const Result index = Qxread({"reduced", Dat(), "-5"});
    EXPECT_EQ(index.status, 1);
    EXPECT_NE(index.err.find("no channel with index -5"), std::string::npos) << index.err;

    // The demo file cut short, and with its header's magic damaged.
    const std::string bytes = ReadFile(Dat());
    const std::string cut = Path("cut.dat");
    WriteFile(cut, bytes.substr(0, bytes.size() / 3));
    std::string bad = bytes;
    // Flips a single bit in the fourth byte and leaves the length and the rest of the file alone,
    // so only the signature check can object.
    bad[3] ^= 0x20;
    const std::string magic = Path("magic.dat");
    WriteFile(magic, bad);
    const std::string corrupt = ": status 4: File is corrupted or has invalid format: ";
    const Result m = Qxread({"channels", magic});
    EXPECT_EQ(m.status, 1);
    EXPECT_EQ(m.err, "qxread: " + magic + corrupt + "no container signature at the start of the file\n");
    const Result c = Qxread({"channels", cut});
    EXPECT_EQ(c.status, 1);
    // Ends the comparison before the byte number, which depends on where the shortened file stops.
    EXPECT_EQ(c.err.rfind("qxread: " + cut + corrupt + "damaged container at byte ", 0), 0u) << c.err;
}

// Complex, binary and array channels, in a small recording of their own.
TEST(QxreadKinds, ComplexBinaryAndArrayChannels) {
    TempDir dir;
    const std::string err = dir.path() + "/err";
    qxkit::Recording rec;
    rec.periods = {{0, 2000}};
    // The function gives the real part for component 0 and the imaginary part for component 1. At
    // position 8 it stores 4 and -2, which the scale of 2 turns into 8 and -4. The two parts
    // differ in sign and size, so swapped columns would be noticed.
    const int complexId = rec.Sync(
        qxkit::Channel("Math;0;0").name("Impedance").unit("Ohm").used(true).dataType(qxkit::dtComplexFloat32).scale(2),
        [](int64_t x, int e) { return e == 0 ? 0.5 * double(x) : -0.25 * double(x); });
    std::vector<std::pair<double, qxkit::Bytes>> payloads;
    // The payloads are 10, 17, 24, 31 and 38 bytes long. Different lengths make each position
    // depend on all payloads before it: 0, 10, 27, 51 and 82.
    for (int k = 0; k < 5; ++k) payloads.push_back({0.3 * k + 0.01, qxkit::Bytes(size_t(10 + 7 * k), uint8_t(k))});
    const int binaryId = rec.Binary(qxkit::Channel("Math;0;1").name("Frames").used(true), payloads);
    std::vector<qxkit::AsyncValue> spectra;
    // Four values per sample, to match the axis of size 4 below. The times are 0.25 s apart and
    // start at 0.05 s.
    for (int k = 0; k < 6; ++k) spectra.push_back({0.25 * k + 0.05, {1.0 * k, 2.0 * k, 3.0 * k, 4.5}});
    const int arrayId = rec.Async(qxkit::Channel("Math;0;2")
                                      .name("Spectrum")
                                      .used(true)
                                      .async(true)
                                      .firstAsyncIBLevel(0)
                                      .dataType(qxkit::dtFloat32)
                                      .axis(qxkit::Axis::Linear(4, 0.0, 10.0))
                                      .asyncSamples(int64_t(spectra.size())),
                                  spectra);
    const std::string file = dir.path() + "/kinds.dat";
    rec.WriteMultiStream(file);

    const Result list = RunProgram(QXREAD_PATH, {"channels", file, "--json"}, err);
    ASSERT_EQ(list.status, 0) << list.err;
    const std::vector<std::string> objs = JsonObjects(list.out);
    ASSERT_EQ(objs.size(), 3u) << list.out;
    const std::vector<std::pair<int, std::string>> kinds = {
        {complexId, "complex"}, {binaryId, "binary"}, {arrayId, "array"}};
    // Looks each channel up by the index the recording gave it, so the order of the list is not
    // tested here.
    for (const auto& k : kinds) {
        bool found = false;
        for (const std::string& o : objs)
            if (JsonNum(o, "index") == k.first) {
                found = true;
                EXPECT_EQ(JsonText(o, "kind"), k.second) << o;
            }
        EXPECT_TRUE(found) << k.second;
    }

    // Complex samples: time,re,im, scaled or raw.
    const std::vector<int64_t> xs = rec.SyncPositions(complexId);
    for (bool raw : {false, true}) {
        std::vector<std::string> args = {"samples", file, "Impedance", "--from", "10", "--count", "50"};
        if (raw) args.push_back("--raw");
        const Result r = RunProgram(QXREAD_PATH, args, err);
        ASSERT_EQ(r.status, 0) << r.err;
        const auto rows = CsvBody(r.out, "time,re,im");
        ASSERT_EQ(rows.size(), 50u);
        // Raw output leaves out the channel's scale of 2, so the same stored values are expected
        // once as they are and once doubled.
        const double f = raw ? 1.0 : 2.0;
        for (size_t k = 0; k < rows.size(); ++k) {
            const int64_t x = xs[10 + k];
            ASSERT_EQ(rows[k].size(), 3u);
            EXPECT_TRUE(Near(double(x) / rec.sampleRate, ToDouble(rows[k][0])));
            EXPECT_TRUE(Near(f * rec.StoredValue(complexId, x, 0), ToDouble(rows[k][1]))) << k;
            EXPECT_TRUE(Near(f * rec.StoredValue(complexId, x, 1), ToDouble(rows[k][2]))) << k;
        }
    }

    // Binary samples: where each payload lies in the payload stream.
    const Result b = RunProgram(QXREAD_PATH, {"samples", file, "Frames"}, err);
    ASSERT_EQ(b.status, 0) << b.err;
    const auto brows = CsvBody(b.out, "time,position,length");
    const auto seen = rec.AsyncSeen(binaryId);
    ASSERT_EQ(brows.size(), payloads.size());
    ASSERT_EQ(seen.size(), payloads.size());
    // Running sum of the payload lengths. The payloads lie one after the other, so it is the
    // expected position of the next one.
    int64_t at = 0;
    for (size_t k = 0; k < brows.size(); ++k) {
        EXPECT_TRUE(Near(seen[k].time, ToDouble(brows[k][0])));
        EXPECT_EQ(brows[k][1], std::to_string(at));
        EXPECT_EQ(brows[k][2], std::to_string(payloads[k].second.size()));
        at += int64_t(payloads[k].second.size());
    }

    // An asynchronous array channel: one column per array element.
    const Result a = RunProgram(QXREAD_PATH, {"samples", file, "Spectrum"}, err);
    ASSERT_EQ(a.status, 0) << a.err;
    const auto arows = CsvBody(a.out, "time,value0,value1,value2,value3");
    const auto aseen = rec.AsyncSeen(arrayId);
    ASSERT_EQ(arows.size(), aseen.size());
    for (size_t k = 0; k < arows.size(); ++k) {
        ASSERT_EQ(arows[k].size(), 5u);
        EXPECT_TRUE(Near(aseen[k].time, ToDouble(arows[k][0])));
        // Exact equality works here because the small whole numbers and 4.5 have an exact float32
        // form, so storing them loses nothing.
        for (size_t e = 0; e < 4; ++e) EXPECT_EQ(ToDouble(arows[k][e + 1]), aseen[k].v.at(e)) << k << " " << e;
    }
}

// ---------------------------------------------------------------------------
// Conversion to HDF5, MAT and CSV: what qxread adds around the export library
// ---------------------------------------------------------------------------

namespace {

TEST_F(QxreadTest, InfoGivesStartTimesAsIso8601) {
    // The demo starts at day 46000.5 of the scale that counts from 1899-12-30.
    ASSERT_EQ(qxdemo::kStartTime, 46000.5);
    const Result j = Qxread({"info", Dat(), "--json"});
    ASSERT_EQ(j.status, 0) << j.err;
    EXPECT_EQ(JsonText(j.out, "start_measure_time"), "2025-12-09T12:00:00.000000Z");
    EXPECT_EQ(JsonText(j.out, "start_store_time"), "2025-12-09T12:00:00.000000Z");
    EXPECT_EQ(JsonNum(j.out, "start_measure_time_days"), qxdemo::kStartTime);
    const Result t = Qxread({"info", Dat()});
    ASSERT_EQ(t.status, 0) << t.err;
    EXPECT_NE(t.out.find("start of measurement:         2025-12-09T12:00:00.000000Z\n"), std::string::npos) << t.out;
}

TEST_F(QxreadTest, ExportWithAbsoluteTimes) {
    const std::string rel = Path("rel.csv"), abs = Path("abs.csv");
    // Both exports are the same except for the time option, so the rows can be compared one to
    // one: equal headings and equal values, with only the first column in another form.
    for (const auto& args : {std::vector<std::string>{"export", Dat(), "-o", rel, "--channels", "Supply voltage"},
                             {"export", Dat(), "-o", abs, "--channels", "Supply voltage", "--time", "absolute"}}) {
        const Result r = Qxread(args);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    const auto relRows = Lines(ReadFile(rel)), absRows = Lines(ReadFile(abs));
    ASSERT_EQ(relRows.size(), absRows.size());
    ASSERT_GT(relRows.size(), 100u);
    EXPECT_EQ(absRows[0], relRows[0]);
    // Checks one row in 97, which spreads the checks over the whole export without formatting
    // every row.
    for (size_t i = 1; i < relRows.size(); i += 97) {
        const auto r = CsvRow(relRows[i]), a = CsvRow(absRows[i]);
        ASSERT_EQ(r.size(), 2u);
        ASSERT_EQ(a.size(), 2u);
        EXPECT_EQ(a[1], r[1]);
        // Seconds from the start at 12:00 on the demo's day.
        const long long us = std::llround(ToDouble(r[0]) * 1e6);
        char want[64];
        std::snprintf(want, sizeof want, "2025-12-09T12:%02lld:%02lld.%06lldZ", us / 60000000, us / 1000000 % 60,
                      us % 1000000);
        EXPECT_EQ(a[0], want) << relRows[i];
    }
}

TEST_F(QxreadTest, ExportWritesHdf5AndMatByExtensionOrFormat) {
    struct Case {
        std::string out;
        std::vector<std::string> extra;
        std::string magic;  // first bytes of the written file
    };
    // The extension picks the format unless --format does, as for demo.data. In the strings, the
    // hex escape ends before the H, because H is no hex digit, so the four expected bytes are 0x89
    // and the letters HDF. The last case writes over the file of the first.
    const std::vector<Case> cases = {
        {"demo.h5", {}, "\x89HDF"},
        {"demo.mat", {}, "MATLAB 5.0 MAT-file"},
        {"demo.data", {"--format", "hdf5"}, "\x89HDF"},
        {"demo.h5", {"--no-compress", "--raw", "--reduced", "0", "--channels", "Acceleration,GPS speed"}, "\x89HDF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        std::vector<std::string> args = {"export", Dat(), "-o", Path(c.out)};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const Result r = Qxread(args);
        ASSERT_EQ(r.status, 0) << r.err;
        // A complete export has nothing to report. Channels that had to be left out would be named
        // here.
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(ReadFile(Path(c.out)).substr(0, c.magic.size()), c.magic);
    }
    // Options that do not fit the format are wrong usage, not ignored.
    const std::vector<std::vector<std::string>> refused = {
        {"-o", Path("demo.txt")}, {"-o", Path("x.csv"), "--raw"}, {"-o", Path("x.h5"), "--time", "absolute"},
        {"-o", Path("x.mat"), "--long"}, {"-o", Path("x.h5"), "--format", "xls"},
        {"-o", Path("x.h5"), "--reduced", "6"}, {"-o", Path("x.h5"), "--reduced", "-1"},
        {"-o", Path("x.h5"), "--reduced", "1x"}, {"-o", Path("x.h5"), "--reduced"},
        {"-o", Path("x.mat"), "--reduced", "0"}, {"-o", Path("x.csv"), "--reduced", "0"}};
    for (const auto& extra : refused) {
        std::vector<std::string> args = {"export", Dat()};
        args.insert(args.end(), extra.begin(), extra.end());
        const Result bad = Qxread(args);
        EXPECT_EQ(bad.status, 2) << extra.back();
        EXPECT_NE(bad.err.find("usage:"), std::string::npos) << bad.err;
    }
}

TEST_F(QxreadTest, FailedExportsLeaveNoOutputAndExitWithOne) {
    // A directory of its own, so that its entries can be counted at the end. The error file of the
    // runs lies in the directory of the fixture and does not disturb the count.
    TempDir dir;
    // A source cut off in the middle of its data.
    const std::string whole = ReadFile(Dat());
    const std::string cut = dir.file("cut.dat");
    // Keeps the first half, so the start of the file is intact and the damage lies further in.
    WriteFile(cut, whole.substr(0, whole.size() / 2));
    // A folder that is a file cannot hold the output.
    WriteFile(dir.file("plain"), "x");
    struct Case {
        std::string source, out;
    };
    const std::vector<Case> cases = {
        {cut, dir.file("cut.h5")},
        {cut, dir.file("cut.mat")},
        {cut, dir.file("cut.csv")},
        {Dat(), dir.file("plain/out.h5")},
        {Dat(), dir.file("plain/out.mat")},
        {Dat(), dir.file("plain/out.csv")},
        {Dat(), dir.file("missing/out.h5")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        const Result r = Qxread({"export", c.source, "-o", c.out});
        EXPECT_EQ(r.status, 1);
        EXPECT_FALSE(r.err.empty());
    }
    // Nothing but the two files the test wrote.
    EXPECT_EQ(dir.entries(), 2u);
}

// A CAN port that stores its messages undecoded: its signal is left out of
// HDF5, MAT and CSV exports and named on standard error; --strict fails.
TEST(QxreadCan, ExportLeavesOutChannelsTheLibraryCannotDecode) {
    TempDir dir;
    const std::string err = dir.file("err");
    qxkit::Recording rec;
    rec.periods = {{0, 1000}};
    // An ordinary channel beside the CAN signal, so the export still has something to write after
    // the signal has been left out.
    rec.Sync(qxkit::Channel("Math;0;0").name("Plain").used(true).dataType(qxkit::dtFloat32),
             [](int64_t x, int) { return double(x % 7); });
    qxkit::Channel msg = qxkit::Channel("CAN;0;1").used(true).name("Msg").async(true).dlc(8).ibTimeStampsOnly();
    qxkit::Channel sig = qxkit::Channel("CAN;0;1;6").used(true).name("Sig").async(true).decoded().noIndexElement();
    qxkit::XmlNode message = msg.node("Message");
    message.add(sig.node().add("UniqueId", "6"));
    qxkit::XmlNode port("Port");
    // The setting the test is about: the port keeps raw messages, so the values of the signal
    // would have to be decoded on reading.
    port.add("StoreDecoded", false).add(message);
    rec.Device(qxkit::DeviceNode("CAN").add(port));
    rec.AsyncDataOf("CAN;0;1", qxkit::dtBytes8, 0, {{0.25, {3.0}}});
    const std::string file = dir.file("can.dat");
    rec.WriteMultiStream(file);
    for (const char* out : {"can.h5", "can.mat", "can.csv"}) {
        SCOPED_TRACE(out);
        const Result r = RunProgram(QXREAD_PATH, {"export", file, "-o", dir.file(out)}, err);
        EXPECT_EQ(r.status, 0) << r.err;
        // By default the export succeeds with status 0, and the note on stderr is the only sign
        // that a channel is missing. The size check below makes sure that the remaining channel
        // was written.
        EXPECT_NE(r.err.find("left out Sig: Feature or operation not supported on CAN channel"), std::string::npos)
            << r.err;
        EXPECT_GT(ReadFile(dir.file(out)).size(), 100u);
        const std::string strictOut = std::string("strict-") + out;
        const Result strict = RunProgram(QXREAD_PATH, {"export", file, "-o", dir.file(strictOut), "--strict"}, err);
        EXPECT_EQ(strict.status, 1);
        EXPECT_NE(strict.err.find("CAN"), std::string::npos) << strict.err;
        // ReadFile gives an empty text for a missing file too, so this accepts no file as well as
        // an empty one, but no partial export.
        EXPECT_TRUE(ReadFile(dir.file(strictOut)).empty());
    }
}

// Names and texts with separators, quotes and line breaks, read back by
// Python's csv module.
TEST(QxreadCsv, QuotingSurvivesPythonsCsvReader) {
    TempDir dir;
    // (The setup document is XML, which reads every line end as "\n".)
    const std::vector<std::string> names = {"plain", "a,b", "say \"hi\"", "two\nlines", "all, \"of\"\nit"};
    const std::string text = "dry, \"wet\"\nand done";
    qxkit::Recording rec;
    rec.periods = {{0, 500}};
    // Each function captures its own copy of i, because it may be called after the loop has moved
    // on. The channels have equal positions, so the export without --long puts them side by side
    // and their names into the heading.
    for (size_t i = 0; i < names.size(); ++i)
        rec.Sync(qxkit::Channel("Math;0;" + std::to_string(i)).name(names[i]).used(true).dataType(qxkit::dtFloat64),
                 [i](int64_t x, int) { return double(x) * double(i + 1); });
    rec.SingleText(qxkit::Channel("Math;1;0").name("Remark").used(true).singleValue(true), text);
    const std::string src = dir.file("quoting.dat");
    rec.WriteMultiStream(src);

    const std::string wide = dir.file("wide.csv"), longForm = dir.file("long.csv"), texts = dir.file("text.csv");
    const std::string err = dir.file("err");
    ASSERT_EQ(RunProgram(QXREAD_PATH, {"export", src, "-o", wide}, err).status, 0);
    ASSERT_EQ(RunProgram(QXREAD_PATH, {"export", src, "-o", longForm, "--long"}, err).status, 0);
    const Result t = RunProgram(QXREAD_PATH, {"samples", src, "Remark"}, err);
    ASSERT_EQ(t.status, 0) << t.err;
    WriteFile(texts, t.out);

    // The script prints what it read, one field per line as a JSON string.
    const std::string script = dir.file("read.py");
    // The file is opened with newline='' so that the csv module itself handles line breaks inside
    // fields. For the long form, set() removes repeated names but loses their order, and sorting
    // by first occurrence brings it back. Output as JSON strings keeps a field with a line break
    // on one line, so Lines can split the result.
    WriteFile(script,
              "import csv, json, sys\n"
              "kind, path = sys.argv[1], sys.argv[2]\n"
              "rows = list(csv.reader(open(path, newline='', encoding='utf-8')))\n"
              "if kind == 'wide': out = rows[0][1:]\n"
              "elif kind == 'long': out = sorted(set(r[0] for r in rows[1:]), key=[r[0] for r in rows[1:]].index)\n"
              "else: out = [r[1] for r in rows[1:]]\n"
              "for f in out: print(json.dumps(f, ensure_ascii=False))\n");
    struct Case {
        const char* kind;
        std::string path;
        std::vector<std::string> want;
    };
    const std::vector<Case> cases = {{"wide", wide, names}, {"long", longForm, names}, {"text", texts, {text}}};
    // Names and text must come back exactly and in order. JsonUnescape undoes only the JSON layer
    // that the script added, so what is compared is what Python read from the CSV.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const Result r = RunProgram(PYTHON3_PATH, {script, c.kind, c.path}, err);
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> got;
        for (const std::string& line : Lines(r.out)) got.push_back(JsonUnescape(line));
        EXPECT_EQ(got, c.want);
    }
}

}  // namespace

// --reduced LEVEL: a channel whose first IB level is above LEVEL is an error
// that names the channel and leaves no output; a level all channels have
// exports.
TEST(QxreadReduced, ALevelBelowAChannelsFirstLevelFailsWithOne) {
    TempDir dir;
    qxkit::Recording rec;
    // Two levels exist in the file, so level 1 is a valid request. The channel Late starts at
    // level 1 and has nothing at level 0, while the channel Level is there to show that one unfit
    // channel is enough to fail the export.
    rec.ibLevels = 2;
    rec.periods = {{0, 3000}};
    rec.Sync(qxkit::Channel("Math;0;0").name("Level").used(true).dataType(qxkit::dtFloat32),
             [](int64_t x, int) { return double(x % 9); });
    rec.Async(qxkit::Channel("Math;0;1").name("Late").used(true).dataType(qxkit::dtFloat32).async(true)
                  .firstAsyncIBLevel(1),
              {{0.5, {1.0}}, {2.5, {2.0}}});
    const std::string src = dir.file("late.dat");
    rec.WriteMultiStream(src);
    const std::string err = dir.file("err");
    const Result bad = RunProgram(QXREAD_PATH, {"export", src, "-o", dir.file("zero.h5"), "--reduced", "0"}, err);
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("'Late'"), std::string::npos) << bad.err;
    EXPECT_NE(bad.err.find("IB level 0"), std::string::npos) << bad.err;
    // The stream cannot be opened when the file does not exist, so this proves absence, where
    // ReadFile could not tell a missing file from an empty one.
    EXPECT_FALSE(std::ifstream(dir.file("zero.h5")).good());
    const Result good = RunProgram(QXREAD_PATH, {"export", src, "-o", dir.file("one.h5"), "--reduced", "1"}, err);
    EXPECT_EQ(good.status, 0) << good.err;
    EXPECT_EQ(ReadFile(dir.file("one.h5")).substr(0, 4), "\x89HDF");
}

// A setup that claims 2^27 values per sample for a single value stored with
// three: HDF5 and MAT exports end with a clear error and exit 1, no output.
TEST(QxreadExportDamage, ImplausibleArrayWidthExitsWithOne) {
    TempDir dir;
    qxkit::Recording rec;
    rec.periods = {{0, 1000}};
    rec.Sync(qxkit::Channel("Math;0;0").name("Plain").used(true).dataType(qxkit::dtFloat32),
             [](int64_t x, int) { return double(x % 9); });
    rec.Single(qxkit::Channel("Math;0;1").name("Wide").used(true).dataType(qxkit::dtFloat64).singleValue(true)
                   .arrayFlags(true, false).axis(qxkit::Axis::Linear(3, 0, 1)),
               {1.0, 2.0, 3.0});
    // The streams are taken out of the recording first and the setup is altered in them
    // afterwards, so that only the claimed size is wrong and the stored data stays at three
    // values.
    std::vector<qxkit::StreamData> streams = rec.Streams();
    // 134217728 is 2^27. At 8 bytes per double, a reader that believed the claim would ask for
    // 2^30 bytes, one gibibyte, for a single sample.
    qxkit::ReplaceInSetup(streams, "<Size>3</Size>", "<Size>134217728</Size>");
    const std::string src = dir.file("wide.dat");
    // The altered streams are written directly with the container writer, since writing through
    // the recording would not use them.
    qxkit::MultiStreamWriter w(4);
    w.header(rec.header).add(streams);
    w.write(src);
    const std::string err = dir.file("err");
    for (const char* out : {"wide.h5", "wide.mat"}) {
        SCOPED_TRACE(out);
        const Result r = RunProgram(QXREAD_PATH, {"export", src, "-o", dir.file(out)}, err);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("'Wide'"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("values per sample"), std::string::npos) << r.err;
        EXPECT_FALSE(std::ifstream(dir.file(out)).good());
    }
}

// CSV rows are the samples the reads deliver. The second storing period
// starts between multiples of 4, so the divider-4 channel in a stream of its
// own delivers one value less than it counts and at other positions than the
// one in the data blocks; the asynchronous channel has a value exactly at
// the storing stop, which reads deliver and counts leave out.
TEST(QxreadCsv, RowsAreTheDeliveredSamples) {
    TempDir dir;
    qxkit::Recording rec;
    rec.sampleRate = 1024.0;
    rec.blockSize = 128;
    // The second period starts at 3075, which is 4 * 768 + 3. In the data blocks the divider-4
    // samples lie at 3076, 3080 and so on up to 4608, which makes 384 values; the separate stream
    // has 1535 / 4 = 383.
    rec.periods = {{0, 1024}, {3075, 4610}};
    const double stop = 4610.0 / 1024.0;
    const int common = rec.Sync(qxkit::Channel("Math;0;0").used(true).name("Common").dataType(qxkit::dtFloat32)
                                    .srDiv(4),
                                [](int64_t x, int) { return double(x) * 0.5; });
    rec.OwnSync(qxkit::Channel("Math;0;1").used(true).name("Own").dataType(qxkit::dtFloat32).srDiv(4),
                [](int64_t x, int) { return double(x) + 0.25; });
    // The last value lies exactly on the stop of the second period, at 4610 / 1024 = 4.501953125
    // s. The other two fall inside the first and the second period.
    std::vector<qxkit::AsyncValue> ticks = {{0.5, {1.0}}, {3.5, {2.0}}, {stop, {77.0}}};
    rec.Async(qxkit::Channel("Math;0;2").used(true).name("Speed").dataType(qxkit::dtFloat64).async(true)
                  .firstAsyncIBLevel(0).asyncSamples(3),
              ticks);
    const std::string src = dir.file("rows.dat");
    rec.WriteMultiStream(src);
    const std::string err = dir.file("err");

    // Expected rows per channel: time and value as the kit stored them.
    std::map<std::string, std::vector<std::pair<double, double>>> want;
    for (int64_t x : rec.SyncPositions(common)) want["Common"].push_back({double(x) / 1024.0, double(x) * 0.5});
    // Works out the rows of the separate stream by period. In the second one, row 0 is timed at
    // 3075 / 1024 s but holds the value for position 3072, which is 3072.25. The first period
    // starts on a multiple of 4, so time and value agree there.
    for (const qxkit::Period& p : rec.periods)
        for (int64_t j = 0; j < (p.stop - p.start) / 4; ++j) {
            // Timed from the period's start; the stream holds the stored
            // blocks' samples, read from the divider multiple at or before it.
            const int64_t x = p.start / 4 * 4 + 4 * j;
            // The cast to float repeats the single precision in which the channel is stored,
            // because the values are compared for equality below.
            want["Own"].push_back({double(p.start + 4 * j) / 1024.0, double(float(double(x) + 0.25))});
        }
    for (const qxkit::AsyncValue& a : ticks) want["Speed"].push_back({a.time, a.v[0]});

    // The three channels together do not share their positions, so they come out in the long form.
    // Each synchronous channel alone gets the wide form with its name in the heading.
    struct Case {
        const char* channels;
        const char* heading;  // the wide form when the channels share their positions
    } cases[] = {{"Common,Own,Speed", "channel,time,value"}, {"Own", "time,Own"}, {"Common", "time,Common"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        const std::string out = dir.file("out.csv");
        // All rounds write to the same name. Removing the file first means that a round which
        // writes nothing cannot be checked against the rows of the round before.
        std::remove(out.c_str());
        const Result r = RunProgram(QXREAD_PATH, {"export", src, "-o", out, "--channels", c.channels}, err);
        ASSERT_EQ(r.status, 0) << r.err;
        const auto rows = CsvBody(ReadFile(out), c.heading);
        std::map<std::string, std::vector<std::pair<double, double>>> got;
        // A heading that starts with the time marks the wide form. Its rows carry no channel name,
        // so the name is cut from the heading after the five characters of "time,".
        const bool wide = std::string(c.heading).rfind("time,", 0) == 0;
        for (const auto& row : rows) {
            ASSERT_EQ(row.size(), wide ? 2u : 3u);
            if (wide)
                got[std::string(c.heading).substr(5)].push_back({ToDouble(row[0]), ToDouble(row[1])});
            else
                got[row[0]].push_back({ToDouble(row[1]), ToDouble(row[2])});
        }
        for (const auto& [name, rowsOf] : got) {
            SCOPED_TRACE(name);
            // A channel that was not expected gets an empty entry from the lookup, and the size
            // comparison then fails.
            ASSERT_EQ(rowsOf.size(), want[name].size());
            for (size_t i = 0; i < rowsOf.size(); ++i) {
                ASSERT_DOUBLE_EQ(rowsOf[i].first, want[name][i].first) << i;
                ASSERT_EQ(rowsOf[i].second, want[name][i].second) << i;
            }
        }
        // The loop above visits only channels that appeared in the output, so this count is what
        // notices a missing one.
        EXPECT_EQ(got.size(), wide ? 1u : 3u);
    }
}

// ---------------------------------------------------------------------------
// Messages that say what to do, and the commands a newcomer looks for.
// ---------------------------------------------------------------------------

TEST_F(QxreadTest, WrongNamesAndPositionsSayWhatTheFileHas) {
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    // The suggestions have to cope with a different case, two letters swapped, and a missing
    // letter together with a different case. A name that resembles none gets a pointer to the
    // channel listing instead. For positions, the limit depends on the command: reduced values are
    // counted apart from samples, so 900 is too far for Strain, which has 700 of them.
    const Case cases[] = {
        {{"samples", Dat(), "acceleration"}, "no channel named 'acceleration'; did you mean 'Acceleration'?"},
        {{"samples", Dat(), "Acceleratoin"}, "did you mean 'Acceleration'?"},
        {{"reduced", Dat(), "oil temprature"}, "did you mean 'Oil temperature'?"},
        {{"samples", Dat(), "Nothing like it"}, "no channel named 'Nothing like it' ('qxread channels FILE' lists"},
        {{"samples", Dat(), "Oil temperature", "--from", "700"},
         "--from 700 is past the end: channel 'Oil temperature' has 700 values (--from 0 to 699)"},
        {{"samples", Dat(), "GPS speed", "--from", "100000"}, "channel 'GPS speed' has 350 values"},
        {{"reduced", Dat(), "Strain", "--from", "900"}, "channel 'Strain' has 700 reduced values"},
        {{"reduced", Dat(), "--channels", "Strain,GPS speed", "--from", "5000"}, "has 700 reduced values"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[2]);
        const Result r = Qxread(c.args);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // The error must come before any output, so not even a heading may have been printed.
        EXPECT_EQ(r.out, "");
    }
    // The last value is not past the end.
    const Result last = Qxread({"samples", Dat(), "Oil temperature", "--from", "699"});
    EXPECT_EQ(last.status, 0) << last.err;
    // With 700 values the highest valid start is 699, and it leaves exactly one row.
    EXPECT_EQ(CsvBody(last.out, "time,value").size(), 1u);
}

TEST_F(QxreadTest, ReducedAtALevelAndForSeveralChannels) {
    // Level 0 is the demo's first and only level: the same rows as the default.
    const Result plain = Qxread({"reduced", Dat(), "Strain"});
    const Result level = Qxread({"reduced", Dat(), "Strain", "--level", "0"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(level.status, 0) << level.err;
    EXPECT_EQ(plain.out, level.out);
    // Several channels: rows channel,time,... of each in turn, each channel's
    // rows those of its own single-channel listing.
    const Result many = Qxread({"reduced", Dat(), "--channels", "Strain,4", "--count", "3", "--level", "0"});
    ASSERT_EQ(many.status, 0) << many.err;
    const auto rows = CsvBody(many.out, "channel,time,min,max,average,rms");
    ASSERT_EQ(rows.size(), 6u);
    const auto strain = CsvBody(Qxread({"reduced", Dat(), "Strain", "--count", "3"}).out, "time,min,max,average,rms");
    const auto gps = CsvBody(Qxread({"reduced", Dat(), "GPS speed", "--count", "3"}).out, "time,min,max,average,rms");
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(rows[k][0], "Strain");
        // Without its first column, the row must match the single-channel listing text for text,
        // so both forms have to format their numbers alike.
        EXPECT_EQ(std::vector<std::string>(rows[k].begin() + 1, rows[k].end()), strain[k]);
        EXPECT_EQ(rows[3 + k][0], "GPS speed");
        EXPECT_EQ(std::vector<std::string>(rows[3 + k].begin() + 1, rows[3 + k].end()), gps[k]);
    }
    // A level the channel does not store is the library's error; a level
    // outside 0 to 5 is wrong usage; CHANNEL and --channels exclude each other.
    EXPECT_EQ(Qxread({"reduced", Dat(), "Strain", "--level", "1"}).status, 1);
    EXPECT_EQ(Qxread({"reduced", Dat(), "Strain", "--level", "6"}).status, 2);
    EXPECT_EQ(Qxread({"reduced", Dat(), "Strain", "--channels", "Strain"}).status, 2);
    EXPECT_EQ(Qxread({"reduced", Dat()}).status, 2);
}

TEST_F(QxreadTest, StreamsListsEveryStreamThatStreamReads) {
    for (const std::string& file : {Dat(), Qaz()}) {
        SCOPED_TRACE(file);
        const Result list = Qxread({"streams", file, "--json"});
        ASSERT_EQ(list.status, 0) << list.err;
        size_t streams = 0;
        for (const std::string name : {"SETUP___", "EVENTS__", "DBDATA", "IBDATA0"}) {
            // Includes the opening brace and the key that follows, so the name is matched as a
            // whole and the search ends right before the size.
            const std::string key = "{\"name\":\"" + name + "\",\"size\":";
            const size_t at = list.out.find(key);
            ASSERT_NE(at, std::string::npos) << name << "\n" << list.out;
            // strtol stops at the first character that is no digit, so the rest of the JSON does
            // not matter. The listed size is then held against the number of bytes that reading
            // the stream really gives.
            const long size = std::strtol(list.out.c_str() + at + key.size(), nullptr, 10);
            const Result bytes = Qxread({"stream", file, name});
            ASSERT_EQ(bytes.status, 0) << bytes.err;
            EXPECT_EQ(long(bytes.out.size()), size) << name;
            ++streams;
        }
        EXPECT_EQ(streams, 4u);
        const Result table = Qxread({"streams", file});
        ASSERT_EQ(table.status, 0) << table.err;
        EXPECT_EQ(table.out.rfind("name      bytes\nSETUP___", 0), 0u) << table.out;
    }
}

// Calls the formatting function directly, without starting a program, because the result depends
// only on the three numbers passed in.
TEST(QxreadProgress, BarShowsTheTimeLeftOnceThereIsARate) {
    struct Case {
        int64_t done, total;
        double elapsed;
        std::string bar;
    };
    // The bar is 40 characters wide, so 25 percent fills 10 of them.
    const std::string empty(40, ' '), full(40, '#');
    // The time left is the elapsed time scaled by what remains: 3 s for 25 of 100 leaves 3 * 75 /
    // 25 = 9 s, and 90 s for half leaves another 90 s, shown as 1 min 30 s. Nothing done gives no
    // rate and so no estimate. A finished bar shows none either, and 150 of 100 is held at 100
    // percent.
    const Case cases[] = {
        {0, 100, 5.0, "[" + empty + "]   0%"},
        {25, 100, 3.0, "[" + std::string(10, '#') + std::string(30, ' ') + "]  25%  9 s left"},
        {50, 100, 90.0, "[" + std::string(20, '#') + std::string(20, ' ') + "]  50%  1 min 30 s left"},
        {100, 100, 7.0, "[" + full + "] 100%"},
        {150, 100, 7.0, "[" + full + "] 100%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.done);
        EXPECT_EQ(qxread::ProgressBar(c.done, c.total, c.elapsed), c.bar);
    }
}
