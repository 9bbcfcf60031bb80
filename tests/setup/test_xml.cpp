// The XML tree the setup model reads: parsing, navigation, lookups by name,
// attributes, text contents and serialisation.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "setup/XMLDocument.h"

namespace {

// Parses XML texts and checks the resulting tree by walking it, looking up names, reading
// attributes and contents, and writing it back out as text. The fixture loads the sample below and
// keeps pointers to its root and three nested elements, from which its tests navigate. The other
// tests build their own documents to cover raw bytes, failed parses, reloads, large trees and the
// order of access. Elements are reached through the document, starting at a nameless root that
// sits above the top-level element.
const char* kDoc =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<System>\n"
    "  <VelocantSetup Version=\"3\">\n"
    "    <Devices><SampleRate>2000</SampleRate></Devices>\n"
    "    <Channel Index=\"AI;0\" index=\"lower\">\n"
    "      <Name>first</Name>\n"
    "      <name>second</name>\n"
    "      <NAME>third</NAME>\n"
    "      <Empty/>\n"
    "      <Blank>   </Blank>\n"
    "      <Escaped>a &lt; b &amp; c</Escaped>\n"
    "      <Data><![CDATA[x<y]]></Data>\n"
    "      <Mixed>one<Sub/>two</Mixed>\n"
    "    </Channel>\n"
    "  </VelocantSetup>\n"
    "  <ProjectSetup/>\n"
    "</System>\n";

// GoogleTest builds a new fixture object for each test, so a change one test makes, such as
// switching on export formatting, does not reach the next.
class XmlTree : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the four
        // pointers without checking them for null.
        ASSERT_TRUE(doc.LoadText(kDoc));
        ASSERT_EQ(doc.ParseStatus(), XMLDocument::StatusOk);
        ASSERT_TRUE(doc.IntegrityTest());
        root = doc.GetRootElement();
        ASSERT_NE(root, nullptr);
        system = root->GetElementInSection("System");
        ASSERT_NE(system, nullptr);
        setup = system->GetElementInSection("VelocantSetup");
        ASSERT_NE(setup, nullptr);
        channel = setup->GetElementInSection("Channel");
        ASSERT_NE(channel, nullptr);
    }

    // The pointers below lead into this document's tree. Loading another text replaces that tree,
    // so a test that reloads must fetch them again.
    XMLDocument doc;
    XMLElement* root = nullptr;
    XMLElement* system = nullptr;
    XMLElement* setup = nullptr;
    XMLElement* channel = nullptr;
};

TEST_F(XmlTree, RootParentsAndChildrenInOrder) {
    EXPECT_EQ(root->GetParent(), nullptr);
    // Only System counts; the XML declaration before it does not appear as a child.
    EXPECT_EQ(root->GetChildrenNum(), 1);
    EXPECT_EQ(system->GetParent(), root);
    EXPECT_EQ(setup->GetParent(), system);
    EXPECT_EQ(channel->GetParent(), setup);

    ASSERT_EQ(system->GetChildrenNum(), 2);
    EXPECT_STREQ(system->GetChild(0)->GetName(), "VelocantSetup");
    EXPECT_STREQ(system->GetChildren()[1]->GetName(), "ProjectSetup");
    // With two children the valid indexes are 0 and 1; outside them the result is null on either
    // side.
    EXPECT_EQ(system->GetChild(2), nullptr);
    EXPECT_EQ(system->GetChild(-1), nullptr);

    // Document order, which the index-based lookups in the other tests rely on: the three
    // spellings of "name" sit at 0 to 2 and Mixed is last at 7.
    const char* order[] = {"Name", "name", "NAME", "Empty", "Blank", "Escaped", "Data", "Mixed"};
    ASSERT_EQ(channel->GetChildrenNum(), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_STREQ(channel->GetChild(i)->GetName(), order[i]) << i;
        EXPECT_EQ(channel->GetChild(i)->GetParent(), channel);
    }
}

