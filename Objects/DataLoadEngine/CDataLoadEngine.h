// The data engine: knows where the recorded values of an open data file lie
// (data blocks, IB records, asynchronous segments, single values, streams of
// a channel's own) and reads, counts and decodes them.
//
// Damaged input: the reads never trust a size, count or position from the
// file. Unless a comment below says otherwise, a read stops at the first
// record or value that lies outside its stream (or cannot be read) and
// returns what it delivered up to there; it does not throw.
#ifndef QX_CDATALOADENGINE_H
#define QX_CDATALOADENGINE_H

#include <cstdint>
#include <vector>

#include "DataLoadEngine/ReducedOut.h"
#include "common/Divider.h"
#include "QXDataReader.h"
#include "setup/ScaleType.h"

class CStream;
class CBaseStream;
class CVirtualStream;
class CStreamContainer;
class CQXXMLHelper;
class CQXEventHelper;
class CQXChannel;
class CEventEntry;
struct QXStartStopEvent;
struct RecordPosition;
namespace qxengine {
struct ValueOut;
struct BlockCursor;
struct PassChannel;
}

// Storing mode of the open file, from the container's header text.
enum StoringMode : int32_t {
    smNormal = 0,   // samples and IB records of the storing periods
    smReduced = 1,  // IB records only: no sample counts
    smMixed = 2     // IB records numbered by the timeline; the event list is taken as read
};

class CDataLoadEngine {
public:
    CDataLoadEngine();
    virtual ~CDataLoadEngine();
    CDataLoadEngine(const CDataLoadEngine&) = delete;
    CDataLoadEngine& operator=(const CDataLoadEngine&) = delete;

    // ---- set-up -----------------------------------------------------------------

    // Looks up the data streams, decides the storing mode, repairs the event
    // list and takes the storing periods. Throws FileCorruptException (status
    // 4) for a setup the reads cannot work with (block size, array axes), a
    // file without IB data and without single values, an event list that
    // cannot be repaired, or storing events out of time order.
    void Initiate();
    // Forgets the storing periods, the resume point and the stream slots.
    void Clear();
    // Whole IB records in the common stream of a level; 0 when the level has
    // no stream or no record size.
    int64_t GetAllBlocksInStream(int level);

    // ---- event list repair ---------------------------------------------------------

    // Brings storing starts and stops in line with the stored data; true when
    // the list ends with a storing stop afterwards. Never throws: stops past
    // the data move back, stops without a start are dropped.
    bool CheckAndRepairEventList();

    // ---- time base ------------------------------------------------------------------

    double GetStartMeasureTimeUTC();      // days
    double GetOffsetStartStoreTimeUTC();  // days
    double GetStartStoreTimeUTC();        // days
    double GetDuration();                 // seconds; -1.0 when unknown
    double GetTimeVal(RecordPosition rp);
    double getEventStartTime(const QXStartStopEvent& pair);
    double getEventStopTime(const QXStartStopEvent& pair);
    // First and last IB record, in the stream of the channel's origin IB
    // level, that belong to the storing period `pair`; last is held at the
    // last record the stream holds (first > last: none).
    void getChBlockNoForStartStopEvent(const QXStartStopEvent& pair, CQXChannel* channel, int& first, int& last);
    // Asynchronous, single value, or else synchronous.
    QXChannelKind GetChType(CQXChannel* channel);
    // Values per second; NaN where none can be established (no stored time,
    // a divider below 1).
    double GetChRate(CQXChannel* channel);

    // ---- samples -------------------------------------------------------------------
    // Damaged input: a read stops at the first data block, sample run or
    // async record outside its stream and returns what it delivered; the
    // binary forms throw NoMemoryAllocException for a payload that does not
    // fit the capacity and FileCorruptException for a damaged payload
    // reference (values before it stay written).

