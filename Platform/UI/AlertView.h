// Alerts and action sheets, drawn over the window with the screen dimmed.
// An alert is a box of title, message, an optional text field or two and
// its buttons (side by side when there are two); an action sheet is a
// panel of buttons from the bottom, its cancel button apart. A tapped
// button tells the delegate its index and dismisses.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Platform/UI/Button.h"
#include "Platform/UI/TextField.h"
#include "Platform/UI/View.h"

namespace plat {

class AlertView;
class ActionSheet;

class AlertViewDelegate {
 public:
  virtual ~AlertViewDelegate() = default;
  virtual void alertView_clickedButtonAtIndex(AlertView&, int) {}
  virtual void alertView_didDismissWithButtonIndex(AlertView&, int) {}
  virtual void alertViewCancel(AlertView&) {}
};

enum class AlertViewStyle { Default, SecureTextInput, PlainTextInput, LoginAndPasswordInput };

class AlertView : public View {
 public:
  // The cancel button is index 0 when given; the others follow in order.
  static std::shared_ptr<AlertView> alertViewWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(
      const std::string& title, const std::string& message, const std::weak_ptr<AlertViewDelegate>& delegate,
      const std::string& cancelButtonTitle, const std::vector<std::string>& otherButtonTitles);
  const char* appearanceKind() const override { return "AlertView"; }

  const std::string& title() const { return title_; }
  void setTitle(const std::string& title) { title_ = title; }
  const std::string& message() const { return message_; }
  void setMessage(const std::string& message) { message_ = message; }
  std::shared_ptr<AlertViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::weak_ptr<AlertViewDelegate>& delegate) { delegate_ = delegate; }
  int addButtonWithTitle(const std::string& title);
  int numberOfButtons() const { return static_cast<int>(buttons_.size()); }
  std::string buttonTitleAtIndex(int index) const;
  int cancelButtonIndex() const { return cancelIndex_; }
  void setCancelButtonIndex(int index) { cancelIndex_ = index; }
  AlertViewStyle alertViewStyle() const { return style_; }
  void setAlertViewStyle(AlertViewStyle style);
  std::shared_ptr<TextField> textFieldAtIndex(int index) const;
  bool isVisible() const { return visible_; }

  // Shown over the key window.
  void show();
  // What a tap on the button does: the delegate hears the index, then the
  // alert goes.
  void dismissWithClickedButtonIndex_animated(int index, bool animated);
  // The button for an index, for scripted taps (null when out of range).
  std::shared_ptr<Button> buttonAtIndex(int index) const;

  void layoutSubviews() override;

 protected:
  AlertView() = default;
  friend class View;

 private:
  std::string title_, message_;
  std::weak_ptr<AlertViewDelegate> delegate_;
  std::vector<std::string> buttons_;
  int cancelIndex_ = -1;
  AlertViewStyle style_ = AlertViewStyle::Default;
  std::vector<std::shared_ptr<TextField>> fields_;
  std::shared_ptr<View> box_;
  std::vector<std::shared_ptr<Button>> buttonViews_;
  bool visible_ = false;
  std::shared_ptr<AlertView> keepAlive_;  // shown alerts live until dismissed
};

class ActionSheetDelegate {
 public:
  virtual ~ActionSheetDelegate() = default;
  virtual void actionSheet_clickedButtonAtIndex(ActionSheet&, int) {}
  virtual void actionSheet_didDismissWithButtonIndex(ActionSheet&, int) {}
};

class ActionSheet : public View {
 public:
  static std::shared_ptr<ActionSheet> actionSheetWithTitle_delegate(const std::string& title,
                                                                    const std::weak_ptr<ActionSheetDelegate>& delegate);
  const char* appearanceKind() const override { return "ActionSheet"; }
  const std::string& title() const { return title_; }
  std::shared_ptr<ActionSheetDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::weak_ptr<ActionSheetDelegate>& delegate) { delegate_ = delegate; }
  int addButtonWithTitle(const std::string& title);
  int numberOfButtons() const { return static_cast<int>(buttons_.size()); }
  std::string buttonTitleAtIndex(int index) const;
  int cancelButtonIndex() const { return cancelIndex_; }
  void setCancelButtonIndex(int index) { cancelIndex_ = index; }
  int destructiveButtonIndex() const { return destructiveIndex_; }
  void setDestructiveButtonIndex(int index) { destructiveIndex_ = index; }
  bool isVisible() const { return visible_; }

  void showInView(const std::shared_ptr<View>& view);
  void dismissWithClickedButtonIndex_animated(int index, bool animated);
  std::shared_ptr<Button> buttonAtIndex(int index) const;
  void layoutSubviews() override;

 protected:
  ActionSheet() = default;
  friend class View;

 private:
  std::string title_;
  std::weak_ptr<ActionSheetDelegate> delegate_;
  std::vector<std::string> buttons_;
  int cancelIndex_ = -1, destructiveIndex_ = -1;
  std::shared_ptr<View> panel_;
  std::shared_ptr<Label> titleLabel_;
  std::vector<std::shared_ptr<Button>> buttonViews_;
  bool visible_ = false;
  std::shared_ptr<ActionSheet> keepAlive_;
};

}  // namespace plat
