/*
 * Walks child elements in document order; the first exact, case-sensitive name match wins.
 */
#include "setup/XMLNodeView.h"

XMLNodeView XMLNodeView::FindChild(const char* name) const {
    if (name == nullptr) return XMLNodeView();
    for (XMLNodeView c = FirstChild(); c; c = c.NextSibling())
        if (std::strcmp(c.GetName(), name) == 0) return c;
    return XMLNodeView();
}
