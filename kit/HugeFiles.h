// Recordings beyond 4 GiB without writing gigabytes: one synchronous Int8
// channel whose data blocks are zero except in a few real ranges, written as
// a sparse multi-stream file (page headers and the real ranges only; the
// rest stays a hole) or as a zip container whose data member is made on the
// fly (ZipMemberSource).
//
//   qxkit::HugeRecording rec;                      // 2^32 + 3 * 2^20 samples
//   if (auto why = qxkit::SparseFilesUnsupported(dir); !why.empty()) GTEST_SKIP() << why;
//   rec.WriteSparseMultiStream(dir + "/big.dat", 4, true);
//   double v = rec.Value(rec.positions - 1);        // what the reader must deliver
#ifndef QX_KIT_HUGEFILES_H
#define QX_KIT_HUGEFILES_H

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "kit/Bytes.h"
#include "kit/DataStreams.h"
#include "kit/EventWriter.h"
#include "kit/SetupBuilder.h"
#include "kit/ZipWriter.h"

namespace qxkit {

// Why `dir` cannot hold a sparse file of 5 GiB, or "" when it can: the file
// system refuses the size, or allocates the hole.
inline std::string SparseFilesUnsupported(const std::string& dir) {
    const std::string path = dir + "/sparse-probe";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return "cannot create a file in " + dir + ": " + std::strerror(errno);
    std::string why;
    const off_t size = off_t(5) << 30;
    if (::ftruncate(fd, size) != 0) {
        why = "the file system of " + dir + " cannot hold a 5 GiB file: " + std::strerror(errno);
    } else if (::pwrite(fd, "x", 1, size - 1) != 1) {
        why = "cannot write past 4 GiB in " + dir + ": " + std::strerror(errno);
    } else {
        struct stat st;
        if (::fstat(fd, &st) != 0 || int64_t(st.st_blocks) * 512 > (int64_t(64) << 20))
            why = "the file system of " + dir + " does not keep holes in sparse files";
    }
    ::close(fd);
    ::unlink(path.c_str());
    return why;
}

class HugeRecording {
public:
    double sampleRate = 1000.0;
    int32_t blockSize = 1 << 20;                          // positions per data block (1 MiB of Int8)
    int64_t positions = (int64_t(1) << 32) + 3 * (int64_t(1) << 20);  // one storing period [0, positions)
    int32_t ibRate = 10;
    std::string header = "huge recording";

    // The raw (and scaled) value at position x: zero outside the real
    // ranges; inside them it depends on x modulo 97 and on x / 2^31, so that
    // a position that wrapped at 2^31 or 2^32 reads a different value.
    double Value(int64_t x) const {
        if (!InRealRange(x)) return 0.0;
        return double(1 + x % 97 + (x >> 31) * 13);
    }
    // Position ranges [first, last) that hold non-zero values: the first and
    // the last data block, and the blocks around 2^31 and 2^32.
    std::vector<std::pair<int64_t, int64_t>> RealRanges() const {
        const int64_t bs = blockSize;
        std::vector<std::pair<int64_t, int64_t>> r = {{0, bs}};
        for (int64_t edge : {int64_t(1) << 31, int64_t(1) << 32})
            if (edge - bs > 0 && edge + bs < positions - bs) r.push_back({edge - bs, edge + bs});
        r.push_back({positions - bs, positions});
        return r;
    }
    bool InRealRange(int64_t x) const {
        for (const auto& r : RealRanges())
            if (x >= r.first && x < r.second) return true;
        return false;
    }
    int64_t DataBytes() const { return positions; }  // one Int8 per position

    // Bytes [offset, offset + n) of "DBDATA".
    void FillData(uint64_t offset, uint8_t* out, size_t n) const {
        std::memset(out, 0, n);
        for (const auto& r : RealRanges()) {
            const uint64_t a = std::max<uint64_t>(offset, uint64_t(r.first));
            const uint64_t b = std::min<uint64_t>(offset + n, uint64_t(r.second));
            for (uint64_t x = a; x < b; ++x) out[x - offset] = uint8_t(int8_t(Value(int64_t(x))));
        }
    }

