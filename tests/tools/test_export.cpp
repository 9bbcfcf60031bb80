// Exports recordings to HDF5 and MAT through the export library and reads
// every file back (HDF5 C API, matio), comparing it with what the reader
// returns for the same recording.
#include <gtest/gtest.h>
#include <hdf5.h>
#include <matio.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "DemoRecording.h"
#include "QXDataReader.h"
#include "QXExport.h"
#include "Writers.h"
#include "kit/TempDir.h"

namespace {

using qxkit::TempDir;

// What the reader returns for one channel, read in one piece.
struct Expected {
    // Channel index as the reader reports it. CheckHdf5 finds a channel by this number, because
    // names may repeat; CheckMat uses it to remember which channels it has already matched.
    int index;
    std::string name, unit, description;
    // These flags decide which container holds the data: texts for text, payloads for binary,
    // otherwise values. Text is tested first wherever the flags are used, so a channel flagged as
    // text has no entries in values or payloads.
    bool complex = false, text = false, binary = false;
    // Values per row. A channel with n rows has n * width entries in values, or twice as many when
    // complex, while times has n entries.
    int width = 1;
    std::vector<double> times, values;  // values row-major, re/im pairs for complex
    std::vector<std::string> texts;
    std::vector<std::vector<unsigned char>> payloads;
    std::vector<QXCustomPropRecord> properties;
};

// Copies a fixed-size character field. strnlen stops at the first zero or at n, so a field filled
// to its last byte, with no terminator, is not read past its end.
std::string Field(const char* p, size_t n) { return std::string(p, strnlen(p, n)); }

// Opens the recording, walks the four channel lists of the reader and builds one Expected per
// channel index. Everything is read in one piece, so the result can serve as the reference for
// exports made with different chunk sizes.
std::vector<Expected> ReadWithReader(const std::string& path) {
    CQXDataReader r;
    std::vector<char> name(path.begin(), path.end());
    // The open call takes a writable, zero-terminated char pointer, so the path is copied into a
    // vector and the terminator is added by hand.
    name.push_back(0);
    QXFileInfo info;
    r.QXOpenDataFile(name.data(), &info);
    std::vector<Expected> out;
    std::set<int> seen;
    // Reads one list: fill is the member function that delivers its records and kind tells which
    // list it is, 0 general, 1 complex, 2 text, 3 binary. The lambda shares r, out and seen
    // between its four calls.
    auto list = [&](int n, void (CQXDataReader::*fill)(QXChannel*), int kind) {
        std::vector<QXChannel> recs(static_cast<size_t>(std::max(n, 0)));
        if (n > 0) (r.*fill)(recs.data());
        for (const QXChannel& q : recs) {
            // A channel that appears in more than one list is kept from the first list that has
            // it, so the order of the list calls below decides its kind.
            if (!seen.insert(q.index).second) continue;
            Expected e;
            e.index = q.index;
            e.name = Field(q.name, sizeof q.name);
            e.unit = Field(q.unit, sizeof q.unit);
            e.description = Field(q.description, sizeof q.description);
            int32_t chType = 0;
            // The size is passed by address, so it is set anew before every property call instead
            // of relying on what the previous call left in it.
            int size = 4;
            r.QXGetChannelProps(q.index, cpChType, &chType, &size);
            int32_t nprops = 0;
            size = 4;
            r.QXGetChannelProps(q.index, cpCustomPropsCount, &nprops, &size);
            if (nprops > 0) {
                e.properties.resize(size_t(nprops));
                // The third property call passes the size of the whole record array in bytes, not
                // the number of records.
                size = int(e.properties.size() * sizeof(QXCustomPropRecord));
                r.QXGetChannelProps(q.index, cpCustomProps, e.properties.data(), &size);
            }
            // A channel from any list with data type 11 is read through the text calls as well,
            // not just those from the text list.
            e.text = kind == 2 || q.data_type == 11;
            e.complex = kind == 1;
            e.binary = kind == 3;
            // The width stays 1 unless the channel type is 1 or 2, and max keeps it at 1 for an
            // array size of 0, so the buffer sizes below never collapse to zero columns.
            if (!e.text && (chType == 1 || chType == 2)) e.width = std::max(1, q.array_size);
            int64_t count = e.text ? r.QXGetTextValuesCount(q.index) : r.QXGetSamplesCount(q.index);
            // A non-text channel of type 2 counts as one row at most, whatever number of samples
            // the reader reports.
            if (chType == 2 && !e.text) count = std::min<int64_t>(count, 1);
            const size_t n = size_t(count), w = size_t(e.width);
            // The buffer has w spare entries beyond the n times, so data() is usable even for an
            // empty channel. NaN marks entries the reader did not fill; the spare ones are cut off
            // after the read.
            e.times.assign(n + w, NAN);
            if (e.text) {
                // Characters per text: 1 for channel type 0, otherwise the array size. The buffer
                // gets one more zero byte, so a text that uses all its characters still ends.
                const size_t per = chType == 0 ? 1 : size_t(std::max(1, q.array_size));
                for (size_t i = 0; i < n; ++i) {
                    std::vector<char> t(per + 1, 0);
                    r.QXGetTextValues(q.index, int(i), 1, t.data(), &e.times[i]);
                    e.texts.push_back(Field(t.data(), per));
                }
            } else if (e.binary) {
                std::vector<QXBinarySample> recs2(n);
                r.QXGetBinRecSamples(q.index, 0, int(n), recs2.data(), e.times.data());
                for (const QXBinarySample& s : recs2) {
                    std::vector<unsigned char> p(size_t(s.length));
                    // GetBinData is given a buffer of the payload's own length used as a ring,
                    // starting at position modulo length, and the payload is then unrolled. With
                    // position 23 and length 10 the offset is 3: byte 0 comes from ring[3], byte 6
                    // from ring[9] and byte 7 from ring[0].
                    std::vector<char> ring(size_t(std::max<int64_t>(1, s.length)));
                    int64_t offset = s.length > 0 ? s.position % s.length : 0;
                    QXBinarySample one = s;
                    // An empty payload is not requested. The same length test guards the modulo
                    // above against division by zero, and the payload is recorded as an empty
                    // vector so that rows still line up with times.
                    if (s.length > 0) r.QXGetBinData(q.index, &one, ring.data(), &offset, int(s.length));
                    for (int64_t k = 0; k < s.length; ++k) p[size_t(k)] = ring[size_t((s.position + k) % s.length)];
                    e.payloads.push_back(p);
                }
            } else if (e.complex) {
                // One spare row keeps the buffer non-empty when n is 0. Only the first n * w
                // values are then flattened into re, im pairs.
                std::vector<QXComplex> v((n + 1) * w);
                r.QXGetComplexScaledSamples(q.index, 0, int(n), v.data(), e.times.data());
                for (size_t i = 0; i < n * w; ++i) e.values.push_back(v[i].re), e.values.push_back(v[i].im);
            } else {
                // Filled with NaN so that values the reader leaves untouched do not look like real
                // zeros. The spare row, there for the case of n being 0, is removed right after
                // the read.
                e.values.assign((n + 1) * w, NAN);
                r.QXGetScaledSamples(q.index, 0, int(n), e.values.data(), e.times.data());
                e.values.resize(n * w);
            }
            e.times.resize(n);
            out.push_back(std::move(e));
        }
    };
    // The general list goes first, so a channel it shares with a later list is taken as kind 0.
    list(r.QXGetChannelListCount(), &CQXDataReader::QXGetChannelList, 0);
    list(r.QXGetComplexChannelListCount(), &CQXDataReader::QXGetComplexChannelList, 1);
    list(r.QXGetTextChannelListCount(), &CQXDataReader::QXGetTextChannelList, 2);
    list(r.QXGetBinChannelListCount(), &CQXDataReader::QXGetBinChannelList, 3);
    r.QXCloseDataFile();
    return out;
}

// Same bits, NaN equal to NaN.
bool Same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b)); }

