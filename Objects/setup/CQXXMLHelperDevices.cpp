// The device tree: the walk over the setup document's devices and their
// families, each filling the channels its elements describe.
#include "setup/CQXXMLHelper.h"

#include <cstring>
#include <string>
#include <string_view>

#include "QXDataReader.h"
#include "setup/CQXChannel.h"
#include "setup/CQXOfflineInfo.h"
#include "setup/CQXXMLHelperInternal.h"
#include "setup/QXIndexUtils.h"
#include "setup/XMLElement.h"
#include "setup/XMLVariable.h"

using namespace qxsetup;

namespace {
// Fills a channel from each "Slot" child of a device.
void FillSlots(CQXXMLHelper& h, XMLElement* device) {
    if (device == nullptr) return;
    for (int i = 0; i < device->GetChildrenNum(); ++i)
        if (device->GetChild(i)->NameIs("Slot")) h.FillChannel(device->GetChild(i), nullptr);
}
}  // namespace

// Each recursive walk calls this on entry and LeaveWalk at its end, all on one counter, so walks
// that nest in each other add up. The counter is cleared before the throw because the unwound
// walks do not reach their LeaveWalk.
void CQXXMLHelper::EnterWalk() {
    // Damaged: devices nested deeper than any document holds.
    if (++walkDepth_ > kMaxWalkDepth) {
        walkDepth_ = 0;
        throw FileCorruptException();
    }
}

// Goes through the children in document order and hands each to the first test that fits: output
// channels and ports with a DICount are filled, a Device is sent on by its Type, and elements that
// no test claims are walked by the same method. A Device without a Type is treated like such an
// unclaimed element and searched too.
void CQXXMLHelper::FillOutPutChannels(XMLElement* e) {
    if (e == nullptr) return;
    EnterWalk();
    bool videoRead = false;
    for (int i = 0; i < e->GetChildrenNum(); ++i) {
        XMLElement* c = e->GetChild(i);
        if (c->NameIs("OutputChannel")) {
            FillChannel(c, nullptr);
            continue;
        }
        if (c->NameIs("Port") && c->FindVariable("Index") && c->FindVariable("DICount")) {
            FillDIPort(c);
            continue;
        }
        XMLVariable* type = c->NameIs("Device") ? c->FindVariable("Type") : nullptr;
        if (type != nullptr) {
            const std::string_view t(type->Value());
            if (t == "CAN") {
                FillCANDevice(c);
            } else if (t == "Video" && !videoRead) {
                // The second video device of the element carries the channels.
                XMLElement* video = nullptr;
                // Counts Video devices only: the first leaves seen at 1, the second finds it at 1
                // and is chosen. With a single one, video stays null and the current device is
                // used.
                int seen = 0;
                for (int j = 0; j < e->GetChildrenNum() && video == nullptr; ++j) {
                    XMLElement* d = e->GetChild(j);
                    XMLVariable* dt = d->NameIs("Device") ? d->FindVariable("Type") : nullptr;
                    if (dt && std::strcmp(dt->Value(), "Video") == 0 && seen++ == 1) video = d;
                }
                FillVideoDevice(video ? video : c);
                // Holds for this call's element only. Further Video devices there no longer match
                // the Video case and go to the plain walk at the end of the chain.
                videoRead = true;
            } else if (t == "Import" || t == "RT") {
                FillImportDeviceOrRT(c);
            } else if (t == "Event log" || t == "Control channels" || t == "Daq/Additional") {
                for (int j = 0; j < c->GetChildrenNum(); ++j) FillChannel(c->GetChild(j), nullptr);
            } else if (t == "Remote") {
                FillRemote(c);
            } else if (t == "MathOld") {
                FillMathOld(c);
            } else if (t == "Plugins") {
                // Remembered beyond this call, so a Plugins element met later is skipped. One that
                // comes before the plug-in device is still walked.
                pluginsSeen = true;
                FillPlugins(c);
            } else if (t == "DAQ Out") {
                FillDAQOut(c);
            } else if (t == "CNT") {
                FillCNT(c);
            } else if (t == "cirqLAB") {
                FillCirqLAB(c);
            } else {
                FillOutPutChannels(c);
            }
            continue;
        }
        if (c->NameIs("SystemMonitor")) {
            FillSystemMonitor(c);
        } else if (c->NameIs("Math") && e->NameIs("Math")) {
            // A Math element directly inside another one is a module; the outer one falls to the
            // plain walk below, which then finds its modules.
            FillMathModule(c);
        } else if (c->NameIs("Plugins") && pluginsSeen) {
            // already read through the plug-in device
        } else {
            FillOutPutChannels(c);
        }
    }
    LeaveWalk();
}

