// CSV: numeric channels as rows of text, by default every channel of the
// channel list with one value per sample. Channels that are synchronous at
// one rate and deliver alike share one time column (the wide form: time,
// then one column per channel); otherwise, or when asked, the rows are
// channel,time,value (the long form). Every number is written in the one
// number format of FormatNumber.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "QXExport.h"
#include "Writers.h"
#include "host/ChannelCatalogue.h"
#include "host/Host.h"

namespace qxexport {

namespace {

// A numeric column as the chunked reads take it.
ExportChannel Column(const qxhost::CatalogueEntry& c, int64_t count) {
    ExportChannel e;
    e.index = c.index();
    e.name = c.name;
    e.kind = ChannelKind::Numeric;
    e.chType = c.kind;
    e.count = count;
    e.listPos = c.list == qxhost::ChannelList::Channel ? c.position : -1;
    e.sampleBytes = c.sampleBytes;
    return e;
}

// The rate the wide form compares: that of a member of the channel list in a
// file with a storing period; NaN otherwise.
double ColumnRate(CQXDataReader& r, const qxhost::CatalogueEntry& c) {
    if (c.list != qxhost::ChannelList::Channel || r.QXGetTriggerDataTriggerCountF() < 1) return NAN;
    return qxhost::Host(r).ChannelRate(c.index());
}

// What a read of two samples from the last counted one delivers: 1 when the
// reads deliver exactly the count, 2 with a value at a storing stop beyond
// it, 0 when they deliver fewer.
int TailDelivered(CQXDataReader& r, const ExportChannel& c) {
    if (c.count <= 0) return 0;
    std::vector<double> times, values;
    return ReadNumeric(r, c, c.count - 1, 2, times, values);
}

// Buffered text output over a FILE*; a failed write is remembered and
// reported once at the end.
class TextOut {
public:
    explicit TextOut(FILE* f) : f_(f) { buf_.reserve(kFlushAt + 4096); }
    TextOut& str(const std::string& s) { buf_ += s; return maybeFlush(); }
    TextOut& ch(char c) { buf_ += c; return maybeFlush(); }
    TextOut& num(double v) {
        char b[32];
        buf_.append(b, FormatNumber(v, b));
        return maybeFlush();
    }
    // Writes what is buffered; false when any write failed.
    bool flush() {
        write();
        return !failed_ && std::fflush(f_) == 0;
    }

private:
    static constexpr size_t kFlushAt = 1 << 16;
    TextOut& maybeFlush() {
        if (buf_.size() >= kFlushAt) write();
        return *this;
    }
    void write() {
        if (!buf_.empty() && std::fwrite(buf_.data(), 1, buf_.size(), f_) != buf_.size()) failed_ = true;
        buf_.clear();
    }
    FILE* f_;
    std::string buf_;
    bool failed_ = false;
};

}  // namespace

CsvPlan PlanCsv(CQXDataReader& r, const ExportOptions& o) {
    const qxhost::ChannelCatalogue catalogue(r, qxhost::ChannelCatalogue::WithHeaderEntries);
    std::vector<const qxhost::CatalogueEntry*> chosen;
    if (!o.channels.empty()) {
        for (const std::string& key : o.channels) {
            const qxhost::CatalogueEntry* c = catalogue.find(key);
            long index = 0;
            if (!c && qxhost::ChannelCatalogue::ParseIndex(key, &index))
                throw ExportError("no channel with index " + key);
            if (!c) throw ExportError("no channel named '" + key + "'");
            if ((c->list != qxhost::ChannelList::Channel && c->list != qxhost::ChannelList::Header) || c->isText())
                throw ExportError("channel '" + c->name + "' has no numeric samples (" + c->kindName() + ")");
            if (c->valueWidth() != 1)
                throw ExportError("channel '" + c->name + "' holds arrays, which CSV does not write");
            chosen.push_back(c);
        }
    } else {
        // By default every channel of the channel list with one value per
        // sample: synchronous, asynchronous and single values. Channels
        // that do not share their times make the file the long form.
        for (const qxhost::CatalogueEntry& c : catalogue)
            if (c.list == qxhost::ChannelList::Channel && c.axes == 0 && c.valueWidth() == 1) chosen.push_back(&c);
    }
    CsvPlan plan;
    std::vector<ExportChannel> columns;
    for (const qxhost::CatalogueEntry* c : chosen) {
        int64_t count = c->isText() ? r.QXGetTextValuesCount(c->index()) : r.QXGetSamplesCount(c->index());
        // A single value is one row, however its count reads.
        if (c->kind == ckSingleValue) count = std::min<int64_t>(count, 1);
        columns.push_back(Column(*c, std::max<int64_t>(0, count)));
    }
    // Channels the reader refuses to decode are left out before the form is
    // chosen, as in HDF5 and MAT.
    plan.columns = Decodable(r, std::move(columns), o.strict, plan.skipped);
    if (plan.columns.empty()) throw ExportError("no channels to export");
    std::vector<double> rates;
    for (const ExportChannel& c : plan.columns) {
        plan.values += c.count;
        rates.push_back(ColumnRate(r, *catalogue.byIndex(c.index)));
    }
    // One time column serves all channels when they are synchronous at one
    // rate, which gives them the same sample positions.
    plan.wide = !o.longForm;
    for (size_t k = 0; k < plan.columns.size(); ++k) {
        const ExportChannel& c = plan.columns[k];
        if (c.chType != ckSynchronous || std::isnan(rates[k]) || rates[k] != rates[0] ||
            c.count != plan.columns[0].count)
            plan.wide = false;
    }
    // The same count and rate do not make the same positions: a channel in a
    // stream of its own can start a period at other times and deliver fewer
    // values than it counts. The columns must agree on each period's first
    // time and on what a read at their last counted sample delivers; starts
    // that are not known for every period show nothing, as in HDF5.
    if (plan.wide) {
        const ExportChannel& first = plan.columns[0];
        const std::vector<double> starts0 = PeriodStarts(r, first);
        const int tail0 = TailDelivered(r, first);
        if (plan.columns.size() > 1 && !ComparablePeriodStarts(starts0)) plan.wide = false;
        for (size_t k = 1; k < plan.columns.size() && plan.wide; ++k)
            if (TailDelivered(r, plan.columns[k]) != tail0 || PeriodStarts(r, plan.columns[k]) != starts0)
                plan.wide = false;
    }
    return plan;
}

ExportStats WriteCsv(CQXDataReader& r, const std::string& path, const std::string& destination, const CsvPlan& plan,
                     const ExportOptions& o) {
    QXMeasurementInfo mi{};
    if (o.absoluteTime) r.QXGetMeasurementInfo(&mi);
    FILE* file = std::fopen(path.c_str(), "wbx");
    if (!file) throw ExportError("cannot create " + destination + ": " + std::strerror(errno));
    std::unique_ptr<FILE, int (*)(FILE*)> closer(file, &std::fclose);

    const std::vector<ExportChannel>& cols = plan.columns;
    const int chunk = std::max(1, o.chunk);
    ExportStats stats;
    stats.channels = int(cols.size());
    int64_t done = 0;
    auto advance = [&](int64_t got) {
        done += got;
        if (o.progress) o.progress(std::min(done, plan.values), plan.values);
    };
    auto noteBuffers = [&](size_t doubles) {
        stats.peakBufferBytes = std::max(stats.peakBufferBytes, int64_t(doubles) * 8);
    };
    TextOut out(file);
    // Times as seconds, or as ISO 8601 UTC text.
    auto writeTime = [&](double t) {
        if (o.absoluteTime) out.str(AbsoluteTimeIso8601(mi.start_measure_time, t));
        else out.num(t);
    };
    if (plan.wide) {
        out.str("time");
        for (const ExportChannel& c : cols) out.ch(',').str(CsvField(c.name));
        out.ch('\n');
        // Rows are the samples the reads deliver, which every column
        // delivers alike (checked by the plan and per read).
        std::vector<double> times, unused;
        std::vector<std::vector<double>> vals(cols.size());
        ReadToEnd(cols[0], chunk, [&](int64_t pos, int n) {
            const int got = ReadNumeric(r, cols[0], pos, n, times, vals[0]);
            for (size_t k = 1; k < cols.size(); ++k)
                if (ReadNumeric(r, cols[k], pos, n, unused, vals[k], false) != got)
                    throw ExportError("channels '" + cols[0].name + "' and '" + cols[k].name +
                                      "' deliver different numbers of values; export them in the long form");
            size_t held = times.size();
            for (const std::vector<double>& v : vals) held += v.size();
            noteBuffers(held);
            for (int i = 0; i < got; ++i) {
                writeTime(times[size_t(i)]);
                for (size_t k = 0; k < cols.size(); ++k) out.ch(',').num(vals[k][size_t(i)]);
                out.ch('\n');
            }
            advance(int64_t(got) * int64_t(cols.size()));
            return got;
        });
    } else {
        out.str("channel,time,value\n");
        std::vector<double> times, vals;
        for (const ExportChannel& c : cols) {
            const std::string name = CsvField(c.name);
            // Rows are the samples the reads deliver; a single value is one
            // row, however the count reads.
            ReadToEnd(c, chunk, [&](int64_t pos, int n) {
                const int got = ReadNumeric(r, c, pos, n, times, vals);
                noteBuffers(times.size() + vals.size());
                for (int i = 0; i < got; ++i) {
                    out.str(name).ch(',');
                    writeTime(times[size_t(i)]);
                    out.ch(',').num(vals[size_t(i)]).ch('\n');
                }
                advance(got);
                return got;
            });
        }
    }
    if (!out.flush()) throw ExportError("cannot write " + destination);
    if (std::fclose(closer.release()) != 0) throw ExportError("cannot write " + destination);
    stats.values = done;
    return stats;
}

}  // namespace qxexport