// Compares element by element and stops at the first difference. The sizes are asserted first,
// which keeps got[i] in range. A failed ASSERT returns from this helper alone: the caller goes on
// with its next check.
void ExpectSameNumbers(const std::vector<double>& want, const std::vector<double>& got, const std::string& what) {
    ASSERT_EQ(want.size(), got.size()) << what;
    for (size_t i = 0; i < want.size(); ++i) ASSERT_TRUE(Same(want[i], got[i])) << what << " at " << i;
}

// ---- HDF5 read-back --------------------------------------------------------

std::string H5TextAttr(hid_t obj, const char* name) {
    // A missing attribute is recorded as a test failure and gives an empty text, so the caller can
    // go on and report its other differences.
    hid_t a = H5Aopen(obj, name, H5P_DEFAULT);
    EXPECT_GE(a, 0) << name;
    if (a < 0) return "";
    // The memory type is a variable-length UTF-8 string: HDF5 allocates the text and stores its
    // address in p. That memory belongs to the HDF5 library and therefore goes back through
    // H5free_memory rather than free or delete.
    hid_t t = H5Tcopy(H5T_C_S1);
    H5Tset_size(t, H5T_VARIABLE);
    H5Tset_cset(t, H5T_CSET_UTF8);
    char* p = nullptr;
    H5Aread(a, t, &p);
    std::string s = p ? p : "";
    H5free_memory(p);
    H5Tclose(t);
    H5Aclose(a);
    return s;
}

// HDF5 converts the stored number to double while reading, so integer attributes such as "index"
// can be read here too. A missing attribute is a test failure and yields NaN, which compares
// unequal to everything.
double H5NumAttr(hid_t obj, const char* name) {
    double v = NAN;
    hid_t a = H5Aopen(obj, name, H5P_DEFAULT);
    EXPECT_GE(a, 0) << name;
    if (a < 0) return v;
    H5Aread(a, H5T_NATIVE_DOUBLE, &v);
    H5Aclose(a);
    return v;
}

// Reads a whole dataset into a flat vector. perElem is the number of doubles one element of
// memType occupies: 5 complex elements with perElem 2 give 10 doubles. The point count covers all
// dimensions, so a 100 x 4 dataset gives 400 values, row by row.
std::vector<double> H5Doubles(hid_t g, const char* name, hid_t memType = H5T_NATIVE_DOUBLE, size_t perElem = 1) {
    hid_t d = H5Dopen2(g, name, H5P_DEFAULT);
    EXPECT_GE(d, 0) << name;
    if (d < 0) return {};
    hid_t s = H5Dget_space(d);
    const hssize_t n = H5Sget_simple_extent_npoints(s);
    std::vector<double> v(size_t(n) * perElem);
    if (n > 0) H5Dread(d, memType, H5S_ALL, H5S_ALL, H5P_DEFAULT, v.data());
    H5Sclose(s);
    H5Dclose(d);
    return v;
}

