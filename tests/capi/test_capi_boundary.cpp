// The C boundary: every function of qxdatareader.h made to fail returns its
// status and leaves a message, with nothing caught here; a null handle is
// status 5 everywhere; an allocation failure becomes status 5; and every
// public operation of CQXDataReader has its C function.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <new>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "kit/Recording.h"
#include "kit/TempDir.h"
#include "qxdatareader.h"

// ---- allocation failures on request --------------------------------------------

namespace {
// 0: allocations succeed; n > 0: the n-th allocation from now on fails, the
// others succeed.
std::atomic<long> failAt{0};

// Counts down through failAt: with 3 stored, three calls see 3, 2 and 1, and the third throws. The
// counter is then 0, so later calls succeed until a test stores a new number.
void* Allocate(std::size_t n) {
    // The load comes first so that an idle counter stays at 0 instead of sinking by one with each
    // allocation. fetch_sub returns the value before the subtraction, which is why the failing
    // call is the one that gets 1.
    if (failAt.load() > 0 && failAt.fetch_sub(1) == 1) throw std::bad_alloc();
    // A request for 0 bytes must still yield a non-null pointer from operator new, while malloc(0)
    // may return null, so at least one byte is asked for.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
}  // namespace

// Every unaligned form, so that each allocation and its release meet the same
// allocator.
void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
// Takes part in the same countdown as the throwing form, but has to turn the exception into null:
// leaving a noexcept function by an exception would end the process.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return Allocate(n);
    } catch (...) {
        return nullptr;
    }
}
// Forwards to the single-object form, so one request moves the countdown by one step only.
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
// The size is ignored because free needs only the pointer. The sized forms are replaced as well
// because the compiler may choose them for an ordinary delete.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
// Called when a constructor throws after a nothrow new, so it must release to malloc's heap too.
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

// A file that can't be opened gives an empty string rather than an error. The callers notice it
// later, because they find no function names or no class in the text.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A recording with a synchronous, an asynchronous and a binary channel.
struct Fixture {
    // Must stay the first member: path and zipPath are initialised from it in declaration order,
    // and it is destroyed after them.
    qxkit::TempDir dir{"qxcapi"};
    std::string path = dir.file("r.dat");
    std::string zipPath = dir.file("r.qaz");
    // Channel numbers as the recording hands them out. The case table uses them wherever a call
    // needs a valid channel, so that another argument is what makes it fail.
    int a = 0, gps = 0, bin = 0;
    Fixture() {
        qxkit::Recording rec;
        rec.periods = {{0, 1000}};
        a = rec.Sync(qxkit::Channel("Math;1;0").used(true).name("A").dataType(qxkit::dtFloat32),
                     [](int64_t x, int) { return double(x); });
        gps = rec.Async(qxkit::Channel("Math;1;1").used(true).name("G").dataType(qxkit::dtFloat32).async(true),
                        {{0.5, {1.0}}});
        bin = rec.Binary(qxkit::Channel("Math;1;2").used(true).name("Bin"), {{0.1, {1, 2}}});
        // The same recording goes into both container formats. The case table opens the first, and
        // the allocation test opens both.
        rec.WriteMultiStream(path);
        rec.WriteZip(zipPath);
    }
};

// Functions of the header without a reader argument.
const std::set<std::string> kWithoutHandle = {"qx_reader_new", "qx_reader_free", "qx_last_error", "qx_status_name",
                                              "qx_version"};

// Collects the names from the header text itself, so a function added there makes the table test
// fail until it gets a row.
std::set<std::string> HeaderFunctions() {
    const std::string header = ReadFile(QX_C_HEADER);
    std::set<std::string> names;
    // Between QX_API and the name neither ";" nor "(" may occur, which keeps a match from running
    // out of one declaration into the next. "QX_API int qx_version(" would give qx_version.
    const std::regex decl(R"(QX_API[^;(]*?\b(qx_\w+)\s*\()");
    for (auto it = std::sregex_iterator(header.begin(), header.end(), decl); it != std::sregex_iterator(); ++it)
        names.insert((*it)[1]);
    return names;
}

// ---- every function made to fail ---------------------------------------------------

