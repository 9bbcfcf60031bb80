// CDataLoadEngine: the envelope of a channel over a time range. For each
// column of the range: the smallest and largest value, the first and last
// value with their times, and the count of values, exactly those the sample
// reads deliver. Statistics records answer for the parts of a column they
// cover wholly, the coarsest level first and finer levels toward the
// column's edges; raw samples are read only for the parts of records that an
// edge (of a column or of a storing period) cuts.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "DataLoadEngine/CDataLoadEngine.h"
#include "DataLoadEngine/CDataLoadEngineInternal.h"
#include "events/QXStartStopEvent.h"
#include "setup/CQXChannel.h"
#include "setup/CQXOfflineInfo.h"
#include "setup/CQXOnlineInfo.h"
#include "setup/CQXXMLHelper.h"
#include "streams/CBaseStream.h"
#include "common/LittleEndian.h"

using namespace qxengine;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Values read raw at a time: the scratch never grows beyond this.
constexpr int64_t kRawChunk = 65536;
// Raw pieces closer than this many values are read as one run: the values
// in between belong to columns too, and folding a value into its column
// twice changes nothing.
constexpr int64_t kRawGap = 512;
// Record runs of one level closer than this many bytes are read at once, up
// to kRecordRunBytes.
constexpr int64_t kRecordGapBytes = 16384;
constexpr int64_t kRecordRunBytes = int64_t(1) << 20;
// Statistics records read at a time in a recording without samples.
constexpr int kRecordChunk = 4096;

inline int64_t CeilDiv(int64_t a, int64_t b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); }
inline int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Times of base-rate positions exactly as the synchronous reads give them.
struct TimeBase {
    double rate = 1.0;
    double ext = 0.0;
    double operator()(int64_t x) const {
        double t = double(x) / rate;
        if (ext != 0.0) t = t * rate / ext;
        return t;
    }
    // The position of a time, up to rounding (the inverse of the above).
    double Position(double t) const { return ext != 0.0 ? t * ext : t * rate; }
};

// The delivered values of one storing period of a synchronous channel: n
// values at base-rate positions x0, x0 + d, ...; cum values of the periods
// before come first.
struct SyncRun {
    const QXStartStopEvent* pair;
    int64_t x0, n, cum;
};

inline void OpenColumn(QXEnvelopeColumn& c) {
    c.min = kInf;
    c.max = -kInf;
    c.first = c.last = c.first_time = c.last_time = kNaN;
    c.count = 0;
}

// A value that is not a number takes no part in the minimum and maximum.
inline void Fold(QXEnvelopeColumn& c, double lo, double hi) {
    if (lo < c.min) c.min = lo;
    if (hi > c.max) c.max = hi;
}

inline void CloseColumn(QXEnvelopeColumn& c) {
    if (c.count == 0) {
        OpenColumn(c);
        c.min = c.max = kNaN;
        return;
    }
    if (c.min > c.max) c.min = c.max = kNaN;  // only values that are not numbers
}

// Whether statistics stored in this precision hold every stored value of
// the channel exactly, so that the minimum and maximum of a record are
// those of its samples to the last bit.
bool StatisticsExact(const CQXChannel* ch, bool isDouble) {
    switch (ch->dataType) {
        case CQXChannel::UInt8:
        case CQXChannel::Int8:
        case CQXChannel::Int16:
        case CQXChannel::UInt16:
        case CQXChannel::Float32:
            return true;
        case CQXChannel::Int32:
        case CQXChannel::UInt32:
        case CQXChannel::Float64:
            return isDouble;
        default:
            return false;
    }
}

// A piece of a column answered by statistics records r0 .. r1 - 1 of one
// level.
struct RecordPiece {
    int64_t r0, r1;
    int column;
};

// Positions [k0, k1) of delivered values to read raw.
struct RawPiece {
    int64_t k0, k1;
};

}  // namespace

struct CDataLoadEngine::Envelope {
    CDataLoadEngine& eng;
    CQXChannel* ch;
    double t0, t1;
    int w;
    QXEnvelopeColumn* out;
    std::vector<double> edges;  // w + 1 column edges

    Envelope(CDataLoadEngine& e, CQXChannel* c, double a, double b, int columns, QXEnvelopeColumn* o)
        : eng(e), ch(c), t0(a), t1(b), w(columns), out(o), edges(size_t(columns) + 1) {
        for (int j = 0; j < w; ++j) edges[size_t(j)] = t0 + (t1 - t0) * double(j) / double(w);
        edges[size_t(w)] = t1;
        if (out)
            for (int j = 0; j < w; ++j) OpenColumn(out[j]);
    }

    // The column whose range holds time t, or -1.
    int ColumnOf(double t) const {
        if (!(t >= t0 && t < t1)) return -1;
        const int j = int(std::upper_bound(edges.begin(), edges.end(), t) - edges.begin()) - 1;
        return std::clamp(j, 0, w - 1);
    }

    // One delivered value of column j, in delivered order.
    void Take(int j, double v, double t) {
        QXEnvelopeColumn& c = out[j];
        Fold(c, v, v);
        if (c.count == 0) {
            c.first = v;
            c.first_time = t;
        }
        c.last = v;
        c.last_time = t;
        ++c.count;
    }

    int64_t Finish() {
        int64_t total = 0;
        for (int j = 0; j < w; ++j) {
            total += out[j].count;
            CloseColumn(out[j]);
        }
        return total;
    }

