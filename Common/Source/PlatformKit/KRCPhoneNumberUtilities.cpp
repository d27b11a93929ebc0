#include "Common/Source/PlatformKit/KRCPhoneNumberUtilities.h"

#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumberutil.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <set>

#include "Platform/Dispatch/Once.h"
#include "Platform/Foundation/Locale.h"
#include "Platform/Foundation/UTF16.h"

using i18n::phonenumbers::PhoneNumber;
using i18n::phonenumbers::PhoneNumberUtil;

namespace {

constexpr const char* kNonGeographicRegion = "001";
constexpr const char* kUnknownRegion = "ZZ";

const PhoneNumberUtil& library() { return *PhoneNumberUtil::GetInstance(); }

}  // namespace

std::string KRCDefaultPhoneRegionCode() { return "US"; }

const std::map<std::string, std::string>& KRCRegionCodeToCountryCodeMapping() {
  static plat::OnceToken once;
  static std::map<std::string, std::string>* mapping;
  plat::dispatchOnce(once, [] {
    auto* built = new std::map<std::string, std::string>();
    std::set<std::string> regions;
    library().GetSupportedRegions(&regions);
    for (const auto& region : regions) {
      (*built)[region] = std::to_string(library().GetCountryCodeForRegion(region));
    }
    std::set<int> global;
    library().GetSupportedGlobalNetworkCallingCodes(&global);
    if (!global.empty()) (*built)[kNonGeographicRegion] = std::to_string(*global.begin());
    mapping = built;
  });
  return *mapping;
}

std::string KRCLocalizedCountryNameForRegionCode(const std::string& regionCode) {
  // A locale whose only component is the country, named in the user's locale.
  const icu::Locale country = icu::Locale::createFromName(("_" + regionCode).c_str());
  const icu::Locale user = icu::Locale::createFromName(plat::Locale::currentLocaleIdentifier().c_str());
  icu::UnicodeString name;
  country.getDisplayCountry(user, name);
  std::string text;
  name.toUTF8String(text);
  return text.empty() ? regionCode : text;
}

std::map<std::string, std::string> KRCLocalizedCountryNamesByRegionCode() {
  std::map<std::string, std::string> names;
  for (const auto& entry : KRCRegionCodeToCountryCodeMapping()) {
    names[entry.first] = KRCLocalizedCountryNameForRegionCode(entry.first);
  }
  return names;
}

std::string KRCRegionCodeForPhoneNumber(const std::string& number) {
  // The library's own calling-code extraction is internal to it; this is the
  // same rule over its public table: after the "+", the shortest run of one
  // to three digits (not starting with 0) that is a known calling code.
  size_t start = 0;
  if (!number.empty() && number[0] == '+') start = 1;
  if (start >= number.size() || number[start] == '0') return std::string();
  int code = 0;
  for (size_t i = start; i < number.size() && i < start + 3; ++i) {
    const char c = number[i];
    if (c < '0' || c > '9') break;
    code = code * 10 + (c - '0');
    std::string region;
    library().GetRegionCodeForCountryCode(code, &region);
    if (!region.empty() && region != kUnknownRegion) return region;
  }
  return std::string();
}

std::string KRCFormatPhoneNumber(const std::string& number, const std::string& defaultRegionCode, int32_t format) {
  if (number.empty()) return number;
  if (format < kKRCPhoneNumberFormatE164 || format > kKRCPhoneNumberFormatRFC3966) return number;
  PhoneNumber parsed;
  // Text that is no phone number at all fails the parse (NOT_A_NUMBER) as it
  // fails the library's viability test; any other failure also leaves the
  // text as typed rather than answering nothing.
  if (library().Parse(number, defaultRegionCode, &parsed) != PhoneNumberUtil::NO_PARSING_ERROR) return number;
  std::string formatted;
  library().Format(parsed, static_cast<PhoneNumberUtil::PhoneNumberFormat>(format), &formatted);
  return formatted;
}

std::string KRCFormatPhoneNumberE164(const std::string& number, const std::string& defaultRegionCode) {
  return KRCFormatPhoneNumber(number, defaultRegionCode, kKRCPhoneNumberFormatE164);
}

std::string KRCFormatPhoneNumberNational(const std::string& number, const std::string& defaultRegionCode) {
  return KRCFormatPhoneNumber(number, defaultRegionCode, kKRCPhoneNumberFormatNational);
}

int32_t KRCValidatePhoneNumber(const std::string& number, const std::string& defaultRegionCode) {
  const size_t length = plat::utf16::length(number);
  if (length < 2) return kKRCPhoneNumberTooShort;
  if (length > kKRCPhoneNumberMaximumLength) return kKRCPhoneNumberTooLong;
  PhoneNumber parsed;
  switch (library().Parse(number, defaultRegionCode, &parsed)) {
    case PhoneNumberUtil::NO_PARSING_ERROR:
      break;
    case PhoneNumberUtil::INVALID_COUNTRY_CODE_ERROR:
      return kKRCPhoneNumberInvalidCountryCode;
    case PhoneNumberUtil::TOO_SHORT_AFTER_IDD:
    case PhoneNumberUtil::TOO_SHORT_NSN:
      return kKRCPhoneNumberTooShort;
    case PhoneNumberUtil::TOO_LONG_NSN:
      return kKRCPhoneNumberTooLong;
    default:
      return kKRCPhoneNumberJudgingFailed;
  }
  if (library().IsValidNumber(parsed)) return kKRCPhoneNumberAcceptable;
  // The possibility reason, in the grades callers know: lengths that fit the
  // region (also those only dialable locally, or between its shortest and
  // longest) count as possible.
  switch (library().IsPossibleNumberWithReason(parsed)) {
    case PhoneNumberUtil::IS_POSSIBLE:
    case PhoneNumberUtil::IS_POSSIBLE_LOCAL_ONLY:
    case PhoneNumberUtil::INVALID_LENGTH:
      return kKRCPhoneNumberAcceptable;
    case PhoneNumberUtil::INVALID_COUNTRY_CODE:
      return kKRCPhoneNumberInvalidCountryCode;
    case PhoneNumberUtil::TOO_SHORT:
      return kKRCPhoneNumberTooShort;
    case PhoneNumberUtil::TOO_LONG:
      return kKRCPhoneNumberTooLong;
  }
  return kKRCPhoneNumberJudgingFailed;
}
