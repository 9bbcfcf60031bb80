// A read-only look at one element of a parsed XMLDocument, straight in the
// parsed tree: no XMLElement is made for it or for its children. Meant for
// the many small elements that are read once (the values of a channel
// element, its storage descriptions). Lookups behave as XMLElement's do.
// Valid while the document lives; a default view is no element.
#ifndef QX_XMLNODEVIEW_H
#define QX_XMLNODEVIEW_H

namespace pugi {
struct xml_node_struct;
}

class XMLNodeView {
public:
    XMLNodeView() = default;
    explicit XMLNodeView(pugi::xml_node_struct* node) : node_(node) {}

    explicit operator bool() const { return node_ != nullptr; }
    bool operator==(const XMLNodeView& o) const { return node_ == o.node_; }
    pugi::xml_node_struct* Node() const { return node_; }

    // The element's name, "" for no element.
    const char* GetName() const;
    bool NameIs(const char* name) const;        // exact
    bool NameIsNoCase(const char* name) const;  // ASCII letters ignoring case
    // Text of the first content (the text placed first in the element, else
    // the first character data child), or null when there is none.
    const char* GetFirstContentText() const;
    // Value of the attribute named exactly name, or null.
    const char* GetVariableValue(const char* name) const;

    // Child elements in document order.
    XMLNodeView FirstChild() const;
    XMLNodeView NextSibling() const;
    // First child named name exactly / ignoring case; a default view when
    // there is none.
    XMLNodeView FindChild(const char* name) const;
    XMLNodeView FindChildNoCase(const char* name) const;
    // First content text of FindChildNoCase(name); *present (may be null)
    // tells whether that child exists.
    const char* GetChildTextNoCase(const char* name, bool* present) const;

private:
    pugi::xml_node_struct* node_ = nullptr;
};

#endif
