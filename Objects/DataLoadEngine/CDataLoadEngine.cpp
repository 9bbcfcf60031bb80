// CDataLoadEngine: set-up and the dispatch. Initiate looks up the data
// streams, decides the storing mode, has the event list repaired and takes
// the storing periods; each read and count of a channel is handed to the
// reader of the channel's kind (synchronous, asynchronous, single value),
// which calls nothing here.
#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>
#include <vector>

#include "DataLoadEngine/CDataLoadEngine.h"
#include "DataLoadEngine/CDataLoadEngineInternal.h"
#include "DataLoadEngine/SampleRuns.h"
#include "events/CEventEntry.h"
#include "events/CQXEventHelper.h"
#include "events/QXStartStopEvent.h"
#include "setup/CArrayInfo.h"
#include "setup/CQXChannel.h"
#include "setup/CQXOfflineInfo.h"
#include "setup/CQXOnlineInfo.h"
#include "setup/CQXXMLHelper.h"
#include "streams/CBaseStream.h"
#include "streams/CStreamContainer.h"

using namespace qxengine;

// Prepares the engine for one data file and routes reads and counts to the code that fits the
// channel. The container, setup and events pointers must be assigned before Initiate runs, which
// stores the stream pointers, their sizes and the list of storing periods. The dispatch methods
// then choose by the channel's async and singleValue flags and describe the destination in a
// ValueOut, so value, text and binary reads share the same readers. Overloads without a pair range
// pass 0 to startStopCount - 1, which is an empty range while no periods are loaded.
CDataLoadEngine::CDataLoadEngine() {
    resumeChannel = nullptr;
    startStopCount = 0;
    startStopList = nullptr;
}

CDataLoadEngine::~CDataLoadEngine() { Clear(); }

// Drops what was derived from the file, but leaves container, setup, events and storingMode as
// they are. The vectors are shrunk after clearing because clear alone would keep their memory
// allocated.
void CDataLoadEngine::Clear() {
    delete[] startStopList;
    startStopList = nullptr;
    startStopCount = 0;
    resumeChannel = nullptr;
    dbDataStream = nullptr;
    for (auto& s : asyncDataStreams) s = nullptr;
    for (auto& s : ibDataStreams) s = nullptr;
    svInfoStream = nullptr;
    svDataStream = nullptr;
    ibLevelCount = 0;
    dbDataSize = svInfoSize = svDataSize = 0;
    for (auto& v : asyncDataSizes) v = 0;
    for (auto& v : ibDataSizes) v = 0;
    periodPrefixes.clear();
    onePlan = OneSamplePlan();
    valueBuffer.clear();
    valueBuffer.shrink_to_fit();
    timeBuffer.clear();
    timeBuffer.shrink_to_fit();
    recordBuffer.clear();
    recordBuffer.shrink_to_fit();
    blockWindow.clear();
    blockWindow.shrink_to_fit();
    asyncKept = AsyncKept();
}

