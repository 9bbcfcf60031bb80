// What the fuzz targets share: a private temporary file holding bytes, the
// read limits of one fuzz input, and the base recordings whose streams the
// part targets replace with the input.
#ifndef QX_FUZZ_FUZZSUPPORT_H
#define QX_FUZZ_FUZZSUPPORT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kit/MultiStreamWriter.h"

namespace qxfuzz {

// A private file (mkstemps) with the given suffix holding the bytes; removed
// when the object goes. path() is empty when the file could not be made.
class TempInput {
public:
    TempInput(const uint8_t* data, size_t size, const char* suffix);
    // An empty private file with the suffix, for a writer to fill.
    explicit TempInput(const char* suffix) : TempInput(nullptr, 0, suffix) {}
    ~TempInput();
    TempInput(const TempInput&) = delete;
    TempInput& operator=(const TempInput&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Reads the file in full through the public API with the fuzzing limits
// (fewer values per channel than the tests read: many inputs per second).
// Aborts, after printing the walk's summary, when the open or a query ends
// in a status a damaged file may not give or the walk notes an anomaly.
void ReadWithFuzzLimits(const std::string& path);

// A valid recording as streams, with the header text of its container.
struct BaseRecording {
    std::string name;    // "sync", "async", ...
    std::string header;
    std::vector<qxkit::StreamData> streams;      // event texts 8-bit (multi-stream file)
    std::vector<qxkit::StreamData> zipStreams;   // event texts UTF-16 (zip container)
};

// The small recordings of every kind, made once.
const std::vector<BaseRecording>& BaseRecordings();

// Writes the streams as a multi-stream file (format version 4) or a zip
// container to `path`, then reads it in full. Throws only what the reader
// lets escape that is not its own exception.
void WriteAndRead(const std::vector<qxkit::StreamData>& streams, const std::string& header, bool zip);

// The indexes of the stored data streams of a recording (everything but the
// setup document and the event stream), in stream order.
std::vector<size_t> DataStreamIndexes(const std::vector<qxkit::StreamData>& streams);

}  // namespace qxfuzz

#endif