void CheckHdf5(const std::string& h5, const std::vector<Expected>& want,
               const std::map<std::string, std::string>& linkNames) {
    // Turns off the HDF5 error printout, which would clutter the test output when an open fails.
    // The setting is left in place after the function returns.
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    hid_t f = H5Fopen(h5.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    ASSERT_GE(f, 0);
    hid_t chans = H5Gopen2(f, "channels", H5P_DEFAULT);
    ASSERT_GE(chans, 0);
    H5G_info_t gi;
    H5Gget_info(chans, &gi);
    // Together with the lookup by index below, an equal number of links shows that channels were
    // neither dropped nor added.
    EXPECT_EQ(gi.nlinks, want.size());
    size_t linksSeen = 0;
    for (hsize_t i = 0; i < gi.nlinks; ++i) {
        char link[512];
        // Links are visited in order of their names, which need not be the order of the channels,
        // so the position i says nothing about the channel. The "index" attribute of the group
        // does.
        H5Lget_name_by_idx(chans, ".", H5_INDEX_NAME, H5_ITER_INC, i, link, sizeof link, H5P_DEFAULT);
        hid_t g = H5Gopen2(chans, link, H5P_DEFAULT);
        const int index = int(H5NumAttr(g, "index"));
        auto it = std::find_if(want.begin(), want.end(), [&](const Expected& e) { return e.index == index; });
        ASSERT_NE(it, want.end()) << link;
        const Expected& e = *it;
        SCOPED_TRACE("HDF5 channel " + e.name);
        EXPECT_EQ(H5TextAttr(g, "name"), e.name);
        EXPECT_EQ(H5TextAttr(g, "unit"), e.unit);
        EXPECT_EQ(H5TextAttr(g, "description"), e.description);
        // Group names are checked just for the channels the caller lists, under the key
        // "name#index". The number is part of the key because two channels may both be called
        // "Strain".
        if (linkNames.count(e.name + "#" + std::to_string(e.index))) {
            EXPECT_EQ(link, linkNames.at(e.name + "#" + std::to_string(e.index)));
            ++linksSeen;
        }
        if (!e.properties.empty()) {
            hid_t props = H5Gopen2(g, "properties", H5P_DEFAULT);
            ASSERT_GE(props, 0);
            for (const QXCustomPropRecord& p : e.properties) {
                const std::string key = Field(p.key, sizeof p.key);
                SCOPED_TRACE("property " + key);
                // Type 1 is compared as a 64-bit integer, so no digits are lost on the way through
                // double. Type 2 is compared as a double, and any other type as text.
                if (p.type == 1) {
                    int64_t v = 0;
                    hid_t a = H5Aopen(props, key.c_str(), H5P_DEFAULT);
                    H5Aread(a, H5T_NATIVE_INT64, &v);
                    H5Aclose(a);
                    EXPECT_EQ(v, int64_t(p.int_value));
                } else if (p.type == 2) {
                    EXPECT_EQ(H5NumAttr(props, key.c_str()), double(p.float_value));
                } else {
                    EXPECT_EQ(H5TextAttr(props, key.c_str()), Field(p.string_value, sizeof p.string_value));
                }
            }
            H5Gclose(props);
        }
        ExpectSameNumbers(e.times, H5Doubles(g, "time"), "time");
        if (e.text || e.binary) {
            hid_t d = H5Dopen2(g, "values", H5P_DEFAULT);
            hid_t s = H5Dget_space(d);
            const size_t n = size_t(H5Sget_simple_extent_npoints(s));
            if (e.text) {
                ASSERT_EQ(n, e.texts.size());
                hid_t t = H5Tcopy(H5T_C_S1);
                H5Tset_size(t, H5T_VARIABLE);
                // For variable-length strings the read fills the vector with pointers to memory
                // HDF5 allocated. H5Dvlen_reclaim releases those texts and needs both the type and
                // the dataspace, so it has to run before either is closed.
                std::vector<char*> p(n);
                if (n) H5Dread(d, t, H5S_ALL, H5S_ALL, H5P_DEFAULT, p.data());
                for (size_t k = 0; k < n; ++k) EXPECT_EQ(std::string(p[k]), e.texts[k]);
                if (n) H5Dvlen_reclaim(t, s, H5P_DEFAULT, p.data());
                H5Tclose(t);
            } else {
                ASSERT_EQ(n, e.payloads.size());
                hid_t t = H5Tvlen_create(H5T_NATIVE_UINT8);
                // Each hvl_t holds a length and a pointer to bytes HDF5 allocated. An empty
                // payload has length 0 and becomes an empty vector. The bytes are compared before
                // H5Dvlen_reclaim frees them.
                std::vector<hvl_t> p(n);
                if (n) H5Dread(d, t, H5S_ALL, H5S_ALL, H5P_DEFAULT, p.data());
                for (size_t k = 0; k < n; ++k) {
                    const auto* b = static_cast<const unsigned char*>(p[k].p);
                    EXPECT_EQ(std::vector<unsigned char>(b, b + p[k].len), e.payloads[k]) << k;
                }
                if (n) H5Dvlen_reclaim(t, s, H5P_DEFAULT, p.data());
                H5Tclose(t);
            }
            H5Sclose(s);
            H5Dclose(d);
        } else if (e.complex) {
            // The memory type describes two adjacent doubles, re at byte 0 and im at byte 8, so
            // the elements land in a plain vector of doubles as re, im, re, im, the layout
            // Expected::values uses. HDF5 matches compound members by name, so the stored type
            // must use the names "re" and "im".
            hid_t t = H5Tcreate(H5T_COMPOUND, 16);
            H5Tinsert(t, "re", 0, H5T_NATIVE_DOUBLE);
            H5Tinsert(t, "im", 8, H5T_NATIVE_DOUBLE);
            ExpectSameNumbers(e.values, H5Doubles(g, "values", t, 2), "complex values");
            H5Tclose(t);
        } else {
            ExpectSameNumbers(e.values, H5Doubles(g, "values"), "values");
        }
        H5Gclose(g);
    }
    // Fails when a listed "name#index" key matched no channel. Without this check a misspelt key
    // would silently test nothing.
    EXPECT_EQ(linksSeen, linkNames.size());
    H5Gclose(chans);
    H5Fclose(f);
}

// ---- MAT read-back ---------------------------------------------------------

std::string MatText(matvar_t* v) {
    // Converts a MAT character array to UTF-8. A null or non-character variable gives a marker
    // text, so the comparison in the caller fails with a readable message instead of a crash.
    if (!v || v->class_type != MAT_C_CHAR) return "<not char>";
    std::string out;
    // The number of code units, not of characters: a character outside the basic plane takes two
    // 16-bit units.
    const size_t n = v->nbytes / v->data_size;
    for (size_t i = 0; i < n; ++i) {
        // Units are two bytes (UTF-16) or one byte wide. A one-byte unit is taken as a code point
        // by itself.
        uint32_t c = v->data_size == 2 ? static_cast<const uint16_t*>(v->data)[i]
                                       : static_cast<const uint8_t*>(v->data)[i];
        // Joins a surrogate pair into one code point and skips its second half. For D83D DE00 this
        // is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < n) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<const uint16_t*>(v->data)[++i] - 0xDC00);
        }
        // Encodes the code point in one to four UTF-8 bytes. The degree sign, 0xB0, takes the
        // two-byte form: 0xC0 | 2 = 0xC2, then 0x80 | 0x30 = 0xB0.
        if (c < 0x80) out += char(c);
        else if (c < 0x800) out += char(0xC0 | (c >> 6)), out += char(0x80 | (c & 0x3F));
        else if (c < 0x10000)
            out += char(0xE0 | (c >> 12)), out += char(0x80 | ((c >> 6) & 0x3F)), out += char(0x80 | (c & 0x3F));
        else
            out += char(0xF0 | (c >> 18)), out += char(0x80 | ((c >> 12) & 0x3F)),
                out += char(0x80 | ((c >> 6) & 0x3F)), out += char(0x80 | (c & 0x3F));
    }
    return out;
}

// Row-major values of a rows x cols double matrix (complex: re/im pairs).
std::vector<double> MatDoubles(matvar_t* v, bool complex) {
    std::vector<double> out;
    // A missing variable, another class or another rank gives a single odd number, so the
    // comparison fails on size or value and no foreign data is dereferenced.
    if (!v || v->class_type != MAT_C_DOUBLE || v->rank != 2) return {-12345.0};
    const size_t rows = v->dims[0], cols = v->dims[1];
    for (size_t i = 0; i < rows; ++i)
        for (size_t k = 0; k < cols; ++k) {
            // MAT stores matrices column by column, so element (i, k) is at k * rows + i: with 3
            // rows, row 1 of column 2 is element 7. matio keeps real and imaginary parts in two
            // separate arrays, which are interleaved here.
            if (complex) {
                auto* s = static_cast<mat_complex_split_t*>(v->data);
                out.push_back(static_cast<double*>(s->Re)[k * rows + i]);
                out.push_back(static_cast<double*>(s->Im)[k * rows + i]);
            } else {
                out.push_back(static_cast<double*>(v->data)[k * rows + i]);
            }
        }
    return out;
}

