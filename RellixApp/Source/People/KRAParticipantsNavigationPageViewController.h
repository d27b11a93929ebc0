// The participants page of a conversation: the participants, then the
// persons and circles invited but not joined yet, with an add-people button
// that asks the owner to open its add-people page. A row opens the person's
// profile; a social-network person in none of the user's circles has the
// add-to-circles button. The page follows the conversation's changes and
// the conversation it was merged into.
//
// Main queue only; answers hold the page weakly.
#pragma once

#include <functional>
#include <memory>

#include "Framework/Source/Pages/KRFNavigationItem.h"
#include "Framework/Source/Pages/KRFNavigationPageViewController.h"
#include "Framework/Source/Tables/KRFTableViewController.h"
#include "Model/Source/Implementation/Conversations/KRMConversation.h"
#include "RellixApp/Source/People/KRAEntityTableCellAccessoryProvider.h"
#include "RellixApp/Source/People/KRAParticipantsListModel.h"

class KRAParticipantsTableViewController : public KRFTableViewController {
 public:
  using SelectionHandler = std::function<void(const KRAPeopleEntity&)>;
  static std::shared_ptr<KRAParticipantsTableViewController> initWithAccessoryProvider_selectionHandler(
      std::shared_ptr<KRAEntityTableCellAccessoryProvider> provider, SelectionHandler handler);
  KRAParticipantsListModel& list() { return list_; }
  // Takes the participants and invitees of `conversation`; reloads on a change.
  void takeEntitiesOfConversation(const std::shared_ptr<KRMConversation>& conversation);
  void loadView() override;
  int numberOfSectionsInTableView(plat::TableView&) override { return list_.numberOfSections(); }
  int tableView_numberOfRowsInSection(plat::TableView&, int section) override { return list_.numberOfRowsInSection(section); }
  std::shared_ptr<plat::TableViewCell> tableView_cellForRowAtIndexPath(plat::TableView& table, plat::IndexPath path) override;
  float tableView_heightForRowAtIndexPath(plat::TableView&, plat::IndexPath) override;
  std::string tableView_titleForHeaderInSection(plat::TableView&, int section) override {
    return list_.headerTitleForSection(section);
  }
  void tableView_didSelectRowAtIndexPath(plat::TableView&, plat::IndexPath path) override;

 protected:
  KRAParticipantsTableViewController() = default;

 private:
  KRAParticipantsListModel list_;
  std::shared_ptr<KRAEntityTableCellAccessoryProvider> accessoryProvider_;
  SelectionHandler selectionHandler_;
};

class KRAParticipantsNavigationPageViewController : public KRFNavigationPageViewController, public KRMConversationObserver {
 public:
  using AddParticipantsHandler = std::function<void(KRAParticipantsNavigationPageViewController&)>;
  static std::shared_ptr<KRAParticipantsNavigationPageViewController> initWithConversation_addParticipantsHandler(
      const std::shared_ptr<KRMConversation>& conversation, AddParticipantsHandler handler);
  ~KRAParticipantsNavigationPageViewController() override;

  const std::shared_ptr<KRMConversation>& conversation() const { return conversation_; }
  const std::shared_ptr<KRAParticipantsTableViewController>& tableViewController() const { return tableViewController_; }
  std::shared_ptr<plat::NavigationItem> navigationItem() override;
  void loadContentView() override;
  bool performAction_withObject(const std::string& selector, const KRFActionObject& object) override;
  void setConversation(const std::shared_ptr<KRMConversation>& conversation);
  void updateNavigationItem();
  void didSelectAddToCirclesWithVexoPerson(const std::shared_ptr<KRMKVexoPerson>& vexoPerson);
  void didSelectEntity(const KRAPeopleEntity& entity);

  void conversationChangedMetadata(const ConversationRef&) override;
  void conversationMerged(const ConversationRef& conversation) override;

 protected:
  KRAParticipantsNavigationPageViewController() = default;

 private:
  std::shared_ptr<KRMConversation> conversation_;
  AddParticipantsHandler addParticipantsHandler_;
  std::shared_ptr<KRFNavigationItem> navigationItem_;
  std::shared_ptr<KRAParticipantsTableViewController> tableViewController_;
};
