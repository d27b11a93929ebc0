/*
 * Keeps the chosen entities and one token button for each, and shows the buttons in a composite
 * field around the text field. entities_ and buttons_ change together in addEntity and
 * removeEntity, so they stay in the same order and of the same length. Both work before the view
 * exists, and loadView then puts the waiting buttons into the field. The selected token is shared
 * state between taps, the delete key and typing, and it is changed through setSelectedEntity so
 * that the button's look follows it. List and text changes go to a weakly held delegate.
 */
#include "RellixApp/Source/Compose/KRAComposeEntityEntryViewController.h"

#include "RellixApp/Source/Compose/KRAComposeLocalContactEntity.h"

#include <algorithm>

#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Platform/Dispatch/Queue.h"
#include "Platform/UI/ScreenApplication.h"
#include "RellixApp/Source/Compose/KRAComposeSuggestionsGridView.h"

namespace {
bool isLandscape() {
  const auto o = plat::ScreenApplication::sharedApplication()->statusBarOrientation();
  return o == plat::InterfaceOrientation::LandscapeLeft || o == plat::InterfaceOrientation::LandscapeRight;
}
}  // namespace

std::shared_ptr<KRAComposeEntityEntryViewController> KRAComposeEntityEntryViewController::init() {
  std::shared_ptr<KRAComposeEntityEntryViewController> entry(new KRAComposeEntityEntryViewController());
  std::weak_ptr<KRAComposeEntityEntryViewController> weak = entry;
  // The handler is stored in the controller itself, so a strong capture would keep the controller
  // alive for good.
  entry->setTapOutsideHandler([weak](const plat::Touch&) {
    if (auto self = weak.lock()) self->didTapOutsideController();
  });
  return entry;
}

std::shared_ptr<KRFCompositeViewTextField> KRAComposeEntityEntryViewController::entityEntryTextField() const {
  // The check comes before view() so that adding an entity early does not depend on a view. The
  // cast below holds because loadView installs a KRFCompositeViewTextField as the view.
  if (!isViewLoaded()) return nullptr;
  return std::static_pointer_cast<KRFCompositeViewTextField>(
      const_cast<KRAComposeEntityEntryViewController*>(this)->view());
}

void KRAComposeEntityEntryViewController::loadView() {
  auto field = KRFCompositeViewTextField::fieldWithFrame(plat::Rect{});
  field->setDividerColor(KRAColorForRole(KRAColorRole::kraComposeDivider));
  field->setContentEdgeInsets(KRFEdgeInsets{9, 7, 9, 7});
  field->setMinimumRowContentHeight(KRAEntityButton::fixedHeight());
  field->setRowGap(7);
  field->setHorizontalGap(4);
  field->setMaxVisibleRows(isLandscape() ? 1 : 2);
  field->setBackgroundColor(plat::colorFromRGB(0xffffff));
  auto text = field->textField();
  text->setFont(KRAFonts::fontForRole(KRAFontRole::kraTextFieldText));
  text->setTextColor(KRAColorForRole(KRAColorRole::kraTextFieldText));
  text->setReturnKeyType(plat::ReturnKeyType::Done);
  plat::AttributedString placeholder(KRAStrings::stringForId(KRAStringId::compose_conversation_text_field_placeholder));
  placeholder.setFont_range(KRAFonts::fontForRole(KRAFontRole::kraTextFieldPlaceholder),
                            plat::TextRange{0, placeholder.length()});
  placeholder.setForegroundColor_range(KRAColorForRole(KRAColorRole::kraTextFieldPlaceholder),
                                       plat::TextRange{0, placeholder.length()});
  field->setAttributedPlaceholder(placeholder);
  text->setTextFieldDelegate(std::static_pointer_cast<KRFTextFieldDelegate>(
      self<KRAComposeEntityEntryViewController>()));
  setView(field);
  // Tokens chosen before the view was loaded have waited in buttons_ and go in now, in the order
  // they were chosen.
  for (const auto& button : buttons_) field->addView(button);
}

void KRAComposeEntityEntryViewController::willRotateToInterfaceOrientation_duration(plat::InterfaceOrientation orientation, double) {
  auto field = entityEntryTextField();
  if (!field) return;
  // Goes by the coming orientation that is passed in, not by isLandscape(), which reads the status
  // bar's present one. Without a view nothing is done, as loadView sets the row count itself.
  const bool landscape =
      orientation == plat::InterfaceOrientation::LandscapeLeft || orientation == plat::InterfaceOrientation::LandscapeRight;
  field->setMaxVisibleRows(landscape ? 1 : 2);
}

// Compares pointers, so the caller must pass the very pointer held in entities_. Null finds no
// button, because addEntity refuses null; setSelectedEntity and removeEntity rely on that.
std::shared_ptr<KRAEntityButton> KRAComposeEntityEntryViewController::buttonForEntity(const KRMEntityRef& entity) const {
  for (const auto& button : buttons_)
    if (button->entity() == entity) return button;
  return nullptr;
}

