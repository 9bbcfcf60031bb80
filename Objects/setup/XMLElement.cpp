#include "setup/XMLElement.h"

#include <cstring>
#include <pugixml.hpp>

#include "setup/QXIndexUtils.h"
#include "setup/XMLDocument.h"
#include "setup/XMLContent.h"
#include "setup/XMLNameKey.h"
#include "setup/XMLVariable.h"

namespace {

class StringWriter : public pugi::xml_writer {
public:
    explicit StringWriter(std::string& out) : out_(out) {}
    void write(const void* data, size_t size) override { out_.append(static_cast<const char*>(data), size); }

private:
    std::string& out_;
};

class CountingWriter : public pugi::xml_writer {
public:
    void write(const void*, size_t size) override { count += size; }
    size_t count = 0;
};

// Writes into a fixed buffer, dropping what does not fit (one byte is kept
// for the terminator).
class BoundedWriter : public pugi::xml_writer {
public:
    BoundedWriter(char* buffer, size_t size) : buffer_(buffer), room_(size - 1) {}
    void write(const void* data, size_t size) override {
        const size_t n = size < room_ - used ? size : room_ - used;
        std::memcpy(buffer_ + used, data, n);
        used += n;
    }
    size_t used = 0;

private:
    char* buffer_;
    size_t room_;
};

}  // namespace

void XMLElement::Expand() const {
    // Elements live in their document's pools as non-const objects.
    if (document_ != nullptr) document_->Expand(const_cast<XMLElement*>(this));
}

int XMLElement::GetElementName(char* buffer, int size) const {
    if (buffer != nullptr) CopyStr(buffer, name_, size);
    return LengthStr(name_);
}

bool XMLElement::NameIs(const char* name) const {
    return name != nullptr && XMLSame(name_, name);
}

bool XMLElement::NameIsNoCase(const char* name) const {
    return name != nullptr && XMLSameNoCase(name_, name);
}

int XMLElement::FindElement(const char* name) const {
    if (name == nullptr) return -1;
    Need();
    const uint32_t key = XMLNameKey(name);
    for (int i = 0; i < childCount_; ++i)
        if (childKeys_[i] == key && XMLSame(children_[i]->name_, name)) return i;
    return -1;
}

int XMLElement::FindElementNoCase(const char* name, int from) const {
    if (name == nullptr) return -1;
    if (from < 0) from = 0;
    Need();
    const uint32_t key = XMLNameKey(name);
    for (int i = from; i < childCount_; ++i)
        if (childKeys_[i] == key && XMLSameNoCase(children_[i]->name_, name)) return i;
    return -1;
}

namespace {

// First content text of a node, in the order Expand lists contents.
const char* FirstContentOf(const pugi::xml_node& node) {
    const char* embedded = node.value();
    if (*embedded != '\0') return embedded;
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        const pugi::xml_node_type type = c.type();
        if (type == pugi::node_pcdata || type == pugi::node_cdata) return c.value();
    }
    return nullptr;
}

// Child elements read from the tree before the element's own lists are
// made instead; beyond this the lists serve repeated lookups better.
constexpr int kTreeLookupChildren = 16;

}  // namespace

const char* XMLElement::GetChildTextNoCase(const char* name, bool* present) const {
    if (present != nullptr) *present = false;
    if (name == nullptr) return nullptr;
    if (!expanded_ && node_ != nullptr) {
        const pugi::xml_node node = XMLNodeView::Handle(node_);
        int seen = 0;
        pugi::xml_node c = node.first_child();
        for (; c && seen < kTreeLookupChildren; c = c.next_sibling()) {
            if (c.type() != pugi::node_element) continue;
            ++seen;
            if (!XMLSameNoCase(c.name(), name)) continue;
            if (present != nullptr) *present = true;
            return FirstContentOf(c);
        }
        if (!c) return nullptr;  // every child was looked at
    }
    const XMLElement* child = GetElementInSectionNoCase(name);
    if (child == nullptr) return nullptr;
    if (present != nullptr) *present = true;
    return child->GetFirstContentText();
}

XMLElement* XMLElement::GetElementInSection(const char* name) const {
    return GetChild(FindElement(name));
}

XMLElement* XMLElement::GetElementInSectionNoCase(const char* name) const {
    return GetChild(FindElementNoCase(name));
}