    // The setup document, the event stream (8-bit or UTF-16 texts) and the
    // level-0 IB records: every stream but "DBDATA".
    std::vector<StreamData> SmallStreams(bool utf16) const {
        if (positions % blockSize != 0) throw std::invalid_argument("positions must fill whole blocks");
        SetupBuilder sb;
        sb.sampleRate(sampleRate).startStoreTime(45000.0).blockSize(blockSize).ibRate(ibRate);
        sb.writeLayout();
        sb.channel(Channel("Math;1;0").name("Big").used(true).dataType(dtInt8));
        if (sb.layout().dbBytes != blockSize) throw std::logic_error("one Int8 part per block expected");
        const std::string xml = sb.toXml();
        EventStream es;
        es.utf16 = utf16;
        const int32_t blocks = int32_t(positions / blockSize);
        // The stop names, per IB level, one past the record of the last position.
        std::vector<int32_t> end(6, 0);
        int64_t length = blockSize;
        for (int L = 0; L < 6; ++L, length *= ibRate) end[size_t(L)] = int32_t((positions - 1) / length + 1);
        es.events = {StoringStart(0, 0, std::vector<int32_t>(6, 0)), StoringStop(blocks, 0, end)};
        std::vector<StreamData> out(3);
        out[0].name = "SETUP___";
        out[0].bytes.assign(xml.begin(), xml.end());
        out[1].name = kEventStreamName;
        out[1].bytes = es.bytes();
        // Level-0 IB records, one per data block, with zero statistics.
        out[2].name = "IBDATA0";
        out[2].bytes = IBRecords(blocks, sb.layout().ibBytes[0], {IBPart{}});
        return out;
    }

