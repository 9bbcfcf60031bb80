// The extension module under the qxdatareader package: one Reader class over
// CQXDataReader. It reads into arrays that the caller (the pure-Python layer)
// allocates, with the GIL released and one lock per reader, and reports how
// many values each read delivered. Every library failure is raised as the
// package's exception for its status, with the path of the file. It also
// converts the open recording to HDF5 or MAT through the export library.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "QXDataReader.h"
#include "host/ChannelCatalogue.h"
#include "host/Host.h"
#ifdef QXPY_EXPORT
#include "QXExport.h"
#endif

namespace py = pybind11;

namespace {

// A library failure on its way to Python, with the file it concerns.
struct ReaderError {
    int status;
    std::string message;
    std::string path;
};

// A failure of a conversion itself (the output cannot be written, ...).
struct ExportFailure {
    std::string message;
    std::string destination;
};

// One channel as the extension hands it over: the channel record (texts as
// bytes: a text cut to its field may end inside a character), its list (0
// channel, 1 complex, 2 text, 3 binary; for a channel in none of them 4 when
// it is a header entry's, 5 otherwise) and its QXChannelKind.
struct ChannelRow {
    int index;
    py::bytes name, unit, description;
    uint32_t color;
    int array_size;
    int data_type;
    int list;
    int ch_type;
};

enum Form { kScaled = 0, kRaw = 1, kComplexScaled = 2, kComplexRaw = 3 };

using qxhost::FieldText;

class Reader {
public:
    // Runs f under the reader's lock with the GIL released; a library
    // failure becomes a ReaderError carrying the path.
    template <typename F>
    auto Locked(F&& f) -> decltype(f()) {
        py::gil_scoped_release release;
        // The progress callback of an export runs on the exporting thread
        // while it holds the lock; a call from there would wait for itself.
        if (exporter_ == std::this_thread::get_id())
            throw ReaderError{int(qxGeneralFailure), "The recording is busy with its own export", path_};
        std::lock_guard<std::mutex> guard(mutex_);
        try {
            return f();
        } catch (const DataReaderLibException& e) {
            throw ReaderError{int(e.status), e.what(), path_};
        }
    }

    py::tuple Open(const std::string& path) {
        QXFileInfo info{};
        Locked([&] {
            if (isOpen_) throw FileAlreadyInUseException();
            path_ = path;
            std::vector<char> name(path.begin(), path.end());
            name.push_back(0);
            reader_.QXOpenDataFile(name.data(), &info);
            isOpen_ = true;
            try {
                BuildMeta();
            } catch (...) {
                CloseLocked();
                throw;
            }
            return 0;
        });
        return py::make_tuple(info.sample_rate, info.start_store_time, info.duration);
    }

    void Close() {
        Locked([&] {
            CloseLocked();
            return 0;
        });
    }

    bool IsOpen() const { return isOpen_; }
    const std::string& Path() const { return path_; }

    py::dict Info() {
        QXMeasurementInfo m{};
        int32_t mode = 0, version = 0, multi = 0;
        Locked([&] {
            reader_.QXGetMeasurementInfo(&m);
            mode = reader_.QXGetStoringType();
            version = reader_.QXGetVersion();
            multi = reader_.QXGetMultiFileIndex();
            return 0;
        });
        py::dict d;
        d["sample_rate"] = m.sample_rate;
        d["start_measure_time"] = m.start_measure_time;
        d["start_store_time"] = m.start_store_time;
        d["duration"] = m.duration;
        d["storing_mode"] = mode;
        d["version"] = version;
        d["multi_file_index"] = multi;
        return d;
    }

    // The listed channels in list order (channel, complex, text, binary
    // list), one ChannelRow each.
    std::vector<ChannelRow> Channels() {
        std::vector<ChannelRow> out;
        for (const qxhost::CatalogueEntry& e : Entries())
            if (e.list != qxhost::ChannelList::Unlisted) out.push_back(Row(e));
        return out;
    }

    // The channels of no list, each a ChannelRow with what it is ("digital
    // port", "CAN message", "header entry", "other").
    std::vector<std::pair<ChannelRow, std::string>> UnlistedChannels() {
        std::vector<std::pair<ChannelRow, std::string>> out;
        for (const qxhost::CatalogueEntry& e : Entries())
            if (e.list == qxhost::ChannelList::Unlisted) out.emplace_back(Row(e), e.kindName());
        return out;
    }

