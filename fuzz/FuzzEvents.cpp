// The event stream: the first byte picks the base recording (its low bits)
// and the container (bit 3: zip, whose event texts are UTF-16); the rest
// replaces the recording's event stream.
#include "FuzzOpen.h"
#include "FuzzSupport.h"
#include "kit/EventWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const auto& bases = qxfuzz::BaseRecordings();
    const qxfuzz::BaseRecording& base = bases[(data[0] & 7) % bases.size()];
    const bool zip = (data[0] & 8) != 0;
    std::vector<qxkit::StreamData> streams = zip ? base.zipStreams : base.streams;
    bool found = false;
    for (auto& s : streams)
        if (s.name == qxkit::kEventStreamName) {
            s.bytes.assign(data + 1, data + size);
            found = true;
        }
    if (!found) {
        qxkit::StreamData s;
        s.name = qxkit::kEventStreamName;
        s.bytes.assign(data + 1, data + size);
        streams.push_back(std::move(s));
    }
    qxfuzz::WriteAndRead(streams, base.header, zip);
    return 0;
}
