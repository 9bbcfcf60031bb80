/*
 * Starts a description at zero offsets, with asyncIndex -1.
 */
#include "setup/CQXOnlineInfo.h"

CQXOnlineInfo::CQXOnlineInfo() : dbOffset(0), ibOffset{0, 0, 0, 0, 0, 0}, binStreamName{}, asyncIndex(-1) {}
