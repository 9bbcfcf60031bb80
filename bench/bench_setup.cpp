// Building the setup model from a setup document with 10,000 analog
// channels, next to the XML parser alone on the same text. Two documents:
// one whose channel elements carry their storage descriptions (offsets in
// the data block and in the IB records of every level), as recordings do,
// and one without them, whose layout the model computes. The first is also
// read with 36,424 channels, a large rig, to show the cost grows linearly.
// The ...OverParse benchmarks run the model and the parser in turns and
// report the ratio of their times.
#include <benchmark/benchmark.h>

#include <pugixml.hpp>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "kit/MemoryStream.h"
#include "kit/SetupBuilder.h"
#include "setup/CQXXMLHelper.h"
#include "setup/XMLDocument.h"

namespace {

std::string MakeDocument(bool storageDescriptions, int channels = 10000) {
    qxkit::SetupBuilder sb;
    sb.sampleRate(1000).blockSize(100);
    if (storageDescriptions) sb.writeLayout();
    qxkit::XmlNode device = qxkit::DeviceNode("AI");
    for (int i = 0; i < channels; ++i) {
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
}

const std::string& Document(bool storageDescriptions) {
    static const std::string with = MakeDocument(true);
    static const std::string without = MakeDocument(false);
    return storageDescriptions ? with : without;
}

constexpr int kLargeRig = 36424;

const std::string& LargeDocument() {
    static const std::string large = MakeDocument(true, kLargeRig);
    return large;
}

// Reading the stream, parsing and building the model, and releasing it
// again, as the parser benchmark below parses and releases its tree. The
// stream holding the document is made once: it is the input, not work of
// the model (the model reads it from the start every time).
void RunModel(benchmark::State& state, const std::string& xml, size_t channels) {
    qxkit::MemoryStream s(xml);
    for (auto _ : state) {
        CQXXMLHelper model;
        if (!model.OpenAndParseFile(&s, nullptr, 7400) || model.channels.size() != channels) {
            state.SkipWithError("setup document not read");
            break;
        }
        benchmark::DoNotOptimize(model.channels.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(xml.size()));
}

void RunParse(benchmark::State& state, const std::string& xml) {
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

void BM_SetupModel(benchmark::State& state, bool storageDescriptions) {
    RunModel(state, Document(storageDescriptions), 10000);
}
BENCHMARK_CAPTURE(BM_SetupModel, storage_descriptions, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SetupModel, computed_layout, false)->Unit(benchmark::kMillisecond);

void BM_SetupModelLargeRig(benchmark::State& state) { RunModel(state, LargeDocument(), kLargeRig); }
BENCHMARK(BM_SetupModelLargeRig)->Unit(benchmark::kMillisecond);

void BM_PugixmlParseOnly(benchmark::State& state, bool storageDescriptions) {
    RunParse(state, Document(storageDescriptions));
}
BENCHMARK_CAPTURE(BM_PugixmlParseOnly, storage_descriptions, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PugixmlParseOnly, computed_layout, false)->Unit(benchmark::kMillisecond);

void BM_PugixmlParseOnlyLargeRig(benchmark::State& state) { RunParse(state, LargeDocument()); }
BENCHMARK(BM_PugixmlParseOnlyLargeRig)->Unit(benchmark::kMillisecond);

// The model and the parser in turns on the same text: every iteration times
// one model open + close and one parse, so that both see the same machine
// load. The counter "ratio" is the model's time over the parser's (the
// baseline) in this run; "model_ms" and "parse_ms" are their means.
void RunModelOverParse(benchmark::State& state, const std::string& xml, size_t channels) {
    using Clock = std::chrono::steady_clock;
    qxkit::MemoryStream s(xml);
    double model = 0.0, parse = 0.0;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        {
            CQXXMLHelper m;
            if (!m.OpenAndParseFile(&s, nullptr, 7400) || m.channels.size() != channels) {
                state.SkipWithError("setup document not read");
                break;
            }
            benchmark::DoNotOptimize(m.channels.data());
        }
        const Clock::time_point t1 = Clock::now();
        {
            pugi::xml_document doc;
            if (!doc.load_buffer(xml.data(), xml.size())) {
                state.SkipWithError("parse failed");
                break;
            }
            benchmark::DoNotOptimize(doc.first_child().internal_object());
        }
        const Clock::time_point t2 = Clock::now();
        model += std::chrono::duration<double>(t1 - t0).count();
        parse += std::chrono::duration<double>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations());
    if (n > 0 && parse > 0) {
        state.counters["ratio"] = model / parse;
        state.counters["model_ms"] = model / n * 1e3;
        state.counters["parse_ms"] = parse / n * 1e3;
    }
}

void BM_SetupModelOverParse(benchmark::State& state) { RunModelOverParse(state, Document(true), 10000); }
BENCHMARK(BM_SetupModelOverParse)->Unit(benchmark::kMillisecond);

void BM_SetupModelOverParseLargeRig(benchmark::State& state) {
    RunModelOverParse(state, LargeDocument(), kLargeRig);
}
BENCHMARK(BM_SetupModelOverParseLargeRig)->Unit(benchmark::kMillisecond);

// The XML tree the setup model reads (parse and tree build), for the share
// of the model's time that is the tree's.
void BM_XMLTreeOnly(benchmark::State& state) {
    const std::string& xml = Document(true);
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

// The least any reader of the parsed tree does to see every value: the text
// parsed where it lies as the model parses it, then every node's name, first
// text and attributes looked at once. The model's time above this is its
// own work (channel objects, keys, conversions, lookups, layout).
size_t VisitEveryNode(pugi::xml_node n) {
    size_t seen = 0;
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
        seen += static_cast<unsigned char>(c.name()[0]) + static_cast<unsigned char>(c.value()[0]);
        for (pugi::xml_attribute a = c.first_attribute(); a; a = a.next_attribute())
            seen += static_cast<unsigned char>(a.name()[0]) + static_cast<unsigned char>(a.value()[0]);
        seen += VisitEveryNode(c);
    }
    return seen;
}

void BM_ParseAndVisitEveryNode(benchmark::State& state) {
    const std::string& xml = Document(true);
    for (auto _ : state) {
        std::unique_ptr<char[]> text(new char[xml.size() + 1]);
        std::memcpy(text.get(), xml.c_str(), xml.size() + 1);
        pugi::xml_document doc;
        if (!doc.load_buffer_inplace(text.get(), xml.size(), pugi::parse_default | pugi::parse_embed_pcdata)) {
            state.SkipWithError("parse failed");
            break;
        }
        benchmark::DoNotOptimize(VisitEveryNode(doc));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(xml.size()));
}
BENCHMARK(BM_ParseAndVisitEveryNode)->Unit(benchmark::kMillisecond);

}  // namespace
