// CDataLoadEngine: single values and header texts. A single value lies in
// "SVINFO"/"SVDATA2" or in a stream of the channel's own; a header entry
// gives its text, or its single value formatted.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "DataLoadEngine/CDataLoadEngine.h"
#include "DataLoadEngine/CDataLoadEngineInternal.h"
#include "events/CQXEventHelper.h"
#include "setup/CQXChannel.h"
#include "setup/CQXOfflineInfo.h"
#include "setup/CQXOnlineInfo.h"
#include "setup/CQXXMLHelper.h"
#include "setup/QXIndexUtils.h"
#include "streams/CBaseStream.h"
#include "common/LittleEndian.h"

using namespace qxengine;

namespace {

// An "SVINFO" entry: int32 position in "SVDATA2", int32 presence or text length.
constexpr int kSingleValueEntryBytes = 8;

// Decodes the n array elements of a single value; false when the scale
// writes nothing.
bool DecodeSingle(CQXChannel* ch, const char* buf, int64_t n, char* data, ScaleType scale) {
    ValueOut out;
    out.data = data;
    out.scale = scale;
    out.complex = ch->IsComplex();
    // The stride equals the sample size because the elements of an array lie back to back. A count
    // of zero or less counts as nothing written.
    return n > 0 && DecodeValues(ch, buf, ch->GetSampleBytes(), n, out);
}

// Reads bytes of a single value or text that lie inside their stream as
// the file was opened. A read that fails there (the file cut under the open
// reader, a read error) fails the value's read: it is neither a value that
// is not stored nor a text of fewer characters.
void ReadSingleBytes(CStream* s, int64_t off, char* buf, int64_t len) {
    if (!ReadExact(s, off, buf, len)) throw FileCorruptException("single value cannot be read");
}

// The m characters of a single text at off into text, read through a
// scratch buffer, so that a read that fails leaves the caller's text as it
// was.
void ReadSingleText(CStream* s, int64_t off, char* text, int64_t m, std::vector<char>& scratch) {
    char* buf = Room(scratch, m);
    ReadSingleBytes(s, off, buf, m);
    std::memcpy(text, buf, size_t(m));
}

}  // namespace

int64_t CDataLoadEngine::GetSingleValueCount(CQXChannel* ch) {
    if (!ch) return 0;
    // A channel with a stream of its own reports 1 without looking at its presence byte.
    // SingleValueImpl does look, and throws when the byte is zero, so a count of 1 doesn't promise
    // a readable value.
    if (!ch->InCommonStreams()) return 1;
    if (!svInfoStream || !ch->onlineInfo) return 0;
    char v[4];
    // The entry's presence field; an entry outside "SVINFO" holds no value.
    if (!ReadInside(svInfoStream, svInfoSize, int64_t(ch->onlineInfo->dbOffset) + 4, v, 4)) return 0;
    // Text entries keep their length in this field, so the test is for non-zero and not for 1. An
    // empty text therefore counts as no value.
    return Le32(v) != 0 ? 1 : 0;
}

int64_t CDataLoadEngine::GetSingleValue(CQXChannel* ch, void* data, double* timeStamp, ScaleType scale) {
    // INT64_MAX lifts the limit, so the whole array is written and data needs room for
    // GetArraySize() elements, or one if that is smaller.
    return SingleValueImpl(ch, data, timeStamp, scale, INT64_MAX);
}

int64_t CDataLoadEngine::SingleValueImpl(CQXChannel* ch, void* data, double* timeStamp, ScaleType scale,
                                         int64_t maxValues, bool notStoredThrows) {
    if (!ch || !setup) return 0;
    bool wrote = false;
    const int64_t sb = ch->GetSampleBytes();
    const int64_t A = std::min(maxValues, std::max<int64_t>(1, ch->GetArraySize()));
    char* out = static_cast<char*>(data);
    if (ch->InCommonStreams()) {
        char entry[kSingleValueEntryBytes];
        if (svInfoStream && ch->onlineInfo && out && sb > 0 &&
            Inside(svInfoSize, ch->onlineInfo->dbOffset, kSingleValueEntryBytes)) {
            ReadSingleBytes(svInfoStream, ch->onlineInfo->dbOffset, entry, kSingleValueEntryBytes);
            const int64_t position = int64_t(uint32_t(Le32(entry)));
            if (Le32(entry + 4) != 0 && svDataStream && A <= svDataSize / sb && Inside(svDataSize, position, A * sb)) {
                char* buf = Room(valueBuffer, A * sb);
                ReadSingleBytes(svDataStream, position, buf, A * sb);
                wrote = DecodeSingle(ch, buf, A, out, scale);
            }
        }
    } else {
        CQXOfflineInfo* oi = ch->offlineInfo;
        CStream* s = oi ? StreamOf(container, oi->dbStreamName) : nullptr;
        const int64_t size = StreamSize(s);
        char present = 0;
        if (s && Inside(size, oi->posInDBStream, 1)) ReadSingleBytes(s, oi->posInDBStream, &present, 1);
        if (present == 0) {
            if (!notStoredThrows) return 0;
            throw DataReaderLibException(qxGeneralFailure, "Channel not stored", "");
        }
        const int64_t at = oi->posInDBStream + 1;
        if (out && sb > 0 && A <= size / sb && Inside(size, at, A * sb)) {
            char* buf = Room(valueBuffer, A * sb);
            ReadSingleBytes(s, at, buf, A * sb);
            wrote = DecodeSingle(ch, buf, A, out, scale);
        }
    }
    if (timeStamp) *timeStamp = double(events ? events->GetStopEvent() : -1) / setup->sampleRate;
    return wrote ? 1 : 0;
}

