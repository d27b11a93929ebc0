/*
 * Encoders built from an alphabet turn bytes into text and back, with the alphabet's size deciding
 * how many bits each character carries. Fixed vectors pin down the usual alphabets, and further
 * tests cover refused input, synonyms, ignored characters, unusable alphabets and padding. A final
 * test compares random inputs with the output of the basenc command, run as a child process on a
 * temporary file.
 */
#include "Common/Source/KTMStringEncoding.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>

namespace {

using Bytes = std::vector<uint8_t>;
// Converts each char to uint8_t, so "\xff" becomes 0xFF whether or not char is signed on the
// platform.
Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(KTMStringEncodingTest, KnownVectors) {
  auto b64 = KTMStringEncoding::rfc4648Base64StringEncoding();
  auto b32 = KTMStringEncoding::rfc4648Base32StringEncoding();
  auto hex = KTMStringEncoding::hexStringEncoding();
  struct Case {
    std::shared_ptr<KTMStringEncoding> encoding;
    std::string input, encoded;
  };
  // In base64, "ab" is 16 bits, which fill two characters and part of a third, so one "="
  // completes the group of four. In base32hex, "f" is 01100110, cut into 01100 (12, C) and 110
  // filled up to 11000 (24, O). The websafe row uses bytes that yield values 62 and 63, where that
  // alphabet differs from plain base64.
  for (const Case& c : {Case{b64, "abc", "YWJj"}, Case{b64, "ab", "YWI="}, Case{b64, "a", "YQ=="}, Case{b64, "", ""},
                        Case{b32, "a", "ME======"}, Case{b32, "foobar", "MZXW6YTBOI======"},
                        Case{hex, "\xff\x01", "FF01"},
                        Case{KTMStringEncoding::binaryStringEncoding(), "\x81", "10000001"},
                        Case{KTMStringEncoding::rfc4648Base32HexStringEncoding(), "f", "CO======"},
                        Case{KTMStringEncoding::rfc4648Base64WebsafeStringEncoding(), "\xfb\xff", "-_8="}}) {
    EXPECT_EQ(c.encoding->encodeString(c.input), c.encoded) << c.encoding->description();
    EXPECT_EQ(c.encoding->decode(c.encoded), bytes(c.input)) << c.encoded;
  }
}

TEST(KTMStringEncodingTest, DecodingFailuresAreNullNotZeros) {
  auto b64 = KTMStringEncoding::rfc4648Base64StringEncoding();
  auto hex = KTMStringEncoding::hexStringEncoding();
  EXPECT_EQ(b64->stringByDecoding("YQ"), "a");  // missing padding is fine
  EXPECT_EQ(b64->stringByDecoding("YQ===="), "a");
  // In "YR==" the R stands for 010001, whose last four bits belong to no byte and must be zero.
  // The other inputs have a character after the padding or one outside the alphabet; blanks and
  // newlines count as such by default.
  for (const char* bad : {"YR==", "Y=Q=", "YW J", "YW\nJj", "YW*j", "Y\xc3\xa9Jj"}) {
    EXPECT_EQ(b64->decode(bad), std::nullopt) << bad;
  }
  EXPECT_EQ(hex->decode("ff"), (Bytes{0xFF}));
  EXPECT_EQ(hex->decode("FF"), (Bytes{0xFF}));
  // A single hex digit leaves four bits over. For "F" they are not zero, so decoding fails; for
  // "0" they are, and the result is merely empty.
  EXPECT_EQ(hex->decode("F"), std::nullopt);
  EXPECT_EQ(hex->decode("0"), Bytes{});
  EXPECT_EQ(hex->decode("0G"), std::nullopt);
  // Valid base64 of bytes that are not UTF-8.
  EXPECT_EQ(b64->stringByDecoding("/w=="), std::nullopt);
  // The byte itself decodes well; only turning it into a string fails, as 0xFF never occurs in
  // UTF-8.
  EXPECT_EQ(b64->decode("/w=="), (Bytes{0xFF}));
}

TEST(KTMStringEncodingTest, SynonymsAndIgnoredCharacters) {
  auto crockford = KTMStringEncoding::crockfordBase32StringEncoding();
  EXPECT_EQ(crockford->decode("o1"), crockford->decode("01"));
  EXPECT_EQ(crockford->decode("IL"), crockford->decode("11"));
  EXPECT_EQ(crockford->decode("zz"), crockford->decode("ZZ"));
  // 0xFF splits into 11111 (31, Z) and 111 filled up to 11100 (28, W), and this encoder adds no
  // padding.
  EXPECT_EQ(crockford->encode(bytes("\xff")), "ZW");
  EXPECT_EQ(crockford->decode("U"), std::nullopt);  // not in the alphabet

  auto b64 = KTMStringEncoding::rfc4648Base64StringEncoding();
  // Applies to this encoder object; the same kinds of blanks were refused in the failure test.
  b64->ignoreCharacters(" \n");
  EXPECT_EQ(b64->stringByDecoding("YW\nJ j"), "abc");

  auto custom = KTMStringEncoding::stringEncodingWithString("ab");
  // The list is read left to right: a character of the alphabet becomes current, and the unknown
  // ones after it become its synonyms. So A stands for a, and B for b.
  custom->addDecodeSynonyms("xaAbB");  // x precedes any known character: stays unknown
  // Two characters carry one bit each, so eight are needed per byte: seven zeros and a one give
  // 0x01.
  EXPECT_EQ(custom->decode("AAAAAAAB"), (Bytes{0x01}));
  EXPECT_EQ(custom->decode("xaaaaaaa"), std::nullopt);
}

TEST(KTMStringEncodingTest, BadAlphabetsGiveNoEncoder) {
  // The size must be a power of two and at least 2, which rules out 0, 1, 3 and 10 characters.
  // "abca" and "aa" repeat a character, and the last entry is not pure ASCII.
  for (const char* alphabet : {"", "a", "abc", "abca", "aa", "0123456789", "\xc3\xa9x"}) {
    EXPECT_EQ(KTMStringEncoding::initWithString(alphabet), nullptr) << alphabet;
  }
  std::string all128;
  // Appended one by one because the set includes the NUL character, which would end a C string.
  // With 128 characters each carries 7 bits, so codes straddle byte borders.
  for (int c = 0; c < 128; ++c) all128.push_back(static_cast<char>(c));
  auto wide = KTMStringEncoding::initWithString(all128);
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->decode(wide->encodeString("seven bits")), bytes("seven bits"));
  EXPECT_EQ(KTMStringEncoding::hexStringEncoding()->description(), "<Base16 StringEncoder: 0123456789ABCDEF>");
}

