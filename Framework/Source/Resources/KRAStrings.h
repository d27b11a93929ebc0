// Every user-visible text by string id: the id is a generated enumeration of
// the key table (KRAResourceTables.h), looked up in the application's
// localisation resources (KRALocalizedStrings, the English table built in
// unless another is set) and cached for the life of the process. Plural
// texts pick their form by the locale's plural rule (ICU), trying the key's
// forms in a fixed chain, and are not cached.
//
// Main thread only: the text cache is not locked.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Framework/Source/KRAResourceTables.h"

// The localisation resources of one language: key (a quantity key once per
// form, "key.one") to text, with the locale whose plural rules apply.
class KRALocalizedStrings {
 public:
  // The marker of a suffixed key that the resources do not hold.
  static constexpr const char* kDummyValue = "kDummyValue";

  // The built-in English table, plurals by the current locale's rules.
  static std::shared_ptr<KRALocalizedStrings> englishStrings();
  static std::shared_ptr<KRALocalizedStrings> stringsWithTable_localeIdentifier(
      std::map<std::string, std::string> table, const std::string& localeIdentifier);

  // The table the string lookups use; setting it empties their cache.
  static std::shared_ptr<KRALocalizedStrings> mainBundleStrings();
  static void setMainBundleStrings(const std::shared_ptr<KRALocalizedStrings>& strings);

  // The text of `key`, or `value` when the table lacks it (the key itself
  // when `value` is empty).
  std::string localizedStringForKey_value(const std::string& key, const std::string& value) const;
  // The plural form: ".zero" for 0 when present; then the form the locale's
  // rule names for the quantity (".one", ".two", ".few", ".many"); last
  // ".other", with the key itself when that is missing too.
  std::string localizedQuantityStringForKey_quantity(const std::string& key, uint32_t quantity) const;
  // The plural category ("one", "few", ...) of the quantity in this locale.
  std::string pluralCategoryForQuantity(uint32_t quantity) const;

  const std::string& localeIdentifier() const { return localeIdentifier_; }
  ~KRALocalizedStrings();

 private:
  KRALocalizedStrings(std::map<std::string, std::string> table, std::string localeIdentifier);
  std::map<std::string, std::string> table_;
  std::string localeIdentifier_;
  struct Rules;
  std::unique_ptr<Rules> rules_;
};

class KRAStrings {
 public:
  // The id of a raw number, nullopt outside the table (0 to 374).
  static std::optional<KRAStringId> stringIdWithValue(int32_t value);
  static const char* keyForId(KRAStringId id);

  static const std::string& stringForId(KRAStringId id);
  static std::string stringForId_withQuantity(KRAStringId id, uint32_t quantity);

  static std::string stringForAuthErrorResultCode(int32_t resultCode);
  static std::string stringForTavloErrorResultCode(int32_t resultCode);
  static std::string stringForPhoneNumberValidationResultCode(int32_t validationCode);
  // "a, b and c" in the locale's words: nothing for an empty list, a lone
  // item as it is, otherwise the separator between the leading items and the
  // list-end format before the final one.
  static std::optional<std::string> stringForItemList(const std::vector<std::string>& items);
  static std::string stringforRelationshipStatus(int32_t status);
  static std::string stringForGender(int32_t gender);

  // Empties the text cache (a test that changes the table).
  static void clearCache();
};

// Fills a format of the string table: each "%@", "%u" or "%d" takes the next
// argument in order; "%%" is a percent sign. Missing arguments leave the
// directive out.
std::string KRAFormat(const std::string& format, const std::vector<std::string>& arguments);