    // Properties that cost a call each: sample count, text count, rate,
    // factors, index path, long name, custom properties.
    py::dict Details(int index) {
        py::dict d;
        int64_t samples = 0, texts = 0;
        double rate = 0, scale = 0, offset = 0;
        std::string indexPath, longName, propertiesXml;
        std::vector<QXCustomPropRecord> custom;
        Locked([&] {
            Meta(index);
            samples = reader_.QXGetSamplesCount(index);
            texts = reader_.QXGetTextValuesCount(index);
            rate = host_.ChannelRate(index);
            reader_.QXGetChannelFactors(index, &scale, &offset);
            indexPath = TextProp(index, cpIndexLength, cpIndex);
            longName = TextProp(index, cpLongNameLength, cpLongName);
            propertiesXml = TextProp(index, cpPropertiesXMLLength, cpPropertiesXML);
            int n = 0, size = 4;
            reader_.QXGetChannelProps(index, cpCustomPropsCount, &n, &size);
            if (n > 0) {
                custom.assign(size_t(n), QXCustomPropRecord{});
                size = int(sizeof(QXCustomPropRecord)) * n;
                reader_.QXGetChannelProps(index, cpCustomProps, custom.data(), &size);
            }
            return 0;
        });
        d["samples"] = samples;
        d["texts"] = texts;
        d["rate"] = rate;
        d["scale"] = scale;
        d["offset"] = offset;
        d["index_path"] = py::bytes(indexPath);
        d["long_name"] = py::bytes(longName);
        d["properties_xml"] = py::bytes(propertiesXml);
        py::list props;
        for (const QXCustomPropRecord& c : custom) {
            // Packed records: copy the fields before binding references.
            const int32_t type = c.type;
            const int64_t intValue = c.int_value;
            const double floatValue = c.float_value;
            py::object v = py::none();
            if (type == ptInteger) v = py::int_(intValue);
            if (type == ptReal) v = py::float_(floatValue);
            if (type == ptText) v = py::bytes(FieldText(c.string_value, sizeof c.string_value));
            props.append(py::make_tuple(py::bytes(FieldText(c.key, sizeof c.key)), type, v));
        }
        d["custom"] = props;
        return d;
    }

    py::bytes ChannelXml(int index) {
        std::string xml;
        Locked([&] {
            Meta(index);
            xml = TextProp(index, cpXMLLength, cpXML);
            return 0;
        });
        return py::bytes(xml);
    }

    // The axes of an array channel, in axis order: (name, unit, size,
    // numeric values with None where the axis has no number, texts). The
    // values list at most the channel's array size positions per axis, so a
    // damaged axis size cannot make the loop run away.
    py::list Axes(int index) {
        struct Axis {
            QXArrayInfo info;
            std::vector<double> values;
            std::vector<char> numeric;
            std::vector<std::string> texts;
        };
        std::vector<Axis> axes;
        Locked([&] {
            const qxhost::CatalogueEntry& m = Meta(index);
            const int n = reader_.QXGetArrayInfoCount(index);
            if (n <= 0) return 0;
            std::vector<QXArrayInfo> infos(static_cast<size_t>(n));
            reader_.QXGetArrayInfoList(index, infos.data());
            const int limit = m.arraySize();
            for (int a = 0; a < n; ++a) {
                Axis axis;
                axis.info = infos[size_t(a)];
                const int32_t size = axis.info.size;
                const int count = std::max(0, std::min<int>(size, limit));
                for (int pos = 0; pos < count; ++pos) {
                    double v = 0;
                    axis.numeric.push_back(char(reader_.QXGetArrayIndexValue(index, a, pos, &v) != 0));
                    axis.values.push_back(v);
                    char text[64] = {0};
                    reader_.QXGetArrayIndexValue(index, a, pos, text, int(sizeof text));
                    axis.texts.emplace_back(text, strnlen(text, sizeof text));
                }
                axes.push_back(std::move(axis));
            }
            return 0;
        });
        py::list out;
        for (const Axis& axis : axes) {
            py::list values, texts;
            for (size_t k = 0; k < axis.values.size(); ++k) {
                values.append(axis.numeric[k] ? py::object(py::float_(axis.values[k])) : py::object(py::none()));
                texts.append(py::bytes(axis.texts[k]));
            }
            const int32_t size = axis.info.size;
            out.append(py::make_tuple(py::bytes(FieldText(axis.info.name, sizeof axis.info.name)),
                                      py::bytes(FieldText(axis.info.unit, sizeof axis.info.unit)), size, values, texts));
        }
        return out;
    }

