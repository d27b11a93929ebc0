// The application's one door to the phone-number library (libphonenumber,
// with its region metadata built in): default region, calling codes and
// country names per region, the region of an international number,
// E.164 and national formatting, and the grading of a typed number for the
// verification screen. Stateless over the library's shared instance: any
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

// Number formats, in the library's numbering.
enum KRCPhoneNumberFormat : int32_t {
  kKRCPhoneNumberFormatE164 = 0,
  kKRCPhoneNumberFormatInternational = 1,
  kKRCPhoneNumberFormatNational = 2,
  kKRCPhoneNumberFormatRFC3966 = 3,
};

// Grades of KRCValidatePhoneNumber; callers accept exactly 0.
enum KRCPhoneNumberValidity : int32_t {
  kKRCPhoneNumberAcceptable = 0,
  kKRCPhoneNumberInvalidCountryCode = 1,
  kKRCPhoneNumberTooShort = 2,
  kKRCPhoneNumberTooLong = 3,
  kKRCPhoneNumberJudgingFailed = -1,
};

// "US", wherever the user has not chosen a country.
std::string KRCDefaultPhoneRegionCode();

// Region code ("US", and "001" for non-geographic numbers) to calling code
// ("1"); built once from the library's metadata and shared. "001" covers
// several global calling codes and maps to the lowest of them.
const std::map<std::string, std::string>& KRCRegionCodeToCountryCodeMapping();

// The country's name in the user's language ("United States" for "US" in
// English); the region code itself when the name is unknown.
std::string KRCLocalizedCountryNameForRegionCode(const std::string& regionCode);
// One entry per region of the mapping above; feeds the country picker.
std::map<std::string, std::string> KRCLocalizedCountryNamesByRegionCode();

// The main region of the calling code at the start of an international
// number ("+16505551234" → "US"); empty when no calling code is found.
std::string KRCRegionCodeForPhoneNumber(const std::string& number);

// The number in `format`; a number with a leading "+" keeps its calling
// code, one without is national to `defaultRegionCode`. Text that is empty,
// not a phone number, or not parseable comes back unchanged.
std::string KRCFormatPhoneNumber(const std::string& number, const std::string& defaultRegionCode, int32_t format);
std::string KRCFormatPhoneNumberE164(const std::string& number, const std::string& defaultRegionCode);
std::string KRCFormatPhoneNumberNational(const std::string& number, const std::string& defaultRegionCode);

// The longest text, separators included, in UTF-16 units, that
// KRCValidatePhoneNumber can accept: anything longer is too long, and not
// worth handing to the library's expressions either.
constexpr size_t kKRCPhoneNumberMaximumLength = 16;

// A KRCPhoneNumberValidity. The length limits (2 to 16) count every
// character typed, separators included, in UTF-16 units.
int32_t KRCValidatePhoneNumber(const std::string& number, const std::string& defaultRegionCode);
