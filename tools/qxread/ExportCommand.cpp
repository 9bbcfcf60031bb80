// export: channels as CSV, or the whole recording as HDF5 or MAT through the
// export library. Every output is written under a temporary name and renamed
// into place when complete.
#include <unistd.h>

#include <algorithm>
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
    const qxexport::ExportStats stats = qxexport::ExportRecording(f.reader(), f.path(), a.output, format, o);
    progress.reset();
    if (isatty(STDERR_FILENO) == 1)
        std::fprintf(stderr, "%s: %d channels, %lld values, largest buffer %.1f MB\n", a.output.c_str(),
                     stats.channels, (long long)stats.values, double(stats.peakBufferBytes) / 1e6);
    return 0;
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
                throw ToolError("channel '" + c.name + "' has no numeric samples (" + c.kind() + ")");
            if (c.valueWidth() != 1) throw ToolError("channel '" + c.name + "' holds arrays; read it with 'samples'");
            chosen.push_back(&c);
        }
    } else {
        for (const ChannelEntry& c : f.channels())
            if (c.list == ListKind::Channel && c.chType == kSynchronous && c.axes == 0) chosen.push_back(&c);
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
        if (col.c->chType != kSynchronous || std::isnan(col.rate) || col.rate != cols[0].rate ||
            col.count != cols[0].count)
            wide = false;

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
    std::vector<double> times(static_cast<size_t>(chunk)), vals;
    int64_t done = 0;
    {
        Out out(file);
        if (wide) {
            out.str("time");
            for (const Col& col : cols) out.ch(',').str(CsvField(col.c->name));
            out.ch('\n');
            const int64_t count = cols[0].count;
            vals.resize(cols.size() * size_t(chunk));
            for (int64_t pos = 0; pos < count;) {
                const int n = int(std::min<int64_t>(chunk, count - pos));
                std::fill(vals.begin(), vals.end(), NAN);
                std::fill(times.begin(), times.end(), NAN);
                for (size_t k = 0; k < cols.size(); ++k)
                    r.QXGetScaledSamples(cols[k].c->rec.index, pos, n, vals.data() + k * size_t(chunk),
                                         k == 0 ? times.data() : nullptr);
                for (int i = 0; i < n; ++i) {
                    writeTime(out, times[size_t(i)]);
                    for (size_t k = 0; k < cols.size(); ++k) out.ch(',').num(vals[k * size_t(chunk) + size_t(i)]);
                    out.ch('\n');
                }
                pos += n;
                done += int64_t(n) * int64_t(cols.size());
                progress.update(done);
            }
        } else {
            out.str("channel,time,value\n");
            vals.resize(size_t(chunk) + 1);
            for (const Col& col : cols) {
                const std::string name = CsvField(col.c->name);
                // A single value is one row, however the count reads.
                const int64_t count = col.c->chType == kSingleValue ? std::min<int64_t>(col.count, 1) : col.count;
                for (int64_t pos = 0; pos < count;) {
                    const int n = int(std::min<int64_t>(chunk, count - pos));
                    std::fill(vals.begin(), vals.end(), NAN);
                    std::fill(times.begin(), times.end(), NAN);
                    r.QXGetScaledSamples(col.c->rec.index, pos, n, vals.data(), times.data());
                    for (int i = 0; i < n; ++i) {
                        out.str(name).ch(',');
                        writeTime(out, times[size_t(i)]);
                        out.ch(',').num(vals[size_t(i)]).ch('\n');
                    }
                    pos += n;
                    done += n;
                    progress.update(done);
                }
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
