// The file writers of a conversion; each writes into a file that the caller
// renames into place.
#ifndef QX_EXPORT_WRITERS_H
#define QX_EXPORT_WRITERS_H

#include <string>
#include <vector>

#include "ExportChannels.h"

namespace qxexport {

struct RecordingSummary {
    std::string sourceName;
    double sampleRate, startMeasureDays, startStoreDays, duration;
    int storingMode;
    // Channels left out ("name: reason"); written only when there are any.
    std::vector<std::string> skipped;
};

// Names of channels as HDF5 link names: '/' replaced, repeats and changed
// names given a suffix "~N"; one name per channel, in order.
std::vector<std::string> Hdf5Names(const std::vector<ExportChannel>& channels);

// Names of channels as MATLAB identifiers: letters, digits and '_', starting
// with a letter, at most 63 characters, unique, none a keyword or one of the
// file's other variables.
std::vector<std::string> MatlabNames(const std::vector<ExportChannel>& channels);

ExportStats WriteHdf5(CQXDataReader& r, const std::string& path, const RecordingSummary& s,
                      const std::vector<ExportChannel>& channels, const ExportOptions& o);

ExportStats WriteMat(CQXDataReader& r, const std::string& path, const RecordingSummary& s,
                     const std::vector<ExportChannel>& channels, const ExportOptions& o);

// What a CSV file will hold: its numeric columns, whether they share one
// time column, and the values they count.
struct CsvPlan {
    std::vector<ExportChannel> columns;
    bool wide = false;
    int64_t values = 0;
    std::vector<std::string> skipped;  // channels left out: "name: reason"
};

// The channels that the reader decodes. A numeric channel it refuses (an
// undecoded CAN channel) is left out and named with the reason in
// `skipped`, unless strict asks to fail with the reader's exception.
std::vector<ExportChannel> Decodable(CQXDataReader& reader, std::vector<ExportChannel> channels, bool strict,
                                     std::vector<std::string>& skipped);

// Chooses the channels of a CSV file and its form before anything is
// written; throws ExportError for a channel it cannot write.
CsvPlan PlanCsv(CQXDataReader& r, const ExportOptions& o);
// Writes the plan into the new file `path`; messages name `destination`.
ExportStats WriteCsv(CQXDataReader& r, const std::string& path, const std::string& destination, const CsvPlan& plan,
                     const ExportOptions& o);

}  // namespace qxexport

#endif
