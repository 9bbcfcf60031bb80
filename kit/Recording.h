// A complete recording written as a data file: the setup document
// (SetupBuilder), the event stream (EventWriter) and the stored data streams
// (DataStreams), in a multi-stream file (MultiStreamWriter) or a zip file
// (ZipWriter). The recording keeps what it wrote, so that tests compute the
// values a reader must deliver from the recording itself.
//
//   qxkit::Recording rec;
//   rec.blockSize = 100;
//   rec.periods = {{0, 1000}, {3000, 4500}};
//   int u = rec.Sync(qxkit::Channel("Math;1;0").name("U").dataType(qxkit::dtFloat32).scale(2),
//                    [](int64_t x, int) { return x * 0.25; });
//   rec.WriteMultiStream("/tmp/x.dat");
//   for (int64_t x : rec.SyncPositions(u)) ...   // expected sample positions
//
// Channel indexes returned by Sync/Async/Single... are positions in the
// stored channel list, which is the reader's channel index.
#ifndef QX_KIT_RECORDING_H
#define QX_KIT_RECORDING_H

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/Bytes.h"
#include "kit/DataStreams.h"
#include "kit/EventWriter.h"
#include "kit/MultiStreamWriter.h"
#include "kit/SetupBuilder.h"
#include "kit/ZipWriter.h"

namespace qxkit {

// Statistics of IB record `record` (stored order) of `level`.
using LevelStatsFn = std::function<Stats(int level, int64_t record)>;

// Storing events for the periods of a timeline: each start carries, per IB
// level, the stored record its period begins at; each stop one past the
// stored record that holds its last position.
inline std::vector<EventRecord> StoringEvents(const Timeline& tl) {
    std::vector<EventRecord> list;
    const int32_t bs = tl.blockSize();
    for (const Period& p : tl.periods()) {
        std::vector<int32_t> lp(6, 0), lpEnd(6, 0);
        for (int L = 0; L < 6; ++L) {
            lp[size_t(L)] = int32_t(std::max<int64_t>(0, tl.storedIndex(L, p.start / tl.recordLength(L))));
            lpEnd[size_t(L)] =
                p.stop > p.start ? int32_t(tl.storedIndex(L, (p.stop - 1) / tl.recordLength(L)) + 1) : lp[size_t(L)];
        }
        list.push_back(StoringStart(int32_t(p.start / bs), int32_t(p.start % bs), lp));
        list.push_back(StoringStop(int32_t(p.stop / bs), int32_t(p.stop % bs), lpEnd));
    }
    return list;
}

class Recording {
public:
    // ---- measurement ----
    double sampleRate = 1000.0;
    double startStoreTime = 0.0;
    double externalClock = 0.0;
    int32_t blockSize = 100;
    int32_t ibRate = 20;
    int ibLevels = 1;           // IB streams "IBDATA0" .. written
    int startingIBLevel = 0;
    // Container header text: "mixed" or "reduced" in it select those storing
    // modes (as a writer marks them).
    std::string header = "recording";
    // Set when the header names a version of 7.1 or later (UTF-16 event texts).
    bool wideEventTexts = false;
    std::vector<Period> periods;
    // Replaces the storing events made from the periods (events the stored
    // data do not match, keyboard events, no stop, ...).
    std::optional<std::vector<EventRecord>> events;
    bool eventStream = true;      // false: the file has no event stream
    int64_t keepDataBlocks = -1;  // >= 0: "DBDATA" cut to that many blocks
    int64_t keepIBRecords[6] = {-1, -1, -1, -1, -1, -1};  // >= 0: "IBDATA<L>" cut
    // Multi-stream page data size of the big streams.
    int32_t pageDataSize = 4096;

    bool mixed() const { return header.find("mixed") != std::string::npos; }
    bool reduced() const { return !mixed() && header.find("reduced") != std::string::npos; }

    // ---- channels ----