    int64_t SampleCount(int index) {
        return Locked([&] {
            Meta(index);
            return reader_.QXGetSamplesCount(index);
        });
    }

    // The values the reads of a channel deliver in all.
    int64_t DeliveredCount(int index) {
        return Locked([&] {
            Meta(index);
            return reader_.QXGetDeliveredSamplesCount(index);
        });
    }

    // Reads up to values.shape[0] values from pos into values (and their
    // times into times, when given) in the form asked for; returns the
    // number of values the library wrote.
    int64_t Read(int index, int64_t pos, int form, py::array values, py::object times) {
        const int64_t count = ValueRows(values);
        double* t = TimesFor(times, count);
        void* data = values.mutable_data();
        const size_t room = size_t(values.nbytes());
        return Locked([&]() -> int64_t {
            const qxhost::CatalogueEntry& m = Meta(index);
            const size_t perValue = ValueBytes(m, form);
            if (perValue == 0 || room < size_t(count) * perValue) throw std::length_error("output array too small");
            switch (form) {
                case kScaled: return host_.ScaledSamplesCounted(index, pos, int(count), static_cast<double*>(data), t);
                case kRaw: return host_.RawSamplesCounted(index, pos, int(count), data, t);
                case kComplexScaled:
                    return host_.ComplexSamplesCounted(index, pos, int(count), static_cast<QXComplex*>(data), t, false);
                default:
                    return host_.ComplexSamplesCounted(index, pos, int(count), static_cast<QXComplex*>(data), t, true);
            }
        });
    }

    // Text values from pos: a list of byte strings and their times.
    py::tuple ReadText(int index, int64_t pos, int64_t count) {
        std::vector<char> text;
        std::vector<double> times;
        int64_t delivered = 0;
        size_t width = 1;
        Locked([&] {
            const qxhost::CatalogueEntry& m = Meta(index);
            if (count < 0 || count > std::numeric_limits<int>::max() || pos < 0 ||
                pos > std::numeric_limits<int>::max())
                throw std::out_of_range("text read outside the int range");
            // Synchronous text channels give one character per value,
            // asynchronous ones the array size, a single value one text of
            // the array size.
            width = m.kind == ckSynchronous ? 1 : size_t(m.arraySize());
            const int64_t n = m.kind == ckSingleValue ? (count > 0 ? 1 : 0) : count;
            text.assign(size_t(n) * width + 1, 0);
            times.assign(size_t(n), 0.0);
            if (n == 0) return 0;
            delivered = host_.TextValuesCounted(index, int(pos), int(n), text.data(), times.data());
            if (delivered > n) delivered = n;
            return 0;
        });
        py::list values;
        for (int64_t i = 0; i < delivered; ++i) {
            const char* s = text.data() + size_t(i) * width;
            values.append(py::bytes(s, strnlen(s, width)));
        }
        py::array_t<double> t(delivered);
        if (delivered > 0) std::memcpy(t.mutable_data(), times.data(), size_t(delivered) * sizeof(double));
        return py::make_tuple(values, t);
    }