struct Args {
    // Held by reference, so the fixture must outlive the arguments. Rows reach its paths and
    // channel numbers through x.f.
    const Fixture& f;
    QXFileInfo info{};
    // size is the capacity passed in by calls that take a buffer length by pointer; n only
    // receives results.
    int n = 0, size = 8;
    int64_t n64 = 0, offset = 0;
    double d[4] = {};
    char text[64] = {};
    QXChannel channel{};
    QXBinarySample sample{0, 1};
    QXReducedValue value{};
    QXComplex c[2] = {};
    QXMeasurementInfo measurement{};
    QXEnvelopeColumn column{};
};

// Selects one of two readers: one with the fixture's file open, or one on which no file was ever
// opened.
enum class State { Open, Closed };

struct Case {
    const char* name;
    State state;
    int status;
    // Receives the reader as a parameter, so the same row can run once with a real reader and once
    // with null.
    std::function<int(qx_reader*, Args&)> call;
};

// The name is made from the function token, so the table can't list one function and call another.
// The arguments are pasted into the lambda and evaluated only when it runs, which is what lets a
// row write x.f.a. The "##" drops the comma when a row has no further arguments, as with
// qx_close_data_file. (void)x keeps rows that don't use x free of warnings.
#define CASE(fn, state, status, ...) \
    Case { #fn, State::state, status, [](qx_reader* r, Args& x) { (void)x; return fn(r, ##__VA_ARGS__); } }

const int kNull = qxNoMemoryAlloc, kIndex = qxInvalidIndex;

// Each row provokes one failure: a null output pointer, an index or level out of range, a missing
// stream, or a reader in the wrong state. On a closed reader the calls that take an index are
// expected to report kIndex, while closing, exporting the header and reading the measurement info
// report qxGeneralFailure. Index 0 is already invalid in the complex channel list, because the
// fixture adds no complex channel.
const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        CASE(qx_open_data_file, Open, qxFileAlreadyInUse, x.f.path.c_str(), &x.info),
        CASE(qx_close_data_file, Closed, qxGeneralFailure),
        CASE(qx_get_version, Open, kNull, nullptr),
        CASE(qx_get_multi_file_index, Open, kNull, nullptr),
        CASE(qx_get_storing_type, Open, kNull, nullptr),
        CASE(qx_get_stream, Open, qxGeneralFailure, "NO_SUCH_STREAM", nullptr, &x.size),
        CASE(qx_export_header, Closed, qxGeneralFailure, x.f.dir.file("x.xml").c_str()),
        CASE(qx_get_channel_list_count, Open, kNull, nullptr),
        CASE(qx_get_channel_list, Open, kNull, nullptr),
        CASE(qx_get_channel_list_item, Open, kIndex, 99, &x.n, x.text, x.text, x.text, &x.n, &x.n, 8),
        CASE(qx_get_complex_channel_list_count, Open, kNull, nullptr),
        CASE(qx_get_complex_channel_list, Open, kNull, nullptr),
        CASE(qx_get_complex_channel_list_item, Open, kIndex, 0, &x.n, x.text, x.text, x.text, &x.n, &x.n, 8),
        CASE(qx_get_text_channel_list_count, Open, kNull, nullptr),
        CASE(qx_get_text_channel_list, Open, kNull, nullptr),
        CASE(qx_get_bin_channel_list_count, Open, kNull, nullptr),
        CASE(qx_get_bin_channel_list, Open, kNull, nullptr),
        CASE(qx_get_channel_props, Open, kIndex, 99, cpDataType, x.d, &x.size),
        CASE(qx_get_channel_factors, Open, kNull, x.f.a, nullptr, nullptr),
        CASE(qx_get_array_info_count, Closed, kIndex, x.f.a, &x.n),
        CASE(qx_get_array_info_list, Open, kNull, x.f.a, nullptr),
        CASE(qx_get_array_index_value, Open, kIndex, x.f.a, 0, 0, x.d, &x.n),
        CASE(qx_get_array_index_value_text, Open, kNull, x.f.a, 0, 0, nullptr, 8, &x.n),
        CASE(qx_get_samples_count, Open, kNull, x.f.a, nullptr),
        CASE(qx_get_complex_scaled_samples_count, Open, kNull, x.f.a, nullptr),
        CASE(qx_get_complex_raw_samples_count, Open, kNull, x.f.a, nullptr),
        CASE(qx_get_delivered_samples_count, Open, kIndex, 99, &x.n64),
        CASE(qx_get_text_values_count, Open, kNull, x.f.a, nullptr),
        CASE(qx_get_scaled_samples, Closed, kIndex, 0, 0, 1, x.d, nullptr),
        CASE(qx_get_scaled_samples_block, Open, kNull, nullptr, 1, 0, 1, nullptr, nullptr),
        CASE(qx_get_raw_samples, Open, kNull, x.f.a, 0, 1, nullptr, nullptr),
        CASE(qx_get_complex_scaled_samples, Open, kIndex, -1, 0, 1, x.c, nullptr),
        CASE(qx_get_complex_raw_samples, Open, kNull, x.f.a, 0, 1, nullptr, nullptr),
        CASE(qx_get_text_values, Open, kNull, x.f.a, 0, 0, nullptr, nullptr),
        CASE(qx_get_binary_samples, Open, kNull, x.f.bin, 0, x.text, nullptr, &x.n),
        CASE(qx_get_binary_samples_ex, Open, kIndex, 99, 0, 1, x.text, nullptr, &x.size),
        CASE(qx_get_bin_rec_samples, Open, kNull, x.f.bin, 0, 1, nullptr, nullptr),
        CASE(qx_get_bin_data, Open, kNull, x.f.bin, &x.sample, x.text, &x.offset, 0, &x.n),
        CASE(qx_get_measurement_info, Closed, qxGeneralFailure, &x.measurement),
        CASE(qx_get_header_entry_count, Open, kNull, nullptr),
        CASE(qx_get_header_entry_list, Open, kNull, nullptr),
        CASE(qx_get_header_entry_list_item, Open, kIndex, 0, &x.n, x.text, x.text, x.text, &x.n, &x.n, 8),
        CASE(qx_get_header_entry_text, Open, kIndex, 99, x.text, 8),
        CASE(qx_get_header_entry_text_f, Open, kIndex, 0, x.text, 8),
        CASE(qx_get_header_entry_name_f, Open, kNull, 0, nullptr, 8),
        CASE(qx_get_header_entry_id_f, Open, kIndex, 0, x.text, 8),
        CASE(qx_get_reduced_values_count, Open, kIndex, 99, &x.n, x.d),
        CASE(qx_get_reduced_values_count_at_level, Open, qxInvalidIBLevel, x.f.a, 6, &x.n, x.d),
        CASE(qx_get_reduced_values, Open, kNull, x.f.a, 0, 1, nullptr),
        CASE(qx_get_reduced_max_values, Open, kIndex, -1, 0, 1, x.d, nullptr),
        CASE(qx_get_reduced_min_values, Open, kNull, x.f.a, 0, 1, nullptr, nullptr),
        CASE(qx_get_reduced_ave_values, Closed, kIndex, 0, 0, 1, x.d, nullptr),
        CASE(qx_get_reduced_rms_values, Open, kNull, x.f.a, 0, 1, nullptr, nullptr),
        CASE(qx_get_reduced_values_block, Open, qxInvalidIBLevel, &x.f.gps, 1, 0, 1, -1, &x.value),
        CASE(qx_get_envelope, Open, kIndex, x.f.a, 0.0, 1.0, 0, &x.column, nullptr),
        CASE(qx_get_sample_range, Open, kNull, x.f.a, 0.0, 1.0, nullptr, &x.n64),
        CASE(qx_get_event_list_count, Open, kNull, nullptr),
        CASE(qx_get_event_list, Open, kNull, nullptr),
        CASE(qx_get_event_list_item, Open, kIndex, 9, &x.n, x.d, x.text, 8),
        CASE(qx_get_event_type_f, Closed, kIndex, 0, &x.n),
        CASE(qx_get_event_text_f, Open, kNull, 0, nullptr, 8),
        CASE(qx_get_event_time_f, Open, kIndex, -1, x.d),
        CASE(qx_get_reduced_data_channel_count_f, Open, kNull, nullptr),
        CASE(qx_get_reduced_data_channel_name_f, Open, kIndex, 99, x.text, 8),
        CASE(qx_get_reduced_data_channel_index_f, Open, kNull, nullptr, &x.n),
        CASE(qx_get_recuded_data_channel_info_f, Closed, kIndex, 0, x.text, 8, x.text, 8, x.d, &x.n, x.d),
        CASE(qx_get_recuded_data_f, Open, kNull, 0, nullptr, nullptr, 0, 1),
        CASE(qx_get_recuded_data_all_f, Open, kIndex, -1, nullptr, x.d, x.d, x.d, x.d, 0, 1),
        CASE(qx_get_trigger_data_trigger_count_f, Open, kNull, nullptr),
        CASE(qx_get_trigger_data_trigger_time_f, Open, kIndex, 5, x.d),
        CASE(qx_get_trigger_data_channel_name_f, Open, kIndex, 99, x.text, 8),
        CASE(qx_get_trigger_data_channel_index_f, Open, kNull, "A", nullptr),
        CASE(qx_get_trigger_data_channel_info_f, Open, kIndex, 0, 99, x.text, 8, x.text, 8, x.d, x.d, x.d, &x.n),
        CASE(qx_get_trigger_data_f, Closed, kIndex, 0, 0, x.d, nullptr, 0.0, 1),
    };
    return cases;
}

