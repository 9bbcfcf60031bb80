// What a conversion reads from the reader: the chosen channels with their
// descriptions, the events and the header entries, and chunked reads of a
// channel's values.
#ifndef QX_EXPORT_EXPORTCHANNELS_H
#define QX_EXPORT_EXPORTCHANNELS_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "QXDataReader.h"
#include "QXExport.h"

namespace qxexport {

enum class ChannelKind { Numeric, Complex, Text, Binary };

struct CustomProperty {
    std::string key;
    int type = ptNone;  // a QXCustomPropType
    int64_t integer = 0;
    double real = 0;
    std::string text;
};

struct ExportChannel {
    int index = 0;
    ChannelKind kind = ChannelKind::Numeric;
    std::string name, unit, description;
    std::string kindName;  // "synchronous", "asynchronous", "single value", "array", "complex", "text", "binary"
    int32_t dataType = 0;  // a QXDataType
    int chType = 0;        // a QXChannelKind
    int arraySize = 1;
    int width = 1;         // values per sample (array elements of asynchronous and single values)
    int sampleBytes = 0;   // stored bytes per value
    uint32_t color = 0;
    double rate = NAN;     // values per second, NaN when not known
    int64_t count = 0;     // samples the reader counts; the rows written are those the reads deliver
    int listPos = -1;      // position in the channel list, -1 for the other lists
    double scale = 1, offset = 0;
    std::vector<CustomProperty> properties;
};

struct ExportEvent {
    double time;
    int32_t type;
    std::string name, text;
};

struct ExportHeaderEntry {
    int index;
    std::string name, id, unit, text, description;
};

// Bytes of sample buffers one read may fill: a read covers as many rows
// (samples of `width` values) as fit, at least one.
constexpr int64_t kReadBudgetBytes = int64_t(8) << 20;
// A row larger than this is taken for a damaged setup and refused.
constexpr int64_t kMaxRowBytes = int64_t(64) << 20;

// Buffer bytes one row of a channel takes in a read (its time included).
int64_t RowBytes(const ExportChannel& c);
// Rows per read and per HDF5 chunk: `chunk`, or fewer so that a read stays
// within kReadBudgetBytes; at least 1.
int RowsPerRead(const ExportChannel& c, int chunk);

// Refuses (ExportError) a channel whose one row exceeds kMaxRowBytes, or
// whose rows claim more stored bytes than `storedBytesLimit`, the most the
// file's streams can hold.
void CheckPlausible(const ExportChannel& c, int64_t storedBytesLimit);
// The most bytes of values the channels of a data file of `fileBytes` bytes
// can claim: the streams of a multi-stream file are within its bytes, zip
// members (`zip`) expand at most 1032-fold (deflate's limit), and a value
// decoded from stored bits (a port's bit as a double) takes at most 8 bytes
// per stored byte.
int64_t StoredBytesLimit(int64_t fileBytes, bool zip);

// The channels to convert, in list order; throws ExportError for a name or
// index that no channel has.
std::vector<ExportChannel> CollectChannels(CQXDataReader& r, const std::vector<std::string>& wanted);
std::vector<ExportEvent> CollectEvents(CQXDataReader& r);
std::vector<ExportHeaderEntry> CollectHeader(CQXDataReader& r);

// The time of the first value of channel-list member `c` in each storing
// period (NaN for a period without values); empty for a channel of another
// list or a file of more than 4096 periods. Two synchronous channels at one
// rate whose reads deliver the same number of values have the same times
// when these agree.
std::vector<double> PeriodStarts(CQXDataReader& r, const ExportChannel& c);
// Whether period starts can show that two channels share their times: known
// for every period (not empty, no NaN).
bool ComparablePeriodStarts(const std::vector<double>& starts);

// A text as valid UTF-8: bytes that are not part of a UTF-8 sequence are
// taken as Latin-1 (texts of older files are 8-bit).
std::string ToUtf8(const std::string& s);

// Chunked reads of one channel. Each read asks for n samples from `pos`,
// sizes its buffers for them and returns the number of samples the reader
// delivered, which can differ from what its count operation says: a channel
// in a stream of its own can deliver fewer, an asynchronous value exactly at
// a storing stop is delivered but not counted. The first delivered entries
// of `times` and of the matching buffer (width values per sample) hold
// them. The numeric reads skip the time stamps when `withTimes` is false (a
// channel that shares another one's time).
int ReadNumeric(CQXDataReader& r, const ExportChannel& c, int64_t pos, int n, std::vector<double>& times,
                std::vector<double>& values, bool withTimes = true);
int ReadRaw(CQXDataReader& r, const ExportChannel& c, int64_t pos, int n, std::vector<double>& times,
            std::vector<unsigned char>& bytes, bool withTimes = true);
int ReadComplex(CQXDataReader& r, const ExportChannel& c, int64_t pos, int n, bool raw, std::vector<double>& times,
                std::vector<QXComplex>& values);
int ReadTexts(CQXDataReader& r, const ExportChannel& c, int64_t pos, int n, std::vector<double>& times,
              std::vector<std::string>& texts);
// Payloads longer than 1 GiB are refused with ExportError.
int ReadBinary(CQXDataReader& r, const ExportChannel& c, int64_t pos, int n, std::vector<double>& times,
               std::vector<std::vector<unsigned char>>& payloads);
// The same in two steps, so that a writer holds only some of a chunk's
// payloads at once: the records with their times, then the payload of one
// record (empty for an empty or missing one).
int ReadBinaryRecords(CQXDataReader& r, const ExportChannel& c, int64_t pos, int n, std::vector<double>& times,
                      std::vector<QXBinarySample>& records);

// Reads a channel from its first sample to its last, `chunk` samples at a
// time: `read(pos, n)` reads and writes out samples [pos, pos + n) and
// returns how many it delivered. Every stored value is taken once: reads go
// on past the count while they deliver, and stop at the first short one.
// Returns the samples delivered in all.
template <class Read>
int64_t ReadToEnd(const ExportChannel& c, int chunk, Read&& read) {
    // A single value is one sample (its read writes a whole row whatever
    // the position).
    const bool one = c.chType == ckSingleValue && c.kind != ChannelKind::Text;
    const bool singleText = c.chType == ckSingleValue && c.kind == ChannelKind::Text;
    int64_t pos = 0;
    for (;;) {
        const int64_t left = c.count - pos;
        if (left <= 0 && (one || singleText)) break;
        const int n = one ? 1 : int(left > 0 ? std::min<int64_t>(chunk, left) : chunk);
        const int got = std::max(0, std::min(n, read(pos, n)));
        pos += got;
        if (got < n || one) break;
    }
    return pos;
}
void ReadPayload(CQXDataReader& r, const ExportChannel& c, const QXBinarySample& record,
                 std::vector<unsigned char>& ring, std::vector<unsigned char>& payload);

}  // namespace qxexport

#endif
