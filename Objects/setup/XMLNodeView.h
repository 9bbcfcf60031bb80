// A read-only look at one element of a parsed XMLDocument, straight in the
// parsed tree: no XMLElement is made for it or for its children. Meant for
// the many small elements that are read once (the values of a channel
// element, its storage descriptions). Lookups behave as XMLElement's do.
// Valid while the document lives; a default view is no element.
#ifndef QX_XMLNODEVIEW_H
#define QX_XMLNODEVIEW_H

#include <cstring>
#include <type_traits>
#include <pugixml.hpp>

#include "setup/XMLNameKey.h"

static_assert(std::is_trivially_copyable<pugi::xml_node>::value && sizeof(pugi::xml_node) == sizeof(void*),
              "pugi::xml_node is a plain node handle");
static_assert(std::is_trivially_copyable<pugi::xml_attribute>::value &&
                  sizeof(pugi::xml_attribute) == sizeof(void*),
              "pugi::xml_attribute is a plain attribute handle");

class XMLNodeView {
public:
    XMLNodeView() = default;
    explicit XMLNodeView(pugi::xml_node_struct* node) : node_(node) {}

    explicit operator bool() const { return node_ != nullptr; }
    bool operator==(const XMLNodeView& o) const { return node_ == o.node_; }
    pugi::xml_node_struct* Node() const { return node_; }

    // The element's name, "" for no element.
    const char* GetName() const {
        if (name_ == nullptr) name_ = node_ ? Pugi().name() : "";
        return name_;
    }
    bool NameIs(const char* name) const { return name != nullptr && XMLSame(GetName(), name); }
    // ASCII letters ignoring case.
    bool NameIsNoCase(const char* name) const { return name != nullptr && XMLSameNoCase(GetName(), name); }
    // Text of the first content (the text placed first in the element, else
    // the first character data child), or null when there is none.
    const char* GetFirstContentText() const;
    // Value of the attribute named exactly name, or null.
    const char* GetVariableValue(const char* name) const;
    // Whether the element has an attribute named exactly name.
    bool HasVariable(const char* name) const;

    // Child elements in document order. The views are read inline: the
    // setup model walks every element of a channel this way.
    XMLNodeView FirstChild() const { return node_ ? ElementFrom(Pugi().first_child()) : XMLNodeView(); }
    XMLNodeView NextSibling() const { return node_ ? ElementFrom(Pugi().next_sibling()) : XMLNodeView(); }
    // First child named name exactly / ignoring case; a default view when
    // there is none.
    XMLNodeView FindChild(const char* name) const;
    XMLNodeView FindChildNoCase(const char* name) const;
    // First content text of FindChildNoCase(name); *present (may be null)
    // tells whether that child exists.
    const char* GetChildTextNoCase(const char* name, bool* present) const;

    // The pointer a node or attribute handle holds, read without a library
    // call (the handles are plain pointers; XMLDocument checks that).
    static pugi::xml_node_struct* Raw(const pugi::xml_node& n) {
        pugi::xml_node_struct* p;
        std::memcpy(&p, &n, sizeof p);
        return p;
    }
    // The handle of a node pointer, made without a library call (pugixml's
    // constructors are not inline).
    static pugi::xml_node Handle(pugi::xml_node_struct* p) { return __builtin_bit_cast(pugi::xml_node, p); }
    static bool Exists(const pugi::xml_attribute& a) {
        void* p;
        std::memcpy(&p, &a, sizeof p);
        return p != nullptr;
    }

private:
    pugi::xml_node Pugi() const { return Handle(node_); }
    XMLNodeView(pugi::xml_node_struct* node, const char* name) : node_(node), name_(name) {}
    // The node itself or the next element among its following siblings.
    // With the document's parse options elements are the only nodes with a
    // name (no declarations or processing instructions are kept), so the
    // name, which the caller reads next, tells an element from text.
    static XMLNodeView ElementFrom(pugi::xml_node n) {
        for (; Raw(n) != nullptr; n = n.next_sibling()) {
            const char* name = n.name();
            if (*name != '\0') return XMLNodeView(Raw(n), name);
        }
        return XMLNodeView();
    }

    pugi::xml_node_struct* node_ = nullptr;
    mutable const char* name_ = nullptr;  // read on first use
};

inline const char* XMLNodeView::GetFirstContentText() const {
    if (node_ == nullptr) return nullptr;
    const pugi::xml_node node = Pugi();
    const char* embedded = node.value();
    if (*embedded != '\0') return embedded;
    for (pugi::xml_node c = node.first_child(); Raw(c) != nullptr; c = c.next_sibling()) {
        const pugi::xml_node_type type = c.type();
        if (type == pugi::node_pcdata || type == pugi::node_cdata) return c.value();
    }
    return nullptr;
}

// pugixml's lookup by name finds the first attribute of exactly that name
// in one call.
inline const char* XMLNodeView::GetVariableValue(const char* name) const {
    if (node_ == nullptr || name == nullptr) return nullptr;
    const pugi::xml_attribute a = Pugi().attribute(name);
    return Exists(a) ? a.value() : nullptr;
}

inline bool XMLNodeView::HasVariable(const char* name) const {
    return node_ != nullptr && name != nullptr && Exists(Pugi().attribute(name));
}

inline XMLNodeView XMLNodeView::FindChildNoCase(const char* name) const {
    if (name == nullptr) return XMLNodeView();
    for (XMLNodeView c = FirstChild(); c; c = c.NextSibling())
        if (XMLSameNoCase(c.GetName(), name)) return c;
    return XMLNodeView();
}

inline const char* XMLNodeView::GetChildTextNoCase(const char* name, bool* present) const {
    const XMLNodeView c = FindChildNoCase(name);
    if (present != nullptr) *present = static_cast<bool>(c);
    return c.GetFirstContentText();
}

#endif
