// The strip at the foot of the chat page while the user is only invited:
// Decline on the left, Accept on the right. It answers the invitation on
// the end of the conversation's merge chain; Decline also takes the chat
// page away at once, without waiting for the model. The model queues and
// retries the answer, so the strip shows no progress and no error.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Framework/Source/Pages/KRFViewController.h"
#include "Platform/Graphics/Color.h"

class KRMConversation;
class KRAConversationSettingsModel;
namespace plat {
class Button;
class Image;
}

class KRAConversationInvitationControlsViewController : public KRFViewController {
 public:
  static std::shared_ptr<KRAConversationInvitationControlsViewController> initWithConversation(
      const std::shared_ptr<KRMConversation>& conversation);
  static std::shared_ptr<KRAConversationInvitationControlsViewController> initWithConversation_model(
      const std::shared_ptr<KRMConversation>& conversation, std::shared_ptr<KRAConversationSettingsModel> model);

  void loadView() override;
  void accept();
  void decline();
  // The end of the merge chain, stored.
  std::shared_ptr<KRMConversation> updateConversation();

  std::shared_ptr<plat::Button> declineButton() const { return declineButton_; }
  std::shared_ptr<plat::Button> acceptButton() const { return acceptButton_; }
  // The strip's height on the chat page.
  static float preferredHeight();

 protected:
  KRAConversationInvitationControlsViewController() = default;

 private:
  std::shared_ptr<plat::Button> buttonWithImage_highlightedImage_title_backgroundColor_action(
      const std::shared_ptr<plat::Image>& image, const std::shared_ptr<plat::Image>& highlighted,
      const std::string& title, plat::Color backgroundColor, std::function<void()> action);

  std::shared_ptr<KRMConversation> conversation_;
  std::shared_ptr<KRAConversationSettingsModel> model_;
  std::shared_ptr<plat::Button> declineButton_, acceptButton_;
};
