/*
 * Loads which of the user's circles hold a person, keeps the edited choice and saves it, and also
 * works out the circle button's look. Loading runs in two steps, own circles and then the
 * person's, and ends in a loadState_ that tellUpdate announces. Edits change membershipCircles_
 * locally; saving compares that set with circles_ and sends both lists through the source.
 * activeRequest_ holds the step under way, so the destructor can cancel it.
 */
#include "RellixApp/Source/People/KRACircleMembershipModel.h"

#include "Common/Source/KRMResultCodes.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "RellixApp/Source/People/KRACircleTableCellView.h"

namespace {

class KRAUserClientCircleMembershipSource : public KRACircleMembershipSource {
 public:
  KRAUserClientCircleMembershipSource(std::shared_ptr<KRMUserClient> userClient, std::shared_ptr<KRMKVexoPerson> person)
      : userClient_(std::move(userClient)), person_(std::move(person)) {}
  std::shared_ptr<KRCAsyncRequest> loadSelfCircles(std::function<void(int32_t, Circles)> handler) override {
    if (!userClient_) return nullptr;
    return userClient_->circlesWithCircleTypeMask_completionHandler(KRACircleTypeOwn, std::move(handler));
  }
  std::shared_ptr<KRCAsyncRequest> loadJoinedCircles(std::function<void(int32_t, Circles)> handler) override {
    if (!person_) return nullptr;
    return person_->circlesWithCompletionHandler(std::move(handler));
  }
  std::shared_ptr<KRCAsyncRequest> saveWithCirclesToAdd_circlesToRemove(const Circles& add, const Circles& remove,
                                                                       std::function<void(int32_t)> handler) override {
    // Null is returned without running the handler; the model's save reports that as a generic
    // failure.
    if (!userClient_) return nullptr;
    return userClient_->modifyMembershipForPersons_circlesToAdd_circlesToRemove_completionHandler({person_}, add, remove,
                                                                                                   std::move(handler));
  }

 private:
  std::shared_ptr<KRMUserClient> userClient_;
  std::shared_ptr<KRMKVexoPerson> person_;
};

}  // namespace

std::shared_ptr<KRACircleMembershipSource> KRACircleMembershipSource::sourceWithUserClient_vexoPerson(
    const std::shared_ptr<KRMUserClient>& userClient, const std::shared_ptr<KRMKVexoPerson>& vexoPerson) {
  return std::make_shared<KRAUserClientCircleMembershipSource>(userClient, vexoPerson);
}

std::shared_ptr<KRACircleMembershipModel> KRACircleMembershipModel::modelWithSource(
    std::shared_ptr<KRACircleMembershipSource> source) {
  std::shared_ptr<KRACircleMembershipModel> model(new KRACircleMembershipModel());
  model->source_ = std::move(source);
  // Loading starts here and not in the constructor, because weak_from_this is empty until a
  // shared_ptr owns the model, and the answers would then be dropped. The source must not be null.
  model->loadCirclesData();
  return model;
}

KRACircleMembershipModel::~KRACircleMembershipModel() { clearActiveRequest(); }

void KRACircleMembershipModel::clearActiveRequest() {
  if (activeRequest_) activeRequest_->cancel();
  activeRequest_ = nullptr;
}

void KRACircleMembershipModel::loadCirclesData() {
  loadState_ = LoadState::Loading;
  std::weak_ptr<KRACircleMembershipModel> weak = weak_from_this();
  activeRequest_ = source_->loadSelfCircles([weak](int32_t code, Circles selfCircles) {
    auto self = weak.lock();
    if (!self) return;
    self->activeRequest_ = nullptr;
    if (!KRMIsSuccessResultCode(code)) {
      self->loadState_ = LoadState::SelfCirclesFailed;
      return self->tellUpdate();
    }
    // With no circles of the user's own there is nothing to match, so the second request is
    // skipped and the load counts as complete.
    if (selfCircles.empty()) {
      self->loadState_ = LoadState::Loaded;
      return self->tellUpdate();
    }
    // The own circles travel in the handler and reach circles_ only when both answers are in, so a
    // failed second step leaves no rows behind from this load.
    self->activeRequest_ = self->source_->loadJoinedCircles([weak, selfCircles](int32_t joinedCode, Circles joined) {
      auto model = weak.lock();
      if (!model) return;
      model->activeRequest_ = nullptr;
      if (!KRMIsSuccessResultCode(joinedCode)) {
        // The rows are not shown: checks would stand for memberships never read.
        model->loadState_ = LoadState::MembershipsUnknown;
        return model->tellUpdate();
      }
      model->updateWithSelfCircles_joinedCircles(selfCircles, joined);
    });
  });
}

