// Conversion of a recording into an HDF5, MAT or CSV file.
//
// A separate library (qxexport) beside the reader, so that a program that
// only reads does not link HDF5 or matio. Each channel is read in chunks;
// the output is written under a temporary name next to the destination and
// renamed into place only when complete, so a failure leaves nothing behind.
#ifndef QX_EXPORT_QXEXPORT_H
#define QX_EXPORT_QXEXPORT_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

class CQXDataReader;

namespace qxexport {

enum class Format { Hdf5, Mat, Csv };

// A failure of the conversion itself (writing the output, a choice that the
// recording cannot satisfy). Failures of the reader arrive as its own
// DataReaderLibException.
struct ExportError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct ExportOptions {
    // Channels by exact name or channel index; empty: every channel of the
    // channel, complex, text and binary lists (CSV: every synchronous channel
    // of the channel list without axes; a chosen one must have one number per
    // sample, header entries included).
    std::vector<std::string> channels;
    bool raw = false;        // stored values in their stored type instead of scaled float64
    bool compress = true;    // HDF5: shuffle + deflate on every dataset
    bool mat73 = false;      // MAT: version 7.3 (HDF5-based) even where version 5 would do
    // HDF5: -1 writes no reduced values; 0 to 5 also writes each numeric
    // channel's reduced values of that IB level under /reduced.
    int reducedLevel = -1;
    // CSV: rows channel,time,value even for channels that could share one
    // time column (synchronous at one rate, delivering alike).
    bool longForm = false;
    bool absoluteTime = false;  // CSV: times as ISO 8601 UTC text instead of seconds
    int chunk = 65536;       // samples per read and per HDF5 chunk
    // Called after every chunk with the values written so far and in all.
    std::function<void(int64_t done, int64_t total)> progress;
    // A channel that the reader refuses to decode (an undecoded CAN channel)
    // is left out and named in the output and in ExportStats::skipped;
    // strict fails with the reader's exception instead.
    bool strict = false;
};

// What a conversion did.
struct ExportStats {
    int64_t values = 0;         // samples written over all channels
    int channels = 0;
    int64_t peakBufferBytes = 0;  // largest sample buffer held at once
    // Channels left out because the reader refuses to decode them, each as
    // "name: reason".
    std::vector<std::string> skipped;
};

// hdf5 for .h5/.hdf5, mat for .mat, csv for .csv (letter case ignored);
// throws ExportError for any other extension.
Format FormatFromPath(const std::string& path);

// Writes the recording open in `reader` to `destination` in `format`.
// `sourceName` is stored as the source file name (HDF5, MAT). Throws ExportError or the reader's exception; on any
// failure nothing is left under `destination` or the temporary name.
ExportStats ExportRecording(CQXDataReader& reader, const std::string& sourceName, const std::string& destination,
                            Format format, const ExportOptions& options);

// Opens `source`, exports it as above and closes it.
ExportStats ExportFile(const std::string& source, const std::string& destination, Format format,
                       const ExportOptions& options);

// Names of the data type codes ("Int16", "ComplexFloat32", ...) and of the
// event type codes ("storing start", "keyboard", ...); "unknown" for others.
const char* DataTypeName(int32_t type);
const char* EventTypeName(int32_t type);

// Writes v into buf in its shortest form that reads back to the same double
// ("nan", "inf", "-inf" for the values without digits); returns the length.
// The one number format of the text outputs.
size_t FormatNumber(double v, char (&buf)[32]);
// A CSV field, quoted when it holds a separator, a quote or a line break;
// quotes inside are doubled.
std::string CsvField(const std::string& s);

// The day number of the start of measurement or storing (days since
// 1899-12-30 00:00 UTC) as ISO 8601 UTC text, "2025-12-09T12:00:00.000Z";
// empty when the number is not finite or out of the years 1 to 9999.
std::string DaysToIso8601(double days);

// A seconds offset from a day number as ISO 8601 UTC text (times of samples
// are seconds from the start of the measurement).
std::string AbsoluteTimeIso8601(double startDays, double seconds);

}  // namespace qxexport

#endif
