/*
 * Answers requests for one recording from two sources. The constructor opens the first reader,
 * turns its channel, event and measurement data into finished JSON texts, then opens further
 * readers as memory permits. After that the listings and the channel table do not change, so
 * threads read them without a lock. A data request checks its parameters, borrows a reader through
 * a Lease and lets EnvelopeBody or RawBody lay out the arrays; Envelopes does so for several
 * channels on several threads and joins the parts. The list of free readers is shared and guarded
 * by poolMutex_.
 */
#include "viewer/ViewData.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <thread>

#include "host/ChannelCatalogue.h"
#include "host/Host.h"
#include "viewer/Json.h"

namespace qxview {

namespace {

// Day 0 of the recording's day numbers is 1899-12-30; Unix time 0 is day 25569.
constexpr double kUnixEpochDays = 25569.0;

// Day 25570.5 is 1.5 days after the Unix epoch and gives 129600.
double UnixSeconds(double days) { return (days - kUnixEpochDays) * 86400.0; }

const std::string& Required(const Params& p, const char* name) {
    auto it = p.find(name);
    if (it == p.end() || it->second.empty()) throw BadRequest(std::string("missing parameter '") + name + "'");
    return it->second;
}

// Both bounds are inclusive.
int64_t IntegerParam(const Params& p, const char* name, int64_t lo, int64_t hi) {
    const std::string& s = Required(p, name);
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(s.c_str(), &end, 10);
    // strtoll would skip leading spaces and take a plus sign, so the character check refuses them.
    // A lone "-" converts nothing and leaves end on the sign, and a number too large for the type
    // sets errno.
    if (*end != '\0' || errno != 0 || s.find_first_not_of("-0123456789") != std::string::npos)
        throw BadRequest(std::string("parameter '") + name + "' is not an integer: '" + s + "'");
    if (v < lo || v > hi)
        throw BadRequest(std::string("parameter '") + name + "' = " + s + " is outside " + std::to_string(lo) +
                         " to " + std::to_string(hi));
    return v;
}

// Little-endian on the x86 machines the library runs on: copied as they are.
void AppendDoubles(std::string& out, const std::vector<double>& v) {
    out.append(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(double));
}

// Whether every value is exactly a Float32 (NaN included).
bool FitsFloat32(const std::vector<double>& v) {
    // The range is tested before the cast, since converting a double beyond the float range is
    // undefined. 0.5 fits; 0.1 does not, because rounding it to a float changes it. An infinity
    // fails and forces the wide form.
    for (double x : v)
        if (!std::isnan(x) && !(std::fabs(x) <= FLT_MAX && double(float(x)) == x)) return false;
    return true;
}

// Appends values as Float32 (width 4; they must fit) or Float64 (width 8).
void AppendValues(std::string& out, const std::vector<double>& v, int width) {
    if (width == 8) {
        AppendDoubles(out, v);
        return;
    }
    const size_t at = out.size();
    out.resize(at + v.size() * sizeof(float));
    for (size_t i = 0; i < v.size(); ++i) {
        const float f = float(v[i]);
        // Copied bytewise because a position inside a string need not be aligned for a float.
        std::memcpy(&out[at + i * sizeof(float)], &f, sizeof f);
    }
}

// A finite decimal number; hex forms, infinities and NaN are refused.
double NumberParam(const Params& p, const char* name) {
    const std::string& s = Required(p, name);
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    // errno catches numbers beyond the double range, such as 1e400. The character list keeps out
    // the words and hex forms that strtod accepts.
    if (*end != '\0' || errno != 0 || s.find_first_not_of("+-.0123456789eE") != std::string::npos || !std::isfinite(v))
        throw BadRequest(std::string("parameter '") + name + "' is not a finite number: '" + s + "'");
    return v;
}

}  // namespace

namespace {

// The process's resident memory in bytes, 0 when it cannot be read.
int64_t ResidentBytes() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    long long size = 0, resident = 0;
    // The first two fields count pages, total and resident, hence the page size below.
    const bool ok = std::fscanf(f, "%lld %lld", &size, &resident) == 2;
    std::fclose(f);
    return ok ? int64_t(resident) * sysconf(_SC_PAGESIZE) : 0;
}

std::unique_ptr<CQXDataReader> OpenReader(const std::string& path) {
    auto reader = std::make_unique<CQXDataReader>();
    // The library takes a writable, zero-terminated name, so the path is copied into a buffer of
    // its own.
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    QXFileInfo info;
    reader->QXOpenDataFile(name.data(), &info);
    return reader;
}

}  // namespace

