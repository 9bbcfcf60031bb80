# Builds the page into a C++ source: the HTML template with the charting
# library's script and styles and the page's own put in place of their
# markers, as one byte array.
#   cmake -DTEMPLATE=... -DAPP_JS=... -DAPP_CSS=... -DLIB_JS=... -DLIB_CSS=... -DOUT=... -P EmbedPage.cmake
file(READ ${TEMPLATE} html)
foreach(part LIB_CSS APP_CSS LIB_JS APP_JS)
  file(READ ${${part}} text)
  string(FIND "${html}" "@${part}@" at)
  if(at LESS 0)
    message(FATAL_ERROR "${TEMPLATE} has no marker @${part}@")
  endif()
  string(REPLACE "@${part}@" "${text}" html "${html}")
endforeach()
file(WRITE ${OUT}.html "${html}")
file(READ ${OUT}.html hex HEX)
string(LENGTH "${hex}" n)
math(EXPR bytes "${n} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," body "${hex}")
file(WRITE ${OUT}.tmp
  "// Generated from the viewer's page at build time; do not edit.\n"
  "#include \"viewer/PageAssets.h\"\n\n"
  "namespace qxview {\n\nnamespace {\nconst char kPage[] = {${body}};\n}  // namespace\n\n"
  "const std::string& PageHtml() {\n"
  "    static const std::string page(kPage, ${bytes});\n"
  "    return page;\n}\n\n}  // namespace qxview\n")
file(RENAME ${OUT}.tmp ${OUT})