int64_t CDataLoadEngine::GetSingleTextValue(CQXChannel* ch, char* text, int length) {
    if (!ch) return 0;
    const int32_t status = ch->GetOffline();
    if (status == CQXOfflineInfo::StatusCommonStreams) {
        if (!svInfoStream || length <= 0 || !text || !ch->onlineInfo) return 0;
        char entry[kSingleValueEntryBytes];
        // An entry outside "SVINFO": no text is written.
        if (!Inside(svInfoSize, ch->onlineInfo->dbOffset, kSingleValueEntryBytes)) return 0;
        ReadSingleBytes(svInfoStream, ch->onlineInfo->dbOffset, entry, kSingleValueEntryBytes);
        const int64_t position = int64_t(uint32_t(Le32(entry)));
        const uint32_t n = uint32_t(Le32(entry + 4));
        int64_t m = (uint32_t(length - 1) <= n) ? int64_t(length - 1) : int64_t(n);
        // Only what the stream holds is copied.
        if (!svDataStream || position > svDataSize) m = 0;
        m = std::min(m, svDataSize - std::min(position, svDataSize));
        if (m > 0) ReadSingleText(svDataStream, position, text, m, valueBuffer);
        text[m] = 0;
        return 1;
    }
    if (status == CQXOfflineInfo::StatusOwnStreams) {
        if (length <= 0 || !text) return 0;
        CQXOfflineInfo* oi = ch->offlineInfo;
        CStream* s = oi ? StreamOf(container, oi->dbStreamName) : nullptr;
        const int64_t size = StreamSize(s);
        char head[5];
        if (!s || !Inside(size, oi->posInDBStream, 1)) return 0;  // no value stored
        ReadSingleBytes(s, oi->posInDBStream, head, 1);
        if (head[0] == 0 || ch->dataType != CQXChannel::TextValue) return 0;
        if (!Inside(size, oi->posInDBStream + 1, 4)) return 0;  // cut short: no text
        ReadSingleBytes(s, oi->posInDBStream + 1, head + 1, 4);
        const uint32_t n = uint32_t(Le32(head + 1));
        int64_t m = (n < uint32_t(length - 1)) ? int64_t(n) : int64_t(length - 1);
        const int64_t at = oi->posInDBStream + 5;
        m = std::min(m, size - std::min(at, size));
        if (m > 0) ReadSingleText(s, at, text, m, valueBuffer);
        text[m] = 0;
        return 1;
    }
    throw DataReaderLibException(qxGeneralFailure, "Channel value not available", "");
}

void CDataLoadEngine::GetHeaderEntryText(CQXChannel* ch, char* text, int length) {
    if (!ch || !text) return;
    if (ch->inTextList) {
        GetSingleTextValue(ch, text, length);
        return;
    }
    // Room for one value of any type (a complex value is two doubles); only
    // the first element of an array is formatted.
    double values[2] = {0.0, 0.0};
    double t;
    // The limit of 1 is what keeps a longer array from running past the end of values.
    SingleValueImpl(ch, values, &t, Scaled, 1);
    const double v = values[0];
    char buf[512];
    if (ch->dataType == CQXChannel::Int32) {
        const double tv = std::trunc(v);
        // Converting a double outside the range of int is undefined in C++, so NaN becomes 0 and
        // large values stop at INT_MAX or INT_MIN. A value of -3.7 becomes -3.
        const int iv = (tv != tv) ? 0 : tv >= 2147483647.0 ? INT_MAX : tv <= -2147483648.0 ? INT_MIN : int(tv);
        std::snprintf(buf, sizeof buf, "%i", iv);
    } else {
        std::snprintf(buf, sizeof buf, "%f", v);
    }
    // The limit passed on is at most 255, even when the caller offers a longer buffer.
    CopyStr(text, buf, std::min(length, 255));
}
