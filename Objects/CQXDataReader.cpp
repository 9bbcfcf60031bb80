/*
 * Opens a measurement file and answers queries on its channels, samples, reduced values, header
 * entries and events, copying results into buffers the caller owns. Opening runs from the
 * container through the setup model and the event list to the load engine, then sorts the channels
 * into lists. Sample queries check their arguments, turn an index into a CQXChannel and leave the
 * reading to the engine. Two kinds of index are in use: a channel's place in the setup model, and
 * its place in one of the lists. Closing, or a failed open, empties the shared state so that the
 * reader can open another file.
 */
#include "QXDataReader.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "DataLoadEngine/CDataLoadEngine.h"
#include "events/CQXEventHelper.h"
#include "setup/CArrayInfo.h"
#include "setup/CQXCustomProp.h"
#include "setup/CQXChannel.h"
#include "setup/CQXXMLHelper.h"
#include "setup/QXIndexUtils.h"
#include "streams/CBaseStream.h"
#include "streams/CMultiStream.h"
#include "streams/CZipStream.h"

namespace {

const char* const kNoFileOpen = "No file is open";
const char* const kNoStream = "Virutal stream does not exist";
const char* const kChannelOutOfRange = "Channel index out of range";
const char* const kHeaderOutOfRange = "Header index out of range";
const char* const kHeaderNotFound = "Header index not found";
const char* const kArrayOutOfRange = "Array index out of range";
const char* const kArrayValueOutOfRange = "Array value index out of range";

// The order is part of the flat index: index % 4 picks the suffix here and is added to rsMax to
// pick the statistic, so the two orders must stay in step.
const char* const kReducedSuffix[4] = {"_Max", "_Min", "_Ave", "_RMS"};

// Copies the text fields of a channel record to the caller's buffers of one
// common size, each cut to its own field size.
void CopyItem(const QXChannel& rec, int* chIndex, char* name, char* unit, char* description, int* color,
              int* arraySize, int textSize) {
    *chIndex = rec.index;
    // The smaller of the caller's size and the field's own size wins. With textSize 64, name and
    // description are copied with size 64 and unit with size 20.
    CopyStr(name, rec.name, textSize < 100 ? textSize : 100);
    CopyStr(unit, rec.unit, textSize < 20 ? textSize : 20);
    CopyStr(description, rec.description, textSize < 200 ? textSize : 200);
    *color = static_cast<int>(rec.color);
    *arraySize = rec.array_size;
}

// The one check of caller buffers: NoMemoryAllocException (status 5, no
// detail) when a buffer the operation writes is null, or when the room the
// caller gives is too small (`tooSmall`).
void NeedBuffers(std::initializer_list<const void*> buffers, bool tooSmall = false) {
    // An empty buffer list makes this a pure size check. Callers use that form when the size sits
    // behind a pointer that must first pass the null check.
    if (tooSmall) throw NoMemoryAllocException();
    for (const void* b : buffers)
        if (!b) throw NoMemoryAllocException();
}

// Whether a caller's room of `room` bytes (an int, as the size protocol
// counts) holds `needed` bytes.
bool Holds(int room, size_t needed) {
    // The sign of room is tested before the cast, because -1 as size_t would be a huge number and
    // hold anything.
    return needed <= static_cast<size_t>(std::numeric_limits<int>::max()) && room >= 0 &&
           static_cast<size_t>(room) >= needed;
}

// Name of reduced data channel "member name" + suffix, cut to size - 1
// characters and zero-filled.
void ReducedChannelName(const QXChannel& rec, int selector, char* out, int size) {
    // The suffix is joined before the cut, so a short buffer loses the end of the suffix first.
    // "Temp" with selector 1 gives "Temp_Min", and with size 6 it gives "Temp_".
    std::string text(rec.name);
    text += kReducedSuffix[selector];
    CopyStr(out, text.c_str(), size);
}

}  // namespace

// Arguments are checked in one order: first the caller's buffers (null, or
// too small for what is written: NeedBuffers, status 5), then the reader's
// state (a file open or not, statuses 1 and 3), then indexes (status 12),
// and only then is anything read or written. An operation that checks in
// another order says why.

// ---------------------------------------------------------------------------
// Lifecycle
// ---------------------------------------------------------------------------

CQXDataReader::CQXDataReader()
    : isOpen(false), setup(nullptr), events(nullptr), container(nullptr), engine(nullptr), multiFileIndex(-1) {
    // Numbers in the setup document use a decimal point whatever the host's locale.
    std::setlocale(LC_ALL, "C");
    // The destructor does not run when a constructor throws, so the helpers stay in unique_ptrs
    // until all three exist. A throw from the third would otherwise leak the first two.
    std::unique_ptr<CQXXMLHelper> newSetup(new CQXXMLHelper());
    std::unique_ptr<CQXEventHelper> newEvents(new CQXEventHelper());
    std::unique_ptr<CDataLoadEngine> newEngine(new CDataLoadEngine());
    setup = newSetup.release();
    events = newEvents.release();
    engine = newEngine.release();
    // The engine gets plain pointers to objects that the reader owns and deletes. Its container
    // pointer has to follow each change of the reader's own.
    engine->setup = setup;
    engine->events = events;
    engine->container = nullptr;
}

CQXDataReader::~CQXDataReader() {
    // The container is tested as well as isOpen, since isOpen is set only at the end of a
    // successful open.
    if (isOpen || container) ClearDataFile();
    // The engine goes first because it holds pointers to the setup model and the event helper.
    delete engine;
    delete setup;
    delete events;
}

int32_t CQXDataReader::QXGetVersion() { return 5000003; }

// Starts at -1 and takes the setup's measIndex once an open has succeeded. ClearDataFile does not
// reset it.
int32_t CQXDataReader::QXGetMultiFileIndex() const { return multiFileIndex; }

int32_t CQXDataReader::QXGetStoringType() { return setup->dataStoreMode; }

// Only some operations call this. Others rely on the lists and the setup model being empty while
// no file is open, so that their index check refuses the call or their count is 0.
void CQXDataReader::ThrowIfClosed() const {
    if (!isOpen) throw DataReaderLibException(qxGeneralFailure, kNoFileOpen, "");
}

