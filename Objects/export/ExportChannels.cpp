/*
 * Turns what the reader holds about a recording into plain export records and fetches channel
 * values in chunks. CollectChannels builds the descriptions the rest works from: the reads size
 * their buffers from a channel's width, array size and sample bytes, and RowBytes turns the same
 * fields into the row size that RowsPerRead and CheckPlausible use. CheckPlausible belongs before
 * the numeric and complex reads, because it bounds the width they allocate from. The reads fill
 * the caller's vectors and return a delivered count, and only entries below that count are
 * results. No state is kept here between calls.
 */
#include "ExportChannels.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "host/ChannelCatalogue.h"
#include "host/Host.h"

namespace qxexport {

namespace {

// Checked before the ring is allocated. It also keeps a payload length within int, which the cast
// in ReadPayload relies on.
constexpr int64_t kMaxPayloadBytes = int64_t(1) << 30;

using qxhost::FieldText;

// Asks for the number of properties first, then fetches all records in one call into an array of
// that size. A count of zero or less gives an empty list without the second call.
std::vector<CustomProperty> CustomProperties(CQXDataReader& r, int index) {
    const int32_t n = qxhost::IntProperty(r, index, cpCustomPropsCount);
    std::vector<CustomProperty> props;
    if (n <= 0) return props;
    std::vector<QXCustomPropRecord> recs(static_cast<size_t>(n));
    // The size goes to the reader in bytes, not in records.
    int size = int(recs.size() * sizeof(QXCustomPropRecord));
    r.QXGetChannelProps(index, cpCustomProps, recs.data(), &size);
    for (const QXCustomPropRecord& p : recs) {
        CustomProperty c;
        c.key = ToUtf8(FieldText(p.key, sizeof p.key));
        c.type = p.type;
        c.integer = p.int_value;
        c.real = p.float_value;
        c.text = ToUtf8(FieldText(p.string_value, sizeof p.string_value));
        props.push_back(std::move(c));
    }
    return props;
}

// Clamps the reader's count to 0..n, so callers can use it directly as a loop bound over their
// buffers: with n = 10, a result of -1 becomes 0 and 12 becomes 10.
int Delivered(int64_t got, int n) { return int(std::max<int64_t>(0, std::min<int64_t>(got, n))); }

}  // namespace

// The type code is the index into the table, so the order of the names is part of the mapping; a
// new name goes at the position of its code.
const char* DataTypeName(int32_t t) {
    static const char* const names[] = {
        "UInt8",  "Int8",           "Int16",          "UInt16",    "Int32",     "Float32", "Int64",
        "Float64", "UInt32",        "ComplexFloat32", "ComplexFloat64", "TextValue", "BinaryRef",
        "CANMessage", "CANFDMessage", "Bytes8",       "Bytes16",   "Bytes32",   "Bytes64"};
    if (t < 0 || t >= int32_t(sizeof names / sizeof names[0])) return "unknown";
    return names[t];
}

const char* EventTypeName(int32_t t) {
    switch (t) {
        case evStart: return "storing start";
        case evStop: return "storing stop";
        case evTrigger: return "trigger";
        case evVideoStart: return "video start";
        case evVideoStop: return "video stop";
        case evKeyboard: return "keyboard";
        case evNotice: return "notice";
        case evVoice: return "voice";
        case evModule: return "module";
        case evAlarm: return "alarm";
        case evCursorInfo: return "cursor";
        case evAlarmLevel: return "alarm level";
        default: return "unknown";
    }
}

// Walks the bytes once: a well-formed sequence is copied as it stands, and a byte that starts none
// is converted on its own, so one string may mix both.
std::string ToUtf8(const std::string& s) {
    std::string r;
    r.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the sequence length. 0xC0 and 0xC1 are excluded because they could
        // only start overlong forms; continuation bytes and 0xF8 upwards get 0 and fall through to
        // the Latin-1 branch.
        size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 && c >= 0xC2 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        // The length test comes first, so the loop over the continuation bytes does not run past
        // the end when a sequence is cut off.
        bool valid = n > 0 && i + n <= s.size();
        for (size_t k = 1; valid && k < n; ++k) valid = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
        if (valid) {
            r.append(s, i, n);
            i += n;
        } else {
            // Only bytes from 0x80 up arrive here, and each becomes two. The degree sign 0xB0
            // gives 0xC0 | 2 = 0xC2, then 0x80 | 0x30 = 0xB0. Just one byte is consumed, so the
            // next one is tried as a lead byte again.
            r += char(0xC0 | (c >> 6));
            r += char(0x80 | (c & 0x3F));
            ++i;
        }
    }
    return r;
}

