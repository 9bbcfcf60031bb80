// Writes zip containers: one member per stream, in the order given, and a
// global comment (the first 96 bytes up to "-=-" are the file's header text).
// Takes the same stream list as MultiStreamWriter, so one description of a
// recording can be written both as a multi-stream file and as a zip file:
//
//   std::vector<qxkit::StreamData> rec = {{"SETUP___", xml}, {"DBDATA", data}};
//   qxkit::MultiStreamWriter(4).header(text).add(rec).write(dir + "/r.dat");
//   qxkit::ZipWriter().comment(text).add(rec).write(dir + "/r.qaz");
//
// Written with libzip, which switches a member to ZIP64 sizes where it needs
// them. Members whose bytes are made on the fly (a huge member of zeros and a
// few real bytes) come from a ZipMemberSource.
#ifndef QX_KIT_ZIPWRITER_H
#define QX_KIT_ZIPWRITER_H

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "kit/Bytes.h"
#include "kit/MultiStreamWriter.h"

namespace qxkit {

// The bytes of a member made on demand: `fill(offset, out, n)` writes bytes
// [offset, offset + n) of a member of `size` bytes.
struct ZipMemberSource {
    uint64_t size = 0;
    std::function<void(uint64_t offset, uint8_t* out, size_t n)> fill;
};

class ZipWriter {
public:
    ZipWriter& comment(const std::string& text) { comment_ = text; return *this; }
    // A member; its name may hold folder parts ("data/DBDATA").
    ZipWriter& add(const std::string& name, const Bytes& bytes) {
        members_.push_back({name, std::make_shared<Bytes>(bytes), nullptr});
        return *this;
    }
    // One member per stream (name and bytes; page options are not used).
    ZipWriter& add(const std::vector<StreamData>& streams) {
        for (const auto& s : streams) add(s.name, s.bytes);
        return *this;
    }
    // A member whose bytes are made while the archive is written.
    ZipWriter& add(const std::string& name, ZipMemberSource source) {
        members_.push_back({name, nullptr, std::make_shared<ZipMemberSource>(std::move(source))});
        return *this;
    }
    // A folder entry: a member of 0 bytes whose name ends in "/".
    ZipWriter& folder(const std::string& name) {
        return add(name.empty() || name.back() != '/' ? name + "/" : name, Bytes());
    }
    // Store members uncompressed (default: deflate).
    ZipWriter& stored(bool on = true) { stored_ = on; return *this; }
    // Deflate level 1 to 9 (0: the library's default).
    ZipWriter& level(int l) { level_ = l; return *this; }

    void write(const std::string& path) const {
        int error = 0;
        zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        if (!za) throw std::runtime_error("cannot create " + path);
        auto fail = [&](const std::string& what) {
            zip_discard(za);
            throw std::runtime_error(what);
        };
        for (const auto& m : members_) {
            zip_source_t* src = m.bytes ? zip_source_buffer(za, m.bytes->empty() ? nullptr : m.bytes->data(),
                                                            m.bytes->size(), 0)
                                        : zip_source_function(za, &GeneratedSource::Callback,
                                                              new GeneratedSource{m.generated, 0});
            if (!src) fail("cannot add " + m.name);
            const zip_int64_t idx = zip_file_add(za, m.name.c_str(), src, ZIP_FL_ENC_RAW);
            if (idx < 0) {
                zip_source_free(src);
                fail("cannot add " + m.name);
            }
            if (zip_set_file_compression(za, zip_uint64_t(idx), stored_ ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                         zip_uint32_t(stored_ ? 0 : level_)) != 0)
                fail("cannot set the method of " + m.name);
        }
        if (!comment_.empty() && zip_set_archive_comment(za, comment_.data(), zip_uint16_t(comment_.size())) != 0)
            fail("cannot set the comment of " + path);
        if (zip_close(za) != 0) fail("cannot finish " + path);
    }

private:
    // A zip_source_function reading a ZipMemberSource; frees itself.
    struct GeneratedSource {
        std::shared_ptr<ZipMemberSource> src;
        uint64_t pos;
        static zip_int64_t Callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
            auto* self = static_cast<GeneratedSource*>(state);
            switch (cmd) {
                case ZIP_SOURCE_OPEN: self->pos = 0; return 0;
                case ZIP_SOURCE_READ: {
                    const uint64_t n = std::min<uint64_t>(len, self->src->size - self->pos);
                    if (n > 0) self->src->fill(self->pos, static_cast<uint8_t*>(data), size_t(n));
                    self->pos += n;
                    return zip_int64_t(n);
                }
                case ZIP_SOURCE_CLOSE: return 0;
                case ZIP_SOURCE_STAT: {
                    auto* st = static_cast<zip_stat_t*>(data);
                    zip_stat_init(st);
                    st->size = self->src->size;
                    st->valid |= ZIP_STAT_SIZE;
                    return sizeof(zip_stat_t);
                }
                case ZIP_SOURCE_ERROR: return 2 * sizeof(int);
                case ZIP_SOURCE_FREE: delete self; return 0;
                case ZIP_SOURCE_SUPPORTS:
                    return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                          ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
                default: return -1;
            }
        }
    };
    struct Member {
        std::string name;
        std::shared_ptr<Bytes> bytes;
        std::shared_ptr<ZipMemberSource> generated;
    };
    std::string comment_;
    std::vector<Member> members_;
    bool stored_ = false;
    int level_ = 0;
};

}  // namespace qxkit

#endif
