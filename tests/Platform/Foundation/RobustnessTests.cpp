// Random and mutated input for the parsers: nothing may crash (the suite
// runs under AddressSanitizer and UndefinedBehaviorSanitizer), and what is
// accepted must satisfy the round-trip invariants.
#include <gtest/gtest.h>

#include <random>

#include "Platform/Foundation/JSON.h"
#include "Platform/Foundation/PercentEncoding.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Foundation/URLComponents.h"
#include "Platform/Foundation/UTF16.h"

namespace plat {
namespace {

// Returns 0 to maxLength bytes, both ends included, picked one by one from the alphabet. The
// alphabet must not be empty, or size() - 1 would wrap around. A multi-byte character in it is
// picked apart into single bytes.
std::string randomText(std::mt19937& rng, const std::string& alphabet, size_t maxLength) {
  std::uniform_int_distribution<size_t> length(0, maxLength);
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  std::string out;
  for (size_t n = length(rng); n > 0; --n) out += alphabet[pick(rng)];
  return out;
}

std::string randomBytes(std::mt19937& rng, size_t maxLength) {
  std::uniform_int_distribution<size_t> length(0, maxLength);
  // Draws ints because the standard distribution is not defined for char types.
  std::uniform_int_distribution<int> byte(0, 255);
  std::string out;
  for (size_t n = length(rng); n > 0; --n) out += static_cast<char>(byte(rng));
  return out;
}

// Random edits of a valid document: flip, drop, duplicate or insert bytes.
std::string mutate(std::mt19937& rng, std::string text) {
  std::uniform_int_distribution<int> edits(1, 4);
  // An erase can remove the whole text; stopping then keeps size() - 1 below from wrapping around.
  for (int e = edits(rng); e > 0 && !text.empty(); --e) {
    std::uniform_int_distribution<size_t> at(0, text.size() - 1);
    size_t i = at(rng);
    switch (rng() % 4) {
      case 0: text[i] = static_cast<char>(rng()); break;
      // Removes 1 to 8 bytes; erase stops at the end of the text by itself.
      case 1: text.erase(i, 1 + rng() % 8); break;
      case 2: text.insert(i, text.substr(i, 1 + rng() % 16)); break;
      // The literal has 13 characters, so the modulus reaches each of them but not the terminator.
      case 3: text.insert(i, 1, "<>&\"'/[]{}:,\\"[rng() % 13]); break;
    }
  }
  return text;
}

TEST(RobustnessTests, URLParserAcceptsOnlyWhatRoundTrips) {
  std::mt19937 rng(1234);
  const std::string alphabet = "ab1:/?#[]@!$&'()*+,;=%-._~ 2F%zAf\"<>^`{|}\\\x7f\xc3\xa9";
  int valid = 0;
  for (int i = 0; i < 20000; ++i) {
    // Odd rounds get a scheme and authority start, so that enough inputs get past the first
    // parsing steps.
    std::string text = (i % 2 ? "http://" : "") + randomText(rng, alphabet, 24);
    URL url = URL::URLWithString(text);
    if (!url.isValid()) {
      EXPECT_TRUE(url.absoluteString().empty());
      continue;
    }
    ++valid;
    EXPECT_EQ(url.absoluteString(), text);
    // Takes the URL apart and builds it again. The parts are compared rather than the whole
    // string.
    URL again = URLComponents(url).url();
    ASSERT_TRUE(again.isValid()) << text << " -> " << URLComponents(url).string();
    EXPECT_EQ(again.scheme(), url.scheme()) << text;
    EXPECT_EQ(again.percentEncodedHost(), url.percentEncodedHost()) << text;
    EXPECT_EQ(again.port(), url.port()) << text;
    EXPECT_EQ(again.query(), url.query()) << text;
    EXPECT_EQ(again.fragment(), url.fragment()) << text;
    // The results of this call and the next are dropped; they run so that the sanitizers see these
    // paths too.
    url.queryItems();
    URL::URLWithString_relativeToURL(text, URL::URLWithString("http://a/b/c?d"));
  }
  EXPECT_GT(valid, 1000);  // the alphabet does reach the accepting paths
}

TEST(RobustnessTests, PercentCodingRoundTripsAnyBytes) {
  std::mt19937 rng(99);
  for (int i = 0; i < 5000; ++i) {
    std::string bytes = randomBytes(rng, 32);
    std::string encoded = percentEncode(bytes, URLCharacterClass::QueryItem);
    auto decoded = percentDecode(encoded);
    // Encoding accepts any bytes, but decoding insists on UTF-8, so bytes that were not valid text
    // come back as no value.
    if (utf16::isValidUTF8(bytes)) {
      EXPECT_EQ(decoded, bytes);
      EXPECT_EQ(formURLDecode(formURLEncode(bytes)), bytes);
    } else {
      EXPECT_EQ(decoded, std::nullopt);
    }
    // Mostly broken escapes such as a lone percent sign; it just has to return.
    percentDecode(randomText(rng, "%0aF+g", 12));
  }
}

TEST(RobustnessTests, UTF16HelpersAgreeOnAnyBytes) {
  std::mt19937 rng(7);
  // Picked byte by byte, this yields cut-off sequences, stray continuation bytes and the start of
  // an encoded surrogate, next to some valid characters.
  const std::string alphabet = "a\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80\x80\xff\xed\xa0";
  for (int i = 0; i < 3000; ++i) {
    std::string text = i % 2 ? randomBytes(rng, 20) : randomText(rng, alphabet, 20);
    const size_t units = utf16::length(text);
    ASSERT_EQ(utf16::toUTF16(text).size(), units);
    // Replacing bad bytes must not shift indices, so the cleaned text has the same number of
    // units.
    EXPECT_EQ(utf16::length(utf16::sanitized(text)), units);
    size_t previous = 0;
    // Goes one past the end, where the offset has to stay within the text.
    for (size_t k = 0; k <= units + 1; ++k) {
      size_t offset = utf16::byteOffsetForIndex(text, k);
      ASSERT_GE(offset, previous);
      ASSERT_LE(offset, text.size());
      previous = offset;
      // Less than k is possible when k falls inside a surrogate pair: for a single emoji, index 1
      // goes back to offset 0 and so to index 0.
      EXPECT_LE(utf16::indexForByteOffset(text, offset), k);
      // Cutting anywhere and joining gives the text back.
      EXPECT_EQ(utf16::substringToIndex(text, k) + utf16::substringFromIndex(text, k), text);
      // Slices of valid text must stay valid even when the cut hits a pair; invalid text carries
      // no such promise.
      EXPECT_TRUE(utf16::isValidUTF8(utf16::substring(text, k, 3)) || !utf16::isValidUTF8(text));
    }
    EXPECT_EQ(utf16::byteOffsetForIndex(text, units), text.size());
  }
}

TEST(RobustnessTests, MutatedJSONAndPropertyListsNeverCrash) {
  const Value sample = Value::dictionary({{"a", Value::array({1, -2.5, "x\xc3\xa9", true, Value()})},
                                          {"b", Value::dictionary({{"c", "d"}, {"e", Value::array({})}})},
                                          {"n", 9223372036854775807LL}});
  const std::string json = *JSON::serialize(sample, true);
  Value plistSample = sample;
  (*plistSample["a"].arrayIf()).pop_back();  // property lists hold no null
  // Data and dates are added for the property list alone, as JSON has no type for them.
  plistSample["data"] = Data{1, 2, 3, 4, 5};
  plistSample["date"] = Date(1700000000);
  const std::string xml = *PropertyList::serializeXML(plistSample);
  std::mt19937 rng(42);
  for (int i = 0; i < 3000; ++i) {
    // A mutation that still parses is serialized again, which feeds the writer trees that the
    // sample does not contain.
    if (auto v = JSON::parse(mutate(rng, json))) JSON::serialize(*v);
    if (auto v = PropertyList::parseXML(mutate(rng, xml))) PropertyList::serializeXML(*v);
  }
  // Pure noise is mostly rejected early, so fewer rounds are spent on it than on mutated
  // documents.
  for (int i = 0; i < 500; ++i) {
    JSON::parse(randomBytes(rng, 64));
    PropertyList::parseXML(randomBytes(rng, 64));
  }
}

}  // namespace
}  // namespace plat
