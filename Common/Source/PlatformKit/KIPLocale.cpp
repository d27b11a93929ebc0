/*
 * Turns the device's preferred languages and locale into a language code, a locale string and a
 * country code in the service's naming. The language comes first: the locale string is built from
 * it and the device's region, and the country code is read back out of that string. An instance
 * needs its lookup table filled before any of these are computed.
 */
#include "Common/Source/PlatformKit/KIPLocale.h"

#include <unicode/locid.h>

#include <algorithm>
#include <cctype>

#include "Platform/Dispatch/Once.h"
#include "Platform/Foundation/AsciiText.h"
#include "Platform/Foundation/Locale.h"
#include "Platform/Foundation/UserDefaults.h"

namespace {

std::string currentCountry() {
  const icu::Locale current = icu::Locale::createFromName(plat::Locale::currentLocaleIdentifier().c_str());
  return current.getCountry();
}

}  // namespace

std::shared_ptr<KIPLocale> KIPLocale::init() {
  auto locale = std::shared_ptr<KIPLocale>(new KIPLocale());
  // The table has to come before the computation, which reads it: with an empty table "he" would
  // stay "he" instead of becoming "iw".
  locale->createAppleToKavoraLookups();
  locale->recalculateLocale();
  return locale;
}

std::shared_ptr<KIPLocale> KIPLocale::kavoraLocale() {
  static plat::OnceToken once;
  static std::shared_ptr<KIPLocale>* shared;
  // The pointer is allocated once and never deleted, so the instance stays usable while other
  // static objects are destroyed at exit.
  plat::dispatchOnce(once, [] { shared = new std::shared_ptr<KIPLocale>(init()); });
  return *shared;
}

void KIPLocale::createAppleToKavoraLookups() {
  if (!appleLanguageToKavoraLanguage_.empty()) return;
  appleLanguageToKavoraLanguage_ = {
      {"zh-Hant", "zh-TW"}, {"zh-Hans", "zh-CN"}, {"pt", "pt-BR"}, {"nb", "no"}, {"he", "iw"},
  };
}

void KIPLocale::recalculateLocale() {
  language_ = currentKavoraLanguage();
  locale_ = currentKavoraLocale();
  countryCode_ = currentKavoraCountryCode();
}

std::string KIPLocale::kavoraLanguageWithAppleLanguages(const std::vector<std::string>& appleLanguages) const {
  if (appleLanguages.empty()) return "en";
  const std::string& first = appleLanguages.front();
  // Hong Kong is tested before the table, which would otherwise turn "zh-Hant" into "zh-TW" there
  // too.
  if (first == "zh-Hant" && currentCountry() == "HK") return "zh-HK";
  // The match is exact and a miss passes through: "pt" becomes "pt-BR", while "pt-PT" stays as it
  // is.
  auto it = appleLanguageToKavoraLanguage_.find(first);
  return it == appleLanguageToKavoraLanguage_.end() ? first : it->second;
}

std::string KIPLocale::kavoraLocaleWithKavoraLanguage_appleLocale(const std::string& kavoraLanguage,
                                                                  const std::string& appleLocale) const {
  if (kavoraLanguage.size() < 2) return appleLocale;
  const std::string cut = appleLocale.substr(0, appleLocale.find('@'));
  const auto parts = plat::splitAt(cut, '_');
  // Without a region there is nothing to join, so "fr" comes back as "fr", whatever the service
  // language.
  if (parts.size() < 2) return cut;
  return kavoraLanguage.substr(0, 2) + "_" + parts[1];
}

std::string KIPLocale::currentKavoraLanguage() const {
  std::vector<std::string> languages;
  // A stored array wins even when it holds no strings; the result is then "en", not the platform's
  // preference.
  if (auto stored = plat::UserDefaults::standardUserDefaults()->arrayForKey("AppleLanguages")) {
    for (const auto& value : *stored) {
      if (value.isString()) languages.push_back(value.stringValue());
    }
  } else {
    languages = plat::Locale::preferredLanguages();
  }
  return kavoraLanguageWithAppleLanguages(languages);
}

std::string KIPLocale::currentKavoraLocale() const {
  return kavoraLocaleWithKavoraLanguage_appleLocale(currentKavoraLanguage(), plat::Locale::currentLocaleIdentifier());
}

std::string KIPLocale::currentKavoraCountryCode() const { return countryCodeForLocale(currentKavoraLocale()); }

std::string KIPLocale::countryCodeForLanguage(const std::string&) { return "us"; }

std::string KIPLocale::countryCodeForRegion(const std::optional<std::string>& region) {
  if (!region) return "us";
  std::string lower = *region;
  // The parameter is unsigned because tolower is undefined for negative char values.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower == "gb") return "uk";
  return lower;
}

std::string KIPLocale::countryCodeForLocale(const std::optional<std::string>& locale) {
  if (!locale) return "us";
  const auto parts = plat::splitAt(*locale, '_');
  std::string language = "en";
  if (parts.size() == 1 && parts[0].size() >= 2) language = parts[0];
  // "en_GB" gives "uk" and "de_CH" gives "ch"; a bare "fr" has no region and ends at "us".
  if (parts.size() == 2 && parts[1].size() >= 2) return countryCodeForRegion(parts[1]);
  return countryCodeForLanguage(language);
}
