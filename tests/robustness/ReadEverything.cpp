/*
 * Opens one data file and drives the reader's query functions over whatever it holds, collecting
 * statuses and implausible answers in an Outcome instead of stopping at the first one.
 * ReadEverything builds a Walker, whose Run opens the file, goes through streams, lists, headers,
 * events and channels, and then makes the block and flat reads. Later steps feed on members filled
 * by earlier ones: the lists decide how a channel is viewed, the view sizes its buffers, and
 * stored counts place the block reads. A library exception inside Query ends just that query,
 * while other exceptions leave the walk and reach the caller.
 */
#include "ReadEverything.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <sstream>

#include "QXDataReader.h"

namespace qxrobust {

// A failed open yields just its status and message, since nothing was walked. Otherwise the
// statuses follow the counts in brackets and the anomalies come last, as in "ok, 3 channels, 0
// events [status 12 x2]; complex list writes past its count".
std::string Outcome::Summary() const {
    std::ostringstream s;
    if (!opened()) {
        s << "open " << openStatus << " (" << openMessage << ")";
        return s.str();
    }
    s << "ok, " << channels << " channels, " << events << " events";
    if (!queryStatuses.empty()) {
        s << " [";
        const char* sep = "";
        for (const auto& q : queryStatuses) {
            s << sep << "status " << q.first << " x" << q.second;
            sep = ", ";
        }
        s << "]";
    }
    for (const auto& a : anomalies) s << "; " << a;
    return s.str();
}

namespace {

// What the host knows about one channel, from the lists and the properties.
struct ChannelView {
    int index = 0;
    // Stays -1 when the property cannot be read, so that it matches none of the type codes tested
    // in View and Reduced.
    int dataType = -1;
    // 0 means not known; Samples then reserves 16 bytes per raw value.
    int sampleBytes = 0;
    int64_t arraySize = 1;  // values per sample
    int chType = 0;         // 0 sync, 1 async, 2 single value
    bool binary = false;
    bool complex = false;
    bool text = false;
    bool header = false;
};

// Meant for one Run per object: complex_, text_, binary_ and header_ are appended to and never
// cleared. out_ refers to the caller's Outcome, which has to outlive the walker.
class Walker {
public:
    Walker(const std::string& path, const Limits& limits, Outcome& out) : path_(path), lim_(limits), out_(out) {
        // The error_code form keeps an unreadable path from throwing here, so that the open itself
        // reports the failure. A size of 0 then switches off the comparison of stream size with
        // file size in Streams.
        std::error_code ec;
        const auto size = std::filesystem::file_size(path, ec);
        fileSize_ = ec ? 0 : int64_t(size);
        // The last four characters in upper case: "run.qaz" gives ".QAZ". A path of four
        // characters or fewer leaves this empty and counts as no zip. The cast to unsigned char
        // below is needed because toupper is undefined for negative char values.
        std::string upper = path.size() > 4 ? path.substr(path.size() - 4) : std::string();
        for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
        zip_ = upper == ".QAZ" || upper == ".QBZ";
    }
    // A walk ended by a foreign exception still closes the file, so that a
    // zip container's extracted members do not stay behind.
    ~Walker() {
        // Nothing may escape a destructor, least of all while another exception is unwinding.
        // After a complete Run this is a second close, and after a failed open there is no file to
        // close; whatever the reader throws then is dropped.
        try {
            r_.QXCloseDataFile();
        } catch (...) {
        }
    }
    Walker(const Walker&) = delete;
    Walker& operator=(const Walker&) = delete;

    void Run() {
        // The path is handed over as a writable, null-terminated copy.
        std::vector<char> name(path_.begin(), path_.end());
        name.push_back(0);
        QXFileInfo info;
        try {
            r_.QXOpenDataFile(name.data(), &info);
        } catch (const DataReaderLibException& e) {
            // An exception that carries status 0 is recorded as -1, so a failed open never leaves
            // 0 as its open status.
            out_.openStatus = e.status == 0 ? -1 : int(e.status);
            out_.openMessage = e.what();
            return;
        }
        // These share one query: if one of them throws, the rest of the group is skipped and one
        // status is counted.
        Query([&] {
            (void)r_.QXGetVersion();
            (void)r_.QXGetMultiFileIndex();
            (void)r_.QXGetStoringType();
            QXMeasurementInfo mi;
            r_.QXGetMeasurementInfo(&mi);
        });
        // The order matters. View looks channels up in what Lists and Headers stored, the two
        // block reads use the views and counts that Channels stores, and FlatTriggers takes array
        // sizes from the channel list.
        Streams();
        Lists();
        Headers();
        Events();
        Channels();
        ScaledBlockReads();
        BlockReads();
        FlatReduced();
        FlatTriggers();
        // Closing here as well as in the destructor lets a library exception from the close be
        // counted; the destructor would swallow it.
        Query([&] { r_.QXCloseDataFile(); });
    }

private:
    // Runs one query; a library exception ends that query only.
    void Query(const std::function<void()>& f) {
        // Statements after a throwing call in f do not run, which is why callers set their success
        // flags as the last statement of f. An exception of another type that leaves f is not
        // counted and unwinds through Run.
        try {
            f();
        } catch (const DataReaderLibException& e) {
            Count(e);
        }
    }
    void Count(const DataReaderLibException& e) {
        const int st = int(e.status);
        // operator[] starts a new status at 0, so the first exception stores its message and makes
        // the count 1. Later ones with the same status raise the count and leave the first message
        // in place.
        if (out_.queryStatuses[st]++ == 0) out_.queryMessages[st] = e.what();
    }
    void Anomaly(const std::string& what) {
        // Capped so that a damaged file with the same trouble in thousands of channels cannot
        // flood the outcome. Twenty entries therefore mean twenty or more.
        if (out_.anomalies.size() < 20) out_.anomalies.push_back(what);
    }