    // The reads return how many samples they delivered: values written to
    // data (or characters to text) with their time stamps, an array sample
    // counting once. Slots after that number are left as they were. A read
    // can deliver a different number than the matching count operation
    // gives: a period of a channel in a stream of its own delivers
    // (stop - start) / srDiv values where the count takes the multiples of
    // srDiv in the period, and an asynchronous value exactly at a storing
    // stop is read but not counted.
    int64_t GetSamples(CQXChannel* ch, int64_t pos, int count, void* data, double* timeStamps, int first, int last,
                       ScaleType scale);
    int64_t GetSamples(CQXChannel* ch, int64_t pos, int count, void* data, double* timeStamps, ScaleType scale) {
        return GetSamples(ch, pos, count, data, timeStamps, 0, startStopCount - 1, scale);
    }
    // GetSamples(ch, pos, 1, value, timeStamp, Scaled): one scaled sample
    // over all pairs, read with what the single-sample read before found out
    // when it was one of the same channel.
    int64_t GetScaledSample(CQXChannel* ch, int64_t pos, double* value, double* timeStamp);
    // Counts never throw; damaged async index records count nothing.
    int64_t GetSamplesCount(CQXChannel* ch, int first, int last);
    int64_t GetSamplesCount(CQXChannel* ch);

    // Scaled samples of several channels over the same positions: for each
    // k what GetSamples(channels[k], pos, count, data[k], timeStamps[k],
    // Scaled) writes and returns, with the data blocks read once, a window of
    // whole blocks at a time, for all channels stored there; the other
    // channels are read one by one. timeStamps and any timeStamps[k] may be
    // null; delivered, when not null, receives each channel's delivered
    // count. Damaged input ends each channel's read where a read of that
    // channel alone ends it.
    void GetScaledSamplesBlock(CQXChannel* const* channels, int channelCount, int64_t pos, int count,
                               double* const* data, double* const* timeStamps, int64_t* delivered);

    int64_t GetSyncSamplesCount(CQXChannel* ch, int first, int last);
    int64_t GetAsyncSamplesCount(CQXChannel* ch, int first, int last);

    // ---- single values and text values -------------------------------------------

    // 0 or 1; an entry outside "SVINFO" counts 0.
    int64_t GetSingleValueCount(CQXChannel* ch);
    // 1 when the value was written, else 0 (the time stamp is written
    // either way); an entry outside its stream writes nothing. Throws
    // DataReaderLibException (status 1, "Channel not stored") for a channel in
    // a stream of its own that holds no value.
    int64_t GetSingleValue(CQXChannel* ch, void* data, double* timeStamp, ScaleType scale);
    // 1 when a text (possibly empty) was written, else 0; only the text bytes
    // the stream holds are copied. Throws DataReaderLibException (status 1,
    // "Channel value not available") for a storage status it cannot read.
    int64_t GetSingleTextValue(CQXChannel* ch, char* text, int length);
    // Characters written, one per value; a single-value text channel
    // delivers its text as one value. Damaged input as the sample reads.
    int64_t GetTextValues(CQXChannel* ch, int pos, int count, char* text, double* timeStamps);
    int64_t GetTextValuesCount(CQXChannel* ch);
    // A header entry's text, or its single value formatted; a value that
    // cannot be read formats as 0. Throws as GetSingleValue/GetSingleTextValue.
    void GetHeaderEntryText(CQXChannel* ch, char* text, int length);

    // ---- binary samples --------------------------------------------------------------

    // Each returns the number of payloads (or records) delivered. Damaged
    // input as the asynchronous reads; a payload that does not fit the
    // capacity throws NoMemoryAllocException, a payload reference with a
    // negative position or length FileCorruptException.
    int64_t GetBinarySamples(CQXChannel* ch, int64_t pos, char* data, double* timeStamps, int* size, int first,
                             int last);
    int64_t GetBinarySamples(CQXChannel* ch, int64_t pos, char* data, double* timeStamps, int* size);
    int64_t GetBinarySamplesEx(CQXChannel* ch, int64_t pos, int count, char* data, double* timeStamps, int* size,
                               int first, int last);
    int64_t GetBinarySamplesEx(CQXChannel* ch, int64_t pos, int count, char* data, double* timeStamps, int* size);
    int64_t GetBinaryRecSamples(CQXChannel* ch, int64_t pos, int count, double* timeStamps,
                                QXBinarySample* samples);
    // Copies one payload into a ring buffer of `size` bytes; returns the
    // channel's ring copy result (0 without a payload stream). Throws
    // NoMemoryAllocException for a null argument, a size below 1 or a payload
    // longer than the ring, FileCorruptException for a damaged reference.
    int GetBinaryData(CQXChannel* ch, QXBinarySample* sample, char* data, int64_t* offset, int size);

