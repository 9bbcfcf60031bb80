#include "setup/XMLDocument.h"

#include <cstring>
#include <type_traits>
#include <pugixml.hpp>

#include "setup/XMLNameKey.h"

template <typename T>
T* XMLDocument::Pool<T>::Add() {
    if (used_ == BlockSize) {
        blocks_.emplace_back(new T[BlockSize]);
        used_ = 0;
    }
    return &blocks_.back()[used_++];
}

template <typename T>
void XMLDocument::Pool<T>::Clear() {
    blocks_.clear();
    used_ = BlockSize;
}

XMLDocument::XMLDocument() = default;

XMLDocument::XMLDocument(const char* text) {
    LoadText(text);
}

XMLDocument::~XMLDocument() = default;

void XMLDocument::Clear() {
    childPtrs_.clear();
    childKeys_.clear();
    variablePtrs_.clear();
    contentPtrs_.clear();
    elements_.Clear();
    variables_.Clear();
    contents_.Clear();
    doc_.reset();
}

bool XMLDocument::LoadText(const char* text) {
    Clear();
    status_ = StatusError;
    if (text == nullptr) return false;
    doc_.reset(new pugi::xml_document());
    // The bytes are taken as they are: no encoding detection or conversion.
    // Text that comes first in an element is stored in the element itself,
    // which saves a node per value.
    const size_t size = std::strlen(text);
    const pugi::xml_parse_result result = doc_->load_buffer(
        text, size, pugi::parse_default | pugi::parse_embed_pcdata, pugi::encoding_utf8);
    if (!result) {
        doc_.reset();
        return false;
    }
    if (!Build(text, size)) {  // cannot happen for a tree parsed from this text
        Clear();
        return false;
    }
    status_ = StatusOk;
    return true;
}

bool XMLDocument::IntegrityTest() const {
    return status_ == StatusOk && doc_ != nullptr && !childPtrs_.empty();
}

XMLElement* XMLDocument::GetRootElement() {
    return childPtrs_.empty() ? nullptr : childPtrs_[0];
}

namespace {

static_assert(std::is_trivially_copyable<pugi::xml_node>::value && sizeof(pugi::xml_node) == sizeof(void*),
              "pugi::xml_node is a plain node handle");
static_assert(std::is_trivially_copyable<pugi::xml_attribute>::value &&
                  sizeof(pugi::xml_attribute) == sizeof(void*),
              "pugi::xml_attribute is a plain attribute handle");

// The handle's node pointer, read without a library call: the tree walk
// below visits every node, and these tests run once per node and attribute.
pugi::xml_node_struct* Raw(const pugi::xml_node& n) {
    pugi::xml_node_struct* p;
    std::memcpy(&p, &n, sizeof p);
    return p;
}

pugi::xml_node Handle(pugi::xml_node_struct* p) {
    pugi::xml_node n;
    std::memcpy(static_cast<void*>(&n), &p, sizeof p);
    return n;
}

bool Exists(const pugi::xml_attribute& a) {
    void* p;
    std::memcpy(&p, &a, sizeof p);
    return p != nullptr;
}

}  // namespace

size_t CountChar(const char* text, size_t size, char c) {
    size_t n = 0;
    const char* end = text + size;
    for (const char* p = text; (p = static_cast<const char*>(std::memchr(p, c, size_t(end - p)))) != nullptr; ++p)
        ++n;
    return n;
}

// Mirrors the pugixml tree breadth first, walking it once; every lookup then
// runs over adjacent entries without allocating. Every element begins with a
// '<', every attribute has a '=', and every text ends before a '<' or at the
// end of the text: counting those characters bounds the pointer arrays, so
// they are reserved once and never move (reserved pages that stay unused
// are never touched).
bool XMLDocument::Build(const char* text, size_t size) {
    const size_t maxElements = CountChar(text, size, '<') + 1;
    const size_t maxVariables = CountChar(text, size, '=');
    const size_t maxContents = maxElements + 1;
    childPtrs_.reserve(maxElements);
    childKeys_.reserve(maxElements);
    variablePtrs_.reserve(maxVariables);
    contentPtrs_.reserve(maxContents);

    XMLElement* root = elements_.Add();
    root->nameKey_ = XMLNameKey("");
    root->node_ = Raw(*doc_);
    childPtrs_.push_back(root);
    childKeys_.push_back(root->nameKey_);

    for (size_t i = 0; i < childPtrs_.size(); ++i) {
        XMLElement* e = childPtrs_[i];
        const pugi::xml_node node = Handle(e->node_);

        e->variables_ = variablePtrs_.data() + variablePtrs_.size();
        for (pugi::xml_attribute a = node.first_attribute(); Exists(a); a = a.next_attribute()) {
            if (variablePtrs_.size() == maxVariables) return false;
            XMLVariable* v = variables_.Add();
            *v = XMLVariable(a.name(), a.value());
            variablePtrs_.push_back(v);
            ++e->variableCount_;
        }

        e->children_ = childPtrs_.data() + childPtrs_.size();
        e->childKeys_ = childKeys_.data() + childKeys_.size();
        e->contents_ = contentPtrs_.data() + contentPtrs_.size();
        const char* embedded = node.value();
        if (*embedded != '\0') {
            if (contentPtrs_.size() == maxContents) return false;
            XMLContent* t = contents_.Add();
            *t = XMLContent(embedded);
            contentPtrs_.push_back(t);
            ++e->contentCount_;
        }
        for (pugi::xml_node c = node.first_child(); Raw(c) != nullptr; c = c.next_sibling()) {
            const pugi::xml_node_type type = c.type();
            if (type == pugi::node_element) {
                if (childPtrs_.size() == maxElements) return false;
                XMLElement* child = elements_.Add();
                child->name_ = c.name();
                child->nameKey_ = XMLNameKey(child->name_);
                child->parent_ = e;
                child->node_ = Raw(c);
                childPtrs_.push_back(child);
                childKeys_.push_back(child->nameKey_);
                ++e->childCount_;
            } else if (type == pugi::node_pcdata || type == pugi::node_cdata) {
                if (contentPtrs_.size() == maxContents) return false;
                XMLContent* t = contents_.Add();
                *t = XMLContent(c.value());
                contentPtrs_.push_back(t);
                ++e->contentCount_;
            }
        }
    }
    return true;
}
