// CDataLoadEngine: the multi-channel pass. The reads of several channels of
// the data blocks over the same positions, one cursor each, walked together
// so that the blocks are read once, a window of whole blocks at a time.
#include <algorithm>
#include <cstring>
#include <vector>

#include "DataLoadEngine/CDataLoadEngine.h"
#include "DataLoadEngine/CDataLoadEngineInternal.h"
#include "DataLoadEngine/SampleRuns.h"
#include "DataLoadEngine/StreamedStores.h"
#include "events/QXStartStopEvent.h"
#include "setup/CQXChannel.h"
#include "setup/CQXOnlineInfo.h"
#include "setup/CQXXMLHelper.h"
#include "streams/CBaseStream.h"

using namespace qxengine;

namespace {

// Window of whole data blocks read at once by the pass; blocks larger than
// the largest window are read a run at a time.
constexpr int64_t kBlockWindowBytes = int64_t(1) << 20;
constexpr int64_t kLargestBlockWindow = int64_t(1) << 24;

// Outputs of a pass at least this large (values and times of all channels)
// are far larger than the caches: they are written with stores that bypass
// the caches, which saves reading every output line before it is written.
constexpr int64_t kStreamedOutputBytes = int64_t(1) << 25;
// Values decoded into a scratch at a time before they are streamed out.
constexpr int64_t kStreamPiece = 1024;

// How a streamed pass writes a channel's values: plain scaled values of
// the common stored types straight from the block bytes (stored value * a +
// b, the conversion of DecodeValues), every other form through a scratch.
struct DirectValues {
    bool direct = false;
    StoredType type = StoredType::Float32;
    double a = 1.0, b = 0.0;
};

DirectValues DirectFor(CQXChannel* ch, const ValueOut& out, int64_t stride) {
    DirectValues d;
    if (!kStreamedScaling || out.textMode || !out.data || out.complex || out.binary || out.portMessages ||
        out.scale != Scaled || !PlainValue(ch) || reinterpret_cast<uintptr_t>(out.data) % sizeof(double) != 0)
        return d;
    int64_t bytes = 0;
    switch (ch->dataType) {
    case CQXChannel::Int16:
        d.type = StoredType::Int16;
        bytes = 2;
        break;
    case CQXChannel::Int32:
        d.type = StoredType::Int32;
        bytes = 4;
        break;
    case CQXChannel::Float32:
        d.type = StoredType::Float32;
        bytes = 4;
        break;
    case CQXChannel::Float64:
        d.type = StoredType::Float64;
        bytes = 8;
        break;
    default: return d;
    }
    d.direct = stride == bytes && ch->GetStoredSampleBytes() == bytes;
    if (d.direct) ch->GetLinearScale(&d.a, &d.b);
    return d;
}

// Decodes r values of channel p's run from src into its arrays (with their
// times), as DecodeValues and SampleTimes write them; with `streamed`
// stored past the caches, straight from src where `direct` allows, through a
// scratch otherwise.
void DecodeCursorRun(PassChannel& p, const DirectValues& direct, const char* src, int64_t r, bool streamed,
                     double rate, double ext) {
    const BlockCursor& c = p.c;
    if (!streamed) {
        DecodeValues(p.ch, src, c.stride, r, p.out);
        if (p.times) {
            SampleTimes(p.times, c.tFirst, c.d, r, rate, ext);
            p.times += r;
        }
        return;
    }
    // Times of exact positions go straight out too.
    const bool timesDone = p.times && reinterpret_cast<uintptr_t>(p.times) % sizeof(double) == 0 &&
                           ExactTimes(c.tFirst, c.d, r, ext);
    if (timesDone) {
        StreamTimes(p.times, c.tFirst, c.d, r, rate);
        p.times += r;
    }
    if (direct.direct) {
        StreamScaled(direct.type, src, r, direct.a, direct.b, reinterpret_cast<double*>(p.out.data));
        p.out.data += r * int64_t(sizeof(double));
        if (timesDone || !p.times) return;
    }
    // Room for a piece of values of the widest form (a complex value).
    alignas(64) char values[kStreamPiece * sizeof(QXComplex)];
    alignas(64) double times[kStreamPiece];
    for (int64_t done = 0; done < r;) {
        const int64_t m = std::min(kStreamPiece, r - done);
        if (!direct.direct) {
            ValueOut piece = p.out;
            piece.data = values;
            DecodeValues(p.ch, src + done * c.stride, c.stride, m, piece);
            const int64_t bytes = piece.data - values;
            StreamBytes(p.out.data, values, bytes);
            p.out.data += bytes;
        }
        if (p.times && !timesDone) {
            // The times of the piece are those of the whole run from its
            // offset on: each is the exact position over the rate.
            SampleTimes(times, c.tFirst + done * c.d, c.d, m, rate, ext);
            StreamBytes(reinterpret_cast<char*>(p.times), reinterpret_cast<const char*>(times), m * 8);
            p.times += m;
        }
        done += m;
    }
}

}  // namespace

