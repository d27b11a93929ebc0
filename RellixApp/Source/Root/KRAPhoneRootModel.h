// What the root page asks of the model root, as one narrow interface: the
// accounts, the routing of URLs and push payloads, the signed-out list, the
// connection state, the active calls and the facts a new-event toast
// depends on. The application answers from KRMRoot (modelForRoot); the
// routing tests answer from a fake.
//
// Main queue only; completions arrive on the callback queue (the main one).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Common/Source/KRMAppLaunchOptions.h"
#include "Model/Source/Implementation/Conversations/KRMChatEventContent.h"
#include "Model/Source/Implementation/KRMRoot.h"

class KRAPhoneRootModel {
 public:
  virtual ~KRAPhoneRootModel() = default;

  virtual bool hasUserClients() const = 0;
  // The first account's e-mail address; empty without accounts.
  virtual std::string firstUserClientEmailAddress() const = 0;
  virtual void appLaunchOptionsForUrl_completionHandler(
      const plat::URL& url, std::function<void(int32_t code, std::shared_ptr<KRMAppLaunchOptions>)> handler) = 0;
  virtual void modelObjectForRemoteNotification_completionHandler(
      const plat::Dictionary& payload,
      std::function<void(int32_t code, std::shared_ptr<KRMRemoteNotificationAnswer>)> handler) = 0;

  virtual std::vector<std::string> signedOutEmailAddresses() const = 0;
  virtual void removeEmailAddressFromSignedOutList(const std::string& email) = 0;

  virtual bool didAnyUserClientHaveErrorConnecting() const = 0;
  virtual void goOnline() = 0;

  virtual std::vector<std::shared_ptr<KRMTavlo>> activeTavlos() const = 0;
  virtual bool hasActiveTavloOtherThan(const std::shared_ptr<KRMTavlo>& tavlo) const = 0;

  // What decides whether a new event shows a toast.
  struct EventFacts {
    int32_t eventType = 0;
    std::shared_ptr<KRMConversation> conversation;
    bool senderIsSignedInAccount = false;
    bool accountInDoNotDisturb = false;
    std::shared_ptr<KRMUserClient> userClient;  // the conversation's account
    // What the toast says: the sender as the conversation names them, the
    // message and whether it has photos, a rename's names, who joined.
    std::shared_ptr<KRMPerson> sender;  // for the avatar
    std::string senderName;
    std::string messageText;
    std::vector<KRMAttributedRun> messageRuns;  // the message with its styles and links
    bool hasPhotos = false;
    std::string oldName, newName;
    std::vector<std::string> joinedNames;
  };
  virtual EventFacts factsForEvent(const std::shared_ptr<KRMConversationEvent>& event) const = 0;
  // The account a conversation belongs to (for the list's selection).
  virtual std::shared_ptr<KRMUserClient> userClientForConversation(
      const std::shared_ptr<KRMConversation>& conversation) const = 0;

  // The account a call belongs to (null when it has none left).
  virtual std::shared_ptr<KRMUserClient> userClientForTavlo(const std::shared_ptr<KRMTavlo>& tavlo) const = 0;

  // The running call's start, seconds since 1970; none without a call.
  virtual std::optional<double> activeTavloStartTime() const = 0;
  // The model root the pages are made for (null in the fakes).
  virtual std::shared_ptr<KRMRoot> modelRoot() const = 0;
};

// The interface over the application's model root.
std::shared_ptr<KRAPhoneRootModel> KRAPhoneRootModelForRoot(const std::shared_ptr<KRMRoot>& root);