    // Binary payloads from pos: a list of byte strings and their times.
    py::tuple ReadBinary(int index, int64_t pos, int64_t count) {
        std::vector<QXBinarySample> recs;
        std::vector<char> data;
        py::array_t<double> times(count > 0 ? count : 0);
        double* t = times.mutable_data();
        int64_t delivered = 0;
        Locked([&] {
            Meta(index);
            if (count <= 0) return 0;
            if (count > std::numeric_limits<int>::max()) throw std::out_of_range("binary read of more than 2^31 values");
            recs.assign(size_t(count), QXBinarySample{});
            delivered = host_.BinRecSamplesCounted(index, pos, int(count), recs.data(), t);
            if (delivered > count) delivered = count;
            // Room for every delivered payload with its length prefix.
            int64_t total = 0;
            for (int64_t i = 0; i < delivered; ++i) {
                const int64_t len = recs[size_t(i)].length;
                if (len < 0 || len > std::numeric_limits<int>::max() - 4 - total) throw FileCorruptException();
                total += 4 + len;
            }
            if (delivered == 0) return 0;
            data.assign(size_t(total) + 1, 0);
            int size = int(total) + 1;
            host_.BinarySamplesExCounted(index, pos, int(delivered), data.data(), nullptr, &size);
            return 0;
        });
        py::list values;
        size_t at = 0;
        for (int64_t i = 0; i < delivered; ++i) {
            const size_t len = size_t(recs[size_t(i)].length);
            int32_t stored = 0;
            std::memcpy(&stored, data.data() + at, 4);
            if (size_t(stored) != len) throw ReaderError{int(qxFileCorrupt), "File is corrupted or has invalid format: binary payload length", path_};
            values.append(py::bytes(data.data() + at + 4, len));
            at += 4 + len;
        }
        return py::make_tuple(values, times[py::slice(0, delivered, 1)]);
    }

    py::tuple ReducedCount(int index) {
        int count = 0;
        double interval = 0;
        Locked([&] {
            Meta(index);
            reader_.QXGetReducedValuesCount(index, &count, &interval);
            return 0;
        });
        return py::make_tuple(count, interval);
    }

    // How many records the block read gives for a channel at a level, and
    // the seconds each covers.
    py::tuple ReducedCountAt(int index, int level) {
        int count = 0;
        double interval = 0;
        Locked([&] {
            Meta(index);
            reader_.QXGetReducedValuesCountAtLevel(index, level, &count, &interval);
            return 0;
        });
        return py::make_tuple(count, interval);
    }

    // Reduced values [start, start + rows) of one channel into out (40-byte
    // records: time, average, minimum, maximum, RMS).
    void Reduced(int index, int start, py::array out) {
        const int64_t rows = RecordRows(out);
        void* data = out.mutable_data();
        Locked([&] {
            Meta(index);
            reader_.QXGetReducedValues(index, start, int(rows), static_cast<QXReducedValue*>(data));
            return 0;
        });
    }

    // The envelope of [t0, t1) in len(out) columns (QXEnvelopeColumn
    // records); returns its QXEnvelopeFlags.
    int Envelope(int index, double t0, double t1, py::array out) {
        if (!(out.flags() & py::array::c_style) || !out.writeable() || out.itemsize() != int(sizeof(QXEnvelopeColumn)))
            throw std::invalid_argument("output must be a C-contiguous array of 56-byte records");
        if (out.size() > std::numeric_limits<int>::max()) throw std::out_of_range("more than 2^31 - 1 columns");
        const int columns = int(out.size());
        void* data = out.mutable_data();
        return Locked([&] {
            Meta(index);
            int32_t flags = 0;
            reader_.QXGetEnvelope(index, t0, t1, columns, static_cast<QXEnvelopeColumn*>(data), &flags);
            return int(flags);
        });
    }

    // (first, count): the positions of the delivered values with times in [t0, t1).
    py::tuple SampleRange(int index, double t0, double t1) {
        int64_t first = 0, count = 0;
        Locked([&] {
            Meta(index);
            reader_.QXGetSampleRange(index, t0, t1, &first, &count);
            return 0;
        });
        return py::make_tuple(first, count);
    }

    // The block read of several channels at one level: out holds
    // len(channels) * count records, channel k's from k * count on.
    void ReducedBlock(std::vector<int> channels, int start, int count, int level, py::array out) {
        const int64_t rows = RecordRows(out);
        if (count < 0 || int64_t(count) * int64_t(channels.size()) > rows)
            throw std::length_error("output array too small");
        void* data = out.mutable_data();
        Locked([&] {
            for (int c : channels) Meta(c);
            reader_.QXGetReducedValuesBlock(channels.data(), int(channels.size()), start, count, level,
                                    static_cast<QXReducedValue*>(data));
            return 0;
        });
    }