// Describes the whole catalogue first and then selects from it. An empty selection returns
// everything in catalogue order; otherwise the result follows the order of the wanted keys, and a
// key given twice yields its channel twice.
std::vector<ExportChannel> CollectChannels(CQXDataReader& r, const std::vector<std::string>& wanted) {
    const qxhost::Host host(r);
    std::vector<ExportChannel> all;
    for (const qxhost::CatalogueEntry& e : qxhost::ChannelCatalogue(r)) {
        const QXChannel& q = e.record;
        ExportChannel c;
        c.index = q.index;
        // Text is tested before the list, so a text entry counts as Text whichever list it comes
        // from.
        c.kind = e.isText()                                   ? ChannelKind::Text
                 : e.list == qxhost::ChannelList::Complex     ? ChannelKind::Complex
                 : e.list == qxhost::ChannelList::Binary      ? ChannelKind::Binary
                                                              : ChannelKind::Numeric;
        c.name = ToUtf8(e.name);
        c.unit = ToUtf8(e.unit);
        c.description = ToUtf8(e.description);
        c.kindName = e.kindName();
        c.dataType = q.data_type;
        c.color = q.color;
        c.chType = e.kind;
        c.sampleBytes = e.sampleBytes;
        c.arraySize = e.arraySize();
        // A text counts as one value per sample; its length in characters stays in arraySize, from
        // which ReadTexts takes the slot width.
        c.width = c.kind == ChannelKind::Text ? 1 : e.valueWidth();
        // A negative count from the reader is treated as no samples.
        c.count = std::max<int64_t>(
            0, c.kind == ChannelKind::Text ? r.QXGetTextValuesCount(q.index) : r.QXGetSamplesCount(q.index));
        // A single value is one sample, however the count reads.
        if (c.chType == ckSingleValue && c.kind != ChannelKind::Text) c.count = std::min<int64_t>(c.count, 1);
        c.rate = host.ChannelRate(q.index);
        // PeriodStarts passes this position to the reader, which is why entries of other lists get
        // -1 and are turned away there.
        c.listPos = e.list == qxhost::ChannelList::Channel ? e.position : -1;
        r.QXGetChannelFactors(q.index, &c.scale, &c.offset);
        c.properties = CustomProperties(r, q.index);
        all.push_back(std::move(c));
    }
    if (wanted.empty()) return all;

    std::vector<ExportChannel> chosen;
    for (const std::string& key : wanted) {
        // Names are matched in their UTF-8 form, the form a host passes.
        auto it = std::find_if(all.begin(), all.end(), [&](const ExportChannel& c) { return c.name == key; });
        // The key is tried as an index only after no name matched, so a channel named "3" wins
        // over the channel with index 3. Among equal names the first in catalogue order is taken.
        long v = 0;
        if (it == all.end() && qxhost::ChannelCatalogue::ParseIndex(key, &v))
            it = std::find_if(all.begin(), all.end(), [&](const ExportChannel& c) { return c.index == v; });
        if (it == all.end()) throw ExportError("no channel named '" + key + "'");
        // Copied rather than moved, because a later key may pick the same channel.
        chosen.push_back(*it);
    }
    return chosen;
}

std::vector<ExportEvent> CollectEvents(CQXDataReader& r) {
    const int n = r.QXGetEventListCount();
    std::vector<ExportEvent> out;
    if (n <= 0) return out;
    // Sized from the count just asked for, since the list call is given no capacity.
    std::vector<QXEvent> events(static_cast<size_t>(n));
    r.QXGetEventList(events.data());
    for (const QXEvent& e : events)
        out.push_back({e.time_stamp, e.event_type, EventTypeName(e.event_type),
                       ToUtf8(FieldText(e.event_text, sizeof e.event_text))});
    return out;
}

