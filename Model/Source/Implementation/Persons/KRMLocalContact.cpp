/*
 * Builds contacts from a name and an address, and works out whether the address is mail or phone.
 * Text typed by hand starts as Unknown and gets its type from resolveContactTypeForRegionCode().
 */
#include "Model/Source/Implementation/Persons/KRMLocalContact.h"

#include <regex>

#include "Common/Source/PlatformKit/KRCPhoneNumberUtilities.h"

bool KRMLocalContactLooksLikeEmailAddress(const std::string& text) {
  // The dot before the last letter is any character, as the pattern has
  // always been: what matters is a name, an "@" and a last letter.
  static const std::regex pattern("^[A-Z0-9._%+-]+@[A-Z0-9.-]+.[A-Z]$",
                                  std::regex_constants::ECMAScript | std::regex_constants::icase);
  return std::regex_search(text, pattern);
}

std::shared_ptr<KRMLocalContact> KRMLocalContact::localContactWithText(const std::string& text) {
  return initWithDisplayName_displayContactInfo_localContactType(text, text, KRMLocalContactTypeUnknown);
}

std::shared_ptr<KRMLocalContact> KRMLocalContact::initWithDisplayName_displayContactInfo_localContactType(
    const std::string& displayName, const std::string& displayContactInfo, int32_t contactType) {
  // The constructor is private, so std::make_shared could not reach it.
  std::shared_ptr<KRMLocalContact> contact(new KRMLocalContact());
  contact->displayName_ = displayName;
  contact->displayContactInfo_ = displayContactInfo;
  contact->contactType_ = contactType;
  return contact;
}

// Replaces the type given at creation, even with Unknown. Mail is tested first, so the phone
// validation sees only text that failed that test.
void KRMLocalContact::resolveContactTypeForRegionCode(const std::string& regionCode) {
  if (KRMLocalContactLooksLikeEmailAddress(displayContactInfo_)) {
    contactType_ = KRMLocalContactTypeEmail;
  } else if (KRCValidatePhoneNumber(displayContactInfo_, regionCode) == kKRCPhoneNumberAcceptable) {
    contactType_ = KRMLocalContactTypePhone;
  } else {
    contactType_ = KRMLocalContactTypeUnknown;
  }
}

std::string KRMLocalContact::description() const {
  return "KRMLocalContact(displayName: " + displayName_ + ", contactInfo: " + displayContactInfo_ +
         ", type: " + std::to_string(contactType_) + ")";
}