TEST_F(XmlTree, ExactAndCaseInsensitiveChildLookups) {
    // Exact lookups tell names apart that differ only in letter case.
    EXPECT_EQ(channel->FindElement("Name"), 0);
    EXPECT_EQ(channel->FindElement("name"), 1);
    EXPECT_EQ(channel->FindElement("NAME"), 2);
    EXPECT_EQ(channel->FindElement("nAmE"), -1);
    EXPECT_EQ(channel->FindElementZ("name"), 1);
    EXPECT_STREQ(channel->GetElementInSection("NAME")->GetFirstContentText(), "third");
    // One letter too few and one too many: the whole name has to match, not just a prefix in
    // either direction.
    EXPECT_EQ(channel->GetElementInSection("Nam"), nullptr);
    EXPECT_EQ(channel->GetElementInSection("Names"), nullptr);
    EXPECT_EQ(channel->GetElementInSection(""), nullptr);

    // Case-insensitive lookups take the first match, or the first from an index.
    EXPECT_EQ(channel->FindElementNoCase("nAmE"), 0);
    // The start index is itself examined, so a search from 1 returns 1. From 3 nothing is left, as
    // the matches are at 0, 1 and 2.
    EXPECT_EQ(channel->FindElementNoCase("name", 1), 1);
    EXPECT_EQ(channel->FindElementNoCase("name", 2), 2);
    EXPECT_EQ(channel->FindElementNoCase("name", 3), -1);
    EXPECT_EQ(channel->FindElementNoCase("mixed"), 7);
    EXPECT_EQ(channel->FindElementNoCase("missing"), -1);
    EXPECT_STREQ(channel->GetElementInSectionNoCase("escaped")->GetName(), "Escaped");
    EXPECT_EQ(channel->GetElementInSectionNoCase("Escape"), nullptr);

    EXPECT_TRUE(channel->NameIs("Channel"));
    EXPECT_FALSE(channel->NameIs("channel"));
    EXPECT_TRUE(channel->NameIsNoCase("cHANNEL"));
    EXPECT_FALSE(channel->NameIsNoCase("Channels"));
}

TEST_F(XmlTree, Attributes) {
    // XML names are case-sensitive, so Index and index are two separate attributes of one element.
    ASSERT_EQ(channel->GetVariableNum(), 2);
    XMLVariable* index = channel->FindVariable("Index");
    ASSERT_NE(index, nullptr);
    EXPECT_STREQ(index->Value(), "AI;0");
    EXPECT_STREQ(channel->FindVariableZ("index")->Value(), "lower");  // names compared exactly
    EXPECT_EQ(channel->FindVariable("INDEX"), nullptr);
    EXPECT_EQ(channel->GetVariables()[1], channel->GetVariable(1));
    EXPECT_STREQ(channel->GetVariable(0)->GetName(), "Index");
    EXPECT_EQ(channel->GetVariable(2), nullptr);

    // The return value is the full length without the terminator, whatever the buffer holds. A
    // null buffer of size 0 thus asks for the length alone, and a result not below the buffer size
    // means the copy was cut.
    EXPECT_EQ(index->GetValue(nullptr, 0), 4);
    char cut[3];
    EXPECT_EQ(index->GetValue(cut, sizeof cut), 4);
    EXPECT_STREQ(cut, "AI");

    EXPECT_EQ(setup->GetVariableNum(), 1);
    EXPECT_EQ(system->GetVariableNum(), 0);
    EXPECT_EQ(system->FindVariable("Version"), nullptr);
}