std::vector<ExportHeaderEntry> CollectHeader(CQXDataReader& r) {
    const int n = r.QXGetHeaderEntryCount();
    std::vector<ExportHeaderEntry> out;
    if (n <= 0) return out;
    std::vector<QXChannel> list(static_cast<size_t>(n));
    r.QXGetHeaderEntryList(list.data());
    // Text and ID are asked for by position in the list, while the stored index is the one from
    // the entry's own record.
    for (int i = 0; i < n; ++i) {
        const QXChannel& c = list[size_t(i)];
        // Allocated afresh and zeroed for each entry, so nothing of the previous entry's text can
        // show up in a shorter one.
        std::vector<char> text(4096, '\0'), id(1024, '\0');
        r.QXGetHeaderEntryTextF(i, text.data(), int(text.size()));
        r.QXGetHeaderEntryIDF(i, id.data(), int(id.size()));
        out.push_back({c.index, ToUtf8(FieldText(c.name, sizeof c.name)), ToUtf8(FieldText(id.data(), id.size())),
                       ToUtf8(FieldText(c.unit, sizeof c.unit)), ToUtf8(FieldText(text.data(), text.size())),
                       ToUtf8(FieldText(c.description, sizeof c.description))});
    }
    return out;
}

// NaN is unequal even to itself and an empty list proves nothing, so either one rules out sharing
// times.
bool ComparablePeriodStarts(const std::vector<double>& starts) {
    return !starts.empty() && std::none_of(starts.begin(), starts.end(), [](double t) { return std::isnan(t); });
}

std::vector<double> PeriodStarts(CQXDataReader& r, const ExportChannel& c) {
    constexpr int kMaxComparedPeriods = 4096;
    const int periods = r.QXGetTriggerDataTriggerCountF();
    std::vector<double> starts;
    // An empty result means "not comparable" to ComparablePeriodStarts. The limit bounds the work,
    // as the loop makes one reader call per period.
    if (c.listPos < 0 || periods > kMaxComparedPeriods) return starts;
    for (int e = 0; e < periods; ++e) {
        char xUnit[16], yUnit[16];
        double start = 0, count = 0, rate = 0;
        int type = 0;
        r.QXGetTriggerDataChannelInfoF(e, c.listPos, xUnit, sizeof xUnit, yUnit, sizeof yUnit, &start, &count,
                                       &rate, &type);
        // A period without values still takes its place as NaN, so entry e belongs to period e in
        // every list that gets compared.
        starts.push_back(count > 0 ? start : NAN);
    }
    return starts;
}

// The leading 8 in each case is the time stamp. A numeric channel of width 4 with 2 stored bytes
// per value takes 8 + 4 * 8 = 40 bytes, because its scaled doubles are larger than the stored
// form.
int64_t RowBytes(const ExportChannel& c) {
    const int64_t width = std::max(1, c.width);
    switch (c.kind) {
        case ChannelKind::Text:
            // A text of array size characters and the string made of it.
            return 8 + 2 * int64_t(std::max(1, c.arraySize)) + int64_t(sizeof(std::string));
        case ChannelKind::Binary:
            // The record and the time; the payloads are bounded on their own.
            return 8 + int64_t(sizeof(QXBinarySample)) + int64_t(sizeof(std::vector<unsigned char>));
        case ChannelKind::Complex:
            return 8 + width * int64_t(sizeof(QXComplex));
        default:
            // Scaled doubles or stored bytes, whichever is larger.
            return 8 + width * std::max<int64_t>(8, c.sampleBytes);
    }
}

// A row of 16 bytes fits 524288 times into 8 MiB, so a chunk of 10000 stays as it is; a row of
// 1000008 bytes cuts it to 8. A row over the budget, or a chunk below 1, still gives 1, so a read
// always asks for something.
int RowsPerRead(const ExportChannel& c, int chunk) {
    const int64_t rows = std::max<int64_t>(1, kReadBudgetBytes / RowBytes(c));
    return int(std::max<int64_t>(1, std::min<int64_t>(chunk, rows)));
}

