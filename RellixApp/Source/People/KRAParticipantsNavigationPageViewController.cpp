/*
 * Shows the people of a conversation or a call in a table and keeps that table in step with its
 * source. The page observes the source; on an event it has the table controller read the people
 * again, turn them into rows and store them in the list model, which decides whether a reload is
 * due. The table callbacks answer from that model alone. Conversations are followed through their
 * merges, and the observer registration moves along with them.
 */
#include "RellixApp/Source/People/KRAParticipantsNavigationPageViewController.h"

#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Pages/KRFContentNavigationPageViewController.h"
#include "Framework/Source/Pages/KRFNavigationController.h"
#include "Model/Source/Implementation/KRMUserClient.h"
#include "RellixApp/Source/People/KRACircleMembershipNavigationPageViewController.h"
#include "RellixApp/Source/People/KRACircleTableCellView.h"
#include "RellixApp/Source/People/KRAEntitiesNavigationPageViewController.h"
#include "RellixApp/Source/People/KRAPersonTableCellView.h"
#include "RellixApp/Source/People/KRAProfileNavigationPageViewController.h"

namespace {
constexpr int32_t kAddUserIconId = 24;
constexpr float kAddUserWidthInset = 5;
// How deep a chain of merges is followed.
constexpr int kMaximumMerges = 16;

// Follows the merge links to the conversation that is current now: with A merged into B and B into
// C, A gives C after two steps. A conversation linked to itself ends the walk, and the step limit
// ends a longer ring such as A to B to A. Null gives null.
std::shared_ptr<KRMConversation> lastOfMergeChain(std::shared_ptr<KRMConversation> conversation) {
  for (int i = 0; conversation && i < kMaximumMerges; ++i) {
    auto next = conversation->mergedConversation();
    if (!next || next == conversation) break;
    conversation = next;
  }
  return conversation;
}

// The model names people and circles by a common base type, so the kind is found by casting. Null
// or another kind gives an empty entity, which the callers leave out of their lists.
KRAPeopleEntity entityOf(const KRMEntityRef& entity) {
  if (auto person = std::dynamic_pointer_cast<KRMPerson>(entity)) return KRAPeopleEntity::withPerson(person);
  if (auto circle = std::dynamic_pointer_cast<KRMKVexoCircle>(entity)) return KRAPeopleEntity::withCircle(circle);
  return {};
}
}  // namespace

std::shared_ptr<KRAParticipantsTableViewController> KRAParticipantsTableViewController::initWithAccessoryProvider(
    std::shared_ptr<KRAEntityTableCellAccessoryProvider> provider) {
  // The constructor is protected, so std::make_shared could not reach it; a plain new inside the
  // class can.
  std::shared_ptr<KRAParticipantsTableViewController> table(new KRAParticipantsTableViewController());
  table->accessoryProvider_ = std::move(provider);
  return table;
}

void KRAParticipantsTableViewController::queryData() {
  // Nothing is lost when the view is not loaded yet, because loadView reloads the table itself.
  if (isViewLoaded()) tableView()->reloadData();
}

// Builds both lists from scratch and leaves it to the model to tell whether they differ. A null
// conversation gives two empty lists and so clears the table.
void KRAParticipantsTableViewController::takeEntitiesOfConversation(const std::shared_ptr<KRMConversation>& conversation) {
  KRAPeopleEntities participants, invited;
  if (conversation) {
    for (const auto& person : conversation->participantPersons()) {
      auto entity = entityOf(person);
      if (!entity.isEmpty()) participants.push_back(entity);
    }
    for (const auto& entity : conversation->invitedEntities()) {
      auto row = entityOf(entity);
      if (!row.isEmpty()) invited.push_back(row);
    }
  }
  // The single | matters: both setters must run. With || a change in the participants would skip
  // the second call and leave the old invitees in place.
  const bool changed = list_.setParticipants(participants) | list_.setInvitedEntities(invited);
  if (changed && isViewLoaded()) tableView()->reloadData();
}