// Each stage needs the one before it: streams come from the container, the events take rates from
// the setup, and the engine starts once both are filled. Every failure after the guard is in place
// leaves by an exception, which the guard turns into a full clean-up.
void CQXDataReader::QXOpenDataFile(char* fileName, QXFileInfo* info) {
    NeedBuffers({fileName, info});
    // This test must stay ahead of the guard. A refused second open would otherwise clear the file
    // that is already open.
    if (isOpen) throw FileAlreadyInUseException();

    // Whatever fails below leaves the reader as ClearDataFile does: no
    // container, no temporary files, empty setup model, events and engine.
    struct OpenGuard {
        CQXDataReader* reader;
        // Stays false until the last statement of the open, so an exception at any earlier point
        // triggers ClearDataFile.
        bool done = false;
        ~OpenGuard() {
            if (!done) reader->ClearDataFile();
        }
    } guard{this};

    const std::string name(fileName);
    // The choice rests on the file name's extension alone; the content is not looked at here.
    if (IsZipName(name))
        container = new CZipStream();
    else
        container = new CMultiStream();
    // The container is already stored in the member before OpenFile runs, so the guard can close
    // and delete it when OpenFile throws.
    engine->container = container;
    container->OpenFile(name);

    // The setup stream is the one stream a file cannot do without; a missing one counts as a
    // corrupt file.
    CBaseStream* setupStream = GetSetupXMLStream();
    if (!setupStream) throw FileCorruptException();
    // The result is passed on as it comes, null included; a missing MEASINFO stream does not by
    // itself stop the open here.
    CBaseStream* measInfo = container->StreamByCode("MEASINFO");
    if (!setup->OpenAndParseFile(setupStream, measInfo, container->GetFileVersionInt()))
        throw FileCorruptException();
    // The model is built: its parsed tree is not needed again.
    setup->ReleaseDocument();

    // The code is tried with two, one and no trailing underscores, and the first stream found is
    // used.
    CBaseStream* eventStream = container->StreamByCode("EVENTS__");
    if (!eventStream) eventStream = container->StreamByCode("EVENTS_");
    if (!eventStream) eventStream = container->StreamByCode("EVENTS");
    // Set before ReadFromStream so that the flag is in place while the stream is read. Version
    // 7099 gives true, 7100 gives false.
    events->asciiText = container->GetFileVersionInt() < 7100;
    // A file without an event stream opens with an empty list; the engine's
    // repair then gives it one storing period.
    if (eventStream) events->ReadFromStream(eventStream);

    // The event helper has no link to the setup model here, so block size and rates are copied
    // over, and this must happen before its Initiate.
    events->blockSize = setup->blockSize;
    events->sampleRate = setup->sampleRate;
    for (int i = 0; i < 6; ++i) events->ibRates[i] = setup->ibRates[i];
    // The events are made ready before the engine, whose own start works on the event list and may
    // add a storing period to it.
    events->Initiate();
    engine->Initiate();

    // Results are gathered in a local record and copied out after the channel lists are built, so
    // a failed open leaves the caller's record as it was.
    QXFileInfo result;
    result.sample_rate = setup->sampleRate;
    result.start_store_time = engine->GetStartStoreTimeUTC();
    result.duration = engine->GetDuration();

    BuildChannelLists();
    *info = result;
    // The reader counts as open from here on. What follows is plain assignment and cannot fail, so
    // the flag never stands with a half-built state.
    isOpen = true;
    multiFileIndex = setup->measIndex;
    guard.done = true;
}

// Closing a reader with no open file is an error for the caller, while ClearDataFile underneath
// accepts any state.
void CQXDataReader::QXCloseDataFile() {
    ThrowIfClosed();
    ClearDataFile();
}

// Serves closing, the destructor and a failed open, so it must cope with a reader that is only
// partly filled. The setup, events and engine objects are emptied but kept, which lets the same
// reader open another file.
void CQXDataReader::ClearDataFile() {
    isOpen = false;
    setup->CloseFile();
    // The container is null when the open failed before creating one.
    if (container) {
        container->CloseFile();
        delete container;
        container = nullptr;
    }
    // The engine's copy of the pointer would dangle after the delete above, so it is dropped
    // before the engine is asked to clear itself.
    engine->container = nullptr;
    engine->Clear();
    events->Clear();
    // The lists hold channel pointers taken from setup->channels, so they must not outlive the
    // model that was closed above.
    channelList.clear();
    complexList.clear();
    complexItemList.clear();
    textList.clear();
    binaryList.clear();
    headerList.clear();
    channelListByName.clear();
}

// Appends to the lists and so relies on their being empty, as ClearDataFile leaves them. Setup
// order is kept within each list, and one channel can be in several: a complex header entry
// flagged inChannelList lands in complexList and headerList, but not in channelList or
// complexItemList.
void CQXDataReader::BuildChannelLists() {
    for (CQXChannel* ch : setup->channels) {
        const bool header = ch->IsDataHeader();
        const bool complex = ch->IsComplex();
        if (ch->inChannelList && !header && !complex) {
            // The name as GetChannelInfo copies it: at most 99 characters.
            const std::string_view listName(ch->name, strnlen(ch->name, sizeof(QXChannel::name) - 1));
            // The list size is read before the push_back below, so it is the position this channel
            // is about to take. With duplicate names emplace keeps the first entry, and a lookup
            // finds the earliest channel.
            channelListByName.emplace(listName, static_cast<int32_t>(channelList.size()));
            channelList.push_back(ch);
        }
        if (ch->inChannelList && complex) complexList.push_back(ch);
        // This is complexList without its header entries. If the first complex channel is a header
        // entry, position 0 here is the channel at position 1 there.
        if (ch->inChannelList && complex && !header) complexItemList.push_back(ch);
        if (ch->inTextList && !header) textList.push_back(ch);
        if (ch->inBinaryList && !header) binaryList.push_back(ch);
        // A header entry qualifies through either flag, so both numeric and text entries meet in
        // this one list.
        if ((ch->inChannelList || ch->inTextList) && header) headerList.push_back(ch);
    }
}

// Resolves a setup index, the number that list records carry as their index. It covers every
// channel in the model, header entries and complex channels included.
CQXChannel* CQXDataReader::ChannelAt(int chIndex) {
    // The negative test comes before the cast to size_t. With no channels loaded each index fails
    // here, which is how many operations refuse a closed reader.
    if (chIndex < 0 || static_cast<size_t>(chIndex) >= setup->channels.size())
        throw InvalidIndexException(kChannelOutOfRange);
    return setup->channels[static_cast<size_t>(chIndex)];
}

// Resolves a position in the channel list, which leaves out header entries and complex channels.
// It is not interchangeable with the setup index that ChannelAt takes.
CQXChannel* CQXDataReader::ChannelListMember(int k) {
    if (k < 0 || static_cast<size_t>(k) >= channelList.size()) throw InvalidIndexException(kChannelOutOfRange);
    return channelList[static_cast<size_t>(k)];
}

// ---------------------------------------------------------------------------
// Raw streams and setup export
// ---------------------------------------------------------------------------

