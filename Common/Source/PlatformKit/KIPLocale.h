// The maker's web services name languages and locales their own way
// ("iw" for Hebrew, "zh-TW" for traditional Chinese, "uk" for Britain).
// KIPLocale maps what the device prefers (its languages and locale) to the
// service's forms: a language code, a locale string and a lower-case
// country code, used in the pages' "hl" parameter and the sign-in request.
//
// The shared instance is made once, thread-safely, and computes its three
// values then; they are read-only afterwards, from any thread. The mapping
// operations compute afresh on every call.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class KIPLocale {
 public:
  static std::shared_ptr<KIPLocale> kavoraLocale();
  static std::shared_ptr<KIPLocale> init();

  const std::string& language() const { return language_; }
  const std::string& locale() const { return locale_; }
  const std::string& countryCode() const { return countryCode_; }

  void recalculateLocale();

  // The first preferred language in the service's naming; "en" for none.
  std::string kavoraLanguageWithAppleLanguages(const std::vector<std::string>& appleLanguages) const;
  // The service language's first two letters with the platform locale's
  // region ("de_CH@currency=CHF" with "en" gives "en_CH").
  std::string kavoraLocaleWithKavoraLanguage_appleLocale(const std::string& kavoraLanguage,
                                                         const std::string& appleLocale) const;

  // From the user defaults' "AppleLanguages" (the platform's preferred
  // languages when the defaults hold none) and the current locale.
  std::string currentKavoraLanguage() const;
  std::string currentKavoraLocale() const;
  std::string currentKavoraCountryCode() const;

  static std::string countryCodeForLanguage(const std::string& language);
  static std::string countryCodeForRegion(const std::optional<std::string>& region);
  static std::string countryCodeForLocale(const std::optional<std::string>& locale);

 private:
  KIPLocale() = default;
  void createAppleToKavoraLookups();

  std::string language_;
  std::string locale_;
  std::string countryCode_;
  std::map<std::string, std::string> appleLanguageToKavoraLanguage_;
};
