#include "setup/XMLNodeView.h"

#include <cstring>
#include <pugixml.hpp>

#include "setup/XMLNameKey.h"

namespace {

pugi::xml_node PugiNode(pugi::xml_node_struct* n) { return pugi::xml_node(n); }

// The element itself or the next element among its following siblings.
XMLNodeView ElementFrom(pugi::xml_node n) {
    while (n && n.type() != pugi::node_element) n = n.next_sibling();
    return XMLNodeView(n.internal_object());
}

}  // namespace

const char* XMLNodeView::GetName() const { return node_ ? PugiNode(node_).name() : ""; }

bool XMLNodeView::NameIs(const char* name) const { return name != nullptr && std::strcmp(GetName(), name) == 0; }

bool XMLNodeView::NameIsNoCase(const char* name) const { return name != nullptr && XMLSameNoCase(GetName(), name); }

const char* XMLNodeView::GetFirstContentText() const {
    if (node_ == nullptr) return nullptr;
    const pugi::xml_node node = PugiNode(node_);
    const char* embedded = node.value();
    if (*embedded != '\0') return embedded;
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        const pugi::xml_node_type type = c.type();
        if (type == pugi::node_pcdata || type == pugi::node_cdata) return c.value();
    }
    return nullptr;
}

const char* XMLNodeView::GetVariableValue(const char* name) const {
    if (node_ == nullptr || name == nullptr) return nullptr;
    for (pugi::xml_attribute a = PugiNode(node_).first_attribute(); a; a = a.next_attribute())
        if (std::strcmp(a.name(), name) == 0) return a.value();
    return nullptr;
}

XMLNodeView XMLNodeView::FirstChild() const {
    return node_ ? ElementFrom(PugiNode(node_).first_child()) : XMLNodeView();
}

XMLNodeView XMLNodeView::NextSibling() const {
    return node_ ? ElementFrom(PugiNode(node_).next_sibling()) : XMLNodeView();
}

XMLNodeView XMLNodeView::FindChild(const char* name) const {
    if (name == nullptr) return XMLNodeView();
    for (XMLNodeView c = FirstChild(); c; c = c.NextSibling())
        if (std::strcmp(c.GetName(), name) == 0) return c;
    return XMLNodeView();
}

XMLNodeView XMLNodeView::FindChildNoCase(const char* name) const {
    if (name == nullptr) return XMLNodeView();
    for (XMLNodeView c = FirstChild(); c; c = c.NextSibling())
        if (XMLSameNoCase(c.GetName(), name)) return c;
    return XMLNodeView();
}

const char* XMLNodeView::GetChildTextNoCase(const char* name, bool* present) const {
    const XMLNodeView c = FindChildNoCase(name);
    if (present != nullptr) *present = static_cast<bool>(c);
    return c.GetFirstContentText();
}