    // ---- synchronous channels ---------------------------------------------------------

    TimeBase tb;
    int64_t d = 1;
    std::vector<SyncRun> runs;
    std::vector<double> runLast;  // time of each run's last value

    // In a recording without samples the values are the statistics records
    // of the channel's first level, as the reduced reads walk them: each
    // period's run of records, a record shared with the period before taken
    // there, each at the start of its interval on the timeline. They are
    // laid out like samples: "positions" every R of the first level.
    bool records = false;

    void RecordRuns() {
        tb.rate = eng.setup->sampleRate;
        tb.ext = 0.0;  // record times do not follow an external clock
        runs.clear();
        runLast.clear();
        const int L = ch->getFirstOrigIBLevel();
        if (L < 0 || L > 5 || !(tb.rate > 0.0)) return;
        const int64_t R = eng.IBAbsRate(L);
        const int64_t BS = eng.setup->blockSize;
        d = R;
        int64_t cum = 0, prevLast = -1;
        for (int e = 0; e < eng.startStopCount; ++e) {
            const QXStartStopEvent& pr = eng.startStopList[e];
            const int64_t first = int64_t(int32_t((BS * pr.storedBlock[L]) / R));
            const int64_t r0 = std::max(prevLast + 1, first);
            const int64_t last =
                int64_t(int32_t((BS * pr.storedBlock[L] + R * (pr.endBlock[L] - pr.firstBlock[L] - 1)) / R));
            prevLast = last;
            if (last < r0) continue;
            const int64_t n = last - r0 + 1;
            // Stream record r is timeline record firstBlock + (r - first).
            const int64_t x0 = (pr.firstBlock[L] + (r0 - first)) * R;
            runs.push_back({&pr, x0, n, cum});
            runLast.push_back(tb(x0 + (n - 1) * d));
            cum += n;
        }
    }

    void SyncRuns() {
        if (records) return RecordRuns();
        tb.rate = eng.setup->sampleRate;
        tb.ext = eng.setup->externalClock;
        d = ch->srDiv;
        runs.clear();
        runLast.clear();
        CQXChannel* sc = ch->decodedFromParent ? ch->parent : ch;
        if (!sc || d < 1 || !(tb.rate > 0.0)) return;
        const bool own = !sc->InCommonStreams();
        // A stream of its own is read at its storage channel's divider, for
        // the positions as for the times.
        if (own) d = sc->srDiv;
        if (d < 1) return;
        const int64_t BS = eng.setup->blockSize;
        const int64_t stride = int64_t(sc->GetSampleBytes()) * std::max<int64_t>(1, sc->GetArraySize());
        if (BS <= 0 || stride <= 0) return;
        // Where the stored data end: the reads deliver nothing from there on.
        int64_t ownBase = 0, ownValues = 0, blocks = 0;
        if (own) {
            CQXOfflineInfo* oi = sc->offlineInfo;
            const int64_t size = eng.StreamSize(oi ? StreamOf(eng.container, oi->dbStreamName) : nullptr);
            ownBase = oi ? oi->posInDBStream : -1;
            if (ownBase < 0 || ownBase > size) return;
            ownValues = (size - ownBase) / stride;
        } else {
            const int64_t blockBytes = eng.DataBlockSize();
            if (!eng.dbDataStream || blockBytes <= 0) return;
            blocks = eng.dbDataSize / blockBytes;
        }
        const int64_t dS = sc->srDiv;
        const int64_t perPart = dS >= 1 ? BS / dS : 0;
        if (!own && perPart <= 0) return;
        int64_t cum = 0;
        for (int e = 0; e < eng.startStopCount; ++e) {
            const QXStartStopEvent& pr = eng.startStopList[e];
            int64_t x0, n, avail;
            if (own) {
                x0 = pr.startPos;
                n = (pr.stopPos - pr.startPos) / d;
                const int64_t firstIndex = (pr.storedBlock[0] * BS + pr.startRec.offset) / d;
                avail = firstIndex < 0 ? 0 : ownValues - firstIndex;
            } else {
                n = (pr.stopPos + d - 1) / d - (pr.startPos + d - 1) / d;
                const int64_t p0 = (int64_t(pr.startRec.offset) + d - 1) / d * d;
                x0 = int64_t(pr.startRec.block) * BS + p0;
                // Value i lies in stored block int32(storedBlock[0]) + (p0 + i d) / BS.
                const int64_t room = (blocks - int64_t(int32_t(pr.storedBlock[0]))) * BS - p0;
                // A negative start offset is damage: the read delivers nothing there.
                avail = pr.startRec.offset < 0 ? 0 : CeilDiv(room, d);
                // A block that does not hold a whole number of samples ends
                // the read at the first position past its part; the pattern
                // of positions in a block repeats within BS + 1 values.
                if (BS % d != 0 || d != dS)
                    for (int64_t i = 0; i < std::min({avail, n, BS + 1}); ++i)
                        if ((p0 + i * d) % BS / dS >= perPart) {
                            avail = i;
                            break;
                        }
            }
            if (n <= 0) continue;
            const bool cut = avail < n;
            n = std::clamp<int64_t>(avail, 0, n);
            if (n > 0) {
                runs.push_back({&pr, x0, n, cum});
                runLast.push_back(tb(x0 + (n - 1) * d));
                cum += n;
            }
            if (cut) return;  // the read ends where the stored data end
        }
    }

