/*
 * Builds the input bar's text field and button, swaps the button's images and lays both out. The
 * button takes its width from the right end first, and the field gets what remains. The action
 * type kept here decides which images show; what a tap does is left to the code that owns the bar.
 */
#include "RellixApp/Source/Conversations/KRAConversationEventInputView.h"

#include <algorithm>

#include "Common/Source/PlatformKit/KIPRectSplitter.h"
#include "Framework/Source/Resources/KRAResources.h"

namespace {
constexpr int32_t kCameraImageId = 30;
constexpr int32_t kSendIconId = 58;
constexpr int32_t kSendHighlightedIconId = 59;
}  // namespace

std::shared_ptr<KRAConversationEventInputView> KRAConversationEventInputView::initWithFrame(plat::Rect frame) {
  auto view = plat::View::make<KRAConversationEventInputView>(frame);
  view->setBackgroundColor(plat::colorFromRGB(0xffffff));
  auto field = KRFTextView::initWithFrame(plat::Rect{});
  field->setBackgroundColor(plat::Color{0, 0, 0, 0});
  field->setFont(KRAFonts::fontForRole(KRAFontRole::kraTextFieldText));
  field->setTextColor(KRAColorForRole(KRAColorRole::kraTextFieldText));
  view->messageEntryField_ = field;
  auto button = plat::Button::buttonWithType(plat::ButtonType::Custom);
  auto camera = KRAImages::imageForId(kCameraImageId);
  auto send = KRAImages::imageForIconId(kSendIconId);
  button->setImage_forState(camera, plat::kControlStateNormal);
  // Sized once for the larger image (drawn at half its pixels), so that
  // the button keeps its size when its image changes.
  const plat::Size a = camera ? camera->size() : plat::Size{};
  const plat::Size b = send ? send->size() : plat::Size{};
  // A missing image counts as zero size. Images of 48 by 40 and 60 by 36 give bounds of 30 by 20;
  // layoutSubviews later reads the width from these bounds.
  button->setBounds(plat::Rect{{0, 0}, {std::max(a.width, b.width) / 2, std::max(a.height, b.height) / 2}});
  view->actionButton_ = button;
  view->addSubview(field);
  view->addSubview(button);
  return view;
}

void KRAConversationEventInputView::setButtonActionType(int32_t type) {
  // The type starts as 0 and initWithFrame sets the camera image, so a first call with 0 has
  // nothing to do.
  if (type == buttonActionType_) return;
  buttonActionType_ = type;
  if (type == KRAInputButtonActionTypePickPhoto) {
    actionButton_->setImage_forState(KRAImages::imageForId(kCameraImageId), plat::kControlStateNormal);
    // Clears the send highlight, which would otherwise stay behind when the type goes from 1 back
    // to 0.
    actionButton_->setImage_forState(nullptr, plat::kControlStateHighlighted);
  } else if (type == KRAInputButtonActionTypeSend) {
    actionButton_->setImage_forState(KRAImages::imageForIconId(kSendIconId), plat::kControlStateNormal);
    actionButton_->setImage_forState(KRAImages::imageForIconId(kSendHighlightedIconId), plat::kControlStateHighlighted);
  }
}

plat::Size KRAConversationEventInputView::sizeThatFits(plat::Size size) const { return {size.width, kBarHeight}; }

void KRAConversationEventInputView::layoutSubviews() {
  auto splitter = KIPRectSplitter::splitterWithRect_splitDirection(bounds(), kKIPSplitDirectionHorizontal);
  // The button at the right end, the bar's full height, 10 points in.
  actionButton_->setFrame(splitter->frameForLength_padding_align(
      actionButton_->bounds().size.width, KIPPadding{kEdgePadding, kEdgePadding, 0, 0}, KIPAlignCenterRight));
  // The first cut took a width; after the toggle the next length is a height. In a bar 44 high,
  // text 20 high gets a field of 20, and text 100 high gets 44.
  splitter->toggleSplitDirection();
  // The field as high as its text, no higher than the bar: longer text
  // scrolls inside it.
  const float height = std::min(messageEntryField_->sizeThatFits(splitter->remainder()).height, bounds().size.height);
  messageEntryField_->setFrame(
      splitter->frameForLength_padding_align(height, KIPPadding{kEdgePadding, 0, 0, 0}, KIPAlignCenterLeft));
}
