// The setup model: reads the setup document of a data file into the
// measurement properties and the list of stored channels, walks the device
// tree, derives counter factors and binds every channel to the place of its
// stored data. Its members are defined by concern, one source file each:
// CQXXMLHelper.cpp (lifecycle, properties, channel list), ...Values.cpp
// (numbers, texts, typed readers), ...PathIndex.cpp, ...Channel.cpp (one
// channel element, with the key table of CQXXMLHelperKeys.h),
// ...Devices.cpp, ...Counters.cpp and ...Storage.cpp.
#ifndef QX_CQXXMLHELPER_H
#define QX_CQXXMLHELPER_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "setup/TextBuffer.h"

class CBaseStream;
class CQXChannel;
class CQXOnlineInfo;
class CQXOfflineInfo;
class CNTSettings;
class XMLDocument;
class XMLElement;
class XMLVariable;

class CQXXMLHelper {
public:
    static constexpr int IBLevelCount = 6;
    static constexpr int DeviceNameSize = 100;

    CQXXMLHelper();
    virtual ~CQXXMLHelper();
    CQXXMLHelper(const CQXXMLHelper&) = delete;
    CQXXMLHelper& operator=(const CQXXMLHelper&) = delete;

    // ---- file lifecycle (CQXXMLHelper.cpp) ------------------------------------

    // Parses the setup document (and the measurement-information document
    // when measInfo is given) and builds the model. False when the setup
    // document does not parse (the model stays empty) or when the
    // measurement-information document does not parse (the model is built).
    // Throws FileCorruptException for a document without a usable sample
    // rate or whose channels cannot be filled, bound or laid out.
    bool OpenAndParseFile(CBaseStream* setup, CBaseStream* measInfo, int fileVersion);
    // Releases everything of the open file.
    void CloseFile();
    // Frees the parsed document once the model is built (document becomes
    // null); the channels' XML texts are then written, identical, from an
    // unchanged copy of the setup text. Fill... and the other document
    // walks must not be called after it.
    void ReleaseDocument();

    double GetRate() const { return sampleRate; }
    // The n-th channel (from 0, in list order) whose index equals path after
    // its group element is put in keyword form; null when there is none
    // (CQXXMLHelperPathIndex.cpp).
    CQXChannel* FindChannelByQXIndex(const char* path, int n = 0);

    // ---- document walk (CQXXMLHelper.cpp, CQXXMLHelperChannel.cpp) ------------

    // Measurement properties from the setup element ("VelocantSetup").
    // Missing values take their defaults; a device name whose "Index" lies
    // outside the list is skipped. Throws FileCorruptException for a
    // "SampleRate" that is not a positive finite number.
    void FillProperties(XMLElement* setupElement);
    // Stored channels, device tree, variables, initiation and binding;
    // system is the top-level "System" element. Throws FileCorruptException
    // for a stored channel that no element fills, a stored variable the list
    // does not name, a first IB level outside 0 to 5, devices nested too
    // deeply, and from PrepareOnlineInfo and ChBinding.
    void FillChannelList(XMLElement* system);
    // Renumbers the channels by their position in the list.
    void FilterChannelList();
    // Fills a channel from a device element; with ch null the stored channel
    // is found by the element's "Index". Returns the channel or null. The
    // channel keeps e (and its "Properties" child) to write its XML texts
    // from on first use: e must belong to this model's document.
    CQXChannel* FillChannel(XMLElement* e, CQXChannel* ch);
    void FillArrayInfo(XMLElement* arrayInfo, CQXChannel* ch);

    // ---- device families (CQXXMLHelperDevices.cpp) -----------------------------
    // Elements whose channel was not stored are skipped. The recursive walks
    // throw FileCorruptException beyond 256 nested levels.

    void FillOutPutChannels(XMLElement* e);
    void FillDIPort(XMLElement* port);
    void FillCANDevice(XMLElement* device);
    void FillVideoDevice(XMLElement* device);
    void FillImportDeviceOrRT(XMLElement* device);
    void FillRemote(XMLElement* device);
    void FillMathOld(XMLElement* device);
    void FillPlugins(XMLElement* device);
    void FillDAQOut(XMLElement* device);
    void FillCNT(XMLElement* device);
    void FillCirqLAB(XMLElement* device);
    void FillSystemMonitor(XMLElement* e);
    void FillMathModule(XMLElement* module);
    // Throws FileCorruptException for a variable without a stored channel.
    void FillVariables(XMLElement* variables);

    // ---- counters (CQXXMLHelperCounters.cpp) ----------------------------------

    // Sets secondScale and units of one counter's outputs (null entries are
    // outputs that yielded no channel).
    static void CalculateCNTScaling(const std::vector<CQXChannel*>& outputs, const CNTSettings& s);
    static void setUnitIfScale1(CQXChannel* ch, const char* unit);

    // ---- storage binding (CQXXMLHelperStorage.cpp) ----------------------------

    static void FillOnlineInfo(XMLElement* e, CQXOnlineInfo* info);
    static void FillOfflineInfo(XMLElement* e, CQXOfflineInfo* info);
    // An entry whose path names no channel is ignored.
    void StoredChannelsUpdate(XMLElement* storedChannels);
    // Computes common-storage offsets and record sizes unless the document
    // gave the record sizes. Throws FileCorruptException for a channel that
    // cannot be laid out (divider below 1, sizes beyond 32 bits).
    void PrepareOnlineInfo();
    // Binds DI bit channels to their port and CAN signals to their message.
    // Throws FileCorruptException for one whose parent is not in the list.
    void ChBinding();
    void SetDefaultIBRates(int blockSize, int ibRate);
    // Product of ibRates[0..level] (1 for a negative level); saturates at
    // the int32 limit.
    int32_t GetIBAbsRate(int level) const;
    // Product of ibRates[1..level] (1 for a level below 1); saturates.
    int32_t GetIBAbsMidRate(int level) const;