// Starts from the struct "channel_names", whose field names are the variable names in the file and
// whose field values are the original channel names. Each field leads to one channel variable,
// which is then compared with its Expected.
void CheckMat(const std::string& path, const std::vector<Expected>& want) {
    mat_t* mat = Mat_Open(path.c_str(), MAT_ACC_RDONLY);
    ASSERT_NE(mat, nullptr);
    matvar_t* names = Mat_VarRead(mat, "channel_names");
    ASSERT_NE(names, nullptr);
    const unsigned nfields = Mat_VarGetNumberOfFields(names);
    EXPECT_EQ(nfields, want.size());
    char* const* ids = Mat_VarGetStructFieldnames(names);
    std::set<std::string> matched;
    for (unsigned i = 0; i < nfields; ++i) {
        const std::string id = ids[i];
        // MATLAB accepts identifiers of at most 63 characters that start with a letter and
        // continue with letters, digits or underscores. A variable with any other name could not
        // be addressed there.
        EXPECT_LE(id.size(), 63u);
        EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(id[0]))) << id;
        for (char c : id) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '_') << id;
        const std::string original = MatText(Mat_VarGetStructFieldByName(names, id.c_str(), 0));
        matvar_t* st = Mat_VarRead(mat, id.c_str());
        ASSERT_NE(st, nullptr) << id;
        // The channel is the one whose name, unit and values all match; names
        // can repeat, so take the first one not matched yet with that name.
        const Expected* e = nullptr;
        // The !e test keeps the first hit. With two channels called "Strain", the first such field
        // is paired with index 1 and the next with index 2, so fields of equal name have to come
        // in the order of the reader's lists.
        for (const Expected& x : want)
            if (x.name == original && !matched.count(std::to_string(x.index)) && !e) e = &x;
        ASSERT_NE(e, nullptr) << original;
        matched.insert(std::to_string(e->index));
        SCOPED_TRACE("MAT channel " + e->name + " as " + id);
        EXPECT_EQ(MatText(Mat_VarGetStructFieldByName(st, "name", 0)), e->name);
        EXPECT_EQ(MatText(Mat_VarGetStructFieldByName(st, "unit", 0)), e->unit);
        EXPECT_EQ(MatText(Mat_VarGetStructFieldByName(st, "description", 0)), e->description);
        matvar_t* time = Mat_VarGetStructFieldByName(st, "time", 0);
        ExpectSameNumbers(e->times, e->times.empty() ? std::vector<double>{} : MatDoubles(time, false), "time");
        matvar_t* values = Mat_VarGetStructFieldByName(st, "values", 0);
        ASSERT_NE(values, nullptr);
        if (e->text) {
            ASSERT_EQ(values->class_type, MAT_C_CELL);
            ASSERT_EQ(values->dims[0], e->texts.size());
            // Texts of different length cannot share one character matrix, so each sits in its own
            // cell. The cells are counted by the first dimension and taken by a linear index.
            for (size_t k = 0; k < e->texts.size(); ++k) EXPECT_EQ(MatText(Mat_VarGetCell(values, int(k))), e->texts[k]);
        } else if (e->binary) {
            ASSERT_EQ(values->class_type, MAT_C_CELL);
            ASSERT_EQ(values->dims[0], e->payloads.size());
            for (size_t k = 0; k < e->payloads.size(); ++k) {
                matvar_t* c = Mat_VarGetCell(values, int(k));
                const auto* b = static_cast<const unsigned char*>(c->data);
                // The payload is compared as raw bytes over the full size of the cell, so surplus
                // or missing bytes show up as well as changed ones.
                EXPECT_EQ(std::vector<unsigned char>(b, b + c->nbytes), e->payloads[k]) << k;
            }
        } else if (!e->values.empty()) {
            // Rows are samples and columns are the elements of an array value. The comparison of
            // the flattened numbers could not tell a matrix from its reshaped form by size alone,
            // so the column count is checked separately.
            EXPECT_EQ(values->dims[1], size_t(e->width));
            ExpectSameNumbers(e->values, MatDoubles(values, e->complex), "values");
        }
        // Frees the struct together with its fields; time and values point into it and must be
        // neither used afterwards nor freed separately.
        Mat_VarFree(st);
    }
    // The field names in ids belong to this variable, so it may be freed only after the loop.
    Mat_VarFree(names);
    matvar_t* events = Mat_VarRead(mat, "events");
    EXPECT_NE(events, nullptr);
    Mat_VarFree(events);
    Mat_Close(mat);
}

// A recording with every channel kind, names that clash or are not valid
// identifiers, non-ASCII units, an empty channel and two storing periods.
std::string WriteKinds(const TempDir& dir) {
    qxkit::Recording rec;
    // The gap from 2000 to 3000 makes the times of the synchronous channels jump, so an export
    // that derived times from row numbers alone would differ from the reader.
    rec.periods = {{0, 2000}, {3000, 4500}};
    using qxkit::Channel;
    // The slash cannot stay in an HDF5 link name, where it separates groups. The three properties
    // cover the integer, float and text branches of CheckHdf5.
    rec.Sync(Channel("Math;0;0")
                 .name("Oil/temp")
                 .unit("°C")
                 .description("Sump, °C")
                 .used(true)
                 .dataType(qxkit::dtFloat32)
                 .customInt("Gain", 5)
                 .customFloat("Cutoff", 12.5)
                 .customString("Sensor", "PT100, °C"),
             [](int64_t x, int) { return 20.0 + 0.001 * double(x); });
    // Shares name and unit with the next channel, but their value ranges differ, -150 to 149 here
    // and 0 to 69 there, and so do their dividers. A mix-up of the two is therefore visible in the
    // data.
    rec.Sync(Channel("Math;0;1").name("Strain").unit("µm/m").used(true).dataType(qxkit::dtInt16).scale(3),
             [](int64_t x, int) { return double(x % 300) - 150.0; });
    rec.Sync(Channel("Math;0;2").name("Strain").unit("µm/m").used(true).dataType(qxkit::dtInt16).srDiv(10),
             [](int64_t x, int) { return double(x % 70); });
    // The two components have different slopes and signs, so swapped halves of a complex value
    // would not compare equal.
    rec.Sync(Channel("Math;0;3").name("Impedance").unit("Ohm").used(true).dataType(qxkit::dtComplexFloat32),
             [](int64_t x, int e) { return e == 0 ? 0.5 * double(x) : -0.25 * double(x); });
    std::vector<std::pair<double, qxkit::Bytes>> payloads;
    // Five payloads of 10, 17, 24, 31 and 38 bytes, each filled with its own number, at 0.01 s to
    // 1.21 s. Unequal lengths make sure the length of each row is kept.
    for (int k = 0; k < 5; ++k) payloads.push_back({0.3 * k + 0.01, qxkit::Bytes(size_t(10 + 7 * k), uint8_t(k + 1))});
    // A payload without bytes is still a row with a time. It must come back as an empty entry and
    // not be left out.
    payloads.push_back({3.2, qxkit::Bytes{}});
    rec.Binary(Channel("Math;0;4").name("2nd frames").used(true), payloads);
    std::vector<qxkit::AsyncValue> spectra;
    // Six arrays of four numbers, matching the axis length of 4 and the 6 declared samples below.
    for (int k = 0; k < 6; ++k) spectra.push_back({0.25 * k + 0.05, {1.0 * k, 2.0 * k, 3.0 * k, 4.5}});
    rec.Async(Channel("Math;0;5").name("Spectrum").used(true).async(true).firstAsyncIBLevel(0).dataType(
                  qxkit::dtFloat32).axis(qxkit::Axis::Linear(4, 0.0, 10.0)).asyncSamples(6),
              spectra);
    // Has no values at all, and its name is a MATLAB keyword, so the MAT variable needs another
    // name even though the characters are valid.
    rec.Async(Channel("Math;0;6").name("end").used(true).async(true).firstAsyncIBLevel(0).dataType(qxkit::dtFloat64)
                  .asyncSamples(0),
              {});
    rec.SingleText(Channel("Math;0;7").name("Note, \"quoted\"").used(true).singleValue(true), "dry, 21 °C");
    const std::string path = dir.file("kinds.dat");
    rec.WriteMultiStream(path);
    return path;
}

