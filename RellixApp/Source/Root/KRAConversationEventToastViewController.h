// Pop-up notice for an event that comes in while the user is in the app: a
// strip with rounded corners and a shadow across the top, with the sender's
// avatar and the message, placed in the overlay slot of the page stack. Its
// views come from the interface file "KRAConversationEventToastView"
// (outlets toastView, avatarView, messageView); the controller styles them.
//
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Framework/Source/Photos/KRFAvatarView.h"
#include "Framework/Source/Resources/KRFInterfaceFile.h"
#include "Framework/Source/Text/KRFStyledLabel.h"
#include "Framework/Source/Controls/KRFToastViewController.h"
#include "RellixApp/Source/Root/KRAPhoneRootModel.h"

// What the toast says for an event: by its type, from the facts the model gave.
std::string KRAConversationEventToastMessage(const KRAPhoneRootModel::EventFacts& facts);
// The same with the message's own styles and links, for a chat message
// without photos that has them; none otherwise (the plain text serves).
std::optional<std::vector<KRMAttributedRun>> KRAConversationEventToastStyledMessage(
    const KRAPhoneRootModel::EventFacts& facts);

class KRAConversationEventToastViewController : public KRFToastViewController, public KRFInterfaceFileOwner {
 public:
  static constexpr float kCornerRadius = 2;
  static constexpr float kShadowRadius = 2;
  static constexpr float kAvatarBorderWidth = 1;
  static constexpr int32_t kAvatarType = 0;
  static std::shared_ptr<KRAConversationEventToastViewController> initWithConversationEvent_action(
      const std::shared_ptr<KRMConversationEvent>& event, const KRAPhoneRootModel::EventFacts& facts, OnAction action);

  const std::shared_ptr<KRMConversationEvent>& conversationEvent() const { return conversationEvent_; }
  const KRAPhoneRootModel::EventFacts& facts() const { return facts_; }
  std::shared_ptr<KRFAvatarView> avatarView() const { return avatarView_; }
  std::shared_ptr<KRFStyledLabel> messageView() const { return messageView_; }
  void loadView() override;
  void didUnloadView() override;
  bool setOutlet_forKey(const std::shared_ptr<plat::View>& view, const std::string& key) override;
  // The interface file's path; tests point it elsewhere.
  static std::string interfaceFilePath();
  static void setInterfaceFilePathForTesting(std::string path);

 protected:
  KRAConversationEventToastViewController() = default;

 private:
  std::shared_ptr<KRMConversationEvent> conversationEvent_;
  KRAPhoneRootModel::EventFacts facts_;
  std::shared_ptr<KRFAvatarView> avatarView_;
  std::shared_ptr<KRFStyledLabel> messageView_;
};
