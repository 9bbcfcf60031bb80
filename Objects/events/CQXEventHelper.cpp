#include "events/CQXEventHelper.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "events/CAlarmEvent.h"
#include "events/CAlarmLevelEvent.h"
#include "events/CCursorInfoEvent.h"
#include "events/CKeyboardEvent.h"
#include "events/CModuleEvent.h"
#include "events/CNoticeEvent.h"
#include "events/CStartEvent.h"
#include "events/CStopEvent.h"
#include "events/CTrigEvent.h"
#include "events/CVStartEvent.h"
#include "events/CVStopEvent.h"
#include "events/CVoiceEvent.h"
#include "streams/CStream.h"

namespace {

constexpr int kLevels = 6;
constexpr int32_t kEndCode = -1;

}  // namespace

CQXEventHelper::CQXEventHelper() = default;

CQXEventHelper::~CQXEventHelper() { Clear(); }

void CQXEventHelper::Initiate() {}

void CQXEventHelper::Clear() {
    for (CEventEntry* e : eventList) delete e;
    eventList.clear();
}

CEventEntry* CQXEventHelper::CreateEventFromType(int type) {
    CEventEntry* e = nullptr;
    switch (type) {
        case evStart: e = new CStartEvent(); break;
        case evStop: e = new CStopEvent(); break;
        case evTrigger: e = new CTrigEvent(); break;
        case evVideoStart: e = new CVStartEvent(); break;
        case evVideoStop: e = new CVStopEvent(); break;
        case evKeyboard: e = new CKeyboardEvent(); break;
        case evNotice: e = new CNoticeEvent(); break;
        case evVoice: e = new CVoiceEvent(); break;
        case evModule: e = new CModuleEvent(); break;
        case evAlarm: e = new CAlarmEvent(); break;
        case evCursorInfo: e = new CCursorInfoEvent(); break;
        case evAlarmLevel: e = new CAlarmLevelEvent(); break;
        default: throw FileCorruptException();
    }
    e->asciiText = asciiText;
    return e;
}

// The event is appended only when its whole body could be read.
void CQXEventHelper::ReadEvent(CStream* stream, int32_t type) {
    std::unique_ptr<CEventEntry> e(CreateEventFromType(type));
    e->ReadFromStream(stream);
    eventList.push_back(e.get());
    e.release();
}

void CQXEventHelper::ReadFromStream(CStream* stream) {
    // A file without an event stream, or with an empty one, has no events.
    if (!stream) return;
    const int64_t size = stream->Size();
    if (size == 0) return;
    stream->Seek(0, seekBeginning);

    const int32_t streamVersion = CEventEntry::ReadInt32(stream);
    if (streamVersion < 1) throw FileCorruptException();
    if (streamVersion == 1) {
        // Each event reads at least its type code, so a count larger than
        // the stream holds ends at its end rather than in a long loop.
        const int32_t count = CEventEntry::ReadInt32(stream);
        for (int32_t i = 0; i < count; ++i) ReadEvent(stream, CEventEntry::ReadInt32(stream));
        return;
    }
    while (stream->Position() < size - 4) {
        const int32_t type = CEventEntry::ReadInt32(stream);
        if (type == kEndCode) break;
        ReadEvent(stream, type);
    }
}

bool CQXEventHelper::IsReportable(int32_t type) {
    switch (type) {
        case evStart:
        case evStop:
        case evTrigger:
        case evVideoStart:
        case evVideoStop:
        case evKeyboard:
        case evNotice:
        case evVoice:
        case evModule:
        case evAlarm:
        case evCursorInfo:
        case evAlarmLevel:
            return true;
        default:
            return false;
    }
}

int CQXEventHelper::GetEventListCnt() const {
    int n = 0;
    for (const CEventEntry* e : eventList)
        if (IsReportable(e->eventType)) ++n;
    return n;
}

void CQXEventHelper::GetEventList(QXEvent* list) {
    if (!list) throw NoMemoryAllocException();
    for (CEventEntry* e : eventList) {
        if (!IsReportable(e->eventType)) continue;
        list->event_type = e->eventType;
        list->time_stamp = double(calculateEventPosition(*e)) / sampleRate;
        std::memset(list->event_text, 0, sizeof(list->event_text));
        e->GetEventtext(list->event_text, int(sizeof(list->event_text)));
        ++list;
    }
}

int64_t CQXEventHelper::GetStartEvent() const {
    for (const CEventEntry* e : eventList)
        if (e->eventType == evStart) return calculateEventPosition(*e);
    return -1;
}

int64_t CQXEventHelper::GetStopEvent() const {
    for (auto it = eventList.rbegin(); it != eventList.rend(); ++it)
        if ((*it)->eventType == evStop) return calculateEventPosition(**it);
    return -1;
}

int CQXEventHelper::GetStartStopEventListCnt() const {
    int n = 0;
    for (const CEventEntry* e : eventList)
        if (e->eventType == evStop) ++n;
    return n;
}