std::shared_ptr<KRAEntityButton> KRAComposeEntityEntryViewController::createButtonForEntity(const KRMEntityRef& entity) {
  auto button = KRAEntityButton::buttonWithEntity(entity);
  std::weak_ptr<KRAComposeEntityEntryViewController> weak =
      weakSelf<KRAComposeEntityEntryViewController>();
  button->addTarget_action_forControlEvents(nullptr, "didTouchEntity", plat::kControlEventTouchUpInside);
  // The name must match the action registered on the line before. The lambda captures the same
  // pointer that entities_ holds, which lets didTouchEntity compare it with selectedEntity_
  // directly, and it holds the controller weakly because the controller owns the button.
  button->setActionHandler("didTouchEntity", [weak, entity](const std::shared_ptr<plat::Responder>&) {
    if (auto self = weak.lock()) self->didTouchEntity(entity);
  });
  return button;
}

// A null or already chosen entity is ignored without a word to the delegate. Otherwise list and
// button are both in place before the delegate is told, so it may read entities() during the call.
void KRAComposeEntityEntryViewController::addEntity(const KRMEntityRef& entity) {
  if (!entity) return;
  for (const auto& e : entities_)
    if (KRAIsSameObject(e, entity)) return;
  entities_.push_back(entity);
  auto button = createButtonForEntity(entity);
  buttons_.push_back(button);
  if (auto field = entityEntryTextField()) field->addView(button);
  if (auto d = delegate()) d->composeEntityEntry_didChangeEntities(*this, entities_);
  auto field = entityEntryTextField();
  // Read before the text is cleared, since afterwards it would be empty in any case. With "an"
  // typed, the delegate hears the new list and then the text ""; with nothing typed it hears the
  // list alone.
  const bool hadText = field && !field->textField()->text().empty();
  if (field) field->textField()->setText("");
  if (hadText) notifyDelegateOfTextChange();
}

// The argument may be a reference to selectedEntity_ or to an element of entities_, both of which
// change below. From the end of the loop on, only the copy in held is used, and it also keeps the
// entity alive until the delegate has been told.
void KRAComposeEntityEntryViewController::removeEntity(const KRMEntityRef& entity) {
  KRMEntityRef held;
  for (const auto& e : entities_)
    if (KRAIsSameObject(e, entity)) held = e;
  auto button = buttonForEntity(held);
  // An entity that is not in the list leaves held null, finds no button and ends here, with no
  // call to the delegate.
  if (!button) return;
  // Done while the button is still in buttons_, so that it can be found and drawn unselected.
  if (selectedEntity_ == held) setSelectedEntity(nullptr);
  if (auto field = entityEntryTextField()) field->removeView(button);
  buttons_.erase(std::find(buttons_.begin(), buttons_.end(), button));
  entities_.erase(std::find(entities_.begin(), entities_.end(), held));
  if (auto d = delegate()) d->composeEntityEntry_didChangeEntities(*this, entities_);
}

// Null clears the selection. The old token is switched off before the new one is switched on, so
// selecting the same entity again leaves it selected.
void KRAComposeEntityEntryViewController::setSelectedEntity(const KRMEntityRef& entity) {
  if (auto old = buttonForEntity(selectedEntity_)) old->setSelected(false);
  selectedEntity_ = entity;
  if (auto now = buttonForEntity(selectedEntity_)) now->setSelected(true);
}

void KRAComposeEntityEntryViewController::didTouchEntity(const KRMEntityRef& entity) {
  if (entity && entity == selectedEntity_) {
    if (auto d = delegate()) d->composeEntityEntry_didNavigateToEntity(*this, entity);
    return;
  }
  setSelectedEntity(entity);
  // The field takes the focus so that the delete key can act on the token just selected.
  if (auto field = entityEntryTextField()) field->becomeFirstResponder();
}

// Removing a token also clears the selection, so each token takes two presses. With tokens A and B
// and no text, the presses select B, remove B, select A and remove A.
void KRAComposeEntityEntryViewController::didPressDelete() {
  if (selectedEntity_) {
    removeEntity(selectedEntity_);
    return;
  }
  auto field = entityEntryTextField();
  if (field && field->textField()->text().empty() && !entities_.empty()) setSelectedEntity(entities_.back());
}

void KRAComposeEntityEntryViewController::didTapOutsideController() {
  if (auto field = entityEntryTextField(); field && field->isFirstResponder()) field->resignFirstResponder();
}

void KRAComposeEntityEntryViewController::notifyDelegateOfTextChange() {
  auto field = entityEntryTextField();
  if (auto d = delegate()) d->composeEntityEntry_didChangeText(*this, field ? field->textField()->text() : "");
}

bool KRAComposeEntityEntryViewController::textField_shouldChangeCharactersInRange_replacementString(
    plat::TextField&, plat::TextRange, const std::string&) {
  setSelectedEntity(nullptr);
  // Told once the change is in the field.
  std::weak_ptr<KRAComposeEntityEntryViewController> weak =
      weakSelf<KRAComposeEntityEntryViewController>();
  // The field asks before it changes its text, so reading it here would give the old value: typing
  // "n" after "a" would still report "a". The block runs on a later turn of the main queue, and
  // not at all for a controller that has gone.
  plat::dispatchAsync(plat::DispatchQueue::mainQueue(), [weak] {
    if (auto self = weak.lock()) self->notifyDelegateOfTextChange();
  });
  return true;
}

bool KRAComposeEntityEntryViewController::textFieldShouldReturn(plat::TextField& field) {
  // Giving up the focus ends the editing, and textFieldDidEndEditing then clears the token
  // selection.
  field.resignFirstResponder();
  return false;
}
