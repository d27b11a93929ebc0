// What the add-to-circles page edits: the user's own circles as rows, the
// ones holding the person checked, and the save of the change (every
// checked circle added, every other row removed).
//
// A save needs both lists: when the user's circles or the person's circles
// could not be loaded, saving would take the person out of circles whose
// membership was never shown, so it is refused with a failure code. A user
// with no circles at all has nothing to save and succeeds at once.
//
// Main queue only; answers hold the model weakly.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "Common/Source/KRCAsyncRequest.h"
#include "Model/Source/Implementation/KRMUserClient.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoCircle.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoPerson.h"
#include "Platform/Dispatch/Completion.h"

// Where the page's circles come from and where the change goes.
class KRACircleMembershipSource {
 public:
  using Circles = std::vector<std::shared_ptr<KRMKVexoCircle>>;
  virtual ~KRACircleMembershipSource() = default;
  virtual std::shared_ptr<KRCAsyncRequest> loadSelfCircles(std::function<void(int32_t, Circles)> handler) = 0;
  virtual std::shared_ptr<KRCAsyncRequest> loadJoinedCircles(std::function<void(int32_t, Circles)> handler) = 0;
  virtual std::shared_ptr<KRCAsyncRequest> saveWithCirclesToAdd_circlesToRemove(const Circles& add, const Circles& remove,
                                                                               std::function<void(int32_t)> handler) = 0;
  // The user client's own circles (type 1) and the person's.
  static std::shared_ptr<KRACircleMembershipSource> sourceWithUserClient_vexoPerson(
      const std::shared_ptr<KRMUserClient>& userClient, const std::shared_ptr<KRMKVexoPerson>& vexoPerson);
};

class KRACircleMembershipModel : public std::enable_shared_from_this<KRACircleMembershipModel> {
 public:
  using Circles = KRACircleMembershipSource::Circles;
  enum class LoadState {
    Loading,
    Loaded,
    // The user's circles failed to load.
    SelfCirclesFailed,
    // The user's circles loaded, the person's did not: memberships unknown.
    MembershipsUnknown,
  };
  // Loads at once.
  static std::shared_ptr<KRACircleMembershipModel> modelWithSource(std::shared_ptr<KRACircleMembershipSource> source);
  ~KRACircleMembershipModel();

  LoadState loadState() const { return loadState_; }
  const Circles& circles() const { return circles_; }
  bool isChecked(const std::shared_ptr<KRMKVexoCircle>& circle) const { return membershipCircles_.count(circle) != 0; }
  bool isSaveInProgress() const { return isSaveInProgress_; }
  // Told after every load step, so the table reloads.
  void setDidUpdateHandler(std::function<void()> handler) { didUpdateHandler_ = std::move(handler); }

  // False (and nothing changes) while a save runs: the check mark goes back.
  bool updateForCircle_isAMember(const std::shared_ptr<KRMKVexoCircle>& circle, bool isAMember);
  // Answers once; nothing starts while a save runs (no answer then).
  void saveMembershipsWithCompletionHandler(std::function<void(int32_t code)> handler);
  void updateWithSelfCircles_joinedCircles(const Circles& selfCircles, const Circles& joinedCircles);
  void clearActiveRequest();

 private:
  KRACircleMembershipModel() = default;
  void loadCirclesData();
  void tellUpdate() {
    if (didUpdateHandler_) didUpdateHandler_();
  }

  std::shared_ptr<KRACircleMembershipSource> source_;
  std::shared_ptr<KRCAsyncRequest> activeRequest_;
  Circles circles_;
  std::set<std::shared_ptr<KRMKVexoCircle>> membershipCircles_;
  bool isSaveInProgress_ = false;
  LoadState loadState_ = LoadState::Loading;
  std::function<void()> didUpdateHandler_;
};

// How the add-to-circles button looks for a person.
struct KRAAddToCirclesButtonLook {
  bool hasContent = false;      // a title or the spinner
  bool showsSpinner = false;
  bool isEnabled = false;
  bool isFilled = false;        // blue without a border; else white with one
  std::string title;
  bool operator==(const KRAAddToCirclesButtonLook&) const = default;
  static KRAAddToCirclesButtonLook lookForVexoPerson_spinner_circleCount_isBlocked(bool hasVexoPerson, bool spinner,
                                                                                 uint32_t circleCount, bool isBlocked);
};