    py::list Events() {
        std::vector<QXEvent> list;
        Locked([&] {
            list.assign(size_t(reader_.QXGetEventListCount()), QXEvent{});
            if (!list.empty()) reader_.QXGetEventList(list.data());
            return 0;
        });
        py::list out;
        for (const QXEvent& e : list) {
            // Packed records: copy the fields before binding references.
            const int32_t type = e.event_type;
            const double time = e.time_stamp;
            out.append(py::make_tuple(type, time, py::bytes(FieldText(e.event_text, sizeof e.event_text))));
        }
        return out;
    }

    // Header entries: (channel index, name, unit, text).
    py::list Headers() {
        std::vector<QXChannel> list;
        std::vector<std::string> texts;
        Locked([&] {
            list.assign(size_t(reader_.QXGetHeaderEntryCount()), QXChannel{});
            if (!list.empty()) reader_.QXGetHeaderEntryList(list.data());
            for (const QXChannel& h : list) {
                char text[256] = {};
                reader_.QXGetHeaderEntryText(h.index, text, int(sizeof text));
                texts.push_back(FieldText(text, sizeof text));
            }
            return 0;
        });
        py::list out;
        for (size_t i = 0; i < list.size(); ++i)
            out.append(py::make_tuple(list[i].index, py::bytes(FieldText(list[i].name, sizeof list[i].name)),
                                      py::bytes(FieldText(list[i].unit, sizeof list[i].unit)), py::bytes(texts[i])));
        return out;
    }

    // The bytes of a named stream; None when the file has no such stream.
    py::object Stream(const std::string& name) {
        std::vector<char> buffer;
        bool found = false;
        Locked([&] {
            found = StreamBytes(name, buffer);
            return 0;
        });
        if (!found) return py::none();
        return py::bytes(buffer.data(), buffer.size());
    }

    py::object SetupXml() {
        const std::optional<std::string> text = Locked([&] { return host_.SetupText(); });
        if (!text) return py::none();
        return py::bytes(*text);
    }

#ifdef QXPY_EXPORT
    // Converts the open recording into destination (format 0 HDF5, 1 MAT,
    // 2 CSV; longForm and absoluteTime are the CSV options) with the GIL
    // released. progress(done, total), when not None, is called
    // with the GIL after every chunk; an exception it raises, or one raised
    // by a signal handler, ends the export, leaves no output and reaches the
    // caller. Returns (channels, values, largest buffer in bytes).
    py::tuple Export(const std::string& destination, int format, const std::vector<std::string>& channels,
                     bool raw, bool compress, bool mat73, int reducedLevel, int chunk, py::object progress,
                     bool longForm, bool absoluteTime, bool strict) {
        static const qxexport::Format kFormats[] = {qxexport::Format::Hdf5, qxexport::Format::Mat,
                                                    qxexport::Format::Csv};
        if (format < 0 || format > 2) throw std::invalid_argument("format must be 0 (HDF5), 1 (MAT) or 2 (CSV)");
        if (chunk < 1) throw std::invalid_argument("chunk must be at least 1");
        qxexport::ExportOptions o;
        o.channels = channels;
        o.raw = raw;
        o.compress = compress;
        o.mat73 = mat73;
        o.reducedLevel = reducedLevel;
        o.longForm = longForm;
        o.absoluteTime = absoluteTime;
        o.chunk = chunk;
        o.strict = strict;
        // The caller's reference keeps the callback alive for the call; it
        // is only touched with the GIL held. Between chunks pending signals
        // are handled too, so that Ctrl-C stops a long export (and leaves no
        // file) even without a callback.
        PyObject* callback = progress.is_none() ? nullptr : progress.ptr();
        o.progress = [callback](int64_t done, int64_t total) {
            py::gil_scoped_acquire gil;
            if (PyErr_CheckSignals() != 0) throw py::error_already_set();
            if (!callback) return;
            py::handle fn(callback);
            fn(done, total);
        };
        qxexport::ExportStats stats;
        Locked([&] {
            if (!isOpen_) throw DataReaderLibException(qxGeneralFailure, "No file is open", "");
            struct Owner {
                Reader& r;
                explicit Owner(Reader& reader) : r(reader) { r.exporter_ = std::this_thread::get_id(); }
                ~Owner() { r.exporter_ = std::thread::id(); }
            } owner(*this);
            try {
                stats = qxexport::ExportRecording(reader_, path_, destination, kFormats[format], o);
            } catch (const qxexport::ExportError& e) {
                throw ExportFailure{e.what(), destination};
            }
            return 0;
        });
        py::list skipped;
        for (const std::string& k : stats.skipped) skipped.append(py::bytes(k));
        return py::make_tuple(stats.channels, stats.values, stats.peakBufferBytes, skipped);
    }
#endif

private:
    std::vector<qxhost::CatalogueEntry> Entries() {
        std::vector<qxhost::CatalogueEntry> entries;
        Locked([&] {
            if (catalogue_) entries = catalogue_->entries();
            return 0;
        });
        return entries;
    }

