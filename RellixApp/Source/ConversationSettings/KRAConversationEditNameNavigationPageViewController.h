// The page that names a group conversation: one text field, empty at first
// with the current name as its placeholder, under a bar with close on the
// left and done on the right. Done (live from the first edit on) and Return
// hand a new name to the model and leave; an emptied field removes an existing name. The model queues the
// rename and the page is gone when it answers.
//
// Main thread only.
#pragma once

#include <memory>

#include "Framework/Source/Pages/KRFNavigationPageViewController.h"
#include "Framework/Source/Controls/KRFTextField.h"

class KRMConversation;
class KRAConversationSettingsModel;
class KRFNavigationItem;
class KRFBarButtonItem;

// The content: the field across the top, 14 points in from each side.
class KRAConversationEditNameView : public plat::View {
 public:
  static std::shared_ptr<KRAConversationEditNameView> initWithFrame(plat::Rect frame);
  const std::shared_ptr<KRFTextField>& textField() const { return textField_; }
  void layoutSubviews() override;

 protected:
  KRAConversationEditNameView() = default;
  friend class plat::View;

 private:
  std::shared_ptr<KRFTextField> textField_;
};

class KRAConversationEditNameNavigationPageViewController : public KRFNavigationPageViewController,
                                                            public KRFTextFieldDelegate {
 public:
  // The longest name the field takes, in UTF-16 units.
  static constexpr size_t kMaximumNameLength = 128;

  static std::shared_ptr<KRAConversationEditNameNavigationPageViewController> initWithConversation(
      const std::shared_ptr<KRMConversation>& conversation);
  static std::shared_ptr<KRAConversationEditNameNavigationPageViewController> initWithConversation_model(
      const std::shared_ptr<KRMConversation>& conversation, std::shared_ptr<KRAConversationSettingsModel> model);

  std::shared_ptr<plat::NavigationItem> navigationItem() override;
  void loadContentView() override;
  void viewDidAppear(bool animated) override;
  bool performAction_withObject(const std::string& selector, const KRFActionObject& object) override;

  void didSelectCancel();
  void didSelectDone();
  bool hasNameChanged();
  void commitConversationNameAndDismiss();
  std::shared_ptr<KRMConversation> updateConversation();
  void updateViews();
  void updatePlaceholder();

  bool textFieldShouldReturn(plat::TextField& field) override;
  bool textField_shouldChangeCharactersInRange_replacementString(plat::TextField& field, plat::TextRange range,
                                                                 const std::string& replacement) override;
  bool textFieldShouldClear(plat::TextField& field);
  void didPressDelete() override;

  std::shared_ptr<KRAConversationEditNameView> editNameView() const { return editNameView_.lock(); }
  std::shared_ptr<KRFBarButtonItem> doneButton() const { return doneButton_; }
  bool didBeginTyping() const { return didBeginTyping_; }

 protected:
  KRAConversationEditNameNavigationPageViewController() = default;

 private:
  std::shared_ptr<KRAConversationEditNameView> createContentView();
  void beginTyping();

  std::shared_ptr<KRFNavigationItem> navigationItem_;
  std::shared_ptr<KRFBarButtonItem> doneButton_;
  std::shared_ptr<KRMConversation> conversation_;
  std::shared_ptr<KRAConversationSettingsModel> model_;
  std::weak_ptr<KRAConversationEditNameView> editNameView_;
  bool didBeginTyping_ = false;
};
