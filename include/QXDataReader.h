// QXDataReader: reader for the measurement data files that a data-acquisition
// program writes while it records.
//
// The C++ interface: the reader class CQXDataReader and the exception family
// through which every failure is reported. The records it fills and the status
// codes are shared with the C interface (qxdatareader.h).
#ifndef QXDATAREADER_H
#define QXDATAREADER_H

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The status codes (QXStatus), the property selector (QXChannelProps) and the
// exported records with their layout assertions, shared with the C interface.
#include "qxdatareader_records.h"

// ---------------------------------------------------------------------------
// Status codes and exceptions
// ---------------------------------------------------------------------------

// Root of every exception the library throws. The message is the fixed text
// of the class, followed by ": " and a detail when the thrower gives one.
class DataReaderLibException : public std::runtime_error {
public:
    DataReaderLibException(QXStatus status, const std::string& message, const std::string& detail)
        : std::runtime_error(detail.empty() ? message : message + ": " + detail), status(status) {}
    ~DataReaderLibException() override = default;

    QXStatus status;
};

#define QX_DECLARE_EXCEPTION(Name, Status, Text)                                  \
    class Name : public DataReaderLibException {                                  \
    public:                                                                       \
        explicit Name(const std::string& detail = std::string())                  \
            : DataReaderLibException(Status, Text, detail) {}                     \
    };

QX_DECLARE_EXCEPTION(CannotOpenFileException, qxCannotOpenFile, "Cannot open specified file")
QX_DECLARE_EXCEPTION(FileAlreadyInUseException, qxFileAlreadyInUse, "File is already in use by another process")
QX_DECLARE_EXCEPTION(FileCorruptException, qxFileCorrupt, "File is corrupted or has invalid format")
QX_DECLARE_EXCEPTION(NoMemoryAllocException, qxNoMemoryAlloc, "Memory allocation failed")
QX_DECLARE_EXCEPTION(CreateDestFileException, qxCreateDestFile, "Failed to create destination file")
QX_DECLARE_EXCEPTION(ExtractingFileException, qxExtractingFile, "Error occurred while extracting data")
QX_DECLARE_EXCEPTION(CannotOpenExtractedFileException, qxCannotOpenExtractedFile, "Unable to open extracted file")
QX_DECLARE_EXCEPTION(InvalidIBLevelException, qxInvalidIBLevel, "Invalid IB level specified")
QX_DECLARE_EXCEPTION(CANIsNotSupportedException, qxCANIsNotSupported, "Feature or operation not supported on CAN channel")
QX_DECLARE_EXCEPTION(InvalidIndexException, qxInvalidIndex, "Invalid index")

#undef QX_DECLARE_EXCEPTION

// ---------------------------------------------------------------------------
// The reader
// ---------------------------------------------------------------------------

class CQXXMLHelper;
class CQXEventHelper;
class CStreamContainer;
class CDataLoadEngine;
class CBaseStream;
class CQXChannel;
namespace qxhost {
class Host;
}

// Reads one data file at a time; a reader can open further files one after
// another. Use one reader per thread.
//
// Every failure is thrown as a DataReaderLibException with its status (below:
// "throws qxX" names the QXStatus). Null output pointers and buffers that are
// too small throw qxNoMemoryAlloc before anything is written, unless an
// operation says otherwise. Channel indexes are the `index` of the QXChannel
// records (a channel's position in the setup), valid from 0 to the number of
// channels - 1; without an open file there are no channels. The caller
// allocates all arrays, sized by the matching count operation. Texts are copied
// cut to size - 1 characters, zero-filled and terminated. Reads that reach past
// the stored values write fewer and leave the rest of the arrays as they were.
class CQXDataReader {
public:
    // Sets the process locale to "C" (numbers in the setup use a decimal point).
    CQXDataReader();
    // Closes a file that is still open.
    virtual ~CQXDataReader();

    CQXDataReader(const CQXDataReader&) = delete;
    CQXDataReader& operator=(const CQXDataReader&) = delete;