    // ---- raw streams ----

    void Streams() {
        // The names are tried whatever the file holds; an exception for one of them is counted and
        // the loop goes on with the next.
        static const char* const names[] = {"SETUP___", "SETUP",   "MEASINFO", "EVENTS__", "DBDATA",
                                            "DBASDAT0", "DBASDAT1", "DBASDAT2", "IBDATA0",  "IBDATA1",
                                            "IBDATA2",  "IBDATA5",  "SVINFO",   "SVDATA2",  "___INDEX"};
        for (const char* n : names) {
            Query([&] {
                std::vector<char> code(n, n + std::strlen(n) + 1);
                int size = 0;
                // With a null buffer the call asks for the size. The checks below treat that size
                // as the content plus one byte, so an empty stream is 1 and anything smaller is an
                // anomaly.
                r_.QXGetStream(code.data(), nullptr, &size);
                if (size < 1) {
                    Anomaly(std::string("stream ") + n + " size " + std::to_string(size));
                    return;
                }
                // In a plain file no stream can hold more bytes than the file. For a file of 1000
                // bytes a size of 1001 passes and 1002 is reported. Zip containers are exempt
                // because their content may unpack to more than the container's size.
                if (!zip_ && fileSize_ > 0 && int64_t(size) - 1 > fileSize_) {
                    Anomaly(std::string("stream ") + n + " of " + std::to_string(size - 1) + " bytes in a file of " +
                            std::to_string(fileSize_));
                    return;
                }
                // This return, like the ones above, comes before the buffer is allocated, so a
                // size claimed by a damaged file costs no memory here.
                if (size > lim_.maxStreamBytes) {
                    Anomaly(std::string("stream ") + n + " of " + std::to_string(size) + " bytes");
                    return;
                }
                std::vector<char> buf(static_cast<size_t>(size));
                int cap = size;
                r_.QXGetStream(code.data(), buf.data(), &cap);
            });
        }
        // The setup document copied to a private file of our own.
        Query([&] {
            // temp_directory_path follows TMPDIR, so a test with a PrivateTmp sees this file in
            // its own directory. mkstemp replaces the six X in place, which is why the pattern is
            // copied to a writable buffer that afterwards holds the real name.
            std::string pattern = (std::filesystem::temp_directory_path() / "qxexport-XXXXXX").string();
            std::vector<char> tmp(pattern.begin(), pattern.end());
            tmp.push_back(0);
            const int fd = mkstemp(tmp.data());
            if (fd < 0) return;
            // Just the reserved name is needed, as the export is given a path; keeping the
            // descriptor would disturb a test that counts open ones.
            close(fd);
            // Deletes the file even when the export throws. It points into tmp and is declared
            // after it, so it is destroyed while the name still exists.
            struct Remove {
                const char* p;
                ~Remove() { std::remove(p); }
            } remove{tmp.data()};
            r_.QXExportHeader(tmp.data());
        });
    }

    // ---- channel lists ----

    using ListFn = std::function<void(QXChannel*)>;

    // Reads one list into count records and passes each to Note, so that every call also feeds
    // listed_. A negative count is reported and gives an empty list without calling fill.
    std::vector<QXChannel> List(int count, const ListFn& fill, const char* what) {
        std::vector<QXChannel> list;
        if (count < 0) {
            Anomaly(std::string(what) + " count " + std::to_string(count));
            return list;
        }
        // One record more than the count, filled with a mark: a list function
        // that writes past the count shows.
        list.assign(size_t(count) + 1, QXChannel());
        // With a count of 3 there are four records, and the fourth must still be all 0x5A after
        // fill. With a count of 0 the guard is the sole record, so fill still gets a valid
        // pointer.
        std::memset(&list.back(), 0x5A, sizeof(QXChannel));
        Query([&] { fill(list.data()); });
        const unsigned char* guard = reinterpret_cast<const unsigned char*>(&list.back());
        for (size_t i = 0; i < sizeof(QXChannel); ++i)
            if (guard[i] != 0x5A) {
                Anomaly(std::string(what) + " writes past its count");
                break;
            }
        // The guard has to go before the loop, or Note would take its mark for a channel.
        list.pop_back();
        for (const QXChannel& c : list) Note(c);
        return list;
    }
    // A channel found in several lists keeps the record of the list read last. A negative index is
    // not stored. A negative array size is reported but stored, and View raises it to 1.
    void Note(const QXChannel& c) {
        if (c.index < 0) {
            Anomaly("list record with channel index " + std::to_string(c.index));
            return;
        }
        if (c.array_size < 0)
            Anomaly("channel " + std::to_string(c.index) + " array size " + std::to_string(c.array_size));
        listed_[c.index] = c;
    }

    // Calls one list item function with three claimed text sizes: 200 is the real buffer size, 5
    // forces long texts to be cut, and 1 leaves room for a terminator alone.
    void Item(const std::function<void(int*, char*, char*, char*, int*, int*, int)>& f) {
        for (int textSize : {200, 5, 1}) {
            Query([&] {
                int ch = 0, color = 0, arraySize = 0;
                char name[200], unit[200], desc[200];
                f(&ch, name, unit, desc, &color, &arraySize, textSize);
            });
        }
    }

