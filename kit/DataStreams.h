// Writers of the stored data streams of a recording: data blocks, IB
// records with statistics and asynchronous index records, asynchronous
// segments, single values, streams of a channel's own and binary payloads.
// Every writer also knows what it wrote, so that tests can compute the values
// and times a reader must deliver without asking the reader.
//
//   qxkit::Timeline tl(100, 20, {{0, 1000}, {3000, 4000}});
//   qxkit::SyncPart p{qxkit::dtFloat32, 1, 1, 0, [](int64_t x, int) { return x * 0.5; }};
//   qxkit::Bytes db = qxkit::DataBlocks(tl, qxkit::PartBytes(p, 100), {p});
//   for (int64_t x : qxkit::SyncPositions(tl, 1)) ...   // expected samples
#ifndef QX_KIT_DATASTREAMS_H
#define QX_KIT_DATASTREAMS_H

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <stdexcept>
#include <vector>

#include "kit/Bytes.h"

namespace qxkit {

// Stored data type codes.
enum DataTypeCode : int {
    dtUInt8 = 0, dtInt8 = 1, dtInt16 = 2, dtUInt16 = 3, dtInt32 = 4, dtFloat32 = 5, dtInt64 = 6,
    dtFloat64 = 7, dtUInt32 = 8, dtComplexFloat32 = 9, dtComplexFloat64 = 10, dtTextValue = 11,
    dtBinaryRef = 12, dtCANMessage = 13, dtCANFDMessage = 14, dtBytes8 = 15, dtBytes16 = 16,
    dtBytes32 = 17, dtBytes64 = 18
};

inline int SampleBytesOf(int dt) {
    static const int sizes[19] = {1, 1, 2, 2, 4, 4, 8, 8, 4, 8, 16, 4, 16, 12, 72, 8, 16, 32, 64};
    return dt >= 0 && dt < 19 ? sizes[dt] : 0;
}
inline bool IsComplexType(int dt) { return dt == dtComplexFloat32 || dt == dtComplexFloat64; }

inline void PutLE(uint8_t* out, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out[i] = uint8_t(v >> (8 * i));
}
inline uint64_t GetLE(const uint8_t* p, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= uint64_t(p[i]) << (8 * i);
    return v;
}

// Writes one component of a sample (a complex sample has two, the message
// byte types take the value as a little-endian integer in their first 8
// bytes). Values are converted as a C cast to the stored type would.
inline void EncodeComponent(int dt, double v, uint8_t* out) {
    switch (dt) {
        case dtUInt8: out[0] = uint8_t(int64_t(v)); break;
        case dtInt8: out[0] = uint8_t(int8_t(int64_t(v))); break;
        case dtInt16: PutLE(out, uint16_t(int16_t(int64_t(v))), 2); break;
        case dtUInt16: PutLE(out, uint16_t(int64_t(v)), 2); break;
        case dtInt32: PutLE(out, uint32_t(int32_t(int64_t(v))), 4); break;
        case dtUInt32: PutLE(out, uint32_t(int64_t(v)), 4); break;
        case dtInt64: PutLE(out, uint64_t(int64_t(v)), 8); break;
        case dtFloat32:
        case dtComplexFloat32: {
            float f = float(v);
            uint32_t u;
            std::memcpy(&u, &f, 4);
            PutLE(out, u, 4);
            break;
        }
        case dtFloat64:
        case dtComplexFloat64: {
            uint64_t u;
            std::memcpy(&u, &v, 8);
            PutLE(out, u, 8);
            break;
        }
        default: {
            const int n = SampleBytesOf(dt);
            std::memset(out, 0, size_t(n));
            PutLE(out, uint64_t(int64_t(v)), std::min(n, 8));
        }
    }
}

// The value a component holds once stored (float32 rounding, integer
// truncation), as a double.
inline double StoredComponent(int dt, double v) {
    uint8_t b[16];
    EncodeComponent(dt, v, b);
    switch (dt) {
        case dtUInt8: return double(b[0]);
        case dtInt8: return double(int8_t(b[0]));
        case dtInt16: return double(int16_t(GetLE(b, 2)));
        case dtUInt16: return double(uint16_t(GetLE(b, 2)));
        case dtInt32: return double(int32_t(GetLE(b, 4)));
        case dtUInt32: return double(uint32_t(GetLE(b, 4)));
        case dtInt64: return double(int64_t(GetLE(b, 8)));
        case dtFloat32:
        case dtComplexFloat32: return double(float(v));
        case dtFloat64:
        case dtComplexFloat64: return v;
        default: return 0.0;
    }
}

// Writes one whole sample: complex types take re and im, every other type re.
inline void EncodeSample(int dt, double re, double im, uint8_t* out) {
    if (IsComplexType(dt)) {
        const int h = SampleBytesOf(dt) / 2;
        EncodeComponent(dt, re, out);
        EncodeComponent(dt, im, out + h);
    } else {
        EncodeComponent(dt, re, out);
    }
}

// ---- storing periods --------------------------------------------------------------

struct Period {
    int64_t start;  // base-rate position of the storing start
    int64_t stop;   // base-rate position of the storing stop (exclusive)
};

// Storing periods on the measurement timeline and where their data lie in
// the stored streams. A record of level L covers blockSize * ibRate^L
// base-rate positions; the stored streams hold, in timeline order, every
// record that a period touches, a record touched by two periods once. In
// mixed mode every record from 0 on is stored.
class Timeline {
public:
    Timeline(int32_t blockSize, int32_t ibRate, std::vector<Period> periods, bool mixed = false,
             int64_t mixedEnd = -1)
        : bs_(blockSize), rate_(ibRate), periods_(std::move(periods)), mixed_(mixed) {
        // A stop inside a block leaves that block stored whole; the next
        // period's records follow it in the stored streams.
        for (const Period& p : periods_)
            if (p.stop < p.start) throw std::invalid_argument("period ends before it starts");
        const int64_t end = mixedEnd >= 0 ? mixedEnd : (periods_.empty() ? 0 : periods_.back().stop);
        for (int L = 0; L < 6; ++L) {
            const int64_t W = recordLength(L);
            std::vector<int64_t>& s = stored_[L];
            if (mixed_) {
                for (int64_t r = 0; r * W < end; ++r) s.push_back(r);
            } else {
                for (const Period& p : periods_) {
                    if (p.stop <= p.start) continue;
                    for (int64_t r = p.start / W; r <= (p.stop - 1) / W; ++r)
                        if (s.empty() || s.back() < r) s.push_back(r);
                }
            }
            for (size_t i = 0; i < s.size(); ++i) index_[L][s[i]] = int64_t(i);
        }
    }

