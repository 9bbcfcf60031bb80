#include "setup/XMLDocument.h"

#include <cstring>
#include <new>
#include <type_traits>
#include <pugixml.hpp>

#include "setup/XMLNameKey.h"

template <typename T>
T* XMLDocument::Pool<T>::Add() {
    static_assert(std::is_trivially_destructible<T>::value, "pooled objects are released without destructors");
    if (count_ % BlockSize == 0 && count_ / BlockSize == blocks_.size()) {
        blocks_.reserve(blocks_.size() + 1);  // push_back cannot fail and lose the block
        blocks_.push_back(::operator new(sizeof(T) * BlockSize));
    }
    T* slot = static_cast<T*>(blocks_.back()) + count_ % BlockSize;
    ++count_;
    return new (slot) T();
}

template <typename T>
void XMLDocument::Pool<T>::Clear() {
    for (void* b : blocks_) ::operator delete(b);
    blocks_.clear();
    count_ = 0;
}

template <typename T>
void XMLDocument::RunPool<T>::Grow() {
    const size_t run = used_ - start_;
    const size_t capacity = run * 2 > BlockSize ? run * 2 : BlockSize;
    blocks_.reserve(blocks_.size() + 1);  // push_back cannot fail and lose the block
    T* block = static_cast<T*>(::operator new(sizeof(T) * capacity));
    if (run > 0) std::memcpy(static_cast<void*>(block), block_ + start_, sizeof(T) * run);
    blocks_.push_back(block);
    block_ = block;
    capacity_ = capacity;
    used_ = run;
    start_ = 0;
}

template <typename T>
void XMLDocument::RunPool<T>::Clear() {
    for (T* b : blocks_) ::operator delete(b);
    blocks_.clear();
    block_ = nullptr;
    capacity_ = used_ = start_ = 0;
}

XMLDocument::XMLDocument() = default;

XMLDocument::XMLDocument(const char* text) {
    LoadText(text);
}

XMLDocument::~XMLDocument() { Clear(); }

void XMLDocument::Clear() {
    childRuns_.Clear();
    keyRuns_.Clear();
    variableRuns_.Clear();
    contentRuns_.Clear();
    elements_.Clear();
    variables_.Clear();
    contents_.Clear();
    doc_.reset();
    text_.reset();
    textLength_ = 0;
}

namespace {

// The bytes are taken as they are: no encoding detection or conversion.
// Text that comes first in an element is stored in the element itself,
// which saves a node per value.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_embed_pcdata;
// XMLNodeView tells elements from text by their names: no other node may
// have one.
static_assert((kParseOptions & (pugi::parse_declaration | pugi::parse_pi)) == 0,
              "only elements have names in the parsed tree");

// The handle's node pointer, read without a library call: the tree walk
// below visits every node, and these tests run once per node and attribute.
pugi::xml_node_struct* Raw(const pugi::xml_node& n) { return XMLNodeView::Raw(n); }
bool Exists(const pugi::xml_attribute& a) { return XMLNodeView::Exists(a); }

pugi::xml_node Handle(pugi::xml_node_struct* p) { return XMLNodeView::Handle(p); }

}  // namespace

bool XMLDocument::LoadText(const char* text) {
    Clear();
    status_ = StatusError;
    if (text == nullptr) return false;
    doc_.reset(new pugi::xml_document());
    const pugi::xml_parse_result result =
        doc_->load_buffer(text, std::strlen(text), kParseOptions, pugi::encoding_utf8);
    return Finish(static_cast<bool>(result));
}

bool XMLDocument::LoadText(std::string&& text) {
    Text buffer(static_cast<char*>(std::malloc(text.size() + 1)));
    if (buffer == nullptr) throw std::bad_alloc();
    std::memcpy(buffer.get(), text.c_str(), text.size() + 1);
    return LoadBuffer(std::move(buffer), text.size());
}

bool XMLDocument::LoadBuffer(Text text, size_t size) {
    if (text == nullptr) return LoadBuffer(nullptr, 0, 0);
    text[size] = '\0';
    // Parsed up to the first zero byte, as the C-string form is.
    const size_t length = std::strlen(text.get());
    return LoadBuffer(std::move(text), size, length);
}

bool XMLDocument::LoadBuffer(Text text, size_t size, size_t length) {
    Clear();
    status_ = StatusError;
    if (text == nullptr) return false;
    text_ = std::move(text);
    text_[size] = '\0';
    doc_.reset(new pugi::xml_document());
    textLength_ = length;
    const pugi::xml_parse_result result =
        doc_->load_buffer_inplace(text_.get(), textLength_, kParseOptions, pugi::encoding_utf8);
    return Finish(static_cast<bool>(result));
}

bool XMLDocument::Finish(bool parsed) {
    if (!parsed) {
        Clear();
        return false;
    }
    Build();
    status_ = StatusOk;
    return true;
}

unsigned XMLDocument::ParseOptions() { return kParseOptions; }

bool XMLDocument::IntegrityTest() const {
    return status_ == StatusOk && doc_ != nullptr && elements_.Count() > 0;
}

XMLElement* XMLDocument::GetRootElement() {
    return elements_.Count() == 0 ? nullptr : elements_.At(0);
}


// Only the root is made here; every other element takes its children,
// attributes and contents from its node the first time they are asked for
// (Expand), so parts of the document that nobody reads cost nothing, and the
// nodes are read in the order of use, typically the order of the text.
void XMLDocument::Build() {
    XMLElement* root = elements_.Add();
    root->nameKey_ = XMLNameKey("");
    root->node_ = Raw(*doc_);
    root->document_ = this;
}

// Fills one element from its node: attributes, contents and the child
// elements (not yet expanded themselves), each group as one adjacent run.
void XMLDocument::Expand(XMLElement* e) {
    if (e->expanded_) return;
    e->expanded_ = true;
    const pugi::xml_node node = Handle(e->node_);

    variableRuns_.Begin();
    for (pugi::xml_attribute a = node.first_attribute(); Exists(a); a = a.next_attribute()) {
        XMLVariable* v = variables_.Add();
        *v = XMLVariable(a.name(), a.value());
        variableRuns_.Push(v);
        ++e->variableCount_;
    }
    e->variables_ = variableRuns_.Run();

    contentRuns_.Begin();
    childRuns_.Begin();
    keyRuns_.Begin();
    const char* embedded = node.value();  // text placed first in the element
    if (*embedded != '\0') {
        XMLContent* t = contents_.Add();
        *t = XMLContent(embedded);
        contentRuns_.Push(t);
        ++e->contentCount_;
    }
    for (pugi::xml_node c = node.first_child(); Raw(c) != nullptr; c = c.next_sibling()) {
        const pugi::xml_node_type type = c.type();
        if (type == pugi::node_element) {
            XMLElement* child = elements_.Add();
            child->name_ = c.name();
            child->nameKey_ = XMLNameKey(child->name_);
            child->parent_ = e;
            child->node_ = Raw(c);
            child->document_ = this;
            childRuns_.Push(child);
            keyRuns_.Push(child->nameKey_);
            ++e->childCount_;
        } else if (type == pugi::node_pcdata || type == pugi::node_cdata) {
            XMLContent* t = contents_.Add();
            *t = XMLContent(c.value());
            contentRuns_.Push(t);
            ++e->contentCount_;
        }
    }
    e->children_ = childRuns_.Run();
    e->childKeys_ = keyRuns_.Run();
    e->contents_ = contentRuns_.Run();
}
