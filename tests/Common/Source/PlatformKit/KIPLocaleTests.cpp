/*
 * A service language is derived from the list of preferred languages, then combined with the
 * region of the current locale into a locale name and a country code. The tests steer these inputs
 * through environment variables and through user defaults in a temporary home. They also separate
 * values that are computed on each call from those an instance keeps.
 */
#include "Common/Source/PlatformKit/KIPLocale.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "Platform/Foundation/UserDefaults.h"
#include "tests/Support/TemporaryHome.h"

namespace {

class KIPLocaleTest : public ::testing::Test {
 protected:
  // Both variables apply to the whole process and would otherwise decide the results of later
  // tests.
  void TearDown() override {
    unsetenv("LC_ALL");
    unsetenv("LANGUAGE");
  }
  rellix::test::TemporaryHome home_;
};

TEST_F(KIPLocaleTest, ServiceLanguageFromPreferredLanguages) {
  auto locale = KIPLocale::init();
  setenv("LC_ALL", "zh_HK.UTF-8", 1);
  // "zh-Hant" names a script and no region, so the current locale decides between Hong Kong and
  // Taiwan.
  EXPECT_EQ(locale->kavoraLanguageWithAppleLanguages({"zh-Hant", "en"}), "zh-HK");
  setenv("LC_ALL", "zh_TW.UTF-8", 1);
  EXPECT_EQ(locale->kavoraLanguageWithAppleLanguages({"zh-Hant", "en"}), "zh-TW");
  struct Case {
    std::vector<std::string> languages;
    const char* expected;
  };
  // The first language decides, as the last case shows, and an empty list falls back to "en". Some
  // codes are swapped for the service's own, such as "he" for "iw".
  for (const Case& c : {Case{{"he"}, "iw"}, Case{{"fr-CA"}, "fr-CA"}, Case{{}, "en"}, Case{{"zh-Hans"}, "zh-CN"},
                        Case{{"pt", "en"}, "pt-BR"}, Case{{"nb"}, "no"}, Case{{"en", "he"}, "en"}}) {
    EXPECT_EQ(locale->kavoraLanguageWithAppleLanguages(c.languages), c.expected);
  }
}

TEST_F(KIPLocaleTest, ServiceLocaleAndCountryCode) {
  auto locale = KIPLocale::init();
  EXPECT_EQ(locale->kavoraLocaleWithKavoraLanguage_appleLocale("pt-BR", "pt_BR"), "pt_BR");
  // The language is replaced, the region CH stays and the "@currency" part is dropped. With "e"
  // below, which is too short for a language code, the locale comes back unchanged, keyword
  // included.
  EXPECT_EQ(locale->kavoraLocaleWithKavoraLanguage_appleLocale("en", "de_CH@currency=CHF"), "en_CH");
  EXPECT_EQ(locale->kavoraLocaleWithKavoraLanguage_appleLocale("e", "de_CH@currency=CHF"), "de_CH@currency=CHF");
  EXPECT_EQ(locale->kavoraLocaleWithKavoraLanguage_appleLocale("fr", "fr@calendar=x"), "fr");

  struct Case {
    std::optional<std::string> locale;
    const char* expected;
  };
  // The region counts only as two letters directly after the language. In "zh_Hant_TW" the script
  // sits there, so the result is the fallback "us".
  for (const Case& c : {Case{"en_GB", "uk"}, Case{"fr_FR", "fr"}, Case{"fr", "us"}, Case{"zh_Hant_TW", "us"},
                        Case{std::nullopt, "us"}, Case{"en_U", "us"}, Case{"", "us"}}) {
    EXPECT_EQ(KIPLocale::countryCodeForLocale(c.locale), c.expected) << c.locale.value_or("(none)");
  }
  EXPECT_EQ(KIPLocale::countryCodeForRegion(std::string("GB")), "uk");
  EXPECT_EQ(KIPLocale::countryCodeForRegion(std::string("De")), "de");
  EXPECT_EQ(KIPLocale::countryCodeForRegion(std::nullopt), "us");
}

TEST_F(KIPLocaleTest, CurrentValuesComeFromUserDefaultsAndLocaleAndAreKeptByTheSharedInstance) {
  // Both inputs are set before the shared instance is first requested, because it holds on to what
  // it computes.
  setenv("LC_ALL", "de_CH.UTF-8", 1);
  plat::UserDefaults::standardUserDefaults()->setArray_forKey(plat::Array{plat::Value("he"), plat::Value("en")},
                                                              "AppleLanguages");
  auto shared = KIPLocale::kavoraLocale();
  EXPECT_EQ(shared, KIPLocale::kavoraLocale());
  EXPECT_EQ(shared->language(), "iw");
  EXPECT_EQ(shared->locale(), "iw_CH");
  EXPECT_EQ(shared->countryCode(), "ch");

  // Later changes reach fresh computations, not the kept values.
  plat::UserDefaults::standardUserDefaults()->setArray_forKey(plat::Array{plat::Value("fr")}, "AppleLanguages");
  // This call computes afresh and sees "fr", while language() still returns the kept "iw" until
  // recalculateLocale() runs.
  EXPECT_EQ(shared->currentKavoraLanguage(), "fr");
  EXPECT_EQ(shared->language(), "iw");
  shared->recalculateLocale();
  EXPECT_EQ(shared->locale(), "fr_CH");
}

TEST_F(KIPLocaleTest, WithoutStoredLanguagesThePlatformsPreferredOnesServe) {
  setenv("LC_ALL", "pt_BR.UTF-8", 1);
  // The temporary home has no stored "AppleLanguages", so the list comes from this variable; "pt"
  // then becomes "pt-BR".
  setenv("LANGUAGE", "pt:en", 1);
  auto locale = KIPLocale::init();
  EXPECT_EQ(locale->language(), "pt-BR");
  EXPECT_EQ(locale->locale(), "pt_BR");
  EXPECT_EQ(locale->countryCode(), "br");
}

}  // namespace
