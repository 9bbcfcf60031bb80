// What the viewer serves of one recording: listings as JSON and sample data
// as little-endian binary. One reader serves every request, one request at a
// time; every parameter is checked before the reader is asked.
#ifndef QXVIEW_VIEWDATA_H
#define QXVIEW_VIEWDATA_H

#include <cstdint>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "QXDataReader.h"

namespace qxview {

// A request the viewer refuses (HTTP 400); the message says why.
class BadRequest : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Query parameters of one request, by name (the first of each name).
using Params = std::map<std::string, std::string>;

// A binary answer: the body and the header fields that describe its layout.
struct BinaryBody {
    std::string bytes;
    std::vector<std::pair<std::string, std::string>> headers;
};

// Largest answers: columns of an envelope and values of a raw read. They
// bound the memory one request takes, whatever the file's size.
constexpr int kMaxColumns = 16384;
constexpr int kMaxSamples = 1 << 20;

class ViewData {
public:
    // Opens the recording; throws the library's exception when it cannot.
    explicit ViewData(const std::string& path);
    ~ViewData();
    ViewData(const ViewData&) = delete;
    ViewData& operator=(const ViewData&) = delete;

    // {"file", "sample_rate", "start_measure_unix", "start_store_unix",
    //  "duration", "start", "end"}: times of the recording in seconds.
    std::string InfoJson();
    // {"fields": [...], "rows": [[...], ...]}, one row per channel of the
    // channel, complex, text and binary lists; built once and kept.
    const std::string& ChannelsJson();
    // [{"type", "time", "text"}, ...]
    std::string EventsJson();
    // [[start, stop], ...] in seconds.
    std::string PeriodsJson();

    // The exact envelope of a channel over [t0, t1) in `columns` columns
    // (parameters ch, t0, t1, columns). When the range holds few values, the
    // values themselves as Samples gives them (X-QX-Form: raw). Otherwise
    // (X-QX-Form: envelope) per column, each array X-QX-Count long: the
    // times of its first and last value and its count (Float64), then its
    // minimum, maximum, first and last value (Float32 or Float64 as
    // X-QX-Value-Bytes says); an empty column has count 0 and NaN elsewhere.
    // X-QX-Reduced-Only: 1 when the recording holds statistics only.
    BinaryBody Envelope(const Params& p);

    // Values `from` to `from + count` of a channel: Float64 times, then the
    // values as Float32 when every one of them is exactly a Float32, else as
    // Float64 (header X-QX-Value-Bytes). Parameters ch, from, count.
    BinaryBody Samples(const Params& p);

    // One channel of the channel list as the page sees it.
    struct Channel {
        int32_t index = 0;
        std::string name, unit, description;
        std::string kind;  // the catalogue's word: "synchronous", "asynchronous", "text", ...
        double rate = 0;
        int64_t samples = 0;
        int32_t dataType = 0;
        uint32_t color = 0;
        bool plottable = false;  // numeric values over time
    };
    const std::vector<Channel>& channels();

private:
    const Channel& ChannelParam(const Params& p);
    BinaryBody RawBody(int32_t channel, int64_t from, int64_t count);
    void LoadChannels();

    std::mutex mutex_;
    std::string path_;
    CQXDataReader reader_;
    QXFileInfo info_{};
    bool open_ = false;
    bool loaded_ = false;
    std::vector<Channel> channels_;
    std::unordered_map<int32_t, size_t> byIndex_;
    std::string channelsJson_;
};

}  // namespace qxview

#endif
