// The MAT layout through matio: one struct per channel (name, unit,
// description, time, values, rate), channel_names mapping identifiers to
// names, events, header and info.
//
// Version: compressed version 5 while every channel stays below 2 GB, which
// every MATLAB since 7 and Octave load; version 7.3 (HDF5-based) otherwise,
// because version 5 counts a variable's bytes in 32 bits.
//
// Memory: each channel is read within the read budget but its struct is
// written whole, so one channel is held at once. matio offers no way to
// write a struct's fields in pieces: Mat_VarWriteAppend on a struct (7.3)
// appends struct elements, each with fixed-size field datasets, rather than
// rows to the fields, and Mat_VarWriteInfo / Mat_VarWriteData report
// "operation not supported" in both versions.
#include <matio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#include "Writers.h"

namespace qxexport {

namespace {

// Compared with an estimate of the data bytes alone, so it is set below 2^31 (2147483648) to leave
// room for the rest of the variable.
constexpr double kVersion5Limit = 2.0e9;

// Mat_VarFree also frees the cells and fields held by a variable, so owning the outermost one is
// enough.
struct VarDeleter {
    void operator()(matvar_t* v) const { Mat_VarFree(v); }
};
using Var = std::unique_ptr<matvar_t, VarDeleter>;

// Takes ownership of a new variable and turns matio's null result into an exception, so a Var made
// through it is never null.
Var Checked(matvar_t* v) {
    if (!v) throw ExportError("matio: cannot make a variable");
    return Var(v);
}

// UTF-8 (valid, as ToUtf8 makes it) as UTF-16 code units, the form of
// MATLAB's char arrays.
std::vector<uint16_t> Utf16(const std::string& s) {
    // Example: the bytes C3 A9 give 0x03 from the lead byte, and (0x03 << 6) | 0x29 = 0xE9, one
    // unit.
    std::vector<uint16_t> out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        uint32_t cp = c;
        size_t n = 1;
        if (c >= 0xF0) cp = c & 0x07, n = 4;
        else if (c >= 0xE0) cp = c & 0x0F, n = 3;
        else if (c >= 0xC0) cp = c & 0x1F, n = 2;
        // A sequence cut off by the end of the string would read past it, so its lead byte is
        // taken as a character of its own.
        if (i + n > s.size()) n = 1, cp = c;
        for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        i += n;
        // Code points above 16 bits become a surrogate pair. For 0x1F600 the remainder is 0xF600;
        // its upper bits 0x3D give 0xD83D and its lower ten bits 0x200 give 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(uint16_t(0xD800 + (cp >> 10)));
            out.push_back(uint16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(uint16_t(cp));
        }
    }
    return out;
}

Var Text(const char* name, const std::string& s) {
    std::vector<uint16_t> u = Utf16(s);
    // A 1 x n row, where n counts UTF-16 units and not bytes or characters. An empty string
    // becomes a 1 x 0 array with no data pointer.
    size_t dims[2] = {1, u.size()};
    return Checked(Mat_VarCreate(name, MAT_C_CHAR, MAT_T_UINT16, 2, dims, u.empty() ? nullptr : u.data(), 0));
}

Var Scalar(const char* name, double v) {
    size_t dims[2] = {1, 1};
    // With no option flag matio copies the data, so passing the address of a parameter or of a
    // local buffer is fine here and in the other helpers.
    return Checked(Mat_VarCreate(name, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, &v, 0));
}

// A rows x cols matrix from row-major values (MATLAB stores columns).
template <class T>
Var Matrix(const char* name, matio_classes cls, matio_types type, const std::vector<T>& rowMajor, size_t rows,
           size_t cols) {
    // Example: 2 rows of 3 columns stored as 1 2 3 4 5 6 become 1 4 2 5 3 6. `rowMajor` must hold
    // at least rows * cols elements.
    std::vector<T> colMajor(rows * cols);
    for (size_t i = 0; i < rows; ++i)
        for (size_t k = 0; k < cols; ++k) colMajor[k * rows + i] = rowMajor[i * cols + k];
    size_t dims[2] = {rows, cols};
    return Checked(Mat_VarCreate(name, cls, type, 2, dims, colMajor.empty() ? nullptr : colMajor.data(), 0));
}

// Makes an n x 1 cell array and takes over the items.
Var Cell(const char* name, std::vector<Var> items) {
    size_t dims[2] = {items.size(), 1};
    Var cell = Checked(Mat_VarCreate(name, MAT_C_CELL, MAT_T_CELL, 2, dims, nullptr, 0));
    // The cell array frees its items itself, so each Var must let go of its pointer here; keeping
    // it would free the item twice.
    for (size_t i = 0; i < items.size(); ++i) Mat_VarSetCell(cell.get(), int(i), items[i].release());
    return cell;
}

// Makes a 1 x 1 struct from the fields in the given order and takes them over. The name pointers
// refer to the strings in `fields`, which stay alive until the function returns.
Var Struct(const char* name, std::vector<std::pair<std::string, Var>> fields) {
    std::vector<const char*> names;
    for (auto& f : fields) names.push_back(f.first.c_str());
    names.push_back(nullptr);  // the field list ends with a null
    size_t dims[2] = {1, 1};
    Var s = Checked(Mat_VarCreateStruct2(name, 2, dims, names.data()));
    for (auto& f : fields) Mat_VarSetStructFieldByName(s.get(), f.first.c_str(), 0, f.second.release());
    return s;
}

// Sets the class and type only when it returns true. On false the caller must not use them;
// ChannelData then reads the channel as doubles even with raw output.
bool RawClass(int32_t dataType, matio_classes& cls, matio_types& type) {
    switch (dataType) {
        case dtUInt8: cls = MAT_C_UINT8, type = MAT_T_UINT8; return true;
        case dtInt8: cls = MAT_C_INT8, type = MAT_T_INT8; return true;
        case dtInt16: cls = MAT_C_INT16, type = MAT_T_INT16; return true;
        case dtUInt16: cls = MAT_C_UINT16, type = MAT_T_UINT16; return true;
        case dtInt32: cls = MAT_C_INT32, type = MAT_T_INT32; return true;
        case dtFloat32: cls = MAT_C_SINGLE, type = MAT_T_SINGLE; return true;
        case dtInt64: cls = MAT_C_INT64, type = MAT_T_INT64; return true;
        case dtFloat64: cls = MAT_C_DOUBLE, type = MAT_T_DOUBLE; return true;
        case dtUInt32: cls = MAT_C_UINT32, type = MAT_T_UINT32; return true;
        default: return false;
    }
}

// Reads the whole channel chunk by chunk, exactly the samples the reads
// deliver (see ReadToEnd), and makes its time and values; returns the rows.
int64_t ChannelData(CQXDataReader& r, const ExportChannel& c, const ExportOptions& o, Var& time, Var& values,
                    int64_t& peak, const std::function<void(int64_t)>& advance) {
    const int chunk = RowsPerRead(c, std::max(1, o.chunk));
    const size_t width = size_t(c.width);
    std::vector<double> allTimes, times;
    int64_t reported = 0;
    // The frame shared by all channel kinds: `body` reads rows, appends their values and fills
    // `times`, from which the same number of time stamps is appended. allTimes.size() is therefore
    // the row count that the code after the reads relies on.
    auto each = [&](auto&& body) {
        ReadToEnd(c, chunk, [&](int64_t pos, int n) {
            const int got = body(pos, n);
            allTimes.insert(allTimes.end(), times.begin(), times.begin() + got);
            const int64_t step = std::min<int64_t>(got, c.count - reported);
            if (step > 0) {
                reported += step;
                advance(step);
            }
            return got;
        });
        // Reports the samples that were counted but not delivered, so the overall progress reaches
        // its total.
        if (reported < c.count) advance(c.count - reported);
    };
    switch (c.kind) {
        case ChannelKind::Numeric: {
            matio_classes cls;
            matio_types type;
            if (o.raw && RawClass(c.dataType, cls, type)) {
                const size_t bytes = size_t(std::max(1, c.sampleBytes));
                std::vector<unsigned char> all, chunkBytes;
                each([&](int64_t pos, int n) {
                    const int got = ReadRaw(r, c, pos, n, times, chunkBytes);
                    // Only the delivered part of the chunk is kept: got rows of `width` elements
                    // of `bytes` each.
                    all.insert(all.end(), chunkBytes.begin(), chunkBytes.begin() + long(size_t(got) * width * bytes));
                    return got;
                });
                const size_t rows = allTimes.size();
                // Counts the row-ordered bytes twice, for `all` and its transposed copy `col`,
                // plus 8 bytes per time stamp.
                peak = std::max<int64_t>(peak, int64_t(all.size() * 2 + allTimes.size() * 8));
                // Transpose element records of `bytes` each.
                std::vector<unsigned char> col(all.size());
                // Same reordering as in Matrix, but on byte records, since the element type is
                // known only at run time. With 100 rows and 2-byte elements, row 3 of column 1
                // lands at byte (100 + 3) * 2 = 206.
                for (size_t i = 0; i < rows; ++i)
                    for (size_t k = 0; k < width; ++k)
                        std::memcpy(&col[(k * rows + i) * bytes], &all[(i * width + k) * bytes], bytes);
                size_t dims[2] = {rows, width};
                values = Checked(Mat_VarCreate("values", cls, type, 2, dims, col.empty() ? nullptr : col.data(), 0));
            } else {
                std::vector<double> all, vals;
                each([&](int64_t pos, int n) {
                    const int got = ReadNumeric(r, c, pos, n, times, vals);
                    all.insert(all.end(), vals.begin(), vals.begin() + long(size_t(got) * width));
                    return got;
                });
                // 16 bytes per value: one double in `all` and one in the transposed copy that
                // Matrix makes.
                peak = std::max<int64_t>(peak, int64_t(all.size() * 16 + allTimes.size() * 8));
                values = Matrix("values", MAT_C_DOUBLE, MAT_T_DOUBLE, all, allTimes.size(), width);
            }
            break;
        }
        case ChannelKind::Complex: {
            std::vector<double> re, im;
            std::vector<QXComplex> vals;
            each([&](int64_t pos, int n) {
                const int got = ReadComplex(r, c, pos, n, o.raw, times, vals);
                // matio takes complex data as two separate arrays, so the pairs are split while
                // they are gathered.
                for (size_t i = 0; i < size_t(got) * width; ++i) re.push_back(vals[i].re), im.push_back(vals[i].im);
                return got;
            });
            const size_t rows = allTimes.size();
            // 32 bytes per value: two doubles in row order and two more in the column-ordered
            // copies below.
            peak = std::max<int64_t>(peak, int64_t(re.size() * 32 + allTimes.size() * 8));
            std::vector<double> reCol(re.size()), imCol(im.size());
            for (size_t i = 0; i < rows; ++i)
                for (size_t k = 0; k < width; ++k)
                    reCol[k * rows + i] = re[i * width + k], imCol[k * rows + i] = im[i * width + k];
            // With MAT_F_COMPLEX the data argument is the address of this pair of pointers and not
            // of the numbers themselves.
            mat_complex_split_t split{reCol.data(), imCol.data()};
            size_t dims[2] = {rows, width};
            values = Checked(Mat_VarCreate("values", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, &split, MAT_F_COMPLEX));
            break;
        }
        case ChannelKind::Text: {
            std::vector<Var> items;
            std::vector<std::string> texts;
            each([&](int64_t pos, int n) {
                const int got = ReadTexts(r, c, pos, n, times, texts);
                for (int i = 0; i < got; ++i) items.push_back(Text("", texts[size_t(i)]));
                return got;
            });
            // Strings differ in length, so they go into a cell array with one char array per row
            // instead of a matrix.
            values = Cell("values", std::move(items));
            break;
        }
        case ChannelKind::Binary: {
            std::vector<Var> items;
            std::vector<std::vector<unsigned char>> payloads;
            each([&](int64_t pos, int n) {
                const int got = ReadBinary(r, c, pos, n, times, payloads);
                for (int i = 0; i < got; ++i) {
                    const auto& p = payloads[size_t(i)];
                    // Each payload becomes its own n x 1 uint8 column; an empty one is kept as 0 x
                    // 1, so the cells stay aligned with the time stamps.
                    size_t dims[2] = {p.size(), 1};
                    items.push_back(Checked(Mat_VarCreate("", MAT_C_UINT8, MAT_T_UINT8, 2, dims,
                                                          p.empty() ? nullptr : const_cast<unsigned char*>(p.data()),
                                                          0)));
                }
                return got;
            });
            values = Cell("values", std::move(items));
            break;
        }
    }
    // Built last, when all reads have added their time stamps. With one column the row order is
    // already the column order.
    time = Matrix("time", MAT_C_DOUBLE, MAT_T_DOUBLE, allTimes, allTimes.size(), 1);
    return int64_t(allTimes.size());
}

void Write(mat_t* mat, const Var& v, matio_compression compression) {
    if (Mat_VarWrite(mat, v.get(), compression) != 0)
        throw ExportError(std::string("matio: cannot write variable ") + v->name);
}

}  // namespace

