// CDataLoadEngine: the repair of storing starts and stops against the data
// the stored streams really hold.
// The repair runs in three phases: count the stored data, move stops back to
// where the data end, close what is still open.
#include <algorithm>
#include <climits>

#include "DataLoadEngine/CDataLoadEngine.h"
#include "DataLoadEngine/CDataLoadEngineInternal.h"
#include "events/CEventEntry.h"
#include "events/CQXEventHelper.h"
#include "events/QXStartStopEvent.h"
#include "setup/CQXChannel.h"
#include "setup/CQXXMLHelper.h"
#include "common/Saturate.h"

using namespace qxengine;

// What the stored streams hold, in data blocks and IB records per level.
struct CDataLoadEngine::StoredExtent {
    int firstLevel = 0;       // StartingIBLevel
    int levels = 0;           // IB levels present
    int64_t blockBytes = 0;   // bytes per data block
    int64_t dataBlocks = 0;   // data blocks in "DBDATA" (normal mode), else 0
    int64_t available = -1;   // data blocks every counted stream can serve; -1 when nothing is counted
    int64_t records[6] = {};  // IB records per level
    int64_t usable[6] = {};   // records, plus one not yet written that the level below has begun
    int64_t M[6] = {};        // data blocks per IB record of each level
};

void CDataLoadEngine::CountStoredData(StoredExtent& x) const {
    x.firstLevel = std::max(setup->startingIBLevel, 0);
    x.levels = std::min(ibLevelCount, 6);
    x.blockBytes = DataBlockSize();
    for (int L = 0; L < 6; ++L) x.M[L] = IBMidRate(L);
    if (storingMode == smNormal && x.blockBytes > 0) {
        // The block count is an int32 of the layout: its low 32 bits.
        x.dataBlocks = int64_t(int32_t(dbDataSize / x.blockBytes));
        x.available = x.dataBlocks;
    }
    for (int L = x.firstLevel; L < x.levels; ++L) {
        const int64_t rs = IBRecordSize(L);
        if (rs <= 0) continue;
        x.records[L] = ibDataStreams[L] ? ibDataSizes[L] / rs : 0;
        x.usable[L] = x.records[L];
        if (L > x.firstLevel) {
            const int64_t r = x.M[L] / x.M[L - 1];
            const int64_t d = x.usable[L - 1] - x.records[L] * r;
            if (d > 0 && d < r) x.usable[L] = x.records[L] + 1;
        }
        x.available = x.available == -1 ? x.M[L] * x.usable[L] : std::min(x.available, x.M[L] * x.usable[L]);
    }
}

CEventEntry* CDataLoadEngine::MoveStopsIntoStoredData(const StoredExtent& x, CEventEntry*& open) {
    auto& list = events->eventList;
    const int sIB = x.firstLevel;
    open = nullptr;
    size_t openIndex = 0;
    CEventEntry* lastStop = nullptr;
    CEventEntry* prevStop = nullptr;
    int64_t limit[6] = {-1, -1, -1, -1, -1, -1};
    int64_t startRecord[6] = {};
    int64_t startStored[6] = {};
    auto removeFrom = [&](size_t from) {
        for (size_t j = from; j < list.size(); ++j) delete list[j];
        list.erase(list.begin() + std::ptrdiff_t(from), list.end());
    };
    for (size_t i = 0; i < list.size(); ++i) {
        CEventEntry* ev = list[i];
        if (ev->eventType == evStart) {
            open = ev;
            openIndex = i;
            // From level 0 on, whatever level the statistics begin at: the
            // data blocks are compared with where this start lies among the
            // stored blocks. (Without IB levels nothing is taken, and the
            // blocks are compared on the timeline.)
            for (int L = 0; L < x.levels; ++L) {
                startRecord[L] = ev->position.block / x.M[L];
                startStored[L] = ev->GetLevelPosition(L);
            }
        } else if (ev->eventType == evStop) {
            if (!open) {
                // A stop without a start closes nothing: it is dropped so that
                // every period keeps a start that lies within the data.
                delete ev;
                list.erase(list.begin() + std::ptrdiff_t(i));
                --i;
                continue;
            }
            // The period's data run up to the last block the stop reached: a
            // stop inside a block leaves that block stored whole.
            const int64_t reached = ev->position.lastBlockReached();
            int64_t lastBlock = -1;
            if (storingMode == smNormal && x.blockBytes > 0) {
                if (startStored[0] + reached - startRecord[0] >= x.dataBlocks) limit[0] = x.dataBlocks - 1;
                if (limit[0] >= 0) lastBlock = limit[0];
            }
            for (int L = sIB; L < x.levels; ++L) {
                const int64_t last = startStored[L] - 1 - startRecord[L] + (reached + x.M[L]) / x.M[L];
                if (last > x.usable[L])
                    limit[L] = limit[L] == -1 ? x.usable[L] - 1 : std::min(limit[L], x.usable[L] - 1);
                if (limit[L] >= 0)
                    lastBlock = lastBlock == -1 ? x.M[L] * limit[L] : std::min(lastBlock, x.M[L] * limit[L]);
            }
            if (lastBlock >= 0) {
                const int s = std::min(sIB, 5);
                const int64_t block = lastBlock + 1 - x.M[s] * startStored[s] + x.M[s] * startRecord[s];
                ev->position.offset = 0;
                ev->position.block = SaturateInt32(block);
                if (events->calculateEventPosition(*ev) < events->calculateEventPosition(*open)) {
                    // The whole period lies past the data: drop its start and
                    // everything after it.
                    removeFrom(openIndex);
                    open = nullptr;
                    return prevStop;
                }
                removeFrom(i + 1);
            }
            open = nullptr;
            lastStop = prevStop = ev;
        }
    }
    return lastStop;
}

CEventEntry* CDataLoadEngine::CloseStoringList(const StoredExtent& x, CEventEntry* open, CEventEntry* lastStop) {
    if (open) {
        const int64_t startBlock = open->position.block;
        const int64_t startStored = open->GetLevelPosition(0);
        int64_t end = INT32_MAX;
        bool counted = false;
        if (x.dataBlocks > 0) {
            end = std::min(end, startBlock - startStored + x.dataBlocks);
            counted = true;
        }
        for (int L = x.firstLevel; L < x.levels; ++L) {
            if (IBRecordSize(L) <= 0) continue;
            end = std::min(end, (startBlock / x.M[L] + x.records[L]) * x.M[L] - startStored);
            counted = true;
        }
        // With nothing stored, or with less stored than the start claims to
        // follow, the period ends where it starts.
        const int32_t endBlock = SaturateInt32(end);
        RecordPosition stop;
        stop.block = endBlock;
        if (counted && events->calculateEventPosition(stop) >= events->calculateEventPosition(*open))
            return events->AddStoringEvent(evStop, endBlock, 0, ibLevelCount);
        return events->AddStoringEvent(evStop, open->position.block, open->position.offset, ibLevelCount);
    }
    if (lastStop) return lastStop;
    // No storing events at all (or the only period was dropped): one period
    // over everything stored.
    events->AddStoringEvent(evStart, 0, 0, ibLevelCount);
    return events->AddStoringEvent(evStop, SaturateInt32(std::max<int64_t>(x.available, 0)), 0, ibLevelCount);
}

bool CDataLoadEngine::CheckAndRepairEventList() {
    if (!events || !setup) return false;
    StoredExtent extent;
    CountStoredData(extent);
    CEventEntry* open = nullptr;
    CEventEntry* lastStop = MoveStopsIntoStoredData(extent, open);
    return CloseStoringList(extent, open, lastStop) != nullptr;
}