int64_t StoredBytesLimit(int64_t fileBytes, bool zip) {
    // The factor is 8 for a plain file and 8256 for a zip, so 1000 zipped bytes allow 8256000.
    const int64_t factor = 8 * (zip ? 1032 : 1);
    if (fileBytes < 0) return INT64_MAX;
    // Compared by division before multiplying, so a huge file saturates instead of overflowing.
    // INT64_MAX acts as no limit.
    return fileBytes > INT64_MAX / factor ? INT64_MAX : fileBytes * factor;
}

void CheckPlausible(const ExportChannel& c, int64_t storedBytesLimit) {
    // Text and binary channels are not checked here; ReadPayload limits the size of each payload
    // itself.
    if (c.kind != ChannelKind::Numeric && c.kind != ChannelKind::Complex) return;
    const int64_t width = std::max(1, c.width);
    if (RowBytes(c) > kMaxRowBytes)
        throw ExportError("channel '" + c.name + "' claims " + std::to_string(width) +
                          " values per sample, more than an export can read at once (damaged setup?)");
    // Stored bytes the rows claim, saturated instead of overflowing.
    const int64_t rowStored = width * std::max(1, c.sampleBytes);
    // Dividing the limit avoids the product of count and row size, which could overflow. With a
    // limit of 8000 and 1000 samples the quotient is 8: rows of 8 bytes pass, rows of 9 are
    // refused. The test on the count also guards the division against zero.
    const bool tooMany = c.count > 0 && rowStored > storedBytesLimit / c.count;
    if (tooMany)
        throw ExportError("channel '" + c.name + "' claims " + std::to_string(c.count) + " samples of " +
                          std::to_string(width) + " values, more than the file holds (damaged setup?)");
}

// Every read below sizes its buffers for n samples plus the array size that
// a single-value read writes whatever the count.
int ReadNumeric(CQXDataReader& r, const ExportChannel& c, int64_t pos, int n, std::vector<double>& times,
                std::vector<double>& values, bool withTimes) {
    // For n = 10 and width 4 this makes 14 times and 44 values. The NaN fill marks what the reader
    // did not write. Without times the caller's vector is left untouched and the reader gets a
    // null pointer.
    if (withTimes) times.assign(size_t(n) + size_t(c.width), NAN);
    values.assign((size_t(n) + 1) * size_t(c.width), NAN);
    return Delivered(qxhost::Host(r).ScaledSamplesCounted(c.index, pos, n, values.data(),
                                                              withTimes ? times.data() : nullptr),
                     n);
}

int ReadRaw(CQXDataReader& r, const ExportChannel& c, int64_t pos, int n, std::vector<double>& times,
            std::vector<unsigned char>& bytes, bool withTimes) {
    if (withTimes) times.assign(size_t(n) + size_t(c.width), NAN);
    // Same layout as in ReadNumeric, counted in stored bytes; a sample size of 0 is taken as 1 so
    // the buffer is not empty.
    bytes.assign((size_t(n) + 1) * size_t(c.width) * size_t(std::max(1, c.sampleBytes)), 0);
    return Delivered(
        qxhost::Host(r).RawSamplesCounted(c.index, pos, n, bytes.data(), withTimes ? times.data() : nullptr), n);
}

int ReadComplex(CQXDataReader& r, const ExportChannel& c, int64_t pos, int n, bool raw, std::vector<double>& times,
                std::vector<QXComplex>& values) {
    times.assign(size_t(n) + size_t(c.width), NAN);
    values.assign((size_t(n) + 1) * size_t(c.width), QXComplex{NAN, NAN});
    return Delivered(qxhost::Host(r).ComplexSamplesCounted(c.index, pos, n, values.data(), times.data(), raw), n);
}

