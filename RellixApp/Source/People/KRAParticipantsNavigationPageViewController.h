// The participants page of a conversation or of a call: the participants,
// then the persons and circles invited but not joined yet, with an
// add-people button that asks the owner to open its add-people page. A
// person's row opens the profile, an invited circle's row the circle's
// members; a social-network person in none of the user's circles has the
// add-to-circles button. The page follows the conversation's changes and
// the conversation it was merged into, or the call's people coming, going
// and being invited.
//
// Main queue only; answers hold the page weakly.
#pragma once

#include <functional>
#include <memory>

#include "Model/Source/Implementation/Conversations/KRMConversation.h"
#include "RellixApp/Source/People/KRAEntitiesNavigationPageViewController.h"
#include "RellixApp/Source/People/KRAEntitiesTableViewController.h"
#include "RellixApp/Source/People/KRAEntityTableCellAccessoryProvider.h"
#include "RellixApp/Source/People/KRAParticipantsListModel.h"
#include "RellixApp/Source/People/KRAParticipantsTavlo.h"

// An entities table: a tap on a row goes to its delegate, the entities page.
class KRAParticipantsTableViewController : public KRAEntitiesTableViewController {
 public:
  static std::shared_ptr<KRAParticipantsTableViewController> initWithAccessoryProvider(
      std::shared_ptr<KRAEntityTableCellAccessoryProvider> provider);
  KRAParticipantsListModel& list() { return list_; }
  // The participants (the invitees are not counted).
  uint32_t entitiesCount() const override { return list_.entitiesCount(); }
  // The rows come from the conversation or the call: shown again.
  void queryData() override;
  // Takes the participants and invitees of `conversation`; reloads on a change.
  void takeEntitiesOfConversation(const std::shared_ptr<KRMConversation>& conversation);
  // The same from a call.
  void takeEntitiesOfTavlo(const KRAParticipantsTavlo& tavlo);
  // The first section's header while nobody is in (none when empty).
  void setNoResultsPlaceholder(const std::string& placeholder);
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
};

class KRAParticipantsNavigationPageViewController : public KRAEntitiesNavigationPageViewController,
                                                    public KRMConversationObserver,
                                                    public KRMTavloObserver {
 public:
  using AddParticipantsHandler = std::function<void(KRAParticipantsNavigationPageViewController&)>;
  static std::shared_ptr<KRAParticipantsNavigationPageViewController> initWithConversation_addParticipantsHandler(
      const std::shared_ptr<KRMConversation>& conversation, AddParticipantsHandler handler);
  // The call's list, titled for a call.
  static std::shared_ptr<KRAParticipantsNavigationPageViewController> initWithTavlo_addParticipantsHandler(
      std::shared_ptr<KRAParticipantsTavlo> tavlo, AddParticipantsHandler handler);
  ~KRAParticipantsNavigationPageViewController() override;

  const std::shared_ptr<KRMConversation>& conversation() const { return conversation_; }
  const std::shared_ptr<KRAParticipantsTavlo>& tavlo() const { return tavlo_; }
  const std::shared_ptr<KRAParticipantsTableViewController>& tableViewController() const { return tableViewController_; }
  std::shared_ptr<plat::NavigationItem> navigationItem() override;
  bool performAction_withObject(const std::string& selector, const KRFActionObject& object) override;
  void setConversation(const std::shared_ptr<KRMConversation>& conversation);
  void didSelectAddToCirclesWithVexoPerson(const std::shared_ptr<KRMKVexoPerson>& vexoPerson);

  void conversationChangedMetadata(const ConversationRef&) override;
  void conversationMerged(const ConversationRef& conversation) override;

  void tavlo_participantEntered_wasLocallyInvited(const std::shared_ptr<KRMTavlo>& tavlo,
                                                  const std::shared_ptr<KRMTavloParticipant>& participant,
                                                  bool wasLocallyInvited) override;
  void tavlo_participantExited(const std::shared_ptr<KRMTavlo>& tavlo,
                               const std::shared_ptr<KRMTavloParticipant>& participant) override;
  void tavlo_invitedAdditionalEntities(const std::shared_ptr<KRMTavlo>& tavlo,
                                       const std::vector<KRMEntityRef>& entities) override;
  void tavlo_invitationEndedForEntities(const std::shared_ptr<KRMTavlo>& tavlo,
                                        const std::vector<KRMEntityRef>& entities) override;
  void tavlo_changedConnectionState(const std::shared_ptr<KRMTavlo>& tavlo, int32_t state) override;

 protected:
  KRAParticipantsNavigationPageViewController() = default;

 private:
  static std::shared_ptr<KRAParticipantsNavigationPageViewController> pageWithTitle_handler(const std::string& title,
                                                                                            AddParticipantsHandler handler);
  std::shared_ptr<KRMUserClient> userClient() const override;
  void tavloDidUpdate();

  std::shared_ptr<KRMConversation> conversation_;
  std::shared_ptr<KRAParticipantsTavlo> tavlo_;
  AddParticipantsHandler addParticipantsHandler_;
  // The entities page's table, as the participants' own.
  std::shared_ptr<KRAParticipantsTableViewController> tableViewController_;
};
