// The secret holder: its implementations' copy, URL-encode and raw-copy
// operations, the empty secret, and assignment and clearing that give each
// holder its own copy.
#include "libdrellmobile/base/cryptstring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using drell_base::CryptString;
using drell_base::CryptStringImpl;
using drell_base::EmptyCryptStringImpl;
using drell_base::SecretCryptStringImpl;

// Counts the live copies, so that a holder that shares or leaks its
// implementation shows.
class CountingImpl : public CryptStringImpl {
 public:
  // Every construction counts, including those made by Copy, so live equals the number of
  // implementations held at that moment.
  CountingImpl(std::string text, int* live) : text_(std::move(text)), live_(live) { ++*live_; }
  ~CountingImpl() override { --*live_; }
  size_t GetLength() const override { return text_.size(); }
  // dest needs room for GetLength() bytes, plus one more when the terminator is asked for.
  void CopyTo(char* dest, bool nullterminate) const override {
    std::memcpy(dest, text_.data(), text_.size());
    if (nullterminate) dest[text_.size()] = '\0';
  }
  // Not a real encoding: the prefix shows that this class's own method ran, and not that of
  // another implementation put in its place.
  void UrlEncode(std::string* text) const override { *text = "enc:" + text_; }
  std::unique_ptr<CryptStringImpl> Copy() const override { return std::make_unique<CountingImpl>(text_, live_); }
  void CopyRawTo(std::vector<unsigned char>* dest) const override { dest->assign(text_.begin(), text_.end()); }

 private:
  std::string text_;
  int* live_;
};

// The text starts out filled, so an encoder that appends instead of replacing is caught.
std::string Encoded(const CryptString& s) {
  std::string text = "left over";
  s.UrlEncode(&text);
  return text;
}

// Ten bytes are more than any secret passed in here has, so a copy that fails to shrink the vector
// leaves a visible tail.
std::vector<unsigned char> Raw(const CryptString& s) {
  std::vector<unsigned char> bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  s.CopyRawTo(&bytes);
  return bytes;
}

TEST(CryptStringTest, EmptySecretWritesOnlyATerminator) {
  // A default-made holder and one given a null implementation must behave alike.
  for (const CryptString& s : {CryptString(), CryptString(std::unique_ptr<CryptStringImpl>())}) {
    EXPECT_EQ(s.GetLength(), 0u);
    char buffer[4] = {'x', 'y', 'z', 'w'};
    s.CopyTo(buffer, false);
    EXPECT_EQ(std::string(buffer, 4), "xyzw") << "nothing written without the terminator";
    s.CopyTo(buffer, true);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[1], 'y');
    EXPECT_EQ(Encoded(s), "");
    EXPECT_TRUE(Raw(s).empty());
    EXPECT_EQ(s.Reveal(), "");
  }
  EmptyCryptStringImpl empty;
  auto copy = empty.Copy();
  ASSERT_TRUE(copy);
  // Copy has to return a new object, since the caller owns and will delete what it gets.
  EXPECT_NE(copy.get(), &empty);
  EXPECT_EQ(copy->GetLength(), 0u);
}

TEST(CryptStringTest, SecretCopiesOut) {
  // The length is passed because the constructor would otherwise stop at the zero byte.
  const std::string secret("p\0ss w", 6);  // an inner zero byte stays a byte of the secret
  CryptString s(secret);
  EXPECT_EQ(s.GetLength(), 6u);
  char buffer[8];
  // The filler shows how far each copy writes: the seventh byte stays "#" without the terminator
  // and becomes zero with it, leaving the eighth untouched.
  std::memset(buffer, '#', sizeof buffer);
  s.CopyTo(buffer, false);
  EXPECT_EQ(std::string(buffer, 7), secret + "#");
  s.CopyTo(buffer, true);
  EXPECT_EQ(std::string(buffer, 8), secret + std::string(1, '\0') + "#");
  EXPECT_EQ(Raw(s), std::vector<unsigned char>(secret.begin(), secret.end())) << "the old bytes are replaced";
  EXPECT_EQ(s.Reveal(), secret);
}

// Escapes are a percent sign and two uppercase hex digits per byte, not per character: the two
// bytes of a UTF-8 letter give "%C3%A9". Bytes above 127 must be treated as unsigned, and a zero
// byte is escaped like the others instead of ending the text.
TEST(CryptStringTest, UrlEncodingKeepsUnreservedCharactersAndEscapesTheRest) {
  struct Case {
    std::string secret;
    std::string encoded;
  } cases[] = {
      {"AZaz09-_.~", "AZaz09-_.~"},
      {"a b", "a%20b"},
      {"p@ss:w/rd?&=+%", "p%40ss%3Aw%2Frd%3F%26%3D%2B%25"},
      {std::string("\0\x7f", 2), "%00%7F"},
      {"\xc3\xa9\xff", "%C3%A9%FF"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoded);
    EXPECT_EQ(Encoded(CryptString(c.secret)), c.encoded);
  }
}

// The live count is followed through each step. Copying a into b makes 2 and assigning a to c
// makes 3, clearing a leaves 2, and giving b the empty secret leaves 1, the one in c. The end of
// the block brings it to 0.
TEST(CryptStringTest, AssignmentAndCopiesHoldTheirOwnImplementation) {
  int live = 0;
  {
    CryptString a(std::make_unique<CountingImpl>("one", &live));
    EXPECT_EQ(live, 1);
    CryptString b(a);
    EXPECT_EQ(live, 2) << "a copy gets a copy of the implementation";
    EXPECT_EQ(Encoded(b), "enc:one") << "the copy keeps the implementation's own behaviour";

    // This holder starts with a different kind of implementation, which is not counted, so
    // assignment has to replace the kind as well as the text.
    CryptString c("two");
    c = a;
    EXPECT_EQ(live, 3);
    EXPECT_EQ(c.Reveal(), "one");
    // An assignment that released the old implementation before copying the source would lose the
    // secret here.
    c = c;  // self-assignment keeps the secret
    EXPECT_EQ(live, 3);
    EXPECT_EQ(c.Reveal(), "one");

    a.Clear();
    EXPECT_EQ(live, 2) << "clearing lets the implementation go";
    EXPECT_EQ(a.GetLength(), 0u);
    EXPECT_EQ(Encoded(a), "");
    EXPECT_EQ(b.Reveal(), "one") << "the copies live on";

    // a is already empty, so this changes no count; the next line is what releases b's
    // implementation.
    a = CryptString();
    b = a;
    EXPECT_EQ(live, 1);
    EXPECT_EQ(b.GetLength(), 0u);
  }
  EXPECT_EQ(live, 0);
}

TEST(CryptStringTest, SecretImplementationCopiesAreIndependent) {
  auto original = std::make_unique<SecretCryptStringImpl>("hunter2");
  auto copy = original->Copy();
  // The original goes before the copy is read, so a copy that merely pointed into it would fail.
  original.reset();
  ASSERT_TRUE(copy);
  std::vector<unsigned char> bytes;
  copy->CopyRawTo(&bytes);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "hunter2");
}

TEST(CryptStringTest, WipeStringEmptiesTheText) {
  std::string text = "secret";
  drell_base::WipeString(&text);
  EXPECT_TRUE(text.empty());
}

}  // namespace
