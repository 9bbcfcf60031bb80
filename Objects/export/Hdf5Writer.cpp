// The HDF5 layout: root attributes, /channels/<name> groups with time and
// values datasets written chunk by chunk, /events, /header and /reduced.
#include <hdf5.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <tuple>

#include "Writers.h"

namespace qxexport {

namespace {

// Owns one HDF5 identifier and closes it with the matching call.
class Id {
public:
    // A negative identifier throws here, and since the destructor does not run for an object whose
    // constructor threw, close_ is never called on a failed identifier. `what` completes the
    // message, as in "HDF5: cannot create the file".
    Id(hid_t id, herr_t (*close)(hid_t), const char* what) : id_(id), close_(close) {
        if (id_ < 0) throw ExportError(std::string("HDF5: cannot ") + what);
    }
    ~Id() {
        if (id_ >= 0) close_(id_);
    }
    // A copy would close the same identifier a second time, so an Id stays with the scope that
    // made it.
    Id(const Id&) = delete;
    Id& operator=(const Id&) = delete;
    // Lets an Id be passed straight to HDF5 calls. Ownership stays here, so code that receives the
    // plain identifier must not close it.
    operator hid_t() const { return id_; }

private:
    hid_t id_;
    herr_t (*close_)(hid_t);
};

// HDF5 calls report failure as a negative status; zero and positive values pass.
void Check(herr_t status, const char* what) {
    if (status < 0) throw ExportError(std::string("HDF5: cannot ") + what);
}

// Returns a new type that the caller must close, which is why its users wrap it in an Id with
// H5Tclose. Variable length lets each string take its own size instead of being padded or cut.
hid_t Utf8StringType() {
    hid_t t = H5Tcopy(H5T_C_S1);
    H5Tset_size(t, H5T_VARIABLE);
    H5Tset_cset(t, H5T_CSET_UTF8);
    return t;
}

void TextAttribute(hid_t obj, const char* name, const std::string& value) {
    Id type(Utf8StringType(), H5Tclose, "make a string type");
    Id space(H5Screate(H5S_SCALAR), H5Sclose, "make a scalar space");
    Id attr(H5Acreate2(obj, name, type, space, H5P_DEFAULT, H5P_DEFAULT), H5Aclose, "create an attribute");
    // For a variable-length string HDF5 reads an array of char pointers, even for a single value,
    // so the address of the pointer is passed and not the text itself. The text ends at its first
    // zero byte.
    const char* p = value.c_str();
    Check(H5Awrite(attr, type, &p), "write an attribute");
}

// T and `type` must describe the same bytes, because the value is handed over by address and
// `type` serves as both the file type and the memory type: int32_t goes with H5T_NATIVE_INT32,
// double with H5T_NATIVE_DOUBLE.
template <class T>
void NumberAttribute(hid_t obj, const char* name, hid_t type, T value) {
    Id space(H5Screate(H5S_SCALAR), H5Sclose, "make a scalar space");
    Id attr(H5Acreate2(obj, name, type, space, H5P_DEFAULT, H5P_DEFAULT), H5Aclose, "create an attribute");
    Check(H5Awrite(attr, type, &value), "write an attribute");
}

// The HDF5 type of a stored data type for --raw; 0 when it has none (then
// the stored bytes are written as opaque records of their size).
hid_t StoredType(int32_t dataType) {
    // The types returned here are the library's predefined ones. They must not be closed, so
    // callers hold them as plain hid_t and not in an Id.
    switch (dataType) {
        case dtUInt8: return H5T_NATIVE_UINT8;
        case dtInt8: return H5T_NATIVE_INT8;
        case dtInt16: return H5T_NATIVE_INT16;
        case dtUInt16: return H5T_NATIVE_UINT16;
        case dtInt32: return H5T_NATIVE_INT32;
        case dtFloat32: return H5T_NATIVE_FLOAT;
        case dtInt64: return H5T_NATIVE_INT64;
        case dtFloat64: return H5T_NATIVE_DOUBLE;
        case dtUInt32: return H5T_NATIVE_UINT32;
        default: return 0;
    }
}

// Level 1 packs measurement data nearly as tight as the higher levels at a
// fraction of their time.
constexpr unsigned kDeflateLevel = 1;

// A chunked dataset of `rows` rows of `width` elements (1-D when width is
// 1), optionally compressed with shuffle + deflate. Its rows are extendible:
// a write past the last row adds rows, and resize() sets the row count.
class Dataset {
public:
    // `rows` is only the starting size, since the row dimension is unlimited and write() and
    // resize() can change it. `width` is fixed for the life of the dataset.
    Dataset(hid_t parent, const char* name, hid_t type, int64_t rows, int width, int chunk, bool compress)
        : width_(width), rows_(rows) {
        hsize_t dims[2] = {hsize_t(rows), hsize_t(width)}, maxDims[2] = {H5S_UNLIMITED, hsize_t(width)};
        // Only the first `rank` entries of the dimension arrays are read, so the same two-element
        // arrays serve both the 1-D and the 2-D case.
        const int rank = width == 1 ? 1 : 2;
        space_ = H5Screate_simple(rank, dims, maxDims);
        if (space_ < 0) throw ExportError("HDF5: cannot make a data space");
        hid_t plist = H5Pcreate(H5P_DATASET_CREATE);
        // A chunk is no longer than the expected rows and has at least one, because HDF5 refuses a
        // zero chunk dimension. With chunk 4096, 10 rows give chunks of 10, 0 rows give chunks of
        // 1, and 100000 rows give chunks of 4096.
        hsize_t chunkDims[2] = {hsize_t(std::max<int64_t>(1, std::min<int64_t>(rows, chunk))), hsize_t(width)};
        // An unlimited dimension is allowed only in a chunked layout, so this step is needed even
        // without compression. From here on `st` carries the first failure forward and the later
        // steps are skipped.
        herr_t st = H5Pset_chunk(plist, rank, chunkDims);
        // Every element is written, so chunks of fixed-size elements need no
        // fill values first (variable-length ones must have them).
        if (st >= 0 && H5Tdetect_class(type, H5T_VLEN) <= 0 && H5Tis_variable_str(type) <= 0)
            st = H5Pset_fill_time(plist, H5D_FILL_TIME_NEVER);
        // Filters run in the order they are set. Shuffle must come first: it groups the bytes of
        // equal position in the elements, which gives deflate longer similar runs to pack.
        if (st >= 0 && compress) st = H5Pset_shuffle(plist) < 0 ? -1 : H5Pset_deflate(plist, kDeflateLevel);
        // Each write covers whole chunks (all but a dataset's last) and is
        // written once: without a chunk cache HDF5 writes them straight to the
        // file instead of copying each through the cache first.
        hid_t access = H5Pcreate(H5P_DATASET_ACCESS);
        if (st >= 0) st = H5Pset_chunk_cache(access, 0, 0, 1.0);
        if (st >= 0) id_ = H5Dcreate2(parent, name, type, space_, H5P_DEFAULT, plist, access);
        // Both property lists are closed before the result is looked at, so the failure path has
        // only the data space left to release. That has to be done by hand, as the destructor does
        // not run when the constructor throws.
        H5Pclose(access);
        H5Pclose(plist);
        if (st < 0 || id_ < 0) {
            H5Sclose(space_);
            throw ExportError(std::string("HDF5: cannot create dataset ") + name);
        }
    }
    ~Dataset() {
        if (id_ >= 0) H5Dclose(id_);
        H5Sclose(space_);
    }
    Dataset(const Dataset&) = delete;
    Dataset& operator=(const Dataset&) = delete;
    hid_t id() const { return id_; }