void CDataLoadEngine::ReadBlockPass(PassChannel* channels, size_t channelCount) {
    if (channelCount == 0) return;
    CStream* s = dbDataStream;
    const int64_t size = dbDataSize;
    const int64_t blockBytes = DataBlockSize();
    // Every channel of a pass reads the same positions.
    const int64_t count = channels[0].c.count;
    const double rate = setup->sampleRate;
    const double ext = setup->externalClock;
    std::vector<PassChannel*> active;
    for (size_t k = 0; k < channelCount; ++k)
        if (NextBlockRun(channels[k].c)) active.push_back(&channels[k]);
    const bool windowed = blockBytes <= kLargestBlockWindow;
    int64_t outputs = 0;
    for (size_t k = 0; k < channelCount; ++k) outputs += channels[k].times ? 2 : 1;
    const bool streamed = count * int64_t(sizeof(double)) >= kStreamedOutputBytes / outputs;
    const int64_t windowBytes = std::max<int64_t>(1, kBlockWindowBytes / blockBytes) * blockBytes;
    std::vector<DirectValues> direct(channelCount);
    if (streamed)
        for (size_t k = 0; k < channelCount; ++k) direct[k] = DirectFor(channels[k].ch, channels[k].out, channels[k].c.stride);

    while (!active.empty()) {
        // The window starts at the block of the lowest next run, so that run
        // always lies inside it: a part ends inside its block.
        PassChannel* lowest = active[0];
        for (PassChannel* p : active)
            if (p->c.at < lowest->c.at) lowest = p;
        const int64_t wStart = lowest->c.at - lowest->c.at % blockBytes;
        const int64_t wLen = wStart < size ? std::min(windowBytes, size - wStart) : 0;
        const bool loaded = windowed && wLen > 0 && ReadExact(s, wStart, Room(blockWindow, wLen), wLen);
        for (size_t a = 0; a < active.size();) {
            PassChannel& p = *active[a];
            BlockCursor& c = p.c;
            bool alive = true;
            for (;;) {
                // A run is cut where the stream ends, as a read of the
                // channel alone cuts it; the read is over after a cut run.
                const int64_t r = c.at > size ? 0 : std::min(c.run, (size - c.at) / c.stride);
                if (r <= 0) {
                    alive = false;
                    break;
                }
                if (loaded && c.at >= wStart && c.at - wStart + r * c.stride <= wLen) {
                    DecodeCursorRun(p, direct[size_t(&p - channels)], blockWindow.data() + (c.at - wStart), r, streamed,
                                    rate, ext);
                } else if (&p == lowest) {
                    // The window could not be read (or blocks are too large
                    // for one): this run alone, which ends the read exactly
                    // where a read of the channel alone ends it. (A loaded
                    // window always holds the lowest run; reading it here
                    // otherwise keeps every pass making progress.)
                    alive = ReadCursorRun(c, p.ch, p.out, p.times, valueBuffer, s, rate, ext) && NextBlockRun(c);
                    break;
                } else {
                    break;  // in a later window
                }
                c.delivered += r;
                c.i += r;
                if (r < c.run || !NextBlockRun(c)) {
                    alive = false;
                    break;
                }
            }
            if (alive) {
                ++a;
            } else {
                active[a] = active.back();
                active.pop_back();
            }
        }
    }
    if (streamed) StreamFence();
}