CBaseStream* CQXDataReader::GetSetupXMLStream() {
    // The null test allows a call without a container; the callers here turn a null result into
    // their own error.
    if (!container) return nullptr;
    // The spellings are tried in this order, with the most underscores first, and the first stream
    // present wins.
    static const char* const names[] = {"SETUP___", "SETUP__", "SETUP_", "SETUP"};
    for (const char* name : names) {
        CBaseStream* stream = container->StreamByCode(name);
        if (stream) return stream;
    }
    return nullptr;
}

bool CQXDataReader::IsZipName(const std::string& fileName) {
    // The returned array belongs to this function and is freed with delete[] below. The comparison
    // is exact, dot and capitals included.
    char* extension = GetFileExtension(fileName);
    const bool zip = std::strcmp(extension, ".QAZ") == 0 || std::strcmp(extension, ".QBZ") == 0;
    delete[] extension;
    return zip;
}

// Works in two calls: with a null buffer it stores the needed size in *size, and with a buffer it
// copies the stream. The buffer is therefore left out of the null check.
void CQXDataReader::QXGetStream(char* streamName, char* buffer, int* size) {
    NeedBuffers({streamName, size});
    // The container pointer used below is null while no file is open.
    ThrowIfClosed();
    CBaseStream* stream = container->StreamByCode(streamName);
    if (!stream) throw DataReaderLibException(qxGeneralFailure, kNoStream, "");
    CopyStream(stream, buffer, size);
}

// For a stream of 100 bytes a null buffer sets *size to 101. A second call with *size 100 then
// fails with status 5 and leaves *size alone, while 101 or more gets the 100 bytes and a closing
// zero, with *size set to 101.
void CQXDataReader::CopyStream(CBaseStream* stream, char* buffer, int* size) {
    const int64_t length = stream->Size();
    // The size protocol counts in int, terminator included: no caller room
    // can hold a stream that int cannot count.
    NeedBuffers({}, length < 0 || length > std::numeric_limits<int>::max() - 1);
    // The conversion cannot lose anything, and n + 1 cannot overflow, because the check above caps
    // length at one below the largest int.
    const int n = static_cast<int>(length);
    if (!buffer) {
        *size = n + 1;
        return;
    }
    NeedBuffers({}, *size < n + 1);
    *size = n + 1;
    // The stream object belongs to the container and is shared with earlier readers, so its
    // position is unknown and must be set to the start.
    stream->Seek(0, seekBeginning);
    if (n > 0 && stream->Read(buffer, n) < 0) throw FileCorruptException();
    // The added zero lets a text stream be used as a C string. It is outside the stream's own
    // length of n bytes.
    buffer[n] = 0;
}

void CQXDataReader::QXExportHeader(char* fileName) {
    NeedBuffers({fileName});
    ThrowIfClosed();
    CBaseStream* stream = GetSetupXMLStream();
    if (!stream) throw DataReaderLibException(qxGeneralFailure, kNoStream, "");
    // The stream is written as stored, without going through the parsed setup model, so the
    // model's tree being released after opening does not matter.
    if (!stream->WriteToFile(fileName)) throw CreateDestFileException();
}

// ---------------------------------------------------------------------------
// Channel lists
// ---------------------------------------------------------------------------

namespace {

// No size is passed in: the caller's array must have room for as many records as the matching
// count function reports. An empty list writes nothing.
void FillList(const std::vector<CQXChannel*>& members, QXChannel* list) {
    for (size_t i = 0; i < members.size(); ++i) members[i]->GetChannelInfo(&list[i]);
}

}  // namespace

int CQXDataReader::QXGetChannelListCount() { return static_cast<int>(channelList.size()); }

void CQXDataReader::QXGetChannelList(QXChannel* list) {
    NeedBuffers({list});
    FillList(channelList, list);
}

// Takes a position in the channel list and returns the setup index in *chIndex. That returned
// number is the one the sample and property functions expect.
void CQXDataReader::QXGetChannelListItem(int index, int* chIndex, char* name, char* unit, char* description,
                                         int* color, int* arraySize, int textSize) {
    NeedBuffers({chIndex, name, unit, description, color, arraySize}, textSize <= 0);
    if (index < 0 || index >= QXGetChannelListCount()) throw InvalidIndexException(kChannelOutOfRange);
    QXChannel rec;
    channelList[static_cast<size_t>(index)]->GetChannelInfo(&rec);
    CopyItem(rec, chIndex, name, unit, description, color, arraySize, textSize);
}

int CQXDataReader::QXGetComplexChannelListCount() { return static_cast<int>(complexList.size()); }

void CQXDataReader::QXGetComplexChannelList(QXChannel* list) {
    NeedBuffers({list});
    FillList(complexList, list);
}

void CQXDataReader::QXGetComplexChannelListItem(int index, int* chIndex, char* name, char* unit,
                                                char* description, int* color, int* arraySize, int textSize) {
    NeedBuffers({chIndex, name, unit, description, color, arraySize}, textSize <= 0);
    // The count includes header entries, but the item is then taken from the view without them.
    // With one header entry among three complex channels, positions 0 and 1 give items and
    // position 2 passes this test but ends in the exception below.
    if (index < 0 || index >= QXGetComplexChannelListCount()) throw InvalidIndexException(kChannelOutOfRange);
    // The item view leaves out header entries, so it can be shorter than the count.
    if (static_cast<size_t>(index) >= complexItemList.size())
        throw InvalidIndexException("Channel with index not found");
    QXChannel rec;
    complexItemList[static_cast<size_t>(index)]->GetChannelInfo(&rec);
    CopyItem(rec, chIndex, name, unit, description, color, arraySize, textSize);
}

int CQXDataReader::QXGetTextChannelListCount() { return static_cast<int>(textList.size()); }

void CQXDataReader::QXGetTextChannelList(QXChannel* list) {
    NeedBuffers({list});
    FillList(textList, list);
}

int CQXDataReader::QXGetBinChannelListCount() { return static_cast<int>(binaryList.size()); }

void CQXDataReader::QXGetBinChannelList(QXChannel* list) {
    NeedBuffers({list});
    FillList(binaryList, list);
}

// ---------------------------------------------------------------------------
// Channel properties and factors
// ---------------------------------------------------------------------------

namespace {

// Writes a property of `needed` bytes from `source`, after checking the room.
void PutBytes(void* buffer, int* size, const void* source, size_t needed) {
    // The check comes before any write, so a room that is too small leaves both the buffer and
    // *size as they were.
    NeedBuffers({}, !Holds(*size, needed));
    // A byte copy makes no demand on the alignment of the caller's buffer.
    if (needed) std::memcpy(buffer, source, needed);
    *size = static_cast<int>(needed);
}

void PutInt(void* buffer, int* size, int32_t value) { PutBytes(buffer, size, &value, sizeof value); }

void PutDouble(void* buffer, int* size, double value) { PutBytes(buffer, size, &value, sizeof value); }

// A text with its terminating zero byte.
void PutText(void* buffer, int* size, const char* text) {
    // A null text is written as one zero byte, which agrees with the length selectors that report
    // TextLength + 1, here 1.
    const char* t = text ? text : "";
    PutBytes(buffer, size, t, std::strlen(t) + 1);
}

// Counts without the terminator, so callers that report a buffer size add 1 themselves.
int32_t TextLength(const char* text) {
    return text ? static_cast<int32_t>(std::strlen(text)) : 0;
}

}  // namespace

