/*
 * Looks up user-visible texts by id and assembles those that need a count, a list or arguments. An
 * id becomes a key, the key is searched in the main string table, and the result is kept in a
 * per-id slot until the cache is cleared. Plural texts skip that cache and pick a suffixed key by
 * ICU's plural rule. The main table is created on first use, and replacing it has to empty the
 * cache, because cached texts come from the old one. The functions for result codes map a raw
 * number to an id, with a general text for unlisted numbers.
 */
#include "Framework/Source/Resources/KRAStrings.h"

#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>

#include <array>

#include "Platform/Foundation/Locale.h"

// Wraps the ICU type so that the header needs no ICU include.
struct KRALocalizedStrings::Rules {
  std::unique_ptr<icu::PluralRules> rules;
};

KRALocalizedStrings::KRALocalizedStrings(std::map<std::string, std::string> table, std::string localeIdentifier)
    : table_(std::move(table)), localeIdentifier_(std::move(localeIdentifier)), rules_(std::make_unique<Rules>()) {
  UErrorCode status = U_ZERO_ERROR;
  // The caller owns what forLocale returns. On failure the pointer is left null, and
  // pluralCategoryForQuantity then answers "other" for every quantity.
  rules_->rules.reset(icu::PluralRules::forLocale(icu::Locale(localeIdentifier_.c_str()), status));
  if (U_FAILURE(status)) rules_->rules.reset();
}

// Defined here because destroying the unique_ptr needs the complete Rules type, which the header
// only declares.
KRALocalizedStrings::~KRALocalizedStrings() = default;

std::shared_ptr<KRALocalizedStrings> KRALocalizedStrings::stringsWithTable_localeIdentifier(
    std::map<std::string, std::string> table, const std::string& localeIdentifier) {
  // The constructor is private, which std::make_shared cannot reach, so the object is created with
  // new inside the class's own function.
  return std::shared_ptr<KRALocalizedStrings>(new KRALocalizedStrings(std::move(table), localeIdentifier));
}

std::shared_ptr<KRALocalizedStrings> KRALocalizedStrings::englishStrings() {
  std::map<std::string, std::string> table;
  // emplace does not overwrite, so the first entry wins if a key occurs twice.
  for (int32_t i = 0; i < kKRAEnglishStringCount; ++i) table.emplace(kKRAEnglishStrings[i].key, kKRAEnglishStrings[i].text);
  // The locale is read once, when the table is built; the plural rules of this object do not
  // follow a later change.
  return stringsWithTable_localeIdentifier(std::move(table), plat::Locale::currentLocaleIdentifier());
}

namespace {
std::shared_ptr<KRALocalizedStrings>& mainStrings() {
  static std::shared_ptr<KRALocalizedStrings> strings;
  return strings;
}
// An optional separates a text not looked up yet from one that is present but empty.
std::array<std::optional<std::string>, kKRAStringCount>& textCache() {
  static std::array<std::optional<std::string>, kKRAStringCount> cache;
  return cache;
}
}  // namespace

std::shared_ptr<KRALocalizedStrings> KRALocalizedStrings::mainBundleStrings() {
  // Also runs after setMainBundleStrings was given null, which thereby restores the English table.
  if (!mainStrings()) mainStrings() = englishStrings();
  return mainStrings();
}

void KRALocalizedStrings::setMainBundleStrings(const std::shared_ptr<KRALocalizedStrings>& strings) {
  mainStrings() = strings;
  KRAStrings::clearCache();
}

std::string KRALocalizedStrings::localizedStringForKey_value(const std::string& key, const std::string& value) const {
  auto it = table_.find(key);
  if (it != table_.end()) return it->second;
  return value.empty() ? key : value;
}

std::string KRALocalizedStrings::pluralCategoryForQuantity(uint32_t quantity) const {
  if (!rules_->rules) return "other";
  icu::UnicodeString category = rules_->rules->select(static_cast<double>(quantity));
  std::string out;
  category.toUTF8String(out);
  return out;
}

std::string KRALocalizedStrings::localizedQuantityStringForKey_quantity(const std::string& key,
                                                                        uint32_t quantity) const {
  auto attempt = [&](const char* suffix, std::string& out) {
    // Passing the marker as fallback makes a missing key detectable. An empty fallback would not
    // do, as the lookup then returns the key itself, which looks like a text.
    out = localizedStringForKey_value(key + suffix, kDummyValue);
    return out != kDummyValue;
  };
  std::string text;
  // With English rules, 1 tries ".one" and then ".other", while 0 tries ".zero" and goes straight
  // to ".other", because its category is "other".
  if (quantity == 0 && attempt(".zero", text)) return text;
  const std::string category = pluralCategoryForQuantity(quantity);
  if (category != "other" && attempt(("." + category).c_str(), text)) return text;
  // The fallback is the key without a suffix, so a text missing in all its forms shows up as the
  // bare key.
  return localizedStringForKey_value(key + ".other", key);
}

std::optional<KRAStringId> KRAStrings::stringIdWithValue(int32_t value) {
  // The check must come before the cast, since the id is later used as an array index without
  // another test.
  if (value < 0 || value >= kKRAStringCount) return std::nullopt;
  return static_cast<KRAStringId>(value);
}

const char* KRAStrings::keyForId(KRAStringId id) { return kKRAStringKeys[static_cast<int32_t>(id)]; }