    // A channel as the package takes it; a channel of no list is numbered 4
    // when it is a header entry's value, 5 otherwise.
    static ChannelRow Row(const qxhost::CatalogueEntry& e) {
        const QXChannel& r = e.record;
        int list = int(e.list);
        if (e.list == qxhost::ChannelList::Unlisted) list = std::string(e.kindName()) == "header entry" ? 4 : 5;
        return {r.index, py::bytes(e.name), py::bytes(e.unit), py::bytes(e.description), r.color,
                r.array_size, r.data_type, list, e.kind};
    }

    void CloseLocked() {
        reader_.QXCloseDataFile();
        isOpen_ = false;
        catalogue_.reset();
    }

    // Every channel the reads may ask for: the listed ones, then those of no
    // list (header entries' values among them).
    void BuildMeta() {
        catalogue_.emplace(reader_, qxhost::ChannelCatalogue::WithoutHeaderEntries,
                           qxhost::ChannelCatalogue::WithUnlisted);
    }

    // The catalogue entry of a channel; indexes of no channel are refused.
    const qxhost::CatalogueEntry& Meta(int index) {
        if (!isOpen_) throw DataReaderLibException(qxGeneralFailure, "No file is open", "");
        const qxhost::CatalogueEntry* e = catalogue_ ? catalogue_->byIndex(index) : nullptr;
        if (!e) throw InvalidIndexException("Channel index out of range");
        return *e;
    }

    // Bytes one value takes in the output of a read: asynchronous and
    // single-value channels deliver array size elements per value.
    static size_t ValueBytes(const qxhost::CatalogueEntry& m, int form) {
        const size_t elements = m.kind == ckSynchronous ? 1 : size_t(m.arraySize());
        const bool complex = m.type() == dtComplexFloat32 || m.type() == dtComplexFloat64;
        switch (form) {
            case kScaled: return complex ? 0 : 8 * elements;
            case kRaw: return complex ? 0 : size_t(m.sampleBytes) * elements;
            case kComplexScaled:
            case kComplexRaw: return complex ? 16 * elements : 0;
            default: return 0;
        }
    }

    std::string TextProp(int index, QXChannelProps lengthProp, QXChannelProps textProp) {
        int n = 0, size = 4;
        reader_.QXGetChannelProps(index, lengthProp, &n, &size);
        if (n <= 1) return std::string();
        std::vector<char> text(size_t(n) + 1, 0);
        size = n;
        reader_.QXGetChannelProps(index, textProp, text.data(), &size);
        return std::string(text.data(), strnlen(text.data(), size_t(n)));
    }

    bool StreamBytes(const std::string& name, std::vector<char>& out) {
        std::vector<char> code(name.begin(), name.end());
        code.push_back(0);
        int size = 0;
        try {
            reader_.QXGetStream(code.data(), nullptr, &size);
        } catch (const DataReaderLibException& e) {
            if (e.status == qxGeneralFailure && isOpen_) return false;  // no such stream
            throw;
        }
        if (size < 1) return false;
        out.assign(size_t(size), 0);
        reader_.QXGetStream(code.data(), out.data(), &size);
        out.resize(size_t(size - 1));  // without the terminator
        return true;
    }

    static int64_t ValueRows(const py::array& a) {
        if (!(a.flags() & py::array::c_style) || !a.writeable()) throw std::invalid_argument("output array must be C-contiguous and writeable");
        const int64_t rows = a.ndim() == 0 ? 1 : int64_t(a.shape(0));
        if (rows > std::numeric_limits<int>::max()) throw std::out_of_range("read of more than 2^31 - 1 values");
        return rows;
    }