std::string WriteDemo(const TempDir& dir) {
    qxdemo::Demo demo;
    qxdemo::Build(demo);
    const std::string path = dir.file("demo.dat");
    demo.rec.WriteMultiStream(path);
    return path;
}

// Each recording is read once with the reader, then exported with two chunk sizes to HDF5 and to
// both MAT variants; every result must equal the same reference.
TEST(Export, EveryChannelReadsBackAsTheReaderReturnsIt) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string (*write)(const TempDir&);
        std::map<std::string, std::string> linkNames;  // "name#index" -> HDF5 group name
    };
    const std::vector<Case> cases = {
        {"every kind", WriteKinds, {{"Oil/temp#0", "Oil_temp~1"}, {"Strain#1", "Strain"}, {"Strain#2", "Strain~2"}}},
        {"demo", WriteDemo, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string src = c.write(dir);
        const std::vector<Expected> want = ReadWithReader(src);
        // Keeps the test from passing on an empty or shortened channel list: WriteKinds alone
        // defines eight channels.
        ASSERT_GE(want.size(), 8u);
        // The small chunk splits even the six spectra over several reads, while 65536 is more than
        // the 3500 positions WriteKinds stores. The files must not depend on where the cuts fall.
        for (int chunk : {3, 65536}) {
            qxexport::ExportOptions o;
            o.chunk = chunk;
            // The same two paths are used in every round, so an export also has to replace a file
            // that is already there.
            const std::string h5 = dir.file("out.h5"), mat = dir.file("out.mat");
            qxexport::ExportFile(src, h5, qxexport::Format::Hdf5, o);
            CheckHdf5(h5, want, c.linkNames);
            for (bool v73 : {false, true}) {
                SCOPED_TRACE(v73 ? "MAT 7.3" : "MAT 5");
                o.mat73 = v73;
                qxexport::ExportFile(src, mat, qxexport::Format::Mat, o);
                CheckMat(mat, want);
            }
        }
    }
}

// Checks what EveryChannelReadsBack does not: root attributes, events, number of header entries,
// time datasets shared between channels, and reduced values. The reader stays open on the source
// to supply the expected numbers.
TEST(Export, RootAttributesEventsHeaderAndSharedTime) {
    TempDir dir;
    const std::string src = WriteDemo(dir);
    const std::string h5 = dir.file("demo.h5");
    qxexport::ExportOptions o;
    // Asks for reduced values as well; the dataset under /reduced at the end of the test depends
    // on it.
    o.reducedLevel = 0;
    qxexport::ExportFile(src, h5, qxexport::Format::Hdf5, o);

    CQXDataReader r;
    std::vector<char> name(src.begin(), src.end());
    name.push_back(0);
    QXFileInfo info;
    r.QXOpenDataFile(name.data(), &info);
    QXMeasurementInfo mi;
    r.QXGetMeasurementInfo(&mi);

    hid_t f = H5Fopen(h5.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    ASSERT_GE(f, 0);
    EXPECT_EQ(H5TextAttr(f, "source_file"), src);
    EXPECT_EQ(H5NumAttr(f, "sample_rate"), mi.sample_rate);
    EXPECT_EQ(H5NumAttr(f, "start_measure_time_days"), mi.start_measure_time);
    EXPECT_EQ(H5NumAttr(f, "duration_s"), mi.duration);
    // The demo starts at day 46000.5 of the scale that counts from 1899-12-30.
    ASSERT_EQ(qxdemo::kStartTime, 46000.5);
    // 46000 - 25569 = 20431 days after 1970-01-01 is 2025-12-09, and the half day is 12:00.
    EXPECT_EQ(H5TextAttr(f, "start_measure_time"), "2025-12-09T12:00:00.000000Z");

    // Events as the reader lists them.
    const int nev = r.QXGetEventListCount();
    std::vector<QXEvent> events(static_cast<size_t>(nev));
    r.QXGetEventList(events.data());
    // Memory layout for reading one event. The member offsets are taken with HOFFSET because the
    // compiler may pad between type and text. The text pointer is filled with memory HDF5
    // allocates.
    struct EventRec {
        double time;
        int32_t type;
        char* text;
    };
    hid_t str = H5Tcopy(H5T_C_S1);
    H5Tset_size(str, H5T_VARIABLE);
    hid_t et = H5Tcreate(H5T_COMPOUND, sizeof(EventRec));
    H5Tinsert(et, "time", HOFFSET(EventRec, time), H5T_NATIVE_DOUBLE);
    H5Tinsert(et, "type", HOFFSET(EventRec, type), H5T_NATIVE_INT32);
    H5Tinsert(et, "text", HOFFSET(EventRec, text), str);
    hid_t d = H5Dopen2(f, "events", H5P_DEFAULT);
    std::vector<EventRec> got(static_cast<size_t>(nev));
    H5Dread(d, et, H5S_ALL, H5S_ALL, H5P_DEFAULT, got.data());
    for (int i = 0; i < nev; ++i) {
        // The event record is packed: its fields are copied before comparing.
        const double time = events[size_t(i)].time_stamp;
        const int32_t type = events[size_t(i)].event_type;
        EXPECT_EQ(got[size_t(i)].time, time);
        EXPECT_EQ(got[size_t(i)].type, type);
        EXPECT_EQ(std::string(got[size_t(i)].text), Field(events[size_t(i)].event_text, sizeof events[0].event_text));
    }
    hid_t s = H5Dget_space(d);
    // Releases the event texts HDF5 allocated, so it has to come after the loop that compares
    // them.
    H5Dvlen_reclaim(et, s, H5P_DEFAULT, got.data());
    H5Sclose(s);
    H5Dclose(d);

    // Header entries with their texts.
    hid_t hd = H5Dopen2(f, "header", H5P_DEFAULT);
    hid_t hs = H5Dget_space(hd);
    EXPECT_EQ(H5Sget_simple_extent_npoints(hs), r.QXGetHeaderEntryCount());
    H5Sclose(hs);
    H5Dclose(hd);

    // Acceleration and Strain are synchronous at one rate: one time dataset.
    H5O_info_t a, b;
    // The address identifies an object within the file. Equal addresses mean both links lead to
    // one dataset, which a comparison of the contents could not show: two equal copies would pass
    // it too.
    H5Oget_info_by_name(f, "/channels/Acceleration/time", &a, H5P_DEFAULT);
    H5Oget_info_by_name(f, "/channels/Strain/time", &b, H5P_DEFAULT);
    EXPECT_EQ(a.addr, b.addr);
    H5Oget_info_by_name(f, "/channels/Supply voltage/time", &b, H5P_DEFAULT);
    EXPECT_NE(a.addr, b.addr);

    // Reduced values of a channel, as the reader returns them.
    int count = 0;
    double interval = 0;
    r.QXGetReducedValuesCount(0, &count, &interval);
    // With no reduced values the loop below would compare nothing and the test would still pass.
    ASSERT_GT(count, 0);
    std::vector<QXReducedValue> want(static_cast<size_t>(count));
    r.QXGetReducedValues(0, 0, count, want.data());
    // The compound type is laid over the reader's own struct, member by member, so stored records
    // are read straight into QXReducedValue and can be compared field by field.
    hid_t rt = H5Tcreate(H5T_COMPOUND, sizeof(QXReducedValue));
    H5Tinsert(rt, "time", HOFFSET(QXReducedValue, time_stamp), H5T_NATIVE_DOUBLE);
    H5Tinsert(rt, "min", HOFFSET(QXReducedValue, min), H5T_NATIVE_DOUBLE);
    H5Tinsert(rt, "max", HOFFSET(QXReducedValue, max), H5T_NATIVE_DOUBLE);
    H5Tinsert(rt, "ave", HOFFSET(QXReducedValue, ave), H5T_NATIVE_DOUBLE);
    H5Tinsert(rt, "rms", HOFFSET(QXReducedValue, rms), H5T_NATIVE_DOUBLE);
    std::vector<QXReducedValue> red(static_cast<size_t>(count));
    hid_t rd = H5Dopen2(f, "/reduced/Acceleration", H5P_DEFAULT);
    ASSERT_GE(rd, 0);
    H5Dread(rd, rt, H5S_ALL, H5S_ALL, H5P_DEFAULT, red.data());
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(red[size_t(i)].time_stamp, want[size_t(i)].time_stamp);
        EXPECT_EQ(red[size_t(i)].min, want[size_t(i)].min);
        EXPECT_EQ(red[size_t(i)].rms, want[size_t(i)].rms);
    }
    H5Dclose(rd);
    H5Tclose(rt);
    H5Tclose(et);
    H5Tclose(str);
    H5Fclose(f);
    r.QXCloseDataFile();
}

