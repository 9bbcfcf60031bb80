// One element of an XMLDocument: name, parent, child elements, attributes
// (XMLVariable) and text contents (XMLContent). Owned by its document.
// Children, attributes and contents are taken from the parsed tree the first
// time any of them is asked for, so the accessors are not safe to call from
// several threads at once on the same document.
#ifndef QX_XMLELEMENT_H
#define QX_XMLELEMENT_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "setup/XMLNodeView.h"

class XMLVariable;
class XMLContent;
class XMLDocument;
namespace pugi {
struct xml_node_struct;
}

class XMLElement {
public:
    XMLElement() = default;

    // ---- name and parent ----
    const char* GetName() const { return name_; }
    // Copies the name into buffer (cut to size - 1 characters, always
    // terminated); returns the length of the full name. buffer may be null.
    int GetElementName(char* buffer, int size) const;
    bool NameIs(const char* name) const;        // exact
    bool NameIsNoCase(const char* name) const;  // ASCII letters ignoring case
    // Parent element; the root node for a top-level element; null for the root.
    XMLElement* GetParent() const { return parent_; }

    // ---- children, in document order ----
    int GetChildrenNum() const { return Need().childCount_; }
    XMLElement** GetChildren() const { return Need().children_; }
    XMLElement* GetChild(int i) const {
        const XMLElement& e = Need();
        return i >= 0 && i < e.childCount_ ? e.children_[i] : nullptr;
    }
    // Index of the first child whose name equals name exactly, or -1.
    int FindElement(const char* name) const;
    // The read-only tree never creates elements: same as FindElement.
    int FindElementZ(const char* name) const { return FindElement(name); }
    // Index of the first child at or after `from` whose name equals name
    // ignoring the case of ASCII letters, or -1.
    int FindElementNoCase(const char* name, int from = 0) const;
    // First child named exactly name, or null.
    XMLElement* GetElementInSection(const char* name) const;
    // First child whose name equals name ignoring case, or null.
    XMLElement* GetElementInSectionNoCase(const char* name) const;
    // Text of the first content of the first child whose name equals name
    // ignoring case; null when there is no such child or it has no content.
    // *present (may be null) tells whether the child exists. An element
    // with few children is read from the parsed tree without listing them.
    const char* GetChildTextNoCase(const char* name, bool* present) const;

    // ---- attributes ----
    int GetVariableNum() const { return Need().variableCount_; }
    XMLVariable** GetVariables() const { return Need().variables_; }
    XMLVariable* GetVariable(int i) const {
        const XMLElement& e = Need();
        return i >= 0 && i < e.variableCount_ ? e.variables_[i] : nullptr;
    }
    // Attribute named exactly name, or null.
    XMLVariable* FindVariable(const char* name) const;
    XMLVariable* FindVariableZ(const char* name) const { return FindVariable(name); }
    // Value of the attribute named exactly name, or null; read from the
    // parsed tree when the element's lists are not made yet.
    const char* GetVariableValue(const char* name) const;

    // ---- text contents (character data directly inside the element) ----
    int GetContentsNum() const { return Need().contentCount_; }
    XMLContent** GetContents() const { return Need().contents_; }
    XMLContent* GetContent(int i) const {
        const XMLElement& e = Need();
        return i >= 0 && i < e.contentCount_ ? e.contents_[i] : nullptr;
    }
    // Text of the first content, or null when the element has none.
    const char* GetFirstContentText() const;

    // The element in the parsed tree, for reads that need no XMLElement.
    XMLNodeView View() const { return XMLNodeView(node_); }

    // ---- serialisation of the element with its subtree ----
    // indent = true: one element per line, indented; false (default): compact.
    void SetExportFormatting(bool indent) { indentExport_ = indent; }
    // A size (terminator included) that the exported text does not exceed.
    size_t MemoryUsage() const;
    // Writes the text into buffer, cut to size - 1 characters and terminated;
    // returns the characters written (terminator excluded).
    size_t Export(char* buffer, size_t size) const;
    std::string ExportToString() const;
    // prefix followed by the exported text, in a new[] array the caller frees.
    char* ExportAlloc(const char* prefix) const;

    // ---- the element in its source text ----
    // For a document loaded with LoadBuffer: *begin is the offset of the
    // element's "<" in the text, *end that of the first element after its
    // subtree (the text's length when none follows). Returns false, and
    // changes nothing, for a document that keeps no text.
    bool SourceRange(size_t* begin, size_t* end) const { return SourceRangeOf(View(), begin, end); }
    // The same for any element n of this element's document.
    bool SourceRangeOf(XMLNodeView n, size_t* begin, size_t* end) const;
    // What ExportAlloc gives for the element n (compact form).
    static char* ExportNodeAlloc(XMLNodeView n, const char* prefix);
    // What ExportAlloc(prefix) gives for the element at text[begin, end) as
    // SourceRange found it, from an unchanged copy of the text once the
    // document is gone: the range is parsed again as a fragment and its
    // first element exported. Null when the range holds no element.
    static char* ExportSourceAlloc(const char* text, size_t begin, size_t end, const char* prefix);

private:
    friend class XMLDocument;

    // This element with its children, attributes and contents in place.
    const XMLElement& Need() const {
        if (!expanded_) Expand();
        return *this;
    }
    void Expand() const;

    const char* name_ = "";
    uint32_t nameKey_ = 0;  // case-folded hash of the name, for fast lookups
    int childCount_ = 0;
    int variableCount_ = 0;
    int contentCount_ = 0;
    bool indentExport_ = false;
    bool expanded_ = false;
    XMLDocument* document_ = nullptr;
    XMLElement* parent_ = nullptr;
    XMLElement** children_ = nullptr;
    const uint32_t* childKeys_ = nullptr;  // name keys of the children, adjacent
    XMLVariable** variables_ = nullptr;
    XMLContent** contents_ = nullptr;
    pugi::xml_node_struct* node_ = nullptr;
};

#endif