    // Fills channelList_ and the index lists that View searches. The list counts are asked for
    // outside Query, so a library exception from one of them ends the walk instead of being
    // counted.
    void Lists() {
        channelList_ = List(r_.QXGetChannelListCount(), [&](QXChannel* l) { r_.QXGetChannelList(l); }, "channel list");
        for (int i = 0; i < int(channelList_.size()) && i < lim_.maxItems; ++i)
            Item([&](int* a, char* b, char* c, char* d, int* e, int* f, int g) {
                r_.QXGetChannelListItem(i, a, b, c, d, e, f, g);
            });
        const auto complex =
            List(r_.QXGetComplexChannelListCount(), [&](QXChannel* l) { r_.QXGetComplexChannelList(l); }, "complex list");
        // The complex item function leaves header entries out: past the
        // members that are not header entries it answers 12 "Channel with
        // index not found", and must.
        std::set<int> headerEntries;
        // If this query fails, headerEntries stays empty and every complex list position below is
        // expected to answer.
        Query([&] {
            const int n = r_.QXGetHeaderEntryCount();
            if (n <= 0) return;
            std::vector<QXChannel> headers(static_cast<size_t>(n));
            r_.QXGetHeaderEntryList(headers.data());
            for (const QXChannel& h : headers) headerEntries.insert(h.index);
        });
        // The number of positions that must answer. A complex list of 5 with 2 header entries
        // gives 3: positions 0 to 2 go through Item, while 3 and 4 must be refused.
        const int items = int(std::count_if(complex.begin(), complex.end(),
                                            [&](const QXChannel& c) { return headerEntries.count(c.index) == 0; }));
        for (int i = 0; i < int(complex.size()) && i < lim_.maxItems; ++i) {
            auto item = [&](int* a, char* b, char* c, char* d, int* e, int* f, int g) {
                r_.QXGetComplexChannelListItem(i, a, b, c, d, e, f, g);
            };
            if (i < items) {
                Item(item);
                continue;
            }
            // Query is not used here because the refusal is the right answer: qxInvalidIndex is
            // dropped, another status is counted, and a normal return is the anomaly.
            try {
                int ch = 0, color = 0, arraySize = 0;
                char name[200], unit[200], desc[200];
                item(&ch, name, unit, desc, &color, &arraySize, int(sizeof name));
                Anomaly("complex list item " + std::to_string(i) + " past the members that are not header entries");
            } catch (const DataReaderLibException& e) {
                if (e.status != qxInvalidIndex) Count(e);
            }
        }
        for (const QXChannel& c : complex) complex_.push_back(c.index);
        for (const QXChannel& c :
             List(r_.QXGetTextChannelListCount(), [&](QXChannel* l) { r_.QXGetTextChannelList(l); }, "text list"))
            text_.push_back(c.index);
        for (const QXChannel& c :
             List(r_.QXGetBinChannelListCount(), [&](QXChannel* l) { r_.QXGetBinChannelList(l); }, "binary list"))
            binary_.push_back(c.index);
    }

    // header_ receives just the entries walked here, at most maxItems of them.
    void Headers() {
        const auto headers =
            List(r_.QXGetHeaderEntryCount(), [&](QXChannel* l) { r_.QXGetHeaderEntryList(l); }, "header list");
        for (int i = 0; i < int(headers.size()) && i < lim_.maxItems; ++i) {
            Item([&](int* a, char* b, char* c, char* d, int* e, int* f, int g) {
                r_.QXGetHeaderEntryListItem(i, a, b, c, d, e, f, g);
            });
            // The size of 3 leaves room for two characters and a terminator, so longer texts have
            // to be cut.
            for (int size : {256, 3}) {
                std::vector<char> text(static_cast<size_t>(size), 0);
                // This call takes the channel index of the entry, while the three F calls below
                // take its position in the header list.
                Query([&] { r_.QXGetHeaderEntryText(headers[size_t(i)].index, text.data(), size); });
                Query([&] { r_.QXGetHeaderEntryTextF(i, text.data(), size); });
                Query([&] { r_.QXGetHeaderEntryNameF(i, text.data(), size); });
                Query([&] { r_.QXGetHeaderEntryIDF(i, text.data(), size); });
            }
            header_.push_back(headers[size_t(i)].index);
        }
    }

    // ---- events ----

    void Events() {
        const int n = r_.QXGetEventListCount();
        // Stored before the check, so a negative count shows in the summary too.
        out_.events = n;
        if (n < 0) {
            Anomaly("event count " + std::to_string(n));
            return;
        }
        // The extra record keeps the pointer valid for a file without events.
        std::vector<QXEvent> list(static_cast<size_t>(n) + 1);
        Query([&] { r_.QXGetEventList(list.data()); });
        const int items = std::min(n, lim_.maxEvents);
        // Half of the passes read the head and half the tail. With 1000 events and maxEvents 10,
        // passes 0 to 4 read events 0 to 4 and passes 5 to 9 read events 995 to 999. If all events
        // fit, k equals i.
        for (int i = 0; i < items; ++i) {
            // The tail end of a long list matters as much as its head.
            const int k = i < items / 2 ? i : n - (items - i);
            // Odd passes claim a text buffer of 7 bytes, so that cut texts are read as well as
            // full ones.
            Query([&] {
                int type = 0;
                double t = 0;
                char text[256];
                r_.QXGetEventListItem(k, &type, &t, text, i % 2 ? 7 : 256);
            });
            Query([&] {
                char text[64];
                (void)r_.QXGetEventTypeF(k);
                (void)r_.QXGetEventTimeF(k);
                r_.QXGetEventTextF(k, text, sizeof text);
            });
        }
    }

    // ---- channels ----

