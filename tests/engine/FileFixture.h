// Opens a data file written by the test kit the way the reader does: the
// container, the setup document, the event stream, then the engine.
#ifndef QX_TESTS_ENGINE_FILEFIXTURE_H
#define QX_TESTS_ENGINE_FILEFIXTURE_H

#include <cstdio>
#include <memory>
#include <string>

#include "DataLoadEngine/CDataLoadEngine.h"
#include "events/CQXEventHelper.h"
#include "kit/Recording.h"
#include "kit/TempDir.h"
#include "setup/CQXChannel.h"
#include "setup/CQXXMLHelper.h"
#include "streams/CBaseStream.h"
#include "streams/CMultiStream.h"
#include "streams/CZipStream.h"

namespace enginetest {

// Turns a stored file into an engine ready for reads and ties the result to the lifetime of one
// object. OpenedFile parses the setup and events out of a single container, then lends the engine
// raw pointers to its own members, so the engine is usable only while that object lives.
// RecordingFile writes a kit recording in the matching format first and then opens it through
// OpenedFile.
class OpenedFile {
public:
    explicit OpenedFile(const std::string& path, bool zip = false) {
        if (zip)
            container = std::make_unique<CZipStream>();
        else
            container = std::make_unique<CMultiStream>();
        container->OpenFile(path);
        CBaseStream* s = nullptr;
        // The first code that yields a stream wins; if none does, s stays null and is handed on
        // like that.
        for (const char* code : {"SETUP___", "SETUP__", "SETUP_", "SETUP"})
            if (!s) s = container->StreamByCode(code);
        setup.OpenAndParseFile(s, container->StreamByCode("MEASINFO"), container->GetFileVersionInt());
        CBaseStream* ev = nullptr;
        for (const char* code : {"EVENTS__", "EVENTS_", "EVENTS"})
            if (!ev) ev = container->StreamByCode(code);
        events.asciiText = container->GetFileVersionInt() < 7100;
        events.ReadFromStream(ev);
        // These values come from the parsed setup, so the copy has to follow OpenAndParseFile and
        // precede events.Initiate.
        events.blockSize = setup.blockSize;
        events.sampleRate = setup.sampleRate;
        for (int i = 0; i < 6; ++i) events.ibRates[i] = setup.ibRates[i];
        events.Initiate();
        engine.setup = &setup;
        engine.events = &events;
        engine.container = container.get();
        engine.Initiate();
    }
    ~OpenedFile() {
        setup.CloseFile();
        container->CloseFile();
        engine.Clear();
        events.Clear();
    }
    CQXChannel* ch(int i) { return setup.channels.at(size_t(i)); }

    CQXXMLHelper setup;
    CQXEventHelper events;
    std::unique_ptr<CStreamContainer> container;
    CDataLoadEngine engine;
};

// Writes a recording to a file in a private temporary directory and opens
// it; the directory is removed when the fixture goes.
class RecordingFile {
public:
    RecordingFile(qxkit::Recording& rec, const std::string& name, bool zip = false)
        : path(dir.file(name + (zip ? ".qaz" : ".dat"))) {
        if (zip)
            rec.WriteZip(path);
        else
            rec.WriteMultiStream(path);
        file = std::make_unique<OpenedFile>(path, zip);
    }
    ~RecordingFile() { file.reset(); }
    CDataLoadEngine& engine() { return file->engine; }
    CQXChannel* ch(int i) { return file->ch(i); }

    // path is initialised from dir, so dir must stay declared first; it is also destroyed last,
    // after the file has been closed.
    qxkit::TempDir dir;
    std::string path;
    std::unique_ptr<OpenedFile> file;
};

}  // namespace enginetest

#endif