    // A synchronous channel in the common streams; value gives the raw value
    // of timeline position x (array element or complex part e).
    int Sync(const Channel& c, ValueFn value, LevelStatsFn stats = {}) {
        return AddChannel(c, Kind::Sync, std::move(value), {}, std::move(stats));
    }
    // A synchronous channel kept in a stream of its own ("OWN<n>"), with
    // `lead` bytes before its data; its IB records go to own IB streams.
    int OwnSync(Channel c, ValueFn value, LevelStatsFn stats = {}, int64_t lead = 7) {
        const int n = int(entries_.size());
        c.offline(OwnInfo(n, lead));
        const int id = AddChannel(c, Kind::Sync, std::move(value), {}, std::move(stats));
        entries_[size_t(id)].own = true;
        entries_[size_t(id)].lead = lead;
        return id;
    }
    // An asynchronous channel (give the Channel async(true) and its first IB
    // level); values at any times, also outside the periods.
    int Async(const Channel& c, std::vector<AsyncValue> values, LevelStatsFn stats = {}) {
        return AddChannel(c, Kind::Async, {}, std::move(values), std::move(stats));
    }
    int OwnAsync(Channel c, std::vector<AsyncValue> values, LevelStatsFn stats = {}, int64_t lead = 5) {
        const int n = int(entries_.size());
        c.offline(OwnInfo(n, lead));
        const int id = AddChannel(c, Kind::Async, {}, std::move(values), std::move(stats));
        entries_[size_t(id)].own = true;
        entries_[size_t(id)].lead = lead;
        return id;
    }
    // A binary channel: payloads at times; the payload stream is "BIN<n>".
    int Binary(Channel c, const std::vector<std::pair<double, Bytes>>& payloads) {
        const int n = int(entries_.size());
        Entry e;
        const std::string name = "BIN" + std::to_string(n);
        OnlineInfo o;
        o.binStream = name;
        e.binName = name;
        std::vector<AsyncValue> values;
        BinaryPayloads bin;
        for (const auto& p : payloads) values.push_back({p.first, bin.Add(p.second)});
        e.binBytes = bin.bytes();
        e.binOnline = o;
        const int id = AddChannel(c.dataType(dtBinaryRef).async(true), Kind::Async, {}, std::move(values), {});
        entries_[size_t(id)].binName = e.binName;
        entries_[size_t(id)].binBytes = e.binBytes;
        entries_[size_t(id)].binOnline = e.binOnline;
        entries_[size_t(id)].hasBin = true;
        return id;
    }
    // A single-value channel in the common streams; components as stored
    // (complex: re, im per element). stored false writes an empty entry.
    int Single(const Channel& c, std::vector<double> components, bool stored = true) {
        const int id = AddChannel(c, Kind::Single, {}, {}, {});
        entries_[size_t(id)].single = std::move(components);
        entries_[size_t(id)].singleStored = stored;
        return id;
    }
    int SingleText(Channel c, const std::string& text) {
        const int id = AddChannel(c.dataType(dtTextValue), Kind::Single, {}, {}, {});
        entries_[size_t(id)].text = text;
        entries_[size_t(id)].isText = true;
        return id;
    }
    // A single value in a stream of its own (presence byte, value).
    int OwnSingle(Channel c, std::vector<double> components, bool present = true, const std::string& text = "") {
        const int n = int(entries_.size());
        c.offline(OwnInfo(n, 3));
        const int id = AddChannel(c, Kind::Single, {}, {}, {});
        Entry& e = entries_[size_t(id)];
        e.single = std::move(components);
        e.text = text;
        e.singleStored = present;
        e.own = true;
        e.lead = 3;
        return id;
    }
    // Any other device subtree (DI ports, CAN devices); its channels have no
    // data of their own unless stated with the functions above.
    void Device(const XmlNode& n) { devices_.push_back(n); }
    // Synchronous data of a channel that a device subtree holds (a DI port).
    void SyncData(const std::string& index, int dataType, int srDiv, ValueFn value) {
        extraSync_.push_back({index, dataType, srDiv, std::move(value)});
    }
    // The same kept in a stream of its own named `stream`: `lead` filler
    // bytes, then one sample per divider positions of the stored timeline.
    // The channel's element takes offline(OwnStorage(stream, lead)).
    void OwnSyncData(const std::string& stream, int dataType, int srDiv, ValueFn value, int64_t lead = 7) {
        extraOwnSync_.push_back({stream, dataType, srDiv, std::move(value), lead});
    }
    // The own storage of such a channel: its data stream, no IB streams.
    static OfflineInfo OwnStorage(const std::string& stream, int64_t lead = 7) {
        OfflineInfo o;
        o.dbStreamName = stream;
        o.posInDBStream = lead;
        return o;
    }
    // Asynchronous data of a channel that a device subtree holds (a CAN
    // message channel).
    void AsyncDataOf(const std::string& index, int dataType, int level, std::vector<AsyncValue> values) {
        extraAsync_.push_back({index, dataType, level, std::move(values)});
    }