    // ---- reduced values --------------------------------------------------------------
    // Damaged input: a read stops at the first record outside its IB stream.

    // Throws status 1 when the channel has more records than an int counts.
    void GetReducedValuesCount(CQXChannel* channel, int* count, double* interval);
    // The records that GetReducedValuesBlock writes for the channel at
    // `level`: counted at `level` for a channel in the common streams, at its
    // own first level for one with streams of its own (which the block read
    // reads there); `interval` is the seconds per record of that level.
    // Throws InvalidIBLevelException for a level below the channel's first or
    // above 5, or a level whose common stream the block read cannot read;
    // status 1 when there are more records than an int counts.
    void GetReducedValuesCountAtLevel(CQXChannel* channel, int level, int* count, double* interval);
    // Returns the number of records written (one entry of each array the
    // selector names per record); nothing is read when an array the selector
    // names is missing.
    int64_t GetReducedValues(CQXChannel* channel, int start, int count, const ReducedOut& out);
    // The records of channel k from entry k * count of each array on. Throws
    // InvalidIndexException for a channel number outside the channel list
    // and InvalidIBLevelException for a level the channels cannot be read
    // at; nothing is written then.
    void GetReducedValuesBlock(int* channels, int channelCount, int start, int count, int level,
                               const ReducedOut& out);
    int CalculateReducedRecAsyncOffset(CQXChannel* channel);

    // ---- reduced value decoding ---------------------------------------------------------
    // One statistics block decoded as the reduced reads decode each record;
    // null outputs are skipped, a QXReducedValue keeps its time stamp, a
    // selector other than rsMax, rsMin, rsAve and rsRMS writes nothing. The
    // stream forms read the block at the stream's position and write nothing
    // when it cannot be read.

    void GetScaledReducedValueFromBuf(CQXChannel* channel, void* buffer, double* min, double* ave, double* max,
                                      double* rms, bool isDouble);
    void GetScaledReducedValueFromBuf(CQXChannel* channel, void* buffer, QXReducedValue* value, bool isDouble);
    void GetScaledReducedValueFromBuf(CQXChannel* channel, void* buffer, double* out, bool isDouble, int selector);
    void GetScaledReducedValueFromStream(CQXChannel* channel, CStream* stream, double* min, double* ave,
                                         double* max, double* rms, bool isDouble);
    void GetScaledReducedValueFromStream(CQXChannel* channel, CStream* stream, QXReducedValue* value,
                                         bool isDouble);
    void GetScaledReducedValueFromStream(CQXChannel* channel, CStream* stream, double* out, bool isDouble,
                                         int selector);

    // ---- envelope (CDataLoadEngineEnvelope.cpp) ----------------------------------------

    // The envelope of a channel over [t0, t1) in `columns` columns, as
    // CQXDataReader::QXGetEnvelope defines it; returns its QXEnvelopeFlags.
    // The caller has checked the channel (scalar values), the range and the
    // column count.
    int32_t GetEnvelope(CQXChannel* ch, double t0, double t1, int columns, QXEnvelopeColumn* out);
    // Positions (over all storing periods, as GetSamples counts them) of the
    // delivered values with times in [t0, t1): the first, and how many.
    void GetSampleRange(CQXChannel* ch, double t0, double t1, int64_t& first, int64_t& count);

    // ---- delivered values (CDataLoadEngineDelivered.cpp) -------------------------------

    // The values the reads of a channel deliver over all storing periods
    // (as CQXDataReader::QXGetDeliveredSamplesCount defines it).
    int64_t GetDeliveredCount(CQXChannel* ch);

    // ---- fields ------------------------------------------------------------------------