TEST_F(XmlTree, TextContents) {
    XMLElement* name = channel->GetChild(0);
    ASSERT_EQ(name->GetContentsNum(), 1);
    EXPECT_STREQ(name->GetContents()[0]->Value(), "first");
    char buf[4];
    // Same contract as for attributes: four bytes take "fir" and the terminator, while 5 is still
    // returned.
    EXPECT_EQ(name->GetContent(0)->GetValue(buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "fir");
    EXPECT_EQ(name->GetContent(0)->GetValue(nullptr, 0), 5);

    EXPECT_EQ(channel->GetElementInSection("Empty")->GetContentsNum(), 0);
    EXPECT_EQ(channel->GetElementInSection("Empty")->GetFirstContentText(), nullptr);
    EXPECT_EQ(channel->GetElementInSection("Blank")->GetContentsNum(), 0);  // whitespace only
    // Entities arrive decoded and CDATA arrives without its wrapper, so callers read both as plain
    // text.
    EXPECT_STREQ(channel->GetElementInSection("Escaped")->GetFirstContentText(), "a < b & c");
    EXPECT_STREQ(channel->GetElementInSection("Data")->GetFirstContentText(), "x<y");

    XMLElement* mixed = channel->GetElementInSection("Mixed");
    // The child element splits the text in two. The pieces keep their order as contents, while Sub
    // is counted only among the children.
    ASSERT_EQ(mixed->GetContentsNum(), 2);
    EXPECT_STREQ(mixed->GetContent(0)->Value(), "one");
    EXPECT_STREQ(mixed->GetContent(1)->Value(), "two");
    EXPECT_EQ(mixed->GetChildrenNum(), 1);
    EXPECT_EQ(mixed->GetContent(2), nullptr);

    // The element holding only children has no contents of its own.
    EXPECT_EQ(channel->GetContentsNum(), 0);
}

TEST_F(XmlTree, ElementName) {
    char buf[5];
    // Five bytes hold four letters and the terminator; 13 is the length of the full name.
    EXPECT_EQ(setup->GetElementName(buf, sizeof buf), 13);
    EXPECT_STREQ(buf, "Velo");
    EXPECT_EQ(setup->GetElementName(nullptr, 0), 13);
    EXPECT_STREQ(root->GetName(), "");
}

TEST_F(XmlTree, ExportRoundTripsTheSubtree) {
    const std::string text = channel->ExportToString();
    XMLDocument again;
    ASSERT_TRUE(again.LoadText(text.c_str())) << text;
    // The exported element becomes the top-level element of the new text, so it is the first child
    // of the new root.
    XMLElement* top = again.GetRootElement()->GetChild(0);
    ASSERT_NE(top, nullptr);
    EXPECT_STREQ(top->GetName(), "Channel");
    EXPECT_STREQ(top->FindVariable("Index")->Value(), "AI;0");
    ASSERT_EQ(top->GetChildrenNum(), 8);
    EXPECT_STREQ(top->GetElementInSection("Escaped")->GetFirstContentText(), "a < b & c");
    // This holds only if the export escapes or wraps the '<' again; written raw, it would break
    // the second parse.
    EXPECT_STREQ(top->GetElementInSection("Data")->GetFirstContentText(), "x<y");
    EXPECT_EQ(text.find("<?xml"), std::string::npos);  // the element only, no declaration

    // MemoryUsage bounds the text; Export fills a buffer of that size exactly.
    const size_t need = channel->MemoryUsage();
    // The size includes the terminator, hence one more than the text length, while Export returns
    // the count without it.
    EXPECT_EQ(need, text.size() + 1);
    std::string buf(need, 'x');
    EXPECT_EQ(channel->Export(&buf[0], need), text.size());
    // Going through c_str() stops at the terminator; buf itself is one character longer than the
    // text and would not compare equal.
    EXPECT_EQ(std::string(buf.c_str()), text);

    // A smaller buffer receives a cut, terminated text.
    char small[10];
    std::memset(small, 'x', sizeof small);
    // Ten bytes hold nine characters and the terminator. Unlike GetValue, Export returns what it
    // wrote and not the full length, so the result alone does not reveal a cut.
    EXPECT_EQ(channel->Export(small, sizeof small), 9u);
    EXPECT_EQ(std::string(small), text.substr(0, 9));

    const char* decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    // The prefix goes in front unchanged, with no line break added, and the caller releases the
    // array with delete[].
    char* withPrefix = channel->ExportAlloc(decl);
    EXPECT_EQ(std::string(withPrefix), std::string(decl) + text);
    delete[] withPrefix;

    // Switched on last, because the comparisons above expect the unformatted text and this setting
    // adds line breaks.
    channel->SetExportFormatting(true);
    const std::string indented = channel->ExportToString();
    EXPECT_NE(indented.find('\n'), std::string::npos);
    XMLDocument third;
    EXPECT_TRUE(third.LoadText(indented.c_str()));
}

TEST(XmlDocument, BytesAreKeptAsGiven) {
    XMLDocument doc;
    // The literal is split because a hex escape takes every hex digit that follows; without the
    // split, the C would become part of the escape.
    ASSERT_TRUE(doc.LoadText("<a><n>Temp \xb0" "C</n></a>"));  // a Latin-1 byte, not UTF-8
    XMLElement* n = doc.GetRootElement()->GetChild(0)->GetElementInSection("n");
    ASSERT_NE(n, nullptr);
    EXPECT_STREQ(n->GetFirstContentText(), "Temp \xb0" "C");

    // A leading UTF-8 byte order mark is not part of the document.
    ASSERT_TRUE(doc.LoadText("\xEF\xBB\xBF<?xml version=\"1.0\"?><System/>"));
    ASSERT_EQ(doc.GetRootElement()->GetChildrenNum(), 1);
    EXPECT_STREQ(doc.GetRootElement()->GetChild(0)->GetName(), "System");
}

TEST(XmlDocument, TextsThatDoNotParse) {
    // In order: crossed end tags, no text at all, text without an element, a missing end tag and
    // an attribute value whose quote never closes.
    const char* bad[] = {"<a><b></a>", "", "just text", "<a>", "<a x=\"1></a>"};
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        XMLDocument doc;
        EXPECT_FALSE(doc.LoadText(text));
        EXPECT_EQ(doc.ParseStatus(), XMLDocument::StatusError);
        EXPECT_FALSE(doc.IntegrityTest());
        // After a failed load there is no root, so callers must check the result before they
        // navigate.
        EXPECT_EQ(doc.GetRootElement(), nullptr);
    }
    XMLDocument doc;
    EXPECT_FALSE(doc.IntegrityTest());  // nothing loaded yet
    EXPECT_FALSE(doc.LoadText(nullptr));
    EXPECT_EQ(doc.ParseStatus(), XMLDocument::StatusError);
}