    // ---- Lifecycle and version ----
    // Opens a data file (a name ending in .qaz or .qbz, any case: zip file) and
    // fills *info. Throws qxNoMemoryAlloc for a null argument,
    // qxFileAlreadyInUse when a file is open, qxCannotOpenFile when it cannot
    // be opened, qxFileCorrupt when corrupt, qxCreateDestFile, qxExtractingFile
    // or qxCannotOpenExtractedFile when zip members cannot be extracted; a
    // failed open leaves the reader closed and *info untouched.
    void QXOpenDataFile(char* fileName, QXFileInfo* info);
    // Closes the open file; throws qxGeneralFailure "No file is open" without
    // one.
    void QXCloseDataFile();
    // 5000003, the library version.
    int32_t QXGetVersion();
    // "MeasIndex" of the file last opened successfully; -1 before the first
    // open and for a file without a measurement-information document.
    int32_t QXGetMultiFileIndex() const;
    // The storing type ("DataStoreMode") the setup model holds; never throws.
    int32_t QXGetStoringType();

    // ---- Raw streams and setup export ----
    // Bytes of a named stream and a terminating zero. With a null buffer, sets
    // *size to the bytes needed (stream size + 1); otherwise *size is the room
    // and becomes the bytes written. Throws qxNoMemoryAlloc (null name or size,
    // room too small: *size unchanged), qxGeneralFailure "No file is open" or
    // "Virutal stream does not exist".
    void QXGetStream(char* streamName, char* buffer, int* size);
    // Writes the setup document, byte for byte, to a file. Throws
    // qxNoMemoryAlloc, qxGeneralFailure "No file is open" or when the file has
    // no setup stream, qxCreateDestFile when the destination cannot be created.
    void QXExportHeader(char* fileName);

    // ---- Channel lists ----
    // The channel list: ordinary channels, without complex channels and header
    // entries. The list function writes one record per member; the item
    // function copies member `index`, each text cut to min(textSize, its field
    // size). Item throws qxNoMemoryAlloc (null pointer, textSize <= 0),
    // qxInvalidIndex "Channel index out of range".
    int QXGetChannelListCount();
    void QXGetChannelList(QXChannel* list);
    void QXGetChannelListItem(int index, int* chIndex, char* name, char* unit, char* description,
                              int* color, int* arraySize, int textSize);
    // The complex channel list; as above. The item function leaves header
    // entries out and throws qxInvalidIndex "Channel with index not found" when
    // the member is one.
    int QXGetComplexChannelListCount();
    void QXGetComplexChannelList(QXChannel* list);
    void QXGetComplexChannelListItem(int index, int* chIndex, char* name, char* unit, char* description,
                                     int* color, int* arraySize, int textSize);
    // Text channels (array_size 256) and binary channels, without header entries.
    int QXGetTextChannelListCount();
    void QXGetTextChannelList(QXChannel* list);
    int QXGetBinChannelListCount();
    void QXGetBinChannelList(QXChannel* list);

    // ---- Channel properties and factors ----
    // Writes property `prop` of a channel into buffer; *size is the room in
    // bytes and becomes the bytes written (4 for int32, 8 for double, length +
    // 1 for texts, 220 per custom property). Ask a text's *Length property
    // first to size the buffer. Throws qxNoMemoryAlloc (null, room too small:
    // nothing written), qxInvalidIndex; an unknown `prop` writes nothing and
    // leaves *size.
    void QXGetChannelProps(int chIndex, QXChannelProps prop, void* buffer, int* size);
    // *offset = scaled value of raw 0, *scale = scaled value of raw 1 - *offset.
    // Throws qxNoMemoryAlloc, qxInvalidIndex.
    void QXGetChannelFactors(int chIndex, double* scale, double* offset);

    // ---- Array information ----
    // Number of axes of a channel (0 for a plain channel); throws
    // qxInvalidIndex.
    int QXGetArrayInfoCount(int chIndex);
    // One QXArrayInfo per axis; throws qxNoMemoryAlloc, qxInvalidIndex.
    void QXGetArrayInfoList(int chIndex, QXArrayInfo* list);
    // 1 and *value = the value at position `pos` of axis `axis`, 0 when the
    // axis has no number there. Throws qxNoMemoryAlloc, qxInvalidIndex
    // ("Channel index out of range", "Array index out of range", "Array value
    // index out of range").
    int QXGetArrayIndexValue(int chIndex, int axis, int pos, double* value);
    // The same value as text cut to textSize; returns the length of the whole
    // text. Throws qxNoMemoryAlloc (also textSize < 1), qxInvalidIndex as
    // above.
    int QXGetArrayIndexValue(int chIndex, int axis, int pos, char* text, int textSize);

