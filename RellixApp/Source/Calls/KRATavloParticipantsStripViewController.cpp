/*
 * Builds the strip's tiles and avatars from the call's lists in loadView, then follows the call
 * through the observer methods, which feed the add and remove methods. Each of those changes the
 * strip view and a lookup list together. A gesture travels the other way: the recognizer's view is
 * looked up to find its participant or invitee, and the selection or lock setter passes the result
 * to the strip view and then to the responder. Adds do nothing while no strip view exists, and
 * unloading empties the lists, so a later load starts again from the call.
 */
#include "RellixApp/Source/Calls/KRATavloParticipantsStripViewController.h"

#include <algorithm>

#include "Common/Source/KRCImageUtilities.h"
#include "Framework/Source/Resources/KRAResources.h"
#include "Model/Source/Implementation/Persons/KRMPerson.h"
#include "RellixApp/Source/Calls/KRATavloViewController.h"

namespace {

constexpr int32_t kLargeAvatarImage = 17;
constexpr int32_t kPhoneAvatarImage = 19;
constexpr int32_t kCircleIcon = 60;
constexpr float kCircleCornerRadius = 2;
constexpr int kDoubleTap = 2;

// Linear search by equality of the keys, which are shared pointers, so two objects for the same
// person do not match. A miss is the end of the very container passed in.
template <class Entries, class Key>
auto findEntry(Entries& entries, const Key& key) {
  return std::find_if(entries.begin(), entries.end(), [&](const auto& entry) { return entry.first == key; });
}

void dropRecognizers(const std::shared_ptr<plat::View>& view) {
  // Works on a copy of the list, as each removal changes the view's own.
  const auto recognizers = view->gestureRecognizers();
  for (const auto& recognizer : recognizers) view->removeGestureRecognizer(recognizer);
}

}  // namespace

std::shared_ptr<KRATavloParticipantsStripViewController> KRATavloParticipantsStripViewController::initWithTavlo(
    std::shared_ptr<KRATavloCall> tavlo) {
  std::shared_ptr<KRATavloParticipantsStripViewController> controller(new KRATavloParticipantsStripViewController());
  controller->tavlo_ = std::move(tavlo);
  // Registered only once a shared pointer owns the controller, since the observer is passed as
  // one.
  controller->tavlo_->addObserver(controller);
  return controller;
}

// Null both for an unknown participant and for one whose tile has gone, as the list does not keep
// tiles alive.
std::shared_ptr<KRFVideoViewController> KRATavloParticipantsStripViewController::controllerForParticipant(
    const std::shared_ptr<KRMTavloParticipant>& participant) const {
  for (const auto& [member, tile] : participantControllers_)
    if (member == participant) return tile.lock();
  return nullptr;
}

void KRATavloParticipantsStripViewController::loadView() {
  stripView_ = KRATavloParticipantsStripView::initWithFrame(plat::Rect{});
  stripView_->setBackgroundColor(plat::Color{0, 0, 0, 0});
  setView(stripView_);
  // stripView_ has to be set by now: both add methods return at once without it, and the strip
  // would stay empty.
  for (const auto& participant : tavlo_->participants()) addParticipant(participant);
  for (const auto& entity : tavlo_->invitedEntities()) addInvitedEntity(entity);
  // The call view decides from then on.
  stripView_->setHidden(tavlo_->participants().size() < 2);
  stripView_->setDelegate(self<KRATavloParticipantsStripViewController>());
}

void KRATavloParticipantsStripViewController::didUnloadView() {
  // The tiles are detached while the list can still find them; clearing it first would leave them
  // as children of this controller.
  for (const auto& [participant, weakTile] : participantControllers_)
    if (auto tile = weakTile.lock()) tile->removeFromParentViewController();
  participantControllers_.clear();
  invitedEntityViews_.clear();
  // Selection and lock are reset directly, not through their setters, so the responder is not told
  // of it.
  selectedEntity_ = {};
  lockedParticipant_.reset();
  stripView_.reset();
}