    StoringMode storingMode = smNormal;      // from the container's header text
    CBaseStream* dbDataStream = nullptr;     // "DBDATA"
    CBaseStream* asyncDataStreams[3] = {};   // "DBASDAT0".."DBASDAT2"
    CBaseStream* ibDataStreams[6] = {};      // "IBDATA0".."IBDATA5"; null when missing or empty
    CBaseStream* svInfoStream = nullptr;     // "SVINFO"
    CBaseStream* svDataStream = nullptr;     // "SVDATA2"
    int32_t ibLevelCount = 0;
    // Resume point of sequential asynchronous reads.
    CQXChannel* resumeChannel = nullptr;
    int64_t resumePos = 0;
    int64_t resumeIndex = 0;
    int32_t resumeCount = 0;
    int32_t resumePair = 0;
    int32_t resumeBlock = 0;
    int32_t startStopCount = 0;
    QXStartStopEvent* startStopList = nullptr;  // owned, startStopCount entries
    CStreamContainer* container = nullptr;      // not owned
    CQXXMLHelper* setup = nullptr;              // not owned
    CQXEventHelper* events = nullptr;           // not owned

private:
    struct AsyncSource;
    struct StoredExtent;
    struct Envelope;

    // The repair's three phases: what the stored streams hold; stops moved
    // back to where the data end (returns the last stop kept, `open` the
    // start still open); the list closed with a stop, or with one period
    // over all stored data when it has none (returns the last stop).
    void CountStoredData(StoredExtent& extent) const;
    CEventEntry* MoveStopsIntoStoredData(const StoredExtent& extent, CEventEntry*& open);
    CEventEntry* CloseStoringList(const StoredExtent& extent, CEventEntry* open, CEventEntry* lastStop);

    // The reads of samples of one kind into `out` (values or characters in
    // the form out.scale names; the reads fill in what the storage channel
    // adds). For the asynchronous read out.written, when not null, points at
    // the capacity of out.data in bytes on entry (binary forms only); it is
    // set to 0 at the start and counts the bytes written.
    int64_t GetSyncSamples(CQXChannel* ch, int64_t pos, int count, qxengine::ValueOut out, double* timeStamps,
                           int first, int last);
    int64_t GetAsyncSamples(CQXChannel* ch, int64_t pos, int count, qxengine::ValueOut out, double* timeStamps,
                            int first, int last);

    bool SetupAsyncSource(CQXChannel* ch, AsyncSource& src);
    void SelectResume(CQXChannel* ch, int64_t pos, int first, int last, int& startPair, int& resumeFirstBlock,
                      int64_t& k);
    // Sets a cursor at sample pos of the periods first to last (both inside
    // the list, pos >= 0) for a channel whose storage channel sc lies in the
    // data blocks; false when its part of a block describes no stored values.
    bool StartBlockCursor(qxengine::BlockCursor& c, CQXChannel* ch, CQXChannel* sc, int64_t pos, int count,
                          int first, int last);
    // The same, inlined into ReadSyncFromBlocks.
    inline bool SetBlockCursor(qxengine::BlockCursor& c, CQXChannel* ch, CQXChannel* sc, int64_t pos, int count,
                               int first, int last);
    // The multi-channel pass: walks the channels' cursors over windows of
    // whole data blocks until each read is over.
    void ReadBlockPass(qxengine::PassChannel* channels, size_t channelCount);
    // The read from the data blocks (one cursor), inlined into
    // GetSyncSamples: a read of few samples then returns through fewer calls
    // after its system call, which costs more than the calls themselves (the
    // return predictions are gone after it).
    inline int64_t ReadSyncFromBlocks(CQXChannel* ch, CQXChannel* sc, int64_t pos, int count,
                                      qxengine::ValueOut& out, double* timeStamps, int first, int last);
    int64_t ReadSyncFromOwnStream(CQXChannel* ch, CQXChannel* sc, int64_t pos, int count, qxengine::ValueOut& out,
                                  double* timeStamps, int first, int last);
    // The read of one sample from the data blocks, with the set-up and the
    // period of the call before when they are the same (OneSamplePlan).
    inline int64_t ReadOneFromBlocks(CQXChannel* ch, CQXChannel* sc, int64_t pos, qxengine::ValueOut& out,
                              double* timeStamps, int first, int last);
    // Seconds at the start of IB record `record` of `level`; the period's
    // stored block is taken from level `storedLevel`.
    double RecordStartTime(const QXStartStopEvent& pair, int level, int64_t record, bool mixed, int storedLevel);
    // The timeline number of the period's IB record 0 of `level` (0 in mixed
    // mode): its record b starts at RecordSeconds(that + b, IBAbsRate(level),
    // sample rate), which is RecordStartTime, for loops over many records.
    int64_t PeriodFirstRecord(const QXStartStopEvent& pair, int level, bool mixed, int storedLevel);
    // The first pair of [first, last] that can hold sample `pos` (counted
    // from pair first), found by binary search over the periods' cumulative
    // sample counts for divider d (own: the own-stream count per period);
    // cum is set to the samples of the pairs before it.
    int FirstPairAt(int64_t pos, int first, int last, int64_t d, bool own, int64_t& cum);
    // Writes at most maxValues of the single value's array elements. A
    // channel in a stream of its own that holds no value throws (status 1),
    // or returns 0 and writes nothing when notStoredThrows is false.
    int64_t SingleValueImpl(CQXChannel* ch, void* data, double* timeStamp, ScaleType scale, int64_t maxValues,
                            bool notStoredThrows = true);
    int64_t IBAbsRate(int level) const;
    // Reduced values of a channel at `level` (0 to 5) by the rule of the
    // channel's storage; 0 for single values and arrays.
    int64_t ReducedCountAt(CQXChannel* channel, int level);
    int64_t IBMidRate(int level) const;
    int32_t DataBlockSize() const;
    int32_t IBRecordSize(int level) const;
    int64_t StreamSize(CStream* s) const;