void CQXXMLHelper::FillVideoDevice(XMLElement* device) { FillSlots(*this, device); }
void CQXXMLHelper::FillImportDeviceOrRT(XMLElement* device) { FillSlots(*this, device); }
void CQXXMLHelper::FillDAQOut(XMLElement* device) { FillSlots(*this, device); }
void CQXXMLHelper::FillCirqLAB(XMLElement* device) { FillSlots(*this, device); }

void CQXXMLHelper::FillMathOld(XMLElement* device) {
    if (device == nullptr) return;
    for (int i = 0; i < device->GetChildrenNum(); ++i) FillChannel(device->GetChild(i), nullptr);
}

void CQXXMLHelper::FillPlugins(XMLElement* device) {
    if (device == nullptr) return;
    EnterWalk();
    for (int i = 0; i < device->GetChildrenNum(); ++i) {
        XMLElement* c = device->GetChild(i);
        if (c->NameIs("OutputChannel")) {
            FillChannel(c, nullptr);
        } else if (c->NameIs("Slot")) {
            // Null means that the slot itself gave no channel, so it may be a container and its
            // children are searched. A slot that was filled is not entered.
            if (FillChannel(c, nullptr) == nullptr) FillPlugins(c);
        } else {
            FillPlugins(c);
        }
    }
    LeaveWalk();
}

void CQXXMLHelper::FillSystemMonitor(XMLElement* e) {
    if (e == nullptr) return;
    EnterWalk();
    for (int i = 0; i < e->GetChildrenNum(); ++i) {
        XMLElement* c = e->GetChild(i);
        if (c->NameIs("OutputChannel")) {
            FillChannel(c, nullptr);
        } else if (c->NameIs("Slot")) {
            if (FillChannel(c, nullptr) == nullptr) FillSystemMonitor(c);
        }
    }
    LeaveWalk();
}

void CQXXMLHelper::FillRemote(XMLElement* device) {
    if (device == nullptr) return;
    EnterWalk();
    for (int i = 0; i < device->GetChildrenNum(); ++i) {
        XMLElement* c = device->GetChild(i);
        if (c->NameIs("OutputChannel")) {
            if (CQXChannel* ch = FillChannel(c, nullptr)) ch->isRemote = true;
        } else {
            FillRemote(c);
        }
    }
    LeaveWalk();
}

void CQXXMLHelper::FillMathModule(XMLElement* module) {
    if (module == nullptr) return;
    // These must be set before the walk, since FillChannel copies them into each channel it fills;
    // clearing them afterwards keeps later channels outside the module from taking them over.
    moduleOffline = ReadInteger(module, "Offline", 0);
    ReadString(module, "Name", moduleName, sizeof moduleName, "");
    FillOutPutChannels(module);
    moduleOffline = 0;
    moduleName[0] = '\0';
}