// An empty entity clears the selection. The field is stored before anyone is told, so a responder
// that answers by setting the same entity again stops at the first line instead of looping.
void KRATavloParticipantsStripViewController::setSelectedEntity(const KRATavloEntity& entity) {
  if (entity == selectedEntity_) return;
  selectedEntity_ = entity;
  if (stripView_) stripView_->setSelectedEntity(entity);
  if (auto responder = participantsStateResponder()) responder->changeSelectedEntity(entity);
}

// Null unlocks. The order is that of setSelectedEntity, for the same reason: store, then strip
// view, then responder.
void KRATavloParticipantsStripViewController::setLockedParticipant(
    const std::shared_ptr<KRMTavloParticipant>& participant) {
  if (participant == lockedParticipant_) return;
  lockedParticipant_ = participant;
  if (stripView_) stripView_->setLockedParticipant(participant);
  if (auto responder = participantsStateResponder()) responder->changeLockedParticipant(participant);
}

void KRATavloParticipantsStripViewController::addParticipant(const std::shared_ptr<KRMTavloParticipant>& participant) {
  // A participant who already has a tile is skipped, so one found by loadView and announced again
  // by the call still gets a single tile.
  if (!participant || !stripView_ || controllerForParticipant(participant)) return;
  auto tile = KRATavloIncomingVideoViewControllerWithTavlo(tavlo_->tavlo());
  // The person may be null; the participant then gets the same still image as one who is not on a
  // phone.
  const auto person = participant->person();
  const bool isPhone = person && person->personType() == KRMPersonTypePstn;
  tile->setDefaultStillImage(KRAImages::imageForId(isPhone ? kPhoneAvatarImage : kLargeAvatarImage));
  addChildViewController(tile);
  auto view = tile->view();
  // The actions hold the controller weakly. It owns the tile, whose view owns the recognizers, so
  // a strong capture would close a cycle and keep them all alive.
  std::weak_ptr<KRATavloParticipantsStripViewController> weak =
      weakSelf<KRATavloParticipantsStripViewController>();
  auto tap = plat::TapGestureRecognizer::tapGestureRecognizer();
  tap->addTarget_action([weak](plat::GestureRecognizer& recognizer) {
    if (auto me = weak.lock()) me->didTapParticipant(recognizer);
  });
  tap->setDelegate(weak);
  auto doubleTap = plat::TapGestureRecognizer::tapGestureRecognizer();
  doubleTap->setNumberOfTapsRequired(kDoubleTap);
  doubleTap->addTarget_action([weak](plat::GestureRecognizer& recognizer) {
    if (auto me = weak.lock()) me->didDoubleTapParticipant(recognizer);
  });
  doubleTap->setDelegate(weak);
  view->addGestureRecognizer(tap);
  view->addGestureRecognizer(doubleTap);
  stripView_->addView_forParticipant(view, participant);
  tile->setSpeaker(participant);
  // A new tile takes up the connection state of the moment; later changes reach it through
  // tavlo_changedConnectionState.
  tile->setIsPlaying(isMediaConnected());
  participantControllers_.emplace_back(participant, tile);
}

void KRATavloParticipantsStripViewController::removeParticipant(
    const std::shared_ptr<KRMTavloParticipant>& participant) {
  if (!participant) return;
  // Selection and lock are dropped through the setters while the strip still has the tile, so
  // strip view and responder both hear of it. This happens even when no tile is found below.
  if (selectedEntity_.participant == participant) setSelectedEntity({});
  // The main speaker follows the current speaker again.
  if (lockedParticipant_ == participant) setLockedParticipant(nullptr);
  auto it = findEntry(participantControllers_, participant);
  if (it == participantControllers_.end()) return;
  // Taken before the erase, which makes the iterator invalid.
  auto tile = it->second.lock();
  participantControllers_.erase(it);
  if (!tile) return;
  if (tile->isViewLoaded()) dropRecognizers(tile->view());
  if (stripView_) stripView_->removeViewForParticipant(participant);
  tile->removeFromParentViewController();
}