    // Values of run r with times below x.
    int64_t CountIn(const SyncRun& r, double x) const {
        const double g = (tb.Position(x) - double(r.x0)) / double(d);
        int64_t i;
        if (!(g > 0.0))
            i = 0;
        else if (g >= double(r.n))
            i = r.n;
        else
            i = int64_t(std::ceil(g));
        while (i > 0 && tb(r.x0 + (i - 1) * d) >= x) --i;
        while (i < r.n && tb(r.x0 + i * d) < x) ++i;
        return i;
    }

    // Delivered values with times below x.
    int64_t Before(double x) const {
        const size_t e = size_t(std::lower_bound(runLast.begin(), runLast.end(), x) - runLast.begin());
        if (e == runs.size()) return runs.empty() ? 0 : runs.back().cum + runs.back().n;
        return runs[e].cum + CountIn(runs[e], x);
    }

    // Statistics levels the envelope may use for this channel.
    struct Level {
        bool ok = false;
        int64_t R = 0;       // base-rate positions per record
        int64_t S = 0;       // bytes per record
        int64_t offset = 0;  // the channel's statistics in a record
        int64_t records = 0;
        CStream* stream = nullptr;  // the level's IB stream, its size, and
        int64_t size = 0;           // where its first record begins
        int64_t base = 0;
    };
    Level levels[6];
    int firstLevel = 0, topLevel = -1;
    bool isDouble = false;
    double scaleA = 1.0, scaleB = 0.0;
    std::vector<RecordPiece> recordPieces[6];
    std::vector<RawPiece> rawPieces;
    std::vector<int64_t> kEdge;  // delivered values before each column edge

    void ChooseLevels() {
        topLevel = -1;
        const bool own = !ch->InCommonStreams();
        if (ch->decodedFromParent || ch->GetArraySize() != 1 || (own ? !ch->offlineInfo : !ch->onlineInfo)) return;
        isDouble = ch->IsDoublePrecision();
        if (records) {
            // The values are statistics themselves; a coarser record holds
            // the extremes of the finer ones it covers.
            if (!ch->GetLinearScale(&scaleA, &scaleB)) scaleA = 1.0, scaleB = 0.0;
        } else {
            if (!ch->GetLinearScale(&scaleA, &scaleB)) return;
            if (!StatisticsExact(ch, isDouble)) return;
        }
        firstLevel = ch->getFirstOrigIBLevel();
        if (firstLevel < 0 || firstLevel > 5) return;
        const int64_t statBytes = StatSetBytes(isDouble);
        for (int L = firstLevel; L < 6; ++L) {
            Level& lv = levels[L];
            if (own) {
                // Streams of its own hold only this channel's records, one
                // after another from the entry's first position.
                // (The length of an asynchronous channel's own records above
                // its first level is not fixed: only the first is used.)
                const CQXOfflineInfo* oi = ch->offlineInfo;
                if (L >= oi->ibStreamCount || (ch->async && L > firstLevel)) break;
                lv.stream = StreamOf(eng.container, oi->ibStreamName[L]);
                lv.size = eng.StreamSize(lv.stream);
                lv.base = oi->posInIBStream[L];
                lv.S = OwnIBRecordBytes(ch);
                lv.offset = 0;
                if (lv.base < 0 || lv.base > lv.size) break;
            } else {
                lv.stream = eng.ibDataStreams[L];
                lv.size = eng.ibDataSizes[L];
                lv.base = 0;
                lv.S = eng.IBRecordSize(L);
                lv.offset = ch->onlineInfo->ibOffset[L];
            }
            if (!lv.stream || lv.S <= 0 || lv.offset < 0 || lv.offset > lv.S - statBytes) break;
            lv.R = eng.IBAbsRate(L);
            lv.records = (lv.size - lv.base) / lv.S;
            lv.ok = true;
            topLevel = L;
        }
    }

    // Stream record of timeline record T of level L in the run's period.
    int64_t StreamRecord(const SyncRun& r, int L, int64_t T) const {
        if (eng.storingMode == smMixed) return T;
        const QXStartStopEvent& pr = *r.pair;
        const int64_t base = int64_t(int32_t((eng.setup->blockSize * pr.storedBlock[L]) / levels[L].R));
        return base + (T - pr.firstBlock[L]);
    }

    void Raw(const SyncRun& r, int64_t p, int64_t q) {
        const int64_t a = std::clamp<int64_t>(CeilDiv(p - r.x0, d), 0, r.n);
        const int64_t b = std::clamp<int64_t>(CeilDiv(q - r.x0, d), 0, r.n);
        if (a < b) rawPieces.push_back({r.cum + a, r.cum + b});
    }

    // Covers base-rate positions [p, q) of run r in column j: whole records
    // of level L and below, raw values for the rest.
    void Cover(const SyncRun& r, int64_t p, int64_t q, int L, int j) {
        if (p >= q) return;
        if (L < firstLevel || !levels[L].ok) {
            Raw(r, p, q);
            return;
        }
        const int64_t R = levels[L].R;
        const int64_t a = CeilDiv(p, R) * R;
        const int64_t b = FloorDiv(q, R) * R;
        if (a >= b) {
            Cover(r, p, q, L - 1, j);
            return;
        }
        Cover(r, p, a, L - 1, j);
        // The records the stream holds; the others are covered finer.
        int64_t T0 = a / R, T1 = b / R;
        const int64_t r0 = StreamRecord(r, L, T0);
        if (r0 < 0) T0 = std::min(T1, T0 - r0);
        const int64_t r1 = StreamRecord(r, L, T1);
        if (r1 > levels[L].records) T1 = std::max(T0, T1 - (r1 - levels[L].records));
        Cover(r, a, T0 * R, L - 1, j);
        if (T0 < T1) recordPieces[L].push_back({StreamRecord(r, L, T0), StreamRecord(r, L, T1), j});
        Cover(r, T1 * R, b, L - 1, j);
        Cover(r, b, q, L - 1, j);
    }

