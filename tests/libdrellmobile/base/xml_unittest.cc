/*
 * Checks that XML trees print to exact text and that XML text parses to the right events, trees
 * and positions. Printing goes through XmlPrinter, which takes prefixes from an XmlnsStack;
 * parsing goes through XmlParser, which calls a handler: one of the recorders defined here or an
 * XmlBuilder that assembles elements. Many parser tests feed the same bytes whole and in pieces
 * and demand equal results, since network input may be cut anywhere. Child elements are handed
 * over with new and belong to their parent, while the result of CreateElement or ForStr belongs to
 * the caller. Each handler is declared before its parser and so outlives it.
 */
#include <expat.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>
#include <cstring>

#include "libdrellmobile/base/xmlbuilder.h"
#include "libdrellmobile/base/xmlelement.h"
#include "libdrellmobile/base/xmlnsstack.h"
#include "libdrellmobile/base/xmlparser.h"
#include "libdrellmobile/base/xmlprinter.h"

namespace vesk {
namespace {

const QName kMessage("jabber:client", "message");
const QName kBody("jabber:client", "body");

// A caller passes its own stack to print as if inside elements that already declared namespaces;
// without one, the element has to declare everything it uses.
std::string Print(const XmlElement& e, XmlnsStack* stack = nullptr) {
  XmlnsStack local;
  std::stringstream ss;
  XmlPrinter::PrintXml(&ss, &e, stack ? stack : &local);
  return ss.str();
}

TEST(XmlElementTest, PrefixesAreInventedAndReused) {
  XmlElement message(kMessage);
  // The prefix comes from a word in the namespace: "client" is shortened to "cli", while the four
  // letters of "ping" below are kept whole. A namespace without letters falls back to "ns".
  EXPECT_EQ("<cli:message xmlns:cli=\"jabber:client\"/>", Print(message));

  message.AddElement(new XmlElement(kBody));
  // The 1 is a depth: the text goes into the last child, the body, instead of the message itself.
  message.AddText("hi", 1);
  EXPECT_EQ("<cli:message xmlns:cli=\"jabber:client\"><cli:body>hi</cli:body></cli:message>", Print(message));

  XmlElement ping(QName("urn:xmpp:ping", "ping"));
  EXPECT_EQ("<ping:ping xmlns:ping=\"urn:xmpp:ping\"/>", Print(ping));
  XmlElement dotted(QName("http://example.org", "x"));
  EXPECT_EQ("<exa:x xmlns:exa=\"http://example.org\"/>", Print(dotted));
  XmlElement nonletters(QName("123", "x"));
  EXPECT_EQ("<ns:x xmlns:ns=\"123\"/>", Print(nonletters));
}

TEST(XmlElementTest, CandidatePrefixInUseGetsANumber) {
  XmlnsStack stack;
  stack.PushFrame();
  stack.AddDeclaration("cli", "urn:other");
  // "cli" is bound to another namespace, so a number is added. The next call wants "cli" too,
  // finds cli and cli2 taken and gets cli3. The third finds jabber:client already bound to cli2,
  // so it declares nothing and returns an empty string with false.
  EXPECT_EQ((std::pair<std::string, bool>("cli2", true)), stack.AddNewPrefix("jabber:client", false));
  EXPECT_EQ((std::pair<std::string, bool>("cli3", true)), stack.AddNewPrefix("x:client", false));
  EXPECT_EQ((std::pair<std::string, bool>("", false)), stack.AddNewPrefix("jabber:client", false));
  EXPECT_EQ((std::pair<std::string, bool>("http://www.w3.org/XML/1998/namespace", true)),
            stack.NamespaceForPrefix("xml"));
  // Only the exact prefix "xml" is built in; a longer name that starts with it is unknown until
  // declared.
  EXPECT_FALSE(stack.NamespaceForPrefix("xmlfoo").second);
  EXPECT_TRUE(stack.NamespaceForPrefix("").second);
  stack.PopFrame();
  EXPECT_FALSE(stack.NamespaceForPrefix("cli").second);
}

TEST(XmlElementTest, DefaultNamespaceAttributeBelongsToTheElement) {
  // The second argument gives the element an xmlns attribute holding its own namespace, which is
  // why no prefix is invented.
  XmlElement stanza(kMessage, true);
  EXPECT_EQ("<message xmlns=\"jabber:client\"/>", Print(stanza));
  XmlnsStack stack;
  stack.AddDeclaration("", "jabber:client");
  // The stream already declares it, but the attribute is the element's own.
  EXPECT_EQ("<message xmlns=\"jabber:client\"/>", Print(stanza, &stack));
  // A child in the same namespace needs nothing.
  XmlElement plain(kMessage);
  EXPECT_EQ("<message/>", Print(plain, &stack));
}

TEST(XmlnsStackTest, DefaultNamespaceFollowsFramesAndReset) {
  XmlnsStack stack;
  auto current_default = [&stack] {
    const QName* found = stack.FindNamespaceName("");
    // Compares addresses, not text: both lookups must lead to the same QName object, also when no
    // default was declared and the namespace is empty.
    EXPECT_EQ(found, &stack.DefaultNamespaceName());
    return found ? found->Namespace() : std::string("<none>");
  };
  EXPECT_EQ("", current_default());
  stack.PushFrame();
  stack.AddDeclaration("", "urn:a");
  stack.AddDeclaration("p", "urn:p");
  stack.PushFrame();
  stack.AddDeclaration("q", "urn:q");  // a frame with no default of its own
  EXPECT_EQ("urn:a", current_default());
  stack.PushFrame();
  stack.AddDeclaration("", "urn:b");
  stack.AddDeclaration("", "urn:c");  // declared twice in one frame, as a printer may
  // The later of two declarations in one frame wins, and the single PopFrame below must drop both.
  // The default then in force is two frames down, because the frame in between declares only q.
  EXPECT_EQ("urn:c", current_default());
  EXPECT_TRUE(stack.PopFrame());
  EXPECT_EQ("urn:a", current_default());
  // A prefix declared where the dropped defaults stood is not the default.
  stack.PushFrame();
  stack.AddDeclaration("r", "urn:r");
  EXPECT_EQ("urn:a", current_default());
  EXPECT_TRUE(stack.PopFrame());
  EXPECT_TRUE(stack.PopFrame());
  EXPECT_EQ("urn:a", current_default());
  EXPECT_EQ("urn:p", *stack.FindNamespace("p"));
  // Drops the outermost frame, and with it both urn:a and p.
  EXPECT_TRUE(stack.PopFrame());
  EXPECT_EQ("", current_default());
  EXPECT_EQ(nullptr, stack.FindNamespace("p"));

  stack.PushFrame();
  stack.AddDeclaration("", "urn:d");
  // Called with a frame still open: Reset has to discard the frame along with its declarations.
  // The prefix added afterwards must not be taken for a default.
  stack.Reset();
  EXPECT_EQ("", current_default());
  stack.AddDeclaration("p", "urn:e");
  EXPECT_EQ("", current_default());
}

TEST(XmlElementTest, EscapingAndCData) {
  XmlElement e(QName("", "a"));
  e.SetAttr(QName("", "v"), "1\"<>&'");
  e.AddText("x\"<>&'");
  // Double quotes are escaped only in the attribute, whose value is delimited by them; the
  // apostrophe stays as it is in both places.
  EXPECT_EQ("<a v=\"1&quot;&lt;&gt;&amp;'\">x\"&lt;&gt;&amp;'</a>", Print(e));
  // Applies to text added earlier as well; the attribute is escaped as before.
  e.SetCDATA(true);
  EXPECT_EQ("<a v=\"1&quot;&lt;&gt;&amp;'\"><![CDATA[x\"<>&']]></a>", Print(e));

  // Text holding the section's end marker is split so that it reads back
  // unchanged instead of closing the section and turning into markup.
  struct Case {
    const char* text;
    const char* printed;
  } cases[] = {
      {"a]]>b", "<![CDATA[a]]]]><![CDATA[>b]]>"},
      {"]]>", "<![CDATA[]]]]><![CDATA[>]]>"},
      {"]]]>>]]>]]></c><c/>", "<![CDATA[]]]]]><![CDATA[>>]]]]><![CDATA[>]]]]><![CDATA[></c><c/>]]>"},
      {"] ]> ]]", "<![CDATA[] ]> ]]]]>"},
  };
  // For "a]]>b" the cut falls between "]]" and ">": the first section holds "a]]" and the second
  // ">b", so neither contains the end marker. The last case has no complete marker and stays in
  // one section, even though its text ends in "]]".
  for (const Case& c : cases) {
    XmlElement cdata(QName("", "c"));
    cdata.SetCDATA(true);
    cdata.AddText(c.text);
    const std::string printed = Print(cdata);
    EXPECT_EQ(std::string("<c>") + c.printed + "</c>", printed);
    std::unique_ptr<XmlElement> back(XmlElement::ForStr(printed));
    ASSERT_TRUE(back) << printed;
    // Reading back must join neighbouring sections into one text, otherwise the split would be
    // visible to the reader.
    EXPECT_EQ(c.text, back->BodyText()) << printed;
  }
}

TEST(XmlElementTest, EditingAndLookups) {
  XmlElement e(QName("", "root"));
  e.AddText("a");
  e.AddText("b");
  EXPECT_EQ("ab", e.BodyText());
  e.AddElement(new XmlElement(QName("", "c")));
  // Once there is a child element the content is mixed, and BodyText returns an empty string
  // although "ab" is still there.
  EXPECT_EQ("", e.BodyText());
  e.AddElement(new XmlElement(QName("", "d")));
  e.AddElement(new XmlElement(QName("", "c")));
  // Depth 1 means the last child, here the second c.
  e.AddText("t", 1);
  EXPECT_EQ(e.FirstNamed(QName("", "c"))->NextNamed(QName("", "c")), e.FirstNamed(QName("", "d"))->NextElement());
  EXPECT_EQ("t", e.FirstNamed(QName("", "d"))->NextElement()->BodyText());
  // Looks only at the first c, which is empty; the "t" sits in the second.
  EXPECT_EQ("", e.TextNamed(QName("", "c")));
  e.ClearNamedChildren(QName("", "c"));
  EXPECT_EQ("<root>ab<d/></root>", Print(e));
  // The first child is the text "ab", so this removes d, which is also the last child. The list's
  // tail then has to move back to the text, or the append below would be lost.
  e.RemoveChildAfter(e.FirstChild());
  EXPECT_EQ("<root>ab</root>", Print(e));
  e.AddElement(new XmlElement(QName("", "z")));  // the tail pointer survived the removal
  EXPECT_EQ("<root>ab<z/></root>", Print(e));
  e.SetBodyText("");
  EXPECT_EQ("<root/>", Print(e));
  e.SetBodyText("x");
  e.SetBodyText("y");
  EXPECT_EQ("<root>y</root>", Print(e));

  e.SetAttr(QName("", "a"), "1");
  e.SetAttr(QName("", "b"), "2");
  // Setting an existing attribute replaces its value in place, so a keeps its position before c in
  // the printed result.
  e.SetAttr(QName("", "a"), "3");
  EXPECT_EQ("3", e.Attr(QName("", "a")));
  e.ClearAttr(QName("", "b"));
  e.AddAttr(QName("", "c"), "4");
  EXPECT_EQ("<root a=\"3\" c=\"4\">y</root>", Print(e));

  // The copy owns its children: changing the original's body must not show in it.
  XmlElement copy(e);
  e.SetBodyText("changed");
  EXPECT_EQ("<root a=\"3\" c=\"4\">y</root>", Print(copy));
}

// Records parser events as text, to compare split and whole parses.
class Recorder : public XmlParseHandler {
 public:
  void StartElement(XmlParseContext* ctx, const char* name, const char** atts) override {
    // The flag tells whether the name is an attribute's. An element without a prefix takes the
    // default namespace, an attribute without one takes none.
    QName q = ctx->ResolveQName(name, false);
    log += "<" + q.Merged();
    // Names and values alternate in the array, and a null pointer ends it.
    for (; *atts; atts += 2) log += " " + ctx->ResolveQName(*atts, true).Merged() + "=" + atts[1];
    log += ">";
  }
  void EndElement(XmlParseContext*, const char* name) override { log += "</" + std::string(name) + ">"; }
  // The text has no terminating zero, so the length is needed. No mark is left between calls, so
  // text delivered in several pieces logs the same as text delivered at once.
  void CharacterData(XmlParseContext*, const char* text, int len) override { log += std::string(text, len); }
  void Error(XmlParseContext*, int code) override {
    log += "!" + std::to_string(code);
    ++errors;
  }
  std::string log;
  int errors = 0;
};

// The stream element is never closed, as in a live connection, so this is always parsed as not
// final. The entity and the two-byte character give the split tests places to cut inside a
// reference and inside a character.
const char kStream[] =
    "<?xml version='1.0' encoding='UTF-8'?>"
    "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' to='example.com'>"
    "<message type='chat' xml:lang='en'><body>hi &amp; \xc3\xa9</body></message>"
    "<iq id='1' xmlns:p='urn:p'><p:q a='1' p:b='2'/></iq>";

TEST(XmlParserTest, SplitAtEveryByteGivesTheSameEventsAndStanzas) {
  Recorder whole;
  XmlParser wparser(&whole);
  ASSERT_TRUE(wparser.Parse(kStream, sizeof(kStream) - 1, false));
  // The xml prefix resolves without a declaration. In the next check the plain attribute a has no
  // namespace while p:b has one.
  EXPECT_NE(std::string::npos, whole.log.find("http://www.w3.org/XML/1998/namespace:lang=en>"));
  EXPECT_NE(std::string::npos, whole.log.find("<urn:p:q a=1 urn:p:b=2>"));
  EXPECT_NE(std::string::npos, whole.log.find("<jabber:client:message type=chat"));

  // The text is merged into one node, so compare trees for the splits.
  for (size_t split = 1; split < sizeof(kStream) - 1; ++split) {
    Recorder r;
    // A fresh parser for each split, so nothing carries over from the previous one.
    XmlParser parser(&r);
    ASSERT_TRUE(parser.Parse(kStream, split, false));
    ASSERT_TRUE(parser.Parse(kStream + split, sizeof(kStream) - 1 - split, false));
    std::string a = r.log, b = whole.log;
    EXPECT_EQ(b, a) << split;
  }
  Recorder bytewise;
  XmlParser parser(&bytewise);
  for (size_t i = 0; i < sizeof(kStream) - 1; ++i) ASSERT_TRUE(parser.Parse(kStream + i, 1, false));
  EXPECT_EQ(whole.log, bytewise.log);
  // A stream restart (after STARTTLS or SASL) resets the parser, which must
  // still hand over the last stanza without waiting for more input.
  bytewise.log.clear();
  parser.Reset();
  for (size_t i = 0; i < sizeof(kStream) - 1; ++i) ASSERT_TRUE(parser.Parse(kStream + i, 1, false));
  EXPECT_EQ(whole.log, bytewise.log);
}

// Takes each child of the stream element off the builder, as the XMPP
// engine's stanza parser does, and keeps it printed.
class StanzaCollector : public XmlParseHandler {
 public:
  void StartElement(XmlParseContext* ctx, const char* name, const char** atts) override {
    // Depth 0 is the stream element itself. It never reaches the builder, so each of its children
    // becomes a root of its own.
    if (depth_++ == 0) return;
    builder_.StartElement(ctx, name, atts);
  }
  void EndElement(XmlParseContext* ctx, const char* name) override {
    if (--depth_ == 0) return;
    builder_.EndElement(ctx, name);
    // Back at depth 1, a direct child of the stream has just closed and is complete.
    if (depth_ == 1) {
      // The caller takes ownership, and the reset leaves the builder empty for the next stanza.
      std::unique_ptr<XmlElement> stanza(builder_.CreateElement());
      builder_.Reset();
      stanzas.push_back(stanza ? stanza->Str() : "(none)");
    }
  }
  void CharacterData(XmlParseContext* ctx, const char* text, int len) override {
    // Text directly inside the stream element belongs to no stanza and is dropped.
    if (depth_ > 1) builder_.CharacterData(ctx, text, len);
  }
  void Error(XmlParseContext*, int) override { stanzas.push_back("(error)"); }
  std::vector<std::string> stanzas;

