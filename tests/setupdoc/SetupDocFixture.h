// Opens setup documents written by the test kit's SetupBuilder with the setup
// model, the way the reader hands it the setup and measurement streams.
#ifndef QX_TESTS_SETUPDOCFIXTURE_H
#define QX_TESTS_SETUPDOCFIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "QXDataReader.h"
#include "kit/DataStreams.h"
#include "kit/MemoryStream.h"
#include "kit/SetupBuilder.h"
#include "setup/CQXChannel.h"
#include "setup/CQXXMLHelper.h"

namespace setupdoc {

constexpr int kCurrentFileVersion = 7400;

struct Opened {
    std::unique_ptr<CQXXMLHelper> model = std::make_unique<CQXXMLHelper>();
    bool result = false;

    CQXChannel* ch(size_t i) const { return model->channels.at(i); }
    CQXChannel* find(const char* path, int n = 0) const { return model->FindChannelByQXIndex(path, n); }
};

inline Opened OpenXml(const std::string& xml, int fileVersion = kCurrentFileVersion,
                      const std::string* measInfo = nullptr) {
    Opened o;
    qxkit::MemoryStream setup(xml);
    std::unique_ptr<qxkit::MemoryStream> meas;
    if (measInfo) meas = std::make_unique<qxkit::MemoryStream>(*measInfo);
    o.result = o.model->OpenAndParseFile(&setup, meas.get(), fileVersion);
    return o;
}

inline Opened Open(const qxkit::SetupBuilder& sb, int fileVersion = kCurrentFileVersion) {
    return OpenXml(sb.toXml(), fileVersion);
}

// A used channel element with a name.
inline qxkit::Channel Named(const std::string& index, const std::string& name) {
    return qxkit::Channel(index).used(true).name(name);
}

}  // namespace setupdoc

#endif