    // Time of delivered value k, as the read gives it.
    double TimeAt(int64_t k) const {
        const size_t e = size_t(std::upper_bound(runs.begin(), runs.end(), k,
                                                 [](int64_t x, const SyncRun& r) { return x < r.cum; }) -
                                runs.begin()) - 1;
        return tb(runs[e].x0 + (k - runs[e].cum) * d);
    }

    // Folds delivered values k0 .. k0 + n - 1 into their columns.
    void FoldValues(int64_t k0, const double* v, int64_t n, int& jc) {
        for (int64_t i = 0; i < n;) {
            const int64_t k = k0 + i;
            while (jc < w && kEdge[size_t(jc) + 1] <= k) ++jc;
            if (jc >= w) return;
            const int64_t kA = kEdge[size_t(jc)], kB = kEdge[size_t(jc) + 1];
            if (k < kA) {
                i += std::min(kA - k, n - i);
                continue;
            }
            // The values of this column in the run, in one loop.
            const int64_t m = std::min(kB - k, n - i);
            QXEnvelopeColumn& c = out[jc];
            double lo = c.min, hi = c.max;
            for (int64_t q = i; q < i + m; ++q) {
                lo = v[q] < lo ? v[q] : lo;
                hi = v[q] > hi ? v[q] : hi;
            }
            c.min = lo;
            c.max = hi;
            if (k == kA) {
                c.first = v[i];
                c.first_time = TimeAt(k);
            }
            if (k + m == kB) {
                c.last = v[i + m - 1];
                c.last_time = TimeAt(kB - 1);
            }
            i += m;
        }
    }

    // Folds records k0 .. k0 + n - 1 (of the first level) into their
    // columns: extremes from each, first and last its average.
    void FoldRecords(int64_t k0, const QXReducedValue* v, int64_t n, int& jc) {
        for (int64_t i = 0; i < n; ++i) {
            const int64_t k = k0 + i;
            while (jc < w && kEdge[size_t(jc) + 1] <= k) ++jc;
            if (jc >= w) return;
            if (k < kEdge[size_t(jc)] || std::isnan(v[i].time_stamp)) continue;  // not read
            QXEnvelopeColumn& c = out[jc];
            Fold(c, v[i].min, v[i].max);
            if (k == kEdge[size_t(jc)]) {
                c.first = v[i].ave;
                c.first_time = v[i].time_stamp;
            }
            if (k == kEdge[size_t(jc) + 1] - 1) {
                c.last = v[i].ave;
                c.last_time = v[i].time_stamp;
            }
        }
    }

    void ReadRaw() {
        if (rawPieces.empty()) return;
        std::sort(rawPieces.begin(), rawPieces.end(), [](const RawPiece& x, const RawPiece& y) { return x.k0 < y.k0; });
        std::vector<double> values;
        std::vector<QXReducedValue> recs;
        int number = ch->number;
        int jc = 0;
        auto readRun = [&](int64_t k0, int64_t k1) {
            if (records) {
                for (int64_t pos = k0; pos < k1; pos += kRecordChunk) {
                    const int m = int(std::min<int64_t>(kRecordChunk, k1 - pos));
                    recs.assign(size_t(m), QXReducedValue{kNaN, kNaN, kNaN, kNaN, kNaN});
                    eng.GetReducedValuesBlock(&number, 1, int(pos), m, firstLevel, ReducedOut::Records(recs.data()));
                    FoldRecords(pos, recs.data(), m, jc);
                }
                return;
            }
            for (int64_t pos = k0; pos < k1;) {
                const int64_t m = std::min(kRawChunk, k1 - pos);
                values.resize(size_t(m));
                const int64_t got = eng.GetSamples(ch, pos, int(m), values.data(), nullptr, Scaled);
                FoldValues(pos, values.data(), got, jc);
                if (got < m) return;  // the stored data end there
                pos += m;
            }
        };
        RawPiece run = rawPieces[0];
        for (size_t i = 1; i < rawPieces.size(); ++i) {
            const RawPiece& p = rawPieces[i];
            if (p.k0 <= run.k1 + kRawGap) {
                run.k1 = std::max(run.k1, p.k1);
                continue;
            }
            readRun(run.k0, run.k1);
            run = p;
        }
        readRun(run.k0, run.k1);
    }

