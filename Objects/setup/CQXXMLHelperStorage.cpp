// Storage binding: the storage descriptions read from the document, the
// stored-channel overrides, the common-storage layout computed when the
// document gives none, the parents of decoded sub-channels and the IB rates.
#include "setup/CQXXMLHelper.h"

#include <climits>
#include <string>
#include <unordered_map>

#include "QXDataReader.h"
#include "setup/CQXChannel.h"
#include "setup/CQXOfflineInfo.h"
#include "setup/CQXOnlineInfo.h"
#include "setup/CQXXMLHelperInternal.h"
#include "setup/QXIndexUtils.h"
#include "setup/XMLElement.h"

namespace qxsetup {

// Storage descriptions from their elements (Fill...Info of the setup model).
// One pass over the children: the first "DBOffset", "BinStream" and
// "AsyncIndex" (names ignoring case) and the "IBStream" entries in order.
void OnlineInfoFrom(XMLNodeView e, CQXOnlineInfo* info) {
    XMLNodeView db, bin, async;
    int level = 0;
    for (XMLNodeView c = e.FirstChild(); c; c = c.NextSibling()) {
        // The four names differ in their first letter, which picks the one
        // name compared.
        const char* name = c.GetName();
        switch (XMLFoldChar(name[0])) {
        case 'I':
            if (level < CQXOnlineInfo::IBLevelCount && XMLSameNoCaseAs(name, "IBStream") && c.HasVariable("Level")) {
                XMLNodeView offset = c.FirstChild();
                while (offset && !XMLSameNoCaseAs(offset.GetName(), "Offset")) offset = offset.NextSibling();
                info->ibOffset[level++] = TextToInt(offset.GetFirstContentText(), 0);
            }
            break;
        case 'D':
            if (!db && XMLSameNoCaseAs(name, "DBOffset")) db = c;
            break;
        case 'B':
            if (!bin && XMLSameNoCaseAs(name, "BinStream")) bin = c;
            break;
        case 'A':
            if (!async && XMLSameNoCaseAs(name, "AsyncIndex")) async = c;
            break;
        default:
            break;
        }
    }
    info->dbOffset = TextToInt(db.GetFirstContentText(), 0);
    for (; level < CQXOnlineInfo::IBLevelCount; ++level) info->ibOffset[level] = 0;
    ChildToField(bin, info->binStreamName, sizeof info->binStreamName, "");
    info->asyncIndex = TextToInt(async.GetFirstContentText(), -1);
}

void OfflineInfoFrom(XMLNodeView e, CQXOfflineInfo* info) {
    ViewString(e, "DBStreamName", info->dbStreamName, sizeof info->dbStreamName, "");
    info->posInDBStream = ViewInt64(e, "PosInDBStream", -1);
    int n = 0;
    for (XMLNodeView c = e.FirstChild(); c && n < CQXOfflineInfo::IBStreamMax; c = c.NextSibling()) {
        if (!c.NameIsNoCase("IBStream") || !c.GetVariableValue("Level")) continue;
        ViewString(c, "IBStreamName", info->ibStreamName[n], sizeof info->ibStreamName[n], "");
        info->posInIBStream[n] = ViewInt64(c, "PosInIBStream", -1);
        ++n;
    }
    info->ibStreamCount = n;
    for (; n < CQXOfflineInfo::IBStreamMax; ++n) {
        info->ibStreamName[n][0] = '\0';
        info->posInIBStream[n] = -1;
    }
    ViewString(e, "NodeStreamName", info->nodeStreamName, sizeof info->nodeStreamName, "");
    info->posInNodeStream = ViewInt64(e, "PosInNodeStream", -1);
    ViewString(e, "RootNodeStreamName", info->rootNodeStreamName, sizeof info->rootNodeStreamName, "");
    info->status = ViewInt(e, "Status", CQXOfflineInfo::StatusOwnStreams);
    info->startPos = ViewInt(e, "StartPos", -1);
    info->endPos = ViewInt(e, "EndPos", -1);
    info->asyncIndex = ViewInt(e, "AsyncIndex", -1);
}

}  // namespace qxsetup

using namespace qxsetup;

void CQXXMLHelper::FillOnlineInfo(XMLElement* e, CQXOnlineInfo* info) {
    if (e == nullptr || info == nullptr) return;
    OnlineInfoFrom(e->View(), info);
}

void CQXXMLHelper::FillOfflineInfo(XMLElement* e, CQXOfflineInfo* info) {
    if (e == nullptr || info == nullptr) return;
    OfflineInfoFrom(e->View(), info);
}

