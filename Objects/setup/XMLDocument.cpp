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
    const pugi::xml_parse_result result = doc_->load_buffer(
        text, std::strlen(text), pugi::parse_default | pugi::parse_embed_pcdata, pugi::encoding_utf8);
    if (!result) {
        doc_.reset();
        return false;
    }
    Build();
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

// Where the children, attributes and contents of one element start in the
// pointer arrays while these still grow.
struct FirstIndex {
    uint32_t child;
    uint32_t variable;
    uint32_t content;
};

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

bool Exists(const pugi::xml_attribute& a) {
    void* p;
    std::memcpy(&p, &a, sizeof p);
    return p != nullptr;
}

}  // namespace

// Mirrors the pugixml tree breadth first, walking it once; every lookup then
// runs over adjacent entries without allocating.
void XMLDocument::Build() {
    std::vector<FirstIndex> first;
    std::vector<pugi::xml_node> nodes;  // pugixml node of each entry of childPtrs_
    XMLElement* root = elements_.Add();
    root->nameKey_ = XMLNameKey("");
    childPtrs_.push_back(root);
    childKeys_.push_back(root->nameKey_);
    nodes.push_back(*doc_);

    for (size_t i = 0; i < childPtrs_.size(); ++i) {
        XMLElement* e = childPtrs_[i];
        const pugi::xml_node node = nodes[i];
        e->node_ = Raw(node);
        first.push_back(FirstIndex{static_cast<uint32_t>(childPtrs_.size()),
                                   static_cast<uint32_t>(variablePtrs_.size()),
                                   static_cast<uint32_t>(contentPtrs_.size())});

        for (pugi::xml_attribute a = node.first_attribute(); Exists(a); a = a.next_attribute()) {
            XMLVariable* v = variables_.Add();
            *v = XMLVariable(a.name(), a.value());
            variablePtrs_.push_back(v);
            ++e->variableCount_;
        }

        const char* embedded = node.value();
        if (*embedded != '\0') {
            XMLContent* t = contents_.Add();
            *t = XMLContent(embedded);
            contentPtrs_.push_back(t);
            ++e->contentCount_;
        }
        for (pugi::xml_node c = node.first_child(); Raw(c) != nullptr; c = c.next_sibling()) {
            const pugi::xml_node_type type = c.type();
            if (type == pugi::node_element) {
                XMLElement* child = elements_.Add();
                child->name_ = c.name();
                child->nameKey_ = XMLNameKey(child->name_);
                child->parent_ = e;
                childPtrs_.push_back(child);
                childKeys_.push_back(child->nameKey_);
                nodes.push_back(c);
                ++e->childCount_;
            } else if (type == pugi::node_pcdata || type == pugi::node_cdata) {
                XMLContent* t = contents_.Add();
                *t = XMLContent(c.value());
                contentPtrs_.push_back(t);
                ++e->contentCount_;
            }
        }
    }

    for (size_t i = 0; i < childPtrs_.size(); ++i) {
        XMLElement* e = childPtrs_[i];
        e->children_ = childPtrs_.data() + first[i].child;
        e->childKeys_ = childKeys_.data() + first[i].child;
        e->variables_ = variablePtrs_.data() + first[i].variable;
        e->contents_ = contentPtrs_.data() + first[i].content;
    }
}
