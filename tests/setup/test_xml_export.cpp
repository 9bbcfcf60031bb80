// Serialised elements: a document parsed where its text lies (the text
// taken over) or from a copy must give exactly what the XML library writes
// from its own tree, for every element of documents in any layout.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "setup/XMLDocument.h"

namespace {

const char* const kPrefix = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// What the library writes for each element, in document order, parsed as
// the document reader parses.
std::vector<std::string> LibraryTexts(const std::string& text) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_buffer(text.c_str(), text.size(), pugi::parse_default | pugi::parse_embed_pcdata,
                                pugi::encoding_utf8));
    std::vector<std::string> out;
    struct Walker : pugi::xml_tree_walker {
        std::vector<std::string>* out;
        bool for_each(pugi::xml_node& n) override {
            if (n.type() != pugi::node_element) return true;
            std::ostringstream s;
            n.print(s, "  ", pugi::format_raw, pugi::encoding_utf8);
            out->push_back(kPrefix + s.str());
            return true;
        }
    } w;
    w.out = &out;
    doc.traverse(w);
    return out;
}

void Collect(XMLElement* e, std::vector<XMLElement*>& out) {
    for (int i = 0; i < e->GetChildrenNum(); ++i) {
        out.push_back(e->GetChild(i));
        Collect(e->GetChild(i), out);
    }
}

// ExportAlloc of every element, the text taken over or parsed from a copy.
std::vector<std::string> ExportedTexts(const std::string& text, bool takeOver) {
    XMLDocument doc;
    EXPECT_TRUE(takeOver ? doc.LoadText(std::string(text)) : doc.LoadText(text.c_str()));
    std::vector<XMLElement*> elements;
    Collect(doc.GetRootElement(), elements);
    std::vector<std::string> out;
    for (XMLElement* e : elements) {
        char* t = e->ExportAlloc(kPrefix);
        out.push_back(t);
        delete[] t;
    }
    return out;
}

TEST(XmlExport, EveryElementGivesTheLibrarysText) {
    const std::string cases[] = {
        // compact, attributes, empty elements, nesting, name characters
        "<c a=\"1\" b=\"x y\"><n>t</n><e/><ns:x-y.z_1 k:v=\"2\"><d><d><d>deep</d></d></d></ns:x-y.z_1></c>",
        // indentation with spaces, tabs, line feeds and CR LF
        "<c>\n  <n>t</n>\n\t<m a=\"1\">\r\n    <k>v</k>\r\n  </m>\n</c>\n",
        // empty forms the writer shortens
        "<c><e></e><f>  \n </f><g /><h a=\"1\" /><i a=\"1\"></i></c>",
        // references in text and attributes
        "<c><t>&amp;&lt;&gt;&#65;&quot;&apos;</t><u a=\"&amp;&#x42;&lt;\"/><v>plain &amp; more</v></c>",
        // characters the writer escapes or keeps
        "<c><t>a > b</t><u a=\"a>b\"/><v>q\"'</v><w a=\"it's\"/></c>",
        // quoting and white space inside tags
        "<c><s a='single'/><t a = \"1\"/><u a=\"1\" >x</u><v>y</v ><w\ta=\"1\"/><x\na=\"2\"/></c>",
        // line ends and control characters in character data and attributes
        "<c><r>a\rb</r><s>a\r\nb</s><t>a\tb\nc</t><u a=\"t\tb\"/><v a=\"l\nf\"/><w>\x01</w><x a=\"\x02\"/></c>",
        // comments, processing instructions and CDATA sections
        "<c><m><!-- note -->x</m><p><?pi data?>y</p><d><![CDATA[a<b]]></d><e><![CDATA[]]></e></c>",
        // mixed content and white space around children
        "<c><m>x<b/>y</m><n> <b/> </n><o>  lead and trail  </o><p>x <b>y</b> z</p></c>",
        // bytes above 127 as they are
        "<c><t>Temp \xb0" "C</t><u a=\"\xc3\xa9\"/>\x7f</c>",
    };
    for (const std::string& body : cases) {
        for (const std::string& text : {body, "<?xml version=\"1.0\"?>\n" + body, "\xef\xbb\xbf" + body}) {
            SCOPED_TRACE(text);
            const std::vector<std::string> expected = LibraryTexts(text);
            ASSERT_FALSE(expected.empty());
            EXPECT_EQ(ExportedTexts(text, false), expected);
            EXPECT_EQ(ExportedTexts(text, true), expected);
        }
    }
}

// A text is parsed only up to its first zero byte, taken over or not.
TEST(XmlExport, TextEndsAtItsFirstZeroByte) {
    std::string text("<c><t>x</t></c>");
    text.push_back('\0');
    text += "<d/>";
    const std::vector<std::string> expected({std::string(kPrefix) + "<c><t>x</t></c>", std::string(kPrefix) + "<t>x</t>"});
    EXPECT_EQ(ExportedTexts(text, true), expected);
    EXPECT_EQ(ExportedTexts(text, false), expected);
}

}  // namespace