    // Sets the number of rows (rows past it are dropped).
    void resize(int64_t rows) {
        if (rows == rows_) return;
        hsize_t dims[2] = {hsize_t(rows), hsize_t(width_)};
        Check(H5Dset_extent(id_, dims), "resize a dataset");
        // A data space is a snapshot of the extent at the time it was fetched, so after a size
        // change a new one is needed for selections to reach the new rows. The old one is closed
        // only once the new one is valid, so the destructor has a usable identifier even if this
        // throws.
        const hid_t space = H5Dget_space(id_);
        if (space < 0) throw ExportError("HDF5: cannot get a data space");
        H5Sclose(space_);
        space_ = space;
        rows_ = rows;
    }

    // Writes rows [row, row + n) from memory of the given type.
    void write(int64_t row, int n, hid_t memType, const void* data) {
        if (n <= 0) return;
        // Grows the dataset when the reads deliver more rows than were counted: with 1000 rows,
        // write(1000, 24, ...) first extends it to 1024.
        if (row + n > rows_) resize(row + n);
        hsize_t start[2] = {hsize_t(row), 0}, count[2] = {hsize_t(n), hsize_t(width_)};
        const int rank = width_ == 1 ? 1 : 2;
        // The selection is left in space_ and replaced by the next write. The memory space has the
        // same shape as the selection, so `data` must hold n * width_ contiguous elements in row
        // order.
        Check(H5Sselect_hyperslab(space_, H5S_SELECT_SET, start, nullptr, count, nullptr), "select rows");
        Id mem(H5Screate_simple(rank, count, nullptr), H5Sclose, "make a memory space");
        Check(H5Dwrite(id_, memType, mem, space_, H5P_DEFAULT, data), "write rows");
    }

private:
    int width_;
    int64_t rows_;
    hid_t space_ = -1, id_ = -1;
};

// Errors are thrown with a message of their own; HDF5's printout of its
// error stack would only repeat them on stderr. The host's own setting comes
// back when the export ends.
class QuietErrors {
public:
    // Saves the host's handler and its data pointer before switching automatic printing off; the
    // destructor puts both back, also when an exception ends the export.
    QuietErrors() {
        H5Eget_auto2(H5E_DEFAULT, &func_, &data_);
        H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    }
    ~QuietErrors() { H5Eset_auto2(H5E_DEFAULT, func_, data_); }
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;

private:
    H5E_auto2_t func_ = nullptr;
    void* data_ = nullptr;
};

// Gives the offsets for ComplexType(). WriteChannel passes QXComplex buffers with that type, so
// this layout and that of QXComplex must stay the same: two doubles, re then im.
struct ComplexRecord {
    double re, im;
};

// Returns a new type that the caller must close.
hid_t ComplexType() {
    hid_t t = H5Tcreate(H5T_COMPOUND, sizeof(ComplexRecord));
    H5Tinsert(t, "re", HOFFSET(ComplexRecord, re), H5T_NATIVE_DOUBLE);
    H5Tinsert(t, "im", HOFFSET(ComplexRecord, im), H5T_NATIVE_DOUBLE);
    return t;
}

void ChannelAttributes(hid_t g, const ExportChannel& c) {
    TextAttribute(g, "name", c.name);
    TextAttribute(g, "unit", c.unit);
    TextAttribute(g, "description", c.description);
    NumberAttribute<int32_t>(g, "index", H5T_NATIVE_INT32, c.index);
    TextAttribute(g, "kind", c.kindName);
    NumberAttribute<double>(g, "rate", H5T_NATIVE_DOUBLE, c.rate);
    TextAttribute(g, "data_type", DataTypeName(c.dataType));
    NumberAttribute<int32_t>(g, "data_type_code", H5T_NATIVE_INT32, c.dataType);
    NumberAttribute<uint32_t>(g, "color", H5T_NATIVE_UINT32, c.color);
    NumberAttribute<double>(g, "scale", H5T_NATIVE_DOUBLE, c.scale);
    NumberAttribute<double>(g, "offset", H5T_NATIVE_DOUBLE, c.offset);
    // Without custom properties no "properties" group is made, so a reader of the file has to
    // allow for its absence.
    if (c.properties.empty()) return;
    Id props(H5Gcreate2(g, "properties", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), H5Gclose, "create a group");
    for (const CustomProperty& p : c.properties) {
        // Creating an attribute under a name that already exists fails, and Id would turn that
        // into an exception that ends the whole export, so repeats are skipped beforehand.
        if (p.key.empty() || H5Aexists(props, p.key.c_str()) > 0) continue;  // the first of repeated keys
        switch (p.type) {
            case ptInteger: NumberAttribute<int64_t>(props, p.key.c_str(), H5T_NATIVE_INT64, p.integer); break;
            case ptReal: NumberAttribute<double>(props, p.key.c_str(), H5T_NATIVE_DOUBLE, p.real); break;
            // Every type other than integer and real is stored through its text form.
            default: TextAttribute(props, p.key.c_str(), p.text); break;
        }
    }
}

// Writes a channel's values, and its time unless it shares one, chunk by
// chunk: exactly the samples the reads deliver (see ReadToEnd). Returns the
// rows written; `advance` reports progress in counted samples.
int64_t WriteChannel(CQXDataReader& r, hid_t g, const ExportChannel& c, const ExportOptions& o, bool writeTime,
                     int64_t& peak, const std::function<void(int64_t)>& advance) {
    // Rows per read and per chunk, within the read budget for wide rows.
    const int chunk = RowsPerRead(c, std::max(1, o.chunk));
    // Stays null when the channel is to share another one's time; the later steps test the pointer
    // and not the flag.
    std::unique_ptr<Dataset> time;
    if (writeTime) time = std::make_unique<Dataset>(g, "time", H5T_NATIVE_DOUBLE, c.count, 1, chunk, o.compress);
    std::vector<double> times;
    // Counted samples already passed to `advance`. It stays within c.count, so the progress of all
    // channels adds up to the total that WriteHdf5 computed.
    int64_t reported = 0;
    // The frame shared by all channel kinds. `body` reads up to n rows at pos, writes the values
    // and returns the rows it got; it must also fill `times`, which is written right after it for
    // the same rows. This keeps both datasets aligned row by row.
    auto each = [&](Dataset& values, auto&& body) {
        const int64_t rows = ReadToEnd(c, chunk, [&](int64_t pos, int n) {
            const int got = body(pos, n);
            if (time) time->write(pos, got, H5T_NATIVE_DOUBLE, times.data());
            // Rows beyond the count are written but not reported. With a count of 1000 and reads
            // of 600 and 500 rows, `advance` gets 600 and then 400.
            const int64_t step = std::min<int64_t>(got, c.count - reported);
            if (step > 0) {
                reported += step;
                advance(step);
            }
            return got;
        });
        // Both datasets are set to the rows really delivered. If 1000 were expected and 900 came,
        // the 100 unwritten rows are dropped; they would hold undefined data, as fixed-size chunks
        // get no fill values.
        values.resize(rows);
        if (time) time->resize(rows);
        // Reports the samples that never came, so that progress still reaches its total.
        if (reported < c.count) advance(c.count - reported);
        return rows;
    };
    int64_t rows = 0;
    switch (c.kind) {
        case ChannelKind::Numeric: {
            // Without --raw the values are stored as doubles. With it the file type is the stored
            // type, and the same identifier describes the memory, so bytes pass through without
            // conversion.
            const hid_t stored = o.raw ? StoredType(c.dataType) : H5T_NATIVE_DOUBLE;
            if (o.raw && stored == 0) {
                // No numeric type: opaque records of the stored size.
                Id opaque(H5Tcreate(H5T_OPAQUE, size_t(std::max(1, c.sampleBytes))), H5Tclose, "make a type");
                Dataset values(g, "values", opaque, c.count, c.width, chunk, o.compress);
                std::vector<unsigned char> bytes;
                rows = each(values, [&](int64_t pos, int n) {
                    const int got = ReadRaw(r, c, pos, n, times, bytes, writeTime);
                    // The peak counts the row buffers held by this function at one time, with 8
                    // bytes per time stamp.
                    peak = std::max<int64_t>(peak, int64_t(bytes.size() + times.size() * 8));
                    values.write(pos, got, opaque, bytes.data());
                    return got;
                });
            } else if (o.raw) {
                Dataset values(g, "values", stored, c.count, c.width, chunk, o.compress);
                std::vector<unsigned char> bytes;
                rows = each(values, [&](int64_t pos, int n) {
                    const int got = ReadRaw(r, c, pos, n, times, bytes, writeTime);
                    peak = std::max<int64_t>(peak, int64_t(bytes.size() + times.size() * 8));
                    values.write(pos, got, stored, bytes.data());
                    return got;
                });
            } else {
                Dataset values(g, "values", H5T_NATIVE_DOUBLE, c.count, c.width, chunk, o.compress);
                std::vector<double> vals;
                rows = each(values, [&](int64_t pos, int n) {
                    const int got = ReadNumeric(r, c, pos, n, times, vals, writeTime);
                    peak = std::max<int64_t>(peak, int64_t((vals.size() + times.size()) * 8));
                    values.write(pos, got, H5T_NATIVE_DOUBLE, vals.data());
                    return got;
                });
            }
            break;
        }
        case ChannelKind::Complex: {
            Id type(ComplexType(), H5Tclose, "make a compound type");
            Dataset values(g, "values", type, c.count, c.width, chunk, o.compress);
            std::vector<QXComplex> vals;
            rows = each(values, [&](int64_t pos, int n) {
                // No writeTime flag is passed here or for text and binary channels: WriteHdf5
                // shares time only between numeric channels, so the other kinds always write their
                // own.
                const int got = ReadComplex(r, c, pos, n, o.raw, times, vals);
                peak = std::max<int64_t>(peak, int64_t(vals.size() * 16 + times.size() * 8));
                values.write(pos, got, type, vals.data());
                return got;
            });
            break;
        }
        case ChannelKind::Text: {
            Id type(Utf8StringType(), H5Tclose, "make a string type");
            Dataset values(g, "values", type, c.count, 1, chunk, o.compress);
            std::vector<std::string> texts;
            std::vector<const char*> ptrs;
            rows = each(values, [&](int64_t pos, int n) {
                const int got = ReadTexts(r, c, pos, n, times, texts);
                ptrs.clear();
                int64_t bytes = 0;
                // The pointers refer to the strings in `texts` and are valid only until the next
                // read refills it, so they are rebuilt for each chunk and used before `body`
                // returns.
                for (const std::string& t : texts) ptrs.push_back(t.c_str()), bytes += int64_t(t.size() + 8);
                peak = std::max<int64_t>(peak, bytes + int64_t(times.size() * 8));
                values.write(pos, got, type, ptrs.data());
                return got;
            });
            break;
        }
        case ChannelKind::Binary: {
            Id type(H5Tvlen_create(H5T_NATIVE_UINT8), H5Tclose, "make a byte list type");
            Dataset values(g, "values", type, c.count, 1, chunk, o.compress);
            std::vector<QXBinarySample> recs;
            std::vector<std::vector<unsigned char>> payloads;
            std::vector<unsigned char> ring;
            std::vector<hvl_t> lists;
            rows = each(values, [&](int64_t pos, int n) {
                const int got = ReadBinaryRecords(r, c, pos, n, times, recs);
                // The payloads of a chunk are written in runs that stay
                // within the read budget (a run holds at least one).
                for (int i = 0; i < got;) {
                    payloads.clear();
                    lists.clear();
                    int64_t bytes = 0;
                    int k = i;
                    // The size is checked before a payload is added, so a run can pass the budget
                    // by its last payload. The `k == i` test lets a single payload larger than the
                    // budget through; without it the outer loop would never advance.
                    for (; k < got && (k == i || bytes < kReadBudgetBytes); ++k) {
                        payloads.emplace_back();
                        ReadPayload(r, c, recs[size_t(k)], ring, payloads.back());
                        bytes += int64_t(payloads.back().size() + 16);
                    }
                    // Each list entry is a length and a pointer into `payloads`, which therefore
                    // must stay unchanged until the write below is done.
                    for (auto& p : payloads) lists.push_back({p.size(), p.data()});
                    peak = std::max<int64_t>(peak, bytes + int64_t(ring.capacity()) +
                                                       int64_t(times.size() * 8 + recs.size() * sizeof(QXBinarySample)));
                    // Rows are placed relative to the chunk: with pos 100 and got 10, a first run
                    // of 4 fills rows 100 to 103 and the next run starts at 104.
                    values.write(pos + i, k - i, type, lists.data());
                    i = k;
                }
                return got;
            });
            break;
        }
    }
    return rows;
}

// Writes the time dataset of a synchronous channel on its own (for a
// channel that was to share another one's time but delivered other rows).
void WriteTimeOnly(CQXDataReader& r, hid_t g, const ExportChannel& c, const ExportOptions& o, int64_t rows) {
    const int chunk = RowsPerRead(c, std::max(1, o.chunk));
    Dataset time(g, "time", H5T_NATIVE_DOUBLE, rows, 1, chunk, o.compress);
    std::vector<double> times, vals;
    const int64_t got = ReadToEnd(c, chunk, [&](int64_t pos, int n) {
        // Caps the time at the rows already written for the values. With rows 1000, a read of 200
        // at pos 900 keeps 100, and from pos 1000 on nothing is kept. The values are read again
        // along with the time and discarded.
        const int k = int(std::min<int64_t>(ReadNumeric(r, c, pos, n, times, vals), std::max<int64_t>(0, rows - pos)));
        time.write(pos, k, H5T_NATIVE_DOUBLE, times.data());
        return k;
    });
    // If this pass delivered fewer rows than the values have, the dataset shrinks to what was
    // written.
    time.resize(got);
}

// Memory layout of one /events row; the compound type in WriteEvents takes its offsets from here,
// so a new field must be added in both places. The pointers are borrowed from the ExportEvent
// strings.
struct EventRecord {
    double time;
    int32_t type;
    const char* name;
    const char* text;
};

void WriteEvents(hid_t file, const std::vector<ExportEvent>& events) {
    Id str(Utf8StringType(), H5Tclose, "make a string type");
    Id type(H5Tcreate(H5T_COMPOUND, sizeof(EventRecord)), H5Tclose, "make a compound type");
    H5Tinsert(type, "time", HOFFSET(EventRecord, time), H5T_NATIVE_DOUBLE);
    H5Tinsert(type, "type", HOFFSET(EventRecord, type), H5T_NATIVE_INT32);
    H5Tinsert(type, "name", HOFFSET(EventRecord, name), str);
    H5Tinsert(type, "text", HOFFSET(EventRecord, text), str);
    std::vector<EventRecord> recs;
    // Only pointers are stored, so `events` must outlive the write. The caller's temporary does,
    // as it lives until the full call expression ends.
    for (const ExportEvent& e : events) recs.push_back({e.time, e.type, e.name.c_str(), e.text.c_str()});
    hsize_t n = recs.size();
    Id space(H5Screate_simple(1, &n, nullptr), H5Sclose, "make a data space");
    Id ds(H5Dcreate2(file, "events", type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), H5Dclose,
          "create /events");
    // With no events the dataset is still created with zero rows, so /events exists in every
    // finished file; only the write is skipped.
    if (n > 0) Check(H5Dwrite(ds, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, recs.data()), "write /events");
}

// Memory layout of one /header row, with text pointers borrowed from the ExportHeaderEntry
// strings. Its offsets are used in WriteHeader, so both must change together.
struct HeaderRecord {
    int32_t index;
    const char *name, *id, *unit, *text, *description;
};

void WriteHeader(hid_t file, const std::vector<ExportHeaderEntry>& entries) {
    Id str(Utf8StringType(), H5Tclose, "make a string type");
    Id type(H5Tcreate(H5T_COMPOUND, sizeof(HeaderRecord)), H5Tclose, "make a compound type");
    H5Tinsert(type, "index", HOFFSET(HeaderRecord, index), H5T_NATIVE_INT32);
    H5Tinsert(type, "name", HOFFSET(HeaderRecord, name), str);
    H5Tinsert(type, "id", HOFFSET(HeaderRecord, id), str);
    H5Tinsert(type, "unit", HOFFSET(HeaderRecord, unit), str);
    H5Tinsert(type, "text", HOFFSET(HeaderRecord, text), str);
    H5Tinsert(type, "description", HOFFSET(HeaderRecord, description), str);
    std::vector<HeaderRecord> recs;
    for (const ExportHeaderEntry& e : entries)
        recs.push_back({e.index, e.name.c_str(), e.id.c_str(), e.unit.c_str(), e.text.c_str(), e.description.c_str()});
    // As with events, an empty header gives a dataset of zero rows and no write.
    hsize_t n = recs.size();
    Id space(H5Screate_simple(1, &n, nullptr), H5Sclose, "make a data space");
    Id ds(H5Dcreate2(file, "header", type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), H5Dclose,
          "create /header");
    if (n > 0) Check(H5Dwrite(ds, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, recs.data()), "write /header");
}

void WriteReduced(CQXDataReader& r, hid_t group, const std::string& name, const ExportChannel& c,
                  const ExportOptions& o) {
    const int level = o.reducedLevel;
    int total = 0;
    double interval = 0;
    // Both results start at zero, so if the call leaves them untouched the dataset is created
    // empty and the loop below does not run.
    r.QXGetReducedValuesCountAtLevel(c.index, level, &total, &interval);
    Id type(H5Tcreate(H5T_COMPOUND, sizeof(QXReducedValue)), H5Tclose, "make a compound type");
    H5Tinsert(type, "time", HOFFSET(QXReducedValue, time_stamp), H5T_NATIVE_DOUBLE);
    H5Tinsert(type, "min", HOFFSET(QXReducedValue, min), H5T_NATIVE_DOUBLE);
    H5Tinsert(type, "max", HOFFSET(QXReducedValue, max), H5T_NATIVE_DOUBLE);
    H5Tinsert(type, "ave", HOFFSET(QXReducedValue, ave), H5T_NATIVE_DOUBLE);
    H5Tinsert(type, "rms", HOFFSET(QXReducedValue, rms), H5T_NATIVE_DOUBLE);
    const int chunk = std::max(1, o.chunk);
    Dataset ds(group, name.c_str(), type, std::max(0, total), 1, chunk, o.compress);
    NumberAttribute<int32_t>(ds.id(), "level", H5T_NATIVE_INT32, level);
    NumberAttribute<double>(ds.id(), "interval", H5T_NATIVE_DOUBLE, interval);
    std::vector<QXReducedValue> vals;
    // The block call takes a list of channel indices by address; this is a list of one.
    int index = c.index;
    for (int pos = 0; pos < total;) {
        const int n = std::min(chunk, total - pos);
        // The buffer is reset to NaN before each read, so entries the call does not fill reach the
        // file as NaN and not as leftovers of the block before.
        vals.assign(size_t(n), QXReducedValue{NAN, NAN, NAN, NAN, NAN});
        r.QXGetReducedValuesBlock(&index, 1, pos, n, level, vals.data());
        ds.write(pos, n, type, vals.data());
        pos += n;
    }
}

}  // namespace

ExportStats WriteHdf5(CQXDataReader& r, const std::string& path, const RecordingSummary& s,
                      const std::vector<ExportChannel>& channels, const ExportOptions& o) {
    // Declared first so that it is destroyed last: the file and everything opened after it are
    // closed while HDF5's printing is still off.
    QuietErrors quiet;
    ExportStats stats;
    // H5F_ACC_EXCL makes the call fail if the path already exists, so an existing file is not
    // overwritten.
    Id file(H5Fcreate(path.c_str(), H5F_ACC_EXCL, H5P_DEFAULT, H5P_DEFAULT), H5Fclose, "create the file");
    TextAttribute(file, "source_file", s.sourceName);
    NumberAttribute<double>(file, "sample_rate", H5T_NATIVE_DOUBLE, s.sampleRate);
    TextAttribute(file, "start_measure_time", DaysToIso8601(s.startMeasureDays));
    NumberAttribute<double>(file, "start_measure_time_days", H5T_NATIVE_DOUBLE, s.startMeasureDays);
    TextAttribute(file, "start_store_time", DaysToIso8601(s.startStoreDays));
    NumberAttribute<double>(file, "start_store_time_days", H5T_NATIVE_DOUBLE, s.startStoreDays);
    NumberAttribute<double>(file, "duration_s", H5T_NATIVE_DOUBLE, s.duration);
    NumberAttribute<int32_t>(file, "storing_mode", H5T_NATIVE_INT32, s.storingMode);
    if (!s.skipped.empty()) {
        std::string list;
        // The names are joined with line feeds between them and none at the end: two names A and B
        // give "A", a line feed and "B".
        for (const std::string& k : s.skipped) list += (list.empty() ? "" : "\n") + k;
        TextAttribute(file, "skipped_channels", list);
    }

    int64_t total = 0, done = 0;
    for (const ExportChannel& c : channels) total += c.count;
    // Called from WriteChannel with steps that add up to each channel's count, so `done` ends
    // equal to `total` whatever the reads deliver.
    auto advance = [&](int64_t n) {
        done += n;
        if (o.progress) o.progress(done, total);
    };
    // One name per channel in the same order; names[i] is used for both the channel's group and
    // its dataset under /reduced.
    const std::vector<std::string> names = Hdf5Names(channels);
    {
        Id group(H5Gcreate2(file, "channels", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), H5Gclose, "create /channels");
        // Synchronous channels at one rate with one count and the same first
        // time in every storing period share the first one's time dataset
        // through a hard link, when their reads deliver the same rows. The
        // first times are asked only of channels that could share.
        struct TimeOwner {
            std::string name;
            // Rows the owner really wrote, which can differ from the count in the key.
            int64_t rows;
            std::vector<double> starts;
            bool startsKnown;
            const ExportChannel* c;
        };
        // Keyed by rate and count. It is a multimap because channels can agree in both and still
        // start at different times; each such channel then becomes an owner under the same key.
        std::multimap<std::pair<double, int64_t>, TimeOwner> timeOf;
        // Asks for the first times once per channel and keeps them. They move into the map along
        // with the owner, so later candidates do not read them again.
        auto startsOf = [&](TimeOwner& t) -> const std::vector<double>& {
            if (!t.startsKnown) {
                t.starts = PeriodStarts(r, *t.c);
                t.startsKnown = true;
            }
            return t.starts;
        };
        for (size_t i = 0; i < channels.size(); ++i) {
            const ExportChannel& c = channels[i];
            Id g(H5Gcreate2(group, names[i].c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), H5Gclose,
                 "create a channel group");
            ChannelAttributes(g, c);
            // A NaN rate is excluded because it compares false with everything and would break the
            // ordering of the map's keys.
            const bool shareable = c.kind == ChannelKind::Numeric && c.chType == ckSynchronous && !std::isnan(c.rate);
            const auto key = std::make_pair(c.rate, c.count);
            TimeOwner self{names[i], 0, {}, false, &c};
            const TimeOwner* shared = nullptr;
            if (shareable) {
                const auto range = timeOf.equal_range(key);
                // The channel's own first times are tested before an owner's are fetched, and the
                // loop stops at the first match. `shared` points into the map, which is not
                // changed until this channel is done.
                for (auto it = range.first; it != range.second && !shared; ++it)
                    if (ComparablePeriodStarts(startsOf(self)) && startsOf(it->second) == startsOf(self)) shared = &it->second;
            }
            // Whether the rows match is known only after the values are written, so time is left
            // out on the expectation of a match and settled below.
            const int64_t rows = WriteChannel(r, g, c, o, !shared, stats.peakBufferBytes, advance);
            // The link target is relative to the "channels" group: for an owner A and this channel
            // B, B/time becomes a second name for A/time and takes no further space.
            if (shared && shared->rows == rows)
                Check(H5Lcreate_hard(group, (shared->name + "/time").c_str(), g, "time", H5P_DEFAULT, H5P_DEFAULT),
                      "link a time dataset");
            else if (shared)
                WriteTimeOnly(r, g, c, o, rows);
            else if (shareable) {
                // Only a channel that found no match becomes an owner. One that matched but
                // delivered other rows got its own time above and is not offered to later
                // channels.
                self.rows = rows;
                timeOf.emplace(key, std::move(self));
            }
            // Counts single values: 1000 rows of a numeric channel of width 4 add 4000, while 1000
            // rows of text or binary data add 1000.
            stats.values += rows * (c.kind == ChannelKind::Numeric || c.kind == ChannelKind::Complex ? c.width : 1);
            ++stats.channels;
        }
    }
    WriteEvents(file, CollectEvents(r));
    WriteHeader(file, CollectHeader(r));
    // A negative level means no reduced data, and then no /reduced group is made.
    if (o.reducedLevel >= 0) {
        Id group(H5Gcreate2(file, "reduced", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), H5Gclose, "create /reduced");
        for (size_t i = 0; i < channels.size(); ++i)
            if (channels[i].kind == ChannelKind::Numeric) WriteReduced(r, group, names[i], channels[i], o);
    }
    // Id's destructor ignores the status of H5Fclose, so flushing here is what turns a failure to
    // write the buffered data into an exception.
    Check(H5Fflush(file, H5F_SCOPE_GLOBAL), "write the file");
    return stats;
}

}  // namespace qxexport