// A person gets an avatar and a circle a tinted icon. Any other kind gives null, and
// addInvitedEntity then adds nothing.
std::shared_ptr<plat::View> KRATavloParticipantsStripViewController::makeInviteeView(const KRMEntityRef& entity) const {
  const plat::Color tint = KRAColorForRole(KRAColorRole::kraTavloInviteeTint);
  if (auto person = std::dynamic_pointer_cast<KRMConversationsPerson>(entity)) {
    auto avatar = KRATavloAvatarView::avatarViewWithFrame(plat::Rect{});
    avatar->setTintColor(tint);
    avatar->setPerson_withAvatarType(std::dynamic_pointer_cast<KRMPerson>(entity), KRMAvatarTypeNormal);
    avatar->setAvatarStyle(KRFAvatarStyleRounded);
    return avatar;
  }
  if (std::dynamic_pointer_cast<KRMConversationsCircle>(entity)) {
    auto icon = KRAImages::imageForIconId(kCircleIcon);
    // With no icon to tint, the image view is made without a picture but still takes its place in
    // the strip.
    auto view = plat::ImageView::imageViewWithImage(icon ? KRCImageUtilities::imageTintedWithColor(*icon, tint) : nullptr);
    view->layer()->setCornerRadius(kCircleCornerRadius);
    view->setClipsToBounds(true);
    return view;
  }
  return nullptr;
}

void KRATavloParticipantsStripViewController::addInvitedEntity(const KRMEntityRef& entity) {
  if (!entity || !stripView_ || findEntry(invitedEntityViews_, entity) != invitedEntityViews_.end()) return;
  auto view = makeInviteeView(entity);
  if (!view) return;
  // Set for both kinds of view, since a view with interaction off would not receive the tap added
  // below.
  view->setUserInteractionEnabled(true);
  std::weak_ptr<KRATavloParticipantsStripViewController> weak =
      weakSelf<KRATavloParticipantsStripViewController>();
  auto tap = plat::TapGestureRecognizer::tapGestureRecognizer();
  tap->addTarget_action([weak](plat::GestureRecognizer& recognizer) {
    if (auto me = weak.lock()) me->didTapInvitee(recognizer);
  });
  view->addGestureRecognizer(tap);
  invitedEntityViews_.emplace_back(entity, view);
  stripView_->addView_forInvitedEntity(view, entity);
}

// Null or unknown entities end at the lookup, as null is never stored. The selection test must
// stay behind it: an empty selection also has a null invitedEntity and would match a null
// argument.
void KRATavloParticipantsStripViewController::removeInvitedEntity(const KRMEntityRef& entity) {
  auto it = findEntry(invitedEntityViews_, entity);
  if (it == invitedEntityViews_.end()) return;
  if (selectedEntity_.invitedEntity == entity) setSelectedEntity({});
  auto view = it->second.lock();
  invitedEntityViews_.erase(it);
  if (view) dropRecognizers(view);
  if (stripView_) stripView_->removeViewForInvitedEntity(entity);
}

std::shared_ptr<KRMTavloParticipant> KRATavloParticipantsStripViewController::participantForView(
    const std::shared_ptr<plat::View>& view) const {
  if (!view) return nullptr;
  for (const auto& [participant, weakTile] : participantControllers_) {
    auto tile = weakTile.lock();
    if (tile && tile->isViewLoaded() && tile->view() == view) return participant;
  }
  return nullptr;
}

KRMEntityRef KRATavloParticipantsStripViewController::invitedEntityForView(
    const std::shared_ptr<plat::View>& view) const {
  // A view that has gone locks to null, so a null argument would match its entry; it is turned
  // away first.
  if (!view) return nullptr;
  for (const auto& [entity, weakView] : invitedEntityViews_)
    if (weakView.lock() == view) return entity;
  return nullptr;
}

// With A selected, a tap on B selects B, and a second tap on B leaves nothing selected. A
// selection holds one entity, so picking a participant also replaces a selected invitee.
void KRATavloParticipantsStripViewController::didTapParticipant(plat::GestureRecognizer& recognizer) {
  auto participant = participantForView(recognizer.view());
  if (!participant) return;
  const KRATavloEntity entity{participant, nullptr};
  setSelectedEntity(selectedEntity_ == entity ? KRATavloEntity{} : entity);
}

