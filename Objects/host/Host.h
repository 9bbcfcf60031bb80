// The host layer: what front ends (qxread, the export library, the Python
// module, the C interface, the viewer) need of a reader beyond its exported
// operations: the counted reads, the rate of a channel, the setup document's
// text and the rule that tells zip containers by their names; and the two
// small readings of records that every front end makes.
#ifndef QX_HOST_HOST_H
#define QX_HOST_HOST_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QXDataReader.h"

namespace qxhost {

class ChannelCatalogue;

// A view of one reader object; it owns nothing and may be made for any
// reader at any time. Every operation throws as the reader's own does.
class Host {
public:
    explicit Host(CQXDataReader& reader) : reader_(reader) {}

    CQXDataReader& reader() const { return reader_; }

    // The sample reads of the reader that also say what they delivered: each
    // checks its arguments as its exported form does (QXGetScaledSamples,
    // QXGetRawSamples, QXGetComplexScaledSamples / QXGetComplexRawSamples,
    // QXGetTextValues, QXGetBinarySamplesEx, QXGetBinRecSamples), writes the
    // same values and returns the number of values written, which can
    // differ from count.
    int64_t ScaledSamplesCounted(int channel, int64_t pos, int count, double* data, double* times) const;
    int64_t RawSamplesCounted(int channel, int64_t pos, int count, void* data, double* times) const;
    int64_t ComplexSamplesCounted(int channel, int64_t pos, int count, QXComplex* data, double* times,
                                  bool raw) const;
    int64_t TextValuesCounted(int channel, int pos, int count, char* text, double* times) const;
    int64_t BinarySamplesExCounted(int channel, int64_t pos, int count, char* data, double* times,
                                   int* size) const;
    int64_t BinRecSamplesCounted(int channel, int64_t pos, int count, QXBinarySample* samples,
                                 double* times) const;

    // Values per second of any channel: the base rate over its divider for a
    // synchronous channel, its stored values over the stored time otherwise;
    // NaN where neither can be established (no stored time, a divider below
    // 1 in a damaged setup). Throws 12 (qxInvalidIndex) for an index that no
    // channel has.
    double ChannelRate(int channel) const;

    // The bytes of the setup document, from the first of the setup streams
    // the file holds; nothing when it holds none. Throws 1 (qxGeneralFailure,
    // "No file is open") without an open file, 5 (qxNoMemoryAlloc) for a
    // stream larger than an int counts.
    std::optional<std::string> SetupText() const;

    // Whether the reader opens a file of this name as a zip container
    // (".qaz" or ".qbz" at its end, in any letter case); any other name
    // opens as a multi-stream file.
    static bool IsZipName(const std::string& fileName);

    // The named streams of the open file, in the container's order, with
    // their sizes in bytes. Throws 1 (qxGeneralFailure, "No file is open")
    // without an open file.
    struct StreamEntry {
        std::string name;
        int64_t size;
    };
    std::vector<StreamEntry> Streams() const;

    // The channels of the setup that none of the channel, complex, text and
    // binary lists holds, in channel-index order, with what each is: "digital
    // port", "CAN message", "header entry" (the single value behind a header
    // entry) or "other". They are read by their index like any channel.
    // Without an open file there are none. `listed`, when given, is a
    // catalogue of the reader's lists already at hand.
    struct UnlistedChannel {
        QXChannel record;
        const char* what;
    };
    std::vector<UnlistedChannel> UnlistedChannels(const ChannelCatalogue* listed = nullptr) const;

private:
    CQXDataReader& reader_;
};

// The text of a fixed-size character field of an exported record (QXChannel,
// QXEvent, ...): up to its first zero byte, or the whole field.
std::string FieldText(const char* field, size_t size);
// An int32 property of a channel (QXGetChannelProps with an int32 selector
// such as cpChType); throws as QXGetChannelProps does.
int32_t IntProperty(CQXDataReader& reader, int channel, QXChannelProps prop);

}  // namespace qxhost

#endif
