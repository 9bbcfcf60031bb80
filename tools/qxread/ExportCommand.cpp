// export: channels as CSV, read in chunks.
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

namespace qxread {

int RunExport(const Args& a) {
    if (a.output.empty()) throw UsageError("export needs -o OUT.csv");
    DataFile f(a.positional[0]);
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

    FILE* file = std::fopen(a.output.c_str(), "wb");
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
                    out.num(times[size_t(i)]);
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
                    for (int i = 0; i < n; ++i)
                        out.str(name).ch(',').num(times[size_t(i)]).ch(',').num(vals[size_t(i)]).ch('\n');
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
    return 0;
}

}  // namespace qxread
