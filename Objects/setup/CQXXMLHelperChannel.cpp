// One channel element: its values, custom properties, array axes and
// storage descriptions written into its channel.
#include "setup/CQXXMLHelper.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>

#include "setup/CArrayInfo.h"
#include "setup/CQXChannel.h"
#include "setup/CQXCustomProp.h"
#include "setup/CQXOfflineInfo.h"
#include "setup/CQXOnlineInfo.h"
#include "setup/CQXXMLHelperInternal.h"
#include "setup/CQXXMLHelperKeys.h"
#include "setup/QXIndexUtils.h"
#include "setup/XMLElement.h"
#include "setup/XMLVariable.h"

using namespace qxsetup;

namespace {

// First ";"-separated element of a path.
std::string_view FirstElement(const char* path) {
    const char* sep = std::strchr(path, ';');
    return sep ? std::string_view(path, static_cast<size_t>(sep - path)) : std::string_view(path);
}

// A "BitsLog" the element does not give: the bit count is then taken from
// "Bits" (a number of steps, 65536 when missing).
constexpr int32_t kBitsLogNotGiven = 99999;
constexpr int64_t kDefaultBits = 65536;

// System monitor channels number their devices from this one on.
constexpr int64_t kFirstMonitorDevice = 100;

}  // namespace