void KRAParticipantsTableViewController::takeEntitiesOfTavlo(const KRAParticipantsTavlo& tavlo) {
  KRAPeopleEntities participants, invited;
  for (const auto& person : tavlo.participantPersons()) {
    auto entity = entityOf(person);
    if (!entity.isEmpty()) participants.push_back(entity);
  }
  for (const auto& entity : tavlo.invitedEntities()) {
    auto row = entityOf(entity);
    if (!row.isEmpty()) invited.push_back(row);
  }
  // As for a conversation, | makes sure that the invitees are stored even when the participants
  // have changed too.
  const bool changed = list_.setParticipants(participants) | list_.setInvitedEntities(invited);
  if (changed && isViewLoaded()) tableView()->reloadData();
}

void KRAParticipantsTableViewController::setNoResultsPlaceholder(const std::string& placeholder) {
  list_.setNoResultsPlaceholder(placeholder);
  // The placeholder is part of a header and not of the lists, so no setter reports its change and
  // the reload is asked for here.
  if (isViewLoaded()) tableView()->reloadData();
}

void KRAParticipantsTableViewController::loadView() {
  KRAEntitiesTableViewController::loadView();
  auto table = tableView();
  table->setBackgroundColor(KRAColorForRole(KRAColorRole::kraConversationBackground));
  setSectionSeparatorHeight(10);
  // Brings in lists that were taken before the view was loaded, when no reload was possible.
  table->reloadData();
}

float KRAParticipantsTableViewController::tableView_heightForRowAtIndexPath(plat::TableView&, plat::IndexPath path) {
  // The choice between circle and person has to match the one made for the cell, or a row gets the
  // height of the other kind. An empty entity counts as a person in both places.
  return list_.entityAtRow_inSection(path.row, path.section).isCircle() ? KRACircleTableCellView::fixedHeight()
                                                                         : KRAPersonTableCellView::fixedHeight();
}

std::shared_ptr<plat::TableViewCell> KRAParticipantsTableViewController::tableView_cellForRowAtIndexPath(
    plat::TableView& table, plat::IndexPath path) {
  const KRAPeopleEntity entity = list_.entityAtRow_inSection(path.row, path.section);
  if (entity.isCircle()) {
    // The cast gives null both when there is no cell to reuse and when the cell is of another
    // class; either way a new one is made below.
    auto cell = std::dynamic_pointer_cast<KRACircleTableCellView>(
        table.dequeueReusableCellWithIdentifier(KRACircleTableCellView::kReuseIdentifier));
    if (!cell) cell = KRACircleTableCellView::initWithReuseIdentifier(KRACircleTableCellView::kReuseIdentifier);
    cell->setCircle(entity.circle);
    styleRow(table, *cell, path);
    return cell;
  }
  auto cell = std::dynamic_pointer_cast<KRAPersonTableCellView>(
      table.dequeueReusableCellWithIdentifier(KRAPersonTableCellView::kReuseIdentifier));
  if (!cell) cell = KRAPersonTableCellView::initWithReuseIdentifier(KRAPersonTableCellView::kReuseIdentifier);
  // Reused cells pass through here too, so the entity and the provider are set on each use and not
  // just at creation.
  cell->setEntity(entity);
  cell->setAccessoryProvider(accessoryProvider_);
  styleRow(table, *cell, path);
  return cell;
}

void KRAParticipantsTableViewController::tableView_didSelectRowAtIndexPath(plat::TableView&, plat::IndexPath path) {
  const KRAPeopleEntity entity = list_.entityAtRow_inSection(path.row, path.section);
  // A path that no longer matches a row gives an empty entity, and the tap is dropped.
  if (!entity.isEmpty()) tellDelegateDidSelectEntity(entity);
}