TEST(CBoundary, EveryFunctionThatFailsReturnsItsStatusAndAMessage) {
    Fixture f;
    qx_reader* open = qx_reader_new();
    qx_reader* closed = qx_reader_new();
    ASSERT_NE(open, nullptr);
    ASSERT_NE(closed, nullptr);
    QXFileInfo info;
    // Stops the test if the open fails, since the Open rows would otherwise fail for the wrong
    // reason.
    ASSERT_EQ(qx_open_data_file(open, f.path.c_str(), &info), 0) << qx_last_error(open);

    std::set<std::string> covered;
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        covered.insert(c.name);
        // Fresh arguments for each row, so that nothing one call wrote can reach the next.
        Args args{f};
        qx_reader* r = c.state == State::Open ? open : closed;
        EXPECT_EQ(c.call(r, args), c.status) << qx_last_error(r);
        // Only asks for some text; MessagesAndStatusNames compares exact wording.
        EXPECT_STRNE(qx_last_error(r), "");
        // A null handle is refused before anything else.
        Args nullArgs{f};
        // The expected status here doesn't depend on the row. qx_get_channel_props with index 99
        // gives qxInvalidIndex on the open reader but qxNoMemoryAlloc on a null one, which shows
        // that the handle is checked before the index.
        EXPECT_EQ(c.call(nullptr, nullArgs), qxNoMemoryAlloc);
    }
    // The open reader is still open and usable after all of that.
    int n = -1;
    EXPECT_EQ(qx_get_channel_list_count(open, &n), 0);
    // The synchronous and the asynchronous channel. The binary one is not part of this list,
    // although the file holds three channels.
    EXPECT_EQ(n, 2);
    EXPECT_EQ(qx_close_data_file(open), 0);
    qx_reader_free(open);
    qx_reader_free(closed);

    // Every function of the header that takes a reader is in the table.
    std::set<std::string> expected = HeaderFunctions();
    // erase returns 1 only if the header declares the name, so an outdated entry in kWithoutHandle
    // fails here too.
    for (const std::string& name : kWithoutHandle) EXPECT_EQ(expected.erase(name), 1u) << name;
    // Equality works in both directions: a header function without a row fails, and so does a row
    // whose function the header scan didn't find.
    EXPECT_EQ(covered, expected);
}

