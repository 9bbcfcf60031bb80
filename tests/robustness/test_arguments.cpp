// Arguments a caller gets wrong. Bad arguments for every C function in
// every state of a reader (no handle, never opened, open, closed) end in
// the function's status with nothing written. Arguments at the edges of
// their types, through the C functions and the C++ operations alike:
// positions and counts whose sums leave int64 (or int) behave as positions
// past the channel's end, a ring offset near the end of int64 keeps its
// place in the ring, and the reads that follow are not disturbed by them.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "QXDataReader.h"
#include "RobustnessFixture.h"
#include "qxdatareader.h"

namespace qxrobust {
namespace {

// The mark for the double and complex outputs. The comparisons rest on it: an element a read
// leaves alone still holds the mark in both buffers, while one written by just one of the two
// reads shows up as a difference.
constexpr double kUnwritten = -12345.0;

// Every output array of the reads, filled with a mark; two calls wrote the
// same when their buffers compare equal afterwards.
struct Buffers {
    // Takes the number of values to make room for and gives the arrays different multiples of it.
    // With n = 64 there are 512 doubles, 64 times, 256 complex numbers, 4096 bytes and 64 records,
    // and size says 4096, the length of the byte array, because the binary reads are told their
    // room through it.
    explicit Buffers(size_t n)
        : data(n * 8, kUnwritten), times(n, kUnwritten), complex(n * 4, QXComplex{kUnwritten, kUnwritten}),
          bytes(n * 64, 'u'), records(n, QXBinarySample{-7, -7}), reduced(n), size(int(n * 64)) {
        // Sets the whole object, padding included, since operator== compares raw memory. Assigning
        // the members one by one could leave differing padding bytes and make two untouched
        // buffers unequal.
        for (QXReducedValue& r : reduced) std::memset(&r, 0x5a, sizeof r);
    }
    // Byte for byte: raw values in the double array may read as NaN.
    bool operator==(const Buffers& o) const {
        // The size counts as an output too: a read that delivers the same bytes but reports
        // another length makes the buffers differ.
        return Same(data, o.data) && Same(times, o.times) && Same(complex, o.complex) && bytes == o.bytes &&
               Same(records, o.records) && Same(reduced, o.reduced) && size == o.size;
    }
    // Compares memory instead of values, so two NaNs with the same bits are equal although ==
    // would say they are not, and 0.0 differs from -0.0. That suits plain data only; an element
    // type holding pointers would be compared by address.
    template <class T>
    static bool Same(const std::vector<T>& a, const std::vector<T>& b) {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
    }
    // The values, and the time stamps that go with them. Many reads in the table below fill both,
    // and those that take no times leave the second at its marks.
    std::vector<double> data, times;
    std::vector<QXComplex> complex;
    // Receives texts as well as binary payloads, which is why it has 64 bytes for each value of
    // room.
    std::vector<char> bytes;
    std::vector<QXBinarySample> records;
    std::vector<QXReducedValue> reduced;
    // Room on the way in and a result on the way out for the binary reads, so a Buffers object
    // must be fresh for a comparison: a second read would start from the size the first one left.
    int size;
};

// ---- bad arguments in every state ---------------------------------------------

// A C reader handle, freed however the test ends.
struct Handle {
    Handle() : r(qx_reader_new()) {}
    ~Handle() { qx_reader_free(r); }
    // A copy would hold the same pointer, and the two destructors would free one reader twice.
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    // Returns the status of the open, 0 when it worked. The file information is dropped, as the
    // tests that use a handle ask the reader itself for what they need.
    int Open(const std::string& path) {
        QXFileInfo info;
        return qx_open_data_file(r, path.c_str(), &info);
    }
    // Owned by this object. Tests pass it to the C functions but must not free it.
    qx_reader* r;
};


// Everything a call may write, filled with a mark before it.
struct Out {
    // The test fills this struct with memset and compares it with memcmp, so its members have to
    // stay plain data. A std::string or a vector in here would be destroyed by the fill.
    QXFileInfo info;
    int n[4];
    int64_t n64;
    // Some rows pass two places in this array as separate outputs, such as o.d and o.d + 4, so it
    // needs room beyond a single value.
    double d[8];
    char text[64];
    QXChannel channels[8];
    QXArrayInfo axes[4];
    QXComplex c[4];
    QXBinarySample samples[4];
    QXReducedValue reduced[4];
    QXMeasurementInfo measurement;
    QXEvent events[16];
    QXEnvelopeColumn envelope[4];
};

// Arguments the calls read: a room, a ring offset, a payload record, channel
// lists, output arrays.
struct In {
    // Passed as the room of the text, property and binary calls, and checked after the call to be
    // 8 still. In the row "room too small" these 8 bytes are what the stream is expected not to
    // fit in.
    int size = 8;
    // The place in the ring that the payload copy takes by pointer. It starts at 0 for every call,
    // because the test makes a new In each time.
    int64_t offset = 0;
    QXBinarySample sample{0, 1};
    int channels[2] = {0, 0};
    // A valid array whose entries are null. The row "null data array" hands over this array
    // itself, which differs from the row "null data", where the outer pointer is null.
    double* data[2] = {nullptr, nullptr};
    std::string path, exportPath;
};

// A recording with a synchronous, an asynchronous, a binary and a text
// channel and a header entry. Where a call checks a channel index before
// its buffers, a reader without a file (and so without channels) answers
// 12 to a bad buffer; and the measurement information answers 1 first.
struct ArgumentFile {
    // Has to stay declared before path, whose initializer calls dir.file(). Members are
    // initialized in the order of their declaration, so swapping the two would use a folder that
    // does not exist yet.
    TempDir dir;
    std::string path = dir.file("r.dat");
    ArgumentFile() {
        qxkit::Recording rec;
        // Two periods that leave a gap between 1000 and 1200, so the recording is not one
        // continuous run.
        rec.periods = {{0, 1000}, {1200, 1500}};
        // The order in which the channels are added here matches the index constants below and the
        // literal indexes in the table: A is 0, G is 1, Bin is 2 and Note is 3. A channel added in
        // between would shift the later ones and make rows test something else.
        rec.Sync(Math(0).name("A").dataType(qxkit::dtFloat32), [](int64_t x, int) { return double(x); });
        rec.Async(Math(1).name("G").dataType(qxkit::dtFloat32), {{0.5, {1.0}}, {1.3, {2.0}}});
        rec.Binary(Math(2).name("Bin"), {{0.1, {1, 2}}});
        rec.SingleText(Math(3).name("Note"), "a note");
        // The single header entry, so in the calls that count header entries index 0 is valid and
        // index 1 is the first one past the list. The calls that take a channel number reach it as
        // 4.
        rec.Single(qxkit::Channel("Variables;1;0").used(true).name("No").logicalName("n").dataType(qxkit::dtInt32),
                   {42});
        // The file is written while the object is constructed, so a test can open path as soon as
        // it has an ArgumentFile.
        rec.WriteMultiStream(path);
    }
};

// Indexes into the channels of ArgumentFile. The text channel and the header entry have no name
// here and appear in the table as 3 and 4.
enum : int { kA = 0, kG = 1, kBin = 2 };
// Short names for the statuses most rows expect. kNull stands for null pointers and for rooms of
// size 0, and it is also what the test expects from a call without a handle, whatever its other
// arguments are.
constexpr int kNull = qxNoMemoryAlloc, kIndex = qxInvalidIndex, kNoFile = qxGeneralFailure;
// A call that is bad only without a file (closing): not made on the open reader.
constexpr int kGood = -1;

// One row of the table: a call with one argument spoiled and the status it must give. A null
// handle needs no column, since its status does not depend on the row, and a reader never opened
// shares its column with a closed one.
struct BadCall {
    const char* function;
    const char* what;  // the bad argument
    int open;          // status with a file open
    int noFile;        // status with no file open (never opened, or closed)
    // Makes the call on the reader it is given, taking its inputs and outputs from the two
    // structs. Nothing is bound when the table is built, so one row can be run in all the states
    // with fresh arguments each time.
    std::function<int(qx_reader*, In&, Out&)> call;
};

// Builds a row from a function and the arguments that follow the reader. They are pasted into the
// lambda as text and evaluated when the row is run, so they may name in and o, the lambda's
// parameters. #fn keeps the function's name for the comparison with the header. The ## before
// __VA_ARGS__ drops the comma when there are no further arguments: the row for qx_close_data_file
// becomes plain fn(r).
#define BAD(fn, what, open, noFile, ...)                                                         \
    BadCall {                                                                                     \
        #fn, what, open, noFile, [](qx_reader* r, In& in, Out& o) {                               \
            (void)in;                                                                             \
            (void)o;                                                                              \
            return fn(r, ##__VA_ARGS__);                                                          \
        }                                                                                         \
    }

// The table the test walks through. Where a call has more than one thing wrong, the expected
// status fixes which check comes first. A null data pointer for scaled samples gives kNull with or
// without a file, so it is checked before the channel, whereas a null ring for the binary payload
// gives kIndex without a file, so there the channel comes first. Likewise, level 6 for the block
// of reduced values is refused in both cases, but for the count at a level only once a file is
// open.
const std::vector<BadCall>& BadCalls() {
    // Built on the first call and kept. The rows capture nothing, so they stay valid for as long
    // as the program runs, whichever readers and buffers they are used with.
    static const std::vector<BadCall> calls = {
        BAD(qx_open_data_file, "null file name", kNull, kNull, nullptr, &o.info),
        BAD(qx_open_data_file, "null info", kNull, kNull, in.path.c_str(), nullptr),
        BAD(qx_open_data_file, "missing file", qxFileAlreadyInUse, qxCannotOpenFile, "/nonexistent/x.dat", &o.info),
        BAD(qx_get_version, "null result", kNull, kNull, nullptr),
        BAD(qx_get_multi_file_index, "null result", kNull, kNull, nullptr),
        BAD(qx_get_storing_type, "null result", kNull, kNull, nullptr),
        BAD(qx_get_stream, "null name", kNull, kNull, nullptr, o.text, &in.size),
        BAD(qx_get_stream, "null size", kNull, kNull, "SETUP___", o.text, nullptr),
        BAD(qx_get_stream, "room too small", kNull, kNoFile, "SETUP___", o.text, &in.size),
        BAD(qx_get_stream, "no such stream", kNoFile, kNoFile, "NOSUCH", o.text, &in.size),
        BAD(qx_export_header, "null file name", kNull, kNull, nullptr),
        BAD(qx_export_header, "file in a missing folder", qxCreateDestFile, kNoFile, "/nonexistent/x.xml"),
        BAD(qx_get_channel_list_count, "null result", kNull, kNull, nullptr),
        BAD(qx_get_channel_list, "null list", kNull, kNull, nullptr),
        BAD(qx_get_channel_list_item, "index -1", kIndex, kIndex, -1, o.n, o.text, o.text, o.text, o.n, o.n, 8),
        BAD(qx_get_channel_list_item, "index past the list", kIndex, kIndex, INT_MAX, o.n, o.text, o.text, o.text,
            o.n, o.n, 8),
        BAD(qx_get_channel_list_item, "null name", kNull, kNull, 0, o.n, nullptr, o.text, o.text, o.n, o.n, 8),
        BAD(qx_get_channel_list_item, "text size 0", kNull, kNull, 0, o.n, o.text, o.text, o.text, o.n, o.n, 0),
        BAD(qx_get_complex_channel_list_count, "null result", kNull, kNull, nullptr),
        BAD(qx_get_complex_channel_list, "null list", kNull, kNull, nullptr),
        BAD(qx_get_complex_channel_list_item, "index past the list", kIndex, kIndex, 0, o.n, o.text, o.text,
            o.text, o.n, o.n, 8),
        BAD(qx_get_complex_channel_list_item, "index -1", kIndex, kIndex, -1, o.n, o.text, o.text, o.text, o.n,
            o.n, 8),
        BAD(qx_get_text_channel_list_count, "null result", kNull, kNull, nullptr),
        BAD(qx_get_text_channel_list, "null list", kNull, kNull, nullptr),
        BAD(qx_get_bin_channel_list_count, "null result", kNull, kNull, nullptr),
        BAD(qx_get_bin_channel_list, "null list", kNull, kNull, nullptr),
        BAD(qx_get_channel_props, "channel -1", kIndex, kIndex, -1, cpDataType, o.d, &in.size),
        BAD(qx_get_channel_props, "channel past the list", kIndex, kIndex, INT_MAX, cpDataType, o.d, &in.size),
        BAD(qx_get_channel_props, "null buffer", kNull, kNull, kA, cpDataType, nullptr, &in.size),
        BAD(qx_get_channel_props, "null size", kNull, kNull, kA, cpDataType, o.d, nullptr),
        BAD(qx_get_channel_factors, "null scale", kNull, kNull, kA, nullptr, o.d),
        BAD(qx_get_channel_factors, "channel past the list", kIndex, kIndex, INT_MAX, o.d, o.d + 1),
        BAD(qx_get_array_info_count, "channel -1", kIndex, kIndex, -1, o.n),
        BAD(qx_get_array_info_count, "null result", kNull, kNull, kA, nullptr),
        BAD(qx_get_array_info_list, "null list", kNull, kNull, kA, nullptr),
        BAD(qx_get_array_info_list, "channel past the list", kIndex, kIndex, INT_MAX, o.axes),
        BAD(qx_get_array_index_value, "axis -1", kIndex, kIndex, kA, -1, 0, o.d, o.n),
        BAD(qx_get_array_index_value, "position past the axis", kIndex, kIndex, kA, 0, INT_MAX, o.d, o.n),
        BAD(qx_get_array_index_value, "null value", kNull, kNull, kA, 0, 0, nullptr, o.n),
        BAD(qx_get_array_index_value_text, "null text", kNull, kNull, kA, 0, 0, nullptr, 8, o.n),
        BAD(qx_get_array_index_value_text, "position -1", kIndex, kIndex, kA, 0, -1, o.text, 8, o.n),
        BAD(qx_get_samples_count, "null result", kNull, kNull, kA, nullptr),
        BAD(qx_get_complex_scaled_samples_count, "null result", kNull, kNull, kA, nullptr),
        BAD(qx_get_complex_raw_samples_count, "null result", kNull, kNull, kA, nullptr),
        BAD(qx_get_delivered_samples_count, "null result", kNull, kNull, kA, nullptr),
        BAD(qx_get_delivered_samples_count, "channel -1", kIndex, kIndex, -1, &o.n64),
        BAD(qx_get_text_values_count, "null result", kNull, kNull, kA, nullptr),
        BAD(qx_get_scaled_samples, "channel -1", kIndex, kIndex, -1, 0, 1, o.d, nullptr),
        BAD(qx_get_scaled_samples, "channel past the list", kIndex, kIndex, INT_MAX, 0, 1, o.d, nullptr),
        BAD(qx_get_scaled_samples, "null data", kNull, kNull, kA, 0, 1, nullptr, o.d),
        BAD(qx_get_scaled_samples_block, "null channels", kNull, kNull, nullptr, 1, 0, 1, in.data, nullptr),
        BAD(qx_get_scaled_samples_block, "null data", kNull, kNull, in.channels, 1, 0, 1, nullptr, nullptr),
        BAD(qx_get_scaled_samples_block, "null data array", kNull, kNull, in.channels, 1, 0, 1, in.data, nullptr),
        BAD(qx_get_raw_samples, "null data", kNull, kNull, kA, 0, 1, nullptr, nullptr),
        BAD(qx_get_raw_samples, "channel INT_MIN", kIndex, kIndex, INT_MIN, 0, 1, o.d, nullptr),
        BAD(qx_get_complex_scaled_samples, "null data", kNull, kNull, kA, 0, 1, nullptr, nullptr),
        BAD(qx_get_complex_scaled_samples, "channel -1", kIndex, kIndex, -1, 0, 1, o.c, nullptr),
        BAD(qx_get_complex_raw_samples, "null data", kNull, kNull, kA, 0, 1, nullptr, nullptr),
        BAD(qx_get_complex_raw_samples, "channel past the list", kIndex, kIndex, INT_MAX, 0, 1, o.c, nullptr),
        BAD(qx_get_text_values, "null text", kNull, kNull, kA, 0, 1, nullptr, nullptr),
        BAD(qx_get_text_values, "null text, count 0", kNull, kNull, kA, 0, 0, nullptr, nullptr),
        BAD(qx_get_text_values, "channel -1", kIndex, kIndex, -1, 0, 1, o.text, nullptr),
        BAD(qx_get_binary_samples, "null data", kNull, kNull, kBin, 0, nullptr, nullptr, &in.size),
        BAD(qx_get_binary_samples, "null size", kNull, kNull, kBin, 0, o.text, nullptr, nullptr),
        BAD(qx_get_binary_samples, "channel past the list", kIndex, kIndex, INT_MAX, 0, o.text, nullptr, &in.size),
        BAD(qx_get_binary_samples_ex, "null data", kNull, kNull, kBin, 0, 1, nullptr, nullptr, &in.size),
        BAD(qx_get_binary_samples_ex, "channel -1", kIndex, kIndex, -1, 0, 1, o.text, nullptr, &in.size),
        BAD(qx_get_bin_rec_samples, "null records", kNull, kIndex, kBin, 0, 1, nullptr, nullptr),
        BAD(qx_get_bin_rec_samples, "channel past the list", kIndex, kIndex, INT_MAX, 0, 1, o.samples, nullptr),
        BAD(qx_get_bin_data, "ring size 0", kNull, kIndex, kBin, &in.sample, o.text, &in.offset, 0, o.n),
        BAD(qx_get_bin_data, "null ring", kNull, kIndex, kBin, &in.sample, nullptr, &in.offset, 8, o.n),
        BAD(qx_get_bin_data, "null sample", kNull, kIndex, kBin, nullptr, o.text, &in.offset, 8, o.n),
        BAD(qx_get_bin_data, "null result", kNull, kNull, kBin, &in.sample, o.text, &in.offset, 8, nullptr),
        BAD(qx_get_bin_data, "channel -1", kIndex, kIndex, -1, &in.sample, o.text, &in.offset, 8, o.n),
        BAD(qx_get_measurement_info, "null result", kNull, kNoFile, nullptr),
        BAD(qx_get_header_entry_count, "null result", kNull, kNull, nullptr),
        BAD(qx_get_header_entry_list, "null list", kNull, kNull, nullptr),
        BAD(qx_get_header_entry_list_item, "index past the list", kIndex, kIndex, 1, o.n, o.text, o.text, o.text,
            o.n, o.n, 8),
        BAD(qx_get_header_entry_list_item, "index -1", kIndex, kIndex, -1, o.n, o.text, o.text, o.text, o.n, o.n,
            8),
        BAD(qx_get_header_entry_text, "channel past the list", kIndex, kIndex, INT_MAX, o.text, 8),
        BAD(qx_get_header_entry_text, "null text", kNull, kNull, 4, nullptr, 8),
        BAD(qx_get_header_entry_text_f, "index -1", kIndex, kIndex, -1, o.text, 8),
        BAD(qx_get_header_entry_text_f, "text size 0", kNull, kNull, 0, o.text, 0),
        BAD(qx_get_header_entry_name_f, "null text", kNull, kNull, 0, nullptr, 8),
        BAD(qx_get_header_entry_name_f, "index past the list", kIndex, kIndex, 1, o.text, 8),
        BAD(qx_get_header_entry_id_f, "index past the list", kIndex, kIndex, INT_MAX, o.text, 8),
        BAD(qx_get_header_entry_id_f, "null text", kNull, kNull, 0, nullptr, 8),
        BAD(qx_get_reduced_values_count, "channel past the list", kIndex, kIndex, INT_MAX, o.n, o.d),
        BAD(qx_get_reduced_values_count, "null count", kNull, kIndex, kA, nullptr, o.d),
        BAD(qx_get_reduced_values_count_at_level, "level 6", qxInvalidIBLevel, kIndex, kA, 6, o.n, o.d),
        BAD(qx_get_reduced_values_count_at_level, "level -1", qxInvalidIBLevel, kIndex, kA, -1, o.n, o.d),
        BAD(qx_get_reduced_values, "null values", kNull, kNull, kA, 0, 1, nullptr),
        BAD(qx_get_reduced_values, "channel -1", kIndex, kIndex, -1, 0, 1, o.reduced),
        BAD(qx_get_reduced_max_values, "null data", kNull, kNull, kA, 0, 1, nullptr, nullptr),
        BAD(qx_get_reduced_max_values, "channel -1", kIndex, kIndex, -1, 0, 1, o.d, nullptr),
        BAD(qx_get_reduced_min_values, "null data", kNull, kNull, kA, 0, 1, nullptr, nullptr),
        BAD(qx_get_reduced_min_values, "channel past the list", kIndex, kIndex, INT_MAX, 0, 1, o.d, nullptr),
        BAD(qx_get_reduced_ave_values, "null data", kNull, kNull, kA, 0, 1, nullptr, nullptr),
        BAD(qx_get_reduced_ave_values, "channel -1", kIndex, kIndex, -1, 0, 1, o.d, nullptr),
        BAD(qx_get_reduced_rms_values, "null data", kNull, kNull, kA, 0, 1, nullptr, nullptr),
        BAD(qx_get_reduced_rms_values, "channel past the list", kIndex, kIndex, INT_MAX, 0, 1, o.d, nullptr),
        BAD(qx_get_reduced_values_block, "null channels", kNull, kNull, nullptr, 1, 0, 1, 0, o.reduced),
        BAD(qx_get_reduced_values_block, "null values", kNull, kNull, in.channels, 1, 0, 1, 0, nullptr),
        BAD(qx_get_reduced_values_block, "level 6", qxInvalidIBLevel, qxInvalidIBLevel, in.channels, 1, 0, 1, 6, o.reduced),
        BAD(qx_get_envelope, "null columns", kNull, kNull, kA, 0.0, 1.0, 4, nullptr, o.n),
        BAD(qx_get_envelope, "channel -1", kIndex, kIndex, -1, 0.0, 1.0, 4, o.envelope, o.n),
        BAD(qx_get_envelope, "channel past the list", kIndex, kIndex, INT_MAX, 0.0, 1.0, 4, o.envelope, o.n),
        BAD(qx_get_envelope, "range backwards", kIndex, kIndex, kA, 1.0, 0.5, 4, o.envelope, o.n),
        BAD(qx_get_envelope, "empty time range", kIndex, kIndex, kA, 1.0, 1.0, 4, o.envelope, o.n),
        BAD(qx_get_envelope, "start NaN", kIndex, kIndex, kA, NAN, 1.0, 4, o.envelope, o.n),
        BAD(qx_get_envelope, "end NaN", kIndex, kIndex, kA, 0.0, NAN, 4, o.envelope, o.n),
        BAD(qx_get_envelope, "no columns", kIndex, kIndex, kA, 0.0, 1.0, 0, o.envelope, o.n),
        BAD(qx_get_envelope, "a text channel", kIndex, kIndex, 3, 0.0, 1.0, 4, o.envelope, o.n),
        BAD(qx_get_envelope, "binary channel", kIndex, kIndex, kBin, 0.0, 1.0, 4, o.envelope, o.n),
        BAD(qx_get_sample_range, "null first", kNull, kNull, kA, 0.0, 1.0, nullptr, &o.n64),
        BAD(qx_get_sample_range, "null count", kNull, kNull, kA, 0.0, 1.0, &o.n64, nullptr),
        BAD(qx_get_sample_range, "channel -1", kIndex, kIndex, -1, 0.0, 1.0, &o.n64, &o.n64),
        BAD(qx_get_sample_range, "channel past the list", kIndex, kIndex, INT_MAX, 0.0, 1.0, &o.n64, &o.n64),
        BAD(qx_get_sample_range, "range backwards", kIndex, kIndex, kA, 1.0, 0.5, &o.n64, &o.n64),
        BAD(qx_get_sample_range, "range NaN", kIndex, kIndex, kA, 0.0, NAN, &o.n64, &o.n64),
        BAD(qx_get_event_list_count, "null result", kNull, kNull, nullptr),
        BAD(qx_get_event_list, "null list", kNull, kNull, nullptr),
        BAD(qx_get_event_list_item, "index past the list", kIndex, kIndex, INT_MAX, o.n, o.d, o.text, 8),
        BAD(qx_get_event_list_item, "index -1", kIndex, kIndex, -1, o.n, o.d, o.text, 8),
        BAD(qx_get_event_list_item, "null type", kNull, kNull, 0, nullptr, o.d, o.text, 8),
        BAD(qx_get_event_type_f, "index past the list", kIndex, kIndex, INT_MAX, o.n),
        BAD(qx_get_event_type_f, "null result", kNull, kNull, 0, nullptr),
        BAD(qx_get_event_text_f, "null text", kNull, kNull, 0, nullptr, 8),
        BAD(qx_get_event_text_f, "index -1", kIndex, kIndex, -1, o.text, 8),
        BAD(qx_get_event_time_f, "index -1", kIndex, kIndex, -1, o.d),
        BAD(qx_get_event_time_f, "null result", kNull, kNull, 0, nullptr),
        BAD(qx_get_reduced_data_channel_count_f, "null result", kNull, kNull, nullptr),
        BAD(qx_get_reduced_data_channel_name_f, "index past the list", kIndex, kIndex, INT_MAX, o.text, 8),
        BAD(qx_get_reduced_data_channel_name_f, "null name", kNull, kNull, 0, nullptr, 8),
        BAD(qx_get_reduced_data_channel_index_f, "null name", kNull, kNull, nullptr, o.n),
        BAD(qx_get_reduced_data_channel_index_f, "null result", kNull, kNull, "A", nullptr),
        BAD(qx_get_recuded_data_channel_info_f, "index -1", kIndex, kIndex, -1, o.text, 8, o.text, 8, o.d, o.n,
            o.d),
        BAD(qx_get_recuded_data_channel_info_f, "null start time", kNull, kNull, 0, o.text, 8, o.text, 8, nullptr,
            o.n, o.d),
        BAD(qx_get_recuded_data_f, "null data", kNull, kNull, 0, nullptr, nullptr, 0, 1),
        BAD(qx_get_recuded_data_f, "index past the list", kIndex, kIndex, INT_MAX, o.d, o.d + 4, 0, 1),
        BAD(qx_get_recuded_data_all_f, "null minima", kNull, kNull, 0, o.d, nullptr, o.d, o.d, o.d, 0, 1),
        BAD(qx_get_recuded_data_all_f, "index -1", kIndex, kIndex, -1, o.d, o.d, o.d, o.d, o.d, 0, 1),
        BAD(qx_get_trigger_data_trigger_count_f, "null result", kNull, kNull, nullptr),
        BAD(qx_get_trigger_data_trigger_time_f, "trigger past the list", kIndex, kIndex, INT_MAX, o.d),
        BAD(qx_get_trigger_data_trigger_time_f, "null result", kNull, kNull, 0, nullptr),
        BAD(qx_get_trigger_data_channel_name_f, "index -1", kIndex, kIndex, -1, o.text, 8),
        BAD(qx_get_trigger_data_channel_name_f, "null name", kNull, kNull, 0, nullptr, 8),
        BAD(qx_get_trigger_data_channel_index_f, "null name", kNull, kNull, nullptr, o.n),
        BAD(qx_get_trigger_data_channel_index_f, "null result", kNull, kNull, "A", nullptr),
        BAD(qx_get_trigger_data_channel_info_f, "trigger past the list", kIndex, kIndex, INT_MAX, 0, o.text, 8,
            o.text, 8, o.d, o.d, o.d, o.n),
        BAD(qx_get_trigger_data_channel_info_f, "channel -1", kIndex, kIndex, 0, -1, o.text, 8, o.text, 8, o.d,
            o.d, o.d, o.n),
        BAD(qx_get_trigger_data_f, "null data", kNull, kNull, 0, kA, nullptr, nullptr, 0.0, 1),
        BAD(qx_get_trigger_data_f, "trigger -1", kIndex, kIndex, -1, kA, o.d, nullptr, 0.0, 1),
        BAD(qx_get_trigger_data_f, "channel past the list", kIndex, kIndex, 0, INT_MAX, o.d, nullptr, 0.0, 1),
        BAD(qx_close_data_file, "no file open", kGood, kNoFile),
    };
    return calls;
}

#undef BAD

// Collects the function names declared in the C header, so that the table can be held against the
// interface itself instead of a second list kept by hand. If the header cannot be read the set is
// empty, and the test then fails when it looks for the names it removes.
std::set<std::string> HeaderFunctions() {
    std::ifstream in(QX_C_HEADER);
    std::stringstream s;
    s << in.rdbuf();
    // A named string is needed here: the iterator and its matches point into the text, and they
    // would dangle if the loop searched the temporary that s.str() returns.
    const std::string header = s.str();
    std::set<std::string> names;
    // Matches QX_API, then the shortest run without ';' or '(', then a name starting with qx_ and
    // an opening parenthesis. From "QX_API int qx_get_version(" it captures qx_get_version.
    // Excluding the two characters keeps a match inside one declaration, so it can neither skip to
    // the next one nor pick a name out of a parameter list.
    const std::regex decl(R"(QX_API[^;(]*?\b(qx_\w+)\s*\()");
    // A default-constructed iterator is the end of the sequence. The regex object has to outlive
    // the loop as well, because the iterator keeps a pointer to it.
    for (auto it = std::sregex_iterator(header.begin(), header.end(), decl); it != std::sregex_iterator(); ++it)
        names.insert((*it)[1]);
    return names;
}

// The conditions a bad call is tried in. NoHandle means a null reader pointer; the others are real
// readers at different points of their life.
enum class State { NoHandle, NeverOpened, Open, Closed };

// Gives the label shown in the trace of a failed row, so the message names the state along with
// the function and the bad argument.
const char* StateName(State s) {
    // Without a default label, compilers that check switches over enumerations can warn when a
    // state is added but not named here. The return after the switch covers values outside the
    // enumeration.
    switch (s) {
        case State::NoHandle: return "no handle";
        case State::NeverOpened: return "never opened";
        case State::Open: return "open";
        case State::Closed: return "closed";
    }
    return "?";
}

// What an open reader answers to a few good calls: unchanged by any number
// of bad ones.
std::vector<double> Answers(qx_reader* r) {
    // The statuses of the calls below are not looked at. A call that fails without writing leaves
    // its -1 or 0 here, and that then differs from the answers taken while the reader worked.
    int channels = -1, events = -1;
    int64_t count = -1;
    double values[4] = {0, 0, 0, 0}, times[4] = {0, 0, 0, 0};
    qx_get_channel_list_count(r, &channels);
    qx_get_event_list_count(r, &events);
    qx_get_samples_count(r, kG, &count);
    qx_get_scaled_samples(r, kA, 995, 4, values, times);
    // Everything becomes a double so that one vector comparison covers counts, values and times.
    // The small counts of this recording are exact as doubles.
    return {double(channels), double(events), double(count), values[0], values[3], times[0], times[3]};
}

// Runs each row against four readers: none, one never opened, one with the file open and one
// closed again. The readers are shared by all rows, so damage done by one call would also show in
// the rows after it or in the good answers compared at the end.
TEST(BadArguments, EveryFunctionInEveryStateFailsWithItsStatusAndWritesNothing) {
    ArgumentFile f;
    // Declared after the recording, so they are destroyed before it: the readers let go of the
    // file before its folder goes away. The one called never stays without a file until all rows
    // have run.
    Handle open, never, closed;
    ASSERT_EQ(open.Open(f.path), 0);
    ASSERT_EQ(closed.Open(f.path), 0);
    ASSERT_EQ(qx_close_data_file(closed.r), 0);
    // Taken before the first bad call; the comparisons after the loop measure all three readers
    // against it.
    const std::vector<double> answers = Answers(open.r);
    std::set<std::string> covered;
    for (const BadCall& c : BadCalls()) {
        // Noted once per row, before the states, so a function counts as covered even when its
        // call on the open reader is skipped.
        covered.insert(c.function);
        for (State state : {State::NoHandle, State::NeverOpened, State::Open, State::Closed}) {
            SCOPED_TRACE(std::string(c.function) + ", " + c.what + ", " + StateName(state));
            qx_reader* r = state == State::NoHandle ? nullptr
                           : state == State::Open   ? open.r
                           : state == State::Closed ? closed.r
                                                    : never.r;
            // This call would succeed and close the shared reader, after which the final
            // comparison of the good answers would run on a reader without a file.
            if (state == State::Open && c.open == kGood) continue;
            // New inputs for each call, because several functions take the size or the ring offset
            // by pointer and may change it.
            In in;
            in.path = f.path;
            Out out, mark;
            // Both structs get the same bytes, padding included, which lets a single memcmp decide
            // whether anything in out was touched.
            std::memset(&out, 0x5a, sizeof out);
            std::memset(&mark, 0x5a, sizeof mark);
            // A null handle is refused before anything else counts. For example, the row with ring
            // size 0 expects kNull without a handle, kNull with a file open, and kIndex from the
            // reader never opened and from the closed one.
            const int expected = state == State::NoHandle ? kNull : state == State::Open ? c.open : c.noFile;
            EXPECT_EQ(c.call(r, in, out), expected) << qx_last_error(r);
            // A failure has to leave a message too. This holds for the null handle as well, so
            // qx_last_error must have a text to give when it is passed no reader.
            EXPECT_STRNE(qx_last_error(r), "");
            // The one function that empties its text when its index is bad.
            if (expected == kIndex && std::string(c.function) == "qx_get_reduced_data_channel_name_f")
                std::memset(mark.text, 0, 8);
            // Compares the whole struct, not just the outputs the row passes, so a write into a
            // neighbouring member is noticed as well.
            EXPECT_EQ(std::memcmp(&out, &mark, sizeof out), 0) << "written";
            // The size lives in the inputs, outside the memory compared above, so it needs its own
            // check: a refused call must not store a needed or a zero length in it.
            EXPECT_EQ(in.size, 8) << "room changed";
        }
    }
    EXPECT_EQ(Answers(open.r), answers);
    // A reader never opened or closed opens as any other afterwards.
    EXPECT_EQ(never.Open(f.path), 0);
    // This handle has been through an open and a close already, so this is its second open, after
    // all the calls that were refused in between.
    EXPECT_EQ(closed.Open(f.path), 0);
    EXPECT_EQ(Answers(never.r), answers);
    EXPECT_EQ(Answers(closed.r), answers);

    // Every function of the header that takes a reader is in the table.
    std::set<std::string> expected = HeaderFunctions();
    // These five have no row in the table. erase() returns how many names it removed, so a result
    // of 1 also proves that the function is declared in the header; a renamed function or an
    // unread header fails here.
    for (const char* name : {"qx_reader_new", "qx_reader_free", "qx_last_error", "qx_status_name", "qx_version"})
        EXPECT_EQ(expected.erase(name), 1u) << name;
    // Equality works in both directions. A function added to the header without a row fails the
    // test, and so does a row whose function is not declared with QX_API in the header.
    EXPECT_EQ(covered, expected);
}

// One read with a position (or start) and a count, through either
// interface; returns the status (0: it worked).
struct Read {
    // Goes into the trace, so a failure says which of the reads it came from.
    const char* name;
    bool wide;  // the position is an int64 (else an int)
    // Both members take the channel, the position, the count and the buffers to fill, in that
    // order. The first returns its status, while the second reports failure by throwing and is
    // therefore called through Status().
    std::function<int(qx_reader*, int, int64_t, int, Buffers&)> c;
    std::function<void(CQXDataReader&, int, int64_t, int, Buffers&)> cxx;
};

// Turns an exception of the C++ interface into the number the C interface would return, so the two
// can be compared directly. Exceptions of other types are not caught and fail the test.
int Status(const std::function<void()>& f) {
    try {
        f();
    } catch (const DataReaderLibException& e) {
        return int(e.status);
    }
    return 0;
}

// The reads the edge test runs, each written once for the C and once for the C++ interface with
// the same arguments. They are tried on all channels, whether or not a read suits the channel's
// kind; a refusal is fine as long as it is the same refusal everywhere.
std::vector<Read> Reads() {
    return {
        {"scaled samples", true,
         [](qx_reader* r, int ch, int64_t p, int n, Buffers& b) {
             // Takes the 64-bit position unchanged, as do the other entries marked true; a cast to
             // int here would turn the edge positions into harmless small ones.
             return qx_get_scaled_samples(r, ch, p, n, b.data.data(), b.times.data());
         },
         [](CQXDataReader& r, int ch, int64_t p, int n, Buffers& b) {
             r.QXGetScaledSamples(ch, p, n, b.data.data(), b.times.data());
         }},
        {"raw samples", true,
         [](qx_reader* r, int ch, int64_t p, int n, Buffers& b) {
             return qx_get_raw_samples(r, ch, p, n, b.data.data(), b.times.data());
         },
         [](CQXDataReader& r, int ch, int64_t p, int n, Buffers& b) {
             r.QXGetRawSamples(ch, p, n, b.data.data(), b.times.data());
         }},
        {"scaled samples block", true,
         [](qx_reader* r, int ch, int64_t p, int n, Buffers& b) {
             // The block read wants an array of pointers, one for each channel. With a single
             // channel, the address of one local pointer serves as that array, and &ch as the list
             // of channels.
             double* d = b.data.data();
             double* t = b.times.data();
             return qx_get_scaled_samples_block(r, &ch, 1, p, n, &d, &t);
         },
         [](CQXDataReader& r, int ch, int64_t p, int n, Buffers& b) {
             double* d = b.data.data();
             double* t = b.times.data();
             r.QXGetScaledSamplesBlock(&ch, 1, p, n, &d, &t);
         }},
        {"complex scaled samples", true,
         [](qx_reader* r, int ch, int64_t p, int n, Buffers& b) {
             return qx_get_complex_scaled_samples(r, ch, p, n, b.complex.data(), b.times.data());
         },
         [](CQXDataReader& r, int ch, int64_t p, int n, Buffers& b) {
             r.QXGetComplexScaledSamples(ch, p, n, b.complex.data(), b.times.data());
         }},
        {"complex raw samples", true,
         [](qx_reader* r, int ch, int64_t p, int n, Buffers& b) {
             return qx_get_complex_raw_samples(r, ch, p, n, b.complex.data(), b.times.data());
         },
         [](CQXDataReader& r, int ch, int64_t p, int n, Buffers& b) {
             r.QXGetComplexRawSamples(ch, p, n, b.complex.data(), b.times.data());
         }},
        {"binary samples", true,
         [](qx_reader* r, int ch, int64_t p, int, Buffers& b) {
             // This read delivers one record and has no count, so the edges that differ in nothing
             // but their count repeat the same call here.
             return qx_get_binary_samples(r, ch, p, b.bytes.data(), b.times.data(), &b.size);
         },
         [](CQXDataReader& r, int ch, int64_t p, int, Buffers& b) {
             r.QXGetBinarySamples(ch, p, b.bytes.data(), b.times.data(), &b.size);
         }},
        {"binary samples ex", true,
         [](qx_reader* r, int ch, int64_t p, int n, Buffers& b) {
             // Unlike the plain binary read, this one takes a count. b.size tells it how many
             // bytes it may fill and is compared afterwards along with the payload.
             return qx_get_binary_samples_ex(r, ch, p, n, b.bytes.data(), b.times.data(), &b.size);
         },
         [](CQXDataReader& r, int ch, int64_t p, int n, Buffers& b) {
             r.QXGetBinarySamplesEx(ch, p, n, b.bytes.data(), b.times.data(), &b.size);
         }},
        {"binary records", true,
         [](qx_reader* r, int ch, int64_t p, int n, Buffers& b) {
             return qx_get_bin_rec_samples(r, ch, p, n, b.records.data(), b.times.data());
         },
         [](CQXDataReader& r, int ch, int64_t p, int n, Buffers& b) {
             r.QXGetBinRecSamples(ch, p, n, b.records.data(), b.times.data());
         }},
        {"text values", false,
         [](qx_reader* r, int ch, int64_t p, int n, Buffers& b) {
             // The position is an int in this interface. The cast loses nothing, because for
             // entries marked false Edges() stays within the range of int.
             return qx_get_text_values(r, ch, int(p), n, b.bytes.data(), b.times.data());
         },
         [](CQXDataReader& r, int ch, int64_t p, int n, Buffers& b) {
             r.QXGetTextValues(ch, int(p), n, b.bytes.data(), b.times.data());
         }},
        {"reduced values", false,
         [](qx_reader* r, int ch, int64_t p, int n, Buffers& b) {
             return qx_get_reduced_values(r, ch, int(p), n, b.reduced.data());
         },
         [](CQXDataReader& r, int ch, int64_t p, int n, Buffers& b) {
             r.QXGetReducedValues(ch, int(p), n, b.reduced.data());
         }},
        {"reduced maxima", false,
         [](qx_reader* r, int ch, int64_t p, int n, Buffers& b) {
             return qx_get_reduced_max_values(r, ch, int(p), n, b.data.data(), b.times.data());
         },
         [](CQXDataReader& r, int ch, int64_t p, int n, Buffers& b) {
             r.QXGetReducedMaxValues(ch, int(p), n, b.data.data(), b.times.data());
         }},
        {"reduced values block", false,
         [](qx_reader* r, int ch, int64_t p, int n, Buffers& b) {
             // A block of one channel at level 0, so its results go into the same array as those
             // of the plain read of reduced values.
             return qx_get_reduced_values_block(r, &ch, 1, int(p), n, 0, b.reduced.data());
         },
         [](CQXDataReader& r, int ch, int64_t p, int n, Buffers& b) {
             r.QXGetReducedValuesBlock(&ch, 1, int(p), n, 0, b.reduced.data());
         }},
        {"reduced data (flat)", false,
         [](qx_reader* r, int ch, int64_t p, int n, Buffers& b) {
             // Here the times come before the values, the reverse of the other reads. The number
             // passed is an index into the list of reduced data channels, which need not be as
             // long as the channel list; an index it lacks has to be refused alike at both
             // positions.
             return qx_get_recuded_data_f(r, ch, b.times.data(), b.data.data(), int(p), n);
         },
         [](CQXDataReader& r, int ch, int64_t p, int n, Buffers& b) {
             r.QXGetRecudedDataF(ch, b.times.data(), b.data.data(), int(p), n);
         }},
    };
}

// Writes a recording of the given kind, zipped or not, and returns its path. The name holds the
// kind and the container's extension, so the recordings one test puts into the same folder do not
// overwrite each other. The second path is scratch space for building the file.
std::string WriteRecording(const TempDir& dir, Kind kind, bool zip) {
    Container c;
    c.zip = zip;
    qxkit::Recording rec = MakeRecording(kind);
    const std::string path = dir.file(std::string("r") + KindName(kind) + c.Extension());
    qxkit::WriteBytes(path, BuildFile(rec, c, dir.file(std::string("scratch") + c.Extension())));
    return path;
}

// The largest count of values, records or texts any read of the recording
// can deliver.
int64_t MostValues(qx_reader* r) {
    // Asks for all three counts at each index and keeps the largest.
    int channels = 0, reduced = 0;
    qx_get_channel_list_count(r, &channels);
    qx_get_reduced_data_channel_count_f(r, &reduced);
    int64_t most = 0;
    // Runs two indexes past the longer of the two lists: with 5 channels and 3 reduced ones, i
    // goes from 0 to 6. Calls that fail, there or on a channel of the wrong kind, add nothing,
    // since a count is used only when its status is 0.
    for (int i = 0; i < std::max(channels, reduced) + 2; ++i) {
        int64_t n = 0;
        if (qx_get_samples_count(r, i, &n) == 0) most = std::max(most, n);
        if (qx_get_text_values_count(r, i, &n) == 0) most = std::max(most, n);
        int records = 0;
        double interval = 0;
        // The template argument is spelled out because std::max needs both sides to have one type,
        // and records is an int.
        if (qx_get_reduced_values_count(r, i, &records, &interval) == 0) most = std::max<int64_t>(most, records);
    }
    return most;
}

// Positions at the ends of int64 and int, with counts that take a sum with
// them out of range. Each must do what the same read does just past the
// largest sane position (a huge one) or just before the first (-1).
struct Edge {
    // Describes the edge in the trace of a failure.
    const char* name;
    // The position under test, held as an int64 even for reads that take an int.
    int64_t pos;
    int count;
    int64_t like;  // the position whose read it must equal
};

// Lists the edges for one width of position. At the top, even a count of 1 takes position plus
// count out of the type. At the bottom the position is negative to begin with, and whatever is
// subtracted from it leaves the type.
std::vector<Edge> Edges(bool wide, int64_t past) {
    const int64_t hi = wide ? INT64_MAX : INT_MAX;
    const int64_t lo = wide ? INT64_MIN : INT_MIN;
    std::vector<Edge> edges = {{"largest position, count 1", hi, 1, past},
                               {"largest position, count 7", hi, 7, past},
                               {"largest position, largest count", hi, INT_MAX, past},
                               {"just below the largest, largest count", hi - 1, INT_MAX, past},
                               {"smallest position", lo, 7, -1},
                               {"smallest position, largest count", lo, INT_MAX, -1}};
    // The sum is INT64_MAX + 1, the smallest one that does not fit, while the position itself is
    // well below the maximum. It is left out for int positions because the same formula there
    // gives INT_MAX - INT_MAX + 1 = 1, an ordinary position near the start that cannot be expected
    // to read like one past the end.
    if (wide) edges.push_back({"a sum one past int64", INT64_MAX - INT_MAX + 1, INT_MAX, past});
    return edges;
}

// Room for this many values in every buffer: a read that wrongly delivers
// at positions past the end either shows as a difference or runs past the
// buffer, which the sanitizer build reports.
constexpr size_t kRoom = 64;

// For each recording, read, channel and edge, the same read is made at the edge and at its
// ordinary counterpart, through both interfaces. Status and buffers must agree, so the test needs
// no list of expected results: the ordinary position supplies them.
TEST(ExtremeArguments, PositionsAndCountsAtTheEndsOfTheirTypes) {
    TempDir dir;
    for (Kind kind : {Kind::Mixed, Kind::Single}) {
        for (bool zip : {false, true}) {
            const std::string path = WriteRecording(dir, kind, zip);
            SCOPED_TRACE(path);
            Handle h;
            ASSERT_EQ(h.Open(path), 0);
            qx_reader* r = h.r;
            // The C++ open gets its name as a writable, zero-terminated buffer, hence the vector
            // and the 0 added to it.
            std::vector<char> name(path.begin(), path.end());
            name.push_back(0);
            QXFileInfo info;
            // Two readers on the same file. The first goes through all the edges; the second makes
            // nothing but the ordinary reads from position 0 and so provides the undisturbed
            // result.
            CQXDataReader cxx, plain;
            cxx.QXOpenDataFile(name.data(), &info);
            plain.QXOpenDataFile(name.data(), &info);
            // Past the end of every channel, and far from the ends of int.
            const int64_t past = MostValues(r) + 1000;
            int channels = 0;
            qx_get_channel_list_count(r, &channels);
            for (const Read& read : Reads()) {
                for (int ch = 0; ch < channels; ++ch) {
                    SCOPED_TRACE(std::string(read.name) + ", channel " + std::to_string(ch));
                    for (const Edge& e : Edges(read.wide, past)) {
                        SCOPED_TRACE(e.name);
                        // New buffers for each edge. Reused ones would still hold what earlier
                        // reads wrote, and would pass on a changed size as the room of the next
                        // binary read.
                        Buffers likeC(kRoom), edgeC(kRoom), likeCxx(kRoom), edgeCxx(kRoom);
                        // The read at the ordinary position sets the status that the other three
                        // calls have to match.
                        const int likeStatus = read.c(r, ch, e.like, e.count, likeC);
                        EXPECT_EQ(read.c(r, ch, e.pos, e.count, edgeC), likeStatus);
                        // Also requires that whatever the ordinary read leaves unwritten stays
                        // unwritten at the edge, since both buffers began with the same marks.
                        EXPECT_TRUE(edgeC == likeC);
                        EXPECT_EQ(Status([&] { read.cxx(cxx, ch, e.like, e.count, likeCxx); }), likeStatus);
                        EXPECT_EQ(Status([&] { read.cxx(cxx, ch, e.pos, e.count, edgeCxx); }), likeStatus);
                        // Compared with the C buffer rather than the C++ one, so this line checks
                        // the edge position and the agreement of the two interfaces together.
                        EXPECT_TRUE(edgeCxx == likeC);
                    }
                    // The read after those at the edges (which a sequential
                    // read continues from) gives what a reader that never
                    // saw them gives.
                    Buffers afterC(kRoom), afterCxx(kRoom), fresh(kRoom);
                    // Five values from the start, read once all edges of this channel are done.
                    // Not all kinds of channel support each read, so the status is taken along and
                    // may be a failure, provided the other two readers fail in the same way.
                    const int status = Status([&] { read.cxx(plain, ch, 0, 5, fresh); });
                    EXPECT_EQ(read.c(r, ch, 0, 5, afterC), status);
                    EXPECT_EQ(Status([&] { read.cxx(cxx, ch, 0, 5, afterCxx); }), status);
                    EXPECT_TRUE(afterC == fresh);
                    EXPECT_TRUE(afterCxx == fresh);
                }
            }
        }
    }
}

// The ring offset of a binary payload copy is only meaningful modulo the
// ring: from offsets at the ends of int64 the payload lands where the
// offset modulo the ring says, and the offset moves on by its length in
// the ring.
TEST(ExtremeArguments, RingOffsetsAtTheEndsOfInt64) {
    TempDir dir;
    const std::string path = WriteRecording(dir, Kind::Async, false);
    Handle h;
    ASSERT_EQ(h.Open(path), 0);
    qx_reader* r = h.r;
    int bins = 0;
    ASSERT_EQ(qx_get_bin_channel_list_count(r, &bins), 0);
    // The first entry of the list is used below, so an empty list has to end the test here.
    ASSERT_GT(bins, 0);
    std::vector<QXChannel> list(static_cast<size_t>(bins));
    ASSERT_EQ(qx_get_bin_channel_list(r, list.data()), 0);
    // The list gives the channel's index among all channels, which is what the reads expect; its
    // place in the list of binary channels is another number.
    const int ch = list[0].index;
    int64_t count = 0;
    ASSERT_EQ(qx_get_samples_count(r, ch, &count), 0);
    std::vector<QXBinarySample> samples(static_cast<size_t>(count));
    ASSERT_EQ(qx_get_bin_rec_samples(r, ch, 0, int(count), samples.data(), nullptr), 0);
    // Points into samples, which therefore must not grow or be reassigned from here on. The loop
    // does not stop at a match, so the last record of at least 5 bytes is taken.
    const QXBinarySample* payload = nullptr;
    for (const QXBinarySample& s : samples)
        if (s.length >= 5) payload = &s;
    ASSERT_NE(payload, nullptr);
    // Eight bytes more than the payload, so that the returned size can be told apart from the room
    // that was passed in.
    std::vector<char> expected(size_t(payload->length) + 8, 0);
    int size = int(expected.size());
    // The distance from the start of the array is the record's position in the channel, because
    // the records were read from position 0. The read replaces size with the length it delivered.
    ASSERT_EQ(qx_get_binary_samples(r, ch, payload - samples.data(), expected.data(), nullptr, &size), 0);
    ASSERT_EQ(size, int(payload->length));

    // A ring that mirrors the payload stream without wrapping this payload,
    // with an offset at its place in the ring (the payload's position modulo
    // the ring) so near the end of int64 that moving it on by the payload's
    // length leaves int64; and the same place from the other end.
    const int64_t at = payload->position, len = payload->length;
    // Starts at the smallest ring that holds the payload in one piece and grows it until the last
    // offset with remainder at lies less than len below INT64_MAX. On a small scale, with 127 as
    // the maximum, at = 10 and len = 5: rings 15 to 18 leave 117 % ring at 12, 5, 15 and 9, while
    // 19 leaves 3, which is below 5.
    int64_t ring = at + len;
    while ((INT64_MAX - at) % ring >= len) ++ring;
    // The first offset has remainder at: in the small example 127 - 3 = 124, 124 % 19 = 10, and
    // 124 + 5 exceeds 127. For the second, the remainder of a negative number is zero or negative,
    // so subtracting it moves up to the lowest multiple of the ring: with -128 as the minimum,
    // -128 + 14 + 10 = -104, again at place 10 in a ring of 19.
    for (int64_t offset : {INT64_MAX - (INT64_MAX - at) % ring, INT64_MIN - INT64_MIN % ring + at}) {
        SCOPED_TRACE(offset);
        // Filled with a mark so that bytes written outside the payload's place can be seen.
        std::vector<char> data(size_t(ring), 'u');
        int64_t moved = offset;
        int result = -1;
        // The cast removes a const that only this pointer adds; the record lies in a vector that
        // is not const.
        ASSERT_EQ(qx_get_bin_data(r, ch, const_cast<QXBinarySample*>(payload), data.data(), &moved, int(ring), &result),
                  0);
        // Built with an explicit length, so zero bytes within the payload are compared and do not
        // end the string.
        EXPECT_EQ(std::string(data.data() + at, size_t(len)), std::string(expected.data(), size_t(len)));
        // A copy that started too early, or wrapped round to the front of the ring, would
        // overwrite some of these marks.
        EXPECT_EQ(std::string(data.data(), size_t(at)), std::string(size_t(at), 'u'));
        // Adding the ring before the second % brings a negative remainder into 0 to ring - 1,
        // which the offset near INT64_MIN needs. In the small example both ends must arrive at (10
        // + 5) % 19 = 15.
        EXPECT_EQ(((moved % ring) + ring) % ring, (at + len) % ring);
        EXPECT_EQ(result, int(len));

        // The same copy through the C++ interface, on a reader that has made no other read of this
        // file.
        CQXDataReader cxx;
        std::vector<char> name(path.begin(), path.end());
        name.push_back(0);
        QXFileInfo info;
        cxx.QXOpenDataFile(name.data(), &info);
        std::vector<char> data2(size_t(ring), 'u');
        int64_t moved2 = offset;
        // Handed over as a copy, since the function takes a pointer it could write through and the
        // original record is needed for the next offset.
        QXBinarySample copy = *payload;
        // This interface returns the number of bytes directly, where the C function stores it
        // through its last argument.
        EXPECT_EQ(cxx.QXGetBinData(ch, &copy, data2.data(), &moved2, int(ring)), result);
        // Compares the whole ring, so the bytes behind the payload have to match as well.
        EXPECT_EQ(data2, data);
        // Both interfaces must store the identical number, not merely offsets that name the same
        // place in the ring.
        EXPECT_EQ(moved2, moved);
    }
}

}  // namespace
}  // namespace qxrobust
