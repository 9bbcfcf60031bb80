// The entry points: choose the format, collect the channels, write under a
// temporary name, rename into place.
#include <sys/stat.h>

#include <cctype>
#include <cstdint>
#include <string>

#include "AtomicOutput.h"
#include "QXDataReader.h"
#include "Writers.h"
#include "host/Host.h"

namespace qxexport {

Format FormatFromPath(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of('/');
    std::string ext = dot == std::string::npos || (slash != std::string::npos && dot < slash) ? "" : path.substr(dot + 1);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "h5" || ext == "hdf5") return Format::Hdf5;
    if (ext == "mat") return Format::Mat;
    if (ext == "csv") return Format::Csv;
    throw ExportError("cannot tell the format of '" + path + "' from its extension (.h5, .mat or .csv)");
}

// The channels that the reader decodes. A numeric channel it refuses (an
// undecoded CAN channel: a read of no values already says so) is left out
// and named with the reason, unless strict asks to fail.
std::vector<ExportChannel> Decodable(CQXDataReader& reader, std::vector<ExportChannel> channels, bool strict,
                                     std::vector<std::string>& skipped) {
    std::vector<ExportChannel> kept;
    kept.reserve(channels.size());
    for (ExportChannel& c : channels) {
        if (c.kind == ChannelKind::Numeric) {
            try {
                reader.QXGetScaledSamples(c.index, 0, 0, nullptr, nullptr);
            } catch (const CANIsNotSupportedException& e) {
                if (strict) throw;
                skipped.push_back(c.name + ": " + e.what());
                continue;
            }
        }
        kept.push_back(std::move(c));
    }
    return kept;
}

namespace {

// Every numeric channel must have reduced values at the level asked for.
void CheckReducedLevel(CQXDataReader& reader, const std::vector<ExportChannel>& channels, int level) {
    for (const ExportChannel& c : channels) {
        if (c.kind != ChannelKind::Numeric) continue;
        int count = 0;
        double interval = 0;
        try {
            reader.QXGetReducedValuesCountAtLevel(c.index, level, &count, &interval);
        } catch (const InvalidIBLevelException&) {
            throw ExportError("channel '" + c.name + "' has no reduced values at IB level " + std::to_string(level) +
                              " (its first IB level is above it, or the level is not stored)");
        }
    }
}

}  // namespace

ExportStats ExportRecording(CQXDataReader& reader, const std::string& sourceName, const std::string& destination,
                            Format format, const ExportOptions& options) {
    // Everything that can fail on the recording's side is asked before the
    // output exists.
    if (options.reducedLevel < -1 || options.reducedLevel > 5)
        throw ExportError("reduced values have IB levels 0 to 5, not " + std::to_string(options.reducedLevel));
    if (options.reducedLevel >= 0 && format != Format::Hdf5)
        throw ExportError("reduced values are written to HDF5 only");
    if (format == Format::Csv) {
        if (options.raw) throw ExportError("CSV holds scaled values only");
        CsvPlan plan = PlanCsv(reader, options);
        AtomicOutput out(destination);
        ExportStats stats = WriteCsv(reader, out.path(), destination, plan, options);
        out.commit();
        // The text has no place for the names of the channels left out; the
        // stats carry them.
        stats.skipped = std::move(plan.skipped);
        return stats;
    }
    std::vector<std::string> skipped;
    const std::vector<ExportChannel> channels = Decodable(reader, CollectChannels(reader, options.channels),
                                                          options.strict, skipped);
    if (options.reducedLevel >= 0) CheckReducedLevel(reader, channels, options.reducedLevel);
    // A damaged setup can claim rows far larger than the file holds; such a
    // channel is refused before anything is written. Without a file under
    // the source name only the size of one row is checked.
    struct stat st {};
    const bool isFile = ::stat(sourceName.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    const int64_t storedLimit = isFile ? StoredBytesLimit(int64_t(st.st_size), qxhost::Host::IsZipName(sourceName)) : INT64_MAX;
    for (const ExportChannel& c : channels) CheckPlausible(c, storedLimit);
    QXMeasurementInfo mi{};
    reader.QXGetMeasurementInfo(&mi);
    const RecordingSummary summary{sourceName,  mi.sample_rate, mi.start_measure_time, mi.start_store_time,
                                   mi.duration, reader.QXGetStoringType(), skipped};
    AtomicOutput out(destination);
    ExportStats stats = format == Format::Hdf5 ? WriteHdf5(reader, out.path(), summary, channels, options)
                                               : WriteMat(reader, out.path(), summary, channels, options);
    out.commit();
    stats.skipped = std::move(skipped);
    return stats;
}

ExportStats ExportFile(const std::string& source, const std::string& destination, Format format,
                       const ExportOptions& options) {
    CQXDataReader reader;
    std::vector<char> name(source.begin(), source.end());
    name.push_back('\0');
    QXFileInfo info;
    reader.QXOpenDataFile(name.data(), &info);
    try {
        ExportStats stats = ExportRecording(reader, source, destination, format, options);
        reader.QXCloseDataFile();
        return stats;
    } catch (...) {
        try {
            reader.QXCloseDataFile();
        } catch (...) {
            // The first failure is the one to report.
        }
        throw;
    }
}

}  // namespace qxexport