// Works in two ways. With ch null, the element's Index is looked up among the channels still to be
// filled, and null comes back when none matches or the element is not both used and stored;
// FillPlugins and FillSystemMonitor take that null as the sign to look inside the slot. With ch
// given, the caller has already found the channel, and the Used and Stored flags are not read.
CQXChannel* CQXXMLHelper::FillChannel(XMLElement* e, CQXChannel* ch) {
    if (e == nullptr) return nullptr;
    const ChannelChildren k(e);
    char path[kPathBuffer];
    if (ch == nullptr) {
        // The defaults differ: an element without Used is skipped, while one without Stored counts
        // as stored.
        const bool used = TextToBool(k.text(kUsed), false);
        const bool stored = TextToBool(k.text(kStored), true);
        ChildToField(k[kIndex], path, sizeof path, "");
        ch = FindUnfilledChannel(path);
        if (ch == nullptr || !used || !stored) return nullptr;
    } else if (ch->isVariable) {
        // A variable takes its path from the element; any other given channel keeps the one it
        // has. Either way path is a local copy, needed because the index text is reset below and
        // set again from it.
        ChildToField(k[kIndex], path, sizeof path, "");
    } else {
        CopyToField(path, ch->index, sizeof path);
    }

    // A channel filled again (a port found by its path) replaces what the
    // earlier element gave.
    ch->SetIndexText(nullptr);
    for (CQXCustomProp* p : ch->customProps) delete p;
    ch->customProps.clear();
    for (CArrayInfo* a : ch->arrayAxes) delete a;
    ch->arrayAxes.clear();

    // Read from the parsed tree: no XMLElement is made for the children of
    // a channel element, nor for its properties.
    ch->SetSourceElements(e, k[kProperties].Node());

    for (XMLNodeView p = k[kCustomProps].FirstChild(); p; p = p.NextSibling()) {
        if (!p.NameIs("Prop")) continue;
        const char* key = p.GetVariableValue("Key");
        if (key == nullptr) continue;
        // Owned here until the list holds it: a failing push_back frees it.
        std::unique_ptr<CQXCustomProp> owned(new CQXCustomProp());
        ch->customProps.push_back(owned.get());
        CQXCustomProp* prop = owned.release();
        CopyStr(prop->key, key, sizeof prop->key);
        // Present by the exact name, read by the name ignoring case, as the
        // typed readers do.
        if (p.FindChild("Int")) prop->SetInt(ViewInt64(p, "Int", 0));
        // ID goes through the same setter as Int. The four checks are not exclusive and run in
        // this order, so for a Prop with both Int and ID the ID is set last.
        if (p.FindChild("ID")) prop->SetInt(ViewInt64(p, "ID", 0));
        if (p.FindChild("Float")) prop->SetFloat(TextToDouble(p.GetChildTextNoCase("Float", nullptr), 0.0));
        if (p.FindChild("String")) {
            // A text longer than the value can hold is left out, not cut.
            const char* t = p.GetChildTextNoCase("String", nullptr);
            if (t == nullptr || std::strlen(t) > size_t(CQXCustomProp::StringSize - 1)) t = "";
            prop->SetString(t);
        }
    }

    ch->SetIndexText(path);

    ChildToField(k[kName], ch->name, sizeof ch->name, "");
    ChildToField(k[kLogicalName], ch->logicalName, sizeof ch->logicalName, "");
    ChildToField(k[kUnit], ch->unit, sizeof ch->unit, "");
    ChildToField(k[kDescription], ch->description, sizeof ch->description, "");
    ch->displayColor = TextToColor(k.text(kDisplayColor), 0);
    ch->srDiv = TextToInt(k.text(kSRDiv), 1);
    ch->dataType = TextToInt(k.text(kDataType), CQXChannel::Int16);
    ch->srDivType = TextToInt(k.text(kSRDivType), 0);
    ch->scale = TextToDouble(k.text(kScale), 1.0);
    ch->offset = TextToDouble(k.text(kOffset), 0.0);
    ch->hasOrigScale = k.has(kOrigScale);
    ch->origScale = TextToDouble(k.text(kOrigScale), 1.0);
    // OrigOffset counts only together with OrigScale; an element that gives the offset alone gets
    // 0.
    ch->origOffset = ch->hasOrigScale ? TextToDouble(k.text(kOrigOffset), 0.0) : 0.0;
    XMLElement* parent = e->GetParent();
    // Points into the cache member of ParentValuesOf, so it must not be used after a call for
    // another parent. Nothing between here and its last use below makes one.
    const ParentValues* fromParent = parent ? &ParentValuesOf(parent) : nullptr;
    ch->useCustomScaleForSingleValues = fromParent && fromParent->useCustomScaleForSingleValues;
    ch->async = TextToBool(k.text(kAsync), false);
    ch->complexIBBuffers = TextToBool(k.text(kComplexIBBuffers), false);
    ch->singleValue = TextToBool(k.text(kSingleValue), false);
    ch->shown = TextToBool(k.text(kShown), true);
    ch->displayFormat = TextToInt(k.text(kDisplayFormat), 0);
    ch->calcSingleValue = TextToInt(k.text(kCalcSingleValue), 0);
    ch->expectedAsyncRate = TextToDouble(k.text(kExpectedAsyncRate), 100.0);
    ch->firstIBLevel = TextToInt(k.text(kStoredFirstAsyncIBLevel), 0);
    ch->forceSinglePrecision = TextToBool(k.text(kForceSinglePrecision), false);
    ch->sigBitCount = TextToInt(k.text(kSigBitCount), 0);
    ch->bitCount = TextToInt(k.text(kBitCount), 16);
    ch->bitsLog = TextToInt(k.text(kBitsLog), kBitsLogNotGiven);
    ch->bitNo = TextToInt(k.text(kBitNo), 0);
    ch->startBit = TextToInt(k.text(kStartBit), 0);
    ch->bitLength = TextToInt(k.text(kBitLength), 15);
    ch->canDataType = TextToInt(k.text(kCANDataType), 0);
    ch->dataDirection = TextToInt(k.text(kDataDirection), 0);
    ch->multiplexType = TextToInt(k.text(kMultiplexType), 0);
    ch->multiplexValue = TextToInt(k.text(kMultiplexValue), 0);
    ch->dlc = TextToInt(k.text(kDLC), 4);
    ch->realScale = TextToDouble(k.text(kRealScale), 1.0);
    ch->realOffset = TextToDouble(k.text(kRealOffset), 0.0);
    ch->range = TextToInt64(k.text(kRange), 0);

    // The result is the nearest whole number of bits: 65536 gives log2 = 16, and 16.5 is cut to
    // 16; 1000 gives 9.97, and 10.47 is cut to 10. Zero and negative counts have no usable
    // logarithm and keep their low 32 bits instead, so 0 stays 0.
    if (ch->bitsLog == kBitsLogNotGiven) {
        const int64_t bits = TextToInt64(k.text(kBits), kDefaultBits);
        ch->bitsLog = bits > 0 ? static_cast<int32_t>(std::log2(static_cast<double>(bits)) + 0.5)
                               : static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(bits)));
    }

    ch->amplScale = 1.0;
    ch->amplOffset = 0.0;
    if (fromParent != nullptr) {
        ch->amplScale = fromParent->amplScale;
        ch->amplOffset = fromParent->amplOffset;
        // Must follow the reading of Range above, since a CustomRange of the parent replaces the
        // channel's own.
        if (fromParent->hasCustomRange) ch->range = fromParent->customRange;
    }

    // For counter outputs this is provisional: in files new enough to carry counter settings,
    // FillCNT ends by recomputing it in CalculateCNTScaling.
    ch->secondScale = TextToDouble(k.text(kSecondScale), 1.0);
    FillArrayInfo(k.element(kArrayInfo), ch);

    // Both values are set by FillMathModule for the length of its walk and go back to 0 and empty
    // after it, which is how a channel learns the module it lies in.
    ch->mathOffline = moduleOffline;
    CopyToField(ch->moduleName, moduleName, sizeof ch->moduleName);

    // System monitor channels take their device name from the number after
    // the group element.
    if (deviceNameCount > 0) {
        char converted[QXIndexMaxLength + 1];
        CQXChannel::ConvertToQXIndex(path, converted);
        if (FirstElement(converted) == "System Monitor") {
            char second[QXIndexMaxLength + 1];
            GetQXIndexAtPos(converted, 2, second);
            // Device 100 maps to deviceNames[0] and 103 to deviceNames[3]; 99 gives -1 and fails
            // the range check. The subtraction is done in 64 bits so that a very small parsed
            // number cannot wrap round into the range.
            const int64_t n = static_cast<int64_t>(ParseInt32(second)) - kFirstMonitorDevice;
            if (n >= 0 && n < deviceNameCount) CopyStr(ch->deviceName, deviceNames[n], sizeof ch->deviceName);
        }
    }

    if (k.has(kOfflineInfo)) {
        // An existing object is filled again rather than replaced. Without an OfflineInfo child
        // none is created, which is why FillVariables tests the pointer.
        if (ch->offlineInfo == nullptr) ch->offlineInfo = new CQXOfflineInfo();
        OfflineInfoFrom(k[kOfflineInfo], ch->offlineInfo);
    }
    if (k.has(kOnlineInfo)) {
        if (ch->onlineInfo == nullptr) ch->ResetOnlineInfo();
        OnlineInfoFrom(k[kOnlineInfo], ch->onlineInfo);
    }

    ch->filled = true;
    return ch;
}

