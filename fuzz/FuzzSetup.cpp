// The setup document: the first byte picks the base recording (its low bits)
// and the container (bit 3: zip); the rest is the XML text that replaces the
// recording's setup document.
#include "FuzzOpen.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const auto& bases = qxfuzz::BaseRecordings();
    const qxfuzz::BaseRecording& base = bases[(data[0] & 7) % bases.size()];
    const bool zip = (data[0] & 8) != 0;
    std::vector<qxkit::StreamData> streams = zip ? base.zipStreams : base.streams;
    for (auto& s : streams)
        if (s.name == "SETUP___") s.bytes.assign(data + 1, data + size);
    qxfuzz::WriteAndRead(streams, base.header, zip);
    return 0;
}