TEST(KTMStringEncodingTest, PaddingCanBeSwitchedOff) {
  auto b64 = KTMStringEncoding::rfc4648Base64StringEncoding();
  b64->setDoPad(false);
  EXPECT_FALSE(b64->doPad());
  EXPECT_EQ(b64->encodeString("a"), "YQ");
}

// coreutils' basenc is the reference: random inputs of every length up to
// a few blocks, each encoder's output compared with basenc's and decoded
// back.
std::string runBasenc(const std::string& option, const Bytes& input) {
  // mkstemp writes the final name into this array, so it must be writable and not a pointer to a
  // literal. The input goes through a file since it may hold any byte, including NUL.
  char path[] = "/tmp/ktm-basenc-XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  // An empty vector may return a null data pointer; the file is empty without a write anyway.
  if (!input.empty()) {
    EXPECT_EQ(write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  }
  close(fd);
  // "-w 0" turns off line wrapping, which would otherwise put newlines into the longer outputs.
  const std::string command = "basenc " + option + " -w 0 " + path;
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    // The exit status is checked too, so a failed command is not mistaken for an encoder mismatch.
    EXPECT_EQ(pclose(pipe), 0);
  }
  unlink(path);
  return out;
}

TEST(KTMStringEncodingTest, AgreesWithCoreutilsBasenc) {
  // Where the tool is not installed the test is skipped and does not fail.
  if (system("basenc --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "basenc missing";
  struct Oracle {
    const char* option;
    std::shared_ptr<KTMStringEncoding> encoding;
  };
  const Oracle oracles[] = {
      {"--base64", KTMStringEncoding::rfc4648Base64StringEncoding()},
      {"--base64url", KTMStringEncoding::rfc4648Base64WebsafeStringEncoding()},
      {"--base32", KTMStringEncoding::rfc4648Base32StringEncoding()},
      {"--base32hex", KTMStringEncoding::rfc4648Base32HexStringEncoding()},
      {"--base16", KTMStringEncoding::hexStringEncoding()},
      {"--base2msbf", KTMStringEncoding::binaryStringEncoding()},
  };
  // A fixed seed gives the same inputs on every run, so a failing length can be reproduced.
  std::mt19937 rng(20261221);
  // Every length 0..11 (all padding cases of every alphabet) plus a few long ones.
  std::vector<size_t> lengths;
  for (size_t n = 0; n < 12; ++n) lengths.push_back(n);
  for (size_t n : {31, 64, 257}) lengths.push_back(n);
  for (const auto& oracle : oracles) {
    for (size_t length : lengths) {
      Bytes input(length);
      for (auto& b : input) b = static_cast<uint8_t>(rng());
      const std::string expected = runBasenc(oracle.option, input);
      EXPECT_EQ(oracle.encoding->encode(input), expected) << oracle.option << " length " << length;
      // Decodes basenc's output and not the encoder's own, so matching mistakes in both directions
      // cannot cancel out.
      EXPECT_EQ(oracle.encoding->decode(expected), input) << oracle.option << " length " << length;
    }
  }
}

}  // namespace
