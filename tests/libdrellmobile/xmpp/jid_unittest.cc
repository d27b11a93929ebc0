/*
 * Checks how a Jid is built from text or from separate parts, which input it refuses, and how it
 * prints and compares. A refused text shows up as empty parts, and refused parts as IsValid()
 * being false. No network or thread is involved, so each test stands alone.
 */
#include "libdrellmobile/xmpp/jid.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

// A text and the parts expected from it; three empty parts mean that the whole text is refused,
// not just the faulty piece.
struct JidCase {
  const char* text;
  const char* node;
  const char* domain;
  const char* resource;
};

TEST(JidTest, ParsesAndPrepares) {
  // Node and domain are lowercased but the resource keeps its case, and the lowering is for ASCII
  // only: the capital \xc3\x89 in the last row stays as it is. The literals split after \x1f and
  // \x7f keep the following b from being read as another hex digit.
  const JidCase cases[] = {
      {"", "", "", ""},
      {"Alice@Example.COM/Phone", "alice", "example.com", "Phone"},
      {"example.com", "", "example.com", ""},
      {"a@b.c/res/with/slashes", "a", "b.c", "res/with/slashes"},
      // The at sign after the first slash stays in the resource.
      {"b.c/x@y", "", "b.c", "x@y"},
      {"a@-bad.com", "", "", ""},
      {"a@bad-.com", "", "", ""},
      {"a@b..c", "", "", ""},
      {"a@.b", "", "", ""},
      {"a@b.", "", "", ""},
      {"a@b_c.d", "", "", ""},
      {"a b@c.d", "", "", ""},
      {"a:b@c.d", "", "", ""},
      {"a'b@c.d", "", "", ""},
      {"a\x1f" "b@c.d", "", "", ""},
      {"a\x7f" "b@c.d", "", "", ""},
      {"a@c.d/r\x01", "", "", ""},
      {"a@c.d/r\x1f", "", "", ""},
      {"a@c.d/r\x7f", "", "", ""},
      {"a@c.d/r\x20ok", "a", "c.d", "r ok"},
      {"\xc3\x89t\xc3\xa9@d\xc3\xa9.fr", "\xc3\x89t\xc3\xa9", "d\xc3\xa9.fr", ""},
  };
  for (const JidCase& c : cases) {
    Jid jid{std::string(c.text)};
    EXPECT_EQ(jid.node(), c.node) << c.text;
    EXPECT_EQ(jid.domain(), c.domain) << c.text;
    EXPECT_EQ(jid.resource(), c.resource) << c.text;
  }
}

TEST(JidTest, PartLimits) {
  const std::string label63(63, 'a');
  const std::string label64(64, 'a');
  EXPECT_TRUE(Jid("n@" + label63 + ".com").IsValid());
  EXPECT_FALSE(Jid("n@" + label64 + ".com").IsValid());
  // Dropping one byte from the 64-byte label brings it back to 63, the longest allowed.
  EXPECT_TRUE(Jid("n@" + label64.substr(1) + ".com").IsValid());

  EXPECT_TRUE(Jid(std::string(1023, 'n'), "d.com", "").IsValid());
  EXPECT_FALSE(Jid(std::string(1024, 'n'), "d.com", "").IsValid());
  EXPECT_TRUE(Jid("n", "d.com", std::string(1023, 'r')).IsValid());
  EXPECT_FALSE(Jid("n", "d.com", std::string(1024, 'r')).IsValid());

  // Sixteen labels of 63 bytes make a domain of exactly 1023 bytes.
  std::string domain = label63;
  // 16 labels of 63 make 1008 bytes, and the 15 dots between them bring it to 1023.
  for (int i = 1; i < 16; ++i) domain += "." + label63;
  ASSERT_EQ(domain.size(), 1023u);
  EXPECT_TRUE(Jid("", domain, "").IsValid());
  // The extra byte breaks two limits at once: the domain grows to 1024 bytes and its last label to
  // 64.
  EXPECT_FALSE(Jid("", domain + "a", "").IsValid());
}

TEST(JidTest, TextFormAndComparisons) {
  Jid full("Node@Domain.org/Res");
  EXPECT_EQ(full.Str(), "node@domain.org/Res");
  EXPECT_TRUE(full.IsFull());
  EXPECT_EQ(full.BareJid().Str(), "node@domain.org");
  EXPECT_TRUE(full.BareEquals(Jid("node@domain.org/other")));
  // The resource counts in a full comparison, though BareEquals above ignores it.
  EXPECT_NE(full, Jid("node@domain.org/other"));
  EXPECT_EQ(full, Jid("node", "DOMAIN.org", "Res"));
  EXPECT_LT(Jid("a@b.c").Compare(Jid("b@b.c")), 0);

  Jid empty("");
  EXPECT_TRUE(empty.IsEmpty());
  // An empty Jid is not a valid one, so IsEmpty and IsValid are separate questions.
  EXPECT_FALSE(empty.IsValid());
  EXPECT_EQ(empty.Str(), "");
  EXPECT_TRUE(empty.BareJid().IsEmpty());
}

}  // namespace
}  // namespace vesk

namespace {

// A node given apart (not parsed from text) still may not hold the
// characters a node excludes; each alone makes the JID invalid.
TEST(JidTest, NodeFromThePartsConstructorRefusesExcludedCharacters) {
  for (const char* node : {"a&b", "a\"b", "a<b", "a>b", "a/b", "&", "\"", "<", ">", "/"}) {
    EXPECT_FALSE(vesk::Jid(node, "example.com", "r").IsValid()) << node;
  }
  // The same domain and resource with a plain node pass, so the refusals above are due to the
  // node.
  EXPECT_TRUE(vesk::Jid("ab", "example.com", "r").IsValid());
}

}  // namespace
