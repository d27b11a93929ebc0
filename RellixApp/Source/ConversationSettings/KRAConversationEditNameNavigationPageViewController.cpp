/*
 * Lets the user type a new name for a conversation and hands it to the settings model. The field
 * starts without text and shows the current name as its placeholder, so didBeginTyping_ is what
 * tells an untouched field from one emptied on purpose. The text field's delegate calls report
 * edits through beginTyping, which sets that flag and refreshes the Done button and placeholder.
 * Done and the return key both end in commitConversationNameAndDismiss, which renames if the name
 * changed and closes the page either way.
 */
#include "RellixApp/Source/ConversationSettings/KRAConversationEditNameNavigationPageViewController.h"

#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Pages/KRFNavigationItem.h"
#include "Model/Source/Implementation/Conversations/KRMConversation.h"
#include "Platform/Dispatch/Queue.h"
#include "Platform/Foundation/UTF16.h"
#include "Platform/UI/Layer.h"
#include "RellixApp/Source/ConversationSettings/KRAConversationSettingsModel.h"

namespace {
constexpr float kFieldInset = 14;
}  // namespace

std::shared_ptr<KRAConversationEditNameView> KRAConversationEditNameView::initWithFrame(plat::Rect frame) {
  auto view = make<KRAConversationEditNameView>(frame);
  view->setBackgroundColor(KRAColorForRole(KRAColorRole::kraConversationBackground));
  auto field = KRFTextField::initWithFrame(plat::Rect{});
  field->setReturnKeyType(plat::ReturnKeyType::Done);
  field->setBackgroundColor(plat::Color{1, 1, 1, 1});
  field->setFont(KRAFonts::fontForRole(KRAFontRole::kraTextFieldText));
  field->setTextColor(KRAColorForRole(KRAColorRole::kraTextFieldText));
  field->layer()->setBorderWidth(1);
  field->layer()->setBorderColor(KRAColorForRole(KRAColorRole::kraTextFieldBorder));
  field->layer()->setShadowColor(plat::Color{0, 0, 0, 1});
  field->layer()->setShadowOpacity(0.15f);
  field->layer()->setShadowOffset(plat::Size{0, 1});
  // The insets are part of the size the field asks for, so they also set its height in
  // layoutSubviews.
  field->setTextEdgeInsets(plat::EdgeInsets{kFieldInset, kFieldInset, kFieldInset, kFieldInset});
  view->textField_ = field;
  view->addSubview(field);
  return view;
}

void KRAConversationEditNameView::layoutSubviews() {
  plat::View::layoutSubviews();
  const plat::Rect bounds = this->bounds();
  // At 320 wide the field gets 320 - 28 = 292, with 14 free on each side. Bounds narrower than 28
  // give 0, not a negative width.
  const float width = std::max(0.0f, bounds.size.width - 2 * kFieldInset);
  // The height comes from the field itself, so a change of font or text insets needs no change
  // here.
  const plat::Size fitted = textField_->sizeThatFits(plat::Size{width, 0});
  textField_->setFrame(plat::RectMake(bounds.origin.x + kFieldInset, bounds.origin.y + kFieldInset, width, fitted.height));
}

std::shared_ptr<KRAConversationEditNameNavigationPageViewController>
KRAConversationEditNameNavigationPageViewController::initWithConversation(
    const std::shared_ptr<KRMConversation>& conversation) {
  return initWithConversation_model(conversation, KRAConversationSettingsModel::liveModel());
}

std::shared_ptr<KRAConversationEditNameNavigationPageViewController>
KRAConversationEditNameNavigationPageViewController::initWithConversation_model(
    const std::shared_ptr<KRMConversation>& conversation, std::shared_ptr<KRAConversationSettingsModel> model) {
  auto page = std::shared_ptr<KRAConversationEditNameNavigationPageViewController>(
      new KRAConversationEditNameNavigationPageViewController());
  page->conversation_ = conversation;
  page->model_ = std::move(model);
  return page;
}