    int32_t blockSize() const { return bs_; }
    int32_t ibRate() const { return rate_; }
    bool mixed() const { return mixed_; }
    const std::vector<Period>& periods() const { return periods_; }
    int64_t recordLength(int level) const {
        int64_t w = bs_;
        for (int i = 0; i < level; ++i) w *= rate_;
        return w;
    }
    // Timeline numbers of the stored records of a level, in stored order.
    const std::vector<int64_t>& stored(int level) const { return stored_[level]; }
    int64_t storedCount(int level) const { return int64_t(stored_[level].size()); }
    int64_t storedIndex(int level, int64_t timelineRecord) const {
        auto it = index_[level].find(timelineRecord);
        return it == index_[level].end() ? -1 : it->second;
    }
    // Position in the stored (gap-free) base-rate timeline of a timeline
    // position whose block is stored; -1 otherwise.
    int64_t storedPosition(int64_t x) const {
        const int64_t k = storedIndex(0, x / bs_);
        return k < 0 ? -1 : k * bs_ + x % bs_;
    }

private:
    int32_t bs_;
    int32_t rate_;
    std::vector<Period> periods_;
    bool mixed_;
    std::vector<int64_t> stored_[6];
    std::map<int64_t, int64_t> index_[6];
};

// ---- synchronous channels -------------------------------------------------------------

// Raw value stored for timeline position pos and array element e (complex
// samples ask for 2e, the real part, and 2e + 1, the imaginary part).
using ValueFn = std::function<double(int64_t pos, int element)>;

struct SyncPart {
    int dataType = dtFloat32;
    int srDiv = 1;
    int arraySize = 1;
    int32_t dbOffset = 0;  // offset of the part inside a data block
    ValueFn value;
};

// Bytes of a channel's part of one data block.
inline int32_t PartBytes(const SyncPart& p, int32_t blockSize) {
    return SampleBytesOf(p.dataType) * (blockSize / p.srDiv) * p.arraySize;
}

// Writes sample j (block-relative position j * srDiv), elements next to
// each other, at `out`.
inline void PutPartSample(const SyncPart& p, int64_t pos, uint8_t* out) {
    const int sb = SampleBytesOf(p.dataType);
    for (int a = 0; a < p.arraySize; ++a) {
        const double re = p.value(pos, IsComplexType(p.dataType) ? 2 * a : a);
        const double im = IsComplexType(p.dataType) ? p.value(pos, 2 * a + 1) : 0.0;
        EncodeSample(p.dataType, re, im, out + size_t(a) * size_t(sb));
    }
}

// "DBDATA": one block of blockBytes per stored level-0 record; part j of
// each channel holds the value at block-relative position j * srDiv.
inline Bytes DataBlocks(const Timeline& tl, int32_t blockBytes, const std::vector<SyncPart>& parts) {
    const int64_t bs = tl.blockSize();
    const auto& blocks = tl.stored(0);
    Bytes out(size_t(blockBytes) * blocks.size(), 0);
    for (size_t k = 0; k < blocks.size(); ++k) {
        uint8_t* block = out.data() + k * size_t(blockBytes);
        for (const SyncPart& p : parts) {
            const int64_t stride = int64_t(SampleBytesOf(p.dataType)) * p.arraySize;
            if (p.dbOffset + PartBytes(p, int32_t(bs)) > blockBytes) throw std::invalid_argument("part past block");
            for (int64_t j = 0; j < bs / p.srDiv; ++j)
                PutPartSample(p, blocks[k] * bs + j * p.srDiv, block + p.dbOffset + j * stride);
        }
    }
    return out;
}

// Timeline positions of the samples that a synchronous channel holds over the
// periods, in order: the multiples of srDiv in [start, stop) of each period.
inline std::vector<int64_t> SyncPositions(const Timeline& tl, int srDiv) {
    std::vector<int64_t> out;
    for (const Period& p : tl.periods())
        for (int64_t x = (p.start + srDiv - 1) / srDiv * srDiv; x < p.stop; x += srDiv) out.push_back(x);
    return out;
}

// A synchronous channel's own data stream: `lead` filler bytes, then one
// sample per srDiv positions of the stored timeline (sample at stored
// position X at lead + X / srDiv * sample bytes).
inline Bytes OwnSyncStream(const Timeline& tl, const SyncPart& p, int64_t lead) {
    const int64_t bs = tl.blockSize();
    const int64_t stride = int64_t(SampleBytesOf(p.dataType)) * p.arraySize;
    const int64_t total = tl.storedCount(0) * bs / p.srDiv;
    Bytes out(size_t(lead + total * stride), 0xEE);
    for (int64_t k = 0; k < tl.storedCount(0); ++k)
        for (int64_t j = 0; j < bs / p.srDiv; ++j)
            PutPartSample(p, tl.stored(0)[size_t(k)] * bs + j * p.srDiv,
                          out.data() + lead + ((k * bs + j * p.srDiv) / p.srDiv) * stride);
    return out;
}

// ---- IB records -------------------------------------------------------------------------

struct Stats {
    double min, max, ave, rms;
};
// Statistics stored in stored record `record` of the part's level.
using StatsFn = std::function<Stats(int64_t record)>;

// The statistics block: min, max, ave, rms (complex IB: min, max, ave, and
// room for three sets), float32 or float64.
inline int StatsBlockBytes(bool isDouble, bool complexIB) { return (isDouble ? 32 : 16) * (complexIB ? 3 : 1); }
inline void PutStats(uint8_t* at, const Stats& s, bool isDouble, bool complexIB) {
    const double v[4] = {s.min, s.max, s.ave, s.rms};
    const int n = complexIB ? 3 : 4;
    for (int i = 0; i < n; ++i) EncodeComponent(isDouble ? dtFloat64 : dtFloat32, v[i], at + i * (isDouble ? 8 : 4));
}
// The value a statistic holds once stored.
inline double StoredStat(double v, bool isDouble) { return isDouble ? v : double(float(v)); }

// The 24-byte asynchronous index record.
inline std::array<uint8_t, 24> AsyncIndexRecord(int32_t count, int64_t total, int64_t position) {
    std::array<uint8_t, 24> r{};
    PutLE(r.data(), uint32_t(count), 4);
    PutLE(r.data() + 8, uint64_t(total), 8);
    PutLE(r.data() + 16, uint64_t(position), 8);
    return r;
}

class AsyncData;

// One channel's part of the IB records of one level.
struct IBPart {
    int32_t offset = 0;          // offset of the part inside a record
    bool isDouble = false;
    bool complexIB = false;
    bool statistics = true;      // false: no statistics block (binary and message channels)
    StatsFn stats;               // may be empty: the statistics stay 0
    const AsyncData* async = nullptr;  // writes its index record
    int32_t asyncAt = -1;        // offset of the index record in the part; -1: right behind the statistics
};

// ---- asynchronous channels ------------------------------------------------------------

struct AsyncValue {
    double time;                 // seconds from the start of the measurement
    std::vector<double> v;       // arraySize components (complex: re, im per element; binary: position, length)
};

// The values of an asynchronous channel as stored per IB record of its
// first IB level: index records and segments (values, then float32 time
// offsets from the record's start). Values that fall into no stored record
// are not stored.
class AsyncData {
public:
    AsyncData(const Timeline& tl, int level, double sampleRate, int dataType, int arraySize,
              std::vector<AsyncValue> values)
        : tl_(tl), level_(level), rate_(sampleRate), dt_(dataType), a_(arraySize) {
        std::stable_sort(values.begin(), values.end(),
                         [](const AsyncValue& x, const AsyncValue& y) { return x.time < y.time; });
        const int64_t W = tl.recordLength(level);
        perRecord_.resize(size_t(tl.storedCount(level)));
        for (auto& v : values) {
            const int64_t tr = int64_t(v.time * sampleRate) / W;
            // Times exactly on a record boundary computed in floating point
            // can land one record early; the record start must not exceed it.
            int64_t rec = tr;
            while (double((rec + 1) * W) / sampleRate <= v.time) ++rec;
            while (rec > 0 && double(rec * W) / sampleRate > v.time) --rec;
            const int64_t b = tl.storedIndex(level, rec);
            if (b < 0) continue;
            Stored s;
            s.offset = float(v.time - RecordTime(b));
            s.time = RecordTime(b) + double(s.offset);
            s.v = v.v;
            s.record = b;
            perRecord_[size_t(b)].push_back(stored_.size());
            stored_.push_back(std::move(s));
        }
    }

