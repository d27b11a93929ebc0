// The bar under a conversation's events: a multi-line text field and one
// button that picks a photo while the field is empty and sends once there
// is something to send. Always 44 points high; longer text scrolls inside
// the field.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "Framework/Source/Text/KRFTextView.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/View.h"

inline constexpr int32_t KRAInputButtonActionTypePickPhoto = 0;
inline constexpr int32_t KRAInputButtonActionTypeSend = 1;

class KRAConversationEventInputView : public plat::View {
 public:
  static std::shared_ptr<KRAConversationEventInputView> initWithFrame(plat::Rect frame);

  const std::shared_ptr<KRFTextView>& messageEntryField() const { return messageEntryField_; }
  const std::shared_ptr<plat::Button>& actionButton() const { return actionButton_; }
  int32_t buttonActionType() const { return buttonActionType_; }
  // 0 the camera image, 1 the send images; other values change no image.
  void setButtonActionType(int32_t type);

  plat::Size sizeThatFits(plat::Size size) const override;
  void layoutSubviews() override;

 protected:
  KRAConversationEventInputView() = default;
  friend class plat::View;

 private:
  static constexpr float kBarHeight = 44;
  static constexpr float kEdgePadding = 10;
  std::shared_ptr<KRFTextView> messageEntryField_;
  std::shared_ptr<plat::Button> actionButton_;
  int32_t buttonActionType_ = KRAInputButtonActionTypePickPhoto;
};
