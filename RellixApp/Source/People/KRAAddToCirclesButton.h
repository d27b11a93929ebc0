// The button that tells how many of the user's circles hold a person
// ("In 2 circles"), invites to add the person to circles, or offers to
// unblock a blocked person; a spinner while the person or the circles are
// looked up. Given a chat person it finds the social-network person behind
// it and counts the circles itself; a block change the user client tells
// of redraws it. It wires no action: its owner adds one for touch-up-inside.
//
// Main queue only; the lookups answer on the main queue.
#pragma once

#include <cstdint>
#include <memory>

#include "Common/Source/KRCAsyncRequest.h"
#include "Framework/Source/Controls/KRFViewButton.h"
#include "Model/Source/Implementation/KRMUserClient.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoPerson.h"
#include "Model/Source/Implementation/Persons/KRMPerson.h"
#include "RellixApp/Source/People/KRACircleMembershipModel.h"

class KRAAddToCirclesButton : public KRFViewButton, public KRMUserClientObserver {
 public:
  static std::shared_ptr<KRAAddToCirclesButton> initWithFrame(plat::Rect frame);
  ~KRAAddToCirclesButton() override;

  const std::shared_ptr<KRMPerson>& person() const { return person_; }
  void setPerson(const std::shared_ptr<KRMPerson>& person);
  const std::shared_ptr<KRMKVexoPerson>& vexoPerson() const { return vexoPerson_; }
  void setVexoPerson(const std::shared_ptr<KRMKVexoPerson>& vexoPerson);
  void setUserClient(const std::shared_ptr<KRMUserClient>& userClient);
  uint32_t circleCount() const { return circleCount_; }
  void setCircleCount(uint32_t count) { circleCount_ = count; }
  bool isActivityIndicatorShown() const { return isActivityIndicatorShown_; }
  void setIsActivityIndicatorShown(bool shown) { isActivityIndicatorShown_ = shown; }
  const std::shared_ptr<KRCAsyncRequest>& activeRequest() const { return activeRequest_; }
  void updateCircles();
  void updateDisplay();
  void clearActiveRequest();
  // Draws a look worked out elsewhere (the profile counts the circles on
  // its page and hands the result here).
  void displayLook(const KRAAddToCirclesButtonLook& look);
  const KRAAddToCirclesButtonLook& look() const { return look_; }
  const std::shared_ptr<plat::Label>& titleLabel() const { return titleLabel_; }

  void userClient_locallyChangedBlockedForEntity(const std::shared_ptr<KRMUserClient>&,
                                                 const std::shared_ptr<void>& entity) override;

 protected:
  KRAAddToCirclesButton() = default;
  friend class plat::View;

 private:
  void configureAddToCirclesButton();

  std::shared_ptr<KRMKVexoPerson> vexoPerson_;
  std::shared_ptr<KRMPerson> person_;
  uint32_t circleCount_ = 0;
  bool isActivityIndicatorShown_ = false;
  std::shared_ptr<KRCAsyncRequest> activeRequest_;
  std::weak_ptr<KRMUserClient> userClient_;
  // Each lookup's answer checks it is still the latest.
  uint64_t lookupGeneration_ = 0;
  KRAAddToCirclesButtonLook look_;
  std::shared_ptr<plat::Label> titleLabel_;
  std::shared_ptr<plat::ActivityIndicatorView> spinner_;
};