TEST(XmlDocument, ReloadReplacesTheTree) {
    // The constructor parses its text at once, so no separate LoadText is needed.
    XMLDocument doc("<first><x/></first>");
    ASSERT_TRUE(doc.IntegrityTest());
    ASSERT_TRUE(doc.LoadText("<second/>"));
    XMLElement* root = doc.GetRootElement();
    ASSERT_EQ(root->GetChildrenNum(), 1);
    EXPECT_STREQ(root->GetChild(0)->GetName(), "second");
    EXPECT_EQ(root->GetChild(0)->GetChildrenNum(), 0);

    // A failed load also discards the tree that was there: "second" is gone and not kept as a
    // fallback.
    EXPECT_FALSE(doc.LoadText("<broken"));
    EXPECT_EQ(doc.GetRootElement(), nullptr);
}

TEST(XmlDocument, ManySiblingsKeepTheirOwnChildren) {
    // Enough elements, attributes and texts that the tree's storage spans
    // many blocks and one element's children outgrow a block.
    const int n = 5000;
    std::string text = "<Channels>";
    // For i = 7 this adds a Channel with Index "AI;7" and Id "7", a Name "c7" and a Scale "7". As
    // every value carries its own number, data mixed up between siblings shows at once.
    for (int i = 0; i < n; ++i)
        text += "<Channel Index=\"AI;" + std::to_string(i) + "\" Id=\"" + std::to_string(i) + "\"><Name>c" +
                std::to_string(i) + "</Name><Scale>" + std::to_string(i) + "</Scale></Channel>";
    text += "</Channels>";
    XMLDocument doc;
    ASSERT_TRUE(doc.LoadText(text.c_str()));
    XMLElement* list = doc.GetRootElement()->GetChild(0);
    ASSERT_EQ(list->GetChildrenNum(), n);
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        XMLElement* ch = list->GetChild(i);
        // ASSERT ends the test at the first broken element, before later lines use its parts.
        ASSERT_EQ(ch->GetParent(), list);
        ASSERT_EQ(ch->GetVariableNum(), 2);
        EXPECT_EQ(std::string(ch->FindVariable("Index")->Value()), "AI;" + std::to_string(i));
        EXPECT_EQ(std::string(ch->GetVariable(1)->Value()), std::to_string(i));
        ASSERT_EQ(ch->GetChildrenNum(), 2);
        EXPECT_EQ(std::string(ch->GetElementInSectionNoCase("name")->GetFirstContentText()), "c" + std::to_string(i));
        XMLElement* scale = ch->GetChildren()[1];
        // Access by position and by name must lead to the same element object, not to two copies.
        EXPECT_EQ(scale, ch->GetElementInSection("Scale"));
        EXPECT_EQ(scale->GetParent(), ch);
        ASSERT_EQ(scale->GetContentsNum(), 1);
        EXPECT_EQ(std::string(scale->GetContent(0)->Value()), std::to_string(i));
    }
    EXPECT_EQ(list->FindElement("Channel"), 0);
    // The search starts on the last child and has to examine that child itself.
    EXPECT_EQ(list->FindElementNoCase("CHANNEL", n - 1), n - 1);
}