    void ReadRecords(int L) {
        std::vector<RecordPiece>& pieces = recordPieces[L];
        if (pieces.empty()) return;
        std::sort(pieces.begin(), pieces.end(), [](const RecordPiece& x, const RecordPiece& y) { return x.r0 < y.r0; });
        const Level& lv = levels[L];
        CStream* s = lv.stream;
        const int64_t size = lv.size;
        const int64_t runRecords = std::max<int64_t>(1, kRecordRunBytes / lv.S);
        const int64_t gapRecords = kRecordGapBytes / lv.S;
        std::vector<char>& buf = eng.recordBuffer;
        const double a = scaleA, b = scaleB;
        const bool dbl = isDouble;
        auto fold = [&](const RecordPiece& pc, const char* data, int64_t g0) {
            QXEnvelopeColumn& c = out[pc.column];
            for (int64_t rr = pc.r0; rr < pc.r1; ++rr) {
                const char* p = data + (rr - g0) * lv.S + lv.offset;
                const double mn = dbl ? LeF64(p) : double(LeF32(p));
                const double mx = dbl ? LeF64(p + 8) : double(LeF32(p + 4));
                double lo = mn * a + b, hi = mx * a + b;
                if (hi < lo) std::swap(lo, hi);  // a negative scale
                Fold(c, lo, hi);
            }
        };
        for (size_t i = 0; i < pieces.size();) {
            const RecordPiece& first = pieces[i];
            if (first.r1 - first.r0 > runRecords) {
                // A long piece alone, a run of records at a time.
                for (int64_t r = first.r0; r < first.r1; r += runRecords) {
                    const int64_t n = std::min(runRecords, first.r1 - r);
                    char* data = Room(buf, n * lv.S);
                    if (ReadInside(s, size, lv.base + r * lv.S, data, n * lv.S))
                        fold({r, r + n, first.column}, data, r);
                }
                ++i;
                continue;
            }
            // Pieces read together: [g0, g1) of the stream's records.
            const int64_t g0 = first.r0;
            int64_t g1 = first.r1;
            size_t k = i + 1;
            while (k < pieces.size() && pieces[k].r0 <= g1 + gapRecords && pieces[k].r1 - g0 <= runRecords)
                g1 = std::max(g1, pieces[k++].r1);
            const int64_t n = g1 - g0;
            char* data = Room(buf, n * lv.S);
            if (ReadInside(s, size, lv.base + g0 * lv.S, data, n * lv.S))
                for (size_t q = i; q < k; ++q) fold(pieces[q], data, g0);
            i = k;
        }
    }

    int64_t Sync() {
        SyncRuns();
        kEdge.resize(size_t(w) + 1);
        for (int j = 0; j <= w; ++j) kEdge[size_t(j)] = Before(edges[size_t(j)]);
        ChooseLevels();
        size_t e = 0;
        for (int j = 0; j < w; ++j) {
            const int64_t kA = kEdge[size_t(j)], kB = kEdge[size_t(j) + 1];
            out[j].count = kB - kA;
            if (kA >= kB) continue;
            if (topLevel < 0) {
                rawPieces.push_back({kA, kB});
                continue;
            }
            if (records) {
                // The first and last are those of the records themselves.
                rawPieces.push_back({kA, kA + 1});
                rawPieces.push_back({kB - 1, kB});
            }
            while (e < runs.size() && runs[e].cum + runs[e].n <= kA) ++e;
            for (size_t q = e; q < runs.size() && runs[q].cum < kB; ++q) {
                const SyncRun& r = runs[q];
                const int64_t a = std::max<int64_t>(kA - r.cum, 0);
                const int64_t b = std::min<int64_t>(kB - r.cum, r.n);
                if (a >= b) continue;
                // Records count only where they lie wholly inside the period.
                // (Records stand for themselves: their run is what counts.)
                const int64_t lo = r.x0 + a * d;
                const int64_t hi = records ? r.x0 + b * d : std::min(r.x0 + b * d, r.pair->stopPos);
                if (!records && lo < r.pair->startPos) {
                    Raw(r, lo, hi);
                    continue;
                }
                Cover(r, lo, hi, topLevel, j);
            }
        }
        for (int L = 0; L < 6; ++L) ReadRecords(L);
        ReadRaw();
        if (!records) ReadEdges();
        return Finish();
    }

    // The first and last values of the columns the raw reads did not reach,
    // each read alone with exactly its bytes (the edges of neighbouring
    // columns lie in different blocks, a run would read what lies between).
    void ReadEdges() {
        for (int j = 0; j < w; ++j) {
            const int64_t kA = kEdge[size_t(j)], kB = kEdge[size_t(j) + 1];
            if (kA >= kB) continue;
            QXEnvelopeColumn& c = out[j];
            double v, t;
            if (std::isnan(c.first_time) && eng.GetScaledSample(ch, kA, &v, &t) == 1) {
                Fold(c, v, v);
                c.first = v;
                c.first_time = TimeAt(kA);
            }
            if (std::isnan(c.last_time) && eng.GetScaledSample(ch, kB - 1, &v, &t) == 1) {
                Fold(c, v, v);
                c.last = v;
                c.last_time = TimeAt(kB - 1);
            }
        }
    }

    // ---- asynchronous channels -----------------------------------------------------------

    AsyncSource src;
    bool srcOk = false;

    void OpenAsync() { srcOk = eng.SetupAsyncSource(ch, src); }

    double RecordTime(const QXStartStopEvent& pr, int64_t b) const {
        return eng.RecordStartTime(pr, src.level, b, eng.storingMode == smMixed, src.level);
    }

    // The records [b0, b1] of a pair that the stream holds (b0 > b1: none).
    void PairRecords(const QXStartStopEvent& pr, int64_t& b0, int64_t& b1) {
        int bFirst, bLast;
        eng.getChBlockNoForStartStopEvent(pr, ch, bFirst, bLast);
        b0 = std::max(bFirst, 0);
        b1 = std::min<int64_t>(bLast, src.RecordCount() - 1);
    }

