// The people field of compose and invite: every chosen entity is a token
// in rows above a text field whose text searches. A tap on a token selects
// it (a second tap asks for the entity's details); Delete on an empty
// field selects the last token, a second Delete removes it; typing clears
// the selection. Choosing an entity clears the typed text.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Framework/Source/Controls/KRFCompositeViewTextField.h"
#include "Framework/Source/Pages/KRFViewController.h"
#include "Model/Source/Implementation/Conversations/KRMConversationEntities.h"
#include "RellixApp/Source/Compose/KRAEntityButton.h"

class KRAComposeEntityEntryViewController;

class KRAComposeEntityEntryDelegate {
 public:
  virtual ~KRAComposeEntityEntryDelegate() = default;
  virtual void composeEntityEntry_didChangeText(KRAComposeEntityEntryViewController&, const std::string& text) = 0;
  virtual void composeEntityEntry_didChangeEntities(KRAComposeEntityEntryViewController&,
                                                    const std::vector<KRMEntityRef>& entities) = 0;
  virtual void composeEntityEntry_didNavigateToEntity(KRAComposeEntityEntryViewController&,
                                                      const KRMEntityRef& entity) = 0;
};

class KRAComposeEntityEntryViewController : public KRFViewController, public KRFTextFieldDelegate {
 public:
  static std::shared_ptr<KRAComposeEntityEntryViewController> init();

  std::shared_ptr<KRAComposeEntityEntryDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::weak_ptr<KRAComposeEntityEntryDelegate>& delegate) { delegate_ = delegate; }
  const std::vector<KRMEntityRef>& entities() const { return entities_; }
  const KRMEntityRef& selectedEntity() const { return selectedEntity_; }
  void setSelectedEntity(const KRMEntityRef& entity);
  // Null until the view is loaded.
  std::shared_ptr<KRFCompositeViewTextField> entityEntryTextField() const;

  void loadView() override;
  // One visible row of tokens in landscape, two otherwise.
  void willRotateToInterfaceOrientation_duration(plat::InterfaceOrientation orientation, double duration) override;
  void addEntity(const KRMEntityRef& entity);
  void removeEntity(const KRMEntityRef& entity);
  void didTouchEntity(const KRMEntityRef& entity);
  // Every press of the delete key (Backspace, or Delete in an empty field).
  void didPressDelete() override;
  void didTapOutsideController();
  void notifyDelegateOfTextChange();
  std::shared_ptr<KRAEntityButton> buttonForEntity(const KRMEntityRef& entity) const;

  bool textField_shouldChangeCharactersInRange_replacementString(plat::TextField& field, plat::TextRange range,
                                                                 const std::string& text) override;
  void textFieldDidEndEditing(plat::TextField&) override { setSelectedEntity(nullptr); }
  bool textFieldShouldReturn(plat::TextField& field) override;

 protected:
  KRAComposeEntityEntryViewController() = default;

 private:
  std::shared_ptr<KRAEntityButton> createButtonForEntity(const KRMEntityRef& entity);
  std::weak_ptr<KRAComposeEntityEntryDelegate> delegate_;
  std::vector<KRMEntityRef> entities_;
  KRMEntityRef selectedEntity_;
  std::vector<std::shared_ptr<KRAEntityButton>> buttons_;
};
