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

// Reads one data file at a time. Use one reader per thread; every failure is
// thrown as a DataReaderLibException.
class CQXDataReader {
public:
    CQXDataReader();
    virtual ~CQXDataReader();

    CQXDataReader(const CQXDataReader&) = delete;
    CQXDataReader& operator=(const CQXDataReader&) = delete;

    // Lifecycle and version
    void QXOpenDataFile(char* fileName, QXFileInfo* info);
    void QXCloseDataFile();
    int32_t QXGetVersion();
    int32_t QXGetMultiFileIndex() const;
    int32_t QXGetStoringType();

    // Raw streams and setup export
    void QXGetStream(char* streamName, char* buffer, int* size);
    void QXExportHeader(char* fileName);

    // Channel lists
    int QXGetChannelListCount();
    void QXGetChannelList(QXChannel* list);
    void QXGetChannelListItem(int index, int* chIndex, char* name, char* unit, char* description,
                              int* color, int* arraySize, int textSize);
    int QXGetComplexChannelListCount();
    void QXGetComplexChannelList(QXChannel* list);
    void QXGetComplexChannelListItem(int index, int* chIndex, char* name, char* unit, char* description,
                                     int* color, int* arraySize, int textSize);
    int QXGetTextChannelListCount();
    void QXGetTextChannelList(QXChannel* list);
    int QXGetBinChannelListCount();
    void QXGetBinChannelList(QXChannel* list);

    // Channel properties and factors
    void QXGetChannelProps(int chIndex, QXChannelProps prop, void* buffer, int* size);
    void QXGetChannelFactors(int chIndex, double* scale, double* offset);

    // Array information
    int QXGetArrayInfoCount(int chIndex);
    void QXGetArrayInfoList(int chIndex, QXArrayInfo* list);
    int QXGetArrayIndexValue(int chIndex, int axis, int pos, double* value);
    int QXGetArrayIndexValue(int chIndex, int axis, int pos, char* text, int textSize);

    // Samples
    int64_t QXGetSamplesCount(int channelIndex);
    int64_t QXGetComplexScaledSamplesCount(int channelIndex);
    int64_t QXGetComplexRawSamplesCount(int channelIndex);
    int64_t QXGetTextValuesCount(int channelIndex);
    void QXGetScaledSamples(int channelIndex, int64_t pos, int count, double* data, double* timeStamps);
    void QXGetRawSamples(int channelIndex, int64_t pos, int count, void* data, double* timeStamps);
    void QXGetComplexScaledSamples(int channelIndex, int64_t pos, int count, QXComplex* data, double* timeStamps);
    void QXGetComplexRawSamples(int channelIndex, int64_t pos, int count, QXComplex* data, double* timeStamps);
    void QXGetTextValues(int channelIndex, int pos, int count, char* text, double* timeStamps);
    void QXGetBinarySamples(int channelIndex, int64_t pos, char* data, double* timeStamps, int* size);
    void QXGetBinarySamplesEx(int channelIndex, int64_t pos, int count, char* data, double* timeStamps, int* size);
    void QXGetBinRecSamples(int channelIndex, int64_t pos, int count, QXBinarySample* samples, double* timeStamps);
    int QXGetBinData(int channelIndex, QXBinarySample* sample, char* data, int64_t* offset, int size);

    // Measurement information
    void QXGetMeasurementInfo(QXMeasurementInfo* info);

    // Header entries
    int QXGetHeaderEntryCount();
    void QXGetHeaderEntryList(QXChannel* list);
    void QXGetHeaderEntryListItem(int index, int* chIndex, char* name, char* unit, char* description,
                                  int* color, int* arraySize, int textSize);
    void QXGetHeaderEntryText(int index, char* text, int textSize);
    void QXGetHeaderEntryTextF(int index, char* text, int textSize);
    void QXGetHeaderEntryNameF(int index, char* text, int textSize);
    void QXGetHeaderEntryIDF(int index, char* text, int textSize);

    // Reduced data
    void QXGetReducedValuesCount(int index, int* count, double* interval);
    void QXGetReducedValues(int index, int start, int count, QXReducedValue* values);
    void QXGetReducedMaxValues(int index, int start, int count, double* data, double* timeStamps);
    void QXGetReducedMinValues(int index, int start, int count, double* data, double* timeStamps);
    void QXGetReducedAveValues(int index, int start, int count, double* data, double* timeStamps);
    void QXGetReducedRMSValues(int index, int start, int count, double* data, double* timeStamps);
    void QXGetReducedValuesBlock(int* channels, int channelCount, int start, int count, int level,
                                 QXReducedValue* values);

    // Events
    int QXGetEventListCount();
    void QXGetEventList(QXEvent* list);
    void QXGetEventListItem(int index, int* eventType, double* timeStamp, char* text, int textSize);
    int QXGetEventTypeF(int index);
    void QXGetEventTextF(int index, char* text, int textSize);
    double QXGetEventTimeF(int index);

    // Flat compatibility functions: reduced data channels
    int QXGetReducedDataChannelCountF();
    void QXGetReducedDataChannelNameF(int index, char* name, int nameSize);
    int QXGetReducedDataChannelIndexF(char* name);
    void QXGetRecudedDataChannelInfoF(int index, char* xUnit, int xUnitSize, char* yUnit, int yUnitSize,
                                      double* startTime, int* count, double* rate);
    void QXGetRecudedDataF(int index, double* timeStamps, double* data, int start, int count);
    void QXGetRecudedDataAllF(int index, double* timeStamps, double* min, double* ave, double* max,
                              double* rms, int start, int count);

    // Flat compatibility functions: trigger data
    int QXGetTriggerDataTriggerCountF();
    double QXGetTriggerDataTriggerTimeF(int trigger);
    void QXGetTriggerDataChannelNameF(int index, char* name, int nameSize);
    int QXGetTriggerDataChannelIndexF(char* name);
    void QXGetTriggerDataChannelInfoF(int trigger, int index, char* xUnit, int xUnitSize, char* yUnit,
                                      int yUnitSize, double* startTime, double* count, double* rate,
                                      int* channelType);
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
    // synchronous channel, its stored values over the stored time otherwise.
    double ChannelRate(int channelIndex);

private:
    // Fills the member lists below from the setup model of the open file.
    void BuildChannelLists();
    // The channel whose number is chIndex; throws InvalidIndexException
    // ("Channel index out of range") when there is none.
    CQXChannel* ChannelAt(int chIndex);
    // Member k of the channel list; throws InvalidIndexException with
    // "Channel index out of range" when there is none.
    CQXChannel* ChannelListMember(int k);
    void ThrowIfClosed() const;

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
};

#endif  // QXDATAREADER_H