    // The last record of [b0, b1] that starts at or before t; b0 when none does.
    int64_t RecordAt(const QXStartStopEvent& pr, int64_t b0, int64_t b1, double t) const {
        int64_t lo = b0, hi = b1;
        while (lo < hi) {
            const int64_t mid = lo + (hi - lo + 1) / 2;
            if (RecordTime(pr, mid) <= t)
                lo = mid;
            else
                hi = mid - 1;
        }
        return lo;
    }

    // Index record b: count n, running total, segment position. False when
    // it lies outside the index stream or is damaged.
    bool IndexRecord(int64_t b, int64_t& n, int64_t& total, int64_t& seg) const {
        char rec[kAsyncIndexRecordBytes];
        if (b < 0 || !ReadInside(src.index, src.indexSize, src.recBase + b * src.recStride, rec, kAsyncIndexRecordBytes))
            return false;
        return ParseIndex(rec, n, total, seg);
    }

    bool ParseIndex(const char* rec, int64_t& n, int64_t& total, int64_t& seg) const {
        n = Le32(rec + kAsyncIndexCount);
        total = std::clamp<int64_t>(Le64(rec + kAsyncIndexTotal), 0, kCountCap);
        seg = OffsetInside(src.dataSize, src.dataBase, Le64(rec + kAsyncIndexPosition), 1);
        const int64_t entryBytes = src.arraySize * src.sampleBytes + kAsyncTimeOffsetBytes;
        return n >= 0 && src.data && n <= src.dataSize / entryBytes && Inside(src.dataSize, seg, n * entryBytes);
    }

    // Values of the channel's records up to the pair's record that holds t,
    // with times below t (at or below t when `inclusive`).
    int64_t CountBelow(const QXStartStopEvent& pr, int64_t b0, int64_t b1, double t, bool inclusive) {
        const int64_t b = RecordAt(pr, b0, b1, t);
        int64_t n, total, seg;
        if (!IndexRecord(b, n, total, seg)) return 0;
        float* offs = Room(eng.timeBuffer, std::max<int64_t>(n, 1));
        if (n > 0 && !ReadExact(src.data, seg + n * src.arraySize * src.sampleBytes, offs, n * kAsyncTimeOffsetBytes))
            return std::max<int64_t>(total - n, 0);
        const double rt = RecordTime(pr, b);
        int64_t c = 0;
        for (int64_t i = 0; i < n; ++i) {
            const double ti = rt + double(offs[i]);
            if (inclusive ? ti <= t : ti < t) ++c;
        }
        return std::max<int64_t>(total - n + c, 0);
    }

    // Delivered values with times below x.
    int64_t AsyncBefore(double x) {
        if (!srcOk) return 0;
        int64_t result = 0;
        for (int e = 0; e < eng.startStopCount; ++e) {
            const QXStartStopEvent& pr = eng.startStopList[e];
            const double tStart = eng.getEventStartTime(pr);
            const double tStop = eng.getEventStopTime(pr);
            if (!(x > tStart)) break;  // this period and the later ones hold no value before x
            int64_t b0, b1;
            PairRecords(pr, b0, b1);
            if (b0 > b1) continue;
            const int64_t below = CountBelow(pr, b0, b1, tStart, false);
            const int64_t upTo = x > tStop ? CountBelow(pr, b0, b1, tStop, true) : CountBelow(pr, b0, b1, x, false);
            result += std::clamp<int64_t>(upTo - below, 0, kCountCap);
        }
        return result;
    }

    // Reads the values of the records that can hold times in [t0, t1), and
    // takes those the read delivers (inside their period) into their columns.
    // Statistics of the asynchronous records: where they lie in the index
    // stream, and how far past its start a record's values can lie (its
    // length, and the rounding of the float32 time offsets).
    bool statsOk = false;
    int64_t statsBase = 0;
    int statBytes = 0;
    double span = 0.0;
    // Per column: the record whose last value is the column's last, still to
    // be read (segment, count, record time); seg -1 when none.
    struct Pending {
        int64_t seg = -1, n = 0;
        double rt = 0.0;
    };
    std::vector<Pending> pending;

    void AsyncStatistics() {
        statsOk = false;
        CQXChannel* sc = src.sc;
        if (sc != ch || src.arraySize != 1 || src.complex || src.binary || ch->portChannel || sc->getOnlyIBTimeStamp())
            return;
        if (!ch->GetLinearScale(&scaleA, &scaleB)) return;
        isDouble = sc->IsDoublePrecision();
        if (!StatisticsExact(ch, isDouble)) return;
        const int64_t a = eng.CalculateReducedRecAsyncOffset(sc);
        statBytes = StatSetBytes(isDouble);
        if (a < statBytes || src.recBase < a) return;
        statsBase = src.recBase - a;
        span = double(src.rate) / eng.setup->sampleRate * (1.0 + 1.0 / 1048576.0);
        pending.assign(size_t(w), Pending{});
        statsOk = true;
    }

    // Reads value i of a segment of n values and its time; false when it
    // cannot be read.
    bool SegmentValue(int64_t seg, int64_t n, int64_t i, double rt, ValueOut vo, double& v, double& t) {
        char buf[16];
        float off;
        const int64_t vb = src.sampleBytes;
        if (vb > int64_t(sizeof buf) || !ReadExact(src.data, seg + i * vb, buf, vb) ||
            !ReadExact(src.data, seg + n * vb + i * kAsyncTimeOffsetBytes, &off, sizeof off))
            return false;
        vo.data = reinterpret_cast<char*>(&v);
        DecodeValues(ch, buf, src.sampleBytes, 1, vo);
        t = rt + double(off);
        return true;
    }