    int level() const { return level_; }
    int dataType() const { return dt_; }
    int arraySize() const { return a_; }
    // Start of stored record b in seconds.
    double RecordTime(int64_t b) const {
        return double(tl_.stored(level_)[size_t(b)] * tl_.recordLength(level_)) / rate_;
    }
    int64_t valueBytes() const {
        return int64_t(dt_ == dtBinaryRef ? 16 : SampleBytesOf(dt_)) * a_;
    }

    // Appends the segments of every stored record to `stream`; the index
    // records then give positions relative to `base` (the channel's
    // PosInDBStream for own streams, 0 for the common async streams).
    void AppendSegments(Bytes& stream, int64_t base = 0) {
        positions_.assign(perRecord_.size(), 0);
        totals_.assign(perRecord_.size(), 0);
        int64_t total = 0;
        for (size_t b = 0; b < perRecord_.size(); ++b) {
            positions_[b] = int64_t(stream.size()) - base;
            total += int64_t(perRecord_[b].size());
            totals_[b] = total;
            const auto& ids = perRecord_[b];
            const size_t at = stream.size();
            stream.resize(at + ids.size() * size_t(valueBytes() + 4), 0);
            uint8_t* p = stream.data() + at;
            for (size_t i : ids) {
                const Stored& s = stored_[i];
                if (dt_ == dtBinaryRef) {
                    PutLE(p, uint64_t(int64_t(s.v.at(0))), 8);
                    PutLE(p + 8, uint64_t(int64_t(s.v.at(1))), 8);
                    p += 16;
                    continue;
                }
                const int sb = SampleBytesOf(dt_);
                for (int a = 0; a < a_; ++a) {
                    if (IsComplexType(dt_))
                        EncodeSample(dt_, s.v.at(size_t(2 * a)), s.v.at(size_t(2 * a + 1)), p);
                    else
                        EncodeSample(dt_, s.v.at(size_t(a)), 0.0, p);
                    p += sb;
                }
            }
            for (size_t i : ids) {
                EncodeComponent(dtFloat32, stored_[i].offset, p);
                p += 4;
            }
        }
        written_ = true;
    }