void KRATavloParticipantsStripViewController::didDoubleTapParticipant(plat::GestureRecognizer& recognizer) {
  auto participant = participantForView(recognizer.view());
  if (!participant) return;
  setLockedParticipant(lockedParticipant_ == participant ? nullptr : participant);
}

void KRATavloParticipantsStripViewController::didTapInvitee(plat::GestureRecognizer& recognizer) {
  auto entity = invitedEntityForView(recognizer.view());
  if (!entity) return;
  const KRATavloEntity selected{nullptr, entity};
  setSelectedEntity(selectedEntity_ == selected ? KRATavloEntity{} : selected);
}

// The view is tested for null first because two recognizers without a view would compare as equal.
// An invitee's avatar gives false, as participantForView finds no tile for it.
bool KRATavloParticipantsStripViewController::gestureRecognizer_shouldRecognizeSimultaneouslyWithGestureRecognizer(
    plat::GestureRecognizer& recognizer, plat::GestureRecognizer& other) {
  const auto view = recognizer.view();
  return view && view == other.view() && participantForView(view) != nullptr;
}

void KRATavloParticipantsStripViewController::scrollViewWillBeginDragging(plat::ScrollView&) {
  setSelectedEntity({});
  // Nothing in this controller turns the hold on again, so the strip view stays where the user
  // leaves it.
  if (stripView_) stripView_->setIsLockedToRight(false);
}

// Only the media-connected state plays the tiles; every other state, earlier or later in the call,
// stops them.
void KRATavloParticipantsStripViewController::tavlo_changedConnectionState(const std::shared_ptr<KRMTavlo>&,
                                                                           int32_t state) {
  for (const auto& [participant, weakTile] : participantControllers_)
    if (auto tile = weakTile.lock()) tile->setIsPlaying(state == KRMTavloConnectionStateMediaConnected);
}

// Matches by object first, then by person id, since the invited person and the participant's
// person may be two objects. A circle fails both tests. The result is the key stored in the list,
// not the participant's own person, because removeInvitedEntity compares pointers and would miss
// the latter.
KRMEntityRef KRATavloParticipantsStripViewController::invitedEntityOfParticipant(
    const std::shared_ptr<KRMTavloParticipant>& participant) const {
  const auto person = participant ? participant->person() : nullptr;
  if (!person) return nullptr;
  for (const auto& [entity, view] : invitedEntityViews_) {
    if (entity == std::static_pointer_cast<KRMConversationsEntity>(person)) return entity;
    auto invited = std::dynamic_pointer_cast<KRMConversationsPerson>(entity);
    if (invited && invited->personId() == person->personId()) return entity;
  }
  return nullptr;
}

void KRATavloParticipantsStripViewController::tavlo_participantEntered_wasLocallyInvited(
    const std::shared_ptr<KRMTavlo>&, const std::shared_ptr<KRMTavloParticipant>& participant, bool wasLocallyInvited) {
  if (wasLocallyInvited) {
    // The avatar goes before the tile comes, so the strip does not hold the same person twice. The
    // entity is a copy, which outlives the erased entry.
    if (auto entity = invitedEntityOfParticipant(participant)) removeInvitedEntity(entity);
  }
  addParticipant(participant);
}

void KRATavloParticipantsStripViewController::tavlo_participantExited(
    const std::shared_ptr<KRMTavlo>&, const std::shared_ptr<KRMTavloParticipant>& participant) {
  removeParticipant(participant);
}

void KRATavloParticipantsStripViewController::tavlo_invitedAdditionalEntities(const std::shared_ptr<KRMTavlo>&,
                                                                              const std::vector<KRMEntityRef>& entities) {
  for (const auto& entity : entities) addInvitedEntity(entity);
}

void KRATavloParticipantsStripViewController::tavlo_invitationEndedForEntities(
    const std::shared_ptr<KRMTavlo>&, const std::vector<KRMEntityRef>& entities) {
  // An invitee who has joined may already have lost the avatar; the call then changes nothing.
  for (const auto& entity : entities) removeInvitedEntity(entity);
}
