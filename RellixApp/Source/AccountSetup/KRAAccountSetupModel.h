// What the account set-up pages ask of the account: the answers of the
// user client, behind a small interface so that the pages can be driven by
// a scripted model in tests. liveModelForUserClient speaks to the real one.
//
// Main queue only; every completion runs on the callback queue (the main
// queue in the app) and answers exactly once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Platform/Dispatch/Completion.h"

class CPBClientPhoneNumberVerificationContext;
class KRCAsyncRequest;
class KRMChatAclSettings;
class KRMPerson;
class KRMUserClient;
namespace plat {
class Image;
}  // namespace plat

using KRAVerificationContext = std::shared_ptr<CPBClientPhoneNumberVerificationContext>;

class KRAAccountSetupModel {
 public:
  virtual ~KRAAccountSetupModel() = default;
  static std::shared_ptr<KRAAccountSetupModel> liveModelForUserClient(const std::shared_ptr<KRMUserClient>& userClient);

  virtual std::shared_ptr<KRMUserClient> userClient() const { return nullptr; }
  virtual bool isChatWithCirclesAccepted() const = 0;
  // Whether this device places phone calls ("tel://" opens).
  virtual bool hasPhoneCapabilities() const = 0;
  // The account's own person (null when the account has none yet).
  virtual std::shared_ptr<KRMPerson> selfPerson() const = 0;
  virtual std::shared_ptr<KRCAsyncRequest> uploadSelfPersonProfilePhoto_completionHandler(
      const std::shared_ptr<plat::Image>& photo, plat::Completion<> handler) = 0;
  virtual std::shared_ptr<KRCAsyncRequest> enableChatWithCirclesWithCompletionHandler(plat::Completion<> handler) = 0;
  virtual std::shared_ptr<KRCAsyncRequest> verifyPhoneNumber_completionHandler(
      const std::string& phoneNumber, plat::Completion<KRAVerificationContext> handler) = 0;
  virtual std::shared_ptr<KRCAsyncRequest> confirmPhoneNumber_phoneNumberVerificationContext_confirmationCode_completionHandler(
      const std::string& phoneNumber, const KRAVerificationContext& context, const std::string& code,
      plat::Completion<> handler) = 0;
};

// Where the set-up's learn-more and legal pages live: scheme and host of the
// maker's web pages (a setting: the one set at start-up, else
// RELLIX_WEB_PAGES_BASE, else the built-in one). Main thread.
std::string KRAWebPagesBaseURLString();
void KRASetWebPagesBaseURLString(const std::string& base);