    // A multi-stream file of format version 1 to 4. The small streams and the
    // index come first, each in one page, then the pages of "DBDATA"
    // (pageDataSize bytes each) one after another; with pageTable (version
    // 2 on) "DBDATA" is a fast stream listed in "___PAGES". Only page
    // headers and pages that hold real values are written; the file is
    // sized with ftruncate, so the rest is a hole.
    void WriteSparseMultiStream(const std::string& path, int version, bool pageTable,
                                int32_t pageDataSize = 1 << 20) const {
        static const char* const kMagic[] = {"MULTI_STREAM_FILE_VER0100", "MULTI_STREAM_FILE_VER0200",
                                             "MULTI_STREAM_FILE_VER0201", "MULTI_STREAM_FILE_VER0210"};
        if (version < 1 || version > 4) throw std::invalid_argument("format version 1 to 4");
        const bool table = pageTable && version >= 2;
        const int32_t recordSize = version == 1 ? 44 : version == 2 ? 45 : 46;
        const int32_t hdr = version == 1 ? 24 : 32;
        const std::vector<StreamData> small = SmallStreams(false);
        const int64_t dataPages = (DataBytes() + pageDataSize - 1) / pageDataSize;

        // Stream list: the small streams, "DBDATA", then "___PAGES".
        struct S {
            std::string code;
            Bytes content;  // small streams only
            int64_t first = -1, last = -1;
            int32_t lastUsed = 0, lastIndex = 0, pds = 0;
            bool fast = false;
        };
        std::vector<S> streams;
        for (const auto& s : small) streams.push_back({s.name, s.bytes});
        streams.push_back({"DBDATA", {}});
        streams.back().fast = table;
        if (table) streams.push_back({"___PAGES", {}});
        const size_t dataIndex = small.size();

        // Offsets: header + index record, the index page, small pages, the
        // page table's page, then the data pages.
        const int64_t indexContent = 4 + int64_t(streams.size()) * recordSize;
        int64_t at = 126 + recordSize;
        const int64_t indexPage = at;
        at += hdr + indexContent;
        for (size_t i = 0; i < streams.size(); ++i) {
            S& s = streams[i];
            if (i == dataIndex) continue;
            if (s.code == "___PAGES") s.content.resize(size_t(8 + 12 * dataPages));
            s.pds = int32_t(std::max<size_t>(s.content.size(), 1));
            s.first = s.last = at;
            s.lastUsed = int32_t(s.content.size());
            at += hdr + s.pds;
        }
        S& data = streams[dataIndex];
        data.pds = pageDataSize;
        data.first = at;
        data.last = at + (dataPages - 1) * (hdr + pageDataSize);
        data.lastIndex = int32_t(dataPages - 1);
        data.lastUsed = int32_t(DataBytes() - (dataPages - 1) * pageDataSize);
        const int64_t fileSize = data.last + hdr + pageDataSize;

        if (table) {
            ByteWriter t;
            t.i32(0).i32(int32_t(dataPages));
            for (int64_t k = 0; k < dataPages; ++k) t.i32(int32_t(dataIndex)).i64(data.first + k * (hdr + pageDataSize));
            streams.back().content = t.bytes();
        }

        auto record = [&](ByteWriter& w, const S& s) {
            w.i64(0).fixed(s.code, 8).i64(s.first).i64(s.last).i32(s.lastUsed).i32(s.lastIndex);
            if (version <= 2) {
                w.i32(s.pds);
                if (version == 2) w.u8(s.fast ? 1 : 0);
            } else {
                w.u8(0).i32(s.pds).u8(s.fast ? 1 : 0);
            }
        };
        auto pageHeader = [&](ByteWriter& w, int32_t index, int64_t prev, int64_t next) {
            w.text(hdr == 24 ? "PAGE" : "PAG1").i32(index).i64(prev).i64(next);
            if (hdr == 32) w.i32(0).i32(0);
        };

        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        if (fd < 0) throw std::runtime_error("cannot create " + path);
        auto put = [&](int64_t offset, const uint8_t* p, size_t n) {
            if (::pwrite(fd, p, n, off_t(offset)) != ssize_t(n)) {
                ::close(fd);
                throw std::runtime_error("cannot write " + path);
            }
        };
        {
            ByteWriter w;
            S index{"___INDEX", {}};
            index.first = index.last = indexPage;
            index.pds = int32_t(indexContent);
            index.lastUsed = int32_t(indexContent);
            w.text(kMagic[version - 1]).i32(int32_t(std::min<size_t>(header.size(), 96))).fixed(header, 96).u8(0);
            record(w, index);
            pageHeader(w, 0, -1, -1);
            w.i32(int32_t(streams.size()));
            for (const S& s : streams) record(w, s);
            put(0, w.bytes().data(), w.size());
        }
        for (size_t i = 0; i < streams.size(); ++i) {
            if (i == dataIndex) continue;
            ByteWriter w;
            pageHeader(w, 0, -1, -1);
            w.raw(streams[i].content);
            put(streams[i].first, w.bytes().data(), w.size());
        }
        std::vector<uint8_t> page(static_cast<size_t>(pageDataSize));
        for (int64_t k = 0; k < dataPages; ++k) {
            const int64_t pos = data.first + k * (hdr + pageDataSize);
            const int64_t next = k + 1 == dataPages ? -1 : (table ? -2 : pos + hdr + pageDataSize);
            ByteWriter w;
            pageHeader(w, int32_t(k), k == 0 ? -1 : pos - hdr - pageDataSize, next);
            put(pos, w.bytes().data(), w.size());
            const int64_t from = k * pageDataSize, to = std::min<int64_t>(from + pageDataSize, DataBytes());
            bool real = false;
            for (const auto& r : RealRanges()) real = real || (r.first < to && r.second > from);
            if (!real) continue;
            FillData(uint64_t(from), page.data(), size_t(to - from));
            put(pos + hdr, page.data(), size_t(to - from));
        }
        const bool sized = ::ftruncate(fd, off_t(fileSize)) == 0;
        ::close(fd);
        if (!sized) throw std::runtime_error("cannot size " + path);
    }

    // A zip container whose "DBDATA" member is deflated (level 1) from the
    // generated bytes; the archive itself is small.
    void WriteZip(const std::string& path) const {
        ZipMemberSource src;
        src.size = uint64_t(DataBytes());
        const HugeRecording self = *this;
        src.fill = [self](uint64_t offset, uint8_t* out, size_t n) { self.FillData(offset, out, n); };
        ZipWriter z;
        z.comment(header + "-=-").add(SmallStreams(true)).add("DBDATA", src).level(1);
        z.write(path);
    }
};

}  // namespace qxkit

#endif
