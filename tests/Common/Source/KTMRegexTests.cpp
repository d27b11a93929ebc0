/*
 * Patterns are compiled into regex objects, which are then matched against whole strings, searched
 * for inside longer ones, split into segments or used for replacement. Segment tests drain an
 * enumerator through one helper and compare the pairs it yields. Patterns that can match nothing
 * get special attention, because enumeration, collecting and replacing must all still move forward
 * on them. The last test repeats the main operations through free functions that take the pattern
 * as a string.
 */
#include "Common/Source/KTMRegex.h"

#include <gtest/gtest.h>

#include "Common/Source/KTMRegexAdditions.h"

namespace {

using Segments = std::vector<std::pair<bool, std::string>>;

// Reads the enumerator to its end, turning each segment into a pair of match flag and text. The
// enumerator is used up afterwards, so each comparison needs a new one.
Segments segmentsOf(const std::shared_ptr<KTMRegexEnumerator>& enumerator) {
  Segments out;
  while (auto segment = enumerator->nextObject()) {
    out.emplace_back(segment->isMatch(), segment->string());
    if (out.size() > 100) break;  // a runaway enumerator fails instead of hanging
  }
  return out;
}

TEST(KTMRegexTest, WholeStringAndSubstringMatching) {
  auto regex = KTMRegex::regexWithPattern("b+");
  ASSERT_TRUE(regex);
  // matchesString wants the entire string to fit: "abbb" contains a run of b but starts with a.
  // The substring search below accepts the same text.
  EXPECT_FALSE(regex->matchesString("abbb"));
  EXPECT_TRUE(regex->matchesSubStringInString("abbb"));
  EXPECT_TRUE(regex->matchesString("bb"));
  EXPECT_EQ(regex->firstSubStringMatchedInString("abbbcb"), "bbb");
  EXPECT_EQ(regex->firstSubStringMatchedInString("ac"), std::nullopt);
  EXPECT_FALSE(regex->matchesString(""));
}

TEST(KTMRegexTest, SubPatternsMarkTheOnesThatTookNoPart) {
  auto regex = KTMRegex::regexWithPattern("a(b)?c");
  // The count covers the groups only, while the lists below hold one entry more because entry 0 is
  // the whole match.
  EXPECT_EQ(regex->subPatternCount(), 1u);
  // The group that took no part keeps its place as nullopt, so later groups would not shift down.
  EXPECT_EQ(regex->subPatternsOfString("ac"), (std::vector<std::optional<std::string>>{"ac", std::nullopt}));
  EXPECT_EQ(regex->subPatternsOfString("abc"), (std::vector<std::optional<std::string>>{"abc", "b"}));
  // No list at all, as opposed to a list with gaps: the pattern must cover the whole string, and
  // the leading x prevents that.
  EXPECT_EQ(regex->subPatternsOfString("xabc"), std::nullopt);
}

TEST(KTMRegexTest, OptionsSwitchCaseAndNewlineHandling) {
  EXPECT_FALSE(KTMRegex::regexWithPattern("abc")->matchesString("ABC"));
  EXPECT_TRUE(KTMRegex::regexWithPattern_options("abc", kKTMRegexOptionIgnoreCase)->matchesString("ABC"));
  // Newline support (the default): "^" after a line break, "." stops at it.
  EXPECT_TRUE(KTMRegex::regexWithPattern("^b")->matchesSubStringInString("a\nb"));
  EXPECT_FALSE(KTMRegex::regexWithPattern("a.b")->matchesString("a\nb"));
  // Suppressing newline support changes both rules at once: "." now crosses a line break, and "^"
  // no longer matches after one.
  auto noNewline = KTMRegex::regexWithPattern_options("a.b", kKTMRegexOptionSupressNewlineSupport);
  EXPECT_TRUE(noNewline->matchesString("a\nb"));
  EXPECT_FALSE(KTMRegex::regexWithPattern_options("^b", kKTMRegexOptionSupressNewlineSupport)
                   ->matchesSubStringInString("a\nb"));
}

TEST(KTMRegexTest, BadPatternsGiveNullAndTheError) {
  // Starts out filled, so that a call which leaves the error untouched cannot pass for one that
  // reported or cleared it.
  plat::Error error("stale", 1);
  EXPECT_FALSE(KTMRegex::regexWithPattern_options_withError("a(b", 0, &error));
  EXPECT_EQ(error.domain(), "com.kavora.brennolt.RegexDomain");
  EXPECT_EQ(error.code(), -100);
  EXPECT_EQ(error.userInfo().at("pattern").stringValue(), "a(b");
  EXPECT_FALSE(error.userInfo().at("patternError").stringValue().empty());

  // Null comes back without an error here, so a caller has to judge success by the returned
  // pointer and not by the error.
  EXPECT_FALSE(KTMRegex::regexWithPattern_options_withError("", 0, &error));
  EXPECT_TRUE(error.isEmpty());  // cleared, and nothing to report for an empty pattern
  EXPECT_TRUE(KTMRegex::regexWithPattern_options_withError("ok", 0, &error));
  EXPECT_TRUE(error.isEmpty());
}

TEST(KTMRegexTest, SegmentsAlternateUnmatchedAndMatched) {
  auto regex = KTMRegex::regexWithPattern("a");
  // Neighbouring matches stay separate segments, with no empty unmatched piece between them.
  EXPECT_EQ(segmentsOf(regex->segmentEnumeratorForString("xaay")),
            (Segments{{false, "x"}, {true, "a"}, {true, "a"}, {false, "y"}}));
  EXPECT_EQ(segmentsOf(regex->matchSegmentEnumeratorForString("xaay")), (Segments{{true, "a"}, {true, "a"}}));
  EXPECT_EQ(segmentsOf(regex->segmentEnumeratorForString("zzz")), (Segments{{false, "zzz"}}));
  // Empty text gives no segments, not a single empty one.
  EXPECT_EQ(segmentsOf(regex->segmentEnumeratorForString("")), Segments{});
  // "^" matches only at the start of the string unless asked otherwise.
  auto anchored = KTMRegex::regexWithPattern_options("^a", kKTMRegexOptionSupressNewlineSupport);
  // After the first match the rest is "aa", but it does not begin the string, so "^" fails and
  // enumeration ends.
  EXPECT_EQ(segmentsOf(anchored->matchSegmentEnumeratorForString("aaa")), (Segments{{true, "a"}}));
  auto again = anchored->matchSegmentEnumeratorForString("aaa");
  // With this set, what is left after each match counts as a string of its own, so "^a" matches
  // three times. It is switched on before the first segment is drawn.
  again->treatStartOfNewSegmentAsBeginningOfString(true);
  EXPECT_EQ(segmentsOf(again), (Segments{{true, "a"}, {true, "a"}, {true, "a"}}));
}

TEST(KTMRegexTest, PatternsThatMatchTheEmptyStringStillFinish) {
  struct Case {
    const char* pattern;
    const char* text;
    Segments expected;
  };
  // After an empty match the next character is handed out as unmatched, which guarantees progress.
  // With "a*" on "xaay", the match before x is empty, x is passed over, "aa" matches, then an
  // empty match precedes y and another follows it at the end.
  const Case cases[] = {
      {"a*", "xaay", {{true, ""}, {false, "x"}, {true, "aa"}, {true, ""}, {false, "y"}, {true, ""}}},
      {"x*", "ab", {{true, ""}, {false, "a"}, {true, ""}, {false, "b"}, {true, ""}}},
      {"()", "\xc3\xa9", {{true, ""}, {false, "\xc3\xa9"}, {true, ""}}},  // never splits a UTF-8 sequence
  };
  for (const Case& c : cases) {
    auto regex = KTMRegex::regexWithPattern(c.pattern);
    EXPECT_EQ(segmentsOf(regex->segmentEnumeratorForString(c.text)), c.expected) << c.pattern;
  }
  // The three matches are the empty ones before a, before b and at the end; the replacement below
  // puts a dash at each of these places.
  EXPECT_EQ(ktm_allSubstringsMatchedByPattern("ab", "x*").size(), 3u);
  EXPECT_EQ(KTMRegex::regexWithPattern("x*")->stringByReplacingMatchesInString_withReplacement("ab", "-"), "-a-b-");
}

TEST(KTMRegexTest, ReplacementWithBackReferences) {
  struct Case {
    const char* pattern;
    const char* text;
    const char* replacement;
    const char* expected;
  };
  // C++ halves the backslashes, so "\\2" reaches the regex code as \2. A reference to a group the
  // pattern lacks inserts nothing: "(b+)" has one group, so \2 simply removes the match. The
  // number 99999999999 does not fit in 32 bits and must behave the same way instead of wrapping
  // round to a real group. An escaped backslash keeps both of its characters in the result.
  const Case cases[] = {
      {"(b+)", "abbc", "[\\1]", "a[bb]c"},
      {"(b+)", "abbc", "\\2", "ac"},
      {"(b+)", "abbc", "", "ac"},
      {"(a)(b)", "abab", "\\2\\1", "baba"},
      {"(b)", "abc", "\\\\1", "a\\\\1c"},      // an escaped backslash is no back-reference
      {"(b)", "abc", "x\\\\\\1y", "ax\\\\byc"},  // escaped backslash, then a back-reference
      {"(b)", "abc", "\\q", "a\\qc"},
      {"(b)", "abc", "\\99999999999", "ac"},
      {"z", "abc", "\\1", "abc"},
  };
  for (const Case& c : cases) {
    auto regex = KTMRegex::regexWithPattern(c.pattern);
    EXPECT_EQ(regex->stringByReplacingMatchesInString_withReplacement(c.text, c.replacement), c.expected)
        << c.pattern << " / " << c.replacement;
  }
}

TEST(KTMRegexTest, SegmentSubPatternsAndDescriptions) {
  auto regex = KTMRegex::regexWithPattern("(a)|(b)");
  auto enumerator = regex->matchSegmentEnumeratorForString("b");
  auto segment = enumerator->nextObject();
  ASSERT_TRUE(segment);
  EXPECT_EQ(segment->subPatternString(0), "b");
  // Only the second alternative matched. Group 1 is nullopt because it took no part, and index 3
  // because no such group exists; the caller cannot tell these apart.
  EXPECT_EQ(segment->subPatternString(1), std::nullopt);
  EXPECT_EQ(segment->subPatternString(2), "b");
  EXPECT_EQ(segment->subPatternString(3), std::nullopt);
  EXPECT_NE(segment->description().find("isMatch=YES"), std::string::npos);
  EXPECT_NE(regex->description().find("pattern=\"(a)|(b)\", rawNumSubPatterns=2, options=( None(Default) ) }"),
            std::string::npos);
  // The value 3 has both option bits set, so the description must list both names.
  auto both = KTMRegex::regexWithPattern_options("x", 3);
  EXPECT_NE(both->description().find("options=( IgnoreCase NoNewlineSupport ) }"), std::string::npos);
  EXPECT_NE(enumerator->description().find("allSegments=NO, string=\"b...\""), std::string::npos);
}

TEST(KTMRegexTest, EscapedPatternMatchesTheTextLiterally) {
  EXPECT_EQ(KTMRegex::escapedPatternForString("a.b"), "a\\.b");
  const std::string special = "$()*+.?[\\^{|]}";
  // The closing "]" and "}" stay unescaped, since without an opening partner they are ordinary
  // characters. Compiling the result and matching it against the original below confirms that.
  EXPECT_EQ(KTMRegex::escapedPatternForString(special), "\\$\\(\\)\\*\\+\\.\\?\\[\\\\\\^\\{\\|]}");
  EXPECT_TRUE(KTMRegex::regexWithPattern(KTMRegex::escapedPatternForString(special))->matchesString(special));
}

TEST(KTMRegexTest, StringAdditionsCompileWithDefaultOptions) {
  EXPECT_TRUE(ktm_matchesPattern("abc", "a.c"));
  // A pattern that does not compile counts as no match and raises nothing.
  EXPECT_FALSE(ktm_matchesPattern("abc", "("));
  EXPECT_TRUE(ktm_subStringMatchesPattern("xxabc", "b"));
  EXPECT_EQ(ktm_firstSubStringMatchedByPattern("a1b22", "[0-9]+"), "1");
  EXPECT_EQ(ktm_allSubstringsMatchedByPattern("a1b22", "[0-9]+"), (std::vector<std::string>{"1", "22"}));
  EXPECT_EQ(ktm_stringByReplacingMatchesOfPattern_withReplacement("a1b22", "([0-9]+)", "<\\1>"), "a<1>b<22>");
  // Here a bad pattern gives nullopt, which keeps it distinct from a replacement whose result is
  // an empty string.
  EXPECT_EQ(ktm_stringByReplacingMatchesOfPattern_withReplacement("a", "(", "x"), std::nullopt);
  EXPECT_EQ(ktm_subPatternsOfPattern("ab", "(a)(b)")->size(), 3u);
  EXPECT_EQ(segmentsOf(ktm_segmentEnumeratorForPattern("ab", "b")), (Segments{{false, "a"}, {true, "b"}}));
  EXPECT_EQ(segmentsOf(ktm_matchSegmentEnumeratorForPattern("ab", "b")), (Segments{{true, "b"}}));
}

}  // namespace