    template <typename T>
    bool Prop(int ch, QXChannelProps prop, T* value) {
        // Turns true only after the call has returned. On false the caller keeps to its own
        // default, as View does. T has to be the type the property is stored in, because its size
        // is passed along.
        bool ok = false;
        Query([&] {
            int size = int(sizeof(T));
            r_.QXGetChannelProps(ch, prop, value, &size);
            ok = true;
        });
        return ok;
    }
    // Reads a text property in two steps, the length and then the text. The length is checked
    // against maxStreamBytes before anything is allocated, and a length of 0 makes no second call.
    void TextProp(int ch, QXChannelProps lengthProp, QXChannelProps textProp) {
        int32_t length = 0;
        if (!Prop(ch, lengthProp, &length)) return;
        if (length < 0 || int64_t(length) > lim_.maxStreamBytes) {
            Anomaly("channel " + std::to_string(ch) + " property length " + std::to_string(length));
            return;
        }
        if (length == 0) return;
        std::vector<char> buf(static_cast<size_t>(length));
        Query([&] {
            int size = length;
            r_.QXGetChannelProps(ch, textProp, buf.data(), &size);
        });
    }

    // Builds the view that decides which reads a channel gets and how large their buffers are.
    // Axes must have run for the same channel just before, because a channel in no list takes its
    // array size from axes_.
    ChannelView View(int ch) {
        ChannelView v;
        v.index = ch;
        int32_t dt = -1, bytes = 0, type = 0;
        if (Prop(ch, cpDataType, &dt)) v.dataType = dt;
        if (Prop(ch, cpDataTypeBytes, &bytes)) v.sampleBytes = bytes;
        if (Prop(ch, cpChType, &type)) v.chType = type;
        // For these three flags either the data type or membership in the matching list is enough,
        // so a channel whose properties cannot be read is still classed by its lists.
        v.complex = v.dataType == 9 || v.dataType == 10 ||
                    std::find(complex_.begin(), complex_.end(), ch) != complex_.end();
        v.binary = v.dataType == 12 || std::find(binary_.begin(), binary_.end(), ch) != binary_.end();
        v.text = v.dataType == 11 || std::find(text_.begin(), text_.end(), ch) != text_.end();
        v.header = std::find(header_.begin(), header_.end(), ch) != header_.end();
        auto it = listed_.find(ch);
        if (it != listed_.end()) {
            v.arraySize = std::max<int64_t>(1, it->second.array_size);
        } else {
            // Channels in no list: the product of the axis sizes.
            int64_t n = 1;
            // An axis size of 0 or less counts as 1, so axes of 3, 4 and 0 give 12 values per
            // sample.
            for (const QXArrayInfo& a : axes_) n = std::min<int64_t>(n * std::max(1, a.size), int64_t(1) << 40);
            v.arraySize = n;
            // Texts takes arraySize as the room per text. No list gave a text length here, so at
            // least 256 bytes are reserved.
            if (v.text) v.arraySize = std::max<int64_t>(v.arraySize, 256);
        }
        if (v.sampleBytes < 0 || v.sampleBytes > 1024)
            Anomaly("channel " + std::to_string(ch) + " sample size " + std::to_string(v.sampleBytes));
        return v;
    }

    void Axes(int ch) {
        // Cleared first, so that a channel whose axis count is refused does not inherit the axes
        // of the channel before it.
        axes_.clear();
        int n = 0;
        Query([&] { n = r_.QXGetArrayInfoCount(ch); });
        // A count outside 0 to 64 is reported and leaves axes_ empty, so View then sees one value
        // per sample for an unlisted channel.
        if (n < 0 || n > 64) {
            if (n != 0) Anomaly("channel " + std::to_string(ch) + " axis count " + std::to_string(n));
            return;
        }
        if (n == 0) return;
        axes_.assign(size_t(n), QXArrayInfo());
        Query([&] { r_.QXGetArrayInfoList(ch, axes_.data()); });
        for (int a = 0; a < n; ++a) {
            const int size = axes_[size_t(a)].size;
            if (size < 0) Anomaly("channel " + std::to_string(ch) + " axis size " + std::to_string(size));
            // Reads values from both ends of a long axis. With size 100 and maxAxisValues 4, k
            // from 0 to 3 reads positions 0 to 3 and k from 4 to 7 reads 96 to 99.
            for (int k = 0; k < 2 * lim_.maxAxisValues && k < size; ++k) {
                const int pos = k < lim_.maxAxisValues ? k : size - (2 * lim_.maxAxisValues - k);
                Query([&] {
                    double v = 0;
                    (void)r_.QXGetArrayIndexValue(ch, a, pos, &v);
                });
                Query([&] {
                    char text[32];
                    (void)r_.QXGetArrayIndexValue(ch, a, pos, text, k % 2 ? 4 : 32);
                });
            }
        }
    }

    // Positions read: the head and the tail of [0, count), in chunks.
    template <typename F>
    void Ranges(int64_t count, int64_t perValue, F read) {
        // Without this return the last read below would start at position -1 for an empty channel.
        // perValue is the cost in bytes of one position and must be above 0, as it divides the 4
        // MiB budget: at 65536 bytes a chunk holds at most 64 positions.
        if (count <= 0) return;
        // Buffers stay within a few megabytes whatever the array size.
        const int64_t chunk = std::max<int64_t>(1, std::min<int64_t>(lim_.chunk, (int64_t(4) << 20) / perValue));
        // Reads the half-open range [from, to) in pieces of at most chunk, the last one shorter,
        // so callers may size their buffers by n. out_.values counts positions, not array
        // elements.
        auto span = [&](int64_t from, int64_t to) {
            for (int64_t p = from; p < to; p += chunk) {
                const int n = int(std::min(chunk, to - p));
                out_.values += n;
                read(p, n);
            }
        };
        const int64_t head = std::min<int64_t>(count, lim_.headValues);
        span(0, head);
        // The maximum keeps the two spans from overlapping. With 100 values, a head of 80 and a
        // tail of 50, the tail starts at 80 and not at 50; if the head covers everything, the tail
        // is empty.
        const int64_t tailFrom = std::max(head, count - lim_.tailValues);
        span(tailFrom, count);
        // One read that reaches past the end.
        read(count - 1, int(std::min<int64_t>(chunk, 4)));
    }