TEST(XmlDocument, ElementsReadInAnyOrder) {
    // Children, attributes and texts are taken from the parsed tree when they
    // are first asked for; the order of the questions must not matter.
    std::string text = "<R a=\"1\">";
    for (int i = 0; i < 3000; ++i)
        text += "<C n=\"" + std::to_string(i) + "\">t" + std::to_string(i) + "<D><E>" + std::to_string(i) +
                "</E></D>u</C>";
    text += "</R>";
    XMLDocument doc;
    ASSERT_TRUE(doc.LoadText(text.c_str()));
    XMLElement* r = doc.GetRootElement()->GetChild(0);
    ASSERT_NE(r, nullptr);
    // Deep elements of the last children first, then the first ones, then
    // the texts and attributes of elements met on the way.
    std::vector<int> order;
    // Runs from 2999 down to 3 in steps of 7. The second pass takes the multiples of 5, so some
    // elements, such as 10, are visited twice and must read the same when they were already
    // loaded.
    for (int i = 2999; i >= 0; i -= 7) order.push_back(i);
    for (int i = 0; i < 3000; i += 5) order.push_back(i);
    for (int i : order) {
        SCOPED_TRACE(i);
        XMLElement* c = r->GetChild(i);
        ASSERT_NE(c, nullptr);
        // Goes down to E before anything else is asked of c; its own texts and attribute follow
        // only afterwards.
        XMLElement* e = c->GetElementInSection("D")->GetElementInSection("E");
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(std::string(e->GetFirstContentText()), std::to_string(i));
        EXPECT_EQ(e->GetParent()->GetParent(), c);
        ASSERT_EQ(c->GetContentsNum(), 2);
        EXPECT_EQ(std::string(c->GetContent(0)->Value()), "t" + std::to_string(i));
        EXPECT_STREQ(c->GetContent(1)->Value(), "u");
        EXPECT_EQ(std::string(c->FindVariable("n")->Value()), std::to_string(i));
    }
    EXPECT_STREQ(r->FindVariable("a")->Value(), "1");
    EXPECT_EQ(r->GetChildrenNum(), 3000);
    EXPECT_EQ(r->GetContentsNum(), 0);
    // Serialising does not depend on what was read before.
    EXPECT_EQ(r->GetChild(1234)->ExportToString(), "<C n=\"1234\">t1234<D><E>1234</E></D>u</C>");
}

}  // namespace