TEST(CBoundary, MessagesAndStatusNames) {
    qx_reader* r = qx_reader_new();
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(qx_last_error(r), "");
    EXPECT_EQ(qx_close_data_file(r), qxGeneralFailure);
    EXPECT_STREQ(qx_last_error(r), "No file is open");
    double d = 0;
    // No file is open, so there are no channels and index 3 is out of range. The message is
    // expected to join the status text and the detail with a colon.
    EXPECT_EQ(qx_get_scaled_samples(r, 3, 0, 1, &d, nullptr), qxInvalidIndex);
    EXPECT_STREQ(qx_last_error(r), "Invalid index: Channel index out of range");
    qx_reader_free(r);

    const std::map<int, std::string> names = {{0, "ok"},
                                              {qxGeneralFailure, "general failure"},
                                              {qxCannotOpenFile, "cannot open file"},
                                              {qxFileAlreadyInUse, "file already in use"},
                                              {qxFileCorrupt, "file corrupt"},
                                              {qxNoMemoryAlloc, "null pointer or buffer too small"},
                                              {qxCreateDestFile, "cannot create destination file"},
                                              {qxExtractingFile, "extracting file failed"},
                                              {qxCannotOpenExtractedFile, "cannot open extracted file"},
                                              {qxInvalidIBLevel, "invalid IB level"},
                                              {qxCANIsNotSupported, "not supported on CAN channel"},
                                              {qxInvalidIndex, "invalid index"},
                                              {11, "unknown status"},
                                              {-1, "unknown status"}};
    // 11 and -1 stand for numbers without a name: they must give a text as well, not a null
    // pointer.
    for (const auto& [status, name] : names) EXPECT_EQ(qx_status_name(status), name) << status;
    EXPECT_EQ(qx_version(), 5000003);
}