    void Samples(const ChannelView& v) {
        const int ch = v.index;
        int64_t count = 0;
        Query([&] { count = r_.QXGetSamplesCount(ch); });
        // Stored before the count of a single value is raised to 1 below, so ScaledBlockReads sees
        // the count as the reader gave it.
        sampled_[ch] = {v, count};
        if (count < 0) Anomaly("channel " + std::to_string(ch) + " sample count " + std::to_string(count));
        Query([&] {
            if (r_.QXGetComplexScaledSamplesCount(ch) != count || r_.QXGetComplexRawSamplesCount(ch) != count)
                Anomaly("channel " + std::to_string(ch) + " sample count differs between calls");
        });
        // Buffers hold n * A values. Channels has already left out arrays above maxArraySize,
        // which keeps this product small even for a chunk of one position. Raw values get 16 bytes
        // each for complex channels and where the sample size is not known.
        const int64_t A = v.arraySize;
        // Values per sample as the host sizes its arrays: array size values
        // per sample (asynchronous arrays, single values), at least one.
        const int64_t rawBytes = v.complex ? 16 : (v.sampleBytes > 0 ? v.sampleBytes : 16);
        if (v.chType == 2) count = std::max<int64_t>(count, 1);  // a single value is read even when absent
        Ranges(count, A * 16, [&](int64_t pos, int n) {
            std::vector<double> t(static_cast<size_t>(n));
            // Complex and real channels each get both the real and the complex scaled read, so the
            // conversion in either direction is walked. Some calls pass a null time pointer, to
            // read without times.
            if (v.complex) {
                std::vector<QXComplex> c(static_cast<size_t>(n * A));
                Query([&] { r_.QXGetComplexScaledSamples(ch, pos, n, c.data(), t.data()); });
                Query([&] { r_.QXGetComplexRawSamples(ch, pos, n, c.data(), nullptr); });
                Query([&] { r_.QXGetScaledSamples(ch, pos, n, reinterpret_cast<double*>(c.data()), nullptr); });
            } else {
                std::vector<double> d(static_cast<size_t>(n * A));
                Query([&] { r_.QXGetScaledSamples(ch, pos, n, d.data(), t.data()); });
                std::vector<QXComplex> c(static_cast<size_t>(n * A));
                Query([&] { r_.QXGetComplexScaledSamples(ch, pos, n, c.data(), nullptr); });
            }
            std::vector<unsigned char> raw(static_cast<size_t>(n * A * rawBytes));
            Query([&] { r_.QXGetRawSamples(ch, pos, n, raw.data(), t.data()); });
        });
    }

    void Texts(const ChannelView& v) {
        const int ch = v.index;
        int64_t count = 0;
        Query([&] { count = r_.QXGetTextValuesCount(ch); });
        if (count < 0) Anomaly("channel " + std::to_string(ch) + " text count " + std::to_string(count));
        // QXGetTextValues takes its position as an int, so larger counts are cut to what the cast
        // below can hold.
        count = std::min<int64_t>(count, std::numeric_limits<int>::max());
        if (v.chType == 2) count = std::max<int64_t>(count, 1);
        Ranges(count, v.arraySize, [&](int64_t pos, int n) {
            std::vector<char> text(static_cast<size_t>(n * v.arraySize + 1));
            std::vector<double> t(static_cast<size_t>(n));
            Query([&] { r_.QXGetTextValues(ch, int(pos), n, text.data(), t.data()); });
        });
    }

    // Reads binary samples in three ways: as records with their payloads fetched afterwards, one
    // sample at a time, and several samples in one buffer.
    void Binary(const ChannelView& v) {
        const int ch = v.index;
        int64_t count = 0;
        Query([&] { count = r_.QXGetSamplesCount(ch); });
        Ranges(count, 64, [&](int64_t pos, int n) {
            std::vector<QXBinarySample> recs(static_cast<size_t>(n));
            std::vector<double> t(static_cast<size_t>(n));
            // Has to come before the payload loop, which hands these records back to the reader to
            // fetch their data.
            Query([&] { r_.QXGetBinRecSamples(ch, pos, n, recs.data(), t.data()); });
            // Payloads through the ring buffer, one by one.
            std::vector<char> ring(4096);
            // Carried from one payload to the next, as the position in the shared ring; resetting
            // it per record would have every payload start at the front.
            int64_t offset = 0;
            for (int i = 0; i < n && i < 32; ++i)
                Query([&] { (void)r_.QXGetBinData(ch, &recs[size_t(i)], ring.data(), &offset, int(ring.size())); });
            std::vector<char> data(8192);
            Query([&] {
                // Goes in as the buffer's capacity and is checked afterwards as the size reported
                // back, which must lie between 0 and 8192.
                int size = int(data.size());
                r_.QXGetBinarySamples(ch, pos, data.data(), t.data(), &size);
                if (size < 0 || size > int(data.size())) Anomaly("binary sample size " + std::to_string(size));
            });
            Query([&] {
                int size = int(data.size());
                r_.QXGetBinarySamplesEx(ch, pos, std::min(n, 16), data.data(), t.data(), &size);
                if (size < 0 || size > int(data.size())) Anomaly("binary samples size " + std::to_string(size));
            });
        });
    }