std::shared_ptr<KRAParticipantsNavigationPageViewController> KRAParticipantsNavigationPageViewController::pageWithTitle_handler(
    const std::string& title, AddParticipantsHandler handler) {
  std::shared_ptr<KRAParticipantsNavigationPageViewController> page(new KRAParticipantsNavigationPageViewController());
  page->addParticipantsHandler_ = std::move(handler);
  // The page holds the table controller, which holds the provider made with this block. A strong
  // reference to the page in the block could close that ring and keep the page alive for good.
  std::weak_ptr<KRAParticipantsNavigationPageViewController> weak = page;
  auto provider = KRAEntityTableCellAccessoryProvider::initWithOwner_addToCirclesBlock(
      {}, [weak](const std::shared_ptr<KRMKVexoPerson>& vexoPerson) {
        if (auto self = weak.lock()) self->didSelectAddToCirclesWithVexoPerson(vexoPerson);
      });
  page->tableViewController_ = KRAParticipantsTableViewController::initWithAccessoryProvider(provider);
  page->setUpWithTitle_tableViewController(title, page->tableViewController_);
  return page;
}

std::shared_ptr<KRAParticipantsNavigationPageViewController>
KRAParticipantsNavigationPageViewController::initWithConversation_addParticipantsHandler(
    const std::shared_ptr<KRMConversation>& conversation, AddParticipantsHandler handler) {
  auto page = pageWithTitle_handler(
      KRAStrings::stringForId(KRAStringId::conversation_participants_navigation_item_title), std::move(handler));
  // Done once a shared_ptr holds the page, since setConversation hands the page itself to the
  // conversation as an observer.
  page->setConversation(conversation);
  return page;
}

std::shared_ptr<KRAParticipantsNavigationPageViewController>
KRAParticipantsNavigationPageViewController::initWithTavlo_addParticipantsHandler(std::shared_ptr<KRAParticipantsTavlo> tavlo,
                                                                                  AddParticipantsHandler handler) {
  auto page = pageWithTitle_handler(
      KRAStrings::stringForId(KRAStringId::video_call_participants_navigation_item_title), std::move(handler));
  page->tavlo_ = std::move(tavlo);
  if (page->tavlo_) {
    // The list is filled before the page starts to observe, so it shows the call's people without
    // waiting for a first event. A null call leaves the page empty.
    page->tableViewController_->takeEntitiesOfTavlo(*page->tavlo_);
    if (auto call = page->tavlo_->tavlo()) call->addObserver(std::static_pointer_cast<KRMTavloObserver>(page));
  }
  page->updateNavigationItem();
  return page;
}

KRAParticipantsNavigationPageViewController::~KRAParticipantsNavigationPageViewController() = default;

std::shared_ptr<KRMUserClient> KRAParticipantsNavigationPageViewController::userClient() const {
  // The conversation's account comes first. If there is no conversation, or its client is not a
  // KRMUserClient, the call's account is used, and with no call the result is null.
  if (conversation_)
    if (auto client = std::dynamic_pointer_cast<KRMUserClient>(conversation_->userClient())) return client;
  return tavlo_ ? tavlo_->userClient() : nullptr;
}

void KRAParticipantsNavigationPageViewController::setConversation(const std::shared_ptr<KRMConversation>& conversation) {
  // The chain is resolved before the comparison, so passing an older conversation that was merged
  // into the one on show changes nothing.
  auto last = lastOfMergeChain(conversation);
  if (last == conversation_) return;
  auto self = this->self<KRAParticipantsNavigationPageViewController>();
  // The page must leave the old conversation before the field is overwritten, as the field is what
  // it reaches that conversation by. Otherwise its events would go on arriving here.
  if (conversation_) conversation_->removeObserver(self);
  conversation_ = last;
  if (conversation_) conversation_->addObserver(self);
  tableViewController_->takeEntitiesOfConversation(conversation_);
  updateNavigationItem();
}

std::shared_ptr<plat::NavigationItem> KRAParticipantsNavigationPageViewController::navigationItem() {
  auto item = KRAEntitiesNavigationPageViewController::navigationItem();
  // The button is added only while the item has none, so repeated calls do not replace it.
  if (!item->rightBarButtonItem()) {
    // The action is passed by name, and performAction_withObject compares against the same text;
    // change both together. The highlighted image is the icon with the next number, 25 after 24.
    item->setRightBarButtonItem(entitiesNavigationItem()->barButtonWithImage_highlightedImage_widthInset_viewControllerAction(
        KRAImages::imageForIconId(kAddUserIconId), KRAImages::imageForIconId(kAddUserIconId + 1), kAddUserWidthInset,
        "didSelectAddParticipants"));
  }
  return item;
}