std::shared_ptr<plat::NavigationItem> KRAConversationEditNameNavigationPageViewController::navigationItem() {
  // Later requests return the same item, which keeps doneButton_ the button that is really in the
  // bar.
  if (navigationItem_) return navigationItem_->item();
  navigationItem_ = KRFNavigationItem::initWithTitle_forViewController(
      KRAStrings::stringForId(KRAStringId::conversation_rename_navigation_item_title),
      self<KRFViewController>());
  navigationItem_->addLeftBarButtonItemWithImage_highlightedImage_viewControllerAction(
      KRAImages::imageForIconId(14), KRAImages::imageForIconId(15), "didSelectCancel");
  doneButton_ = navigationItem_->barButtonWithImage_highlightedImage_viewControllerAction(
      KRAImages::imageForIconId(4), KRAImages::imageForIconId(5), "didSelectDone");
  navigationItem_->item()->setRightBarButtonItem(doneButton_);
  // Runs after doneButton_ is set, so that Done takes its state from didBeginTyping_ from the
  // start. If the content view is not loaded yet, the placeholder part does nothing and
  // loadContentView does it later.
  updateViews();
  return navigationItem_->item();
}

bool KRAConversationEditNameNavigationPageViewController::performAction_withObject(const std::string& selector,
                                                                                   const KRFActionObject& object) {
  if (selector == "didSelectCancel") {
    didSelectCancel();
    return true;
  }
  if (selector == "didSelectDone") {
    didSelectDone();
    return true;
  }
  // Unlike the two selectors above, anything else is left to the base class.
  return KRFNavigationPageViewController::performAction_withObject(selector, object);
}

std::shared_ptr<KRAConversationEditNameView> KRAConversationEditNameNavigationPageViewController::createContentView() {
  // A starting size; layoutSubviews places the field from whatever bounds the view has later.
  auto view = KRAConversationEditNameView::initWithFrame(plat::RectMake(0, 0, 320, 400));
  view->textField()->setTextFieldDelegate(
      self<KRAConversationEditNameNavigationPageViewController>());
  return view;
}

void KRAConversationEditNameNavigationPageViewController::loadContentView() {
  auto view = createContentView();
  // Stored before updatePlaceholder, which returns without doing anything while there is no view.
  editNameView_ = view;
  setContentView(view);
  updatePlaceholder();
}

void KRAConversationEditNameNavigationPageViewController::viewDidAppear(bool animated) {
  KRFNavigationPageViewController::viewDidAppear(animated);
  if (auto view = editNameView()) view->textField()->becomeFirstResponder();
}

std::shared_ptr<KRMConversation> KRAConversationEditNameNavigationPageViewController::updateConversation() {
  // Keeps the end of the chain, so the placeholder, the comparison and the rename all use the
  // conversation that others were merged into.
  conversation_ = KRAConversationSettingsModel::endOfMergeChain(conversation_);
  return conversation_;
}

void KRAConversationEditNameNavigationPageViewController::didSelectCancel() {
  removeViewControllerAnimated_completion(true, nullptr);
}

void KRAConversationEditNameNavigationPageViewController::didSelectDone() { commitConversationNameAndDismiss(); }

bool KRAConversationEditNameNavigationPageViewController::hasNameChanged() {
  // An untouched field is empty although the conversation may be called "Team". Without this test,
  // pressing return at once would look like a change to an empty name.
  if (!didBeginTyping_) return false;
  auto conversation = updateConversation();
  auto view = editNameView();
  if (!conversation || !view) return false;
  const std::string& name = conversation->name();
  const std::string& text = view->textField()->text();
  // With the name "Team", typing "Team" again is no change, while typing and then clearing the
  // field is one and renames to the empty string. An unnamed conversation with an empty field is
  // no change.
  return name != text && (!name.empty() || !text.empty());
}

