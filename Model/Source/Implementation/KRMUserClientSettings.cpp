// The user client's settings as the settings pages read them.
#include "Model/Source/Implementation/KRMUserAccount.h"
#include "Model/Source/Implementation/KRMUserClient.h"

plat::Date KRMUserClient::doNotDisturbLocalExpirationTimestamp() const {
  return userAccount_ ? userAccount_->doNotDisturbLocalExpirationTimestamp() : plat::Date::dateWithTimeIntervalSince1970(0);
}