// On entry *size is the room in bytes, on return the bytes written. A null buffer is refused, not
// taken as a size query; for the variable-length texts a separate length selector tells how much
// room to bring.
void CQXDataReader::QXGetChannelProps(int chIndex, QXChannelProps prop, void* buffer, int* size) {
    NeedBuffers({buffer, size});
    CQXChannel* ch = ChannelAt(chIndex);
    switch (prop) {
        case cpDataType: PutInt(buffer, size, ch->dataType); break;
        case cpDataTypeBytes: PutInt(buffer, size, ch->GetSampleBytes()); break;
        case cpIndex: PutText(buffer, size, ch->indexText); break;
        case cpIndexLength: PutInt(buffer, size, TextLength(ch->indexText) + 1); break;
        case cpChType: PutInt(buffer, size, engine->GetChType(ch)); break;
        case cpScale:
        case cpOffset: {
            // GetFactors delivers both values at once and the selector then picks one. The start
            // values are those of an unscaled channel.
            double scale = 1.0, offset = 0.0;
            ch->GetFactors(&scale, &offset);
            PutDouble(buffer, size, prop == cpScale ? scale : offset);
            break;
        }
        case cpXML: PutText(buffer, size, ch->GetChannelXML()); break;
        case cpXMLLength: {
            const char* xml = ch->GetChannelXML();
            // A missing XML reports 0 here, while a present but empty one reports 1 for its
            // terminator. The text selector itself writes a single zero byte in both cases.
            PutInt(buffer, size, xml ? TextLength(xml) + 1 : 0);
            break;
        }
        case cpPropertiesXML: PutText(buffer, size, ch->GetPropertiesXML()); break;
        case cpPropertiesXMLLength: {
            const char* xml = ch->GetPropertiesXML();
            PutInt(buffer, size, xml ? TextLength(xml) + 1 : 0);
            break;
        }
        case cpCustomProps: {
            const size_t count = ch->customProps.size();
            const size_t needed = count * sizeof(QXCustomPropRecord);
            // The room for all records is checked once, before the first is written, so the caller
            // gets the whole set or nothing. A channel without custom properties passes with any
            // room from 0 up and gets *size 0.
            NeedBuffers({}, !Holds(*size, needed));
            // Records are written field by field: only the value field that
            // belongs to the type is touched.
            char* out = static_cast<char*>(buffer);
            for (size_t i = 0; i < count; ++i) {
                const CQXCustomProp* p = ch->customProps[i];
                // Fields are addressed by byte offset from a char pointer, so the caller's buffer
                // need not be aligned for the record type.
                char* rec = out + i * sizeof(QXCustomPropRecord);
                CopyStr(rec + offsetof(QXCustomPropRecord, key), p->key, 100);
                const int32_t type = p->type;
                std::memcpy(rec + offsetof(QXCustomPropRecord, type), &type, sizeof type);
                // For a type outside these three, key and type are still written and the value
                // fields keep whatever the caller's buffer held.
                if (type == ptInteger) {
                    const int64_t v = p->value.intValue;
                    std::memcpy(rec + offsetof(QXCustomPropRecord, int_value), &v, sizeof v);
                } else if (type == ptReal) {
                    const double v = p->value.floatValue;
                    std::memcpy(rec + offsetof(QXCustomPropRecord, float_value), &v, sizeof v);
                } else if (type == ptText) {
                    const char* text = p->value.stringValue;
                    CopyStr(rec + offsetof(QXCustomPropRecord, string_value), text ? text : "", 100);
                }
            }
            *size = static_cast<int>(needed);
            break;
        }
        case cpCustomPropsCount: PutInt(buffer, size, static_cast<int32_t>(ch->customProps.size())); break;
        case cpLongName: PutText(buffer, size, ch->longName); break;
        case cpLongNameLength: PutInt(buffer, size, TextLength(ch->longName) + 1); break;
        default: break;  // unknown selector: nothing written, *size unchanged
    }
}

void CQXDataReader::QXGetChannelFactors(int chIndex, double* scale, double* offset) {
    NeedBuffers({scale, offset});
    ChannelAt(chIndex)->GetFactors(scale, offset);
}

// ---------------------------------------------------------------------------
// Array information
// ---------------------------------------------------------------------------

namespace {

// The axis is checked first because the limit for pos comes from that axis. An axis of size 8
// accepts positions 0 to 7.
CArrayInfo* AxisAt(CQXChannel* ch, int axis, int pos) {
    if (axis < 0 || static_cast<size_t>(axis) >= ch->arrayAxes.size()) throw InvalidIndexException(kArrayOutOfRange);
    CArrayInfo* info = ch->arrayAxes[static_cast<size_t>(axis)];
    if (pos < 0 || pos >= info->size) throw InvalidIndexException(kArrayValueOutOfRange);
    return info;
}

}  // namespace

int CQXDataReader::QXGetArrayInfoCount(int chIndex) {
    return static_cast<int>(ChannelAt(chIndex)->arrayAxes.size());
}

// The caller's array must hold as many records as QXGetArrayInfoCount gives for the same channel.
void CQXDataReader::QXGetArrayInfoList(int chIndex, QXArrayInfo* list) {
    NeedBuffers({list});
    CQXChannel* ch = ChannelAt(chIndex);
    for (size_t i = 0; i < ch->arrayAxes.size(); ++i) ch->arrayAxes[i]->GetArrayInfo(&list[i]);
}

int CQXDataReader::QXGetArrayIndexValue(int chIndex, int axis, int pos, double* value) {
    NeedBuffers({value});
    CArrayInfo* info = AxisAt(ChannelAt(chIndex), axis, pos);
    // An axis without a number for this position is reported through the return value 0; bad
    // indexes are reported by exception.
    return info->GetIndexValue(pos, value) ? 1 : 0;
}

int CQXDataReader::QXGetArrayIndexValue(int chIndex, int axis, int pos, char* text, int textSize) {
    NeedBuffers({text}, textSize < 1);
    CArrayInfo* info = AxisAt(ChannelAt(chIndex), axis, pos);
    return info->GetIndexValue(pos, text, textSize);
}

// ---------------------------------------------------------------------------
// Samples
// ---------------------------------------------------------------------------