    void Reduced(const ChannelView& v) {
        const int ch = v.index;
        int count = 0;
        double interval = 0;
        Query([&] { r_.QXGetReducedValuesCount(ch, &count, &interval); });
        if (count < 0) Anomaly("channel " + std::to_string(ch) + " reduced count " + std::to_string(count));
        Ranges(count, 40, [&](int64_t pos, int n) {
            std::vector<QXReducedValue> values(static_cast<size_t>(n));
            Query([&] { r_.QXGetReducedValues(ch, int(pos), n, values.data()); });
            std::vector<double> d(static_cast<size_t>(n)), t(static_cast<size_t>(n));
            Query([&] { r_.QXGetReducedMaxValues(ch, int(pos), n, d.data(), t.data()); });
            Query([&] { r_.QXGetReducedMinValues(ch, int(pos), n, d.data(), nullptr); });
            Query([&] { r_.QXGetReducedAveValues(ch, int(pos), n, d.data(), t.data()); });
            Query([&] { r_.QXGetReducedRMSValues(ch, int(pos), n, d.data(), t.data()); });
        });
        // Kept for BlockReads, which takes its read length from the largest of these counts. It is
        // 0 when the count was refused.
        reducedCounts_[ch] = count;
        // Envelopes over a short window, at one column, and over everything
        // where that is not too many values; the positions of all values.
        struct Zoom {
            double t0, t1;
            int columns;
        };
        // The first window spreads 997 columns over a range of 1.0; the second puts a tiny range
        // into a single column.
        std::vector<Zoom> zooms = {{0.0, 1.0, 997}, {0.5, 0.5 + 1e-6, 1}};
        int64_t samples = -1;
        Query([&] { samples = r_.QXGetSamplesCount(ch); });
        if (samples >= 0 && samples <= 200000) zooms.push_back({-1.0, 1e7, 64});
        // Only channels of single numbers have an envelope (status 12 otherwise).
        if (!(v.dataType >= 0 && v.dataType <= 8 && v.arraySize == 1)) zooms.clear();
        for (const Zoom& z : zooms) {
            std::vector<QXEnvelopeColumn> cols(static_cast<size_t>(z.columns));
            Query([&] {
                // The columns are checked only if the call returns. A column without values has no
                // meaningful minimum and maximum, so those are compared only when count is above
                // 0.
                r_.QXGetEnvelope(ch, z.t0, z.t1, z.columns, cols.data(), nullptr);
                for (const QXEnvelopeColumn& c : cols)
                    if (c.count < 0 || (c.count > 0 && c.min > c.max))
                        Anomaly("channel " + std::to_string(ch) + " envelope column");
            });
        }
        Query([&] {
            // Both start at -1, so a call that returns without setting them is reported. A range
            // without limits must begin at value 0.
            int64_t first = -1, values = -1;
            r_.QXGetSampleRange(ch, -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::infinity(), &first, &values);
            if (values < 0 || first != 0) Anomaly("channel " + std::to_string(ch) + " sample range");
        });
    }

    void Channels() {
        // Every channel index the reader knows, hidden channels too: the
        // factors need no stored data and refuse an index past the end.
        int n = 0;
        // Counts the channels by probing: InvalidIndexException is the stop signal and is not
        // counted as a status. Another library exception is counted, and its index still counts as
        // a channel. maxChannels bounds the loop.
        for (; n < lim_.maxChannels; ++n) {
            try {
                double scale = 0, offset = 0;
                r_.QXGetChannelFactors(n, &scale, &offset);
            } catch (const InvalidIndexException&) {
                break;
            } catch (const DataReaderLibException& e) {
                const int st = int(e.status);
                if (out_.queryStatuses[st]++ == 0) out_.queryMessages[st] = e.what();
            }
        }
        // A listed index at or above n was refused by the probe. When the probe stopped at
        // maxChannels instead, n equals that limit and no listed channel is reported.
        for (const auto& l : listed_)
            if (l.first >= n && l.first < lim_.maxChannels) Anomaly("listed channel " + std::to_string(l.first) + " has no count");
        out_.channels = n;
        for (int ch = 0; ch < n; ++ch) {
            // Before View, which reads axes_.
            Axes(ch);
            const ChannelView v = View(ch);
            for (auto lp : {std::make_pair(cpIndexLength, cpIndex), std::make_pair(cpXMLLength, cpXML),
                            std::make_pair(cpPropertiesXMLLength, cpPropertiesXML),
                            std::make_pair(cpLongNameLength, cpLongName)})
                TextProp(ch, lp.first, lp.second);
            double scale = 0, offset = 0;
            Prop(ch, cpScale, &scale);
            Prop(ch, cpOffset, &offset);
            Query([&] { r_.QXGetChannelFactors(ch, &scale, &offset); });
            int32_t props = 0;
            if (Prop(ch, cpCustomPropsCount, &props)) {
                // Checked before the records are allocated. The size passed below is in bytes, not
                // in records.
                if (props < 0 || props > 100000) {
                    Anomaly("channel " + std::to_string(ch) + " custom property count " + std::to_string(props));
                } else if (props > 0) {
                    std::vector<QXCustomPropRecord> recs(static_cast<size_t>(props));
                    Query([&] {
                        int size = int(recs.size() * sizeof(QXCustomPropRecord));
                        r_.QXGetChannelProps(ch, cpCustomProps, recs.data(), &size);
                    });
                }
            }
            // A sample of more bytes than an int32 size can describe is
            // damage the open should have refused; large sound arrays are
            // only not read.
            if (v.arraySize * std::max<int64_t>(1, v.sampleBytes) > std::numeric_limits<int32_t>::max()) {
                // For example, 2^28 values of 8 bytes make 2^31 bytes, one more than an int32
                // holds.
                Anomaly("channel " + std::to_string(ch) + " of " + std::to_string(v.arraySize) + " values per sample");
                continue;
            }
            // Skips the channel without an anomaly. It then has no entry in sampled_ or
            // reducedCounts_, so ScaledBlockReads leaves it out and BlockReads ignores its count.
            if (v.arraySize > lim_.maxArraySize) continue;
            if (v.binary)
                Binary(v);
            else
                Samples(v);
            // Single values are also asked for as text, whatever their data type.
            if (v.text || v.chType == 2) Texts(v);
            Reduced(v);
        }
    }

