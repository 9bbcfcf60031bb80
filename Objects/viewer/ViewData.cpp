#include "viewer/ViewData.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "host/ChannelCatalogue.h"
#include "host/Host.h"
#include "viewer/Json.h"

namespace qxview {

namespace {

// Day 0 of the recording's day numbers is 1899-12-30; Unix time 0 is day 25569.
constexpr double kUnixEpochDays = 25569.0;

std::string FieldText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

double UnixSeconds(double days) { return (days - kUnixEpochDays) * 86400.0; }

const std::string& Required(const Params& p, const char* name) {
    auto it = p.find(name);
    if (it == p.end() || it->second.empty()) throw BadRequest(std::string("missing parameter '") + name + "'");
    return it->second;
}

int64_t IntegerParam(const Params& p, const char* name, int64_t lo, int64_t hi) {
    const std::string& s = Required(p, name);
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(s.c_str(), &end, 10);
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
        std::memcpy(&out[at + i * sizeof(float)], &f, sizeof f);
    }
}

// A finite decimal number; hex forms, infinities and NaN are refused.
double NumberParam(const Params& p, const char* name) {
    const std::string& s = Required(p, name);
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (*end != '\0' || errno != 0 || s.find_first_not_of("+-.0123456789eE") != std::string::npos || !std::isfinite(v))
        throw BadRequest(std::string("parameter '") + name + "' is not a finite number: '" + s + "'");
    return v;
}

}  // namespace

ViewData::ViewData(const std::string& path) : path_(path) {
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    reader_.QXOpenDataFile(name.data(), &info_);
    open_ = true;
}

ViewData::~ViewData() {
    if (!open_) return;
    try {
        reader_.QXCloseDataFile();
    } catch (const DataReaderLibException&) {
        // Closing releases what opening made; a failure leaves nothing to do.
    }
}

void ViewData::LoadChannels() {
    if (loaded_) return;
    const qxhost::ChannelCatalogue catalogue(reader_);
    const qxhost::Host host(reader_);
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
        c.plottable = e.list == qxhost::ChannelList::Channel && e.axes == 0 && e.arraySize() == 1 && !e.isText() &&
                      e.type() != dtBinaryRef && (e.kind == ckSynchronous || e.kind == ckAsynchronous);
        c.samples = e.isText() ? reader_.QXGetTextValuesCount(c.index) : reader_.QXGetSamplesCount(c.index);
        c.rate = host.ChannelRate(c.index);
        byIndex_.emplace(c.index, channels_.size());
        channels_.push_back(std::move(c));
    }
    loaded_ = true;
}

const std::vector<ViewData::Channel>& ViewData::channels() {
    std::lock_guard<std::mutex> lock(mutex_);
    LoadChannels();
    return channels_;
}

const ViewData::Channel& ViewData::ChannelParam(const Params& p) {
    LoadChannels();
    const int64_t ch = IntegerParam(p, "ch", 0, INT32_MAX);
    auto it = byIndex_.find(int32_t(ch));
    if (it == byIndex_.end()) throw BadRequest("no channel with index " + std::to_string(ch));
    const Channel& c = channels_[it->second];
    if (!c.plottable) throw BadRequest("channel " + std::to_string(ch) + " (" + c.kind + ") has no values over time");
    return c;
}

std::string ViewData::InfoJson() {
    std::lock_guard<std::mutex> lock(mutex_);
    QXMeasurementInfo m{};
    reader_.QXGetMeasurementInfo(&m);
    const std::string::size_type slash = path_.find_last_of('/');
    JsonWriter j;
    j.BeginObject();
    j.Key("file").String(slash == std::string::npos ? path_ : path_.substr(slash + 1));
    j.Key("sample_rate").Number(m.sample_rate);
    j.Key("start_measure_unix").Number(UnixSeconds(m.start_measure_time));
    j.Key("start_store_unix").Number(UnixSeconds(m.start_store_time));
    j.Key("duration").Number(m.duration);
    j.EndObject();
    return j.take();
}