    // ---- element lookups and typed readers (CQXXMLHelperValues.cpp) -----------
    // A value is the first text content of the first child named key
    // (ignoring case). A null element reads as a missing child.

    static XMLElement* FindElement(XMLElement* e, const char* name);
    // The n-th child named name (ignoring case) whose attribute attr equals
    // value exactly.
    static XMLElement* FindElement(XMLElement* e, const char* name, const char* attr, const char* value, int n);
    static XMLVariable* FindAttribute(XMLElement* e, const char* name);
    static bool HasAttribute(XMLElement* e, const char* name);
    static bool IsNodeName(XMLElement* e, const char* name);

    static bool ReadBool(XMLElement* e, const char* key, bool def);
    static int32_t ReadInteger(XMLElement* e, const char* key, int32_t def);
    static uint32_t ReadUnsignedInt(XMLElement* e, const char* key, uint32_t def);
    static int64_t ReadInt64(XMLElement* e, const char* key, int64_t def);
    static double ReadDouble(XMLElement* e, const char* key, double def);
    static float ReadFloat(XMLElement* e, const char* key, float def);
    static uint32_t ReadColor(XMLElement* e, const char* key, uint32_t def);
    // Cut to size - 1 characters; "" for a child without content, def for a
    // missing child.
    static void ReadString(XMLElement* e, const char* key, char* out, int size, const char* def);
    static int ReadStringLength(XMLElement* e, const char* key);
    // A new[] copy of the content (def when the child is missing, "" when it
    // has no content); the caller frees it.
    static char* AllocateAndReadString(XMLElement* e, const char* key, const char* def);

    // ---- fields ---------------------------------------------------------------

    XMLDocument* document;  // owned, may be null
    int32_t moduleOffline;
    char moduleName[100];
    bool pluginsSeen;
    int32_t measIndex;
    double sampleRate;
    double startStoreTime;
    double externalClock;
    int32_t blockSize;
    int32_t startingIBLevel;
    int32_t ibRate;
    int32_t ibRates[IBLevelCount];
    CQXOnlineInfo* recordSizes;  // owned, may be null
    int32_t dataStoreMode;
    int32_t fileVersion;
    std::vector<CQXChannel*> channels;  // owned
    char (*deviceNames)[DeviceNameSize];  // owned new[] array, may be null
    int32_t deviceNameCount;

private:
    // Channels by index path: an open-addressed table holding the first
    // channel of each path; the channels of one path are chained in list
    // order, with the first that may still be unfilled kept per path. The
    // paths are compared with copies kept next to each other, so a lookup
    // does not touch the channels it passes.
    struct IndexSlot {
        uint32_t hash = 0;
        int32_t first = -1;     // position in channels; -1: empty slot
        int32_t unfilled = -1;  // position of the first maybe unfilled
        int32_t length = 0;     // of the path
    };
    struct PathKey {
        char text[32];
    };
    IndexSlot* FindSlot(const char* path);
    IndexSlot* FindSlot(const char* key, size_t len, uint32_t hash);
    // First channel with that path that is not yet filled, or null.
    CQXChannel* FindUnfilledChannel(const char* path);
    // Indexes the channels by the paths in pathKeys_.
    void BuildIndexMap();
    // The channel at pos, made now if it was not yet: the stored list only
    // names the channels, and each is made when an element fills it or a
    // lookup returns it, while its memory is being written anyway.
    CQXChannel* ChannelAt(size_t pos);
    // Memory for one more channel of this file. Channels are placed in
    // blocks of ChannelBlockSize: one allocation per block instead of one
    // per channel, and a close that frees a few blocks.
    void* NewChannelSlot();
    // Destroys the channels and frees their blocks; a channel that was not
    // placed in a block (one added to the list from outside) is deleted.
    void ReleaseChannels();
    // Nesting guard of the recursive device walks.
    void EnterWalk();
    void LeaveWalk() { --walkDepth_; }

    // Values a channel element takes from its parent element. Sibling
    // channel elements share them, so they are read once per parent instead
    // of searching a large device element for every channel.
    struct ParentValues {
        const XMLElement* element = nullptr;
        bool useCustomScaleForSingleValues = false;
        double amplScale = 1.0;
        double amplOffset = 0.0;
        bool hasCustomRange = false;
        int64_t customRange = 0;
    };
    const ParentValues& ParentValuesOf(XMLElement* parent);
    ParentValues parentValues_;

    std::vector<IndexSlot> indexSlots_;  // size a power of two, or empty
    std::vector<PathKey> pathKeys_;      // per channel: its path
    std::vector<int64_t> asyncSamples_;  // per channel: until it is made
    std::vector<int32_t> nextSamePath_;  // per channel: next with its path, -1
    std::vector<int32_t> firstSamePath_; // per channel: first with its path
    size_t nextUnfilled_ = 0;  // the channel after the one FindUnfilledChannel found last
    static constexpr size_t ChannelBlockSize = 32;
    std::vector<void*> channelBlocks_;  // each room for ChannelBlockSize channels
    size_t lastBlockUsed_ = ChannelBlockSize;
    // The stored-channel list the channels were made from, one channel per
    // "Channel" element in order from position storedBase_.
    const XMLElement* storedSource_ = nullptr;
    // The setup text as it was read, for the channels' XML texts.
    TextBuffer setupText_;
    bool released_ = false;  // ReleaseDocument was called for this file
    size_t storedBase_ = 0;
    int walkDepth_ = 0;
};

#endif