ViewData::ViewData(const std::string& path, int maxReaders) : path_(path) {
    const int64_t before = ResidentBytes();
    readers_.push_back(OpenReader(path));
    ReadListings(*readers_.front());
    // Measured after the listings are read, so that memory taken by reading counts too. The floor
    // of 1 MiB keeps the divisor positive when the size cannot be read or did not grow.
    const int64_t cost = std::max<int64_t>(ResidentBytes() - before, 1 << 20);
    // With maxReaders 4, a cost of 10 MiB gives min(3, 32 / 10) = 3 more readers, 20 MiB gives one
    // and 50 MiB none. A result below zero opens none either; the first reader stays in any case.
    int extra = int(std::min<int64_t>(maxReaders - 1, kReaderBudget / cost));
    if (qxhost::Host::IsZipName(path)) extra = 0;
    for (int k = 0; k < extra; ++k) readers_.push_back(OpenReader(path));
    // The pool holds plain pointers; readers_ keeps ownership, and a reader's address stays the
    // same while it is lent.
    for (const auto& r : readers_) free_.push_back(r.get());
}

ViewData::~ViewData() {
    for (const auto& r : readers_) {
        // Caught per reader, so that one failed close does not keep the others from closing, and
        // because an exception leaving a destructor ends the program.
        try {
            r->QXCloseDataFile();
        } catch (const DataReaderLibException&) {
            // Closing releases what opening made; a failure leaves nothing to do.
        }
    }
}

ViewData::Lease::Lease(ViewData& d) : data_(d) {
    std::unique_lock<std::mutex> lock(d.poolMutex_);
    // Blocks while all readers are lent. A thread that already holds a Lease must not take a
    // second one: with a single reader it would wait for itself.
    d.poolFreed_.wait(lock, [&d] { return !d.free_.empty(); });
    reader_ = d.free_.back();
    d.free_.pop_back();
}

ViewData::Lease::~Lease() {
    {
        std::lock_guard<std::mutex> lock(data_.poolMutex_);
        data_.free_.push_back(reader_);
    }
    // Notified after the mutex is released, so the woken thread can take it at once. One returned
    // reader can serve one waiter.
    data_.poolFreed_.notify_one();
}