const std::string& ViewData::ChannelsJson() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!channelsJson_.empty()) return channelsJson_;
    LoadChannels();
    JsonWriter j;
    j.BeginObject();
    j.Key("fields").BeginArray();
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
    return channelsJson_;
}

std::string ViewData::EventsJson() {
    std::lock_guard<std::mutex> lock(mutex_);
    const int n = reader_.QXGetEventListCount();
    std::vector<QXEvent> events(size_t(n > 0 ? n : 0));
    if (n > 0) reader_.QXGetEventList(events.data());
    JsonWriter j;
    j.BeginArray();
    for (const QXEvent& e : events) {
        j.BeginObject();
        j.Key("type").Integer(e.event_type);
        j.Key("time").Number(e.time_stamp);
        j.Key("text").String(FieldText(e.event_text, sizeof e.event_text));
        j.EndObject();
    }
    j.EndArray();
    return j.take();
}

std::string ViewData::PeriodsJson() {
    std::lock_guard<std::mutex> lock(mutex_);
    const int n = reader_.QXGetEventListCount();
    std::vector<QXEvent> events(size_t(n > 0 ? n : 0));
    if (n > 0) reader_.QXGetEventList(events.data());
    // A storing period runs from a storing start to the next storing stop.
    JsonWriter j;
    j.BeginArray();
    bool started = false;
    double start = 0;
    for (const QXEvent& e : events) {
        if (e.event_type == evStart && !started) {
            started = true;
            start = e.time_stamp;
        } else if (e.event_type == evStop && started) {
            j.BeginArray().Number(start).Number(e.time_stamp).EndArray();
            started = false;
        }
    }
    j.EndArray();
    return j.take();
}

BinaryBody ViewData::Envelope(const Params& p) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Channel& c = ChannelParam(p);
    const double t0 = NumberParam(p, "t0"), t1 = NumberParam(p, "t1");
    if (!(t0 < t1)) throw BadRequest("t0 must be below t1");
    const int columns = int(IntegerParam(p, "columns", 1, kMaxColumns));
    std::vector<QXEnvelopeColumn> env(static_cast<size_t>(columns));
    int32_t flags = 0;
    reader_.QXGetEnvelope(c.index, t0, t1, columns, env.data(), &flags);
    if (flags & efFewValues) {
        int64_t first = 0, count = 0;
        reader_.QXGetSampleRange(c.index, t0, t1, &first, &count);
        // At most about four values per column: far below the raw limit.
        return RawBody(c.index, first, std::min<int64_t>(count, kMaxSamples));
    }
    BinaryBody body;
    std::vector<double> a(env.size()), b(env.size()), n(env.size()), d(env.size());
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
    const int width = FitsFloat32(values) ? 4 : 8;
    for (int k = 0; k < 4; ++k) {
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
    std::lock_guard<std::mutex> lock(mutex_);
    const Channel& c = ChannelParam(p);
    const int64_t from = IntegerParam(p, "from", 0, INT64_MAX / 2);
    const int64_t count = IntegerParam(p, "count", 0, kMaxSamples);
    return RawBody(c.index, from, count);
}

BinaryBody ViewData::RawBody(int32_t channel, int64_t from, int64_t count) {
    std::vector<double> values(static_cast<size_t>(count)), times(static_cast<size_t>(count));
    const size_t n = size_t(qxhost::Host(reader_).ScaledSamplesCounted(channel, from, int(count), values.data(), times.data()));
    values.resize(n);
    times.resize(n);
    BinaryBody body;
    AppendDoubles(body.bytes, times);
    const int width = FitsFloat32(values) ? 4 : 8;
    AppendValues(body.bytes, values, width);
    body.headers = {{"X-QX-Form", "raw"}, {"X-QX-Count", std::to_string(n)}, {"X-QX-Value-Bytes", std::to_string(width)}};
    return body;
}

}  // namespace qxview
