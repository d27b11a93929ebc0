// Wraps the platform action sheet so that a closure gets the index of the
// button that was tapped. Indices run from the destructive button (0, if
// there is one), through the other titles in order, to cancel at the end.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/UI/AlertView.h"

class KRFActionSheet : public plat::ActionSheetDelegate, public std::enable_shared_from_this<KRFActionSheet> {
 public:
  using ButtonActionHandler = std::function<void(KRFActionSheet& sheet, int32_t index)>;
  static std::shared_ptr<KRFActionSheet> initWithTitle_cancelTitle_destructiveTitle_otherTitles_buttonActionHandler(
      const std::string& title, const std::string& cancelTitle, const std::string& destructiveTitle,
      const std::vector<std::string>& otherTitles, ButtonActionHandler handler);
  const std::shared_ptr<plat::ActionSheet>& actionSheet() const { return sheet_; }
  void showInView(const std::shared_ptr<plat::View>& view);
  // Takes it away with its cancel button, without running the handler.
  void dismissWithCancel();
  void actionSheet_clickedButtonAtIndex(plat::ActionSheet&, int index) override;

 private:
  KRFActionSheet() = default;
  std::shared_ptr<plat::ActionSheet> sheet_;
  ButtonActionHandler buttonActionHandler_;
  std::shared_ptr<KRFActionSheet> keepAlive_;  // a shown sheet lives until it is answered or dismissed
};