    // Resume point: first pair argument of the recorded read.
    int32_t resumeFirst = 0;
    // Samples of the storing periods before each period, per divider and
    // counting rule; built on first use, forgotten when the periods change.
    struct PeriodPrefix {
        int64_t divider;
        bool own;
        std::vector<int64_t> before;  // startStopCount + 1 entries
    };
    std::vector<PeriodPrefix> periodPrefixes;
    // What a single-sample read from the data blocks found out, for the next
    // one of the same channel: the checked layout of the channel's part, how
    // its values decode, and the period that held the last position. Valid
    // while the key (channel, stream, block size, periods, range) is the
    // same; forgotten with the periods.
    struct OneSamplePlan {
        // key; ch null: no plan
        CQXChannel* ch = nullptr;
        CQXChannel* sc = nullptr;
        const CStream* stream = nullptr;
        CVirtualStream* paged = nullptr;  // the stream, when it is a page stream: called directly
        int64_t streamSize = 0;
        int64_t blockSize = 0;
        const QXStartStopEvent* periods = nullptr;
        int periodCount = 0, first = 0, last = -1;
        int64_t d = 1, dS = 1;
        // the channel's part of a data block
        int64_t blockBytes = 0, part = 0, stride = 0, perPart = 0;
        qxcommon::Divider32 blocks;   // divides by blockSize
        qxcommon::Divider32 samples;  // divides by dS
        // decoding: the channel's own loop of plain scaled values with its
        // coefficients; null: the general decoder
        void (*run)(const char*, int32_t, double*, int64_t, double, double) = nullptr;
        double a = 1.0, b = 0.0;
        // the period e that held the last position: samples [cum, cum + n)
        int e = -1;
        int64_t cum = 0, n = 0, off0 = 0, timeBase = 0, block0 = 0;
    };
    OneSamplePlan onePlan;
    // Scratch buffers reused by the reads so that a sequence of calls does
    // not allocate per call.
    std::vector<char> valueBuffer;
    std::vector<float> timeBuffer;
    std::vector<char> recordBuffer;
    std::vector<char> blockWindow;  // whole data blocks of GetScaledSamplesBlock
    // What an asynchronous read leaves for the read that continues it (the
    // resume point's channel, the same data stream): its window of index
    // records and its run of segment bytes, as they were read. Clear drops
    // them.
    struct AsyncKept {
        const CQXChannel* channel = nullptr;
        const CStream* data = nullptr;
        std::vector<char> index, run;
        int64_t winFirst = 0, winCount = 0;   // index records [winFirst, winFirst + winCount) in index
        int64_t runStart = -1, runBytes = 0;  // data stream bytes [runStart, runStart + runBytes) in run
    };
    AsyncKept asyncKept;
    // Stream sizes cached by Initiate.
    int64_t dbDataSize = 0;
    int64_t asyncDataSizes[3] = {};
    int64_t ibDataSizes[6] = {};
    int64_t svInfoSize = 0;
    int64_t svDataSize = 0;
};

#endif