int ReadTexts(CQXDataReader& r, const ExportChannel& c, int64_t pos, int n, std::vector<double>& times,
              std::vector<std::string>& texts) {
    // Text positions go to the reader as int, so the whole range must fit before the casts below.
    // The subtraction keeps the test itself from overflowing.
    if (pos > int64_t(INT32_MAX) - n) throw ExportError("text position out of range in channel '" + c.name + "'");
    // One character per value for a synchronous text channel, a text of
    // array size characters otherwise; a single value is read one position
    // at a time.
    const int width = c.chType == ckSynchronous ? 1 : c.arraySize;
    times.assign(size_t(n) + 1, NAN);
    texts.clear();
    // The first position without a text ends the loop, so texts.size() is the delivered count and
    // times[i] belongs to texts[i].
    if (c.chType == ckSingleValue) {
        std::vector<char> text(size_t(width) + 1, '\0');
        for (int i = 0; i < n; ++i) {
            std::fill(text.begin(), text.end(), '\0');
            double t = NAN;
            if (qxhost::Host(r).TextValuesCounted(c.index, int(pos + i), 1, text.data(), &t) < 1) break;
            times[size_t(i)] = t;
            texts.push_back(ToUtf8(FieldText(text.data(), size_t(width))));
        }
        return int(texts.size());
    }
    // One flat buffer of fixed slots: at width 16, text 2 starts at byte 32. FieldText gets the
    // slot width as its bound, so a text that fills its slot does not run into the next.
    std::vector<char> text(size_t(n) * size_t(width) + 1, '\0');
    const int got = Delivered(qxhost::Host(r).TextValuesCounted(c.index, int(pos), n, text.data(), times.data()), n);
    for (int i = 0; i < got; ++i)
        texts.push_back(ToUtf8(FieldText(text.data() + size_t(i) * size_t(width), size_t(width))));
    return got;
}

int ReadBinaryRecords(CQXDataReader& r, const ExportChannel& c, int64_t pos, int n, std::vector<double>& times,
                      std::vector<QXBinarySample>& records) {
    times.assign(size_t(n), NAN);
    // A record the reader leaves unfilled stays at -1, which ReadPayload turns into an empty
    // payload.
    records.assign(size_t(n), QXBinarySample{-1, -1});
    return Delivered(qxhost::Host(r).BinRecSamplesCounted(c.index, pos, n, records.data(), times.data()), n);
}

void ReadPayload(CQXDataReader& r, const ExportChannel& c, const QXBinarySample& s, std::vector<unsigned char>& ring,
                 std::vector<unsigned char>& p) {
    p.clear();
    // Besides skipping missing records, this keeps a length of 0 away from the modulo operations
    // below.
    if (s.length <= 0 || s.position < 0) return;
    if (s.length > kMaxPayloadBytes)
        throw ExportError("payload of " + std::to_string(s.length) + " bytes in channel '" + c.name + "'");
    // The reader fills a ring that mirrors the payload stream modulo its
    // size; with the payload's own length as size every byte lands once.
    ring.assign(size_t(s.length), 0);
    QXBinarySample one = s;
    // For position 10 and length 4 the offset is 2: stream bytes 10 to 13 land in ring slots 2, 3,
    // 0, 1, and the loop at the end reads the slots in that same order to restore the payload.
    int64_t offset = s.position % s.length;
    r.QXGetBinData(c.index, &one, reinterpret_cast<char*>(ring.data()), &offset, int(s.length));
    p.resize(size_t(s.length));
    for (int64_t k = 0; k < s.length; ++k) p[size_t(k)] = ring[size_t((s.position + k) % s.length)];
}

// Holds all payloads of the chunk in memory at once. A payload that is refused throws out of the
// whole read. The ring is shared between records to reuse its allocation.
int ReadBinary(CQXDataReader& r, const ExportChannel& c, int64_t pos, int n, std::vector<double>& times,
               std::vector<std::vector<unsigned char>>& payloads) {
    std::vector<QXBinarySample> recs;
    const int got = ReadBinaryRecords(r, c, pos, n, times, recs);
    payloads.assign(size_t(got), {});
    std::vector<unsigned char> ring;
    for (int i = 0; i < got; ++i) ReadPayload(r, c, recs[size_t(i)], ring, payloads[size_t(i)]);
    return got;
}

}  // namespace qxexport
