// Plural forms by the locale's rule with the key's fallback chain, and the
// relative time texts with the seconds until they change.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <map>
#include <string>

#include "Framework/Source/Resources/KRADateUtilities.h"
#include "Framework/Source/Resources/KRAStrings.h"

namespace {

// Checks which plural form a quantity gets, how texts are found by id or code, and how a time
// reads relative to a fixed moment. allForms makes a table where each form's text is its own name,
// so the text returned tells which form was picked. The main string table, the environment and the
// formatter cache are shared by the whole process, so tests that depend on them set them first.
// RelativeTimeTest also puts the environment back and empties the cache.
std::shared_ptr<KRALocalizedStrings> allForms(const std::string& locale) {
  std::map<std::string, std::string> t;
  for (const char* form : {"one", "two", "few", "many", "other"}) t[std::string("k.") + form] = form;
  return KRALocalizedStrings::stringsWithTable_localeIdentifier(t, locale);
}

TEST(PluralTest, FormsFollowTheLocalesRule) {
  struct Case {
    const char* locale;
    uint32_t quantity;
    const char* form;
  };
  // English uses "one" for 1 alone, so 21 is "other". Russian goes by the last digits: 21 ends in
  // 1 and is "one", 22 ends in 2 and is "few", but 11 and 12 are "many". The exception looks at
  // the last two digits, so 111 is "many" while 101 is "one".
  const Case cases[] = {
      {"en_US", 1, "one"},  {"en_US", 0, "other"}, {"en_US", 2, "other"}, {"en_US", 12, "other"},
      {"en_US", 21, "other"}, {"ru_RU", 1, "one"}, {"ru_RU", 21, "one"}, {"ru_RU", 2, "few"},
      {"ru_RU", 3, "few"},  {"ru_RU", 4, "few"},  {"ru_RU", 22, "few"},  {"ru_RU", 5, "many"},
      {"ru_RU", 11, "many"}, {"ru_RU", 12, "many"}, {"ru_RU", 25, "many"}, {"ru_RU", 0, "many"},
      {"ru_RU", 111, "many"}, {"ru_RU", 101, "one"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " " + std::to_string(c.quantity));
    auto strings = allForms(c.locale);
    EXPECT_EQ(strings->pluralCategoryForQuantity(c.quantity), c.form);
    EXPECT_EQ(strings->localizedQuantityStringForKey_quantity("k", c.quantity), c.form);
  }
}

TEST(PluralTest, MissingFormsFallBackThroughTheChain) {
  using Table = std::map<std::string, std::string>;
  // Only ".other": every quantity gets it, 1 included.
  auto onlyOther = KRALocalizedStrings::stringsWithTable_localeIdentifier(Table{{"k.other", "o"}}, "ru_RU");
  // By the Russian rule these quantities ask for many, one, few, many and one, and none of those
  // forms is in the table.
  for (uint32_t q : {0u, 1u, 2u, 5u, 21u}) EXPECT_EQ(onlyOther->localizedQuantityStringForKey_quantity("k", q), "o") << q;
  // An explicit zero form wins for 0 in any language.
  auto withZero = KRALocalizedStrings::stringsWithTable_localeIdentifier(
      Table{{"k.zero", "z"}, {"k.one", "1"}, {"k.other", "o"}}, "en_US");
  EXPECT_EQ(withZero->localizedQuantityStringForKey_quantity("k", 0), "z");
  EXPECT_EQ(withZero->localizedQuantityStringForKey_quantity("k", 1), "1");
  // 11 ends in 1 but is "other" in English, so it must not pick up the "1" text.
  EXPECT_EQ(withZero->localizedQuantityStringForKey_quantity("k", 11), "o");
  // No form at all: the key itself.
  EXPECT_EQ(withZero->localizedQuantityStringForKey_quantity("missing", 3), "missing");
  // Russian few missing: 3 falls to other, not to many.
  auto noFew = KRALocalizedStrings::stringsWithTable_localeIdentifier(
      Table{{"k.one", "1"}, {"k.many", "m"}, {"k.other", "o"}}, "ru_RU");
  EXPECT_EQ(noFew->localizedQuantityStringForKey_quantity("k", 3), "o");
  EXPECT_EQ(noFew->localizedQuantityStringForKey_quantity("k", 25), "m");
}

TEST(PluralTest, StringIdsUseTheMainTableAndCacheThePlainTexts) {
  using Table = std::map<std::string, std::string>;
  // Replaces the table that every id lookup reads, which is why the English one is set again
  // before the test ends.
  KRALocalizedStrings::setMainBundleStrings(KRALocalizedStrings::stringsWithTable_localeIdentifier(
      Table{{"common_ok", "Ладно"}, {"participant_count.one", "%u участник"}, {"participant_count.few", "%u участника"},
            {"participant_count.many", "%u участников"}, {"participant_count.other", "%u участника"}},
      "ru_RU"));
  EXPECT_EQ(KRAStrings::stringForId(KRAStringId::common_ok), "Ладно");
  EXPECT_EQ(KRAStrings::stringForId(KRAStringId::common_cancel), "common_cancel");  // missing: the key
  // Two steps: the quantity picks a form with its %u still in place, then KRAFormat puts in the
  // number as text. 22 takes the few form, 25 the many form and 21 the one form.
  EXPECT_EQ(KRAFormat(KRAStrings::stringForId_withQuantity(KRAStringId::participant_count, 22), {"22"}), "22 участника");
  EXPECT_EQ(KRAFormat(KRAStrings::stringForId_withQuantity(KRAStringId::participant_count, 25), {"25"}), "25 участников");
  EXPECT_EQ(KRAFormat(KRAStrings::stringForId_withQuantity(KRAStringId::participant_count, 21), {"21"}), "21 участник");
  KRALocalizedStrings::setMainBundleStrings(KRALocalizedStrings::englishStrings());
  // The same id gave the Russian text above, so this fails if a cached plain text outlives a
  // change of table.
  EXPECT_EQ(KRAStrings::stringForId(KRAStringId::common_ok), "OK");
}

TEST(PluralTest, ListsAndCodeTexts) {
  // Set here as well, so the result does not depend on which test ran before.
  KRALocalizedStrings::setMainBundleStrings(KRALocalizedStrings::englishStrings());
  // An empty list gives no value at all, so callers must check before they dereference.
  EXPECT_FALSE(KRAStrings::stringForItemList({}));
  EXPECT_EQ(*KRAStrings::stringForItemList({"a"}), "a");
  EXPECT_EQ(*KRAStrings::stringForItemList({"a", "b", "c"}), "a, b and c");
  EXPECT_EQ(KRAStrings::stringForPhoneNumberValidationResultCode(2),
            KRAStrings::stringForId(KRAStringId::phone_validation_error_too_short));
  EXPECT_EQ(KRAStrings::stringForPhoneNumberValidationResultCode(3),
            KRAStrings::stringForId(KRAStringId::phone_validation_error_too_long));
  // A code without a text of its own gets the general unknown text.
  EXPECT_EQ(KRAStrings::stringForAuthErrorResultCode(99), KRAStrings::stringForId(KRAStringId::auth_error_unknown));
  EXPECT_EQ(KRAStrings::stringForTavloErrorResultCode(27),
            KRAStrings::stringForId(KRAStringId::video_call_enter_error_banned));
  EXPECT_EQ(KRAStrings::stringforRelationshipStatus(9),
            KRAStrings::stringForId(KRAStringId::relationship_status_civil_union));
  // 9 still has a text of its own, and 10 already falls to the unknown one.
  EXPECT_EQ(KRAStrings::stringforRelationshipStatus(10),
            KRAStrings::stringForId(KRAStringId::relationship_status_unknown));
  // Arguments are strings taken in order, whatever the slot's letter: %@ gets "a" and %u gets "3".
  // %% gives one percent sign and uses up no argument.
  EXPECT_EQ(KRAFormat("%@ of %u: 100%%", {"a", "3"}), "a of 3: 100%");
}

class RelativeTimeTest : public testing::Test {
 protected:
  void SetUp() override {
    // getenv returns null for an unset variable, which a std::string cannot be built from, so
    // unset is kept as an empty string.
    saveTZ_ = getenv("TZ") ? getenv("TZ") : "";
    saveLang_ = getenv("LC_ALL") ? getenv("LC_ALL") : "";
    setenv("TZ", "UTC", 1);
    setenv("LC_ALL", "en_US.UTF-8", 1);
    // Makes the C library read TZ again after the change.
    tzset();
    KRALocalizedStrings::setMainBundleStrings(KRALocalizedStrings::englishStrings());
  }
  void TearDown() override {
    restore("TZ", saveTZ_);
    restore("LC_ALL", saveLang_);
    tzset();
    // Drops formatters made under this test's zone and locale, so later tests do not get them.
    KRADateUtilities::clearCache();
  }
  // An empty saved value stands for a variable that was not set, so it is removed again.
  static void restore(const char* name, const std::string& value) {
    if (value.empty())
      unsetenv(name);
    else
      setenv(name, value.c_str(), 1);
  }
  std::string saveTZ_, saveLang_;
};

// ICU writes a narrow no-break space before AM/PM; the cases use plain ones.
std::string plain(std::string s) {
  // U+202F takes three bytes in UTF-8, hence the 3. Each pass removes one of them, so the loop
  // ends once none is left.
  for (size_t at; (at = s.find("\u202f")) != std::string::npos;) s.replace(at, 3, " ");
  return s;
}

// 2021-03-10 15:00:00 UTC, a Wednesday.
constexpr double kNow = 1615388400;

TEST_F(RelativeTimeTest, TextsAndTheirExpiry) {
  const plat::Date now(kNow);
  // kNow is 15:00 in UTC, which leaves 9 hours, or 32400 seconds, of that day.
  const double toMidnight = 9 * 3600;
  struct Case {
    // Seconds before kNow; a negative value lies in the future.
    double ago;
    const char* preview;
    const char* detail;
    // Seconds from now until the text changes, with 0 for the form with a year, which has no
    // further change.
    double expiry;
  };
  // The limits can be worked out from kNow. 61 s ago becomes 2 minutes after 59 s more. 15 hours
  // ago is midnight and still today; one second earlier is Tuesday 9 March, whose weekday text
  // lasts until 16 March begins, 5 days and 9 hours away. 7 days ago is 3 March, shown by month
  // and day until 3 March of the next year.
  const Case cases[] = {
      {30, "now", "Just now", 30},
      {59, "now", "Just now", 1},
      {0.5, "now", "Just now", 59},  // rounded up to 1 s
      {-120, "now", "Just now", 60},  // in the future: as 0 s ago
      {60, "1 min", "1 minute ago", 60},
      {61, "1 min", "1 minute ago", 59},
      {59 * 60 + 59, "59 min", "59 minutes ago", 1},
      {90 * 60, "1:30 PM", "1:30 PM", toMidnight},
      {15 * 3600, "12:00 AM", "12:00 AM", toMidnight},
      {15 * 3600 + 1, "Tue", "Tue 11:59 PM", 5 * 86400 + toMidnight},
      {6 * 86400, "Thu", "Thu 3:00 PM", toMidnight},
      {7 * 86400, "Mar 3", "Mar 3, 3:00 PM", 357 * 86400 + toMidnight},
      {400 * 86400, "2/4/20", "2/4/20, 3:00 PM", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ago);
    // No case expects -1, so a call that leaves expiry unwritten fails. It is set again before the
    // second call for the same reason.
    double expiry = -1;
    EXPECT_EQ(plain(KRADateUtilities::eventPreviewString(plat::Date(kNow - c.ago), now, expiry)), c.preview);
    EXPECT_DOUBLE_EQ(expiry, c.expiry);
    expiry = -1;
    const std::string detail = plain(KRADateUtilities::eventDetailString(plat::Date(kNow - c.ago), now, expiry));
    EXPECT_EQ(detail, c.detail);
    EXPECT_DOUBLE_EQ(expiry, c.expiry);
  }
}

TEST_F(RelativeTimeTest, OneFormatterPerTemplateAndANewOneForANewLocale) {
  // Starts from an empty cache, so the counts below cover this test's formatters alone.
  KRADateUtilities::clearCache();
  const plat::Date date(kNow);
  EXPECT_EQ(KRADateUtilities::stringWithDateFormatTemplate(date, "Mdyy"), "3/10/21");
  EXPECT_EQ(KRADateUtilities::stringWithDateFormatTemplate(date, "Mdyy"), "3/10/21");
  // Two calls with one template must leave a single formatter.
  EXPECT_EQ(KRADateUtilities::cachedFormatterCount(), 1u);
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  EXPECT_EQ(KRADateUtilities::stringWithDateFormatTemplate(date, "Mdyy"), "10.3.21");
  // The German text shows that a new formatter was made, and the count of 1 that it took the old
  // one's place instead of joining it.
  EXPECT_EQ(KRADateUtilities::cachedFormatterCount(), 1u);
}

}  // namespace
