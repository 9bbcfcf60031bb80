// CQXDataReader: the number of values the reads of a channel deliver.
#include "DataLoadEngine/CDataLoadEngine.h"
#include "QXDataReader.h"

int64_t CQXDataReader::QXGetDeliveredSamplesCount(int channelIndex) {
    return engine->GetDeliveredCount(RangeChannel(channelIndex, false));
}