 private:
  XmlBuilder builder_;
  int depth_ = 0;
};

TEST(XmlParserTest, StanzasAreTheSameForEverySplitAndRandomChunks) {
  StanzaCollector whole;
  XmlParser wparser(&whole);
  ASSERT_TRUE(wparser.Parse(kStream, sizeof(kStream) - 1, false));
  ASSERT_EQ(2u, whole.stanzas.size());
  // The stanza inherits the stream's default namespace: printed alone, it
  // gets a prefix of its own.
  EXPECT_EQ(
      "<cli:message type=\"chat\" xml:lang=\"en\" xmlns:cli=\"jabber:client\"><cli:body>hi &amp; \xc3\xa9</cli:body>"
      "</cli:message>",
      whole.stanzas[0]);
  for (size_t split = 1; split < sizeof(kStream) - 1; ++split) {
    StanzaCollector c;
    XmlParser parser(&c);
    ASSERT_TRUE(parser.Parse(kStream, split, false));
    ASSERT_TRUE(parser.Parse(kStream + split, sizeof(kStream) - 1 - split, false));
    EXPECT_EQ(whole.stanzas, c.stanzas) << "split at " << split;
  }
  // A fixed seed gives the same cuts on every run, so a failing round can be repeated. It is not
  // reset between rounds, so the rounds continue one sequence instead of repeating the same cuts.
  unsigned seed = 12345;
  for (int round = 0; round < 50; ++round) {
    StanzaCollector c;
    XmlParser parser(&c);
    size_t off = 0;
    while (off < sizeof(kStream) - 1) {
      seed = seed * 1103515245u + 12345u;
      // Pieces of 1 to 17 bytes, shortened at the end of the stream.
      size_t n = std::min<size_t>(1 + (seed >> 16) % 17, sizeof(kStream) - 1 - off);
      ASSERT_TRUE(parser.Parse(kStream + off, n, false));
      off += n;
    }
    EXPECT_EQ(whole.stanzas, c.stanzas) << "round " << round;
  }
}

TEST(XmlParserTest, DeclarationChecks) {
  struct Case {
    const char* doc;
    // The expat code expected, or 0 if the document must be accepted. The literal duplicate x gets
    // expat's own duplicate error, while a:x and b:x, which become equal only once both prefixes
    // resolve to u, are reported as a syntax error.
    int error;
  } cases[] = {
      {"<?xml version='1.1'?><a/>", XML_ERROR_SYNTAX},
      {"<?xml version='1.0' standalone='no'?><a/>", XML_ERROR_SYNTAX},
      {"<?xml version='1.0' encoding='utf-8'?><a/>", 0},
      {"<?xml version='1.0' encoding='ISO-8859-1'?><a/>", XML_ERROR_INCORRECT_ENCODING},
      {"<p:a/>", XML_ERROR_SYNTAX},
      {"<a xmlns:p=''/>", XML_ERROR_SYNTAX},
      {"<a q:x='1'/>", XML_ERROR_SYNTAX},
      {"<a xml:lang='en' xmlns:q='urn:q' q:x='1' x='2'/>", 0},
      {"<a xmlns:a='u' xmlns:b='u' a:x='1' b:x='2'/>", XML_ERROR_SYNTAX},
      {"<a x='1' x='2'/>", XML_ERROR_DUPLICATE_ATTRIBUTE},
      {"<!DOCTYPE a [<!ENTITY e 'x'>]><a>&e;</a>", XML_ERROR_SYNTAX},
      {"<a><b></a>", XML_ERROR_TAG_MISMATCH},
  };
  for (const Case& c : cases) {
    XmlBuilder builder;
    XmlParser parser(&builder);
    // Passed as final, so the document must also be complete.
    bool ok = parser.Parse(c.doc, std::strlen(c.doc), true);
    EXPECT_EQ(c.error == 0, ok) << c.doc;
    std::unique_ptr<XmlElement> root(builder.CreateElement());
    // After an error the builder must hand out nothing, not a partly built tree.
    EXPECT_EQ(c.error == 0, root != nullptr) << c.doc;
  }
  struct CountingBuilder : XmlBuilder {
    void Error(XmlParseContext* ctx, int code) override {
      ++errors;
      XmlBuilder::Error(ctx, code);
    }
    int errors = 0;
  } r;
  XmlParser parser(&r);
  const char kDup[] = "<a xmlns:a='u' xmlns:b='u' a:x='1' b:x='2'/>";
  // Not final this time: the duplicate has to be found at the start tag, and the handler must hear
  // of it once.
  EXPECT_FALSE(parser.Parse(kDup, sizeof(kDup) - 1, false));
  EXPECT_EQ(1, r.errors);
}

TEST(XmlParserTest, ErrorIsReportedOnceUntilReset) {
  Recorder r;
  XmlParser parser(&r);
  // The pieces together read <a></b>. Either call may report the mismatch, and the && skips the
  // second if the first has already failed.
  EXPECT_FALSE(parser.Parse("<a><", 4, false) && parser.Parse("/b>", 3, false));
  // Valid input, but a failed parser refuses everything until Reset and does not call the handler
  // again.
  EXPECT_FALSE(parser.Parse("<c/>", 4, false));
  EXPECT_EQ(1, r.errors);
  parser.Reset();
  r.log.clear();
  EXPECT_TRUE(parser.Parse("<c/>", 4, true));
  EXPECT_EQ("<c></c>", r.log);
}

// Positions are looked up only when asked: a handler asking in some events
// and not others must still get each event's own place, split or whole, and
// the error handler the place of the fault.
class PositionRecorder : public XmlParseHandler {
 public:
  void StartElement(XmlParseContext* ctx, const char* name, const char**) override {
    // Asks for no position here, so that a lookup in a later event has to account for the input
    // passed over in between.
    if (std::strcmp(name, "skip") != 0) Note(ctx, std::string("<") + name);
  }
  void EndElement(XmlParseContext* ctx, const char* name) override {
    if (std::strcmp(name, "c") == 0) Note(ctx, std::string("</") + name);
  }
  void CharacterData(XmlParseContext*, const char*, int) override {}
  void Error(XmlParseContext* ctx, int) override { Note(ctx, "!"); }
  void Note(XmlParseContext* ctx, const std::string& what) {
    unsigned long line = 0, column = 0, index = 0;
    ctx->GetPosition(&line, &column, &index);
    // Logged as line:column/index, with lines counted from 1, columns and the index from 0.
    log += what + "@" + std::to_string(line) + ":" + std::to_string(column) + "/" + std::to_string(index) + " ";
  }
  std::string log;
};

TEST(XmlParserTest, PositionsAreThoseOfTheEventAskedIn) {
  const std::string text = "<a>\n <skip/>\n  <b x='1'>\n<c/></b>\n <skip>\xc3\xa9</skip><d/></a>";
  const char* expected = "<a@1:0/0 <b@3:2/15 <c@4:0/25 </c@4:4/29 <d@5:15/50 ";
  // Runs from 0 to the full size, so an empty first piece and an empty final piece are covered
  // too.
  for (size_t split = 0; split <= text.size(); ++split) {
    PositionRecorder r;
    XmlParser parser(&r);
    ASSERT_TRUE(parser.Parse(text.data(), split, false));
    ASSERT_TRUE(parser.Parse(text.data() + split, text.size() - split, true));
    EXPECT_EQ(expected, r.log) << "split at " << split;
  }
  PositionRecorder bad;
  XmlParser parser(&bad);
  const std::string broken = "<a>\n<skip/>\n  <b></c>";
  EXPECT_FALSE(parser.Parse(broken.data(), broken.size(), false));
  // The fault is placed at the name in the closing tag: </c> starts at index 17 and its name at
  // 19.
  EXPECT_EQ("<a@1:0/0 <b@3:2/14 !@3:7/19 ", bad.log);
}

TEST(XmlParserTest, AttributesWithoutPrefixAreInNoNamespace) {
  std::unique_ptr<XmlElement> e(XmlElement::ForStr("<a xmlns='urn:x' b='1'><c/></a>"));
  ASSERT_TRUE(e);
  EXPECT_EQ(QName("urn:x", "a"), e->Name());
  EXPECT_EQ("1", e->Attr(QName("", "b")));
  // The child inherits the default namespace, which the attribute b above did not.
  EXPECT_EQ(QName("urn:x", "c"), e->FirstElement()->Name());
  // The declaration stays on the element as an attribute.
  EXPECT_EQ("urn:x", e->Attr(QName("", "xmlns")));
}

// Every element of a tree as "{namespace}local", depth first.
void Names(const XmlElement* e, std::string* out) {
  *out += "{" + e->Name().Namespace() + "}" + e->Name().LocalPart() + " ";
  // Parents come before their children; FirstElement and NextElement step over text nodes.
  for (const XmlElement* child = e->FirstElement(); child; child = child->NextElement()) Names(child, out);
}

TEST(XmlParserTest, RedeclaredNamespacesResolveToTheirOwnText) {
  // Stanzas declare the same namespaces again and again (the parser shares
  // their text), rebind a prefix, undeclare the default, and cycle through
  // more namespaces than it keeps at hand.
  std::string stream = "<s xmlns='jabber:client'>";
  std::string expected;
  // Sent in two stanzas in a row, so a namespace of 309 characters is both read and repeated.
  const std::string longNs = "urn:long:" + std::string(300, 'n');
  struct Stanza {
    std::string xml, names;
  } stanzas[] = {
      {"<a xmlns='urn:n1'><b/></a>", "{urn:n1}a {urn:n1}b "},
      {"<c xmlns:p='urn:n1'><p:d xmlns:p='urn:n2'><p:e/></p:d><p:f/></c>",
       "{jabber:client}c {urn:n2}d {urn:n2}e {urn:n1}f "},
      {"<g xmlns='urn:n1'><h xmlns=''><i/></h><j/></g>", "{urn:n1}g {}h {}i {urn:n1}j "},
      // A default and a prefix declared together, the default changed below
      // them, and each back in force as its element ends.
      {"<n xmlns='urn:n1' xmlns:q='urn:n2'><o xmlns='urn:n3'><q:r xmlns:z='urn:n4'/><s/></o><t/></n><u/>",
       "{urn:n1}n {urn:n3}o {urn:n2}r {urn:n3}s {urn:n1}t {jabber:client}u "},
      {"<u xmlns:q='urn:n2'><v xmlns=''><w xmlns='urn:n3'/><x/></v><y/></u>",
       "{jabber:client}u {}v {urn:n3}w {}x {jabber:client}y "},
      {"<k xmlns='" + longNs + "'/>", "{" + longNs + "}k "},
      {"<k xmlns='" + longNs + "'/>", "{" + longNs + "}k "},
  };
  for (const Stanza& stanza : stanzas) stream += stanza.xml;
  // Ten different namespaces, then the first two again. The stanza after them returns to urn:n1,
  // last used before the cycle.
  for (int i = 0; i < 12; ++i) stream += "<m xmlns='urn:k" + std::to_string(i % 10) + "'/>";
  stream += "<a xmlns='urn:n1'><b/></a>";
  for (const Stanza& stanza : stanzas) expected += stanza.names;
  for (int i = 0; i < 12; ++i) expected += "{urn:k" + std::to_string(i % 10) + "}m ";
  expected += "{urn:n1}a {urn:n1}b ";

  for (size_t chunk : {stream.size(), size_t{1}, size_t{7}}) {
    // Declared outside the inner block, so the trees outlive the parser, the builder and the
    // handler.
    std::vector<std::unique_ptr<XmlElement>> trees;
    {
      class Keeper : public XmlParseHandler {
       public:
        explicit Keeper(std::vector<std::unique_ptr<XmlElement>>* trees) : trees_(trees) {}
        void StartElement(XmlParseContext* ctx, const char* name, const char** atts) override {
          // As in StanzaCollector, the stream element is counted but not built.
          if (depth_++ > 0) builder_.StartElement(ctx, name, atts);
        }
        void EndElement(XmlParseContext* ctx, const char* name) override {
          if (--depth_ == 0) return;
          builder_.EndElement(ctx, name);
          // Keeps the tree itself, not its printed form. There is no Reset here, so CreateElement
          // alone has to leave the builder ready for the next stanza.
          if (depth_ == 1) trees_->emplace_back(builder_.CreateElement());
        }
        void CharacterData(XmlParseContext*, const char*, int) override {}
        // A null entry makes the check on each tree below fail instead of letting the error pass
        // unnoticed.
        void Error(XmlParseContext*, int) override { trees_->emplace_back(nullptr); }

       private:
        std::vector<std::unique_ptr<XmlElement>>* trees_;
        XmlBuilder builder_;
        int depth_ = 0;
      } keeper(&trees);
      XmlParser parser(&keeper);
      for (size_t off = 0; off < stream.size(); off += chunk)
        ASSERT_TRUE(parser.Parse(stream.data() + off, std::min(chunk, stream.size() - off), false));
    }
    // The trees keep their names after the parser and its declarations are gone.
    std::string names;
    for (const auto& tree : trees) {
      ASSERT_TRUE(tree);
      Names(tree.get(), &names);
    }
    EXPECT_EQ(expected, names) << "chunks of " << chunk;
  }
}

TEST(XmlParserTest, DepthAndStanzaSizeAreBounded) {
  {
    Recorder r;
    XmlParser parser(&r);
    parser.SetLimits(8, 1 << 20);
    // s and seven a elements make exactly 8 levels, which is accepted; the next start tag would be
    // the ninth.
    std::string deep = "<s>";
    for (int i = 0; i < 7; ++i) deep += "<a>";
    EXPECT_TRUE(parser.Parse(deep.data(), deep.size(), false));
    EXPECT_FALSE(parser.Parse("<a>", 3, false));
    // The code is a single digit, so the last two characters are the whole entry and nothing was
    // logged after it.
    EXPECT_EQ("!" + std::to_string(XML_ERROR_NO_MEMORY), r.log.substr(r.log.size() - 2));
  }
  {
    Recorder r;
    XmlParser parser(&r);
    parser.SetLimits(8, 1000);
    EXPECT_TRUE(parser.Parse("<s>", 3, false));
    std::string small = "<m>" + std::string(900, 'x') + "</m>";
    // Each stanza is 907 bytes and the five together far exceed 1000, so the count has to start
    // again with each stanza.
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(parser.Parse(small.data(), small.size(), false));
    // One stanza over the limit, even fed in pieces without a single event.
    std::string big = "<m a='" + std::string(2000, 'x');
    bool ok = true;
    for (size_t i = 0; i < big.size() && ok; i += 100) ok = parser.Parse(big.data() + i, 100, false);
    EXPECT_FALSE(ok);
    EXPECT_EQ(1, r.errors);
  }
  {
    // A large chunk of many small stanzas is fine.
    Recorder r;
    XmlParser parser(&r);
    parser.SetLimits(8, 1000);
    std::string doc = "<s>";
    for (int i = 0; i < 2000; ++i) doc += "<m>" + std::string(100, 'y') + "</m>";
    // About 214000 bytes in one call against a limit of 1000: the size of the chunk must not be
    // mistaken for the size of a stanza.
    EXPECT_TRUE(parser.Parse(doc.data(), doc.size(), false));
  }
}

TEST(XmlPrinterTest, PrintedXmlIsWellFormedForXmllint) {
  if (system("command -v xmllint >/dev/null 2>&1") != 0) GTEST_SKIP() << "xmllint is not installed";
  XmlElement iq(QName("jabber:client", "iq"), true);
  iq.SetAttr(QName("", "type"), "set");
  XmlElement* jingle = new XmlElement(QName("urn:xmpp:jingle:1", "jingle"));
  // This attribute shares its element's namespace but still needs a prefix when printed, because
  // an attribute without one is in no namespace.
  jingle->SetAttr(QName("urn:xmpp:jingle:1", "action"), "session-initiate");
  jingle->SetAttr(QName("http://www.w3.org/XML/1998/namespace", "lang"), "en");
  jingle->AddText("a<b & \"c\"");
  XmlElement* nested = new XmlElement(QName("urn:xmpp:jingle:apps:rtp:1", "description"));
  // Returns to the namespace of the outer jingle element from inside another one.
  nested->AddElement(new XmlElement(QName("urn:xmpp:jingle:1", "reason")));
  jingle->AddElement(nested);
  iq.AddElement(jingle);
  std::string printed = iq.Str();

  // A writable array, because mkstemp replaces the X characters in place.
  char path[] = "/tmp/xmlprintXXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // Only the unique name is needed. The temporary stream below writes and closes the file within
  // its own statement, so xmllint finds the complete text.
  close(fd);
  { std::ofstream(path) << printed; }
  std::string cmd = std::string("xmllint --noout ") + path + " 2>&1";
  EXPECT_EQ(0, system(cmd.c_str())) << printed;
  // And it parses back into an equal tree.
  std::unique_ptr<XmlElement> back(XmlElement::ForStr(printed));
  ASSERT_TRUE(back);
  EXPECT_EQ(printed, back->Str());
  unlink(path);
}

}  // namespace
}  // namespace vesk