    // ---- Samples ----
    // Stored values of a channel over all storing periods; -1 for a channel
    // index outside the list. Counting reads the index records of
    // asynchronous channels and the entries of single values: records the
    // open reader can no longer read (the file cut under it) count nothing,
    // and records a damaged container leaves out of reach (a page chain that
    // leads outside the file) throw qxFileCorrupt ("Cursor beyond EOF" and
    // the like), as the reads of those values do. Nothing else is thrown.
    int64_t QXGetSamplesCount(int channelIndex);
    int64_t QXGetComplexScaledSamplesCount(int channelIndex);
    int64_t QXGetComplexRawSamplesCount(int channelIndex);
    int64_t QXGetTextValuesCount(int channelIndex);
    // The values the reads deliver over all storing periods: what
    // QXGetScaledSamples (or the complex, text and binary reads) from
    // position 0 on writes in all, computed from the storing periods and the
    // extent of the stored data, without reading values. It differs from
    // QXGetSamplesCount where the reads deliver more or fewer values than
    // counted: an asynchronous value exactly at a storing stop is delivered
    // but not counted, and a channel in a stream of its own whose storing
    // period starts between multiples of its divider delivers one value
    // fewer in that period. A single value that a stream of its own does not
    // hold counts 0. Throws 12 (channel index), 10 for a CAN channel that is
    // not decoded (the reads refuse it), 4 as QXGetSamplesCount.
    int64_t QXGetDeliveredSamplesCount(int channelIndex);
    // `count` scaled values from position `pos` (array size doubles per value
    // of an asynchronous array channel) and their times in seconds; timeStamps
    // may be null everywhere. Throws qxNoMemoryAlloc (null data and count > 0),
    // qxInvalidIndex, qxCANIsNotSupported for a CAN channel that is not
    // decoded.
    void QXGetScaledSamples(int channelIndex, int64_t pos, int count, double* data, double* timeStamps);
    // Scaled values of several channels over the same positions, in one pass
    // over the data blocks: for each k, exactly what
    // QXGetScaledSamples(channels[k], pos, count, data[k], timeStamps[k])
    // writes. data holds channelCount arrays; timeStamps is null or holds
    // channelCount arrays, any of which may be null. Channels of the same srDiv
    // stored in the data blocks share their times, so one time array for one
    // channel of each srDiv (null for the others) is enough. Every argument is
    // checked before anything is read: throws qxNoMemoryAlloc (null channels
    // with channelCount > 0, null data or a null data[k] with count > 0),
    // qxInvalidIndex for a channel index outside the list, qxCANIsNotSupported
    // for a CAN channel that is not decoded.
    void QXGetScaledSamplesBlock(int* channels, int channelCount, int64_t pos, int count, double** data,
                                 double** timeStamps);
    // The stored values, each of the channel's sample size; throws as above.
    void QXGetRawSamples(int channelIndex, int64_t pos, int count, void* data, double* timeStamps);
    // Complex values, scaled or raw (parts converted to double, unscaled).
    // Throws qxNoMemoryAlloc (null data and count > 0), qxInvalidIndex.
    void QXGetComplexScaledSamples(int channelIndex, int64_t pos, int count, QXComplex* data, double* timeStamps);
    void QXGetComplexRawSamples(int channelIndex, int64_t pos, int count, QXComplex* data, double* timeStamps);
    // Text values: one character per value (synchronous), array size characters
    // per value (asynchronous), or the terminated text of a single-value
    // channel. Throws qxNoMemoryAlloc for a null text whatever count is,
    // qxInvalidIndex.
    void QXGetTextValues(int channelIndex, int pos, int count, char* text, double* timeStamps);
    // The payload of binary sample `pos`; *size is the room and becomes the
    // bytes written. Throws qxNoMemoryAlloc (null, *size 0, payload longer than
    // the room), qxInvalidIndex.
    void QXGetBinarySamples(int channelIndex, int64_t pos, char* data, double* timeStamps, int* size);
    // `count` payloads, each after its int32 length, packed; *size as above.
    // When one does not fit, throws qxNoMemoryAlloc with the values before it
    // written and *size counting them.
    void QXGetBinarySamplesEx(int channelIndex, int64_t pos, int count, char* data, double* timeStamps, int* size);
    // The records (position and length of each payload); throws qxInvalidIndex,
    // qxNoMemoryAlloc (null samples and count > 0).
    void QXGetBinRecSamples(int channelIndex, int64_t pos, int count, QXBinarySample* samples, double* timeStamps);
    // Copies the payload of *sample into `data`, a ring of `size` bytes that
    // mirrors the payload stream modulo size, from *offset on, and advances
    // *offset. Throws qxInvalidIndex, qxNoMemoryAlloc (null, size < 1, payload
    // longer than the ring).
    int QXGetBinData(int channelIndex, QXBinarySample* sample, char* data, int64_t* offset, int size);