void ViewData::ReadListings(CQXDataReader& reader) {
    {
        const qxhost::ChannelCatalogue catalogue(reader);
        const qxhost::Host host(reader);
        channels_.reserve(catalogue.size());
        for (const qxhost::CatalogueEntry& e : catalogue) {
            Channel c;
            c.index = e.index();
            c.name = e.name;
            c.unit = e.unit;
            c.description = e.description;
            c.kind = e.kindName();
            c.color = e.record.color;
            // Numbers over time: synchronous and asynchronous scalar channels of the channel list.
            c.plottable = e.list == qxhost::ChannelList::Channel && e.axes == 0 && e.arraySize() == 1 &&
                          !e.isText() && e.type() != dtBinaryRef &&
                          (e.kind == ckSynchronous || e.kind == ckAsynchronous);
            c.samples = e.isText() ? reader.QXGetTextValuesCount(c.index) : reader.QXGetSamplesCount(c.index);
            c.rate = host.ChannelRate(c.index);
            // Stores the position the channel is about to get, so it must come before the
            // push_back. With a repeated index, emplace keeps the first.
            byIndex_.emplace(c.index, channels_.size());
            channels_.push_back(std::move(c));
        }
    }
    JsonWriter j;
    j.BeginObject();
    j.Key("fields").BeginArray();
    // The rows below are plain arrays without names, so their values must be written in exactly
    // this order.
    for (const char* f : {"index", "name", "unit", "description", "kind", "rate", "samples", "color", "plottable"})
        j.String(f);
    j.EndArray();
    j.Key("rows").BeginArray();
    for (const Channel& c : channels_) {
        j.BeginArray();
        j.Integer(c.index).String(c.name).String(c.unit).String(c.description).String(c.kind);
        j.Number(c.rate).Integer(c.samples).Integer(c.color).Bool(c.plottable);
        j.EndArray();
    }
    j.EndArray();
    j.EndObject();
    channelsJson_ = j.take();

    QXMeasurementInfo m{};
    reader.QXGetMeasurementInfo(&m);
    const std::string::size_type slash = path_.find_last_of('/');
    JsonWriter info;
    info.BeginObject();
    info.Key("file").String(slash == std::string::npos ? path_ : path_.substr(slash + 1));
    info.Key("sample_rate").Number(m.sample_rate);
    info.Key("start_measure_unix").Number(UnixSeconds(m.start_measure_time));
    info.Key("start_store_unix").Number(UnixSeconds(m.start_store_time));
    info.Key("duration").Number(m.duration);
    info.EndObject();
    infoJson_ = info.take();

    const int n = reader.QXGetEventListCount();
    // A count of zero or less leaves the vector empty, and both the events and the periods become
    // [].
    std::vector<QXEvent> events(static_cast<size_t>(n > 0 ? n : 0));
    if (n > 0) reader.QXGetEventList(events.data());
    JsonWriter ev;
    ev.BeginArray();
    for (const QXEvent& e : events) {
        ev.BeginObject();
        ev.Key("type").Integer(e.event_type);
        ev.Key("time").Number(e.time_stamp);
        ev.Key("text").String(qxhost::FieldText(e.event_text, sizeof e.event_text));
        ev.EndObject();
    }
    ev.EndArray();
    eventsJson_ = ev.take();

    // A storing period runs from a storing start to the next storing stop.
    JsonWriter pj;
    pj.BeginArray();
    bool started = false;
    double start = 0;
    for (const QXEvent& e : events) {
        // A second start inside a period and a stop without a start are passed over. Start 1,
        // start 2, stop 5, stop 6, start 8 gives [[1,5]]: the last start has no stop and yields no
        // period.
        if (e.event_type == evStart && !started) {
            started = true;
            start = e.time_stamp;
        } else if (e.event_type == evStop && started) {
            pj.BeginArray().Number(start).Number(e.time_stamp).EndArray();
            started = false;
        }
    }
    pj.EndArray();
    periodsJson_ = pj.take();
}

const ViewData::Channel& ViewData::Plottable(int64_t index) const {
    // The cast relies on the callers having limited the index to 0 to INT32_MAX; a larger one
    // would wrap and could match another channel. The reference returned stays valid because
    // channels_ is not changed after construction.
    auto it = byIndex_.find(int32_t(index));
    if (it == byIndex_.end()) throw BadRequest("no channel with index " + std::to_string(index));
    const Channel& c = channels_[it->second];
    if (!c.plottable) throw BadRequest("channel " + std::to_string(index) + " (" + c.kind + ") has no values over time");
    return c;
}

const ViewData::Channel& ViewData::ChannelParam(const Params& p) const {
    return Plottable(IntegerParam(p, "ch", 0, INT32_MAX));
}

namespace {

// The time range of an envelope request: parameters t0 < t1.
std::pair<double, double> RangeParams(const Params& p) {
    const double t0 = NumberParam(p, "t0"), t1 = NumberParam(p, "t1");
    // Equal times are refused too, so an envelope's range has a positive length.
    if (!(t0 < t1)) throw BadRequest("t0 must be below t1");
    return {t0, t1};
}

}  // namespace

BinaryBody ViewData::Envelope(const Params& p) {
    const Channel& c = ChannelParam(p);
    const auto [t0, t1] = RangeParams(p);
    const int columns = int(IntegerParam(p, "columns", 1, kMaxColumns));
    // Taken after all parameters are checked, so a refused request neither waits for a reader nor
    // holds one.
    const Lease reader(*this);
    return EnvelopeBody(*reader, c, t0, t1, columns);
}