// An allocation that fails at any point of an open becomes status 5 with a
// message, leaves nothing behind (the sanitizer run checks for leaks) and
// the reader opens the file once memory is there again.
TEST(CBoundary, AllocationFailuresBecomeStatus5) {
    Fixture f;
    for (const std::string& path : {f.path, f.zipPath}) {
        SCOPED_TRACE(path);
        qx_reader* r = qx_reader_new();
        ASSERT_NE(r, nullptr);
        QXFileInfo info;
        bool opened = false;
        long failedOpens = 0;
        // Each round fails one allocation later than the round before. If an open makes 40
        // allocations and reports each failure, rounds 1 to 40 fail and round 41 succeeds, because
        // the countdown never reaches its end. The upper bound of 1048576 rounds stops the loop if
        // no open ever succeeds.
        for (long at = 1; !opened && at < (1L << 20); ++at) {
            // Armed directly before the call and disarmed directly after it. A count left over
            // from a successful open would otherwise hit an allocation in the assertions or in a
            // later call.
            failAt.store(at);
            const int status = qx_open_data_file(r, path.c_str(), &info);
            failAt.store(0);
            if (status == 0) {
                opened = true;
                break;
            }
            ASSERT_EQ(status, qxNoMemoryAlloc) << "allocation " << at << ": " << qx_last_error(r);
            EXPECT_STREQ(qx_last_error(r), "Memory allocation failed");
            ++failedOpens;
            // Uses the same reader without creating a new one: had the failed open left it half
            // open, this would not return 0. The close then puts it back to closed for the next
            // round.
            ASSERT_EQ(qx_open_data_file(r, path.c_str(), &info), 0) << qx_last_error(r);
            ASSERT_EQ(qx_close_data_file(r), 0);
        }
        // False if the loop ended at its upper bound.
        EXPECT_TRUE(opened);
        // Proves that failures really were injected. Without this check the test would also pass
        // if the replaced operators were not reached and the first open simply succeeded.
        EXPECT_GT(failedOpens, 0);
        // The successful round left the loop with the file still open.
        EXPECT_EQ(qx_close_data_file(r), 0);
        qx_reader_free(r);
    }
}

// ---- every operation of the class has its C function -------------------------------