TEST(Export, OutputNamesAreValidAndUnique) {
    // 70 characters, above the MATLAB limit of 63. The same name with a "y" appended has the same
    // first 63 characters, so cutting alone would produce two equal names.
    const std::string longName(70, 'x');
    const std::vector<std::string> names = {"a b", "a_b", "a/b", "a_b~1", "", ".", "end", "events", "channel_names",
                                            "1st", "°C", longName, longName + "y", "Strain", "Strain"};
    std::vector<qxexport::ExportChannel> channels;
    for (const std::string& n : names) {
        qxexport::ExportChannel c;
        c.name = n;
        channels.push_back(c);
    }
    // Both functions work on the channel list alone, so no recording or output file is needed.
    // Each result is expected to have one name per channel, in the same order.
    const std::vector<std::string> mat = qxexport::MatlabNames(channels);
    const std::vector<std::string> h5 = qxexport::Hdf5Names(channels);
    ASSERT_EQ(mat.size(), names.size());
    ASSERT_EQ(h5.size(), names.size());
    // Names a channel must not get: MATLAB keywords and names reserved for other variables, such
    // as "events" and "channel_names", which CheckMat reads by name.
    const std::set<std::string> keywords = {"end", "for", "if", "events", "channel_names", "header", "info"};
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE("'" + names[i] + "' as '" + mat[i] + "' and '" + h5[i] + "'");
        EXPECT_LE(mat[i].size(), 63u);
        ASSERT_FALSE(mat[i].empty());
        EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(mat[i][0])));
        for (char c : mat[i]) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '_');
        EXPECT_EQ(keywords.count(mat[i]), 0u);
        // A slash would open a subgroup and "." stands for the current group, so neither can name
        // a channel's link.
        EXPECT_EQ(h5[i].find('/'), std::string::npos);
        EXPECT_NE(h5[i], ".");
        EXPECT_FALSE(h5[i].empty());
        // In HDF5 a name without '/' that no earlier channel has stays as it is.
        const bool firstOfItsName = std::find(names.begin(), names.begin() + long(i), names[i]) == names.begin() + long(i);
        // "a_b~1" is left out because the earlier "a/b" may already have taken it as its
        // replacement, in the way "Oil/temp" becomes "Oil_temp~1".
        if (firstOfItsName && names[i].find('/') == std::string::npos && names[i] != "" && names[i] != "." &&
            names[i] != "a_b~1") {
            EXPECT_EQ(h5[i], names[i]);
        }
    }
    EXPECT_EQ(std::set<std::string>(mat.begin(), mat.end()).size(), names.size());
    EXPECT_EQ(std::set<std::string>(h5.begin(), h5.end()).size(), names.size());
}