BinaryBody ViewData::Envelopes(const Params& p) {
    // Parameter ch: indices separated by commas, each in range and once.
    const std::string& list = Required(p, "ch");
    // Commas are one fewer than items: 255 commas are 256 channels and pass, 256 commas are
    // refused before anything is split.
    if (std::count(list.begin(), list.end(), ',') >= kMaxChannels)
        throw BadRequest("parameter 'ch' lists more than " + std::to_string(kMaxChannels) + " channels");
    std::vector<const Channel*> asked;
    for (std::string::size_type at = 0;;) {
        const std::string::size_type comma = list.find(',', at);
        const std::string item = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        // Ten digits are enough for INT32_MAX, and even 9999999999 fits the 64-bit result, so the
        // conversion below cannot overflow. A trailing comma, as in "3,", leaves an empty last
        // item and is refused here.
        if (item.empty() || item.size() > 10 || item.find_first_not_of("0123456789") != std::string::npos)
            throw BadRequest("parameter 'ch' is not a list of channel indices: '" + list + "'");
        const int64_t index = std::strtoll(item.c_str(), nullptr, 10);
        if (index > INT32_MAX)
            throw BadRequest("parameter 'ch' names " + item + ", outside 0 to " + std::to_string(INT32_MAX));
        const Channel& c = Plottable(index);
        // Compares addresses within channels_, so "7,07" counts as the same channel twice.
        if (std::find(asked.begin(), asked.end(), &c) != asked.end())
            throw BadRequest("parameter 'ch' lists channel " + item + " twice");
        asked.push_back(&c);
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    const auto [t0, t1] = RangeParams(p);
    const int columns = int(IntegerParam(p, "columns", 1, kMaxColumns));
    // Two channels may have 16384 columns each, 32768 in all; with 256 channels the limit is 128
    // columns.
    if (int64_t(columns) * int64_t(asked.size()) > kMaxCells)
        throw BadRequest("parameter 'columns' = " + std::to_string(columns) + " for " + std::to_string(asked.size()) +
                         " channels is above " + std::to_string(kMaxCells) + " in all");

    // Each worker holds one reader and takes the next channel until none is
    // left; the caller's thread is one of them.
    std::vector<BinaryBody> parts(asked.size());
    std::vector<std::exception_ptr> failures(asked.size());
    std::atomic<size_t> next{0};
    const auto work = [&] {
        const Lease reader(*this);
        // The atomic increment hands each index to one worker, so the slots of parts and failures
        // need no lock.
        for (size_t i; (i = next++) < asked.size();) {
            try {
                parts[i] = EnvelopeBody(*reader, *asked[i], t0, t1, columns);
            } catch (...) {
                // Kept for the caller, because an exception leaving a helper thread would end the
                // program. The worker goes on with the next channel.
                failures[i] = std::current_exception();
            }
        }
    };
    std::vector<std::thread> helpers;
    // Three channels and four readers make three workers: two helper threads and the caller, which
    // is why the loop starts at 1.
    const size_t workers = std::min(asked.size(), readers_.size());
    for (size_t k = 1; k < workers; ++k) helpers.emplace_back(work);
    work();
    // The helpers use this function's local variables, so all must have ended before it returns or
    // throws.
    for (std::thread& t : helpers) t.join();
    // When several channels failed, the one earliest in the request is reported, whichever thread
    // failed first.
    for (const std::exception_ptr& e : failures)
        if (e) std::rethrow_exception(e);

    BinaryBody body;
    std::string described;
    size_t total = 0;
    for (const BinaryBody& part : parts) total += (part.bytes.size() + 7) / 8 * 8;
    body.bytes.reserve(total);
    for (const BinaryBody& part : parts) {
        body.bytes += part.bytes;
        // The body is a multiple of 8 long before each part, so rounding up the whole pads just
        // this part and the next part's Float64 times start aligned. A raw part of three Float32
        // values has 24 + 12 = 36 bytes and grows to 40.
        body.bytes.resize((body.bytes.size() + 7) / 8 * 8, '\0');
        // RawBody sends no X-QX-Reduced-Only, so its parts keep this "0". An envelope and a raw
        // part give, for example, "envelope,800,4,0;raw,3,8,0".
        std::string form, count, width, reduced = "0";
        for (const auto& h : part.headers) {
            if (h.first == "X-QX-Form") form = h.second;
            if (h.first == "X-QX-Count") count = h.second;
            if (h.first == "X-QX-Value-Bytes") width = h.second;
            if (h.first == "X-QX-Reduced-Only") reduced = h.second;
        }
        described += (described.empty() ? "" : ";") + form + "," + count + "," + width + "," + reduced;
    }
    body.headers = {{"X-QX-Parts", described}};
    return body;
}

// Asks the library for the columns first; its flags then decide between sending these and reading
// the values themselves. The caller must hold the reader for the whole call, as it may be used
// again for the raw read.
BinaryBody ViewData::EnvelopeBody(CQXDataReader& reader, const Channel& c, double t0, double t1, int columns) {
    std::vector<QXEnvelopeColumn> env(static_cast<size_t>(columns));
    int32_t flags = 0;
    reader.QXGetEnvelope(c.index, t0, t1, columns, env.data(), &flags);
    // Few values: the values themselves, unless they are statistics records
    // (a recording without samples), which the columns already hold.
    if ((flags & efFewValues) && !(flags & efFromRecords)) {
        int64_t first = 0, count = 0;
        reader.QXGetSampleRange(c.index, t0, t1, &first, &count);
        // At most about four values per column: far below the raw limit.
        return RawBody(reader, c.index, first, std::min<int64_t>(count, kMaxSamples));
    }
    BinaryBody body;
    std::vector<double> a(env.size()), b(env.size()), n(env.size()), d(env.size());
    // Turns the array of column records into one array per field, the layout the client reads.
    // Counts become doubles so that the first three arrays share one width.
    for (size_t i = 0; i < env.size(); ++i) {
        a[i] = env[i].first_time;
        b[i] = env[i].last_time;
        n[i] = double(env[i].count);
    }
    AppendDoubles(body.bytes, a);
    AppendDoubles(body.bytes, b);
    AppendDoubles(body.bytes, n);
    // One width for the four value arrays: the narrow one only when it holds all of them exactly.
    std::vector<double> values;
    values.reserve(env.size() * 4);
    for (const QXEnvelopeColumn& e : env) values.insert(values.end(), {e.min, e.max, e.first, e.last});
    std::vector<double> field(env.size());
    // NaN fits the narrow form, so empty columns do not force the wide one. 100 columns take 3 x
    // 800 + 4 x 400 = 4000 bytes narrow and 5600 wide.
    const int width = FitsFloat32(values) ? 4 : 8;
    for (int k = 0; k < 4; ++k) {
        // Each column has four neighbouring entries in values, so k = 2, the first value, of
        // column 5 is entry 22.
        for (size_t i = 0; i < env.size(); ++i) field[i] = values[i * 4 + size_t(k)];
        AppendValues(body.bytes, field, width);
    }
    body.headers = {{"X-QX-Form", "envelope"},
                    {"X-QX-Count", std::to_string(columns)},
                    {"X-QX-Value-Bytes", std::to_string(width)},
                    {"X-QX-Reduced-Only", (flags & efFromRecords) ? "1" : "0"}};
    return body;
}

BinaryBody ViewData::Samples(const Params& p) {
    const Channel& c = ChannelParam(p);
    // The upper bound leaves room to add the count to the start without overflow.
    const int64_t from = IntegerParam(p, "from", 0, INT64_MAX / 2);
    const int64_t count = IntegerParam(p, "count", 0, kMaxSamples);
    const Lease reader(*this);
    return RawBody(*reader, c.index, from, count);
}

BinaryBody ViewData::RawBody(CQXDataReader& reader, int32_t channel, int64_t from, int64_t count) {
    // Both callers keep count within 0 to kMaxSamples, so the cast to int below loses nothing and
    // the two buffers take at most 16 MiB together.
    std::vector<double> values(static_cast<size_t>(count)), times(static_cast<size_t>(count));
    const size_t n = size_t(qxhost::Host(reader).ScaledSamplesCounted(channel, from, int(count), values.data(), times.data()));
    // The reader may deliver fewer values than asked. Both arrays are cut to that number, so the
    // unused zeros are not sent as data.
    values.resize(n);
    times.resize(n);
    BinaryBody body;
    // Times go first and stay Float64: the values then start at byte n x 8, aligned for either
    // width, and X-QX-Count gives the client that n.
    AppendDoubles(body.bytes, times);
    const int width = FitsFloat32(values) ? 4 : 8;
    AppendValues(body.bytes, values, width);
    body.headers = {{"X-QX-Form", "raw"}, {"X-QX-Count", std::to_string(n)}, {"X-QX-Value-Bytes", std::to_string(width)}};
    return body;
}

}  // namespace qxview
