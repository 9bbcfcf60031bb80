// The setup model's lifecycle: the setup document read and parsed, the
// measurement properties and the stored channel list, and the order in
// which the other parts fill, lay out and bind the channels.
#include "setup/CQXXMLHelper.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <memory>
#include <new>
#include <utility>

#include "QXDataReader.h"
#include "setup/CQXChannel.h"
#include "setup/CQXOnlineInfo.h"
#include "setup/CQXXMLHelperInternal.h"
#include "setup/QXIndexUtils.h"
#include "setup/XMLDocument.h"
#include "setup/XMLElement.h"
#include "setup/XMLVariable.h"
#include "streams/CBaseStream.h"

using namespace qxsetup;

namespace {

// Gives freed memory back to the system. The tree's many small blocks lie
// between blocks that stay (the channels), so the allocator would otherwise
// keep them resident for the file's life, and the model's blocks after the
// file is closed.
void ReturnFreedMemory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

// Grows a buffer of std::malloc to bytes + 1 with realloc, which moves a
// large one without copying it.
void Grow(XMLDocument::Text& buffer, int64_t bytes) {
    char* bigger = static_cast<char*>(std::realloc(buffer.get(), static_cast<size_t>(bytes) + 1));
    if (bigger == nullptr) throw std::bad_alloc();  // buffer still owns the old block
    buffer.release();
    buffer.reset(bigger);
}

// Reads the whole stream into a new buffer of *size bytes and a zero byte;
// *length is the number of bytes before the first zero byte. With `copy`,
// *copy becomes a second buffer with the same bytes, each piece copied
// while it is still in the cache. A stream can claim more than it holds (a
// damaged container or zip entry), so beyond kTrusted bytes the buffers
// grow only as the bytes arrive, and a short stream fails at its end
// instead of causing one huge allocation.
XMLDocument::Text ReadWholeStream(CBaseStream* s, size_t* size, size_t* length, XMLDocument::Text* copy) {
    const int64_t claimed = s->Size();
    if (claimed < 0) return nullptr;  // damaged: no size
    s->Seek(0, seekBeginning);
    constexpr int64_t kPiece = 1 << 20;
    constexpr int64_t kTrusted = int64_t(16) << 20;
    int64_t capacity = claimed < kTrusted ? claimed : kTrusted;
    XMLDocument::Text out;
    Grow(out, capacity);
    if (copy != nullptr) {
        copy->reset();
        Grow(*copy, capacity);
    }
    int64_t done = 0;
    int64_t zero = -1;  // position of the first zero byte
    while (done < claimed) {
        const int64_t n = claimed - done < kPiece ? claimed - done : kPiece;
        if (done + n > capacity) {
            capacity = capacity * 2 < claimed ? capacity * 2 : claimed;
            Grow(out, capacity);
            if (copy != nullptr) Grow(*copy, capacity);
        }
        // Damaged: the stream ends before the size it claims.
        char* piece = out.get() + done;
        if (s->Read(piece, static_cast<int32_t>(n)) != n) return nullptr;
        if (zero < 0)
            if (const void* z = std::memchr(piece, 0, static_cast<size_t>(n)))
                zero = done + (static_cast<const char*>(z) - piece);
        if (copy != nullptr) std::memcpy(copy->get() + done, piece, static_cast<size_t>(n));
        done += n;
    }
    out[done] = '\0';
    if (copy != nullptr) (*copy)[done] = '\0';
    *size = static_cast<size_t>(done);
    *length = static_cast<size_t>(zero < 0 ? done : zero);
    return out;
}

// Parses a stream into doc, which keeps the text its tree lives in; false
// when it does not parse into a usable tree. With `keep`, *keep becomes an
// unchanged copy of the text (the parse writes into the one it keeps).
bool ParseStream(CBaseStream* s, XMLDocument& doc, XMLDocument::Text* keep = nullptr) {
    size_t size = 0, length = 0;
    XMLDocument::Text text = ReadWholeStream(s, &size, &length, keep);
    if (text == nullptr) {
        if (keep != nullptr) keep->reset();
        return false;
    }
    doc.LoadBuffer(std::move(text), size, length);
    return doc.ParseStatus() != XMLDocument::StatusError && doc.IntegrityTest();
}

}  // namespace