// Can run again on the same object: the old period list is released first, and the prefix sums and
// one-sample plan go with it because they were computed from those periods. The order below
// matters: streams and sizes come first, then the mode, the repair, the order check and finally
// the period list.
void CDataLoadEngine::Initiate() {
    delete[] startStopList;
    startStopList = nullptr;
    startStopCount = 0;
    resumeChannel = nullptr;
    periodPrefixes.clear();
    onePlan = OneSamplePlan();
    if (!setup || !events || !container) throw FileCorruptException();
    // Every position computation divides by the block size.
    if (setup->blockSize <= 0) throw FileCorruptException();
    // Array axes: a negative size, or a sample of more bytes than any data
    // block part, IB record or int32 count can describe, is damage.
    for (const CQXChannel* ch : setup->channels) {
        // Product of the axis sizes, held at kCountCap. The division test comes before the
        // multiplication, so the product cannot overflow: axes of 10 and 20 give 200, while an
        // axis that would pass the cap sets values to the cap. An axis of size 0 makes the product
        // 0.
        int64_t values = 1;
        for (const CArrayInfo* axis : ch->arrayAxes) {
            if (axis->size < 0) throw FileCorruptException();
            values = axis->size > 0 && values > kCountCap / axis->size ? kCountCap : values * axis->size;
        }
        // A sample size below 1 is taken as 1, so the number of values alone must also fit an
        // int32.
        if (values * std::max<int64_t>(1, ch->GetSampleBytes()) > INT32_MAX) throw FileCorruptException();
    }

    dbDataStream = container->StreamByCode("DBDATA");
    dbDataSize = StreamSize(dbDataStream);
    for (int i = 0; i < 3; ++i) {
        char code[] = "DBASDAT0";
        // Overwrites the final digit in place, giving DBASDAT0 to DBASDAT2. A stream's slot number
        // equals its digit.
        code[7] = char('0' + i);
        asyncDataStreams[i] = container->StreamByCode(code);
        asyncDataSizes[i] = StreamSize(asyncDataStreams[i]);
    }
    ibLevelCount = 0;
    for (int i = 0; i < 6; ++i) {
        char code[] = "IBDATA0";
        code[6] = char('0' + i);
        ibDataStreams[i] = container->StreamByCode(code);
        ibDataSizes[i] = StreamSize(ibDataStreams[i]);
        if (ibDataStreams[i] && ibDataSizes[i] > 0) {
            // Highest level that holds data plus one, not the number of streams found: with only
            // levels 0 and 2 present the result is 3 and slot 1 stays null.
            ibLevelCount = i + 1;
        } else {
            // An empty stream is treated like a missing one, so a non-null slot implies a size
            // above 0.
            ibDataStreams[i] = nullptr;
            ibDataSizes[i] = 0;
        }
    }
    // Without common IB streams, the level count comes from the first channel that has streams of
    // its own, is no single value and has offline info. The number is file data, so it is clamped
    // to the six levels the arrays hold. The search ends at that channel even if its count is 0.
    if (ibLevelCount == 0) {
        for (CQXChannel* ch : setup->channels) {
            if (ch->GetOffline() == CQXOfflineInfo::StatusOwnStreams && !ch->singleValue && ch->offlineInfo) {
                ibLevelCount = std::clamp(ch->offlineInfo->ibStreamCount, 0, 6);
                break;
            }
        }
    }
    // No IB data is acceptable when at least one channel is a single value, since those are read
    // from other streams.
    if (ibLevelCount == 0) {
        bool anySingle = false;
        for (CQXChannel* ch : setup->channels) anySingle = anySingle || ch->singleValue;
        if (!anySingle) throw FileCorruptException();
    }
    svInfoStream = container->StreamByCode("SVINFO");
    svInfoSize = StreamSize(svInfoStream);
    svDataStream = container->StreamByCode("SVDATA2");
    svDataSize = StreamSize(svDataStream);

    // One byte longer than the header field, so the text is terminated for strstr even when it
    // fills the field completely.
    char header[sizeof(container->headerText) + 1];
    std::memcpy(header, container->headerText, sizeof(container->headerText));
    header[sizeof(container->headerText)] = 0;
    // "mixed" is tested first and wins if the header contains both words.
    if (std::strstr(header, "mixed"))
        storingMode = smMixed;
    else if (std::strstr(header, "reduced"))
        storingMode = smReduced;
    else
        storingMode = smNormal;

    // Must follow the stream look-up, because the repair compares the events with the stored data,
    // and must precede the steps below, which use the repaired list. In mixed mode the short
    // circuit skips the repair.
    if (storingMode != smMixed && !CheckAndRepairEventList()) throw FileCorruptException();

    // Storing starts and stops follow each other in time from the start of
    // the measurement: a position before it, or one before an earlier storing
    // event, would make a period run backwards (negative counts and
    // durations).
    int64_t previous = 0;
    // Equal positions pass: 0, 500, 500, 900 is accepted, while 0, 500, 400 throws at 400.
    // Starting from 0 also rejects a negative first position. Other event types are not checked.
    for (const CEventEntry* e : events->eventList) {
        if (e->eventType != evStart && e->eventType != evStop) continue;
        const int64_t p = events->calculateEventPosition(*e);
        if (p < previous) throw FileCorruptException();
        previous = p;
    }

    // With no periods the list stays null and the count 0, so loops over the periods do nothing.
    const int n = events->GetStartStopEventListCnt();
    if (n > 0) {
        startStopList = new QXStartStopEvent[size_t(n)];
        events->GetStartStopEventList(startStopList);
        startStopCount = n;
    }
}

// ---- dispatch ---------------------------------------------------------------------------

namespace {

// Output of values of the given form at data.
ValueOut ValuesAt(void* data, ScaleType scale, int* size = nullptr) {
    ValueOut out;
    out.data = static_cast<char*>(data);
    out.scale = scale;
    out.written = size;
    return out;
}

// Output of one character per value at text.
ValueOut CharactersAt(char* text) {
    ValueOut out;
    out.text = text;
    out.textMode = true;
    out.scale = Text;
    return out;
}

}  // namespace