void CQXXMLHelper::FillDIPort(XMLElement* port) {
    if (port == nullptr) return;
    char idx[10] = {};
    char count[10] = {};
    if (XMLVariable* v = port->FindVariable("Index")) CopyStr(idx, v->Value(), sizeof idx);
    if (XMLVariable* v = port->FindVariable("DICount")) CopyStr(count, v->Value(), sizeof count);
    char path[QXIndexMaxLength + 1];
    CopyStr(path, "DI;", sizeof path);
    AppendStr(path, idx);
    // Looked up by path, for instance "DI;2" for Index 2, and then given to FillChannel, so Used
    // and Stored play no part for ports.
    CQXChannel* ch = FindChannelByQXIndex(path);
    if (ch == nullptr) return;  // a port that was not stored
    FillChannel(port, ch);
    // Must come after FillChannel, which sets dataType from the element. The count then decides
    // the type: 8 gives Int8, 9 and 16 give Int16, 17 gives Int32.
    ch->diCount = ParseInt32(count);
    ch->dataType = ch->diCount > 16 ? CQXChannel::Int32 : ch->diCount >= 9 ? CQXChannel::Int16 : CQXChannel::Int8;
}

void CQXXMLHelper::FillCANDevice(XMLElement* device) {
    if (device == nullptr) return;
    for (int i = 0; i < device->GetChildrenNum(); ++i) {
        XMLElement* port = device->GetChild(i);
        if (!port->NameIs("Port")) continue;
        const bool decoded = ReadBool(port, "StoreDecoded", false);
        for (int j = 0; j < port->GetChildrenNum(); ++j) {
            XMLElement* m = port->GetChild(j);
            const bool isPortChannel = m->NameIs("PortChannel");
            if (!(m->NameIs("Message") || isPortChannel || m->NameIs("MsgCountChannelNode") ||
                  m->NameIs("BadMsgCountChannelNode")))
                continue;
            CQXChannel* ch = FillChannel(m, nullptr);
            // A message that is not used, not stored or not matched ends here with all its
            // outputs, because their paths are built from its index.
            if (ch == nullptr) continue;
            if (isPortChannel) ch->portChannel = true;
            // Overrides the Async flag that FillChannel has just read, so the order matters; the
            // same holds for the outputs below.
            ch->async = true;
            for (int k = 0; k < m->GetChildrenNum(); ++k) {
                XMLElement* o = m->GetChild(k);
                if (!o->NameIs("OutputChannel")) continue;
                char id[QXIndexMaxLength + 1];
                ReadString(o, "UniqueId", id, sizeof id, "6");
                // The output's path is the message's index plus its own id: index "A;5" and id 2
                // give "A;5;2".
                std::string path(ch->index);
                path += ';';
                path += id;
                CQXChannel* sub = FindChannelByQXIndex(path.c_str());
                if (sub == nullptr) continue;  // a signal that was not stored
                FillChannel(o, sub);
                sub->async = true;
                sub->canDecoded = decoded;
            }
        }
    }
}

void CQXXMLHelper::FillVariables(XMLElement* variables) {
    XMLElement* stored = variables ? variables->GetElementInSection("StoredChannels") : nullptr;
    if (stored == nullptr) return;
    for (int i = 0; i < stored->GetChildrenNum(); ++i) {
        XMLElement* v = stored->GetChild(i);
        if (!v->NameIs("VariableChannel")) continue;
        char path[kPathBuffer];
        ReadString(v, "Index", path, sizeof path, "");
        // Unlike the device walks, which pass over an element without a channel, a miss here stops
        // the reading.
        CQXChannel* ch = FindUnfilledChannel(path);
        // Damaged: a stored variable that the stored list does not name.
        if (ch == nullptr) throw FileCorruptException();
        // Has to be set before the fill: FillChannel then takes the path from the element's Index
        // instead of the channel's.
        ch->isVariable = true;
        FillChannel(v, ch);
        // Replaces the value FillChannel has just read, whose default is false; a variable that
        // does not give SingleValue counts as single.
        ch->singleValue = ReadBool(v, "SingleValue", true);
        if (ch->offlineInfo != nullptr) ch->offlineInfo->status = ReadInteger(v, "Offline", 0);
    }
}

