// The event log of the open data file: the events in stream order, the list
// the host sees, the first storing start and last storing stop, and the
// storing periods with their per-IB-level record arithmetic.
#ifndef QX_CQXEVENTHELPER_H
#define QX_CQXEVENTHELPER_H

#include <cstdint>
#include <vector>

#include "QXDataReader.h"
#include "events/CEventEntry.h"
#include "events/QXStartStopEvent.h"
#include "events/RecordPosition.h"

class CStream;

class CQXEventHelper {
public:
    CQXEventHelper();
    virtual ~CQXEventHelper();
    CQXEventHelper(const CQXEventHelper&) = delete;
    CQXEventHelper& operator=(const CQXEventHelper&) = delete;

    // Reads the event stream and appends its events to eventList. A null
    // stream, or one of zero bytes, holds no events. Throws
    // FileCorruptException; events read before the damage stay in the list.
    void ReadFromStream(CStream* stream);
    // Called once after blockSize, sampleRate and ibRates are set.
    void Initiate();
    // Destroys every event; the other fields stay.
    void Clear();

    // A new event of the class for `type` with this list's asciiText; the
    // caller owns it. Throws FileCorruptException for an unknown type.
    CEventEntry* CreateEventFromType(int type);

    // The list as the host sees it.
    int GetEventListCnt() const;
    void GetEventList(QXEvent* list);

    // Base-rate position of the first storing start / last storing stop;
    // -1 when there is none.
    int64_t GetStartEvent() const;
    int64_t GetStopEvent() const;

    // Storing periods: one per storing-stop event, in list order.
    int GetStartStopEventListCnt() const;
    void GetStartStopEventList(QXStartStopEvent* out) const;
    void CopyStartStopEvent(QXStartStopEvent* from, QXStartStopEvent* to);

    int64_t calculateEventPosition(const RecordPosition& rp) const;
    int64_t calculateEventPosition(const CEventEntry& event) const;
    // The last block the position has reached: block when offset > 0, else
    // block - 1.
    int GetPosMid(const RecordPosition* rp);
    // block when offset < 0, else block + 1.
    int GetNegMid(const RecordPosition* rp);

    // ---- list editing (used by the repair of storing events) -----------------------

    int GetEventCount() const;
    // Null when index is outside the list.
    CEventEntry* GetEvent(int index) const;
    // Appends an event; the list takes ownership.
    void AddEvent(CEventEntry* event);
    // Inserts before `index` (clamped to the list); the list takes ownership.
    void InsertEvent(int index, CEventEntry* event);
    // Destroys and removes the event at `index`; nothing when out of range.
    void DeleteEvent(int index);
    // Destroys and removes every event after `index` (all of them for a
    // negative index).
    void DeleteEventsAfter(int index);
    // Appends a plain storing event (type 1 or 2) at block/offset with
    // `levelCount` level positions, all 0, and no comment; returns it.
    CEventEntry* AddStoringEvent(int type, int32_t block, int32_t offset, int levelCount);

    // Level factor F(level): records of level 0 that one record of `level`
    // covers (1 for level 0); 0 when the IB rates give no usable factor.
    int64_t LevelFactor(int level) const;

    bool asciiText = true;
    int32_t blockSize = 0;
    double sampleRate = 0.0;
    int32_t ibRates[6] = {};
    std::vector<CEventEntry*> eventList;  // owned, stream order

private:
    static bool IsReportable(int32_t type);
    void ReadEvent(CStream* stream, int32_t type);
};

#endif