int64_t CQXDataReader::QXGetSamplesCount(int channelIndex) {
    // A bad index answers -1 here, unlike most channel operations, which throw. A closed reader
    // gives the same answer, since its channel vector is empty.
    if (channelIndex < 0 || static_cast<size_t>(channelIndex) >= setup->channels.size()) return -1;
    return engine->GetSamplesCount(setup->channels[static_cast<size_t>(channelIndex)]);
}

// Complex values are counted as whole samples, not as pairs of numbers, so the plain count serves
// for scaled and raw alike.
int64_t CQXDataReader::QXGetComplexScaledSamplesCount(int channelIndex) { return QXGetSamplesCount(channelIndex); }

int64_t CQXDataReader::QXGetComplexRawSamplesCount(int channelIndex) {
    return QXGetComplexScaledSamplesCount(channelIndex);
}

int64_t CQXDataReader::QXGetTextValuesCount(int channelIndex) {
    // Follows the same rule as QXGetSamplesCount: -1 instead of an exception for an index outside
    // the model.
    if (channelIndex < 0 || static_cast<size_t>(channelIndex) >= setup->channels.size()) return -1;
    return engine->GetTextValuesCount(setup->channels[static_cast<size_t>(channelIndex)]);
}

namespace {

// Decoded CAN channels pass. Callers run this before they look at count, so an undecoded channel
// is refused even when no samples are asked for.
void RefuseUndecodedCAN(CQXChannel* ch) {
    if (ch->IsCAN() && !ch->IsCANDecoded()) throw CANIsNotSupportedException();
}

}  // namespace

// Returns the engine's own result, which the public void form drops. With count 0 or below the
// channel is still checked, data may be null and the answer is 0. A null timeStamps is handed on
// to the engine, not refused.
int64_t CQXDataReader::ScaledSamplesCounted(int channelIndex, int64_t pos, int count, double* data,
                                            double* timeStamps) {
    if (count > 0) NeedBuffers({data});
    CQXChannel* ch = ChannelAt(channelIndex);
    RefuseUndecodedCAN(ch);
    if (count <= 0) return 0;
    return engine->GetSamples(ch, pos, count, data, timeStamps, Scaled);
}

// The sample type varies by channel, so data is untyped. No room is passed in, so the caller must
// size the buffer itself; the property cpDataTypeBytes gives the bytes of one sample.
int64_t CQXDataReader::RawSamplesCounted(int channelIndex, int64_t pos, int count, void* data, double* timeStamps) {
    if (count > 0) NeedBuffers({data});
    CQXChannel* ch = ChannelAt(channelIndex);
    RefuseUndecodedCAN(ch);
    if (count <= 0) return 0;
    return engine->GetSamples(ch, pos, count, data, timeStamps, Raw);
}

int64_t CQXDataReader::ComplexSamplesCounted(int channelIndex, int64_t pos, int count, QXComplex* data,
                                             double* timeStamps, bool raw) {
    if (count > 0) NeedBuffers({data});
    CQXChannel* ch = ChannelAt(channelIndex);
    if (count <= 0) return 0;
    // Scaled and raw share this one path and differ only in the mode passed to the engine.
    return engine->GetSamples(ch, pos, count, data, timeStamps, raw ? Raw : Scaled);
}

int64_t CQXDataReader::TextValuesCounted(int channelIndex, int pos, int count, char* text, double* timeStamps) {
    // Unlike the numeric reads, text is required even when count is 0, and count goes to the
    // engine without a test of its own.
    NeedBuffers({text});
    CQXChannel* ch = ChannelAt(channelIndex);
    return engine->GetTextValues(ch, pos, count, text, timeStamps);
}

int64_t CQXDataReader::BinarySamplesExCounted(int channelIndex, int64_t pos, int count, char* data,
                                              double* timeStamps, int* size) {
    NeedBuffers({data, size});
    // This has to be a second call. Function arguments are evaluated before the call, so reading
    // *size in the first one would touch a null pointer before the check could refuse it.
    NeedBuffers({}, *size == 0);
    CQXChannel* ch = ChannelAt(channelIndex);
    return engine->GetBinarySamplesEx(ch, pos, count, data, timeStamps, size);
}

int64_t CQXDataReader::BinRecSamplesCounted(int channelIndex, int64_t pos, int count, QXBinarySample* samples,
                                            double* timeStamps) {
    // The channel index is this operation's own check; the buffer check was
    // added after it, so a bad index still answers status 12 whatever the
    // buffer.
    CQXChannel* ch = ChannelAt(channelIndex);
    if (count > 0) NeedBuffers({samples});
    return engine->GetBinaryRecSamples(ch, pos, count, timeStamps, samples);
}

double CQXDataReader::ChannelRate(int channelIndex) { return engine->GetChRate(ChannelAt(channelIndex)); }

void CQXDataReader::QXGetScaledSamples(int channelIndex, int64_t pos, int count, double* data, double* timeStamps) {
    if (count == 1) {
        // A cursor readout or a search reads one sample per call: the same
        // checks, then the engine's read of one sample.
        if (!data) throw NoMemoryAllocException();  // as NeedBuffers({data})
        CQXChannel* ch = ChannelAt(channelIndex);
        RefuseUndecodedCAN(ch);
        engine->GetScaledSample(ch, pos, data, timeStamps);
        return;
    }
    ScaledSamplesCounted(channelIndex, pos, count, data, timeStamps);
}

// All buffers and all channels are checked before the engine is called, so one bad index at the
// end of the list leaves every output array untouched. Each channel k has its own array data[k].
void CQXDataReader::QXGetScaledSamplesBlock(int* channels, int channelCount, int64_t pos, int count, double** data,
                                            double** timeStamps) {
    if (channelCount > 0) NeedBuffers({channels});
    if (channelCount > 0 && count > 0) {
        // The table of pointers is checked before the loop reads its elements.
        NeedBuffers({data});
        for (int k = 0; k < channelCount; ++k) NeedBuffers({data[k]});
    }
    // A negative channelCount would turn into an enormous size_t, so it is raised to 0; the loops
    // and the read below then do nothing.
    std::vector<CQXChannel*> list(size_t(std::max(channelCount, 0)));
    for (int k = 0; k < channelCount; ++k) {
        list[size_t(k)] = ChannelAt(channels[k]);
        RefuseUndecodedCAN(list[size_t(k)]);
    }
    if (count > 0 && channelCount > 0)
        engine->GetScaledSamplesBlock(list.data(), channelCount, pos, count, data, timeStamps, nullptr);
}

// The number of samples returned by the counted form is not passed on to this caller.
void CQXDataReader::QXGetRawSamples(int channelIndex, int64_t pos, int count, void* data, double* timeStamps) {
    RawSamplesCounted(channelIndex, pos, count, data, timeStamps);
}

