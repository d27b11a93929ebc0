// The feedback page: the user describes a problem and sends it with the
// device's facts and, as chosen, the application's logs and a screenshot
// of the screen they came from. The send button turns into a spinner while
// the report goes out; sent, the page closes; refused, the page stays with
// the text as typed and an alert says the report was not sent, so that
// nothing the user wrote is lost.
//
// Main thread only; the report's logs load on the analytics queue and the
// send answers on the main queue.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Framework/Source/Pages/KRFNavigationItem.h"
#include "Framework/Source/Pages/KRFNavigationPageViewController.h"
#include "Platform/Dispatch/Completion.h"
#include "RellixApp/Source/Feedback/KRAFeedbackTableViewController.h"

class KRCAsyncRequest;
class KRMFeedbackReport;
class KRMRoot;
class KRMSystemLogSource;
namespace plat {
class Image;
}  // namespace plat

// Sends a report; the model's own by default (tests put another in).
using KRAFeedbackSender = std::function<std::shared_ptr<KRCAsyncRequest>(const std::shared_ptr<KRMFeedbackReport>& report,
                                                                         plat::Completion<> handler)>;

class KRAFeedbackNavigationItem : public KRFNavigationItem {
 public:
  static std::shared_ptr<KRAFeedbackNavigationItem> initWithViewController_isSendInProgress(
      const std::shared_ptr<KRFViewController>& viewController, bool isSendInProgress);
  void setIsSendInProgress(bool isSendInProgress);
  bool isSendInProgress() const { return isSendInProgress_; }

 protected:
  KRAFeedbackNavigationItem() = default;

 private:
  bool isSendInProgress_ = false;
};

class KRAFeedbackPageViewController : public KRFNavigationPageViewController {
 public:
  static constexpr float kContentInset = 5;
  static constexpr const char* kDidSelectDoneAction = "didSelectDone";

  // `logSource` none: the system journal. `sender` none: the model's.
  static std::shared_ptr<KRAFeedbackPageViewController> initWithUserEmail_screenshot(
      const std::string& userEmail, const std::shared_ptr<plat::Image>& screenshot,
      std::shared_ptr<KRMSystemLogSource> logSource = nullptr, KRAFeedbackSender sender = nullptr);
  // With the e-mail address of the root's first account (none without one).
  static std::shared_ptr<KRAFeedbackPageViewController> initWithModelRoot_screenshot(
      const std::shared_ptr<KRMRoot>& root, const std::shared_ptr<plat::Image>& screenshot,
      std::shared_ptr<KRMSystemLogSource> logSource = nullptr, KRAFeedbackSender sender = nullptr);

  const std::shared_ptr<KRMFeedbackReport>& feedbackReport() const { return feedbackReport_; }
  const std::shared_ptr<KRAFeedbackTableViewController>& feedbackTableViewController() const {
    return feedbackTableViewController_;
  }
  std::shared_ptr<KRAFeedbackNavigationItem> feedbackNavigationItem();
  bool isSendInProgress() const { return isSendInProgress_; }

  std::shared_ptr<plat::NavigationItem> navigationItem() override;
  void loadContentView() override;
  unsigned supportedInterfaceOrientations() const override { return plat::kOrientationMaskPortrait; }
  bool performAction_withObject(const std::string& selector, const KRFActionObject& object) override;
  void didSelectBack();
  void didSelectDone();
  void updateIsSendInProgress(bool isSendInProgress);

 protected:
  KRAFeedbackPageViewController() = default;

 private:
  void sendDidFinishWithCode(int32_t code);

  std::shared_ptr<KRMFeedbackReport> feedbackReport_;
  std::shared_ptr<KRAFeedbackTableViewController> feedbackTableViewController_;
  std::shared_ptr<KRAFeedbackNavigationItem> feedbackNavigationItem_;
  KRAFeedbackSender sender_;
  std::shared_ptr<KRCAsyncRequest> sendRequest_;
  bool isSendInProgress_ = false;
};