QXChannelKind CDataLoadEngine::GetChType(CQXChannel* channel) {
    if (channel->async) return ckAsynchronous;
    if (channel->singleValue) return ckSingleValue;
    return ckSynchronous;
}

// A synchronous rate follows from the divider alone: 1000 Hz with srDiv 10 gives 100. The other
// kinds divide their number of values by the stored time.
double CDataLoadEngine::GetChRate(CQXChannel* channel) {
    // Where no rate can be established (values counted over no stored time,
    // a divider below 1 in a damaged setup) the rate is NaN, not the
    // infinity of a division by zero.
    constexpr double kNoRate = std::numeric_limits<double>::quiet_NaN();
    if (!channel->async && !channel->singleValue)
        return channel->srDiv >= 1 ? setup->sampleRate / double(channel->srDiv) : kNoRate;
    // Sums the stored seconds, leaving out the gaps between periods: 0 to 5000 and 8000 to 10000
    // at 1000 Hz give 5 + 2 = 7 s, so 70 asynchronous samples mean a rate of 10.
    double total = 0.0;
    for (int i = 0; i < startStopCount; ++i)
        total += double(startStopList[i].stopPos - startStopList[i].startPos) / setup->sampleRate;
    // Written as a negation so that a NaN total also ends here.
    if (!(total > 0.0)) return kNoRate;
    if (channel->async) return double(channel->asyncSamples) / total;
    return double(GetSingleValueCount(channel)) / total;
}

// The pair range first to last applies to synchronous and asynchronous channels; a single value
// ignores it. Payload reference channels deliver nothing here and are read through the binary
// methods.
int64_t CDataLoadEngine::GetSamples(CQXChannel* ch, int64_t pos, int count, void* data, double* timeStamps,
                                    int first, int last, ScaleType scale) {
    if (!ch) return 0;
    if (ch->dataType == CQXChannel::BinaryRef) return 0;
    if (ch->async) return GetAsyncSamples(ch, pos, count, ValuesAt(data, scale), timeStamps, first, last);
    if (ch->singleValue) {
        // The one stored value is position 0; later positions lie past it.
        return pos == 0 && count > 0 ? GetSingleValue(ch, data, timeStamps, scale) : 0;
    }
    return GetSyncSamples(ch, pos, count, ValuesAt(data, scale), timeStamps, first, last);
}

void CDataLoadEngine::GetScaledSamplesBlock(CQXChannel* const* channels, int channelCount, int64_t pos, int count,
                                            double* const* data, double* const* timeStamps, int64_t* delivered) {
    // Zeroed before the argument check, so the early return also leaves defined counts.
    if (delivered)
        for (int k = 0; k < channelCount; ++k) delivered[k] = 0;
    if (!channels || channelCount <= 0 || count <= 0 || !data) return;
    const int last = startStopCount - 1;

    // Channels read from the data blocks join the pass; every other channel
    // (asynchronous, single value, own stream, a part that describes
    // nothing) is read on its own, exactly as GetSamples reads it.
    std::vector<PassChannel> cursors;
    cursors.reserve(size_t(channelCount));
    // Maps a channel number to its entry in cursors, or -1 if it was read on its own. For a block
    // channel, an asynchronous one and another block channel it holds 0, -1, 1.
    std::vector<int> cursorOf(size_t(channelCount), -1);
    for (int k = 0; k < channelCount; ++k) {
        CQXChannel* ch = channels[k];
        // A decoded channel has its values stored with its parent, so the parent decides whether
        // the data blocks apply.
        CQXChannel* sc = ch && ch->decodedFromParent ? ch->parent : ch;
        double* times = timeStamps ? timeStamps[k] : nullptr;
        PassChannel p;
        // StartBlockCursor stands last on purpose: it requires pos >= 0 and a pair range inside
        // the list, which the earlier terms establish, and it fills p.c as a side effect.
        const bool joins = ch && sc && data[k] && pos >= 0 && last >= 0 && ch->dataType != CQXChannel::BinaryRef &&
                           !ch->async && !ch->singleValue && sc->InCommonStreams() &&
                           StartBlockCursor(p.c, ch, sc, pos, count, 0, last);
        if (!joins) {
            const int64_t got = GetSamples(ch, pos, count, data[k], times, Scaled);
            if (delivered) delivered[k] = got;
            continue;
        }
        p.ch = ch;
        p.out = ValuesAt(data[k], Scaled);
        p.out.complex = sc->IsComplex();
        p.times = times;
        cursorOf[size_t(k)] = int(cursors.size());
        cursors.push_back(p);
    }
    // Advances the cursors in place; the delivered counts are taken from them afterwards.
    ReadBlockPass(cursors.data(), cursors.size());
    if (delivered)
        for (int k = 0; k < channelCount; ++k)
            if (cursorOf[size_t(k)] >= 0) delivered[k] = cursors[size_t(cursorOf[size_t(k)])].c.delivered;
}

