// What the viewer serves of one recording: listings as JSON and sample data
// as little-endian binary. The listings are read once when the recording is
// opened; sample data come from a few readers of the same file, each lent to
// one thread at a time (a request for several channels borrows several, one
// per channel under way). Every parameter is checked before a reader is asked.
#ifndef QXVIEW_VIEWDATA_H
#define QXVIEW_VIEWDATA_H

#include <cstdint>
#include <condition_variable>
#include <map>
#include <memory>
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
// A request for several channels' envelopes: at most this many channels,
// and channels x columns at most kMaxCells.
constexpr int kMaxChannels = 256;
constexpr int kMaxCells = 1 << 15;
// Memory that readers beyond the first may take together.
constexpr int64_t kReaderBudget = 32 << 20;

class ViewData {
public:
    // Opens the recording (throws the library's exception when it cannot)
    // with up to `maxReaders` readers: the first, and as many more as fit in
    // kReaderBudget by what the first one took (one for a zip container,
    // whose members every reader would extract again). All are opened here,
    // before any request, since opening a reader sets the process locale.
    explicit ViewData(const std::string& path, int maxReaders = 4);
    ~ViewData();
    ViewData(const ViewData&) = delete;
    ViewData& operator=(const ViewData&) = delete;

    // {"file", "sample_rate", "start_measure_unix", "start_store_unix",
    //  "duration"}: the file's name and its times.
    const std::string& InfoJson() const { return infoJson_; }
    // {"fields": [...], "rows": [[...], ...]}, one row per channel of the
    // channel, complex, text and binary lists.
    const std::string& ChannelsJson() const { return channelsJson_; }
    // [{"type", "time", "text"}, ...]
    const std::string& EventsJson() const { return eventsJson_; }
    // [[start, stop], ...] in seconds.
    const std::string& PeriodsJson() const { return periodsJson_; }

    // The exact envelope of a channel over [t0, t1) in `columns` columns
    // (parameters ch, t0, t1, columns). When the range holds few values, the
    // values themselves as Samples gives them (X-QX-Form: raw). Otherwise
    // (X-QX-Form: envelope) per column, each array X-QX-Count long: the
    // times of its first and last value and its count (Float64), then its
    // minimum, maximum, first and last value (Float32 or Float64 as
    // X-QX-Value-Bytes says); an empty column has count 0 and NaN elsewhere.
    // X-QX-Reduced-Only: 1 when the recording holds statistics only.
    BinaryBody Envelope(const Params& p);

    // The envelopes of several channels over one range, computed on the
    // pool's readers in parallel (parameters ch = indices separated by
    // commas, each once, t0, t1, columns). The body holds one part per
    // channel in the order asked, each laid out as Envelope answers it and
    // padded to a multiple of 8 bytes; X-QX-Parts describes them, separated
    // by ";", each "form,count,value bytes,reduced only" (form "envelope" or
    // "raw", reduced only 1 or 0).
    BinaryBody Envelopes(const Params& p);

    // Values `from` to `from + count` of a channel: Float64 times, then the
    // values as Float32 when every one of them is exactly a Float32, else as
    // Float64 (header X-QX-Value-Bytes). Parameters ch, from, count.
    BinaryBody Samples(const Params& p);

    int readers() const { return int(readers_.size()); }

    // One channel of the lists as the page sees it.
    struct Channel {
        int32_t index = 0;
        std::string name, unit, description;
        std::string kind;  // the catalogue's word: "synchronous", "asynchronous", "text", ...
        double rate = 0;
        int64_t samples = 0;
        uint32_t color = 0;
        bool plottable = false;  // numeric values over time
    };

private:
    // A reader lent to one request, returned to the pool at the end of it.
    class Lease {
    public:
        explicit Lease(ViewData& d);
        ~Lease();
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        CQXDataReader& operator*() const { return *reader_; }

    private:
        ViewData& data_;
        CQXDataReader* reader_;
    };

    const Channel& ChannelParam(const Params& p) const;
    const Channel& Plottable(int64_t index) const;
    BinaryBody EnvelopeBody(CQXDataReader& reader, const Channel& c, double t0, double t1, int columns);
    BinaryBody RawBody(CQXDataReader& reader, int32_t channel, int64_t from, int64_t count);
    void ReadListings(CQXDataReader& reader);

    std::string path_;
    std::vector<std::unique_ptr<CQXDataReader>> readers_;
    std::vector<CQXDataReader*> free_;
    std::mutex poolMutex_;
    std::condition_variable poolFreed_;

    std::vector<Channel> channels_;
    std::unordered_map<int32_t, size_t> byIndex_;
    std::string infoJson_, channelsJson_, eventsJson_, periodsJson_;
};

}  // namespace qxview

#endif