    // Index record of stored record b (AppendSegments first).
    std::array<uint8_t, 24> IndexRecord(int64_t b) const {
        if (!written_) throw std::logic_error("AppendSegments first");
        return AsyncIndexRecord(int32_t(perRecord_[size_t(b)].size()), totals_[size_t(b)], positions_[size_t(b)]);
    }
    int64_t recordCount() const { return int64_t(perRecord_.size()); }

    // A value as a reader sees it: its time rebuilt from the record start
    // and the float32 offset.
    struct Seen {
        double time;
        std::vector<double> v;
    };
    // Values in the periods [first, last], in order: start <= time <= stop.
    std::vector<Seen> InPeriods(int first = 0, int last = -1) const {
        if (last < 0) last = int(tl_.periods().size()) - 1;
        std::vector<Seen> out;
        for (int e = first; e <= last; ++e) {
            const double t0 = double(tl_.periods()[size_t(e)].start) / rate_;
            const double t1 = double(tl_.periods()[size_t(e)].stop) / rate_;
            for (const Stored& s : stored_)
                if (s.time >= t0 && s.time <= t1) out.push_back({s.time, s.v});
        }
        return out;
    }

private:
    struct Stored {
        float offset;
        double time;
        std::vector<double> v;
        int64_t record;
    };
    Timeline tl_;
    int level_;
    double rate_;
    int dt_;
    int a_;
    std::vector<Stored> stored_;
    std::vector<std::vector<size_t>> perRecord_;
    std::vector<int64_t> positions_;
    std::vector<int64_t> totals_;
    bool written_ = false;
};

// "IBDATA<level>": `records` records of recordBytes; each part gets its
// statistics block at its offset and, for an asynchronous part, the index
// record right behind the statistics.
inline Bytes IBRecords(int64_t records, int32_t recordBytes, const std::vector<IBPart>& parts) {
    Bytes out(size_t(records) * size_t(recordBytes), 0);
    for (int64_t r = 0; r < records; ++r) {
        uint8_t* rec = out.data() + size_t(r) * size_t(recordBytes);
        for (const IBPart& p : parts) {
            const int sbytes = p.statistics ? StatsBlockBytes(p.isDouble, p.complexIB) : 0;
            const int at = p.asyncAt >= 0 ? p.asyncAt : sbytes;
            const int need = std::max(sbytes, p.async ? at + 24 : 0);
            if (p.offset + need > recordBytes) throw std::invalid_argument("IB part past record");
            if (p.statistics && p.stats) PutStats(rec + p.offset, p.stats(r), p.isDouble, p.complexIB);
            if (p.async && r < p.async->recordCount()) {
                const auto ix = p.async->IndexRecord(r);
                std::copy(ix.begin(), ix.end(), rec + p.offset + at);
            }
        }
    }
    return out;
}

// A channel's own IB stream: `lead` filler bytes, then one record per stored
// record of the level: the statistics block, then (asynchronous channels)
// the index record.
inline Bytes OwnIBStream(int64_t records, const IBPart& p, int64_t lead) {
    const int sbytes = p.statistics ? StatsBlockBytes(p.isDouble, p.complexIB) : 0;
    const int len = p.async ? (p.asyncAt >= 0 ? p.asyncAt : sbytes) + 24 : sbytes;
    Bytes out(size_t(lead), 0xEE);
    IBPart q = p;
    q.offset = 0;
    Bytes recs = IBRecords(records, len, {q});
    out.insert(out.end(), recs.begin(), recs.end());
    return out;
}

// ---- single values ------------------------------------------------------------------------

// "SVINFO" and "SVDATA2": 8-byte entries (position in SVDATA2, then length or
// presence) and the value bytes.
class SingleValues {
public:
    // A numeric value (the sample bytes) or a text (its characters); returns
    // the entry's offset in SVINFO (the channel's DBOffset).
    int32_t Add(const Bytes& valueBytes, int32_t lengthOrPresence) {
        const int32_t at = int32_t(info_.size());
        ByteWriter w;
        w.u32(uint32_t(data_.size())).i32(lengthOrPresence);
        info_.insert(info_.end(), w.bytes().begin(), w.bytes().end());
        data_.insert(data_.end(), valueBytes.begin(), valueBytes.end());
        return at;
    }
    int32_t AddNumber(int dataType, const std::vector<double>& components) {
        Bytes b;
        const int sb = SampleBytesOf(dataType);
        const size_t n = IsComplexType(dataType) ? components.size() / 2 : components.size();
        b.resize(n * size_t(sb));
        for (size_t i = 0; i < n; ++i) {
            if (IsComplexType(dataType))
                EncodeSample(dataType, components[2 * i], components[2 * i + 1], b.data() + i * size_t(sb));
            else
                EncodeSample(dataType, components[i], 0.0, b.data() + i * size_t(sb));
        }
        return Add(b, 1);
    }
    int32_t AddText(const std::string& text) { return Add(Bytes(text.begin(), text.end()), int32_t(text.size())); }
    // An entry that says no value is stored.
    int32_t AddEmpty() { return Add({}, 0); }
    const Bytes& info() const { return info_; }
    const Bytes& data() const { return data_; }

private:
    Bytes info_, data_;
};

// A single value in a channel's own stream: `lead` filler bytes, a presence
// byte, then the value (texts: an int32 length and the characters).
inline Bytes OwnSingleValue(int64_t lead, bool present, int dataType, const std::vector<double>& components,
                            const std::string& text = std::string()) {
    Bytes out(size_t(lead), 0xEE);
    out.push_back(present ? 1 : 0);
    if (dataType == dtTextValue) {
        ByteWriter w;
        w.i32(int32_t(text.size())).text(text);
        out.insert(out.end(), w.bytes().begin(), w.bytes().end());
        return out;
    }
    const int sb = SampleBytesOf(dataType);
    const size_t n = IsComplexType(dataType) ? components.size() / 2 : components.size();
    const size_t at = out.size();
    out.resize(at + n * size_t(sb));
    for (size_t i = 0; i < n; ++i) {
        if (IsComplexType(dataType))
            EncodeSample(dataType, components[2 * i], components[2 * i + 1], out.data() + at + i * size_t(sb));
        else
            EncodeSample(dataType, components[i], 0.0, out.data() + at + i * size_t(sb));
    }
    return out;
}

// ---- binary payloads ----------------------------------------------------------------------

// A binary channel's payload stream; Add returns the {position, length}
// components of the value that refers to the payload.
class BinaryPayloads {
public:
    std::vector<double> Add(const Bytes& payload) {
        const int64_t at = int64_t(bytes_.size());
        bytes_.insert(bytes_.end(), payload.begin(), payload.end());
        return {double(at), double(payload.size())};
    }
    const Bytes& bytes() const { return bytes_; }

private:
    Bytes bytes_;
};

}  // namespace qxkit

#endif