// Keeps the values of one parent, keyed by the element's address, so channels filled in a row
// under the same parent look them up once. Switching parents reads them anew. The returned
// reference is to the shared member and changes with the next such switch.
const CQXXMLHelper::ParentValues& CQXXMLHelper::ParentValuesOf(XMLElement* parent) {
    if (parentValues_.element != parent) {
        ParentValues v;
        v.element = parent;
        v.useCustomScaleForSingleValues = ReadBool(parent, "UseCustomScaleForSingleValues", false);
        v.amplScale = ReadDouble(parent, "AmplScale", 1.0);
        v.amplOffset = ReadDouble(parent, "AmplOffset", 0.0);
        // Presence is kept apart from the value, so a CustomRange of 0 still replaces the
        // channel's range.
        v.hasCustomRange = FindElement(parent, "CustomRange") != nullptr;
        if (v.hasCustomRange) v.customRange = ReadInt64(parent, "CustomRange", 0);
        parentValues_ = v;
    }
    return parentValues_;
}

// Appends axes without clearing; FillChannel has emptied arrayAxes before, so the numbering starts
// at 0. Without an ArrayInfo element the three fields below keep their values.
void CQXXMLHelper::FillArrayInfo(XMLElement* arrayInfo, CQXChannel* ch) {
    if (arrayInfo == nullptr || ch == nullptr) return;
    ch->itemChannels = ReadBool(arrayInfo, "ItemChannels", false);
    ch->storeIB = ReadBool(arrayInfo, "StoreIB", false);
    ch->maxIBArraySize = ReadInteger(arrayInfo, "MaxIBArraySize", 512);
    for (int i = 0; i < arrayInfo->GetChildrenNum(); ++i) {
        XMLElement* a = arrayInfo->GetChild(i);
        if (!a->NameIsNoCase("Axis")) continue;
        std::unique_ptr<CArrayInfo> owned(new CArrayInfo());
        ch->arrayAxes.push_back(owned.get());
        CArrayInfo* axis = owned.release();
        // Taken from the list and not from i, so children other than Axis leave no gap: the second
        // Axis gets 1 wherever it stands.
        axis->index = static_cast<int32_t>(ch->arrayAxes.size() - 1);
        axis->size = ReadInteger(a, "Size", 1);
        ReadString(a, "Name", axis->name, sizeof axis->name, "");
        ReadString(a, "Unit", axis->unit, sizeof axis->unit, "");
        axis->axisType = ReadInteger(a, "AxisType", CArrayInfo::AxisNone);
        axis->prec = ReadInteger(a, "Prec", 0);
        const char* values = nullptr;
        if (axis->axisType == CArrayInfo::AxisListed) {
            values = ChildText(a, "FloatValues", nullptr);
            axis->SetValues(values ? values : "");
        } else if (axis->axisType == CArrayInfo::AxisLinear) {
            axis->start = ReadDouble(a, "Start", 0.0);
            axis->step = ReadDouble(a, "Step", 1.0);
        } else if (axis->axisType == CArrayInfo::AxisText) {
            values = ChildText(a, "StringValues", nullptr);
            axis->SetValues(values ? values : "");
        }
    }
}