    // Statistics of a channel that a device subtree holds (a decoded CAN
    // signal), written at its part of every IB record from its first level.
    void StatsOf(const std::string& index, LevelStatsFn stats) {
        extraStats_.push_back({index, std::move(stats)});
    }

    // ---- what was written ----

    Timeline timeline() const {
        return Timeline(blockSize, ibRate, periods, mixed(), periods.empty() ? 0 : periods.back().stop);
    }
    std::vector<int64_t> SyncPositions(int id) const {
        return qxkit::SyncPositions(timeline(), ChannelOf(id).divider());
    }
    // Raw value of channel id at timeline position x, as stored.
    double StoredValue(int id, int64_t x, int element = 0) const {
        return StoredComponent(ChannelOf(id).type(), entries_[size_t(id)].value(x, element));
    }
    // The values of an asynchronous channel a reader sees in the periods.
    std::vector<AsyncData::Seen> AsyncSeen(int id, int first = 0, int last = -1) const {
        const Entry& e = entries_[size_t(id)];
        AsyncData a(timeline(), e.channel.firstAsyncLevel(), sampleRate, e.channel.type(), e.channel.arraySize(),
                    e.values);
        return a.InPeriods(first, last);
    }
    const Channel& ChannelOf(int id) const { return entries_[size_t(id)].channel; }
    const Layout& layout() const { return layout_; }
    const Bytes& binaryPayloads(int id) const { return entries_[size_t(id)].binBytes; }

    // ---- writing ----

