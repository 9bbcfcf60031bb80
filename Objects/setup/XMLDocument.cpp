#include "setup/XMLDocument.h"

#include <cstring>
#include <pugixml.hpp>

#include "setup/XMLNameKey.h"

XMLDocument::XMLDocument() = default;

XMLDocument::XMLDocument(const char* text) {
    LoadText(text);
}

XMLDocument::~XMLDocument() = default;

void XMLDocument::Clear() {
    elements_.clear();
    childPtrs_.clear();
    variables_.clear();
    variablePtrs_.clear();
    contents_.clear();
    contentPtrs_.clear();
    doc_.reset();
}

bool XMLDocument::LoadText(const char* text) {
    Clear();
    status_ = StatusError;
    if (text == nullptr) return false;
    doc_.reset(new pugi::xml_document());
    // The bytes are taken as they are: no encoding detection or conversion.
    const pugi::xml_parse_result result =
        doc_->load_buffer(text, std::strlen(text), pugi::parse_default, pugi::encoding_utf8);
    if (!result) {
        doc_.reset();
        return false;
    }
    Build();
    status_ = StatusOk;
    return true;
}

bool XMLDocument::IntegrityTest() const {
    return status_ == StatusOk && doc_ != nullptr && !elements_.empty();
}

XMLElement* XMLDocument::GetRootElement() {
    return elements_.empty() ? nullptr : &elements_[0];
}

static bool IsText(pugi::xml_node_type t) {
    return t == pugi::node_pcdata || t == pugi::node_cdata;
}

// Mirrors the pugixml tree in flat arrays, breadth first, so that the
// children, attributes and contents of one element are adjacent and every
// lookup walks contiguous memory without allocating.
void XMLDocument::Build() {
    size_t nElements = 1, nVariables = 0, nContents = 0;
    {
        pugi::xml_node n = doc_->first_child();
        while (n) {
            if (n.type() == pugi::node_element) {
                ++nElements;
                for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) ++nVariables;
            } else if (IsText(n.type())) {
                ++nContents;
            }
            // Depth-first walk without recursion.
            if (n.first_child()) {
                n = n.first_child();
            } else {
                while (n && !n.next_sibling()) n = n.parent();
                if (n) n = n.next_sibling();
            }
            if (n == *doc_) break;
        }
    }

    elements_.resize(nElements);
    childPtrs_.resize(nElements);
    variables_.resize(nVariables);
    variablePtrs_.resize(nVariables);
    contents_.resize(nContents);
    contentPtrs_.resize(nContents);

    elements_[0].node_ = doc_->internal_object();
    elements_[0].name_ = "";
    elements_[0].nameKey_ = XMLNameKey("");
    size_t nextElement = 1, nextVariable = 0, nextContent = 0;
    for (size_t i = 0; i < nextElement; ++i) {
        XMLElement& e = elements_[i];
        const pugi::xml_node node(e.node_);

        e.variables_ = variablePtrs_.data() + nextVariable;
        for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
            variables_[nextVariable] = XMLVariable(a.name(), a.value());
            variablePtrs_[nextVariable] = &variables_[nextVariable];
            ++nextVariable;
            ++e.variableCount_;
        }

        e.children_ = childPtrs_.data() + nextElement;
        e.contents_ = contentPtrs_.data() + nextContent;
        for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
            if (c.type() == pugi::node_element) {
                XMLElement& child = elements_[nextElement];
                child.node_ = c.internal_object();
                child.name_ = c.name();
                child.nameKey_ = XMLNameKey(child.name_);
                child.parent_ = &e;
                childPtrs_[nextElement] = &child;
                ++nextElement;
                ++e.childCount_;
            } else if (IsText(c.type())) {
                contents_[nextContent] = XMLContent(c.value());
                contentPtrs_[nextContent] = &contents_[nextContent];
                ++nextContent;
                ++e.contentCount_;
            }
        }
    }
}
