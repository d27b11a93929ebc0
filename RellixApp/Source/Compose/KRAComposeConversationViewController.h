// The people picker that compose and invite share: the people field on
// top of the suggestions and search table. Typing searches, a tap in the
// table toggles the entity, and the delegate hears of every change of the
// chosen list and of a request for an entity's details.
//
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "Framework/Source/Controls/KRFAlertView.h"
#include "Framework/Source/Pages/KRFViewController.h"
#include "RellixApp/Source/Compose/KRAComposeEntityEntryViewController.h"
#include "RellixApp/Source/Compose/KRAComposeEntityTableViewController.h"
#include "RellixApp/Source/Compose/KRAComposeModel.h"

class KRAComposeConversationViewController;

class KRAComposeConversationDelegate {
 public:
  virtual ~KRAComposeConversationDelegate() = default;
  virtual void composeConversation_didChangeEntities(KRAComposeConversationViewController&,
                                                     const std::vector<KRMEntityRef>& entities) = 0;
  virtual void composeConversation_didSelectEntity(KRAComposeConversationViewController&, const KRMEntityRef& entity) = 0;
};

class KRAComposeConversationViewController : public KRFViewController,
                                             public KRAComposeEntityEntryDelegate,
                                             public KRAComposeEntityTableDelegate {
 public:
  static std::shared_ptr<KRAComposeConversationViewController> initWithModel(std::shared_ptr<KRAComposeModel> model);

  std::shared_ptr<KRAComposeConversationDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::weak_ptr<KRAComposeConversationDelegate>& delegate) { delegate_ = delegate; }
  const std::shared_ptr<KRAComposeEntityEntryViewController>& entityEntryViewController() const {
    return entityEntryViewController_;
  }
  const std::shared_ptr<KRAComposeEntityTableViewController>& tableViewController() const {
    return tableViewController_;
  }
  const std::vector<KRMEntityRef>& entities() const { return entityEntryViewController_->entities(); }
  void setExcludedEntities(const std::vector<KRMEntityRef>& entities) { tableViewController_->setExcludedEntities(entities); }
  // A contact is resolved at once: the person behind its address takes its
  // place, and a contact not on the service is offered an invitation.
  void addEntity(const KRMEntityRef& entity);
  void showInviteAlertForLocalContact(const std::shared_ptr<KRMLocalContact>& contact);
  void viewDidAppear(bool animated) override;
  // Another screen blocked this entity (a person, or the social-network
  // person behind one): the first chosen entity it stands for leaves the
  // list.
  void userClient_locallyChangedBlockedForEntity(const std::shared_ptr<void>& entity);
  // The invite alert on screen (for tests), or null.
  const std::shared_ptr<KRFAlertView>& inviteAlert() const { return inviteAlert_; }
  void removeEntity(const KRMEntityRef& entity) { entityEntryViewController_->removeEntity(entity); }
  void loadView() override;
  void layoutPicker();

  void composeEntityEntry_didChangeText(KRAComposeEntityEntryViewController&, const std::string& text) override;
  void composeEntityEntry_didChangeEntities(KRAComposeEntityEntryViewController&,
                                            const std::vector<KRMEntityRef>& entities) override;
  void composeEntityEntry_didNavigateToEntity(KRAComposeEntityEntryViewController&, const KRMEntityRef& entity) override;
  void composeEntityTable_didSelectEntity(KRAComposeEntityTableViewController&, const KRMEntityRef& entity) override;

 protected:
  KRAComposeConversationViewController() = default;

 private:
  std::shared_ptr<KRAComposeModel> model_;
  std::shared_ptr<KRAComposeEntityTableViewController> tableViewController_;
  std::shared_ptr<KRAComposeEntityEntryViewController> entityEntryViewController_;
  std::weak_ptr<KRAComposeConversationDelegate> delegate_;
  std::shared_ptr<KRFAlertView> inviteAlert_;
  std::shared_ptr<KRMObserver> userClientObserver_;
};
