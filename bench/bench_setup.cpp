// Building the setup model from a setup document with 10,000 analog
// channels, next to the XML parser alone on the same text.
#include <benchmark/benchmark.h>

#include <pugixml.hpp>

#include <string>

#include "kit/MemoryStream.h"
#include "kit/SetupBuilder.h"
#include "setup/CQXXMLHelper.h"
#include "setup/XMLDocument.h"

namespace {

const std::string& Document() {
    static const std::string xml = [] {
        qxkit::SetupBuilder sb;
        sb.sampleRate(1000).blockSize(100).writeLayout();
        qxkit::XmlNode device = qxkit::DeviceNode("AI");
        for (int i = 0; i < 10000; ++i) {
            device.add(qxkit::Channel("AI;" + std::to_string(i))
                           .used(true)
                           .name("Channel " + std::to_string(i))
                           .unit("V")
                           .description("analog input")
                           .displayColor(0x00FF00)
                           .dataType(5)
                           .scale(0.001)
                           .offset(0.0)
                           .set("BitsLog", 24)
                           .set("AmplShortInfo", "10 V")
                           .node());
        }
        sb.device(device);
        return sb.toXml();
    }();
    return xml;
}

// Reading the stream, parsing and building the model, and releasing it
// again, as the parser benchmark below parses and releases its tree. The
// stream holding the document is made once: it is the input, not work of
// the model (the model reads it from the start every time).
void BM_SetupModel(benchmark::State& state) {
    const std::string& xml = Document();
    qxkit::MemoryStream s(xml);
    for (auto _ : state) {
        CQXXMLHelper model;
        if (!model.OpenAndParseFile(&s, nullptr, 7400) || model.channels.size() != 10000) {
            state.SkipWithError("setup document not read");
            break;
        }
        benchmark::DoNotOptimize(model.channels.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(xml.size()));
}
BENCHMARK(BM_SetupModel)->Unit(benchmark::kMillisecond);

void BM_PugixmlParseOnly(benchmark::State& state) {
    const std::string& xml = Document();
    for (auto _ : state) {
        pugi::xml_document doc;
        pugi::xml_parse_result r = doc.load_buffer(xml.data(), xml.size());
        if (!r) {
            state.SkipWithError("parse failed");
            break;
        }
        benchmark::DoNotOptimize(doc.first_child().internal_object());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(xml.size()));
}
BENCHMARK(BM_PugixmlParseOnly)->Unit(benchmark::kMillisecond);

// The XML tree the setup model reads (parse and tree build), for the share
// of the model's time that is the tree's.
void BM_XMLTreeOnly(benchmark::State& state) {
    const std::string& xml = Document();
    for (auto _ : state) {
        XMLDocument doc(xml.c_str());
        if (!doc.IntegrityTest()) {
            state.SkipWithError("parse failed");
            break;
        }
        benchmark::DoNotOptimize(doc.GetRootElement());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(xml.size()));
}
BENCHMARK(BM_XMLTreeOnly)->Unit(benchmark::kMillisecond);

}  // namespace
