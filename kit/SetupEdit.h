// Changes the setup document of a recording's streams after the kit laid out
// the data for the original, so that a test can give a reader a setup that
// claims what the stored data do not hold (a damaged setup).
#ifndef QX_KIT_SETUPEDIT_H
#define QX_KIT_SETUPEDIT_H

#include <stdexcept>
#include <string>
#include <vector>

#include "kit/MultiStreamWriter.h"

namespace qxkit {

// Replaces the first occurrence of `from` in the setup stream by `to`;
// throws when the setup does not contain `from`.
inline void ReplaceInSetup(std::vector<StreamData>& streams, const std::string& from, const std::string& to) {
    for (StreamData& s : streams) {
        if (s.name.rfind("SETUP", 0) != 0) continue;
        std::string xml(s.bytes.begin(), s.bytes.end());
        const size_t at = xml.find(from);
        if (at == std::string::npos) throw std::invalid_argument("setup has no '" + from + "'");
        xml.replace(at, from.size(), to);
        s.bytes.assign(xml.begin(), xml.end());
        return;
    }
    throw std::invalid_argument("no setup stream");
}

}  // namespace qxkit

#endif
