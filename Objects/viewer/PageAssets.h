// The page, with its charting library and styles, built into the program at
// build time so that the viewer works offline.
#ifndef QXVIEW_PAGEASSETS_H
#define QXVIEW_PAGEASSETS_H

#include <string>

namespace qxview {

// The page's HTML; "__QX_NONCE__" marks where the nonce of its scripts and
// styles goes, "__QX_LISTINGS__" (once) where the recording's listings go.
const std::string& PageHtml();

}  // namespace qxview

#endif
