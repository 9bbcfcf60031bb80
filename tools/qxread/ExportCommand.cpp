// export: channels as CSV, or the whole recording as HDF5 or MAT, through
// the export library. Every output is written under a temporary name and
// renamed into place when complete.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "Commands.h"
#include "DataFile.h"
#include "Output.h"
#include "QXExport.h"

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

int ExportWith(const Args& a, DataFile& f, qxexport::Format format) {
    qxexport::ExportOptions o;
    o.channels = SplitList(a.channelList);
    o.raw = a.raw;
    o.compress = !a.noCompress;
    o.reducedLevel = a.reducedLevel;
    o.longForm = a.longForm;
    o.absoluteTime = a.absoluteTime;
    o.chunk = a.chunk;
    o.strict = a.strict;
    std::unique_ptr<Progress> progress;
    o.progress = [&](int64_t done, int64_t total) {
        if (!progress) progress = std::make_unique<Progress>(total);
        progress->update(done);
    };
    const auto start = std::chrono::steady_clock::now();
    const qxexport::ExportStats stats = qxexport::ExportRecording(f.reader(), f.path(), a.output, format, o);
    progress.reset();
    for (const std::string& k : stats.skipped)
        std::fprintf(stderr, "qxread: left out %s (--strict fails instead)\n", k.c_str());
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

}  // namespace

int RunExport(const Args& a) {
    if (a.output.empty()) throw UsageError("export needs -o OUT.h5|OUT.mat|OUT.csv");
    const qxexport::Format format = ChosenFormat(a);
    // Options of one family of formats are refused for the other rather than
    // ignored.
    const bool csv = format == qxexport::Format::Csv;
    if (csv && (a.raw || a.noCompress))
        throw UsageError("--raw and --no-compress apply to HDF5 and MAT output");
    if (format != qxexport::Format::Hdf5 && a.reducedLevel >= 0) throw UsageError("--reduced applies to HDF5 output");
    if (!csv && (a.longForm || a.absoluteTime))
        throw UsageError("--long and --time apply to CSV output");
    DataFile f(a.positional[0]);
    return ExportWith(a, f, format);
}

}  // namespace qxread