void KRAConversationEditNameNavigationPageViewController::commitConversationNameAndDismiss() {
  if (auto view = editNameView()) {
    // Ends any unfinished input-method composition first, so that the comparison and the rename
    // both see the final text.
    view->textField()->unmarkText();
    if (hasNameChanged()) model_->rename(updateConversation(), view->textField()->text());
  }
  // Closes without waiting for the rename, and also when there was nothing to rename.
  removeViewControllerAnimated_completion(true, nullptr);
}

// Called from delegate methods that run before the field changes its text. The flag is set at
// once, so a commit right afterwards already counts the edit; the refresh alone is put off.
void KRAConversationEditNameNavigationPageViewController::beginTyping() {
  didBeginTyping_ = true;
  // After the field has applied the edit.
  std::weak_ptr<KRAConversationEditNameNavigationPageViewController> weak =
      weakSelf<KRAConversationEditNameNavigationPageViewController>();
  // The weak pointer lets the page go away while the refresh is still queued; the block then does
  // nothing.
  plat::dispatchAsync(plat::DispatchQueue::mainQueue(), [weak] {
    if (auto self = weak.lock()) self->updateViews();
  });
}

// The return key works even while Done is disabled; hasNameChanged is then false and the page just
// closes. Returning false tells the field that the key has been dealt with.
bool KRAConversationEditNameNavigationPageViewController::textFieldShouldReturn(plat::TextField&) {
  commitConversationNameAndDismiss();
  return false;
}

bool KRAConversationEditNameNavigationPageViewController::textField_shouldChangeCharactersInRange_replacementString(
    plat::TextField& field, plat::TextRange range, const std::string& replacement) {
  const size_t current = plat::utf16::length(field.text());
  const size_t added = plat::utf16::length(replacement);
  // Capped at the current length so the unsigned subtraction below cannot wrap around.
  const size_t removed = std::min(range.length, current);
  // Works out the length after the edit: 10 units with 4 replaced by 6 make 10 + 6 - 4 = 12.
  // Lengths are in UTF-16 units, so an emoji outside the basic plane counts as 2. The whole edit
  // is refused, not shortened, and a refused edit does not count as typing.
  if (current + added - removed > kMaximumNameLength) return false;
  beginTyping();
  return true;
}

bool KRAConversationEditNameNavigationPageViewController::textFieldShouldClear(plat::TextField&) {
  beginTyping();
  return true;
}

// Counts as typing even if the text was empty and stays so. That is how a name shown as the
// placeholder can be removed: the flag is set, Done is enabled, and the empty text then differs
// from the name.
void KRAConversationEditNameNavigationPageViewController::didPressDelete() { beginTyping(); }

void KRAConversationEditNameNavigationPageViewController::updateViews() {
  // Follows typing, not a real difference: someone who types the old name again can still press
  // Done, and hasNameChanged then skips the rename. The button is null until navigationItem has
  // been asked for.
  if (doneButton_) doneButton_->setEnabled(didBeginTyping_);
  updatePlaceholder();
}

void KRAConversationEditNameNavigationPageViewController::updatePlaceholder() {
  auto view = editNameView();
  if (!view) return;
  auto conversation = updateConversation();
  // The current name is shown until the first edit. After that an emptied field shows the general
  // prompt, so it does not look as if the old name were still in place.
  const bool generic = didBeginTyping_ || !conversation || conversation->name().empty();
  const std::string text = generic ? KRAStrings::stringForId(KRAStringId::conversation_settings_rename_placeholder)
                                   : conversation->name();
  plat::TextAttributes attributes;
  attributes.font = KRAFonts::fontForRole(KRAFontRole::kraTextFieldPlaceholder);
  attributes.foregroundColor = KRAColorForRole(KRAColorRole::kraTextFieldPlaceholder);
  view->textField()->setAttributedPlaceholder(plat::AttributedString(text, attributes));
}