    // Event texts are 8-bit in multi-stream files whose header names no
    // version of 7.1 or later, UTF-16 otherwise and always in zip files.
    std::vector<StreamData> Streams(bool wideEventTexts = false) {
        // The layout does not depend on the channels' own storage elements,
        // so it is taken first and then written into the binary channels'.
        auto builder = [&](const Layout* lay) {
            SetupBuilder sb;
            sb.sampleRate(sampleRate).startStoreTime(startStoreTime).blockSize(blockSize).ibRate(ibRate);
            sb.startingIBLevel(startingIBLevel);
            if (externalClock != 0.0) sb.externalClock(externalClock);
            sb.writeLayout();
            for (size_t i = 0; i < entries_.size(); ++i) {
                const Entry& e = entries_[i];
                Channel c = e.channel;
                if (e.hasBin && lay) {
                    OnlineInfo o = e.binOnline;
                    o.dbOffset = lay->channels[i].dbOffset;
                    o.ibOffsets.assign(lay->channels[i].ibOffset, lay->channels[i].ibOffset + 6);
                    c.online(o);
                }
                sb.channel(c);
            }
            for (const XmlNode& d : devices_) sb.device(d);
            return sb;
        };
        layout_ = builder(nullptr).layout();
        SetupBuilder sb = builder(&layout_);

        const Timeline tl = timeline();
        std::vector<StreamData> out;
        auto put = [&](const std::string& name, Bytes b, bool big = false) {
            StreamData s;
            s.name = name;
            s.bytes = std::move(b);
            if (big) s.pageDataSize = pageDataSize;
            out.push_back(std::move(s));
        };
        const std::string xml = sb.toXml();
        put("SETUP___", Bytes(xml.begin(), xml.end()));
        if (eventStream) {
            EventStream es;
            es.utf16 = wideEventTexts;
            es.events = events ? *events : StoringEvents(tl);
            put(kEventStreamName, es.bytes());
        }

        // Data blocks.
        std::vector<SyncPart> parts;
        for (size_t i = 0; i < entries_.size(); ++i) {
            const Entry& e = entries_[i];
            if (e.kind != Kind::Sync) continue;
            parts.push_back({e.channel.type(), e.channel.divider(), e.channel.arraySize(),
                             layout_.channels[i].dbOffset, e.value});
        }
        for (const auto& x : extraSync_)
            parts.push_back({x.dataType, x.srDiv, 1, layout_.of(x.index).dbOffset, x.value});
        for (size_t i = 0; i < entries_.size(); ++i) {
            const Entry& e = entries_[i];
            if (e.kind != Kind::Sync || !e.own) continue;
            put(OwnName(int(i)), OwnSyncStream(tl, {e.channel.type(), e.channel.divider(), e.channel.arraySize(), 0,
                                                   e.value},
                                               e.lead),
                true);
        }
        for (const auto& x : extraOwnSync_)
            put(x.stream, OwnSyncStream(tl, {x.dataType, x.srDiv, 1, 0, x.value}, x.lead), true);
        if (!reduced() && layout_.dbBytes > 0) {
            Bytes db = DataBlocks(tl, layout_.dbBytes, parts);
            if (keepDataBlocks >= 0) db.resize(std::min(db.size(), size_t(keepDataBlocks) * size_t(layout_.dbBytes)));
            put("DBDATA", std::move(db), true);
        }

        // Asynchronous segments and index records.
        std::vector<std::unique_ptr<AsyncData>> async(entries_.size());
        Bytes asyncStreams[3];
        for (size_t i = 0; i < entries_.size(); ++i) {
            Entry& e = entries_[i];
            if (e.kind != Kind::Async) continue;
            const int L = e.channel.firstAsyncLevel();
            async[i] = std::make_unique<AsyncData>(tl, L, sampleRate, e.channel.type(), e.channel.arraySize(),
                                                   e.values);
            if (e.own) {
                Bytes own(size_t(e.lead), 0xEE);
                async[i]->AppendSegments(own, e.lead);
                put(OwnName(int(i)), std::move(own));
            } else {
                if (L < 0 || L > 2) throw std::invalid_argument("async level 0 to 2");
                async[i]->AppendSegments(asyncStreams[L]);
            }
            if (e.hasBin) put(e.binName, e.binBytes);
        }
        std::vector<std::unique_ptr<AsyncData>> extraAsync;
        for (const auto& x : extraAsync_) {
            extraAsync.push_back(std::make_unique<AsyncData>(tl, x.level, sampleRate, x.dataType, 1, x.values));
            extraAsync.back()->AppendSegments(asyncStreams[x.level]);
        }
        for (int L = 0; L < 3; ++L)
            if (!asyncStreams[L].empty()) put("DBASDAT" + std::to_string(L), asyncStreams[L], true);

        // IB records.
        for (int L = 0; L < ibLevels && L < 6; ++L) {
            std::vector<IBPart> ib;
            for (size_t i = 0; i < entries_.size(); ++i) {
                const Entry& e = entries_[i];
                if (e.kind == Kind::Single || L < e.channel.firstLevel(startingIBLevel)) continue;
                IBPart p = Part(e, L, async[i].get());
                if (e.own) {
                    put(OwnName(int(i)) + "I" + std::to_string(L), OwnIBStream(tl.storedCount(L), p, e.lead));
                    continue;
                }
                p.offset = layout_.channels[i].ibOffset[L];
                ib.push_back(p);
            }
            for (size_t j = 0; j < extraAsync_.size(); ++j) {
                if (extraAsync_[j].level != L) continue;
                IBPart p;
                p.offset = layout_.of(extraAsync_[j].index).ibOffset[L];
                p.statistics = false;
                p.async = extraAsync[j].get();
                ib.push_back(p);
            }
            for (const auto& x : extraStats_) {
                IBPart p;
                p.offset = layout_.of(x.index).ibOffset[L];
                auto f = x.stats;
                p.stats = [f, L](int64_t r) { return f(L, r); };
                ib.push_back(p);
            }
            if (layout_.ibBytes[L] <= 0) continue;
            int64_t n = tl.storedCount(L);
            if (keepIBRecords[L] >= 0) n = std::min(n, keepIBRecords[L]);
            put("IBDATA" + std::to_string(L), IBRecords(n, layout_.ibBytes[L], ib), true);
        }

        // Single values.
        SingleValues sv;
        bool anySV = false;
        for (size_t i = 0; i < entries_.size(); ++i) {
            const Entry& e = entries_[i];
            if (e.kind != Kind::Single) continue;
            if (e.own) {
                put(OwnName(int(i)), OwnSingleValue(e.lead, e.singleStored, e.channel.type(), e.single, e.text));
                // The layout gives every single-value channel an entry.
                sv.AddEmpty();
                continue;
            }
            // Entries in stored-list order match the layout's offsets.
            if (e.isText)
                sv.AddText(e.text);
            else if (!e.singleStored)
                sv.AddEmpty();
            else
                sv.AddNumber(e.channel.type(), e.single);
            anySV = true;
        }
        if (anySV) {
            put("SVINFO", sv.info());
            put("SVDATA2", sv.data());
        }
        return out;
    }