    static int64_t RecordRows(const py::array& a) {
        if (!(a.flags() & py::array::c_style) || !a.writeable() || a.itemsize() != int(sizeof(QXReducedValue)))
            throw std::invalid_argument("output must be a C-contiguous array of 40-byte records");
        if (a.size() > std::numeric_limits<int>::max()) throw std::out_of_range("read of more than 2^31 - 1 values");
        return int64_t(a.size());
    }

    static double* TimesFor(py::object times, int64_t count) {
        if (times.is_none()) return nullptr;
        py::array_t<double> t = py::reinterpret_borrow<py::array_t<double>>(times);
        if (!py::isinstance<py::array_t<double>>(times) || !(t.flags() & py::array::c_style) || !t.writeable() ||
            t.size() < count)
            throw std::invalid_argument("times must be a C-contiguous float64 array of the values' length");
        return t.mutable_data();
    }

    std::mutex mutex_;
    std::atomic<std::thread::id> exporter_{};
    std::string path_;
    bool isOpen_ = false;
    CQXDataReader reader_;
    qxhost::Host host_{reader_};
    std::optional<qxhost::ChannelCatalogue> catalogue_;
};

}  // namespace

// The viewer's server (viewer.cpp).
void RegisterViewer(py::module_& m);

PYBIND11_MODULE(_qxdatareader, m) {
    m.doc() = "Extension module of qxdatareader; use the qxdatareader package.";

    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const ReaderError& e) {
            py::object make = py::module_::import("qxdatareader._errors").attr("make_error");
            py::object exc = make(e.status, e.message, e.path);
            PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exc.ptr())), exc.ptr());
        } catch (const ExportFailure& e) {
            py::object make = py::module_::import("qxdatareader._errors").attr("export_error");
            py::object exc = make(e.message, e.destination);
            PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exc.ptr())), exc.ptr());
        }
    });

    py::class_<ChannelRow>(m, "ChannelRow", "One listed channel: its record, list and kind.")
        .def_readonly("index", &ChannelRow::index)
        .def_readonly("name", &ChannelRow::name)
        .def_readonly("unit", &ChannelRow::unit)
        .def_readonly("description", &ChannelRow::description)
        .def_readonly("color", &ChannelRow::color)
        .def_readonly("array_size", &ChannelRow::array_size)
        .def_readonly("data_type", &ChannelRow::data_type)
        .def_readonly("list", &ChannelRow::list, "0 channel, 1 complex, 2 text, 3 binary list")
        .def_readonly("ch_type", &ChannelRow::ch_type, "a ChannelKind value")
        .def("__repr__", [](const ChannelRow& r) {
            return "<ChannelRow " + std::to_string(r.index) + " " + std::string(py::repr(r.name)) + ">";
        });

    // The library's named codes, listed by Enum.__members__ under the names
    // of the C header.
    py::enum_<QXStatus>(m, "Status")
        .value("qxGeneralFailure", qxGeneralFailure)
        .value("qxCannotOpenFile", qxCannotOpenFile)
        .value("qxFileAlreadyInUse", qxFileAlreadyInUse)
        .value("qxFileCorrupt", qxFileCorrupt)
        .value("qxNoMemoryAlloc", qxNoMemoryAlloc)
        .value("qxCreateDestFile", qxCreateDestFile)
        .value("qxExtractingFile", qxExtractingFile)
        .value("qxCannotOpenExtractedFile", qxCannotOpenExtractedFile)
        .value("qxInvalidIBLevel", qxInvalidIBLevel)
        .value("qxCANIsNotSupported", qxCANIsNotSupported)
        .value("qxInvalidIndex", qxInvalidIndex);
    py::enum_<QXChannelKind>(m, "ChannelKind")
        .value("ckSynchronous", ckSynchronous)
        .value("ckAsynchronous", ckAsynchronous)
        .value("ckSingleValue", ckSingleValue);
    py::enum_<QXDataType>(m, "DataType")
        .value("dtUInt8", dtUInt8)
        .value("dtInt8", dtInt8)
        .value("dtInt16", dtInt16)
        .value("dtUInt16", dtUInt16)
        .value("dtInt32", dtInt32)
        .value("dtFloat32", dtFloat32)
        .value("dtInt64", dtInt64)
        .value("dtFloat64", dtFloat64)
        .value("dtUInt32", dtUInt32)
        .value("dtComplexFloat32", dtComplexFloat32)
        .value("dtComplexFloat64", dtComplexFloat64)
        .value("dtTextValue", dtTextValue)
        .value("dtBinaryRef", dtBinaryRef)
        .value("dtCANMessage", dtCANMessage)
        .value("dtCANFDMessage", dtCANFDMessage)
        .value("dtBytes8", dtBytes8)
        .value("dtBytes16", dtBytes16)
        .value("dtBytes32", dtBytes32)
        .value("dtBytes64", dtBytes64);
    py::enum_<QXCustomPropType>(m, "PropertyType")
        .value("ptNone", ptNone)
        .value("ptInteger", ptInteger)
        .value("ptReal", ptReal)
        .value("ptText", ptText);
    py::enum_<QXEventType>(m, "EventType")
        .value("evStart", evStart)
        .value("evStop", evStop)
        .value("evTrigger", evTrigger)
        .value("evVideoStart", evVideoStart)
        .value("evVideoStop", evVideoStop)
        .value("evKeyboard", evKeyboard)
        .value("evNotice", evNotice)
        .value("evVoice", evVoice)
        .value("evModule", evModule)
        .value("evAlarm", evAlarm)
        .value("evCursorInfo", evCursorInfo)
        .value("evAlarmLevel", evAlarmLevel);

    py::class_<Reader>(m, "Reader")
        .def(py::init<>())
        .def("open", &Reader::Open, py::arg("path"))
        .def("close", &Reader::Close)
        .def_property_readonly("is_open", &Reader::IsOpen)
        .def_property_readonly("path", &Reader::Path)
        .def("info", &Reader::Info)
        .def("channels", &Reader::Channels)
        .def("unlisted_channels", &Reader::UnlistedChannels)
        .def("details", &Reader::Details, py::arg("index"))
        .def("channel_xml", &Reader::ChannelXml, py::arg("index"))
        .def("sample_count", &Reader::SampleCount, py::arg("index"))
        .def("axes", &Reader::Axes, py::arg("index"))
        .def("delivered_count", &Reader::DeliveredCount, py::arg("index"))
        .def("read", &Reader::Read, py::arg("index"), py::arg("pos"), py::arg("form"), py::arg("values"),
             py::arg("times"))
        .def("read_text", &Reader::ReadText, py::arg("index"), py::arg("pos"), py::arg("count"))
        .def("read_binary", &Reader::ReadBinary, py::arg("index"), py::arg("pos"), py::arg("count"))
        .def("reduced_count", &Reader::ReducedCount, py::arg("index"))
        .def("reduced_count_at", &Reader::ReducedCountAt, py::arg("index"), py::arg("level"))
        .def("reduced", &Reader::Reduced, py::arg("index"), py::arg("start"), py::arg("out"))
        .def("envelope", &Reader::Envelope, py::arg("index"), py::arg("t0"), py::arg("t1"), py::arg("out"))
        .def("sample_range", &Reader::SampleRange, py::arg("index"), py::arg("t0"), py::arg("t1"))
        .def("reduced_block", &Reader::ReducedBlock, py::arg("channels"), py::arg("start"), py::arg("count"),
             py::arg("level"), py::arg("out"))
        .def("events", &Reader::Events)
        .def("headers", &Reader::Headers)
        .def("stream", &Reader::Stream, py::arg("name"))
        .def("setup_xml", &Reader::SetupXml)
#ifdef QXPY_EXPORT
        .def("export", &Reader::Export, py::arg("destination"), py::arg("format"), py::arg("channels"),
             py::arg("raw"), py::arg("compress"), py::arg("mat73"), py::arg("reduced_level"), py::arg("chunk"),
             py::arg("progress"), py::arg("long_form") = false, py::arg("absolute_time") = false,
             py::arg("strict") = false)
#endif
        ;

    m.def("is_zip_name", &qxhost::Host::IsZipName, py::arg("path"),
          "Whether the reader opens a file of this name as a zip container (it ends in .qaz or .qbz, any case).");

    m.attr("FORM_SCALED") = int(kScaled);
    m.attr("FORM_RAW") = int(kRaw);
    m.attr("FORM_COMPLEX_SCALED") = int(kComplexScaled);
    m.attr("FORM_COMPLEX_RAW") = int(kComplexRaw);
    RegisterViewer(m);
}