CQXXMLHelper::CQXXMLHelper()
    : document(nullptr),
      moduleOffline(0),
      moduleName{},
      pluginsSeen(false),
      measIndex(-1),
      sampleRate(1000.0),
      startStoreTime(0.0),
      externalClock(0.0),
      blockSize(100),
      startingIBLevel(0),
      ibRate(20),
      ibRates{100, 20, 20, 20, 20, 20},
      recordSizes(nullptr),
      dataStoreMode(0),
      fileVersion(0),
      deviceNames(nullptr),
      deviceNameCount(0) {}

CQXXMLHelper::~CQXXMLHelper() { CloseFile(); }

void CQXXMLHelper::CloseFile() {
    // The per-channel tables give their memory back, not only their items.
    std::vector<IndexSlot>().swap(indexSlots_);
    std::vector<PathKey>().swap(pathKeys_);
    std::vector<int64_t>().swap(asyncSamples_);
    std::vector<int32_t>().swap(nextSamePath_);
    std::vector<int32_t>().swap(firstSamePath_);
    nextUnfilled_ = 0;
    storedSource_ = nullptr;
    storedBase_ = 0;
    ReleaseChannels();
    delete recordSizes;
    recordSizes = nullptr;
    delete document;
    document = nullptr;
    setupText_.reset();
    delete[] deviceNames;
    deviceNames = nullptr;
    deviceNameCount = 0;
    moduleOffline = 0;
    moduleName[0] = '\0';
    dataStoreMode = 0;
    startingIBLevel = 0;
    pluginsSeen = false;
    walkDepth_ = 0;
    parentValues_ = ParentValues();
    // A model whose document was released belongs to an open file of the
    // reader: its memory goes back now. (A model used on its own, as the
    // tests and benchmarks do, leaves that to the allocator.)
    if (released_) ReturnFreedMemory();
    released_ = false;
}

bool CQXXMLHelper::OpenAndParseFile(CBaseStream* setup, CBaseStream* measInfo, int fileVersion_) {
    // The reader closes before it opens again; a leftover model is released
    // rather than leaked.
    if (document != nullptr || !channels.empty()) CloseFile();
    fileVersion = fileVersion_;
    parentValues_ = ParentValues();
    if (setup == nullptr) return false;

    document = new XMLDocument();
    if (!ParseStream(setup, *document, &setupText_)) {
        delete document;
        document = nullptr;
        setupText_.reset();
        return false;
    }

    XMLElement* root = document->GetRootElement();
    XMLElement* system = root ? root->GetElementInSection("System") : nullptr;
    XMLElement* velo = system ? system->GetElementInSection("VelocantSetup") : nullptr;
    FillProperties(velo);
    FillChannelList(system);
    FilterChannelList();

    measIndex = -1;
    if (measInfo == nullptr) return true;
    XMLDocument info;
    if (!ParseStream(measInfo, info)) return false;
    measIndex = ReadInteger(info.GetRootElement(), "MeasIndex", -1);
    return true;
}

void CQXXMLHelper::ReleaseDocument() {
    if (document == nullptr) return;
    for (CQXChannel* ch : channels)
        if (ch != nullptr) ch->KeepSourceRanges(setupText_.get());
    // Nothing of the tree is used again: the walk's caches point into it.
    parentValues_ = ParentValues();
    storedSource_ = nullptr;
    delete document;
    document = nullptr;
    released_ = true;
    ReturnFreedMemory();
}