// Single values are tested before the storing mode, so they are still counted in a reduced file,
// where other channels give 0.
int64_t CDataLoadEngine::GetSamplesCount(CQXChannel* ch, int first, int last) {
    if (!ch) return 0;
    if (ch->singleValue) return GetSingleValueCount(ch);
    if (storingMode == smReduced) return 0;
    if (ch->async) return GetAsyncSamplesCount(ch, first, last);
    return GetSyncSamplesCount(ch, first, last);
}

int64_t CDataLoadEngine::GetSamplesCount(CQXChannel* ch) { return GetSamplesCount(ch, 0, startStopCount - 1); }

// For a single value, pos and count are ignored, the array size limits the text length, and the
// time stamp is set to 0 even when no text was written.
int64_t CDataLoadEngine::GetTextValues(CQXChannel* ch, int pos, int count, char* text, double* timeStamps) {
    if (!ch || !text) return 0;
    if (ch->async) return GetAsyncSamples(ch, pos, count, CharactersAt(text), timeStamps, 0, startStopCount - 1);
    if (ch->singleValue) {
        const int64_t n = GetSingleTextValue(ch, text, ch->GetArraySize());
        if (timeStamps) *timeStamps = 0.0;
        return n;
    }
    return GetSyncSamples(ch, pos, count, CharactersAt(text), timeStamps, 0, startStopCount - 1);
}

// Reports 1 for a single value without looking at the stream, so the read may still deliver 0.
int64_t CDataLoadEngine::GetTextValuesCount(CQXChannel* ch) {
    if (!ch) return 0;
    if (ch->singleValue) return 1;
    if (storingMode == smReduced) return 0;
    if (ch->async) return GetAsyncSamplesCount(ch, 0, startStopCount - 1);
    return GetSyncSamplesCount(ch, 0, startStopCount - 1);
}

// Fixes the count at one payload; size carries the capacity of data in and the bytes written out.
int64_t CDataLoadEngine::GetBinarySamples(CQXChannel* ch, int64_t pos, char* data, double* timeStamps, int* size,
                                          int first, int last) {
    return GetAsyncSamples(ch, pos, 1, ValuesAt(data, BinarySample, size), timeStamps, first, last);
}

int64_t CDataLoadEngine::GetBinarySamples(CQXChannel* ch, int64_t pos, char* data, double* timeStamps, int* size) {
    return GetBinarySamples(ch, pos, data, timeStamps, size, 0, startStopCount - 1);
}

int64_t CDataLoadEngine::GetBinarySamplesEx(CQXChannel* ch, int64_t pos, int count, char* data, double* timeStamps,
                                            int* size, int first, int last) {
    return GetAsyncSamples(ch, pos, count, ValuesAt(data, BinarySampleEx, size), timeStamps, first, last);
}

int64_t CDataLoadEngine::GetBinarySamplesEx(CQXChannel* ch, int64_t pos, int count, char* data, double* timeStamps,
                                            int* size) {
    return GetBinarySamplesEx(ch, pos, count, data, timeStamps, size, 0, startStopCount - 1);
}

// Fills samples with records instead of payload bytes, so no byte capacity is passed and the
// caller must provide room for count entries.
int64_t CDataLoadEngine::GetBinaryRecSamples(CQXChannel* ch, int64_t pos, int count, double* timeStamps,
                                             QXBinarySample* samples) {
    return GetAsyncSamples(ch, pos, count, ValuesAt(samples, BinaryRecord), timeStamps, 0, startStopCount - 1);
}

int CDataLoadEngine::GetBinaryData(CQXChannel* ch, QXBinarySample* sample, char* data, int64_t* offset, int size) {
    if (!ch || !sample || !data || !offset || size <= 0) throw NoMemoryAllocException();
    // The payload stream is looked up on first use and kept in the channel. A failed look-up
    // leaves it null, so the next call tries again.
    if (!ch->binStream && ch->onlineInfo) ch->binStream = StreamOf(container, ch->onlineInfo->binStreamName);
    if (!ch->binStream) return 0;
    return ch->GetBinDataFromSample(sample, data, offset, size);
}
