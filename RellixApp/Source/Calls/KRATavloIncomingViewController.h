// The screen of a call someone rings the user into: the inviter's avatar
// and name, the circles they are in (one-to-one) or the other participants
// (group), and Decline and Answer. It rings while shown, declines by itself
// after half a minute, and reports the one answer the user gives.
//
// Main queue only; the look-ups' answers are brought back to it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Framework/Source/Photos/KRFAvatarView.h"
#include "Framework/Source/Controls/KRFDirectionalLayout.h"
#include "Framework/Source/Pages/KRFViewController.h"
#include "Model/Source/Implementation/KRMTavloInvite.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/ScrollView.h"

// The answers the screen sends for its call.
enum : int32_t {
  KRATavloNotificationStatusAnswered = 0,
  KRATavloNotificationStatusDeclined = 1,
};

// What the screen asks of the model: the answer to the server, whether
// another call is running, and the inviter's circles. The model stands
// behind KRATavloIncomingModelServices(); tests put their own in its place.
class KRATavloIncomingServices {
 public:
  virtual ~KRATavloIncomingServices() = default;
  // The result is of no interest: the screen goes whatever the server says.
  virtual void setTavloNotificationStatus_tavlo(int32_t status, const std::shared_ptr<KRMTavlo>& tavlo) = 0;
  virtual bool hasActiveTavloOtherThan(const std::shared_ptr<KRMTavlo>& tavlo) const = 0;
  // The names of the inviter's circles with result code 0, else a failure
  // code; answered on the main queue.
  using CirclesHandler = std::function<void(int32_t code, const std::vector<std::string>& circleNames)>;
  virtual void circlesOfInviter_completionHandler(const KRMPersonRef& inviter, CirclesHandler handler) = 0;
};

std::shared_ptr<KRATavloIncomingServices> KRATavloIncomingModelServices();

class KRATavloIncomingViewController : public KRFViewController {
 public:
  // How long the screen rings before it declines by itself.
  static constexpr int64_t kDeclineTimeoutNanos = 30LL * 1000 * 1000 * 1000;
  static constexpr float kContainerCornerRadius = 7;
  static constexpr float kParticipantAvatarsGap = 10;
  static constexpr float kInviterCirclesGap = 5;
  static constexpr float kAvatarRowMargin = 10;
  static constexpr float kCirclesRowMargin = 20;

  using AcceptBlock = std::function<void()>;
  static std::shared_ptr<KRATavloIncomingViewController> initWithTavloInvite_onAccept(
      std::shared_ptr<KRMTavloInvite> tavloInvite, AcceptBlock onAccept);
  static std::shared_ptr<KRATavloIncomingViewController> initWithTavloInvite_onAccept_services(
      std::shared_ptr<KRMTavloInvite> tavloInvite, AcceptBlock onAccept,
      std::shared_ptr<KRATavloIncomingServices> services);
  ~KRATavloIncomingViewController() override;

  const std::shared_ptr<KRMTavloInvite>& tavloInvite() const { return tavloInvite_; }
  bool isGroupTavlo() const;
  // Whether the user (or the time-out) has answered; later answers do nothing.
  bool hasAnswered() const { return hasAnswered_; }

  void loadView() override;
  void viewDidAppear(bool animated) override;
  void viewDidLayoutSubviews() override;

  void accept();
  void decline();

  // The outlets: each setter stores the view and fills it from the invite.
  std::shared_ptr<plat::View> containerView() const { return containerView_.lock(); }
  void setContainerView(const std::shared_ptr<plat::View>& view);
  std::shared_ptr<plat::Label> titleLabel() const { return titleLabel_.lock(); }
  void setTitleLabel(const std::shared_ptr<plat::Label>& label);
  std::shared_ptr<plat::View> avatarContainerView() const { return avatarContainerView_.lock(); }
  void setAvatarContainerView(const std::shared_ptr<plat::View>& view) { avatarContainerView_ = view; }
  std::shared_ptr<KRFAvatarView> avatarView() const { return avatarView_.lock(); }
  void setAvatarView(const std::shared_ptr<KRFAvatarView>& view);
  std::shared_ptr<KRFAvatarView> avatarSmallView() const { return avatarSmallView_.lock(); }
  void setAvatarSmallView(const std::shared_ptr<KRFAvatarView>& view);
  std::shared_ptr<plat::ScrollView> participantAvatarsScrollView() const { return participantAvatarsScrollView_.lock(); }
  void setParticipantAvatarsScrollView(const std::shared_ptr<plat::ScrollView>& view);
  std::shared_ptr<KRFHorizontalLayout> participantAvatarsView() const { return participantAvatarsView_.lock(); }
  void setParticipantAvatarsView(const std::shared_ptr<KRFHorizontalLayout>& view);
  std::shared_ptr<plat::Label> inviterNameLabel() const { return inviterNameLabel_.lock(); }
  void setInviterNameLabel(const std::shared_ptr<plat::Label>& label);
  std::shared_ptr<plat::Label> participantNamesLabel() const { return participantNamesLabel_.lock(); }
  void setParticipantNamesLabel(const std::shared_ptr<plat::Label>& label);
  std::shared_ptr<KRFHorizontalLayout> inviterCirclesView() const { return inviterCirclesView_.lock(); }
  void setInviterCirclesView(const std::shared_ptr<KRFHorizontalLayout>& view);
  std::shared_ptr<plat::Label> inviterCirclesLabel() const { return inviterCirclesLabel_.lock(); }
  void setInviterCirclesLabel(const std::shared_ptr<plat::Label>& label);
  std::shared_ptr<plat::Button> declineButton() const { return declineButton_.lock(); }
  void setDeclineButton(const std::shared_ptr<plat::Button>& button);
  std::shared_ptr<plat::Button> acceptButton() const { return acceptButton_.lock(); }
  void setAcceptButton(const std::shared_ptr<plat::Button>& button);

 protected:
  KRATavloIncomingViewController() = default;

 private:
  // The other participants of a group call, in the conversation's order.
  std::vector<KRMPersonRef> otherParticipants() const;
  void requestInviterCircles();
  void showInviterCircles(const std::vector<std::string>& names);
  // Stops the ring and the time-out, sends the answer; false when the
  // screen has already answered.
  bool answer(int32_t status);
  // The card's own positions, before the adjustments of the outlets.
  void layoutCard();

  std::shared_ptr<KRMTavloInvite> tavloInvite_;
  AcceptBlock onAccept_;
  std::shared_ptr<KRATavloIncomingServices> services_;
  // The one answer: Answer, Decline and the time-out each act only first.
  bool hasAnswered_ = false;

  std::weak_ptr<plat::View> containerView_;
  std::weak_ptr<plat::Label> titleLabel_;
  std::weak_ptr<plat::View> avatarContainerView_;
  std::weak_ptr<KRFAvatarView> avatarView_;
  std::weak_ptr<KRFAvatarView> avatarSmallView_;
  std::weak_ptr<plat::ScrollView> participantAvatarsScrollView_;
  std::weak_ptr<KRFHorizontalLayout> participantAvatarsView_;
  std::weak_ptr<plat::Label> inviterNameLabel_;
  std::weak_ptr<plat::Label> participantNamesLabel_;
  std::weak_ptr<KRFHorizontalLayout> inviterCirclesView_;
  std::weak_ptr<plat::Label> inviterCirclesLabel_;
  std::weak_ptr<plat::Button> declineButton_;
  std::weak_ptr<plat::Button> acceptButton_;
};
