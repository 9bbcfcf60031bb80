// CQXDataReader: the envelope of a channel over a time range, and the
// positions of the values a range holds.
#include <cmath>

#include "DataLoadEngine/CDataLoadEngine.h"
#include "QXDataReader.h"
#include "setup/CQXChannel.h"

namespace {

// Columns one envelope may have: far more than any display, few enough that
// the column edges the engine keeps stay small.
constexpr int kMaxColumns = 1 << 20;

// The channels whose values are single numbers: the numeric data types,
// one value per sample.
bool ScalarValues(const CQXChannel* ch) {
    return ch->dataType >= CQXChannel::UInt8 && ch->dataType <= CQXChannel::UInt32 && ch->GetArraySize() == 1 &&
           !ch->portChannel;
}

// An envelope needs a finite range; a sample range may be open at either
// end (an infinite bound) and empty.
void CheckRange(double t0, double t1, bool sampleRange) {
    // (Columns are laid out over t1 - t0, which must be finite too.)
    const bool ok = sampleRange ? !std::isnan(t0) && !std::isnan(t1) && t0 <= t1
                                : std::isfinite(t0) && std::isfinite(t1) && t0 < t1 && std::isfinite(t1 - t0);
    if (!ok) throw InvalidIndexException("Invalid time range");
}

}  // namespace

CQXChannel* CQXDataReader::RangeChannel(int channelIndex, bool scalar) {
    CQXChannel* ch = ChannelAt(channelIndex);
    if (ch->IsCAN() && !ch->IsCANDecoded()) throw CANIsNotSupportedException();
    if (scalar && !ScalarValues(ch)) throw InvalidIndexException("Channel has no scalar values");
    return ch;
}

void CQXDataReader::QXGetEnvelope(int channelIndex, double t0, double t1, int columns, QXEnvelopeColumn* out,
                                  int32_t* flags) {
    if (!out) throw NoMemoryAllocException();
    CQXChannel* ch = RangeChannel(channelIndex, true);
    CheckRange(t0, t1, false);
    if (columns < 1 || columns > kMaxColumns) throw InvalidIndexException("Invalid column count");
    const int32_t f = engine->GetEnvelope(ch, t0, t1, columns, out);
    if (flags) *flags = f;
}

void CQXDataReader::QXGetSampleRange(int channelIndex, double t0, double t1, int64_t* first, int64_t* count) {
    if (!first || !count) throw NoMemoryAllocException();
    CQXChannel* ch = RangeChannel(channelIndex, false);
    CheckRange(t0, t1, true);
    engine->GetSampleRange(ch, t0, t1, *first, *count);
}
