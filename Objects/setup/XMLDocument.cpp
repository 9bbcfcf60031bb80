#include "setup/XMLDocument.h"

#include <cstring>
#include <new>
#include <type_traits>
#include <pugixml.hpp>

#include "setup/XMLNameKey.h"

template <typename T>
T* XMLDocument::Pool<T>::Add() {
    static_assert(std::is_trivially_destructible<T>::value, "pooled objects are released without destructors");
    if (count_ % BlockSize == 0 && count_ / BlockSize == blocks_.size())
        blocks_.push_back(::operator new(sizeof(T) * BlockSize));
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

XMLDocument::~XMLDocument() = default;

void XMLDocument::Clear() {
    childRuns_.Clear();
    keyRuns_.Clear();
    variableRuns_.Clear();
    contentRuns_.Clear();
    elements_.Clear();
    variables_.Clear();
    contents_.Clear();
    doc_.reset();
    ReleaseText();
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
    return Finish(static_cast<bool>(result));
}

bool XMLDocument::LoadText(std::string&& text) {
    // The text is parsed up to its first zero byte, as the C-string form is.
    const bool ok = LoadText(text.c_str());
    if (ok) text_ = std::move(text);
    return ok;
}

void XMLDocument::ReleaseText() {
    std::string().swap(text_);
    std::string().swap(scratch_);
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

bool XMLDocument::IntegrityTest() const {
    return status_ == StatusOk && doc_ != nullptr && elements_.Count() > 0;
}

XMLElement* XMLDocument::GetRootElement() {
    return elements_.Count() == 0 ? nullptr : elements_.At(0);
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

// ---------------------------------------------------------------------------
// Export by copy
// ---------------------------------------------------------------------------

namespace {

// Byte classes of the copy check.
enum : uint8_t {
    kName = 1,      // part of an element or attribute name
    kText = 2,      // written as it is in character data
    kAttr = 4,      // written as it is in a "-quoted attribute value
    kNonSpace = 8,  // not XML white space
    kReturn = 16,   // carriage return
};

struct ByteClasses {
    uint8_t c[256];
    constexpr ByteClasses() : c() {
        for (int i = 0; i < 256; ++i) {
            uint8_t v = 0;
            const bool name = (i >= 'a' && i <= 'z') || (i >= 'A' && i <= 'Z') || (i >= '0' && i <= '9') ||
                              i == '_' || i == ':' || i == '.' || i == '-' || i >= 0x80;
            if (name) v |= kName;
            // Control characters other than tab and line feed are written as
            // character references, a carriage return was turned into a line
            // feed by the parser (white space alone is dropped, so a carriage
            // return is checked only in other character data), references
            // were replaced by their text and ">" is written as "&gt;".
            if ((i >= 0x20 || i == '\t' || i == '\n' || i == '\r') && i != '<' && i != '&' && i != '>') v |= kText;
            if (i == '\r') v |= kReturn;
            // In attributes white space became spaces and "<" is written as
            // "&lt;".
            if (i >= 0x20 && i != '"' && i != '<' && i != '&') v |= kAttr;
            if (i != ' ' && i != '\t' && i != '\n' && i != '\r') v |= kNonSpace;
            c[i] = v;
        }
    }
};
constexpr ByteClasses kClasses;

inline uint8_t ClassOf(const char* p) { return kClasses.c[static_cast<unsigned char>(*p)]; }

// Appends to out the compact serialisation of the element whose start tag
// begins at p, taken from its source bytes: the bytes themselves wherever
// they are already that form, with white-space-only character data left out
// (the parser drops it), "<a />" written "<a/>" and an element without
// content "<a/>". Returns false for anything the parser changes in other
// ways (references, carriage returns, comments, processing instructions,
// CDATA sections, single quotes, other white space in tags, characters that
// the writer escapes); the caller then writes from the tree.
bool AppendCompact(const char* p, std::string& out) {
    const char* seg = p;               // start of the bytes not yet appended
    const char* openEnd = nullptr;     // ">" of a start tag with nothing after it yet
    int depth = 0;
    for (;;) {
        // p is at "<".
        if (p[1] == '/') {
            const char* q = p + 2;
            while (ClassOf(q) & kName) ++q;
            if (q == p + 2 || *q != '>') return false;
            if (openEnd != nullptr) {
                // <a ...></a>: an element without content. When white space
                // after its start tag was left out, the tag's ">" was the
                // last byte appended.
                if (seg > openEnd)
                    out.pop_back();
                else
                    out.append(seg, static_cast<size_t>(openEnd - seg));
                out.append("/>", 2);
                seg = q + 1;
                openEnd = nullptr;
            }
            p = q + 1;
            if (--depth == 0) break;
        } else {
            const char* q = p + 1;
            while (ClassOf(q) & kName) ++q;
            if (q == p + 1) return false;  // "<!", "<?" or not a tag
            while (q[0] == ' ' && (ClassOf(q + 1) & kName)) {
                q += 2;
                while (ClassOf(q) & kName) ++q;
                if (q[0] != '=' || q[1] != '"') return false;
                q += 2;
                while (ClassOf(q) & kAttr) ++q;
                if (*q != '"') return false;
                ++q;
            }
            if (q[0] == ' ' && q[1] == '/' && q[2] == '>') {
                out.append(seg, static_cast<size_t>(q - seg));
                seg = ++q;
            }
            openEnd = nullptr;
            if (q[0] == '/' && q[1] == '>') {
                p = q + 2;
                if (depth == 0) break;
            } else if (q[0] == '>') {
                openEnd = q;
                p = q + 1;
                ++depth;
            } else {
                return false;
            }
        }
        // Character data up to the next tag.
        const char* t = p;
        uint8_t seen = 0;
        uint8_t c;
        while ((c = ClassOf(p)) & kText) {
            seen |= c;
            ++p;
        }
        if (*p != '<') return false;
        if (p != t) {
            if (seen & kNonSpace) {
                if (seen & kReturn) return false;
                openEnd = nullptr;
            } else {
                out.append(seg, static_cast<size_t>(t - seg));
                seg = p;
            }
        }
    }
    out.append(seg, static_cast<size_t>(p - seg));
    return true;
}

}  // namespace

char* XMLDocument::CopyCompact(pugi::xml_node_struct* node, const char* prefix) {
    if (text_.empty() || node == nullptr) return nullptr;
    const pugi::xml_node n = Handle(node);
    if (n.type() != pugi::node_element) return nullptr;
    // The offset of the element's name in the parsed text; the element's
    // bytes start one before it.
    const ptrdiff_t at = n.offset_debug();
    const char* name = n.name();
    const size_t nameLen = std::strlen(name);
    if (at < 1 || static_cast<size_t>(at) > text_.size() || nameLen > text_.size() - static_cast<size_t>(at))
        return nullptr;
    const char* start = text_.c_str() + at - 1;
    if (*start != '<' || std::memcmp(start + 1, name, nameLen) != 0 || (ClassOf(start + 1 + nameLen) & kName))
        return nullptr;
    scratch_.assign(prefix);
    if (!AppendCompact(start, scratch_)) return nullptr;
    char* out = new char[scratch_.size() + 1];
    std::memcpy(out, scratch_.c_str(), scratch_.size() + 1);
    return out;
}
