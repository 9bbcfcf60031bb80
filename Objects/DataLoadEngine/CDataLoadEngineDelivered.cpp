// CDataLoadEngine: the number of values the reads of a channel deliver,
// from the storing periods and the stored data's extent, without reading
// values.
#include <cmath>

#include "CDataLoadEngine.h"
#include "setup/CQXChannel.h"

int64_t CDataLoadEngine::GetDeliveredCount(CQXChannel* ch) {
    if (!ch || !setup) return 0;
    // A single text value is one text; the value range below counts numbers.
    if (ch->singleValue && ch->inTextList) return GetTextValuesCount(ch) > 0 ? 1 : 0;
    // Every value lies in [-inf, +inf): the range over the whole time axis
    // counts each delivered value once, by the same walk of the storing
    // periods that places a time range.
    int64_t first = 0, count = 0;
    GetSampleRange(ch, -HUGE_VAL, HUGE_VAL, first, count);
    return first + count;
}