void KRACircleMembershipModel::updateWithSelfCircles_joinedCircles(const Circles& selfCircles, const Circles& joinedCircles) {
  circles_ = selfCircles;
  membershipCircles_.clear();
  // The person's circles outside the user's own stay out of the change.
  for (const auto& circle : joinedCircles) {
    for (const auto& row : circles_) {
      // Circles match by identity or by focusId, as the two requests may give different objects
      // for one circle. The row's object is stored, since the save looks up entries of circles_.
      // With own circles A, B, C and joined circles B and X, the set holds B alone.
      if (row == circle || (row && circle && row->focusId() == circle->focusId())) membershipCircles_.insert(row);
    }
  }
  loadState_ = LoadState::Loaded;
  tellUpdate();
}

// Changes are refused during a save, so the set stays as it was sent. Nothing is sent or announced
// here. A true result means the edit was accepted, even if the circle already had that state.
bool KRACircleMembershipModel::updateForCircle_isAMember(const std::shared_ptr<KRMKVexoCircle>& circle, bool isAMember) {
  if (isSaveInProgress_ || !circle) return false;
  if (isAMember)
    membershipCircles_.insert(circle);
  else
    membershipCircles_.erase(circle);
  return true;
}

void KRACircleMembershipModel::saveMembershipsWithCompletionHandler(std::function<void(int32_t code)> handler) {
  // A call during a running save is ignored and its handler does not run.
  if (isSaveInProgress_) return;
  if (loadState_ != LoadState::Loaded) {
    // Still loading or a failed load: nothing known to save against.
    if (handler) handler(KRMResultCodeGenericFailure);
    return;
  }
  if (circles_.empty()) {
    if (handler) handler(KRMResultCodeSuccess);
    return;
  }
  Circles add, remove;
  // Each own circle lands in exactly one list: with A, B, C shown and A, C checked, A and C are
  // added and B is removed, whether or not the person was in B.
  for (const auto& circle : circles_) {
    // Every checked circle is sent, also those the person was in already.
    (membershipCircles_.count(circle) ? add : remove).push_back(circle);
  }
  // Set before the call, so that a handler run during it can clear the flag again.
  isSaveInProgress_ = true;
  std::weak_ptr<KRACircleMembershipModel> weak = weak_from_this();
  auto request = source_->saveWithCirclesToAdd_circlesToRemove(add, remove, [weak, handler](int32_t code) {
    auto self = weak.lock();
    // If the model is gone by then, the caller's handler is not run.
    if (!self) return;
    self->activeRequest_ = nullptr;
    // Cleared before the handler runs, so the handler can already edit or save again.
    self->isSaveInProgress_ = false;
    if (handler) handler(code);
  });
  // A flag already cleared means the answer came during the call, so the finished request is not
  // kept. A null request with the flag still set counts as a failure; testing the flag keeps the
  // handler from being called twice.
  if (isSaveInProgress_) activeRequest_ = request;
  if (!request && isSaveInProgress_) {
    isSaveInProgress_ = false;
    if (handler) handler(KRMResultCodeGenericFailure);
  }
}

// The first case that applies wins: no person, spinner, blocked, some circles, none. Two circles
// give a filled button with "2" in its title; the same two with a blocked person give an unfilled
// one with the unblock title.
KRAAddToCirclesButtonLook KRAAddToCirclesButtonLook::lookForVexoPerson_spinner_circleCount_isBlocked(
    bool hasVexoPerson, bool spinner, uint32_t circleCount, bool isBlocked) {
  KRAAddToCirclesButtonLook look;
  look.isFilled = hasVexoPerson && !spinner && circleCount > 0 && !isBlocked;
  if (!hasVexoPerson) return look;
  look.hasContent = true;
  if (spinner) {
    look.showsSpinner = true;
    return look;
  }
  look.isEnabled = true;
  if (isBlocked)
    look.title = KRAStrings::stringForId(KRAStringId::profile_unblock_person_button_title);
  else if (circleCount > 0)
    look.title = KRAFormat(KRAStrings::stringForId_withQuantity(KRAStringId::add_to_circles_button_title, circleCount),
                           {std::to_string(circleCount)});
  else
    look.title = KRAStrings::stringForId(KRAStringId::add_to_empty_circles_button_title);
  return look;
}
