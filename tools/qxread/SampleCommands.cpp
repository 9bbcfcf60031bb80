// samples and reduced: one channel's values as CSV rows, read in chunks.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Commands.h"
#include "DataFile.h"
#include "Output.h"

namespace qxread {

namespace {

// A stored sample as a number: integers exactly, floats in shortest form;
// types without a numeric reading as hexadecimal bytes.
void WriteRawSample(Out& out, const unsigned char* p, int bytes, int32_t type) {
    // Builds the value from the last byte down to the first, so the stored little-endian order is
    // read alike on any host and p needs no alignment. Bytes 34 12 with n = 2 give 0x12 first,
    // then 0x1234.
    auto le = [&](int n) {
        uint64_t v = 0;
        for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
        return v;
    };
    // The numeric cases read a width fixed by the type, up to 8 bytes, and leave the bytes
    // argument to the default case, so p must have that many readable bytes. Signed types pass
    // through the signed type of their own width to extend the sign: bytes FE FF print as -2 for
    // type 2 and as 65534 for type 3.
    switch (type) {
        case 0: out.integer(int64_t(p[0])); return;
        case 1: out.integer(int64_t(int8_t(p[0]))); return;
        case 2: out.integer(int64_t(int16_t(uint16_t(le(2))))); return;
        case 3: out.integer(int64_t(uint16_t(le(2)))); return;
        case 4: out.integer(int64_t(int32_t(uint32_t(le(4))))); return;
        case 8: out.integer(int64_t(uint32_t(le(4)))); return;
        case 6: out.integer(int64_t(le(8))); return;
        // The bits are copied into the float, because a cast from the integer would convert its
        // value instead of reinterpreting it.
        case 5: {
            uint32_t u = uint32_t(le(4));
            float v;
            std::memcpy(&v, &u, 4);
            out.num(double(v));
            return;
        }
        case 7: {
            uint64_t u = le(8);
            double v;
            std::memcpy(&v, &u, 8);
            out.num(v);
            return;
        }
        default: {
            static const char hex[] = "0123456789abcdef";
            // High digit first, bytes in stored order and without separators: 3A 05 becomes 3a05.
            for (int i = 0; i < bytes; ++i) out.ch(hex[p[i] >> 4]).ch(hex[p[i] & 15]);
            return;
        }
    }
}

// The range [from, from + count) that the arguments ask for, clipped to the
// stored samples.
struct Range {
    int64_t from = 0, count = 0;
};

// With 10 samples stored, --from 8 --count 5 gives {8, 2}, and so does --from 8 without a count.
// Comparing the count with total - from avoids the sum from + count, which could overflow for a
// huge --count.
Range ClipRange(const Args& a, int64_t total) {
    if (total < 0) total = 0;
    if (a.from >= total) return {a.from, 0};
    return {a.from, a.hasCount ? std::min(a.count, total - a.from) : total - a.from};
}

// A first position past the last value is a mistake of the caller: it says
// how many values there are instead of printing an empty table.
void RequireStart(const Args& a, int64_t total, const std::string& channel, const char* what) {
    // Position 0 is accepted even for an empty channel, which then gives a header and no rows.
    // With 5 values --from 5 is refused and the message offers 0 to 4; with none that hint is
    // dropped, as it would read 0 to -1. Called before ClipRange, so that a start past the end is
    // reported and not clipped to nothing.
    if (a.from == 0 || a.from < total) return;
    throw ToolError("--from " + std::to_string(a.from) + " is past the end: channel '" + channel + "' has " +
                    std::to_string(std::max<int64_t>(total, 0)) + " " + what +
                    (total > 0 ? " (--from 0 to " + std::to_string(total - 1) + ")" : ""));
}

// The chunk loop of the sample commands: calls read(position, n) for
// consecutive pieces of at most `chunk` samples covering the range.
template <class Read>
void ForEachChunk(const Range& range, int chunk, Read read) {
    // A count of 150000 with chunk 65536 gives pieces of 65536, 65536 and 18928; a count of 0
    // never calls read. chunk must be at least 1, or done would not advance.
    for (int64_t done = 0; done < range.count;) {
        // The minimum is taken in 64 bits; the result is no larger than chunk, so narrowing it to
        // int loses nothing.
        const int n = int(std::min<int64_t>(chunk, range.count - done));
        read(range.from + done, n);
        done += n;
    }
}

// Each read fills a block of n fields of equal width, which is then cut into one row per field.
// times is the caller's buffer and must hold at least n entries.
void WriteTextSamples(Out& out, CQXDataReader& r, const ChannelEntry& c, const Range& range, int chunk,
                      std::vector<double>& times) {
    // One character per value for a synchronous text channel, a text of
    // array size characters otherwise. A single value is one text: it is
    // read one position at a time.
    const int per = c.kind == ckSynchronous ? 1 : c.arraySize();
    if (c.kind == ckSingleValue) chunk = 1;
    out.str("time,text\n");
    std::vector<char> text;
    ForEachChunk(range, chunk, [&](int64_t pos, int n) {
        // This read takes an int position, so a larger one is refused before the cast could change
        // it.
        if (pos > std::numeric_limits<int>::max()) throw ToolError("text position out of range");
        // Cleared for every chunk so that no text of the previous one shows through; the extra
        // byte keeps a zero behind the last field.
        text.assign(size_t(n) * size_t(per) + 1, '\0');
        std::fill(times.begin(), times.end(), NAN);
        r.QXGetTextValues(c.record.index, int(pos), n, text.data(), times.data());
        for (int i = 0; i < n; ++i) {
            out.num(times[size_t(i)]).ch(',');
            // Field i starts at i * per, and passing per as the limit keeps a field without a
            // terminator from running into the next one.
            out.str(CsvField(FieldText(text.data() + size_t(i) * size_t(per), size_t(per)))).ch('\n');
        }
    });
}

void WriteBinarySamples(Out& out, CQXDataReader& r, const ChannelEntry& c, const Range& range, int chunk,
                        std::vector<double>& times) {
    out.str("time,position,length\n");
    std::vector<QXBinarySample> recs;
    ForEachChunk(range, chunk, [&](int64_t pos, int n) {
        // A record that the read leaves untouched shows as -1,-1 and can't be mistaken for
        // position 0.
        recs.assign(size_t(n), QXBinarySample{-1, -1});
        r.QXGetBinRecSamples(c.record.index, pos, n, recs.data(), times.data());
        for (int i = 0; i < n; ++i)
            out.num(times[size_t(i)]).ch(',').integer(recs[size_t(i)].position).ch(',').integer(
                recs[size_t(i)].length).ch('\n');
    });
}

void WriteComplexSamples(Out& out, CQXDataReader& r, const ChannelEntry& c, const Range& range, int chunk,
                         bool raw, std::vector<double>& times) {
    const int width = c.valueWidth();
    out.str("time,re,im\n");
    std::vector<QXComplex> vals;
    ForEachChunk(range, chunk, [&](int64_t pos, int n) {
        // A single-value read writes array size values whatever the count.
        vals.assign(size_t(n) * size_t(width) + size_t(c.arraySize()), QXComplex{NAN, NAN});
        if (raw) r.QXGetComplexRawSamples(c.record.index, pos, n, vals.data(), times.data());
        else r.QXGetComplexScaledSamples(c.record.index, pos, n, vals.data(), times.data());
        // For a single value the read delivers one set of values, so it makes one row even when n
        // is larger.
        const int rows = c.kind == ckSingleValue ? 1 : n;
        for (int i = 0; i < rows; ++i) {
            out.num(times[size_t(i)]);
            for (int k = 0; k < width; ++k) {
                // Values lie sample by sample: with width 3, value 1 of sample 2 is at 2 * 3 + 1 =
                // 7.
                const QXComplex& v = vals[size_t(i) * size_t(width) + size_t(k)];
                out.ch(',').num(v.re).ch(',').num(v.im);
            }
            out.ch('\n');
        }
    });
}

// Numeric channels of the channel list and header entries.
void WriteNumericSamples(Out& out, CQXDataReader& r, const ChannelEntry& c, const Range& range, int chunk, bool raw,
                         std::vector<double>& times) {
    const int width = c.valueWidth();
    if (width == 1) out.str("time,value\n");
    else {
        // Array samples get numbered columns: width 3 gives time,value0,value1,value2.
        out.str("time");
        for (int k = 0; k < width; ++k) out.str(",value").integer(k);
        out.ch('\n');
    }
    // Keeps the raw buffer and the step between its values from becoming zero when the entry gives
    // no sample size.
    const int sampleBytes = std::max(1, c.sampleBytes);
    std::vector<double> vals;
    std::vector<unsigned char> rawBytes;
    ForEachChunk(range, chunk, [&](int64_t pos, int n) {
        // A single-value read writes array size values whatever the count.
        const size_t slots = size_t(n) * size_t(width) + size_t(c.arraySize());
        // times is reused from chunk to chunk, so a stamp the read doesn't set stays NaN rather
        // than repeating an older one.
        std::fill(times.begin(), times.end(), NAN);
        if (raw) {
            // The raw buffer is counted in bytes, hence slots times the sample size. Values left
            // untouched are zero bytes here, whereas scaled ones stay NaN.
            rawBytes.assign(slots * size_t(sampleBytes), 0);
            r.QXGetRawSamples(c.record.index, pos, n, rawBytes.data(), times.data());
        } else {
            vals.assign(slots, NAN);
            r.QXGetScaledSamples(c.record.index, pos, n, vals.data(), times.data());
        }
        const int rows = c.kind == ckSingleValue ? 1 : n;
        for (int i = 0; i < rows; ++i) {
            out.num(times[size_t(i)]);
            for (int k = 0; k < width; ++k) {
                // One index serves both buffers; the raw one multiplies it by the sample size.
                // With width 2 and 4-byte samples, row 3, value 1 is at 7, which is byte 28.
                const size_t at = size_t(i) * size_t(width) + size_t(k);
                out.ch(',');
                if (raw) WriteRawSample(out, rawBytes.data() + at * size_t(sampleBytes), sampleBytes, c.record.data_type);
                else out.num(vals[at]);
            }
            out.ch('\n');
        }
    });
}

}  // namespace

// Finds the channel and checks the start before any output, then hands the clipped range to the
// writer for the channel's kind. Text is tested first, so a text channel goes to the text writer
// whichever list it is in. --raw affects only complex and numeric channels.
int RunSamples(const Args& a) {
    DataFile f(a.positional[0]);
    CQXDataReader& r = f.reader();
    const ChannelEntry& c = f.find(a.positional[1]);
    const int64_t total = f.sampleCount(c);
    RequireStart(a, total, c.name, "values");
    const Range range = ClipRange(a, total);
    Out out(stdout);
    // Allocated once for all chunks; no piece is longer than a.chunk, so the entries suffice for
    // every read.
    std::vector<double> times(size_t(a.chunk) + 1);
    if (c.isText()) WriteTextSamples(out, r, c, range, a.chunk, times);
    else if (c.list == ListKind::Binary) WriteBinarySamples(out, r, c, range, a.chunk, times);
    else if (c.list == ListKind::Complex) WriteComplexSamples(out, r, c, range, a.chunk, a.raw, times);
    else WriteNumericSamples(out, r, c, range, a.chunk, a.raw, times);
    return 0;
}

// Works in two passes: the first fetches each channel's record count and clips its range, the
// second reads and prints. A bad channel or start in a list therefore fails before the header is
// written, not halfway through the rows.
int RunReduced(const Args& a) {
    DataFile f(a.positional[0]);
    CQXDataReader& r = f.reader();
    // One channel after FILE (rows time,min,...), or several in --channels
    // (rows channel,time,min,...).
    const bool several = !a.channelList.empty();
    std::vector<const ChannelEntry*> channels;
    if (several) {
        for (const std::string& key : SplitList(a.channelList)) channels.push_back(&f.find(key));
        // The option text isn't empty here, so this catches a list that splits into no keys.
        if (channels.empty()) throw UsageError("--channels names no channel");
    } else {
        channels.push_back(&f.find(a.positional[1]));
    }
    struct Plan {
        const ChannelEntry* c;
        Range range;
    };
    // Every channel is checked before the first row is written.
    std::vector<Plan> plans;
    for (const ChannelEntry* c : channels) {
        int total = 0;
        double interval = 0;
        // A negative level means that none was asked for. The read further down chooses by the
        // same test, so that the count and the records belong to the same level.
        if (a.level >= 0) r.QXGetReducedValuesCountAtLevel(c->record.index, a.level, &total, &interval);
        else r.QXGetReducedValuesCount(c->record.index, &total, &interval);
        RequireStart(a, total, c->name, "reduced values");
        plans.push_back({c, ClipRange(a, total)});
    }
    Out out(stdout);
    out.str(several ? "channel,time,min,max,average,rms\n" : "time,min,max,average,rms\n");
    std::vector<QXReducedValue> vals;
    for (const Plan& p : plans) {
        int index = p.c->record.index;
        const std::string prefix = several ? CsvField(p.c->name) + "," : std::string();
        ForEachChunk(p.range, a.chunk, [&](int64_t pos, int n) {
            // Sized to exactly n, since the loop below prints a row for every element, also for a
            // shorter last piece. Records the read doesn't fill stay NaN.
            vals.assign(size_t(n), QXReducedValue{NAN, NAN, NAN, NAN, NAN});
            // The block read takes an array of channel indexes, here an array of one. Narrowing
            // pos is harmless because the range was clipped to a total that is itself an int.
            if (a.level >= 0) r.QXGetReducedValuesBlock(&index, 1, int(pos), n, a.level, vals.data());
            else r.QXGetReducedValues(index, int(pos), n, vals.data());
            for (const QXReducedValue& v : vals) {
                out.str(prefix);
                out.num(v.time_stamp).ch(',').num(v.min).ch(',').num(v.max).ch(',').num(v.ave).ch(',').num(v.rms);
                out.ch('\n');
            }
        });
    }
    return 0;
}

}  // namespace qxread