// The C name of a C++ operation: QX dropped, words in snake case, and the F
// that ends the flat family's names a word of its own
// (QXGetReducedRMSValues -> qx_get_reduced_rms_values,
// QXGetHeaderEntryIDF -> qx_get_header_entry_id_f).
std::string CName(std::string op) {
    // Needs a name of at least two characters. PublicOperations guarantees it, because its pattern
    // requires the QX prefix.
    op = op.substr(2);
    bool flat = false;
    // The F has to go before the words are split. Left in place, "IDF" would be one run of
    // capitals and come out as "idf" instead of "id_f".
    if (op.size() > 1 && op.back() == 'F') {
        flat = true;
        op.pop_back();
    }
    std::string out = "qx_";
    for (size_t i = 0; i < op.size(); ++i) {
        const char c = op[i];
        // The casts to unsigned char are needed because the character functions are undefined for
        // negative values other than EOF.
        const bool upper = std::isupper(static_cast<unsigned char>(c)) != 0;
        // The first letter gets no underscore, since "qx_" already ends with one.
        if (upper && i > 0) {
            const bool prevLower = std::islower(static_cast<unsigned char>(op[i - 1])) != 0 ||
                                   std::isdigit(static_cast<unsigned char>(op[i - 1])) != 0;
            const bool nextLower = i + 1 < op.size() && std::islower(static_cast<unsigned char>(op[i + 1])) != 0;
            // A capital starts a word after a small letter or digit, or when it ends a run of
            // capitals and a small letter follows. In "ReducedRMSValues" the R follows "d" and
            // gets an underscore, M and S get none, and V gets one because it stands between "S"
            // and "a": reduced_rms_values.
            if (prevLower || (nextLower && std::isupper(static_cast<unsigned char>(op[i - 1])))) out += '_';
        }
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return flat ? out + "_f" : out;
}

// Public operations of CQXDataReader with the number of their overloads.
std::map<std::string, int> PublicOperations() {
    const std::string header = ReadFile(QX_CXX_HEADER);
    // Matches the exact text, so a base class or another brace style in the declaration has to be
    // reflected here.
    const size_t start = header.find("class CQXDataReader {");
    // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a value.
    // The empty map then stops the caller at its check for QXOpenDataFile.
    EXPECT_NE(start, std::string::npos);
    if (start == std::string::npos) return {};
    // The first closing brace at the start of a line ends the class; indented ends of nested types
    // don't match.
    const size_t end = header.find("\n};", start);
    std::map<std::string, int> ops;
    // Members of a class are private until the first access label.
    bool isPublic = false;
    std::istringstream body(header.substr(start, end - start));
    const std::regex access(R"(^\s*(public|protected|private)\s*:)");
    const std::regex op(R"(\b(QX\w+)\s*\()");
    std::string line;
    std::smatch m;
    while (std::getline(body, line)) {
        if (std::regex_search(line, m, access)) {
            isPublic = m[1] == "public";
            continue;
        }
        const size_t comment = line.find("//");
        // Comments are cut off before the search, so an operation merely mentioned in one isn't
        // counted as an overload.
        if (comment != std::string::npos) line.erase(comment);
        // Counts at most one operation per line, so overloads must be declared on separate lines.
        // A declaration wrapped over several lines counts once, at its name.
        if (isPublic && std::regex_search(line, m, op)) ++ops[m[1]];
    }
    return ops;
}

TEST(CBoundary, EveryPublicOperationHasACFunction) {
    // Pins the naming rule first, since the comparisons below depend on it.
    EXPECT_EQ(CName("QXGetReducedRMSValues"), "qx_get_reduced_rms_values");
    EXPECT_EQ(CName("QXGetHeaderEntryIDF"), "qx_get_header_entry_id_f");
    EXPECT_EQ(CName("QXGetBinarySamplesEx"), "qx_get_binary_samples_ex");

    const std::map<std::string, int> ops = PublicOperations();
    ASSERT_GT(ops.count("QXOpenDataFile"), 0u);
    std::set<std::string> functions = HeaderFunctions();
    // Starts with every header function and loses each one that an operation accounts for; what
    // remains at the end has no counterpart in the class.
    std::set<std::string> unmatched = functions;
    for (const std::string& name : kWithoutHandle) unmatched.erase(name);
    std::set<std::string> operationNames;
    // All operation names must be known before the loop below, which has to tell a variant of one
    // operation from another operation whose name merely begins the same way.
    for (const auto& entry : ops) operationNames.insert(CName(entry.first));
    for (const auto& [op, overloads] : ops) {
        const std::string c = CName(op);
        EXPECT_EQ(functions.count(c), 1u) << op << " has no C function " << c;
        unmatched.erase(c);
        // Each further overload has a C name of its own: the operation's C
        // name, "_" and a word that says which form it is.
        int variants = 0;
        // rfind with position 0 tests for a prefix. A longer name that is the C name of another
        // operation is skipped; the others count as forms of this one.
        for (const std::string& f : functions)
            if (f.rfind(c + "_", 0) == 0 && operationNames.count(f) == 0) {
                ++variants;
                unmatched.erase(f);
            }
        // The plain C name covers one overload, so an operation with three overloads needs exactly
        // two variants. Both a missing and a surplus one fail.
        EXPECT_EQ(variants, overloads - 1) << op << ": " << overloads << " overloads";
    }
    // No C function without its operation.
    EXPECT_TRUE(unmatched.empty()) << "C functions without an operation: " << unmatched.size() << ", first "
                                   << (unmatched.empty() ? "" : *unmatched.begin());
}

}  // namespace
