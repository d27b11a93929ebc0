/*
 * Connects the set-up pages to the user client and decides which base address their web pages use.
 * The live model forwards each question or request to its client and passes the handler along.
 * With no client it still answers: no for the circles question, null for the person, and a result
 * code for each request. The base address is separate process-wide state, independent of any
 * model.
 */
#include "RellixApp/Source/AccountSetup/KRAAccountSetupModel.h"

#include <cstdlib>

#include "Common/Source/KRCAsyncRequest.h"
#include "Common/Source/KRCDeviceUtilities.h"
#include "Model/Source/Implementation/Conversations/KRMConversationEntities.h"
#include "Model/Source/Implementation/KRMUserAccount.h"
#include "Model/Source/Implementation/KRMUserClient.h"
#include "Model/Source/Implementation/Persons/KRMPerson.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"

namespace {

constexpr const char* kDefaultWebPagesBase = "https://www.rellix.example";

class KRAAccountSetupLiveModel : public KRAAccountSetupModel {
 public:
  // The client may be null; every method that uses it tests for that first.
  explicit KRAAccountSetupLiveModel(std::shared_ptr<KRMUserClient> client) : client_(std::move(client)) {}
  std::shared_ptr<KRMUserClient> userClient() const override { return client_; }
  bool isChatWithCirclesAccepted() const override { return client_ && client_->isChatWithCirclesAccepted(); }
  bool hasPhoneCapabilities() const override { return KRCDeviceUtilities::hasPhoneCapabilities(); }
  std::shared_ptr<KRMPerson> selfPerson() const override {
    // Either cast can fail when the client's persons are of another type, and the answer is then
    // null, just as for an account without a person.
    auto persons = client_ ? std::dynamic_pointer_cast<KRMConversationsPersonsClient>(client_->personsClient()) : nullptr;
    return persons ? std::dynamic_pointer_cast<KRMPerson>(persons->selfPerson()) : nullptr;
  }
  std::shared_ptr<KRCAsyncRequest> uploadSelfPersonProfilePhoto_completionHandler(
      const std::shared_ptr<plat::Image>& photo, plat::Completion<> handler) override {
    if (!client_) return failed(std::move(handler));
    return client_->uploadSelfPersonProfilePhoto_completionHandler(photo, std::move(handler));
  }
  std::shared_ptr<KRCAsyncRequest> enableChatWithCirclesWithCompletionHandler(plat::Completion<> handler) override {
    if (!client_) return failed(std::move(handler));
    return client_->enableChatWithCirclesWithCompletionHandler(std::move(handler));
  }
  std::shared_ptr<KRCAsyncRequest> verifyPhoneNumber_completionHandler(
      const std::string& phoneNumber, plat::Completion<KRAVerificationContext> handler) override {
    // Written out instead of using failed(), because this handler also takes a verification
    // context, which is null here.
    if (!client_) {
      handler(kNoAccountResultCode, nullptr);
      return nullptr;
    }
    return client_->verifyPhoneNumber_completionHandler(phoneNumber, std::move(handler));
  }
  std::shared_ptr<KRCAsyncRequest> confirmPhoneNumber_phoneNumberVerificationContext_confirmationCode_completionHandler(
      const std::string& phoneNumber, const KRAVerificationContext& context, const std::string& code,
      plat::Completion<> handler) override {
    if (!client_) return failed(std::move(handler));
    return client_->confirmPhoneNumber_phoneNumberVerificationContext_confirmationCode_completionHandler(
        phoneNumber, context, code, std::move(handler));
  }

 private:
  static constexpr int32_t kNoAccountResultCode = 3;
  // Calls the handler and returns no request. A null request therefore does not mean that the
  // handler was left unanswered.
  static std::shared_ptr<KRCAsyncRequest> failed(plat::Completion<> handler) {
    handler(kNoAccountResultCode);
    return nullptr;
  }
  std::shared_ptr<KRMUserClient> client_;
};

}  // namespace

// The result is a model even for a null client, so callers need no null test on it.
std::shared_ptr<KRAAccountSetupModel> KRAAccountSetupModel::liveModelForUserClient(
    const std::shared_ptr<KRMUserClient>& userClient) {
  return std::make_shared<KRAAccountSetupLiveModel>(userClient);
}

namespace {
// A static inside a function is created on first use, so it is ready even if another file's
// start-up code sets the address.
std::string& configuredWebPagesBase() {
  static std::string base;
  return base;
}
}  // namespace

// All trailing slashes go, so "host//" is kept as "host". An empty string, or one made of slashes
// alone, clears the setting and brings the fallbacks back.
void KRASetWebPagesBaseURLString(const std::string& base) {
  std::string trimmed = base;
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
  configuredWebPagesBase() = trimmed;
}

std::string KRAWebPagesBaseURLString() {
  // The set value wins, then a non-empty environment variable, then the built-in address. The
  // variable is read again on each call that gets past the first test.
  if (!configuredWebPagesBase().empty()) return configuredWebPagesBase();
  const char* base = std::getenv("RELLIX_WEB_PAGES_BASE");
  return base && *base ? std::string(base) : std::string(kDefaultWebPagesBase);
}
