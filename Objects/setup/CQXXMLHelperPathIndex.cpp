// The channels by index path: the open-addressed table the channels of the
// stored list are looked up in, and the channels made on first lookup.
#include "setup/CQXXMLHelper.h"

#include <cstring>
#include <new>

#include "setup/CQXChannel.h"
#include "setup/QXIndexUtils.h"

namespace {

// FNV-1a of a path; the table slot is taken from its high bits.
uint32_t PathHash(const char* s, size_t len) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < len; ++i) h = (h ^ static_cast<unsigned char>(s[i])) * 16777619u;
    return h;
}

}  // namespace

void CQXXMLHelper::BuildIndexMap() {
    const size_t n = pathKeys_.size();
    indexSlots_.clear();
    nextSamePath_.assign(n, -1);
    firstSamePath_.assign(n, -1);
    size_t size = 16;
    while (size < n * 2) size *= 2;
    indexSlots_.resize(size);
    std::vector<int32_t> last(size, -1);  // last channel of each slot's chain
    const size_t mask = size - 1;
    for (size_t i = 0; i < n; ++i) {
        const char* path = pathKeys_[i].text;
        const size_t len = std::strlen(path);
        const uint32_t h = PathHash(path, len);
        IndexSlot* slot = FindSlot(path, len, h);
        const int32_t pos = static_cast<int32_t>(i);
        if (slot == nullptr) {
            size_t k = (h * 0x9E3779B1u) & mask;
            while (indexSlots_[k].first >= 0) k = (k + 1) & mask;
            slot = &indexSlots_[k];
            slot->hash = h;
            slot->first = slot->unfilled = pos;
            slot->length = static_cast<int32_t>(len);
        } else {
            nextSamePath_[static_cast<size_t>(last[static_cast<size_t>(slot - indexSlots_.data())])] = pos;
        }
        last[static_cast<size_t>(slot - indexSlots_.data())] = pos;
        firstSamePath_[i] = slot->first;
    }
}

CQXXMLHelper::IndexSlot* CQXXMLHelper::FindSlot(const char* key, size_t len, uint32_t h) {
    const size_t mask = indexSlots_.size() - 1;
    for (size_t k = (h * 0x9E3779B1u) & mask; indexSlots_[k].first >= 0; k = (k + 1) & mask) {
        IndexSlot& slot = indexSlots_[k];
        if (slot.hash == h && static_cast<size_t>(slot.length) == len &&
            std::memcmp(pathKeys_[static_cast<size_t>(slot.first)].text, key, len) == 0)
            return &slot;
    }
    return nullptr;
}

CQXXMLHelper::IndexSlot* CQXXMLHelper::FindSlot(const char* path) {
    if (path == nullptr || indexSlots_.empty()) return nullptr;
    // Only a group element in numeric form or a path longer than a channel
    // keeps needs converting; other paths are looked up as they are.
    size_t len = std::strlen(path);
    const bool plain = len <= static_cast<size_t>(QXIndexMaxLength) && !(path[0] >= '0' && path[0] <= '9') &&
                       std::memchr(path, ':', len) == nullptr;
    char converted[QXIndexMaxLength + 1];
    const char* key = path;
    if (!plain) {
        CQXChannel::ConvertToQXIndex(path, converted);
        key = converted;
        len = std::strlen(key);
    }
    return FindSlot(key, len, PathHash(key, len));
}

CQXChannel* CQXXMLHelper::FindChannelByQXIndex(const char* path, int n) {
    const IndexSlot* slot = FindSlot(path);
    if (slot == nullptr || n < 0) return nullptr;
    int32_t pos = slot->first;
    for (; pos >= 0 && n > 0; --n) pos = nextSamePath_[static_cast<size_t>(pos)];
    return pos < 0 ? nullptr : ChannelAt(static_cast<size_t>(pos));
}

CQXChannel* CQXXMLHelper::ChannelAt(size_t pos) {
    CQXChannel*& ch = channels[pos];
    if (ch == nullptr) {
        ch = new (NewChannelSlot()) CQXChannel();
        ch->pooled_ = true;
        ch->number = static_cast<int32_t>(pos);
        std::memcpy(ch->index, pathKeys_[pos].text, sizeof ch->index);  // the path as SetQXIndex keeps it
        ch->asyncSamples = asyncSamples_[pos];
    }
    return ch;
}

void* CQXXMLHelper::NewChannelSlot() {
    if (lastBlockUsed_ == ChannelBlockSize) {
        channelBlocks_.reserve(channelBlocks_.size() + 1);  // push_back cannot fail and lose the block
        channelBlocks_.push_back(::operator new(sizeof(CQXChannel) * ChannelBlockSize));
        lastBlockUsed_ = 0;
    }
    return static_cast<CQXChannel*>(channelBlocks_.back()) + lastBlockUsed_++;
}

void CQXXMLHelper::ReleaseChannels() {
    for (CQXChannel* ch : channels) {
        if (ch == nullptr) continue;
        if (ch->pooled_)
            ch->~CQXChannel();
        else
            delete ch;
    }
    std::vector<CQXChannel*>().swap(channels);
    for (void* b : channelBlocks_) ::operator delete(b);
    std::vector<void*>().swap(channelBlocks_);
    lastBlockUsed_ = ChannelBlockSize;
}

namespace {
// A path that is looked up as it is (see FindSlot).
bool PlainPath(const char* path) {
    return !(path[0] >= '0' && path[0] <= '9') && std::strchr(path, ':') == nullptr;
}
}  // namespace

CQXChannel* CQXXMLHelper::FindUnfilledChannel(const char* path) {
    // Channel elements mostly follow the order of the stored list, so the
    // channel after the one found last is tried first: when it is the first
    // of its path and not yet filled, it is the one the table would give.
    const size_t next = nextUnfilled_;
    if (path != nullptr && next < pathKeys_.size() && firstSamePath_[next] == static_cast<int32_t>(next) &&
        (channels[next] == nullptr || !channels[next]->filled) && std::strcmp(pathKeys_[next].text, path) == 0 &&
        PlainPath(path)) {
        nextUnfilled_ = next + 1;
        return ChannelAt(next);
    }
    IndexSlot* slot = FindSlot(path);
    if (slot == nullptr) return nullptr;
    // Channels only ever become filled, so the cursor never moves back.
    int32_t& pos = slot->unfilled;
    while (pos >= 0 && channels[static_cast<size_t>(pos)] != nullptr && channels[static_cast<size_t>(pos)]->filled)
        pos = nextSamePath_[static_cast<size_t>(pos)];
    if (pos < 0) return nullptr;
    nextUnfilled_ = static_cast<size_t>(pos) + 1;
    return ChannelAt(static_cast<size_t>(pos));
}

