// The stored data streams of a fixed valid setup: the first byte picks the
// base recording (its low bits) and the container (bit 3: zip), the second
// byte which of its data streams (data blocks, IB records, asynchronous
// segments, single values, streams of their own) the rest replaces.
#include "FuzzOpen.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const auto& bases = qxfuzz::BaseRecordings();
    const qxfuzz::BaseRecording& base = bases[(data[0] & 7) % bases.size()];
    const bool zip = (data[0] & 8) != 0;
    std::vector<qxkit::StreamData> streams = zip ? base.zipStreams : base.streams;
    const std::vector<size_t> dataStreams = qxfuzz::DataStreamIndexes(streams);
    if (dataStreams.empty()) return 0;
    streams[dataStreams[data[1] % dataStreams.size()]].bytes.assign(data + 2, data + size);
    qxfuzz::WriteAndRead(streams, base.header, zip);
    return 0;
}