int64_t CQXEventHelper::LevelFactor(int level) const {
    if (level < 0 || level >= kLevels) return 0;
    int64_t f = 1;
    for (int i = 1; i <= level; ++i) {
        // A rate below 1 (damaged setup) or a product beyond 32 bits leaves
        // the level without a usable record length.
        if (ibRates[i] < 1) return 0;
        f *= ibRates[i];
        if (f > INT32_MAX) return 0;
    }
    return f;
}

void CQXEventHelper::GetStartStopEventList(QXStartStopEvent* out) const {
    if (!out) throw NoMemoryAllocException();
    int64_t factor[kLevels];
    int64_t gap[kLevels] = {};
    int64_t stopRecords[kLevels] = {};
    for (int i = 0; i < kLevels; ++i) factor[i] = LevelFactor(i);

    // A stop with no open start before it acts as if a start had come: the
    // first one at the start of the measurement, a later one at the stop
    // itself (an empty period), so that no stored data belong to two periods.
    RecordPosition startRec;
    bool startOpen = false;
    bool anyStop = false;
    auto openStart = [&](const RecordPosition& at) {
        // The records between the last stop and this start were not stored.
        // A start while another one is open lies inside stored data: it
        // moves the open start but adds no gap, which would otherwise be
        // counted twice.
        if (!startOpen) {
            const int64_t s = at.block;
            for (int i = 0; i < kLevels; ++i) {
                if (factor[i] <= 0) continue;
                const int64_t d = s / factor[i] - stopRecords[i];
                if (d > 0) gap[i] += d;
            }
        }
        startRec = at;
        startOpen = true;
    };

    for (const CEventEntry* e : eventList) {
        if (e->eventType == evStart) {
            openStart(e->position);
        } else if (e->eventType == evStop) {
            if (!startOpen) openStart(anyStop ? e->position : RecordPosition());
            QXStartStopEvent& r = *out;
            r = QXStartStopEvent();
            r.startPos = calculateEventPosition(startRec);
            r.stopPos = calculateEventPosition(*e);
            r.startRec = startRec;
            r.stopRec = e->position;
            for (int i = 0; i < kLevels; ++i) {
                const int64_t w = int64_t(blockSize) * factor[i];
                if (w <= 0) continue;
                r.firstBlock[i] = r.startPos / w;
                r.endBlock[i] = (r.stopPos - 1 + w) / w;
                r.storedBlock[i] = (int64_t(r.startRec.block) / factor[i] - gap[i]) * factor[i];
            }
            // Records up to and including the one that holds the last block
            // the stop reached; a stop inside a block counts that block.
            const int64_t reached = e->position.lastBlockReached();
            for (int i = 0; i < kLevels; ++i)
                if (factor[i] > 0) stopRecords[i] = (reached + factor[i]) / factor[i];
            startOpen = false;
            anyStop = true;
            ++out;
        }
    }
}

void CQXEventHelper::CopyStartStopEvent(QXStartStopEvent* from, QXStartStopEvent* to) {
    if (!from || !to) return;
    *to = *from;
}

int64_t CQXEventHelper::calculateEventPosition(const RecordPosition& rp) const {
    return rp.calculatePosition(blockSize);
}

int64_t CQXEventHelper::calculateEventPosition(const CEventEntry& event) const {
    return event.position.calculatePosition(blockSize);
}

int CQXEventHelper::GetPosMid(const RecordPosition* rp) {
    if (!rp) return 0;
    return int(rp->lastBlockReached());
}

int CQXEventHelper::GetNegMid(const RecordPosition* rp) {
    if (!rp) return 0;
    return rp->offset < 0 ? rp->block : rp->block + 1;
}

int CQXEventHelper::GetEventCount() const { return int(eventList.size()); }

CEventEntry* CQXEventHelper::GetEvent(int index) const {
    if (index < 0 || size_t(index) >= eventList.size()) return nullptr;
    return eventList[size_t(index)];
}

void CQXEventHelper::AddEvent(CEventEntry* event) {
    if (!event) return;
    eventList.push_back(event);
}

void CQXEventHelper::InsertEvent(int index, CEventEntry* event) {
    if (!event) return;
    size_t at = index < 0 ? 0 : std::min(size_t(index), eventList.size());
    eventList.insert(eventList.begin() + std::ptrdiff_t(at), event);
}

void CQXEventHelper::DeleteEvent(int index) {
    if (index < 0 || size_t(index) >= eventList.size()) return;
    delete eventList[size_t(index)];
    eventList.erase(eventList.begin() + index);
}

void CQXEventHelper::DeleteEventsAfter(int index) {
    const size_t keep = index < 0 ? 0 : std::min(size_t(index) + 1, eventList.size());
    for (size_t i = keep; i < eventList.size(); ++i) delete eventList[i];
    eventList.resize(keep);
}

CEventEntry* CQXEventHelper::AddStoringEvent(int type, int32_t block, int32_t offset, int levelCount) {
    std::unique_ptr<CEventEntry> e(new CEventEntry(type));
    e->asciiText = asciiText;
    e->position.block = block;
    e->position.offset = offset;
    e->SetLevelPositions(nullptr, levelCount);
    eventList.push_back(e.get());
    return e.release();
}