    // ---- Measurement information ----
    // Sample rate, start of measurement and of storing (days), duration
    // (seconds, -1 when unknown in mixed mode). Throws qxGeneralFailure "No
    // file is open", qxNoMemoryAlloc.
    void QXGetMeasurementInfo(QXMeasurementInfo* info);

    // ---- Header entries ----
    // Header entries, numbered by their position among the header entries (the
    // header index). List and item work as for the channel list; the item
    // throws qxInvalidIndex "Header index out of range".
    int QXGetHeaderEntryCount();
    void QXGetHeaderEntryList(QXChannel* list);
    void QXGetHeaderEntryListItem(int index, int* chIndex, char* name, char* unit, char* description,
                                  int* color, int* arraySize, int textSize);
    // The value of the channel with channel index `index` as text (the only one
    // here that takes a channel index). Throws qxNoMemoryAlloc (also textSize <
    // 1), qxInvalidIndex.
    void QXGetHeaderEntryText(int index, char* text, int textSize);
    // Value, name and logical name of header entry `index`. Throw
    // qxNoMemoryAlloc (also textSize < 1); qxInvalidIndex "Header index not
    // found" (value) or "Header index out of range" (name, logical name).
    void QXGetHeaderEntryTextF(int index, char* text, int textSize);
    void QXGetHeaderEntryNameF(int index, char* text, int textSize);
    void QXGetHeaderEntryIDF(int index, char* text, int textSize);

    // ---- Reduced data ----
    // Number of statistics records of a channel and the seconds each covers.
    // Throws qxInvalidIndex, qxNoMemoryAlloc; qxGeneralFailure when there are more records than an int counts.
    void QXGetReducedValuesCount(int index, int* count, double* interval);
    // Number of records that QXGetReducedValuesBlock(..., level, ...) writes
    // for a channel, and the seconds each covers. A channel with streams of
    // its own is read by the block read at its own first IB level, so its
    // count and interval are that level's; single values and arrays have 0.
    // Throws qxInvalidIndex, qxNoMemoryAlloc; qxInvalidIBLevel for a level below the channel's first IB level or above 5 (or one whose common IB stream is missing); qxGeneralFailure when there are more records than an int counts.
    void QXGetReducedValuesCountAtLevel(int index, int level, int* count, double* interval);
    // `count` records from record `start` (time, average, minimum, maximum,
    // RMS, scaled). Throws qxNoMemoryAlloc (null and count >= 1),
    // qxInvalidIndex.
    void QXGetReducedValues(int index, int start, int count, QXReducedValue* values);
    // One statistic per record with its time; timeStamps may be null. Throw
    // qxNoMemoryAlloc (null data and count >= 1), qxInvalidIndex.
    void QXGetReducedMaxValues(int index, int start, int count, double* data, double* timeStamps);
    void QXGetReducedMinValues(int index, int start, int count, double* data, double* timeStamps);
    void QXGetReducedAveValues(int index, int start, int count, double* data, double* timeStamps);
    void QXGetReducedRMSValues(int index, int start, int count, double* data, double* timeStamps);
    // Records of IB level `level` for several channels: channelCount x count
    // records, channel k's from record k * count on. Throws qxNoMemoryAlloc,
    // qxInvalidIndex for a channel number outside the list, qxInvalidIBLevel
    // for a level below a channel's first.
    void QXGetReducedValuesBlock(int* channels, int channelCount, int start, int count, int level,
                                 QXReducedValue* values);

