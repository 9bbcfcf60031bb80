// Writes zip containers: one member per stream, in the order given, and a
// global comment (the first 96 bytes up to "-=-" are the file's header text).
// Takes the same stream list as MultiStreamWriter, so one description of a
// recording can be written both as a multi-stream file and as a zip file:
//
//   std::vector<qxkit::StreamData> rec = {{"SETUP___", xml}, {"DBDATA", data}};
//   qxkit::MultiStreamWriter(4).header(text).add(rec).write(dir + "/r.dat");
//   qxkit::ZipWriter().comment(text).add(rec).write(dir + "/r.qaz");
#ifndef QX_KIT_ZIPWRITER_H
#define QX_KIT_ZIPWRITER_H

#include <minizip/zip.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "kit/Bytes.h"
#include "kit/MultiStreamWriter.h"

namespace qxkit {

class ZipWriter {
public:
    ZipWriter& comment(const std::string& text) { comment_ = text; return *this; }
    // A member; its name may hold folder parts ("data/DBDATA").
    ZipWriter& add(const std::string& name, const Bytes& bytes) {
        members_.push_back({name, bytes});
        return *this;
    }
    // One member per stream (name and bytes; page options are not used).
    ZipWriter& add(const std::vector<StreamData>& streams) {
        for (const auto& s : streams) add(s.name, s.bytes);
        return *this;
    }
    // A folder entry: a member of 0 bytes whose name ends in "/".
    ZipWriter& folder(const std::string& name) {
        return add(name.empty() || name.back() != '/' ? name + "/" : name, Bytes());
    }
    // Store members uncompressed (default: deflate).
    ZipWriter& stored(bool on = true) { stored_ = on; return *this; }

    void write(const std::string& path) const {
        zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
        if (!zf) throw std::runtime_error("cannot create " + path);
        for (const auto& m : members_) {
            zip_fileinfo info{};
            const int method = stored_ ? 0 : Z_DEFLATED;
            const int level = stored_ ? 0 : Z_DEFAULT_COMPRESSION;
            if (zipOpenNewFileInZip64(zf, m.first.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method, level,
                                      m.second.size() >= 0xFFFFFFFFu ? 1 : 0) != ZIP_OK) {
                zipClose(zf, nullptr);
                throw std::runtime_error("cannot add " + m.first);
            }
            if (!m.second.empty() &&
                zipWriteInFileInZip(zf, m.second.data(), unsigned(m.second.size())) != ZIP_OK) {
                zipClose(zf, nullptr);
                throw std::runtime_error("cannot write " + m.first);
            }
            zipCloseFileInZip(zf);
        }
        if (zipClose(zf, comment_.empty() ? nullptr : comment_.c_str()) != ZIP_OK)
            throw std::runtime_error("cannot finish " + path);
    }

private:
    std::string comment_;
    std::vector<std::pair<std::string, Bytes>> members_;
    bool stored_ = false;
};

}  // namespace qxkit

#endif
