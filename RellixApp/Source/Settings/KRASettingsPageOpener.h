// The pages the settings rows lead to that live outside the settings: the
// shell's (sign-in, invitations, archived conversations) and those of the
// notification and feedback rooms (do not disturb, circle notifications,
// feedback). The root hands
// an opener to the settings page; a null page means the row does nothing.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Common/Source/KRMResultCodes.h"
#include "Framework/Source/Pages/KRFViewController.h"

class KRMRoot;
class KRMUserClient;

class KRASettingsPageOpener {
 public:
  virtual ~KRASettingsPageOpener() = default;

  virtual std::shared_ptr<plat::ViewController> makeDoNotDisturbPage(const std::shared_ptr<KRMUserClient>&) {
    return nullptr;
  }
  // Loads what the circle notifications page shows, then answers with a
  // result code and the page (null: nothing to open). Answers exactly once.
  using PageHandler = std::function<void(int32_t code, std::shared_ptr<plat::ViewController> page)>;
  virtual void makeCircleNotificationsPage_completionHandler(const std::shared_ptr<KRMUserClient>&, PageHandler handler) {
    handler(KRMResultCodeSuccess, nullptr);
  }
  // The e-mail address is empty without an account.
  virtual std::shared_ptr<plat::ViewController> makeFeedbackPage(const std::string& /*emailAddress*/) { return nullptr; }
  virtual std::shared_ptr<plat::ViewController> makeInvitedConversationsPage(const std::shared_ptr<KRMUserClient>&) {
    return nullptr;
  }
  virtual std::shared_ptr<plat::ViewController> makeArchivedConversationsPage(const std::shared_ptr<KRMUserClient>&) {
    return nullptr;
  }
  // The sign-in page for another account, cancelable, titled for a new
  // account; its completion gets the page and the result code.
  using AddUserClientCompletion = std::function<void(const std::shared_ptr<plat::ViewController>& page, int32_t code)>;
  virtual std::shared_ptr<plat::ViewController> makeAddUserClientPage(const std::shared_ptr<KRMRoot>&,
                                                                      AddUserClientCompletion) {
    return nullptr;
  }
};
