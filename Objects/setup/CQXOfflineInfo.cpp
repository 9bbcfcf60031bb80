#include "setup/CQXOfflineInfo.h"

// Filled from the setup document; these are the values of an absent entry.
CQXOfflineInfo::CQXOfflineInfo()
    : dbStreamName{},
      posInDBStream(-1),
      ibStreamName{},
      posInIBStream{-1, -1, -1, -1, -1, -1},
      ibStreamCount(0),
      nodeStreamName{},
      posInNodeStream(-1),
      rootNodeStreamName{},
      status(3),
      startPos(-1),
      endPos(-1),
      asyncIndex(-1) {}

CQXOfflineInfo::~CQXOfflineInfo() = default;