    // The n values of a record inside column j, from its statistics; its
    // first value is read when it is the column's first.
    bool TakeRecord(int j, const char* st, int64_t n, int64_t seg, double rt, const ValueOut& vo) {
        QXEnvelopeColumn& c = out[j];
        if (c.count == 0) {
            double v, t;
            if (!SegmentValue(seg, n, 0, rt, vo, v, t)) return false;
            c.first = v;
            c.first_time = t;
        }
        const double mn = isDouble ? LeF64(st) : double(LeF32(st));
        const double mx = isDouble ? LeF64(st + 8) : double(LeF32(st + 4));
        double lo = mn * scaleA + scaleB, hi = mx * scaleA + scaleB;
        if (hi < lo) std::swap(lo, hi);  // a negative scale
        Fold(c, lo, hi);
        c.count += n;
        pending[size_t(j)] = {seg, n, rt};
        return true;
    }

    int64_t Async() {
        OpenAsync();
        if (!srcOk) return Finish();
        const int64_t valueBytes = src.arraySize * src.sampleBytes;
        const int64_t entryBytes = valueBytes + kAsyncTimeOffsetBytes;
        ValueOut vo;
        vo.scale = Scaled;
        vo.complex = src.complex;
        vo.binary = src.binary;
        vo.portMessages = ch->portChannel;
        AsyncStatistics();
        std::vector<double> values;
        std::vector<char> segment, window;
        // A window starts at a record's statistics (or its index record) and
        // ends with the index record of its last.
        const int64_t winBase = statsOk ? statsBase : src.recBase;
        const int64_t winTail = (src.recBase - winBase) + kAsyncIndexRecordBytes;
        const int64_t windowRecords = std::max<int64_t>(1, (int64_t(1) << 16) / std::max<int64_t>(src.recStride, 1));
        const int64_t recCount = src.RecordCount();
        int64_t winFirst = 0, winCount = 0;
        for (int e = 0; e < eng.startStopCount; ++e) {
            const QXStartStopEvent& pr = eng.startStopList[e];
            const double tStart = eng.getEventStartTime(pr);
            const double tStop = eng.getEventStopTime(pr);
            if (tStop < t0) continue;
            if (!(tStart < t1)) break;
            int64_t b0, b1;
            PairRecords(pr, b0, b1);
            if (b0 > b1) continue;
            // One record before the one that holds t0, in case rounding put
            // a value of it past its end.
            const int64_t first = std::max(b0, RecordAt(pr, b0, b1, t0) - 1);
            const int64_t last = RecordAt(pr, b0, b1, t1);
            for (int64_t b = first; b <= last; ++b) {
                int64_t n, total, seg;
                // The records' statistics and index records are read a
                // window of records at a time.
                if (b < winFirst || b >= winFirst + winCount) {
                    const int64_t m = std::min(recCount - b, windowRecords);
                    if (m <= 0 || !ReadInside(src.index, src.indexSize, winBase + b * src.recStride,
                                              Room(window, (m - 1) * src.recStride + winTail),
                                              (m - 1) * src.recStride + winTail))
                        break;  // outside the index stream: this period ends here
                    winFirst = b;
                    winCount = m;
                }
                const char* rec = window.data() + (b - winFirst) * src.recStride;
                if (!ParseIndex(rec + (winTail - kAsyncIndexRecordBytes), n, total, seg)) break;  // damaged
                if (n == 0) continue;
                const double rt = RecordTime(pr, b);
                // A record whose interval lies inside the period and inside
                // one column answers with its statistics: all its values are
                // delivered there.
                if (statsOk) {
                    const int j = ColumnOf(rt);
                    const double end = rt + span;
                    if (j >= 0 && rt >= tStart && end <= tStop && end < edges[size_t(j) + 1] &&
                        TakeRecord(j, rec, n, seg, rt, vo))
                        continue;
                }
                // A segment is read whole when it is small, else a piece of
                // values and their time offsets at a time.
                for (int64_t i0 = 0; i0 < n; i0 += kRawChunk) {
                    const int64_t m = std::min(kRawChunk, n - i0);
                    char* buf = Room(segment, m * entryBytes);
                    const float* offs = reinterpret_cast<const float*>(buf + m * valueBytes);
                    if (m == n ? !ReadExact(src.data, seg, buf, n * entryBytes)
                               : !ReadExact(src.data, seg + i0 * valueBytes, buf, m * valueBytes) ||
                                     !ReadExact(src.data, seg + n * valueBytes + i0 * kAsyncTimeOffsetBytes,
                                                buf + m * valueBytes, m * kAsyncTimeOffsetBytes))
                        return Finish();  // unreadable: the read ends here too
                    double* v = Room(values, m);
                    vo.data = reinterpret_cast<char*>(v);
                    DecodeValues(ch, buf, src.sampleBytes, m, vo);
                    for (int64_t i = 0; i < m; ++i) {
                        float off;
                        std::memcpy(&off, offs + i, sizeof off);
                        const double t = rt + double(off);
                        if (t < tStart || t > tStop) continue;  // not delivered
                        const int j = ColumnOf(t);
                        if (j < 0) continue;
                        Take(j, v[i], t);
                        if (statsOk) pending[size_t(j)].seg = -1;
                    }
                }
            }
        }
        // The last values that records answered for.
        if (statsOk)
            for (int j = 0; j < w; ++j) {
                const Pending& p = pending[size_t(j)];
                double v, t;
                if (p.seg >= 0 && SegmentValue(p.seg, p.n, p.n - 1, p.rt, vo, v, t)) {
                    out[j].last = v;
                    out[j].last_time = t;
                }
            }
        return Finish();
    }