    // The several-channel read of scaled samples over the channel list, at
    // the start and near the end of the longest channel: each channel's
    // values and times must be those its own read writes.
    void ScaledBlockReads() {
        std::vector<int> chans;
        std::vector<size_t> width;  // doubles of room per channel
        int64_t longest = 0;
        // Between 1 and 64 positions per channel, even if the chunk limit is set to 0.
        const int n = std::max(1, std::min(lim_.chunk, 64));
        for (const QXChannel& c : channelList_) {
            if (chans.size() >= 16) break;
            auto it = sampled_.find(c.index);
            // Channels that never reached Samples, such as binary ones, have no entry and are left
            // out.
            if (it == sampled_.end()) continue;
            const ChannelView& v = it->second.first;
            if (v.binary || v.text || v.arraySize > 64) continue;
            chans.push_back(c.index);
            width.push_back(size_t(n) * size_t(v.arraySize) * 2);  // room for complex values too
            longest = std::max(longest, it->second.second);
        }
        if (chans.empty()) return;
        // A bit pattern no read writes, so that untouched slots compare equal.
        const double untouched = -1.2345678901234567e300;
        // The second read straddles the end of the longest channel: with 1000 values and n 64 it
        // starts at 968, so half of it lies past the end, and shorter channels may be past theirs
        // altogether.
        for (const int64_t pos : {int64_t(0), std::max<int64_t>(0, longest - n / 2)}) {
            std::vector<std::vector<double>> data, times;
            std::vector<double*> dataPtr, timePtr;
            for (size_t k = 0; k < chans.size(); ++k) {
                data.emplace_back(width[k], untouched);
                times.emplace_back(size_t(n), untouched);
            }
            for (size_t k = 0; k < chans.size(); ++k) {
                dataPtr.push_back(data[k].data());
                timePtr.push_back(times[k].data());
            }
            // Without a successful block read there is nothing to compare, so this position is
            // given up.
            bool blockRead = false;
            Query([&] {
                r_.QXGetScaledSamplesBlock(chans.data(), int(chans.size()), pos, n, dataPtr.data(), timePtr.data());
                blockRead = true;
            });
            out_.values += int64_t(n) * int64_t(chans.size());
            if (!blockRead) continue;
            for (size_t k = 0; k < chans.size(); ++k) {
                // Filled with the same mark as the block buffers, so the comparison also shows a
                // slot that one read writes and the other leaves alone.
                std::vector<double> own(width[k], untouched), ownTimes(size_t(n), untouched);
                bool ownRead = false;
                Query([&] {
                    r_.QXGetScaledSamples(chans[k], pos, n, own.data(), ownTimes.data());
                    ownRead = true;
                });
                if (!ownRead) continue;
                // Compares bits, not numbers: equal NaN patterns match, which == would deny, and
                // 0.0 differs from -0.0.
                if (std::memcmp(own.data(), data[k].data(), own.size() * sizeof(double)) != 0 ||
                    std::memcmp(ownTimes.data(), times[k].data(), ownTimes.size() * sizeof(double)) != 0)
                    Anomaly("channel " + std::to_string(chans[k]) + ": the several-channel read at " +
                            std::to_string(pos) + " differs from the channel's own read");
            }
        }
    }

    // Block reads of reduced values over the channel list at every level.
    void BlockReads() {
        std::vector<int> chans;
        int count = 0;
        // Up to 16 channels are taken as they come, without the filters of ScaledBlockReads.
        for (const QXChannel& c : channelList_) {
            if (int(chans.size()) >= 16) break;
            chans.push_back(c.index);
            auto it = reducedCounts_.find(c.index);
            if (it != reducedCounts_.end()) count = std::max(count, it->second);
        }
        if (chans.empty()) return;
        count = std::min(count, 64);
        // Room for the larger of the two reads below: count and 4 records per channel.
        std::vector<QXReducedValue> values(chans.size() * size_t(std::max(count, 4)));
        // Level 6 is above the last level the reader accepts, so the refusal is walked too.
        for (int level = 0; level < 7; ++level) {
            Query([&] { r_.QXGetReducedValuesBlock(chans.data(), int(chans.size()), 0, count, level, values.data()); });
            // Reads across the end of the largest count where the cap of 64 has not cut it: with
            // 10 records it asks for 8 to 11, of which the last two do not exist.
            Query([&] {
                r_.QXGetReducedValuesBlock(chans.data(), int(chans.size()), std::max(0, count - 2), 4, level,
                                           values.data());
            });
        }
        for (int ch : chans)
            for (int level = 0; level < 7; ++level) LevelCount(ch, level);
    }