void CQXDataReader::QXGetComplexScaledSamples(int channelIndex, int64_t pos, int count, QXComplex* data,
                                              double* timeStamps) {
    ComplexSamplesCounted(channelIndex, pos, count, data, timeStamps, false);
}

void CQXDataReader::QXGetComplexRawSamples(int channelIndex, int64_t pos, int count, QXComplex* data,
                                           double* timeStamps) {
    ComplexSamplesCounted(channelIndex, pos, count, data, timeStamps, true);
}

void CQXDataReader::QXGetTextValues(int channelIndex, int pos, int count, char* text, double* timeStamps) {
    TextValuesCounted(channelIndex, pos, count, text, timeStamps);
}

// Takes no count, unlike QXGetBinarySamplesEx. size goes to the engine as a pointer, carrying the
// caller's room in.
void CQXDataReader::QXGetBinarySamples(int channelIndex, int64_t pos, char* data, double* timeStamps, int* size) {
    NeedBuffers({data, size});
    NeedBuffers({}, *size == 0);
    CQXChannel* ch = ChannelAt(channelIndex);
    engine->GetBinarySamples(ch, pos, data, timeStamps, size);
}

void CQXDataReader::QXGetBinarySamplesEx(int channelIndex, int64_t pos, int count, char* data, double* timeStamps,
                                         int* size) {
    BinarySamplesExCounted(channelIndex, pos, count, data, timeStamps, size);
}

void CQXDataReader::QXGetBinRecSamples(int channelIndex, int64_t pos, int count, QXBinarySample* samples,
                                       double* timeStamps) {
    BinRecSamplesCounted(channelIndex, pos, count, samples, timeStamps);
}

int CQXDataReader::QXGetBinData(int channelIndex, QXBinarySample* sample, char* data, int64_t* offset, int size) {
    // Index first, as in QXGetBinRecSamples: the buffer checks were added
    // after the operation's own index check.
    CQXChannel* ch = ChannelAt(channelIndex);
    // The ring buffer needs room for the whole payload.
    NeedBuffers({sample, data, offset}, size < 1);
    // Runs after the null check because it reads from sample. A record with length 500 and a size
    // of 400 is refused with status 5, while a length of 0 is accepted.
    NeedBuffers({}, sample->length < 0 || sample->length > size);
    return engine->GetBinaryData(ch, sample, data, offset, size);
}

// ---------------------------------------------------------------------------
// Measurement information
// ---------------------------------------------------------------------------

void CQXDataReader::QXGetMeasurementInfo(QXMeasurementInfo* info) {
    // "No file is open" is this operation's first answer; the record check
    // was added after it.
    ThrowIfClosed();
    NeedBuffers({info});
    // Sample rate, store time and duration come from the same sources as the record filled by
    // QXOpenDataFile; the start of measurement is the one field that record does not get here.
    info->sample_rate = setup->sampleRate;
    info->start_measure_time = engine->GetStartMeasureTimeUTC();
    info->start_store_time = engine->GetStartStoreTimeUTC();
    info->duration = engine->GetDuration();
}

// ---------------------------------------------------------------------------
// Header entries
// ---------------------------------------------------------------------------

int CQXDataReader::QXGetHeaderEntryCount() { return static_cast<int>(headerList.size()); }

void CQXDataReader::QXGetHeaderEntryList(QXChannel* list) {
    NeedBuffers({list});
    FillList(headerList, list);
}

void CQXDataReader::QXGetHeaderEntryListItem(int index, int* chIndex, char* name, char* unit, char* description,
                                             int* color, int* arraySize, int textSize) {
    NeedBuffers({chIndex, name, unit, description, color, arraySize}, textSize <= 0);
    if (index < 0 || index >= QXGetHeaderEntryCount()) throw InvalidIndexException(kHeaderOutOfRange);
    QXChannel rec;
    headerList[static_cast<size_t>(index)]->GetChannelInfo(&rec);
    CopyItem(rec, chIndex, name, unit, description, color, arraySize, textSize);
}

// Takes a setup index, as returned in *chIndex by QXGetHeaderEntryListItem, not a position in the
// header list. QXGetHeaderEntryTextF takes the list position.
void CQXDataReader::QXGetHeaderEntryText(int index, char* text, int textSize) {
    NeedBuffers({text}, textSize < 1);
    CQXChannel* ch = ChannelAt(index);
    engine->GetHeaderEntryText(ch, text, textSize);
}

void CQXDataReader::QXGetHeaderEntryTextF(int index, char* text, int textSize) {
    NeedBuffers({text}, textSize < 1);
    if (index < 0 || index >= QXGetHeaderEntryCount()) throw InvalidIndexException(kHeaderNotFound);
    // Turns the list position into the channel's number and goes through the method above, which
    // relies on number being the channel's place in the setup model.
    QXGetHeaderEntryText(headerList[static_cast<size_t>(index)]->number, text, textSize);
}

void CQXDataReader::QXGetHeaderEntryNameF(int index, char* text, int textSize) {
    NeedBuffers({text}, textSize < 1);
    if (index < 0 || index >= QXGetHeaderEntryCount()) throw InvalidIndexException(kHeaderOutOfRange);
    QXChannel rec;
    headerList[static_cast<size_t>(index)]->GetChannelInfo(&rec);
    // The name passes through the fixed-size record, so at most 99 characters arrive however large
    // the caller's buffer is.
    CopyStr(text, rec.name, textSize);
}

void CQXDataReader::QXGetHeaderEntryIDF(int index, char* text, int textSize) {
    NeedBuffers({text}, textSize < 1);
    if (index < 0 || index >= QXGetHeaderEntryCount()) throw InvalidIndexException(kHeaderOutOfRange);
    // The identifier is taken straight from the channel, so only textSize limits its length.
    CopyStr(text, headerList[static_cast<size_t>(index)]->logicalName, textSize);
}

// ---------------------------------------------------------------------------
// Reduced data
// ---------------------------------------------------------------------------

void CQXDataReader::QXGetReducedValuesCount(int index, int* count, double* interval) {
    // Index first, as in QXGetBinRecSamples: the buffer check was added after
    // the operation's own index check.
    CQXChannel* ch = ChannelAt(index);
    NeedBuffers({count, interval});
    engine->GetReducedValuesCount(ch, count, interval);
}

void CQXDataReader::QXGetReducedValuesCountAtLevel(int index, int level, int* count, double* interval) {
    // Keeps the check order of QXGetReducedValuesCount: a bad index is reported ahead of a null
    // buffer.
    CQXChannel* ch = ChannelAt(index);
    NeedBuffers({count, interval});
    engine->GetReducedValuesCountAtLevel(ch, level, count, interval);
}

