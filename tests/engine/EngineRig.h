// A data engine over in-memory streams with a setup model built in code:
// the tests state the channels, record sizes and storing events and write the
// stored streams with the kit, then read through the engine.
#ifndef QX_TESTS_ENGINE_ENGINERIG_H
#define QX_TESTS_ENGINE_ENGINERIG_H

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DataLoadEngine/CDataLoadEngine.h"
#include "events/CQXEventHelper.h"
#include "events/QXStartStopEvent.h"
#include "kit/DataStreams.h"
#include "kit/EventWriter.h"
#include "kit/MemoryStream.h"
#include "setup/CQXChannel.h"
#include "setup/CQXOfflineInfo.h"
#include "setup/CQXOnlineInfo.h"
#include "setup/CQXXMLHelper.h"
#include "streams/CStreamContainer.h"

namespace enginetest {

// A container of named in-memory streams.
class MemContainer : public CStreamContainer {
public:
    void OpenFile(std::string) override {}
    void CloseFile() override {}
    CBaseStream* StreamByCode(const char* code) override {
        auto it = streams.find(code);
        return it == streams.end() ? nullptr : it->second.get();
    }
    int32_t GetFileVersionInt() override { return 8000; }

    void Put(const std::string& code, qxkit::Bytes bytes) {
        streams[code] = std::make_unique<qxkit::MemoryStream>(std::move(bytes));
    }
    void Put(const std::string& code, std::unique_ptr<CBaseStream> stream) { streams[code] = std::move(stream); }
    void Header(const std::string& text) {
        std::memset(headerText, 0, sizeof headerText);
        std::memcpy(headerText, text.data(), std::min(text.size(), sizeof headerText - 1));
    }

    std::map<std::string, std::unique_ptr<CBaseStream>> streams;
};

class Rig {
public:
    Rig(double sampleRate = 1000.0, int32_t blockSize = 100, int32_t ibRate = 20) {
        setup.sampleRate = sampleRate;
        setup.blockSize = blockSize;
        setup.ibRate = ibRate;
        setup.SetDefaultIBRates(blockSize, ibRate);
        setup.startingIBLevel = 0;
        setup.externalClock = 0.0;
        setup.startStoreTime = 0.0;
        setup.recordSizes = new CQXOnlineInfo();
        engine.setup = &setup;
        engine.events = &events;
        engine.container = &container;
    }
    ~Rig() { engine.Clear(); }

    // A channel in the common streams; path decides the group ("Math;..."
    // scales raw * scale + offset).
    CQXChannel* Channel(const char* path, int dataType, bool async = false) {
        auto* c = new CQXChannel();
        c->SetQXIndex(path);
        c->dataType = dataType;
        c->async = async;
        c->number = int32_t(setup.channels.size());
        c->onlineInfo = new CQXOnlineInfo();
        c->bitCount = 0;
        setup.channels.push_back(c);
        return c;
    }
    // Gives a channel streams of its own.
    static CQXOfflineInfo* Own(CQXChannel* c, const char* dbStream, int64_t posInDB) {
        c->offlineInfo = new CQXOfflineInfo();
        std::snprintf(c->offlineInfo->dbStreamName, sizeof c->offlineInfo->dbStreamName, "%s", dbStream);
        c->offlineInfo->posInDBStream = posInDB;
        c->offlineInfo->status = 3;
        c->offlineInfo->ibStreamCount = 0;
        return c->offlineInfo;
    }
    static void OwnIB(CQXChannel* c, int level, const char* stream, int64_t pos) {
        std::snprintf(c->offlineInfo->ibStreamName[level], 20, "%s", stream);
        c->offlineInfo->posInIBStream[level] = pos;
        c->offlineInfo->ibStreamCount = std::max(c->offlineInfo->ibStreamCount, level + 1);
    }
    // Runs each channel's initiation (after its fields are set).
    void InitChannels() {
        for (CQXChannel* c : setup.channels) {
            const int first = c->firstIBLevel;
            c->Initiate();
            c->firstIBLevel = c->async ? first : setup.startingIBLevel;
        }
    }

    // Storing events as the event stream holds them.
    void Events(const std::vector<qxkit::EventRecord>& list) {
        qxkit::EventStream s;
        s.events = list;
        qxkit::MemoryStream m(s.bytes());
        events.ReadFromStream(&m);
    }
    // One storing event per period bound; each start carries, per level, the
    // stored record index its period begins at.
    void EventsFor(const qxkit::Timeline& tl) {
        std::vector<qxkit::EventRecord> list;
        const int32_t bs = tl.blockSize();
        for (const auto& p : tl.periods()) {
            std::vector<int32_t> lp(6, 0), lpEnd(6, 0);
            for (int L = 0; L < 6; ++L) {
                lp[size_t(L)] = int32_t(std::max<int64_t>(0, tl.storedIndex(L, p.start / tl.recordLength(L))));
                lpEnd[size_t(L)] = int32_t(tl.storedIndex(L, (p.stop - 1) / tl.recordLength(L)) + 1);
            }
            list.push_back(qxkit::StoringStart(int32_t(p.start / bs), int32_t(p.start % bs), lp));
            list.push_back(qxkit::StoringStop(int32_t(p.stop / bs), int32_t(p.stop % bs), lpEnd));
        }
        Events(list);
    }

    // Prepares the event list as the reader does and initiates the engine.
    void Open() {
        events.blockSize = setup.blockSize;
        events.sampleRate = setup.sampleRate;
        for (int i = 0; i < 6; ++i) events.ibRates[i] = setup.ibRates[i];
        events.Initiate();
        engine.Initiate();
    }

    CQXXMLHelper setup;
    CQXEventHelper events;
    MemContainer container;
    CDataLoadEngine engine;
};

}  // namespace enginetest

#endif