// Returns a reference into the cache; clearCache and setMainBundleStrings empty the slot behind
// it, so copy the text to keep it across them.
const std::string& KRAStrings::stringForId(KRAStringId id) {
  auto& slot = textCache()[static_cast<size_t>(id)];
  if (!slot) slot = KRALocalizedStrings::mainBundleStrings()->localizedStringForKey_value(keyForId(id), "");
  return *slot;
}

std::string KRAStrings::stringForId_withQuantity(KRAStringId id, uint32_t quantity) {
  // Not cached because the text depends on the quantity as well as on the id, and a slot holds one
  // text per id.
  return KRALocalizedStrings::mainBundleStrings()->localizedQuantityStringForKey_quantity(keyForId(id), quantity);
}

void KRAStrings::clearCache() {
  for (auto& slot : textCache()) slot.reset();
}

std::string KRAStrings::stringForAuthErrorResultCode(int32_t resultCode) {
  using S = KRAStringId;
  switch (resultCode) {
    case 5: return stringForId(S::auth_error_timeout);
    case 6: return stringForId(S::auth_error_network);
    case 7: return stringForId(S::auth_error_no_access);
    case 8: return stringForId(S::auth_error_authentication);
    case 11: return stringForId(S::auth_error_account_domain_not_allowed);
    case 12: return stringForId(S::auth_error_account_domain_not_kavora_vexo_enabled);
    case 13: return stringForId(S::auth_error_account_logged_in);
    case 14: return stringForId(S::auth_error_account_upgrade_required);
    default: return stringForId(S::auth_error_unknown);
  }
}

std::string KRAStrings::stringForTavloErrorResultCode(int32_t resultCode) {
  using S = KRAStringId;
  switch (resultCode) {
    case 6: return stringForId(S::video_call_error_network_connection);
    // Two codes share one text.
    case 20:
    case 27: return stringForId(S::video_call_enter_error_banned);
    case 21: return stringForId(S::video_call_enter_error_max_users);
    case 22: return stringForId(S::video_call_enter_error_blocked_by_video_call_user);
    case 23: return stringForId(S::video_call_enter_error_blocking_video_call_user);
    case 24: return stringForId(S::video_call_enter_error_obsolete_client_version);
    case 25: return stringForId(S::video_call_enter_error_failed_to_enter);
    case 26: return stringForId(S::video_call_enter_error_unexpected);
    case 28: return stringForId(S::video_call_error_phone_interruption);
    case 29: return stringForId(S::video_call_error_user_kicked);
    default: return stringForId(S::video_call_error_generic);
  }
}

std::string KRAStrings::stringForPhoneNumberValidationResultCode(int32_t validationCode) {
  using S = KRAStringId;
  switch (validationCode) {
    case 1: return stringForId(S::phone_validation_error_invalid_country_code);
    case 2: return stringForId(S::phone_validation_error_too_short);
    case 3: return stringForId(S::phone_validation_error_too_long);
    default: return stringForId(S::phone_validation_error_unknown);
  }
}

std::optional<std::string> KRAStrings::stringForItemList(const std::vector<std::string>& items) {
  if (items.empty()) return std::nullopt;
  if (items.size() == 1) return items.front();
  std::string joined;
  // Stops before the last item, which the end format adds: for a, b and c the loop joins a and b,
  // and c becomes the second argument. With two items no separator is used.
  for (size_t i = 0; i + 1 < items.size(); ++i) {
    if (i) joined += stringForId(KRAStringId::common_text_list_separator);
    joined += items[i];
  }
  return KRAFormat(stringForId(KRAStringId::common_text_list_end_format), {joined, items.back()});
}

std::string KRAStrings::stringforRelationshipStatus(int32_t status) {
  // Relies on the nine status ids standing next to each other in the enumeration, in the order of
  // the codes: 1 is the single status itself and 9 lies eight ids after it. Inserting or
  // reordering ids there would shift the texts.
  if (status >= 1 && status <= 9)
    return stringForId(static_cast<KRAStringId>(static_cast<int32_t>(KRAStringId::relationship_status_single) + status - 1));
  return stringForId(KRAStringId::relationship_status_unknown);
}

std::string KRAStrings::stringForGender(int32_t gender) {
  switch (gender) {
    case 1: return stringForId(KRAStringId::gender_male);
    case 2: return stringForId(KRAStringId::gender_female);
    case 3: return stringForId(KRAStringId::gender_other);
    default: return stringForId(KRAStringId::gender_unknown);
  }
}

// Only the format is scanned, never the inserted arguments, so a percent sign in a user's text
// comes out unchanged.
std::string KRAFormat(const std::string& format, const std::vector<std::string>& arguments) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    // A percent sign at the very end has no letter to read and is copied as it is, as is one
    // before an unknown letter, such as "%s".
    if (format[i] == '%' && i + 1 < format.size()) {
      const char d = format[i + 1];
      if (d == '%') {
        out += '%';
        ++i;
        continue;
      }
      // The letters are interchangeable because arguments are already text.
      if (d == '@' || d == 'u' || d == 'd') {
        if (next < arguments.size()) out += arguments[next];
        // Advances even when the argument is missing: "%u of %u" with the single argument "3"
        // gives "3 of ".
        ++next;
        ++i;
        continue;
      }
    }
    out += format[i];
  }
  return out;
}