TEST(Export, DayNumbersAsIso8601) {
    // Days count from 1899-12-30. 36526 is 2000-01-01, so 59.75 days more is 18:00 on 29 February,
    // a leap day. NaN and a number far out of range give an empty text.
    const struct {
        double days;
        const char* text;
    } cases[] = {
        {25569.0, "1970-01-01T00:00:00.000000Z"},
        {0.0, "1899-12-30T00:00:00.000000Z"},
        {46000.5, "2025-12-09T12:00:00.000000Z"},
        {36526.0 + 59.75, "2000-02-29T18:00:00.000000Z"},
        {NAN, ""},
        {1e12, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(qxexport::DaysToIso8601(c.days), c.text) << c.days;
    // The second argument is in seconds after the start day: 61.234 s is one minute and 1.234 s.
    EXPECT_EQ(qxexport::AbsoluteTimeIso8601(25569.0, 61.234), "1970-01-01T00:01:01.234000Z");
}

// Serves as a recognizable address: the test below checks that this very function is still
// registered after the exports.
herr_t HostErrorHandler(hid_t, void*) { return 0; }

TEST(Export, FailureLeavesNothingAndNamesTheFormat) {
    TempDir dir;
    const std::string src = WriteKinds(dir);
    // A host's own HDF5 error handler is its again after every export.
    int hostData = 0;
    H5Eset_auto2(H5E_DEFAULT, HostErrorHandler, &hostData);
    qxexport::ExportOptions o;
    // A channel selection that matches nothing has to be an error and not an empty file.
    o.channels = {"no such channel"};
    EXPECT_THROW(qxexport::ExportFile(src, dir.file("x.h5"), qxexport::Format::Hdf5, o), qxexport::ExportError);
    EXPECT_THROW(qxexport::FormatFromPath(dir.file("x.txt")), qxexport::ExportError);
    EXPECT_EQ(qxexport::FormatFromPath("a/b.H5"), qxexport::Format::Hdf5);
    EXPECT_EQ(qxexport::FormatFromPath("b.mat"), qxexport::Format::Mat);
    EXPECT_THROW(qxexport::ExportFile(src, dir.file("missing/x.mat"), qxexport::Format::Mat, {}),
                 qxexport::ExportError);
    // A failure while the file is being written: the progress callback
    // throws after the first chunk.
    for (qxexport::Format format : {qxexport::Format::Hdf5, qxexport::Format::Mat}) {
        // The callback lets the first call pass and throws on the second, when the export is
        // already under way. Its exception must reach the caller, and calls staying at 2 shows
        // that nothing was reported after it.
        qxexport::ExportOptions partway;
        partway.chunk = 100;
        int calls = 0;
        partway.progress = [&](int64_t, int64_t) {
            if (++calls == 2) throw std::runtime_error("stopped");
        };
        EXPECT_THROW(qxexport::ExportFile(src, dir.file("partway.out"), format, partway), std::runtime_error);
        EXPECT_EQ(calls, 2);
    }
    // Only the source is left in the folder.
    EXPECT_EQ(dir.entries(), 1u);
    // Both the function and its data pointer must be as set at the start. CheckHdf5 is not usable
    // in this test because it replaces the handler.
    H5E_auto2_t func = nullptr;
    void* data = nullptr;
    H5Eget_auto2(H5E_DEFAULT, &func, &data);
    EXPECT_EQ(func, &HostErrorHandler);
    EXPECT_EQ(data, &hostData);
}

// Rows as the reads deliver them, not as the counts say. Storing periods
// [0, 1024) and [3075, 4610) at 1024 per second: the second starts between
// multiples of 4, so a channel of divider 4 in a stream of its own holds one
// value less than its count (its reads deliver (stop - start) / 4 values per
// period, from the period's start on), while a channel of divider 4 in the
// data blocks has its counted values at the multiples of 4. Asynchronous
// channels have a value exactly at the last storing stop, which the reads
// deliver but the counts leave out. Every channel also carries its rate.
TEST(Export, RowsAreTheDeliveredValuesWithTheirRates) {
    TempDir dir;
    using qxkit::Channel;
    qxkit::Recording rec;
    // A power of two, so a position divided by the rate is exact in double and the times can be
    // compared bit by bit.
    rec.sampleRate = 1024.0;
    rec.blockSize = 128;
    rec.periods = {{0, 1024}, {3075, 4610}};
    // The stored time is 2559 / 1024, about 2.499 s, without the gap between the periods; the last
    // stop lies at 4610 / 1024 = 4.501953125 s.
    const double seconds = (1024.0 + 1535.0) / 1024.0, stop = 4610.0 / 1024.0;
    const int common = rec.Sync(Channel("Math;0;0").used(true).name("Common").dataType(qxkit::dtFloat32).srDiv(4),
                                [](int64_t x, int) { return double(x) * 0.5; });
    // Its reads start at 3075 in the second period and deliver 1535 / 4 = 383 values, with 256
    // from the first: 639. The multiples of 4 from 3076 to 4608 number 384, which makes the count
    // 640.
    const int own = rec.OwnSync(Channel("Math;0;1").used(true).name("Own").dataType(qxkit::dtFloat32).srDiv(4),
                                [](int64_t x, int) { return double(x) + 0.25; });
    // Asynchronous values: every 0.0237 s, and one exactly at the stop.
    auto ticks = [&](int components) {
        std::vector<qxkit::AsyncValue> v;
        int i = 0;
        // Gives 190 ticks from 0.003 s to about 4.482 s, some of them in the gap between the
        // periods. With the value at the stop the list has 191 entries.
        for (double t = 0.003; t < 4.5; t += 0.0237, ++i) {
            qxkit::AsyncValue a{t, {}};
            for (int c = 0; c < components; ++c) a.v.push_back(double((i * 5 + c) % 211) - 100.0);
            v.push_back(a);
        }
        qxkit::AsyncValue atStop{stop, {}};
        for (int c = 0; c < components; ++c) atStop.v.push_back(77.0 + c);
        v.push_back(atStop);
        return v;
    };
    struct AsyncSpec {
        const char* name;
        qxkit::DataTypeCode type;
        int arraySize;
    };
    const AsyncSpec asyncs[] = {{"Speed", qxkit::dtFloat64, 1},
                                {"Spectrum", qxkit::dtFloat32, 3},
                                {"Phasor", qxkit::dtComplexFloat64, 1}};
    std::map<std::string, int> ids = {{"Common", common}, {"Own", own}};
    for (int k = 0; k < 3; ++k) {
        const AsyncSpec& a = asyncs[k];
        const bool complex = a.type == qxkit::dtComplexFloat64;
        // Slots 0 and 1 are taken by the synchronous channels, so these three get 2 to 4. The
        // binary and text channels below use 5 and 6.
        Channel c = Channel("Math;0;" + std::to_string(2 + k)).used(true).name(a.name).dataType(a.type).async(true)
                        .firstAsyncIBLevel(0);
        if (a.arraySize > 1) c.arrayFlags(true, false).axis(qxkit::Axis::Linear(a.arraySize, 0, 1));
        const std::vector<qxkit::AsyncValue> v = ticks(complex ? 2 : a.arraySize);
        ids[a.name] = rec.Async(c.asyncSamples(int64_t(v.size())), v);
    }
    std::vector<std::pair<double, qxkit::Bytes>> payloads = {{0.5, {1, 2}}, {3.5, {3}}, {stop, {4, 5, 6}}};
    ids["Frames"] = rec.Binary(Channel("Math;0;5").used(true).name("Frames").asyncSamples(3), payloads);
    ids["Note"] = rec.SingleText(Channel("Math;0;6").used(true).name("Note").singleValue(true), "dry");
    const std::string src = dir.file("rows.dat");
    rec.WriteMultiStream(src);

    struct Want {
        std::vector<double> times, values;  // values row-major, complex as re/im
        int width = 1;
        double rate;
    };
    std::map<std::string, Want> want;
    for (const char* name : {"Common", "Own"}) {
        Want& w = want[name];
        w.rate = 1024.0 / 4;
        const bool isOwn = std::string(name) == "Own";
        // For Own just the times are filled. Its empty values make the checks below compare the
        // number of rows instead.
        if (isOwn) {
            for (const qxkit::Period& p : rec.periods)
                for (int64_t j = 0; j < (p.stop - p.start) / 4; ++j) w.times.push_back(double(p.start + 4 * j) / 1024.0);
        } else {
            for (int64_t x : rec.SyncPositions(ids[name])) {
                w.times.push_back(double(x) / 1024.0);
                w.values.push_back(rec.StoredValue(ids[name], x));
            }
        }
    }
    ASSERT_EQ(want["Own"].times.size() + 1, rec.SyncPositions(own).size());  // one value less than counted
    for (const AsyncSpec& a : asyncs) {
        Want& w = want[a.name];
        w.width = a.arraySize;
        for (const auto& seen : rec.AsyncSeen(ids[a.name])) {
            w.times.push_back(seen.time);
            // Passes each written number through the conversion for the channel's type, since a
            // Float32 channel cannot return every double unchanged.
            for (double x : seen.v) w.values.push_back(qxkit::StoredComponent(a.type, x));
        }
        // Confirms that the expected rows really include the value at the stop, the case this test
        // is about.
        ASSERT_EQ(w.times.back(), stop);
        // The rate of an asynchronous channel: the values its setup declares
        // over the stored seconds.
        w.rate = double(ticks(1).size()) / seconds;
    }
    want["Frames"] = {{0.5, 3.5, stop}, {}, 1, 3 / seconds};
    // A single text's read gives the time 0.
    want["Note"] = {{0.0}, {}, 1, 1 / seconds};

    {
        // The counts leave out the value at the stop; the reads deliver it.
        CQXDataReader r;
        std::vector<char> name(src.begin(), src.end());
        name.push_back(0);
        QXFileInfo info;
        r.QXOpenDataFile(name.data(), &info);
        // The counts differ from the delivered rows in both directions: one too few for Speed and
        // one too many for Own. An export that trusted them would lose a row or add one.
        EXPECT_EQ(r.QXGetSamplesCount(ids["Speed"]), int64_t(want["Speed"].times.size()) - 1);
        EXPECT_EQ(r.QXGetSamplesCount(own), int64_t(want["Own"].times.size()) + 1);
    }

    for (int chunk : {7, 65536}) {
        SCOPED_TRACE("chunk " + std::to_string(chunk));
        qxexport::ExportOptions o;
        o.chunk = chunk;
        int64_t lastDone = 0, lastTotal = 0;
        // Progress may not go back or pass the total. After each export the last report must equal
        // the total, even though the delivered rows differ from the counts.
        o.progress = [&](int64_t done, int64_t total) {
            EXPECT_GE(done, lastDone);
            EXPECT_LE(done, total);
            lastDone = done;
            lastTotal = total;
        };
        const std::string h5 = dir.file("rows.h5");
        qxexport::ExportFile(src, h5, qxexport::Format::Hdf5, o);
        EXPECT_EQ(lastDone, lastTotal);
        H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
        hid_t f = H5Fopen(h5.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
        ASSERT_GE(f, 0);
        for (const auto& [name, w] : want) {
            SCOPED_TRACE("HDF5 " + name);
            hid_t g = H5Gopen2(f, ("channels/" + name).c_str(), H5P_DEFAULT);
            ASSERT_GE(g, 0);
            // The rate comes from a division, so a few units in the last place are allowed, unlike
            // the times and values, which must match bit for bit.
            EXPECT_DOUBLE_EQ(H5NumAttr(g, "rate"), w.rate);
            ExpectSameNumbers(w.times, H5Doubles(g, "time"), "time");
            if (!w.values.empty()) {
                const bool complex = name == "Phasor";
                hid_t t = H5Tcreate(H5T_COMPOUND, 16);
                H5Tinsert(t, "re", 0, H5T_NATIVE_DOUBLE);
                H5Tinsert(t, "im", 8, H5T_NATIVE_DOUBLE);
                ExpectSameNumbers(w.values, complex ? H5Doubles(g, "values", t, 2) : H5Doubles(g, "values"), "values");
                H5Tclose(t);
            } else {
                // Reached for Own, Frames and Note, which have no expected numbers; the dataset
                // must still have one element per time.
                hid_t d = H5Dopen2(g, "values", H5P_DEFAULT);
                hid_t space = H5Dget_space(d);
                EXPECT_EQ(H5Sget_simple_extent_npoints(space), hssize_t(w.times.size()));
                H5Sclose(space);
                H5Dclose(d);
            }
            H5Gclose(g);
        }
        H5Fclose(f);

        for (bool v73 : {false, true}) {
            SCOPED_TRACE(v73 ? "MAT 7.3" : "MAT 5");
            o.mat73 = v73;
            const std::string mat = dir.file("rows.mat");
            // Every export reports from the start again, so the previous end value would fail the
            // check that progress does not go back.
            lastDone = 0;
            qxexport::ExportFile(src, mat, qxexport::Format::Mat, o);
            EXPECT_EQ(lastDone, lastTotal);
            mat_t* m = Mat_Open(mat.c_str(), MAT_ACC_RDONLY);
            ASSERT_NE(m, nullptr);
            for (const auto& [name, w] : want) {
                SCOPED_TRACE("MAT " + name);
                // These channel names are already valid and unique MATLAB identifiers, so the
                // variables can be looked up by the channel name directly.
                matvar_t* st = Mat_VarRead(m, name.c_str());
                ASSERT_NE(st, nullptr);
                matvar_t* rate = Mat_VarGetStructFieldByName(st, "rate", 0);
                ASSERT_NE(rate, nullptr);
                EXPECT_DOUBLE_EQ(*static_cast<const double*>(rate->data), w.rate);
                ExpectSameNumbers(w.times, MatDoubles(Mat_VarGetStructFieldByName(st, "time", 0), false), "time");
                matvar_t* values = Mat_VarGetStructFieldByName(st, "values", 0);
                ASSERT_NE(values, nullptr);
                EXPECT_EQ(values->dims[0], w.times.size());
                if (!w.values.empty()) ExpectSameNumbers(w.values, MatDoubles(values, name == "Phasor"), "values");
                Mat_VarFree(st);
            }
            Mat_Close(m);
        }
    }
}

}  // namespace