void CQXXMLHelper::FillProperties(XMLElement* setupElement) {
    XMLElement* devices = setupElement ? setupElement->GetElementInSection("Devices") : nullptr;
    sampleRate = ReadDouble(devices, "SampleRate", 1000.0);
    // Damaged: every time is a position divided by the rate, and a rate
    // that is not a positive finite number gives no time at all.
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate)) throw FileCorruptException();
    startStoreTime = ReadDouble(devices, "StartStoreTime", 0.0);
    startingIBLevel = ReadInteger(devices, "StartingIBLevel", 0);
    blockSize = ReadInteger(devices, "BlockSize", 100);
    ibRate = ReadInteger(devices, "IBRate", 20);
    externalClock = ReadDouble(devices, "ExternalClock", 0.0);
    SetDefaultIBRates(blockSize, ibRate);

    if (XMLElement* online = FindElement(devices, "OnlineInfo")) {
        if (recordSizes == nullptr) recordSizes = new CQXOnlineInfo();
        FillOnlineInfo(online, recordSizes);
    }

    dataStoreMode = 0;
    XMLElement* storing = setupElement ? setupElement->GetElementInSection("Storing") : nullptr;
    if (XMLElement* trigger = storing ? storing->GetElementInSection("Trigger") : nullptr)
        dataStoreMode = ReadInteger(trigger, "DataStoreMode", 0);

    XMLElement* monitor = setupElement ? setupElement->GetElementInSection("SystemMonitor") : nullptr;
    XMLElement* names = monitor ? monitor->GetElementInSection("DeviceNamesForAnalyze") : nullptr;
    delete[] deviceNames;
    deviceNames = nullptr;
    deviceNameCount = 0;
    if (names != nullptr && names->GetChildrenNum() > 0) {
        const int n = names->GetChildrenNum();
        deviceNames = new char[static_cast<size_t>(n)][DeviceNameSize]();
        deviceNameCount = n;
        for (int i = 0; i < n; ++i) {
            XMLElement* c = names->GetChild(i);
            XMLVariable* idx = c->FindVariable("Index");
            if (idx == nullptr) continue;
            const int32_t k = ParseInt32(idx->Value());
            if (k < 0 || k >= n) continue;  // a name for no device in the list is skipped
            const char* t = c->GetFirstContentText();
            CopyStr(deviceNames[k], t ? t : "", DeviceNameSize);
        }
    }
}

void CQXXMLHelper::FillChannelList(XMLElement* system) {
    XMLElement* velo = system ? system->GetElementInSection("VelocantSetup") : nullptr;
    XMLElement* stored = velo ? velo->GetElementInSection("StoredChannels") : nullptr;

    storedSource_ = stored;
    storedBase_ = channels.size();
    if (stored != nullptr) {
        for (XMLNodeView c = stored->View().FirstChild(); c; c = c.NextSibling()) {
            if (!c.NameIs("Channel")) continue;
            // The channel itself is made when it is first needed (ChannelAt).
            channels.push_back(nullptr);
            const char* idx = c.GetVariableValue("Index");
            pathKeys_.emplace_back();
            CQXChannel::ConvertToQXIndex(idx ? idx : "", pathKeys_.back().text);
            asyncSamples_.push_back(ViewInt64(c, "AsyncSamples", 0));
        }
    }
    BuildIndexMap();

    if (velo != nullptr) FillOutPutChannels(velo);
    if (XMLElement* project = system ? system->GetElementInSection("ProjectSetup") : nullptr)
        FillVariables(project->GetElementInSection("Variables"));
    StoredChannelsUpdate(stored);

    // A channel that no element filled has no values to initiate or lay out
    // (one that nothing asked for was not even made).
    for (CQXChannel* ch : channels)
        if (ch == nullptr || !ch->filled) throw FileCorruptException();

    for (CQXChannel* ch : channels) {
        ch->Initiate();
        if (!ch->async) ch->firstIBLevel = startingIBLevel;
        // IB levels run from 0 to 5; a first level outside them cannot be
        // located in any IB record.
        if (ch->firstIBLevel < 0 || ch->firstIBLevel >= IBLevelCount) throw FileCorruptException();
    }
    PrepareOnlineInfo();
    ChBinding();
}

void CQXXMLHelper::FilterChannelList() {
    for (size_t i = 0; i < channels.size(); ++i) channels[i]->number = static_cast<int32_t>(i);
}

