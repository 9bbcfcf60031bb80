// Shared helpers of the event tests: read written event streams into an
// event list.
#ifndef QX_TESTS_EVENTFIXTURE_H
#define QX_TESTS_EVENTFIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include "QXDataReader.h"
#include "events/CQXEventHelper.h"
#include "kit/EventWriter.h"
#include "kit/MemoryStream.h"

namespace evtest {

// Reads `bytes` into `h` (8-bit or UTF-16 texts).
inline void Load(CQXEventHelper& h, const qxkit::Bytes& bytes, bool utf16 = false) {
    qxkit::MemoryStream s(bytes);
    h.asciiText = !utf16;
    h.ReadFromStream(&s);
}

inline void Load(CQXEventHelper& h, const qxkit::EventStream& stream) { Load(h, stream.bytes(), stream.utf16); }

// Status of the library exception thrown by reading `bytes`; 0 when the read
// succeeds. Any other exception fails the test.
inline int ReadStatus(CQXEventHelper& h, const qxkit::Bytes& bytes, bool utf16 = false,
                      std::string* message = nullptr) {
    try {
        Load(h, bytes, utf16);
    } catch (const DataReaderLibException& e) {
        if (message) *message = e.what();
        return e.status;
    }
    return 0;
}

inline std::string Text(CEventEntry* e, int size = 200) {
    std::string buffer(size_t(size), '\0');
    e->GetEventtext(&buffer[0], size);
    return std::string(buffer.c_str());
}

}  // namespace evtest

#endif