XMLVariable* XMLElement::FindVariable(const char* name) const {
    if (name == nullptr) return nullptr;
    Need();
    for (int i = 0; i < variableCount_; ++i)
        if (XMLSame(variables_[i]->GetName(), name)) return variables_[i];
    return nullptr;
}

const char* XMLElement::GetVariableValue(const char* name) const {
    if (name == nullptr) return nullptr;
    if (expanded_ || node_ == nullptr) {
        const XMLVariable* v = FindVariable(name);
        return v ? v->Value() : nullptr;
    }
    for (pugi::xml_attribute a = XMLNodeView::Handle(node_).first_attribute(); XMLNodeView::Exists(a); a = a.next_attribute())
        if (XMLSame(a.name(), name)) return a.value();
    return nullptr;
}

const char* XMLElement::GetFirstContentText() const {
    if (expanded_) return contentCount_ > 0 ? contents_[0]->Value() : nullptr;
    // Values are mostly read from leaf elements that nothing else asks
    // about, which then never need their own lists.
    return node_ == nullptr ? nullptr : FirstContentOf(XMLNodeView::Handle(node_));
}

static void PrintNode(pugi::xml_node_struct* node, bool indent, pugi::xml_writer& writer) {
    if (node == nullptr) return;
    const unsigned flags = indent ? pugi::format_indent : pugi::format_raw;
    pugi::xml_node(node).print(writer, "  ", flags, pugi::encoding_utf8);
}

// prefix followed by the node's text, in a new[] array the caller frees.
static char* PrintAlloc(pugi::xml_node_struct* node, bool indent, const char* prefix) {
    std::string out(prefix != nullptr ? prefix : "");
    StringWriter w(out);
    PrintNode(node, indent, w);
    char* text = new char[out.size() + 1];
    std::memcpy(text, out.c_str(), out.size() + 1);
    return text;
}

size_t XMLElement::MemoryUsage() const {
    CountingWriter w;
    PrintNode(node_, indentExport_, w);
    return w.count + 1;
}

size_t XMLElement::Export(char* buffer, size_t size) const {
    if (buffer == nullptr || size == 0) return 0;
    BoundedWriter w(buffer, size);
    PrintNode(node_, indentExport_, w);
    buffer[w.used] = '\0';
    return w.used;
}

std::string XMLElement::ExportToString() const {
    std::string out;
    StringWriter w(out);
    PrintNode(node_, indentExport_, w);
    return out;
}

bool XMLElement::SourceRangeOf(XMLNodeView n, size_t* begin, size_t* end) const {
    const char* base = document_ != nullptr ? document_->text_.get() : nullptr;
    if (base == nullptr || !n) return false;
    // Parsed in place, a name stays where it stood, right after its "<".
    const char* name = n.GetName();
    if (name <= base || name > base + document_->textLength_) return false;
    *begin = static_cast<size_t>(name - base) - 1;
    *end = document_->textLength_;
    for (pugi::xml_node a(n.Node()); XMLNodeView::Raw(a) != nullptr; a = a.parent()) {
        pugi::xml_node s = a.next_sibling();
        while (XMLNodeView::Raw(s) != nullptr && s.type() != pugi::node_element) s = s.next_sibling();
        if (XMLNodeView::Raw(s) != nullptr) {
            *end = static_cast<size_t>(s.name() - base) - 1;
            break;
        }
    }
    return true;
}

char* XMLElement::ExportNodeAlloc(XMLNodeView n, const char* prefix) { return PrintAlloc(n.Node(), false, prefix); }

char* XMLElement::ExportSourceAlloc(const char* text, size_t begin, size_t end, const char* prefix) {
    if (text == nullptr || end <= begin) return nullptr;
    // The range ends at an element's start or at the end of the text, so
    // after the element itself it holds only text and the closing tags of
    // its ancestors; parsing stops at the first of those with the element
    // complete.
    pugi::xml_document fragment;
    fragment.load_buffer(text + begin, end - begin, XMLDocument::ParseOptions() | pugi::parse_fragment,
                         pugi::encoding_utf8);
    pugi::xml_node e = fragment.first_child();
    while (XMLNodeView::Raw(e) != nullptr && e.type() != pugi::node_element) e = e.next_sibling();
    if (XMLNodeView::Raw(e) == nullptr) return nullptr;
    return PrintAlloc(XMLNodeView::Raw(e), false, prefix);
}

char* XMLElement::ExportAlloc(const char* prefix) const { return PrintAlloc(node_, indentExport_, prefix); }
