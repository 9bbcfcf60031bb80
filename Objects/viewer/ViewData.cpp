#include "viewer/ViewData.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "viewer/Json.h"

namespace qxview {

namespace {

constexpr int32_t kStoringStart = 1;
constexpr int32_t kStoringStop = 2;
constexpr int32_t kTextValueType = 11;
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
    const int count = reader_.QXGetChannelListCount();
    std::vector<QXChannel> recs(size_t(count > 0 ? count : 0));
    if (count > 0) reader_.QXGetChannelList(recs.data());
    const bool periods = reader_.QXGetTriggerDataTriggerCountF() > 0;
    channels_.reserve(recs.size());
    for (size_t k = 0; k < recs.size(); ++k) {
        const QXChannel& r = recs[k];
        Channel c;
        c.index = r.index;
        c.name = FieldText(r.name, sizeof r.name);
        c.unit = FieldText(r.unit, sizeof r.unit);
        c.description = FieldText(r.description, sizeof r.description);
        c.dataType = r.data_type;
        c.color = r.color;
        int32_t type = 0;
        int size = sizeof type;
        reader_.QXGetChannelProps(r.index, cpChType, &type, &size);
        const bool array = reader_.QXGetArrayInfoCount(r.index) > 0 || r.array_size > 1;
        c.kind = array ? "array" : type == 0 ? "synchronous" : type == 1 ? "asynchronous" : "single value";
        c.plottable = !array && type != 2 && r.data_type != kTextValueType;
        c.samples = reader_.QXGetSamplesCount(r.index);
        c.rate = NAN;
        if (periods) {
            char xUnit[32], yUnit[32];
            double start = 0, n = 0;
            int kind = 0;
            reader_.QXGetTriggerDataChannelInfoF(0, int(k), xUnit, sizeof xUnit, yUnit, sizeof yUnit, &start, &n,
                                                 &c.rate, &kind);
        }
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
        if (e.event_type == kStoringStart && !started) {
            started = true;
            start = e.time_stamp;
        } else if (e.event_type == kStoringStop && started) {
            j.BeginArray().Number(start).Number(e.time_stamp).EndArray();
            started = false;
        }
    }
    j.EndArray();
    return j.take();
}

BinaryBody ViewData::Samples(const Params& p) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Channel& c = ChannelParam(p);
    const int64_t from = IntegerParam(p, "from", 0, INT64_MAX / 2);
    const int64_t count = IntegerParam(p, "count", 0, kMaxSamples);
    std::vector<double> values(size_t(count)), times(size_t(count));
    const size_t n = size_t(reader_.ScaledSamplesCounted(c.index, from, int(count), values.data(), times.data()));
    bool narrow = true;
    for (size_t i = 0; i < n && narrow; ++i) narrow = double(float(values[i])) == values[i] || std::isnan(values[i]);
    BinaryBody body;
    body.bytes.resize(n * 8 + n * (narrow ? 4 : 8));
    // Little-endian on the x86 machines the library runs on: copied as they are.
    char* out = &body.bytes[0];
    std::memcpy(out, times.data(), n * 8);
    out += n * 8;
    if (narrow) {
        for (size_t i = 0; i < n; ++i) {
            const float f = float(values[i]);
            std::memcpy(out + i * 4, &f, 4);
        }
    } else {
        std::memcpy(out, values.data(), n * 8);
    }
    body.headers = {{"X-QX-Count", std::to_string(n)}, {"X-QX-Value-Bytes", narrow ? "4" : "8"}};
    return body;
}

}  // namespace qxview
