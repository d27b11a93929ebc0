// The call screen's notices: who entered or left, who muted or blocked whom,
// the subject changing, and the call's own notices, of which a type 2 one
// asks the user to stay or leave. It keeps the notice shown and its 3 s
// timer; a passing notice (type 0) gives way to the next one at once, a
// notice with buttons stays until it is answered or the call's list
// changes.
//
// Main queue only; the call tells its observers there.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Pages/KRFViewController.h"
#include "RellixApp/Source/Calls/KRATavloCall.h"
#include "RellixApp/Source/Calls/KRATavloNotificationView.h"

class KRATavloNotificationViewController : public KRFViewController, public KRMTavloObserver {
 public:
  // How long a passing notice stays.
  static constexpr int64_t kPassingNoticeNanos = 3LL * 1000 * 1000 * 1000;

  static std::shared_ptr<KRATavloNotificationViewController> initWithTavlo(std::shared_ptr<KRATavloCall> tavlo);

  const std::shared_ptr<KRATavloCall>& tavlo() const { return tavlo_; }
  const std::shared_ptr<KRMTavloNotificationMessage>& currentMessage() const { return currentMessage_; }
  void setCurrentMessage(const std::shared_ptr<KRMTavloNotificationMessage>& message);
  // Null while the view is not loaded.
  std::shared_ptr<KRATavloNotificationView> tavloNotificationView() const { return notificationView_; }

  void loadView() override;
  void didUnloadView() override { notificationView_.reset(); }

  // A notice of this screen's own; dropped while one with buttons is shown.
  void addMessage_withMessageId_messageType(const std::string& text, const std::string& messageId, int32_t type);
  void nextMessage();
  void updateCurrentMessage();
  void startTimer();

  // The banner's buttons.
  void didSelectCancel() { nextMessage(); }
  void didSelectStayInTavlo() { nextMessage(); }
  void didSelectLeaveTavlo();

  // KRMTavloObserver.
  void tavlo_participantEntered_wasLocallyInvited(const std::shared_ptr<KRMTavlo>& tavlo,
                                                  const std::shared_ptr<KRMTavloParticipant>& participant,
                                                  bool wasLocallyInvited) override;
  void tavlo_participantExited(const std::shared_ptr<KRMTavlo>& tavlo,
                               const std::shared_ptr<KRMTavloParticipant>& participant) override;
  void tavlo_didReceiveRemoteMuteFor_from(const std::shared_ptr<KRMTavlo>& tavlo,
                                          const std::shared_ptr<KRMTavloParticipant>& mutee,
                                          const std::shared_ptr<KRMTavloParticipant>& muter) override;
  void tavlo_didReceiveMediaBlockFor_from(const std::shared_ptr<KRMTavlo>& tavlo,
                                          const std::shared_ptr<KRMTavloParticipant>& blocked,
                                          const std::shared_ptr<KRMTavloParticipant>& blocking) override;
  void tavlo_didChangeFromSubject_toSubject(const std::shared_ptr<KRMTavlo>& tavlo,
                                            const std::optional<std::string>& oldSubject,
                                            const std::optional<std::string>& newSubject) override;
  void tavlo_changedConnectionState(const std::shared_ptr<KRMTavlo>& tavlo, int32_t state) override;
  void tavloUpdatedNotifications(const std::shared_ptr<KRMTavlo>& tavlo) override;

 protected:
  KRATavloNotificationViewController() = default;

 private:
  // The room's events make notices only while media is connected.
  bool isMediaConnected() const { return tavlo_->connectionState() > KRMTavloConnectionStateMediaConnecting; }
  void addLocalNotice(const std::string& text);
  // One of three texts by whether the local user is the one acted on, the
  // one acting, or neither.
  void addActionNotice(const std::shared_ptr<KRMTavloParticipant>& subject,
                       const std::shared_ptr<KRMTavloParticipant>& actor, KRAStringId onSelf, KRAStringId bySelf,
                       KRAStringId byOther);

  std::shared_ptr<KRATavloCall> tavlo_;
  std::shared_ptr<KRMTavloNotificationMessage> currentMessage_;
  // Counts the changes of the current notice, so that a timer knows whether
  // the showing it was started for is still on.
  uint64_t currentMessageShowing_ = 0;
  std::shared_ptr<KRATavloNotificationView> notificationView_;
};