    // ---- Envelope ----
    // The envelope of a channel over [t0, t1) seconds in `columns` columns:
    // column j covers [e_j, e_j+1), e_j = t0 + (t1 - t0) * j / columns in
    // double, the last edge t1 itself. Each column gets the minimum, maximum,
    // first and last value (with times) and the count of the values that
    // QXGetScaledSamples delivers with times inside it; a column without a
    // value has count 0 and NaN elsewhere. Statistics records stand in for
    // the samples they cover where they are exact. In a recording without
    // samples the values are the statistics records of the channel's first
    // IB level as QXGetReducedValues gives them (efFromRecords). *flags
    // (may be null) receives the QXEnvelopeFlags. Throws 5 (null out), 12
    // (channel index; "Channel has no scalar values" for text, binary,
    // complex and array channels; "Invalid time range" unless t0 < t1 with
    // t0, t1 and t1 - t0 finite; "Invalid column count" below 1 or above
    // 2^20), 10 for a CAN channel that is not decoded.
    void QXGetEnvelope(int channelIndex, double t0, double t1, int columns, QXEnvelopeColumn* out, int32_t* flags);
    // The positions (as QXGetScaledSamples counts them) of the values it
    // delivers with times in [t0, t1): *first is the position of the first
    // (or where it would be), *count how many; t0 may be -infinity and t1
    // +infinity. Throws 5 (a null pointer), 12 (channel index; "Invalid time
    // range" when t1 < t0 or either is NaN), 10 for a CAN channel that is not
    // decoded.
    void QXGetSampleRange(int channelIndex, double t0, double t1, int64_t* first, int64_t* count);

    // ---- Events ----
    // The event log: count and the whole list (throws qxNoMemoryAlloc for a
    // null list).
    int QXGetEventListCount();
    void QXGetEventList(QXEvent* list);
    // Type, time in seconds and text of event `index`. Throws qxNoMemoryAlloc
    // (also textSize < 1), qxInvalidIndex for an index outside the list.
    void QXGetEventListItem(int index, int* eventType, double* timeStamp, char* text, int textSize);
    // One field of event `index` per call; throw qxInvalidIndex for an index
    // outside the list, the text form also qxNoMemoryAlloc.
    int QXGetEventTypeF(int index);
    void QXGetEventTextF(int index, char* text, int textSize);
    double QXGetEventTimeF(int index);

    // ---- Flat functions: reduced data channels ----
    // Four reduced data channels per channel-list member k: 4k maximum, 4k + 1
    // minimum, 4k + 2 average, 4k + 3 RMS, named "<name>_Max" and so on.
    int QXGetReducedDataChannelCountF();
    // Name of reduced data channel `index` (empty when it throws). Throws
    // qxNoMemoryAlloc (also nameSize < 1), qxInvalidIndex.
    void QXGetReducedDataChannelNameF(int index, char* name, int nameSize);
    // The reduced data channel with exactly this name, or -1; throws qxNoMemoryAlloc.
    int QXGetReducedDataChannelIndexF(char* name);
    // xUnit "Seconds", yUnit the channel's unit, start time 0, the record
    // count and records per second. Throws qxNoMemoryAlloc, qxInvalidIndex.
    void QXGetRecudedDataChannelInfoF(int index, char* xUnit, int xUnitSize, char* yUnit, int yUnitSize,
                                      double* startTime, int* count, double* rate);
    // The statistic of reduced data channel `index`; throws qxNoMemoryAlloc
    // (null data and count >= 1), qxInvalidIndex.
    void QXGetRecudedDataF(int index, double* timeStamps, double* data, int start, int count);
    // All four statistics of the member; throws qxNoMemoryAlloc (a null array
    // and count > 0), qxInvalidIndex.
    void QXGetRecudedDataAllF(int index, double* timeStamps, double* min, double* ave, double* max,
                              double* rms, int start, int count);