bool KRAParticipantsNavigationPageViewController::performAction_withObject(const std::string& selector,
                                                                           const KRFActionObject& object) {
  if (selector == "didSelectAddParticipants") {
    if (addParticipantsHandler_) addParticipantsHandler_(*this);
    // The action counts as handled even without a handler, so it does not go on to the base class.
    return true;
  }
  return KRAEntitiesNavigationPageViewController::performAction_withObject(selector, object);
}

void KRAParticipantsNavigationPageViewController::didSelectAddToCirclesWithVexoPerson(
    const std::shared_ptr<KRMKVexoPerson>& vexoPerson) {
  // While something is already presented, a further tap is ignored, so a quick double tap does not
  // present the page twice.
  if (presentedViewController() || !vexoPerson) return;
  auto client = userClient();
  std::weak_ptr<KRAParticipantsNavigationPageViewController> weak =
      weakSelf<KRAParticipantsNavigationPageViewController>();
  presentViewController_animated_completion(
      KRACircleMembershipNavigationPageViewController::initWithUserClient_forVexoPerson_didUpdateCirclesHandler(
          client, vexoPerson,
          [weak](const std::shared_ptr<KRMKVexoPerson>&) {
            auto self = weak.lock();
            // Asks for the reload directly: a person whose circles changed is still the same
            // object, so the list comparison would find no difference. The weak pointer covers an
            // answer that comes after the page is gone.
            if (self) self->tableViewController_->queryData();
          }),
      true, nullptr);
}

void KRAParticipantsNavigationPageViewController::conversationChangedMetadata(const ConversationRef&) {
  // Reads everything again from the held conversation instead of working out what changed; the
  // model spares the table a reload if the people are the same.
  tableViewController_->takeEntitiesOfConversation(conversation_);
  updateNavigationItem();
}

void KRAParticipantsNavigationPageViewController::conversationMerged(const ConversationRef& conversation) {
  // setConversation moves the observer registration and follows further merges. If there is no
  // target, it gets null and the page empties.
  setConversation(conversation ? conversation->mergedConversation() : nullptr);
}

void KRAParticipantsNavigationPageViewController::tavloDidUpdate() {
  // The shared path for people entering, leaving, being invited or no longer being invited. The
  // lists are read afresh from the call, so the details of the event are not needed and a repeated
  // event does no harm.
  if (tavlo_) tableViewController_->takeEntitiesOfTavlo(*tavlo_);
  updateNavigationItem();
}

void KRAParticipantsNavigationPageViewController::tavlo_participantEntered_wasLocallyInvited(
    const std::shared_ptr<KRMTavlo>&, const std::shared_ptr<KRMTavloParticipant>&, bool) {
  tavloDidUpdate();
}

void KRAParticipantsNavigationPageViewController::tavlo_participantExited(const std::shared_ptr<KRMTavlo>&,
                                                                          const std::shared_ptr<KRMTavloParticipant>&) {
  tavloDidUpdate();
}

void KRAParticipantsNavigationPageViewController::tavlo_invitedAdditionalEntities(const std::shared_ptr<KRMTavlo>&,
                                                                                  const std::vector<KRMEntityRef>&) {
  tavloDidUpdate();
}

void KRAParticipantsNavigationPageViewController::tavlo_invitationEndedForEntities(const std::shared_ptr<KRMTavlo>&,
                                                                                   const std::vector<KRMEntityRef>&) {
  tavloDidUpdate();
}

void KRAParticipantsNavigationPageViewController::tavlo_changedConnectionState(const std::shared_ptr<KRMTavlo>&,
                                                                               int32_t) {
  // A new connection state does not go through the lists; only the navigation item is brought up
  // to date.
  updateNavigationItem();
}
