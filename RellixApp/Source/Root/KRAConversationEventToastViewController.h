// Pop-up notice for an event that comes in while the user is in the app: a
// strip with rounded corners and a shadow across the top, naming the sender
// and showing the message, placed in the overlay slot of the page stack.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "Framework/Source/KRFToastViewController.h"
#include "Platform/UI/Label.h"
#include "RellixApp/Source/Root/KRAPhoneRootModel.h"

// What the toast says for an event: by its type, from the facts the model gave.
std::string KRAConversationEventToastMessage(const KRAPhoneRootModel::EventFacts& facts);

class KRAConversationEventToastViewController : public KRFToastViewController {
 public:
  static constexpr float kHeight = 60;
  static std::shared_ptr<KRAConversationEventToastViewController> initWithConversationEvent_action(
      const std::shared_ptr<KRMConversationEvent>& event, const KRAPhoneRootModel::EventFacts& facts, OnAction action);

  const std::shared_ptr<KRMConversationEvent>& conversationEvent() const { return conversationEvent_; }
  const KRAPhoneRootModel::EventFacts& facts() const { return facts_; }
  std::shared_ptr<plat::Label> messageView() const { return messageView_; }
  void loadView() override;
  void didUnloadView() override;

 protected:
  KRAConversationEventToastViewController() = default;

 private:
  std::shared_ptr<KRMConversationEvent> conversationEvent_;
  KRAPhoneRootModel::EventFacts facts_;
  std::shared_ptr<plat::Label> messageView_;
};