    // ---- Flat functions: trigger data (one trigger per storing period) ----
    int QXGetTriggerDataTriggerCountF();
    // Start of storing period `trigger` in seconds; throws qxInvalidIndex.
    double QXGetTriggerDataTriggerTimeF(int trigger);
    // Name of channel-list member `index`; throws qxNoMemoryAlloc,
    // qxInvalidIndex.
    void QXGetTriggerDataChannelNameF(int index, char* name, int nameSize);
    // The channel-list position of the channel with exactly this name, or -1;
    // throws qxNoMemoryAlloc.
    int QXGetTriggerDataChannelIndexF(char* name);
    // Units, time of the first sample in the trigger (0 when none), sample
    // count, rate and kind (a QXChannelKind) of member `index` in `trigger`.
    // Throws qxNoMemoryAlloc, qxInvalidIndex for either number.
    void QXGetTriggerDataChannelInfoF(int trigger, int index, char* xUnit, int xUnitSize, char* yUnit,
                                      int yUnitSize, double* startTime, double* count, double* rate,
                                      int* channelType);
    // Scaled samples of member `index` within `trigger`, from sample `pos`
    // (truncated toward zero). Throws qxNoMemoryAlloc (null data and count >
    // 0), qxInvalidIndex.
    void QXGetTriggerDataF(int trigger, int index, double* data, double* timeStamps, double pos, int count);

protected:
    void ClearDataFile();
    CBaseStream* GetSetupXMLStream();

    // Counted forms of the sample reads, for hosts that need to know what a
    // read delivered: each checks its arguments as its public form does,
    // writes the same values and returns the number of values written,
    // which can differ from count. The public reads call them.
    int64_t ScaledSamplesCounted(int channelIndex, int64_t pos, int count, double* data, double* timeStamps);
    int64_t RawSamplesCounted(int channelIndex, int64_t pos, int count, void* data, double* timeStamps);
    int64_t ComplexSamplesCounted(int channelIndex, int64_t pos, int count, QXComplex* data, double* timeStamps,
                                  bool raw);
    int64_t TextValuesCounted(int channelIndex, int pos, int count, char* text, double* timeStamps);
    int64_t BinarySamplesExCounted(int channelIndex, int64_t pos, int count, char* data, double* timeStamps,
                                   int* size);
    int64_t BinRecSamplesCounted(int channelIndex, int64_t pos, int count, QXBinarySample* samples,
                                 double* timeStamps);
    // Values per second of a channel: the base rate over its divider for a
    // synchronous channel, its stored values over the stored time otherwise;
    // NaN where neither can be established (no stored time, a divider below
    // 1 in a damaged setup).
    double ChannelRate(int channelIndex);

private:
    // The host layer (Objects/host) gives front ends the counted reads, the
    // rate, the setup text and the container rule of any reader object.
    friend class qxhost::Host;

    // Whether a file of this name opens as a zip container: its last four
    // characters, upper-cased, are ".QAZ" or ".QBZ"; a name of four
    // characters or fewer opens as a multi-stream file.
    static bool IsZipName(const std::string& fileName);
    // The two-call size protocol of QXGetStream over one stream of the open
    // file (*size is the room, or set to the bytes needed when buffer is null).
    void CopyStream(CBaseStream* stream, char* buffer, int* size);
    // Fills the member lists below from the setup model of the open file.
    void BuildChannelLists();
    // The channel whose number is chIndex; throws InvalidIndexException
    // ("Channel index out of range") when there is none.
    CQXChannel* ChannelAt(int chIndex);
    // Member k of the channel list; throws InvalidIndexException with
    // "Channel index out of range" when there is none.
    CQXChannel* ChannelListMember(int k);
    void ThrowIfClosed() const;
    // The channel of an envelope or sample range: ChannelAt, then refuses a
    // CAN channel that is not decoded and, with `scalar`, channels whose
    // values are not single numbers.
    CQXChannel* RangeChannel(int channelIndex, bool scalar);

    bool isOpen;
    CQXXMLHelper* setup;
    CQXEventHelper* events;
    CStreamContainer* container;
    CDataLoadEngine* engine;
    int32_t multiFileIndex;

    // Members of each list in setup order, built once per opened file so that
    // item lookups do not walk the whole channel list.
    std::vector<CQXChannel*> channelList;       // inChannelList, not header, not complex
    std::vector<CQXChannel*> complexList;       // inChannelList, complex
    std::vector<CQXChannel*> complexItemList;   // inChannelList, complex, not header
    std::vector<CQXChannel*> textList;          // inTextList, not header
    std::vector<CQXChannel*> binaryList;        // inBinaryList, not header
    std::vector<CQXChannel*> headerList;        // inChannelList or inTextList, header entry
    // The first channelList position of each channel name as QXChannel gives
    // it (views into the channels' names), for the flat lookups by name.
    std::unordered_map<std::string_view, int32_t> channelListByName;
};

#endif  // QXDATAREADER_H
