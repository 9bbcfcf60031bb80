/*
 * Passes the counted reads and the rate straight on to the reader, and puts together the setup
 * text, the stream list and the unlisted channels from the reader's internal objects.
 * UnlistedChannels and ChannelCatalogue use each other: a catalogue being built hands itself over
 * to be consulted, while a call without one builds its own from the plain lists.
 */
#include "host/Host.h"

#include <cstring>

#include "host/ChannelCatalogue.h"
#include "setup/CQXChannel.h"
#include "setup/CQXXMLHelper.h"
#include "streams/CBaseStream.h"
#include "streams/CStreamContainer.h"

namespace qxhost {

int64_t Host::ScaledSamplesCounted(int channel, int64_t pos, int count, double* data, double* times) const {
    return reader_.ScaledSamplesCounted(channel, pos, count, data, times);
}

int64_t Host::RawSamplesCounted(int channel, int64_t pos, int count, void* data, double* times) const {
    return reader_.RawSamplesCounted(channel, pos, count, data, times);
}

int64_t Host::ComplexSamplesCounted(int channel, int64_t pos, int count, QXComplex* data, double* times,
                                    bool raw) const {
    return reader_.ComplexSamplesCounted(channel, pos, count, data, times, raw);
}

int64_t Host::TextValuesCounted(int channel, int pos, int count, char* text, double* times) const {
    return reader_.TextValuesCounted(channel, pos, count, text, times);
}

int64_t Host::BinarySamplesExCounted(int channel, int64_t pos, int count, char* data, double* times,
                                     int* size) const {
    return reader_.BinarySamplesExCounted(channel, pos, count, data, times, size);
}

int64_t Host::BinRecSamplesCounted(int channel, int64_t pos, int count, QXBinarySample* samples,
                                   double* times) const {
    return reader_.BinRecSamplesCounted(channel, pos, count, samples, times);
}

double Host::ChannelRate(int channel) const { return reader_.ChannelRate(channel); }

std::optional<std::string> Host::SetupText() const {
    reader_.ThrowIfClosed();
    CBaseStream* stream = reader_.GetSetupXMLStream();
    if (!stream) return std::nullopt;
    int size = 0;
    // Called without a buffer, this yields the size, terminator included; the second call fills a
    // buffer of that size.
    reader_.CopyStream(stream, nullptr, &size);
    std::string text(size_t(size), '\0');
    reader_.CopyStream(stream, &text[0], &size);
    text.resize(size_t(size) - 1);  // without the terminator
    return text;
}

std::vector<Host::StreamEntry> Host::Streams() const {
    // Has to come before the container is used below.
    reader_.ThrowIfClosed();
    std::vector<StreamEntry> list;
    for (const auto& s : reader_.container->ListStreams()) list.push_back({s.first, s.second->Size()});
    return list;
}

std::vector<Host::UnlistedChannel> Host::UnlistedChannels(const ChannelCatalogue* listed) const {
    // Declared outside the if because listed may point into it until the function ends; it stays
    // empty when the caller brings a catalogue.
    std::optional<ChannelCatalogue> own;
    if (!listed) listed = &own.emplace(reader_, ChannelCatalogue::WithoutHeaderEntries);
    std::vector<UnlistedChannel> out;
    for (CQXChannel* ch : reader_.setup->channels) {
        const CatalogueEntry* e = ch->number < 0 ? nullptr : listed->byIndex(ch->number);
        // Header and Unlisted entries count as not listed, so the result does not depend on
        // whether the given catalogue holds header entries.
        if (ch->number < 0 || (e && e->list != ChannelList::Header && e->list != ChannelList::Unlisted)) continue;
        UnlistedChannel u{};
        ch->GetChannelInfo(&u.record);
        // The first test that holds decides. The words are string literals, so a catalogue entry
        // can keep the pointer after this vector is gone.
        u.what = ch->IsDIPort() ? "digital port" : ch->IsCANMsg() ? "CAN message"
                 : ch->IsDataHeader() ? "header entry" : "other";
        out.push_back(u);
    }
    return out;
}

bool Host::IsZipName(const std::string& fileName) { return CQXDataReader::IsZipName(fileName); }

// The limit keeps the read inside a field that is full and has no zero byte: "abcd" in a field of
// 4 gives all four characters.
std::string FieldText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

int32_t IntProperty(CQXDataReader& reader, int channel, QXChannelProps prop) {
    // Zero is the result if the call returns without writing a value.
    int32_t v = 0;
    int size = sizeof v;
    reader.QXGetChannelProps(channel, prop, &v, &size);
    return v;
}

}  // namespace qxhost
