// An address (mail or phone) for someone perhaps not signed up with us,
// found in the contacts or typed in compose, plus the name we show. What
// the user typed has kind 0 until it is resolved against a phone region.
//
// Made on any queue; resolved on the sync queue.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

enum : int32_t { KRMLocalContactTypeUnknown = 0, KRMLocalContactTypeEmail = 1, KRMLocalContactTypePhone = 2 };

class KRMLocalContact {
 public:
  static std::shared_ptr<KRMLocalContact> localContactWithText(const std::string& text);
  static std::shared_ptr<KRMLocalContact> initWithText(const std::string& text) { return localContactWithText(text); }
  static std::shared_ptr<KRMLocalContact> initWithDisplayName_displayContactInfo_localContactType(
      const std::string& displayName, const std::string& displayContactInfo, int32_t contactType);

  // 1 for an e-mail address, else 2 for a number the phone validation takes
  // for the region, else 0.
  void resolveContactTypeForRegionCode(const std::string& regionCode);

  int32_t contactType() const { return contactType_; }
  const std::string& displayName() const { return displayName_; }
  const std::string& displayContactInfo() const { return displayContactInfo_; }
  // "KRMLocalContact(displayName: <name>, contactInfo: <info>, type: <type>)"
  std::string description() const;
  std::string debugDescription() const { return description(); }

 private:
  KRMLocalContact() = default;

  int32_t contactType_ = KRMLocalContactTypeUnknown;
  std::string displayName_;
  std::string displayContactInfo_;
};

// Whether the text has the form of an e-mail address (the same test the
// contact's resolution makes).
bool KRMLocalContactLooksLikeEmailAddress(const std::string& text);