void CQXDataReader::QXGetReducedValues(int index, int start, int count, QXReducedValue* values) {
    // The buffer is needed only when values are asked for; the channel index and the engine call
    // are not skipped when count is below 1.
    if (count >= 1) NeedBuffers({values});
    CQXChannel* ch = ChannelAt(index);
    engine->GetReducedValues(ch, start, count, ReducedOut::Records(values));
}

namespace {

void ReducedStatistic(CDataLoadEngine* engine, CQXChannel* ch, int start, int count, double* data,
                      double* timeStamps, int selector) {
    // Selected tells the engine to write one statistic into a plain double array, while Records
    // fills a structure for each value.
    engine->GetReducedValues(ch, start, count, ReducedOut::Selected(selector, data, timeStamps));
}

}  // namespace

void CQXDataReader::QXGetReducedMaxValues(int index, int start, int count, double* data, double* timeStamps) {
    if (count >= 1) NeedBuffers({data});
    // ChannelAt runs as an argument here, after the buffer check above and before the engine is
    // called, so the usual order of checks holds in this method and its three siblings.
    ReducedStatistic(engine, ChannelAt(index), start, count, data, timeStamps, rsMax);
}

void CQXDataReader::QXGetReducedMinValues(int index, int start, int count, double* data, double* timeStamps) {
    if (count >= 1) NeedBuffers({data});
    ReducedStatistic(engine, ChannelAt(index), start, count, data, timeStamps, rsMin);
}

void CQXDataReader::QXGetReducedAveValues(int index, int start, int count, double* data, double* timeStamps) {
    if (count >= 1) NeedBuffers({data});
    ReducedStatistic(engine, ChannelAt(index), start, count, data, timeStamps, rsAve);
}

void CQXDataReader::QXGetReducedRMSValues(int index, int start, int count, double* data, double* timeStamps) {
    if (count >= 1) NeedBuffers({data});
    ReducedStatistic(engine, ChannelAt(index), start, count, data, timeStamps, rsRMS);
}

void CQXDataReader::QXGetReducedValuesBlock(int* channels, int channelCount, int start, int count, int level,
                                            QXReducedValue* values) {
    if (count >= 1) NeedBuffers({values});
    if (channelCount > 0) NeedBuffers({channels});
    // The engine takes the setup indexes themselves here, not resolved CQXChannel pointers as in
    // QXGetScaledSamplesBlock.
    engine->GetReducedValuesBlock(channels, channelCount, start, count, level, ReducedOut::Records(values));
}

// ---------------------------------------------------------------------------
// Events
// ---------------------------------------------------------------------------

namespace {

// The event list as the host sees it, for the one-item functions.
std::vector<QXEvent> EventRecords(CQXEventHelper* events) {
    // The whole list is copied on each call. Reading 1000 events one by one through the item
    // functions copies 1000 times 1000 records, so QXGetEventList is the better choice for a full
    // pass.
    const int count = events->GetEventListCnt();
    std::vector<QXEvent> list(count > 0 ? static_cast<size_t>(count) : 0);
    if (!list.empty()) events->GetEventList(list.data());
    return list;
}

// The result refers into the given vector, so callers keep that vector in a named local for as
// long as they use the record.
const QXEvent& EventAt(const std::vector<QXEvent>& list, int index) {
    if (index < 0 || static_cast<size_t>(index) >= list.size()) throw InvalidIndexException();
    return list[static_cast<size_t>(index)];
}

}  // namespace

int CQXDataReader::QXGetEventListCount() { return events->GetEventListCnt(); }

void CQXDataReader::QXGetEventList(QXEvent* list) {
    NeedBuffers({list});
    // The caller's array must have room for QXGetEventListCount records.
    events->GetEventList(list);
}

void CQXDataReader::QXGetEventListItem(int index, int* eventType, double* timeStamp, char* text, int textSize) {
    NeedBuffers({eventType, timeStamp, text}, textSize < 1);
    const std::vector<QXEvent> list = EventRecords(events);
    const QXEvent& e = EventAt(list, index);
    *eventType = e.event_type;
    *timeStamp = e.time_stamp;
    // Cut to the caller's textSize; the type and time above are written whole.
    CopyStr(text, e.event_text, textSize);
}

int CQXDataReader::QXGetEventTypeF(int index) {
    const std::vector<QXEvent> list = EventRecords(events);
    // The value is copied into the return slot before the local list is destroyed.
    return EventAt(list, index).event_type;
}

void CQXDataReader::QXGetEventTextF(int index, char* text, int textSize) {
    NeedBuffers({text}, textSize < 1);
    const std::vector<QXEvent> list = EventRecords(events);
    CopyStr(text, EventAt(list, index).event_text, textSize);
}

double CQXDataReader::QXGetEventTimeF(int index) {
    const std::vector<QXEvent> list = EventRecords(events);
    return EventAt(list, index).time_stamp;
}

// ---------------------------------------------------------------------------
// Flat functions: reduced data channels
// ---------------------------------------------------------------------------

int CQXDataReader::QXGetReducedDataChannelCountF() { return 4 * QXGetChannelListCount(); }

// A flat index packs channel and statistic as position * 4 + selector. Index 9 is position 2 in
// the channel list with selector 1, so a channel "Temp" there gives "Temp_Min".
void CQXDataReader::QXGetReducedDataChannelNameF(int index, char* name, int nameSize) {
    NeedBuffers({name}, nameSize < 1);
    // Clears the caller's whole buffer ahead of the index checks, so a refused index leaves an
    // empty name behind.
    std::memset(name, 0, static_cast<size_t>(nameSize));
    // Negative values must be stopped before the division: -1 / 4 is 0 and -1 % 4 is -1, which
    // would pass as the first channel with a suffix index below the table. The upper end is
    // checked by ChannelListMember.
    if (index < 0) throw InvalidIndexException(kChannelOutOfRange);
    QXChannel rec;
    ChannelListMember(index / 4)->GetChannelInfo(&rec);
    ReducedChannelName(rec, index % 4, name, nameSize);
}

int CQXDataReader::QXGetReducedDataChannelIndexF(char* name) {
    NeedBuffers({name});
    // "<channel name><suffix>": the suffix names the statistic, the rest the
    // first channel-list member of that name.
    const size_t length = std::strlen(name);
    for (int s = 0; s < 4; ++s) {
        const size_t suffixLength = std::strlen(kReducedSuffix[s]);
        // The length test comes first, so the pointer can never fall before the start of name. For
        // "Temp_Min" the length is 8 and the suffix 4, so the comparison starts at the underscore.
        if (length < suffixLength || std::strcmp(name + length - suffixLength, kReducedSuffix[s]) != 0) continue;
        const auto it = channelListByName.find(std::string_view(name, length - suffixLength));
        // Reverses the split made in QXGetReducedDataChannelNameF: list position 2 with "_Min"
        // gives 4 * 2 + 1 = 9. An unknown name gives -1, not an exception.
        if (it != channelListByName.end()) return 4 * it->second + s;
    }
    return -1;
}

