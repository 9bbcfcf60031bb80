// Statistics of IB records as a recording program computes them while it
// measures: over every value of the record's interval on the timeline,
// whether storing ran there or not. A record that a storing start or stop
// cuts therefore also holds values that were never stored, which is what a
// reader that uses statistics must allow for.
//
//   rec.periods = {{0, 5000}, {7300, 9000}};
//   auto value = [](int64_t x, int) { return double(x % 97); };
//   rec.Sync(ch, value, qxkit::MeasuredSyncStats(rec.timeline(), qxkit::dtInt16, 1, value));
//
// The timeline given must be the recording's (its periods set first).
#ifndef QX_KIT_STATISTICS_H
#define QX_KIT_STATISTICS_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "kit/DataStreams.h"
#include "kit/Recording.h"

namespace qxkit {

// Running statistics of a set of stored values.
struct StatsSum {
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();
    double sum = 0.0, squares = 0.0;
    int64_t n = 0;
    void add(double v) {
        min = std::min(min, v);
        max = std::max(max, v);
        sum += v;
        squares += v * v;
        ++n;
    }
    void add(const StatsSum& o) {
        min = std::min(min, o.min);
        max = std::max(max, o.max);
        sum += o.sum;
        squares += o.squares;
        n += o.n;
    }
    // An interval without values stores zeros.
    Stats stats() const {
        if (n == 0) return Stats{0.0, 0.0, 0.0, 0.0};
        return Stats{min, max, sum / double(n), std::sqrt(squares / double(n))};
    }
};

// Statistics of timeline records, level 0 from the values, each higher
// level from the records of the level below; computed once each.
class MeasuredRecords {
public:
    using Level0 = std::function<StatsSum(int64_t begin, int64_t end)>;  // base-rate positions
    MeasuredRecords(const Timeline& tl, Level0 level0) : tl_(tl), level0_(std::move(level0)) {}

    const StatsSum& at(int level, int64_t timelineRecord) {
        auto& cache = cache_[level];
        auto it = cache.find(timelineRecord);
        if (it != cache.end()) return it->second;
        StatsSum s;
        if (level == 0) {
            const int64_t W = tl_.recordLength(0);
            s = level0_(timelineRecord * W, (timelineRecord + 1) * W);
        } else {
            for (int64_t k = 0; k < tl_.ibRate(); ++k) s.add(at(level - 1, timelineRecord * tl_.ibRate() + k));
        }
        return cache.emplace(timelineRecord, s).first->second;
    }
    Stats stored(int level, int64_t storedRecord) {
        return at(level, tl_.stored(level).at(size_t(storedRecord))).stats();
    }

private:
    Timeline tl_;
    Level0 level0_;
    std::map<int64_t, StatsSum> cache_[6];
};

// A synchronous channel: the values at the multiples of srDiv, as stored
// in `dataType`.
inline LevelStatsFn MeasuredSyncStats(const Timeline& tl, int dataType, int srDiv, ValueFn value) {
    auto m = std::make_shared<MeasuredRecords>(tl, [=](int64_t begin, int64_t end) {
        StatsSum s;
        for (int64_t x = (begin + srDiv - 1) / srDiv * srDiv; x < end; x += srDiv)
            s.add(StoredComponent(dataType, value(x, 0)));
        return s;
    });
    return [m](int level, int64_t r) { return m->stored(level, r); };
}

// An asynchronous channel: the values whose times lie in the record's
// interval (the record the kit stores them in), as stored in `dataType`.
inline LevelStatsFn MeasuredAsyncStats(const Timeline& tl, double sampleRate, int dataType,
                                       std::vector<AsyncValue> values) {
    std::stable_sort(values.begin(), values.end(),
                     [](const AsyncValue& x, const AsyncValue& y) { return x.time < y.time; });
    auto m = std::make_shared<MeasuredRecords>(tl, [=](int64_t begin, int64_t end) {
        StatsSum s;
        const double tb = double(begin) / sampleRate, te = double(end) / sampleRate;
        auto it = std::lower_bound(values.begin(), values.end(), tb,
                                   [](const AsyncValue& v, double t) { return v.time < t; });
        for (; it != values.end() && it->time < te; ++it) s.add(StoredComponent(dataType, it->v.at(0)));
        return s;
    });
    return [m](int level, int64_t r) { return m->stored(level, r); };
}

}  // namespace qxkit

#endif
