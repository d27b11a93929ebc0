// The markup of localized texts: the runs each element gives, and nothing at
// all for text that is not well-formed, however much of it read cleanly
// before the fault.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Framework/Source/Text/KRFAttributedStringHTMLParser.h"

namespace {

using Runs = std::vector<KRMAttributedRun>;
using Attrs = std::map<std::string, std::string>;

const Attrs kPlain;
const Attrs kBold{{kKRMAttributeBold, "1"}};
const Attrs kBoldItalic{{kKRMAttributeBold, "1"}, {kKRMAttributeItalic, "1"}};
const Attrs kItalic{{kKRMAttributeItalic, "1"}};
Attrs link(const std::string& url) { return {{kKRMAttributeLinkUrl, url}}; }

TEST(HTMLParserTest, ElementsGiveTheirRuns) {
  struct Case {
    const char* html;
    Runs expected;
  } cases[] = {
      {"Just text", {{"Just text", kPlain}}},
      {"one <b>two <i>three</i></b> four",
       {{"one ", kPlain}, {"two ", kBold}, {"three", kBoldItalic}, {" four", kPlain}}},
      {"<i>a</i><i>b</i>", {{"ab", kItalic}}},
      {"line<br/>next", {{"line\nnext", kPlain}}},
      {"<b>bold<br/></b>", {{"bold", kBold}, {"\n", kPlain}}},
      {"see <a href=\"https://example.com/help?a=1&amp;b=2\">help</a>.",
       {{"see ", kPlain}, {"help", link("https://example.com/help?a=1&b=2")}, {".", kPlain}}},
      {"<a>no target</a>", {{"no target", link("")}}},
      {"<a href=\"x:outer\">o<a href=\"x:inner\">i</a>o</a>", {{"oio", link("x:outer")}}},
      {"<B>upper</B> <I>case</I>", {{"upper case", kPlain}}},
      {"<span>kept</span> &lt;&amp;&gt; &#x263A;", {{"kept <&> \u263a", kPlain}}},
      {"<![CDATA[<b>as is</b>]]>", {{"<b>as is</b>", kPlain}}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.html);
    auto runs = attributedStringWithHTMLString(c.html);
    ASSERT_TRUE(runs.has_value());
    EXPECT_EQ(*runs, c.expected);
  }
}

TEST(HTMLParserTest, TextThatIsNotWellFormedGivesNothing) {
  const char* cases[] = {
      "a <br> b",                      // a start tag without its end
      "<b>crossed <i>elements</b></i>",
      "unclosed <b>bold",
      "stray </b> end",
      "an &nbsp; entity XML lacks",
      "a bare & ampersand",
      "a < sign",
      "<a href=\"x\" href=\"y\">twice</a>",
      "<a href=unquoted>x</a>",
      "</html><html>a second root",
      "<?xml version=\"1.0\"?>late declaration",
      "<!DOCTYPE html>inside",
      "bad \xff byte",
      "control \x01 character",
      "ends in ]]> marker",
      "<!-- a -- b -->",
  };
  for (const char* html : cases) {
    SCOPED_TRACE(html);
    EXPECT_FALSE(attributedStringWithHTMLString(html).has_value());
  }
}

// Where two XML readers can differ: line ends are read as XML reads them
// (a CR, in CDATA too, becomes LF), and names follow the fourth edition's
// letters (a name the fifth edition allows is refused).
TEST(HTMLParserTest, LineEndsAndNameLetters) {
  auto crInCdata = attributedStringWithHTMLString("<![CDATA[a\rb]]>c\r\nd");
  ASSERT_TRUE(crInCdata.has_value());
  EXPECT_EQ(*crInCdata, (Runs{{"a\nbc\nd", kPlain}}));
  auto kept = attributedStringWithHTMLString("a&#13;b");
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->front().text, "a\rb") << "a character reference keeps its CR";
  EXPECT_FALSE(attributedStringWithHTMLString("<?q\xd3\xbe?>x").has_value());
  EXPECT_TRUE(attributedStringWithHTMLString("<\xd0\x96>x</\xd0\x96>").has_value()) << "Cyrillic letters of both";
}

TEST(HTMLParserTest, AParserObjectStartsEachParseAfresh) {
  KRFAttributedStringHTMLParser parser;
  EXPECT_FALSE(parser.parseHtml("<html><b>open</html>").has_value());
  auto runs = parser.parseHtml("<html>plain</html>");
  ASSERT_TRUE(runs.has_value());
  EXPECT_EQ(*runs, (Runs{{"plain", kPlain}})) << "no bold left over from the failed parse";
}

}  // namespace