void CQXDataReader::QXGetRecudedDataChannelInfoF(int index, char* xUnit, int xUnitSize, char* yUnit, int yUnitSize,
                                                 double* startTime, int* count, double* rate) {
    NeedBuffers({xUnit, yUnit, startTime, count, rate}, xUnitSize < 1 || yUnitSize < 1);
    if (index < 0) throw InvalidIndexException(kChannelOutOfRange);
    // The four flat indexes of one channel, such as 8 to 11, lead to the same member and so to the
    // same units and count.
    CQXChannel* ch = ChannelListMember(index / 4);
    QXChannel rec;
    ch->GetChannelInfo(&rec);
    CopyStr(xUnit, "Seconds", xUnitSize);
    CopyStr(yUnit, rec.unit, yUnitSize);
    int n = 0;
    double interval = 0.0;
    // The record's index is the setup index, which leads back to the same channel through
    // ChannelAt. Locals take the results, and the rate is the inverse of the interval: 0.5 gives
    // 2.
    QXGetReducedValuesCount(rec.index, &n, &interval);
    *count = n;
    *startTime = 0.0;
    *rate = 1.0 / interval;
}

void CQXDataReader::QXGetRecudedDataF(int index, double* timeStamps, double* data, int start, int count) {
    if (count >= 1) NeedBuffers({data});
    if (index < 0) throw InvalidIndexException(kChannelOutOfRange);
    CQXChannel* ch = ChannelListMember(index / 4);
    // Flat index: channel index * 4 + selector rsMax .. rsRMS.
    const int selector = rsMax + index % 4;
    // Delivers the single statistic chosen by the flat index; the times go to a separate array
    // beside it.
    engine->GetReducedValues(ch, start, count, ReducedOut::Selected(selector, data, timeStamps));
}

void CQXDataReader::QXGetRecudedDataAllF(int index, double* timeStamps, double* min, double* ave, double* max,
                                         double* rms, int start, int count) {
    if (count > 0) NeedBuffers({min, ave, max, rms});
    if (index < 0) throw InvalidIndexException(kChannelOutOfRange);
    CQXChannel* ch = ChannelListMember(index / 4);
    // One engine call fills the four arrays. Only index / 4 matters here, so any of a channel's
    // four flat indexes gives the same result. The argument order min, ave, max, rms differs from
    // that of the suffix table.
    engine->GetReducedValues(ch, start, count, ReducedOut::All(timeStamps, min, ave, max, rms));
}

// ---------------------------------------------------------------------------
// Flat functions: trigger data
// ---------------------------------------------------------------------------

namespace {

// Trigger numbers index the engine's startStopList, so this must run before a trigger number is
// used on that list.
void CheckTrigger(CDataLoadEngine* engine, int trigger) {
    if (trigger < 0 || trigger >= engine->startStopCount) throw InvalidIndexException();
}

}  // namespace

int CQXDataReader::QXGetTriggerDataTriggerCountF() { return engine->startStopCount; }

double CQXDataReader::QXGetTriggerDataTriggerTimeF(int trigger) {
    CheckTrigger(engine, trigger);
    // The start is kept as a sample position, and the cast makes the division a floating-point
    // one. Position 2500 at a sample rate of 1000 gives 2.5.
    return static_cast<double>(engine->startStopList[trigger].startPos) / setup->sampleRate;
}

void CQXDataReader::QXGetTriggerDataChannelNameF(int index, char* name, int nameSize) {
    NeedBuffers({name}, nameSize < 1);
    QXChannel rec;
    // This index is the plain channel-list position, not multiplied by four as in the reduced data
    // functions.
    ChannelListMember(index)->GetChannelInfo(&rec);
    CopyStr(name, rec.name, nameSize);
}

int CQXDataReader::QXGetTriggerDataChannelIndexF(char* name) {
    NeedBuffers({name});
    // The full name must match exactly, and among channels of equal name the first in the list is
    // found.
    const auto it = channelListByName.find(std::string_view(name));
    return it == channelListByName.end() ? -1 : it->second;
}

void CQXDataReader::QXGetTriggerDataChannelInfoF(int trigger, int index, char* xUnit, int xUnitSize, char* yUnit,
                                                 int yUnitSize, double* startTime, double* count, double* rate,
                                                 int* channelType) {
    NeedBuffers({xUnit, yUnit, startTime, count, rate, channelType}, xUnitSize < 1 || yUnitSize < 1);
    // The trigger is checked before the channel, and both before the first output is written.
    CheckTrigger(engine, trigger);
    CQXChannel* ch = ChannelListMember(index);
    QXChannel rec;
    ch->GetChannelInfo(&rec);
    CopyStr(xUnit, "Seconds", xUnitSize);
    CopyStr(yUnit, rec.unit, yUnitSize);
    *count = static_cast<double>(engine->GetSamplesCount(ch, trigger, trigger));
    *rate = engine->GetChRate(ch);
    *channelType = engine->GetChType(ch);
    *startTime = 0.0;
    // A channel with no samples for this trigger keeps the start time of 0.0 set above, and no
    // read takes place.
    if (*count > 0.0) {
        // Only the time is wanted. Asynchronous and single-value reads write
        // times without a value buffer, so none is sized by the setup's
        // array size (which a damaged setup can make gigabytes); a
        // synchronous read writes one value per sample, two doubles when
        // complex.
        double value[2] = {0.0, 0.0};
        double time = 0.0;
        // Reads one sample at position 0. The trigger number is passed twice, as in the count
        // above, so both calls work on the same selection.
        engine->GetSamples(ch, 0, 1, *channelType == ckSynchronous ? value : nullptr, &time, trigger, trigger, Scaled);
        *startTime = time;
    }
}

void CQXDataReader::QXGetTriggerDataF(int trigger, int index, double* data, double* timeStamps, double pos,
                                      int count) {
    if (count > 0) NeedBuffers({data});
    CheckTrigger(engine, trigger);
    CQXChannel* ch = ChannelListMember(index);
    // Positions beyond int64 (or not a number) cannot be converted.
    if (!(pos > -9.2e18 && pos < 9.2e18)) throw InvalidIndexException();
    // The cast drops the fraction, so a pos of 12.7 reads from sample 12. With count 0 or below
    // nothing is read, but a bad trigger, channel or position has already been refused.
    if (count > 0) engine->GetSamples(ch, static_cast<int64_t>(pos), count, data, timeStamps, trigger, trigger, Scaled);
}