    void WriteMultiStream(const std::string& path, int formatVersion = 4) {
        MultiStreamWriter w(formatVersion);
        w.header(header).add(Streams(wideEventTexts));
        w.write(path);
    }
    void WriteZip(const std::string& path) {
        ZipWriter z;
        z.comment(header + "-=-").add(Streams(true));
        z.write(path);
    }

private:
    enum class Kind { Sync, Async, Single };
    struct Entry {
        Channel channel{""};
        Kind kind = Kind::Sync;
        ValueFn value;
        std::vector<AsyncValue> values;
        LevelStatsFn stats;
        std::vector<double> single;
        std::string text;
        bool isText = false;
        bool singleStored = true;
        bool own = false;
        int64_t lead = 0;
        bool hasBin = false;
        std::string binName;
        Bytes binBytes;
        OnlineInfo binOnline;
    };
    struct ExtraSync {
        std::string index;
        int dataType, srDiv;
        ValueFn value;
    };
    struct ExtraOwnSync {
        std::string stream;
        int dataType, srDiv;
        ValueFn value;
        int64_t lead;
    };
    struct ExtraAsync {
        std::string index;
        int dataType, level;
        std::vector<AsyncValue> values;
    };
    struct ExtraStats {
        std::string index;
        LevelStatsFn stats;
    };

    static std::string OwnName(int id) { return "OWN" + std::to_string(id); }
    OfflineInfo OwnInfo(int id, int64_t lead) const {
        OfflineInfo o;
        o.dbStreamName = OwnName(id);
        o.posInDBStream = lead;
        for (int L = 0; L < ibLevels; ++L) o.ibStreams.push_back({OwnName(id) + "I" + std::to_string(L), lead});
        return o;
    }
    int AddChannel(const Channel& c, Kind kind, ValueFn value, std::vector<AsyncValue> values, LevelStatsFn stats) {
        Entry e;
        e.channel = c;
        e.channel.used(true);
        if (kind == Kind::Async) e.channel.async(true);
        if (kind == Kind::Single) e.channel.singleValue(true);
        e.kind = kind;
        e.value = std::move(value);
        e.values = std::move(values);
        e.stats = std::move(stats);
        entries_.push_back(std::move(e));
        return int(entries_.size()) - 1;
    }
    IBPart Part(const Entry& e, int L, const AsyncData* async) const {
        IBPart p;
        p.isDouble = e.channel.ibDouble();
        p.complexIB = e.channel.isComplex() && e.kind == Kind::Async && ComplexIBOf(e.channel);
        p.statistics = e.channel.type() != dtBinaryRef;
        if (e.stats) {
            auto f = e.stats;
            p.stats = [f, L](int64_t r) { return f(L, r); };
        }
        if (async && L == e.channel.firstAsyncLevel()) {
            p.async = async;
            // The index record follows the statistics and array statistics.
            p.asyncAt = e.channel.ibPartBytes(L, startingIBLevel) - 24;
            p.statistics = p.statistics && p.asyncAt >= StatsBlockBytes(p.isDouble, p.complexIB);
        }
        return p;
    }
    static bool ComplexIBOf(const Channel& c) {
        // The builder's part size tells whether three statistic sets are kept.
        return c.ibPartBytes(c.firstAsyncLevel(), 0) - 24 == (c.ibDouble() ? 96 : 48);
    }

    std::vector<Entry> entries_;
    std::vector<XmlNode> devices_;
    std::vector<ExtraSync> extraSync_;
    std::vector<ExtraOwnSync> extraOwnSync_;
    std::vector<ExtraAsync> extraAsync_;
    std::vector<ExtraStats> extraStats_;
    Layout layout_;
};

}  // namespace qxkit

#endif
