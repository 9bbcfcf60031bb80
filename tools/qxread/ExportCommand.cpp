// export: channels as CSV, or the whole recording as HDF5 or MAT through the
// export library. Every output is written under a temporary name and renamed
// into place when complete.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "Commands.h"
#include "DataFile.h"
#include "Output.h"
#include "QXExport.h"
#include "AtomicOutput.h"
#include "ExportChannels.h"

namespace qxread {

namespace {

qxexport::Format ChosenFormat(const Args& a) {
    if (a.format == "hdf5") return qxexport::Format::Hdf5;
    if (a.format == "mat") return qxexport::Format::Mat;
    if (a.format == "csv") return qxexport::Format::Csv;
    try {
        return qxexport::FormatFromPath(a.output);
    } catch (const qxexport::ExportError& e) {
        throw UsageError(std::string(e.what()) + "; give --format");
    }
}

int ExportWhole(const Args& a, DataFile& f, qxexport::Format format) {
    qxexport::ExportOptions o;
    o.channels = SplitList(a.channelList);
    o.raw = a.raw;
    o.compress = !a.noCompress;
    o.reducedLevel = a.reducedLevel;
    o.chunk = a.chunk;
    std::unique_ptr<Progress> progress;
    o.progress = [&](int64_t done, int64_t total) {
        if (!progress) progress = std::make_unique<Progress>(total);
        progress->update(done);
    };
    const auto start = std::chrono::steady_clock::now();
    const qxexport::ExportStats stats = qxexport::ExportRecording(f.reader(), f.path(), a.output, format, o);
    progress.reset();
    // The closing line of the progress bar: what was written, and how fast.
    if (isatty(STDERR_FILENO) == 1) {
        struct stat st{};
        const long long bytes = ::stat(a.output.c_str(), &st) == 0 ? (long long)st.st_size : -1;
        std::fprintf(stderr, "%s: %d channels, %lld values, %lld bytes in %.1f s (largest buffer %.1f MB)\n",
                     a.output.c_str(), stats.channels, (long long)stats.values, bytes,
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                     double(stats.peakBufferBytes) / 1e6);
    }
    return 0;
}

// A numeric column as the export library's chunked reads take it.
qxexport::ExportChannel Exported(const ChannelEntry& c, int64_t count) {
    qxexport::ExportChannel e;
    e.index = c.record.index;
    e.kind = qxexport::ChannelKind::Numeric;
    e.chType = c.kind;
    e.count = count;
    e.listPos = c.list == ListKind::Channel ? c.position : -1;
    e.sampleBytes = c.sampleBytes;
    return e;
}

// What a read of two samples from the last counted one delivers: 1 when the
// reads deliver exactly the count, 2 with a value at a storing stop beyond
// it, 0 when they deliver fewer.
int TailDelivered(CQXDataReader& r, const ChannelEntry& c, int64_t count) {
    if (count <= 0) return 0;
    const qxexport::ExportChannel e = Exported(c, count);
    std::vector<double> times, values;
    return qxexport::ReadNumeric(r, e, count - 1, 2, times, values);
}

}  // namespace

int RunExport(const Args& a) {
    if (a.output.empty()) throw UsageError("export needs -o OUT.h5|OUT.mat|OUT.csv");
    const qxexport::Format format = ChosenFormat(a);
    // Options of one family of formats are refused for the other rather than
    // ignored.
    const bool csv = format == qxexport::Format::Csv;
    if (csv && (a.raw || a.noCompress)) throw UsageError("--raw and --no-compress apply to HDF5 and MAT output");
    if (format != qxexport::Format::Hdf5 && a.reducedLevel >= 0) throw UsageError("--reduced applies to HDF5 output");
    if (!csv && (a.longForm || a.absoluteTime))
        throw UsageError("--long and --time apply to CSV output");
    DataFile f(a.positional[0]);
    if (format != qxexport::Format::Csv) return ExportWhole(a, f, format);
    CQXDataReader& r = f.reader();

    std::vector<const ChannelEntry*> chosen;
    if (!a.channelList.empty()) {
        for (const std::string& key : SplitList(a.channelList)) {
            const ChannelEntry& c = f.find(key);
            if ((c.list != ListKind::Channel && c.list != ListKind::Header) || c.isText())
                throw ToolError("channel '" + c.name + "' has no numeric samples (" + c.kindName() + ")");
            if (c.valueWidth() != 1) throw ToolError("channel '" + c.name + "' holds arrays; read it with 'samples'");
            chosen.push_back(&c);
        }
    } else {
        for (const ChannelEntry& c : f.channels())
            if (c.list == ListKind::Channel && c.kind == ckSynchronous && c.axes == 0) chosen.push_back(&c);
    }
    if (chosen.empty()) throw ToolError("no channels to export");

    struct Col {
        const ChannelEntry* c;
        int64_t count;
        double rate;
    };
    std::vector<Col> cols;
    int64_t totalValues = 0;
    for (const ChannelEntry* c : chosen) {
        cols.push_back({c, std::max<int64_t>(0, f.sampleCount(*c)), f.rate(*c)});
        totalValues += cols.back().count;
    }
    // One time column serves all channels when they are synchronous at one
    // rate, which gives them the same sample positions.
    bool wide = !a.longForm;
    for (const Col& col : cols)
        if (col.c->kind != ckSynchronous || std::isnan(col.rate) || col.rate != cols[0].rate ||
            col.count != cols[0].count)
            wide = false;
    // The same count and rate do not make the same positions: a channel in a
    // stream of its own can start a period at other times and deliver fewer
    // values than it counts. The columns must agree on each period's first
    // time and on what a read at their last counted sample delivers; starts
    // that are not known for every period show nothing, as in HDF5.
    if (wide) {
        const std::vector<double> starts0 = qxexport::PeriodStarts(r, Exported(*cols[0].c, cols[0].count));
        const int64_t tail0 = TailDelivered(r, *cols[0].c, cols[0].count);
        if (cols.size() > 1 && !qxexport::ComparablePeriodStarts(starts0)) wide = false;
        for (size_t k = 1; k < cols.size() && wide; ++k) {
            const Col& col = cols[k];
            if (TailDelivered(r, *col.c, col.count) != tail0 ||
                qxexport::PeriodStarts(r, Exported(*col.c, col.count)) != starts0)
                wide = false;
        }
    }

    QXMeasurementInfo mi{};
    if (a.absoluteTime) r.QXGetMeasurementInfo(&mi);
    // Times as seconds, or with --time absolute as ISO 8601 UTC text.
    auto writeTime = [&](Out& out, double t) {
        if (a.absoluteTime) out.str(qxexport::AbsoluteTimeIso8601(mi.start_measure_time, t));
        else out.num(t);
    };

    qxexport::AtomicOutput output(a.output);
    FILE* file = std::fopen(output.path().c_str(), "wbx");
    if (!file) throw ToolError("cannot create " + a.output + ": " + std::strerror(errno));
    std::unique_ptr<FILE, int (*)(FILE*)> closer(file, &std::fclose);
    Progress progress(totalValues);
    const int chunk = a.chunk;
    std::vector<double> times, vals;
    int64_t done = 0;
    {
        Out out(file);
        if (wide) {
            out.str("time");
            for (const Col& col : cols) out.ch(',').str(CsvField(col.c->name));
            out.ch('\n');
            // Rows are the samples the reads deliver, which every column
            // delivers alike (checked above and per read).
            std::vector<qxexport::ExportChannel> ecs;
            for (const Col& col : cols) ecs.push_back(Exported(*col.c, col.count));
            std::vector<double> colTimes, unused;
            std::vector<std::vector<double>> colVals(cols.size());
            qxexport::ReadToEnd(ecs[0], chunk, [&](int64_t pos, int n) {
                const int got = qxexport::ReadNumeric(r, ecs[0], pos, n, colTimes, colVals[0]);
                for (size_t k = 1; k < cols.size(); ++k) {
                    if (qxexport::ReadNumeric(r, ecs[k], pos, n, unused, colVals[k], false) != got)
                        throw ToolError("channels '" + cols[0].c->name + "' and '" + cols[k].c->name +
                                        "' deliver different numbers of values; export them with --long");
                }
                for (int i = 0; i < got; ++i) {
                    writeTime(out, colTimes[size_t(i)]);
                    for (size_t k = 0; k < cols.size(); ++k) out.ch(',').num(colVals[k][size_t(i)]);
                    out.ch('\n');
                }
                done += int64_t(got) * int64_t(cols.size());
                progress.update(std::min(done, totalValues));
                return got;
            });
        } else {
            out.str("channel,time,value\n");
            for (const Col& col : cols) {
                const std::string name = CsvField(col.c->name);
                // Rows are the samples the reads deliver; a single value is
                // one row, however the count reads.
                const qxexport::ExportChannel ec = Exported(*col.c, col.count);
                qxexport::ReadToEnd(ec, chunk, [&](int64_t pos, int n) {
                    const int got = qxexport::ReadNumeric(r, ec, pos, n, times, vals);
                    for (int i = 0; i < got; ++i) {
                        out.str(name).ch(',');
                        writeTime(out, times[size_t(i)]);
                        out.ch(',').num(vals[size_t(i)]).ch('\n');
                    }
                    done += got;
                    progress.update(std::min(done, totalValues));
                    return got;
                });
            }
        }
        out.flush();
        if (out.failed()) throw ToolError("cannot write " + a.output);
    }
    if (std::fclose(closer.release()) != 0) throw ToolError("cannot write " + a.output);
    output.commit();
    return 0;
}

}  // namespace qxread