ExportStats WriteMat(CQXDataReader& r, const std::string& path, const RecordingSummary& s,
                     const std::vector<ExportChannel>& channels, const ExportOptions& o) {
    double largest = 0;
    // Estimates each channel as 8 bytes of time plus 16 per element, the size of a complex value.
    // At width 1 that is 24 bytes a sample, so 100 million samples give 2.4e9 and select version
    // 7.3. The sum is made in double, so large counts cannot overflow.
    for (const ExportChannel& c : channels) largest = std::max(largest, double(c.count) * 8.0 * (1 + 2 * c.width));
    const bool v73 = o.mat73 || largest >= kVersion5Limit;
    // Version 7.3 files are written uncompressed even when compression was asked for.
    const matio_compression compression = o.compress && !v73 ? MAT_COMPRESSION_ZLIB : MAT_COMPRESSION_NONE;
    // The deleter closes the file if an exception ends the export early; the regular end closes it
    // explicitly to see the status.
    std::unique_ptr<mat_t, int (*)(mat_t*)> mat(
        Mat_CreateVer(path.c_str(), nullptr, v73 ? MAT_FT_MAT73 : MAT_FT_MAT5), &Mat_Close);
    if (!mat) throw ExportError("matio: cannot create " + path);

    ExportStats stats;
    int64_t total = 0, done = 0;
    for (const ExportChannel& c : channels) total += c.count;
    auto advance = [&](int64_t n) {
        done += n;
        if (o.progress) o.progress(done, total);
    };

    Write(mat.get(),
          Struct("info", [&] {
              // The fields are added one at a time because a Var cannot be copied, which an
              // initializer list would require.
              std::vector<std::pair<std::string, Var>> f;
              f.emplace_back("source_file", Text("source_file", s.sourceName));
              f.emplace_back("sample_rate", Scalar("sample_rate", s.sampleRate));
              f.emplace_back("start_measure_time", Text("start_measure_time", DaysToIso8601(s.startMeasureDays)));
              f.emplace_back("start_measure_time_days", Scalar("start_measure_time_days", s.startMeasureDays));
              f.emplace_back("start_store_time", Text("start_store_time", DaysToIso8601(s.startStoreDays)));
              f.emplace_back("start_store_time_days", Scalar("start_store_time_days", s.startStoreDays));
              f.emplace_back("duration_s", Scalar("duration_s", s.duration));
              f.emplace_back("storing_mode", Scalar("storing_mode", s.storingMode));
              if (!s.skipped.empty()) {
                  std::vector<Var> items;
                  for (const std::string& k : s.skipped) items.push_back(Text("", k));
                  f.emplace_back("skipped_channels", Cell("skipped_channels", std::move(items)));
              }
              return f;
          }()),
          compression);

    // One identifier per channel in the same order, used both as the variable's name and as its
    // field in channel_names.
    const std::vector<std::string> ids = MatlabNames(channels);
    std::vector<std::pair<std::string, Var>> nameMap;
    for (size_t i = 0; i < channels.size(); ++i) {
        const ExportChannel& c = channels[i];
        Var time, values;
        const int64_t rows = ChannelData(r, c, o, time, values, stats.peakBufferBytes, advance);
        std::vector<std::pair<std::string, Var>> f;
        f.emplace_back("name", Text("name", c.name));
        f.emplace_back("unit", Text("unit", c.unit));
        f.emplace_back("description", Text("description", c.description));
        f.emplace_back("time", std::move(time));
        f.emplace_back("values", std::move(values));
        f.emplace_back("rate", Scalar("rate", c.rate));
        // The struct is a temporary that takes over time and values, so the channel's memory is
        // freed as soon as it is written and before the next channel is read.
        Write(mat.get(), Struct(ids[i].c_str(), std::move(f)), compression);
        // Keeps the channel's own name under its identifier, so a script can find the variable
        // that belongs to a name.
        nameMap.emplace_back(ids[i], Text(ids[i].c_str(), c.name));
        stats.values += rows * (c.kind == ChannelKind::Numeric || c.kind == ChannelKind::Complex ? c.width : 1);
        ++stats.channels;
    }
    // Written after the loop, since the map is complete only then.
    Write(mat.get(), Struct("channel_names", std::move(nameMap)), compression);

    const std::vector<ExportEvent> events = CollectEvents(r);
    // The four columns are filled together, so row i of each describes the same event. The types
    // are stored as doubles.
    std::vector<double> times, types;
    std::vector<Var> names, texts;
    for (const ExportEvent& e : events) {
        times.push_back(e.time);
        types.push_back(e.type);
        names.push_back(Text("", e.name));
        texts.push_back(Text("", e.text));
    }
    {
        std::vector<std::pair<std::string, Var>> f;
        f.emplace_back("time", Matrix("time", MAT_C_DOUBLE, MAT_T_DOUBLE, times, times.size(), 1));
        f.emplace_back("type", Matrix("type", MAT_C_DOUBLE, MAT_T_DOUBLE, types, types.size(), 1));
        f.emplace_back("name", Cell("name", std::move(names)));
        f.emplace_back("text", Cell("text", std::move(texts)));
        Write(mat.get(), Struct("events", std::move(f)), compression);
    }

    const std::vector<ExportHeaderEntry> header = CollectHeader(r);
    // One cell column per header field; equal positions belong to the same entry, and empty texts
    // are kept so the columns stay of equal length.
    std::vector<Var> hName, hId, hUnit, hText, hDesc;
    for (const ExportHeaderEntry& h : header) {
        hName.push_back(Text("", h.name));
        hId.push_back(Text("", h.id));
        hUnit.push_back(Text("", h.unit));
        hText.push_back(Text("", h.text));
        hDesc.push_back(Text("", h.description));
    }
    {
        std::vector<std::pair<std::string, Var>> f;
        f.emplace_back("name", Cell("name", std::move(hName)));
        f.emplace_back("id", Cell("id", std::move(hId)));
        f.emplace_back("unit", Cell("unit", std::move(hUnit)));
        f.emplace_back("text", Cell("text", std::move(hText)));
        f.emplace_back("description", Cell("description", std::move(hDesc)));
        Write(mat.get(), Struct("header", std::move(f)), compression);
    }
    // Released first so that the deleter does not close the file again. The status is checked
    // because closing is the last point at which a failed write can show.
    if (Mat_Close(mat.release()) != 0) throw ExportError("matio: cannot finish " + path);
    return stats;
}

}  // namespace qxexport