    // ---- single values ---------------------------------------------------------------------

    int64_t Single() {
        double v = kNaN, t = kNaN;
        // A value not stored is no value delivered.
        if (eng.SingleValueImpl(ch, &v, &t, Scaled, 1, false) == 1) {
            const int j = ColumnOf(t);
            if (j >= 0) Take(j, v, t);
        }
        return Finish();
    }

    // ---- recordings without samples ---------------------------------------------------------

    // The statistics records of the channel's first level, as the reduced
    // reads deliver them, each at its time.
    int64_t FromRecords() {
        int n = 0;
        double interval = 0.0;
        eng.GetReducedValuesCount(ch, &n, &interval);
        if (n <= 0) return Finish();
        const int L = ch->getFirstOrigIBLevel();
        // The block read refuses a level without a common stream.
        const bool block = ch->InCommonStreams() && L >= 0 && L <= 5 && eng.ibDataStreams[L] && eng.IBRecordSize(L) > 0;
        int number = ch->number;
        auto read = [&](int start, int count, QXReducedValue* v) -> int64_t {
            if (block) {
                eng.GetReducedValuesBlock(&number, 1, start, count, L, ReducedOut::Records(v));
                return count;
            }
            return eng.GetReducedValues(ch, start, count, ReducedOut::Records(v));
        };
        // The first record at or after t0: record times grow with the number.
        int lo = 0, hi = n;
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            QXReducedValue v;
            v.time_stamp = kNaN;
            read(mid, 1, &v);
            if (v.time_stamp < t0)
                lo = mid + 1;
            else
                hi = mid;
        }
        std::vector<QXReducedValue> chunk(size_t(std::min(n - lo, kRecordChunk)));
        for (int g = lo; g < n;) {
            const int m = std::min(n - g, kRecordChunk);
            for (int i = 0; i < m; ++i) chunk[size_t(i)].time_stamp = kNaN;
            read(g, m, chunk.data());
            // Records past the stream's end are not read: a count that the
            // stream cannot hold (a damaged file) ends the walk there.
            if (std::isnan(chunk[0].time_stamp)) break;
            for (int i = 0; i < m; ++i) {
                const QXReducedValue& v = chunk[size_t(i)];
                if (!(v.time_stamp < t1)) return Finish();
                const int j = ColumnOf(v.time_stamp);
                if (j < 0) continue;
                QXEnvelopeColumn& c = out[j];
                Fold(c, v.min, v.max);
                if (c.count == 0) {
                    c.first = v.ave;
                    c.first_time = v.time_stamp;
                }
                c.last = v.ave;
                c.last_time = v.time_stamp;
                ++c.count;
            }
            g += m;
        }
        return Finish();
    }
};

int32_t CDataLoadEngine::GetEnvelope(CQXChannel* ch, double t0, double t1, int columns, QXEnvelopeColumn* out) {
    if (!ch || !setup || columns <= 0 || !out) return 0;
    Envelope env(*this, ch, t0, t1, columns, out);
    int32_t flags = 0;
    int64_t total;
    if (ch->singleValue) {
        total = env.Single();
    } else if (storingMode == smReduced) {
        flags |= efFromRecords;
        // Records by their levels, from the common streams or from streams
        // of the channel's own; any other channel record by record.
        const int L = ch->getFirstOrigIBLevel();
        const bool readable = ch->InCommonStreams() ? ch->onlineInfo && L >= 0 && L <= 5 && ibDataStreams[L] &&
                                                          IBRecordSize(L) > 0
                                                    : ch->offlineInfo && L >= 0 && L <= 5;
        if (readable && !ch->decodedFromParent && !ch->getOnlyIBTimeStamp()) {
            env.records = true;
            total = env.Sync();
        } else {
            total = env.FromRecords();
        }
    } else if (ch->async) {
        total = env.Async();
    } else {
        total = env.Sync();
    }
    if (total <= int64_t(columns) * 4) flags |= efFewValues;
    return flags;
}

void CDataLoadEngine::GetSampleRange(CQXChannel* ch, double t0, double t1, int64_t& first, int64_t& count) {
    first = 0;
    count = 0;
    if (!ch || !setup || !(t0 <= t1)) return;
    if (ch->singleValue) {
        // Whether the one value is delivered, and its time: one element is
        // decoded (a complex one fills 16 bytes), whatever the array size.
        alignas(16) char v[32];
        double t = kNaN;
        // A value not stored is no value delivered.
        if (ch->dataType != CQXChannel::BinaryRef && SingleValueImpl(ch, v, &t, Scaled, 1, false) == 1) {
            if (t < t0)
                first = 1;
            else
                count = t < t1 ? 1 : 0;
        }
        return;
    }
    if (storingMode == smReduced) return;  // no samples
    Envelope env(*this, ch, t0, t1, 1, nullptr);
    if (ch->async) {
        env.OpenAsync();
        first = env.AsyncBefore(t0);
        count = std::max<int64_t>(env.AsyncBefore(t1) - first, 0);
        return;
    }
    env.SyncRuns();
    first = env.Before(t0);
    count = std::max<int64_t>(env.Before(t1) - first, 0);
}