void CQXXMLHelper::StoredChannelsUpdate(XMLElement* storedChannels) {
    if (storedChannels == nullptr) return;
    // The list the channels were made from needs no lookups: its n-th
    // "Channel" element made channel storedBase_ + n, and the first channel
    // with that one's path is the one its "Index" finds.
    const bool madeFrom = storedChannels == storedSource_;
    size_t made = storedBase_;
    for (XMLNodeView c = storedChannels->View().FirstChild(); c; c = c.NextSibling()) {
        if (!c.NameIs("Channel")) continue;
        CQXChannel* ch = nullptr;
        if (madeFrom && made < firstSamePath_.size()) {
            // A channel not made yet was filled by no element, which makes
            // the document unusable right after this pass.
            ch = channels[static_cast<size_t>(firstSamePath_[made++])];
        } else {
            const char* idx = c.GetVariableValue("Index");
            ch = FindChannelByQXIndex(idx ? idx : "");
        }
        if (ch == nullptr) continue;  // an entry for no channel is ignored
        // One pass over the element's children for the keys read here (names
        // ignoring case, the first of each).
        XMLNodeView amplScale, amplOffset, online;
        bool amplifier = false;
        for (XMLNodeView k = c.FirstChild(); k; k = k.NextSibling()) {
            const char* name = k.GetName();
            if (XMLSameNoCase(name, "AmplScale")) {
                amplifier = true;
                if (!amplScale) amplScale = k;
            } else if (XMLSameNoCase(name, "AmplOffset")) {
                amplifier = true;
                if (!amplOffset) amplOffset = k;
            } else if (XMLSameNoCase(name, "OnlineInfo")) {
                if (!online) online = k;
            } else if (XMLSameNoCase(name, "AmplifierScaleMin") || XMLSameNoCase(name, "AmplifierScaleMax") ||
                       XMLSameNoCase(name, "AmplShortInfo")) {
                amplifier = true;
            }
        }
        if (amplifier) {
            ch->amplScale = TextToDouble(amplScale.GetFirstContentText(), 1.0);
            ch->amplOffset = TextToDouble(amplOffset.GetFirstContentText(), 0.0);
        }
        if (online) {
            if (ch->onlineInfo == nullptr) ch->ResetOnlineInfo();
            OnlineInfoFrom(online, ch->onlineInfo);
        }
    }
}

void CQXXMLHelper::PrepareOnlineInfo() {
    if (recordSizes != nullptr) return;
    // Totals are kept in 64 bits; a layout that does not fit the 32-bit
    // offsets of the stored records is a damaged document.
    int64_t d = 0, sv = 0;
    int64_t ib[IBLevelCount] = {0, 0, 0, 0, 0, 0};
    for (CQXChannel* ch : channels) {
        if (ch->mathOffline != 0) continue;
        ch->ResetOnlineInfo();
        if (ch->singleValue) {
            if (ch->calcSingleValue != 1) {
                ch->onlineInfo->dbOffset = static_cast<int32_t>(sv);
                sv += 8;
                if (sv > INT32_MAX) throw FileCorruptException();
            }
            continue;
        }
        if (!ch->async && !ch->decodedFromParent) {
            if (ch->srDiv < 1) throw FileCorruptException();
            const int64_t perBlock = int64_t(ch->GetSampleBytes()) * blockSize;
            if (perBlock < 0 || perBlock > INT32_MAX) throw FileCorruptException();
            const int64_t part = (perBlock / ch->srDiv) * ch->GetArraySize();
            if (part > INT32_MAX - d) throw FileCorruptException();
            ch->onlineInfo->dbOffset = static_cast<int32_t>(d);
            d += part;
        }
        for (int level = 0; level < IBLevelCount; ++level) {
            if (level < ch->firstIBLevel) continue;
            const int64_t size = ch->GetIBRecSize(level);
            if (size < 0 || size > INT32_MAX - ib[level]) throw FileCorruptException();
            ch->onlineInfo->ibOffset[level] = static_cast<int32_t>(ib[level]);
            ib[level] += size;
        }
    }
    recordSizes = new CQXOnlineInfo();
    recordSizes->dbOffset = static_cast<int32_t>(d);
    for (int level = 0; level < IBLevelCount; ++level) recordSizes->ibOffset[level] = static_cast<int32_t>(ib[level]);
}

void CQXXMLHelper::ChBinding() {
    // Last port (DI) and last message channel (CAN) per path key, so that each
    // sub-channel finds its parent without a search of the list.
    std::unordered_map<std::string, CQXChannel*> ports, messages;
    char e2[QXIndexMaxLength + 1], e3[QXIndexMaxLength + 1];
    auto key2 = [&](const CQXChannel* ch) {
        GetQXIndexAtPos(ch->index, 2, e2);
        return std::string(e2);
    };
    auto key23 = [&](const CQXChannel* ch) {
        GetQXIndexAtPos(ch->index, 2, e2);
        GetQXIndexAtPos(ch->index, 3, e3);
        std::string k(e2);
        k += ';';
        k += e3;
        return k;
    };
    for (CQXChannel* ch : channels) {
        if (ch->decodedFromParent) continue;
        if (ch->group == CQXChannel::GroupDI) ports[key2(ch)] = ch;
        else if (ch->group == CQXChannel::GroupCAN && ch->IsCANMsg()) messages[key23(ch)] = ch;
    }
    for (CQXChannel* ch : channels) {
        if (!ch->decodedFromParent) continue;
        if (ch->group == CQXChannel::GroupDI) {
            auto it = ports.find(key2(ch));
            if (it == ports.end()) throw FileCorruptException();  // damaged: a bit without its port
            ch->parent = it->second;
        } else if (ch->group == CQXChannel::GroupCAN) {
            auto it = messages.find(key23(ch));
            if (it == messages.end()) throw FileCorruptException();  // damaged: a signal without its message
            ch->parent = it->second;
        }
    }
}

void CQXXMLHelper::SetDefaultIBRates(int blockSize_, int ibRate_) {
    ibRates[0] = blockSize_;
    for (int i = 1; i < IBLevelCount; ++i) ibRates[i] = ibRate_;
}

int32_t CQXXMLHelper::GetIBAbsRate(int level) const {
    if (level < 0) return 1;
    int64_t r = 1;
    for (int i = 0; i <= level && i < IBLevelCount; ++i) r = SaturateInt32(r * ibRates[i]);
    return static_cast<int32_t>(r);
}

int32_t CQXXMLHelper::GetIBAbsMidRate(int level) const {
    int64_t r = 1;
    for (int i = 1; i <= level && i < IBLevelCount; ++i) r = SaturateInt32(r * ibRates[i]);
    return static_cast<int32_t>(r);
}