    // The count at a level, and a block read of the channel around its end.
    void LevelCount(int ch, int level) {
        int count = -1;
        double interval = 0;
        bool counted = false;
        Query([&] {
            r_.QXGetReducedValuesCountAtLevel(ch, level, &count, &interval);
            counted = true;
        });
        // A refused level is already counted as a status and has no end to read around.
        if (!counted) return;
        if (count < 0) {
            Anomaly("channel " + std::to_string(ch) + " level " + std::to_string(level) + " count " +
                    std::to_string(count));
            return;
        }
        // With 10 records this reads 8 to 11, two inside and two past the end; with none it reads
        // two from 0. The buffer never exceeds four records, however large the count.
        const int start = std::max(0, count - 2);
        std::vector<QXReducedValue> values(size_t(count - start) + 2);
        Query([&] { r_.QXGetReducedValuesBlock(&ch, 1, start, int(values.size()), level, values.data()); });
    }

    // ---- flat functions ----

    void FlatReduced() {
        const int n = std::min(r_.QXGetReducedDataChannelCountF(), 4 * lim_.maxItems);
        for (int i = 0; i < n; ++i) {
            char name[256] = {0};
            // Every third name, starting with the first, is read into 4 bytes and so may be cut.
            Query([&] { r_.QXGetReducedDataChannelNameF(i, name, i % 3 ? int(sizeof name) : 4); });
            Query([&] {
                char full[256] = {0};
                // Read again at full length, because the lookup by name must find the channel it
                // came from and a cut name would not do.
                r_.QXGetReducedDataChannelNameF(i, full, sizeof full);
                if (r_.QXGetReducedDataChannelIndexF(full) < 0) Anomaly("reduced data channel name not found");
            });
            int count = 0;
            Query([&] {
                char x[16], y[16];
                double start = 0, rate = 0;
                r_.QXGetRecudedDataChannelInfoF(i, x, sizeof x, y, sizeof y, &start, &count, &rate);
            });
            if (count < 0) Anomaly("reduced data channel count " + std::to_string(count));
            // The last 64 values at most: a count of 100 gives m 64 and from 36. A negative count
            // gives 0 for both, and the extra element in each buffer keeps the pointers valid.
            const int m = std::max(0, std::min(count, 64));
            const int from = std::max(0, count - m);
            std::vector<double> t(static_cast<size_t>(m) + 1), a(static_cast<size_t>(m) + 1), b(static_cast<size_t>(m) + 1), c(static_cast<size_t>(m) + 1),
                d(size_t(m) + 1);
            Query([&] { r_.QXGetRecudedDataF(i, t.data(), a.data(), from, m); });
            if (i % 4 == 0)
                Query([&] { r_.QXGetRecudedDataAllF(i, t.data(), a.data(), b.data(), c.data(), d.data(), 0, m); });
        }
    }

    void FlatTriggers() {
        const int triggers = r_.QXGetTriggerDataTriggerCountF();
        if (triggers < 0) Anomaly("trigger count " + std::to_string(triggers));
        // These positions also index channelList_ below, which Lists filled with as many records
        // as this count reports.
        const int channels = std::min(r_.QXGetChannelListCount(), lim_.maxItems);
        for (int i = 0; i < channels; ++i) {
            // The name is looked up only if it could be read, since both calls share the query.
            Query([&] {
                char name[256] = {0};
                r_.QXGetTriggerDataChannelNameF(i, name, sizeof name);
                (void)r_.QXGetTriggerDataChannelIndexF(name);
            });
        }
        for (int k = 0; k < triggers && k < lim_.maxTriggers; ++k) {
            Query([&] { (void)r_.QXGetTriggerDataTriggerTimeF(k); });
            for (int i = 0; i < channels && i < 16; ++i) {
                double start = 0, count = 0, rate = 0;
                int type = 0;
                Query([&] {
                    char x[16], y[16];
                    r_.QXGetTriggerDataChannelInfoF(k, i, x, sizeof x, y, sizeof y, &start, &count, &rate, &type);
                });
                if (count < 0) Anomaly("trigger sample count " + std::to_string(count));
                // Per value the host sizes for array values of the member.
                const int64_t A = std::max<int64_t>(1, channelList_[size_t(i)].array_size);
                // Skipped before the buffers are sized by n * A.
                if (A > lim_.maxArraySize) continue;
                // Limited to 0 to 200 while still a double, because converting a double beyond the
                // int range is undefined.
                const int n = int(std::min<double>(std::max(count, 0.0), 200.0));
                if (n == 0) continue;
                std::vector<double> d(static_cast<size_t>(n * A)), t(static_cast<size_t>(n));
                Query([&] { r_.QXGetTriggerDataF(k, i, d.data(), t.data(), 0.0, n); });
                // A fractional start close to the end: with 10 values it asks for one value at
                // 8.5.
                Query([&] { r_.QXGetTriggerDataF(k, i, d.data(), t.data(), count - 1.5, 1); });
            }
        }
    }

    std::string path_;
    Limits lim_;
    Outcome& out_;
    // 0 when the size could not be read.
    int64_t fileSize_ = 0;
    bool zip_ = false;
    CQXDataReader r_;
    std::vector<QXChannel> channelList_;
    std::map<int, QXChannel> listed_;
    std::vector<int> complex_, text_, binary_, header_;
    // The axes of the channel last passed to Axes, shared with View.
    std::vector<QXArrayInfo> axes_;
    std::map<int, int> reducedCounts_;
    std::map<int, std::pair<ChannelView, int64_t>> sampled_;  // channel -> view, sample count
};

}  // namespace

// The walker is a temporary, destroyed at the end of this statement, so the file is closed before
// the outcome is returned. If Run throws, its destructor still closes the file and the caller gets
// the exception instead of an outcome.
Outcome ReadEverything(const std::string& path, const Limits& limits) {
    Outcome out;
    Walker(path, limits, out).Run();
    return out;
}

}  // namespace qxrobust
