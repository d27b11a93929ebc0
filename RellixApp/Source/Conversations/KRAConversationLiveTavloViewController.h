// The banner at the top of the chat while a call is live in the
// conversation: the participants' avatars, the call's running time, a line
// inviting the user in and a small arrow pointing up at the call button.
// Tapping it sends the switch to the call up the parent chain.
//
// Main queue only; the one-second ticks are delayed blocks on the main queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Framework/Source/Pages/KRFViewController.h"
#include "Model/Source/Implementation/Conversations/KRMConversation.h"
#include "Platform/Foundation/Date.h"
#include "Platform/UI/Label.h"

class KRFAvatarHorizontalFilmstrip;
class KRMPerson;

// What the banner reads of the call live in the conversation.
class KRAConversationLiveTavloModel {
 public:
  virtual ~KRAConversationLiveTavloModel() = default;
  virtual bool hasActiveTavlo() const = 0;
  // Unknown until the call says when it started.
  virtual std::optional<plat::Date> tavloStartTime() const = 0;
  virtual std::vector<std::shared_ptr<KRMPerson>> tavloParticipantPersons() const = 0;
  // Called on the main queue whenever any of the three may have changed.
  virtual void setChangeHandler(std::function<void()> /*changed*/) {}
};
class KRMLiveTavlo;
// The conversation's own flag, and the start and people of its live call
// (`fetchLiveTavlo`: the conversation's user client's by default), followed
// as the conversation and the call change.
std::shared_ptr<KRAConversationLiveTavloModel> KRAConversationLiveTavloModelForConversation(
    const std::shared_ptr<KRMConversation>& conversation,
    std::function<std::shared_ptr<KRMLiveTavlo>(const std::shared_ptr<KRMConversation>&)> fetchLiveTavlo = nullptr);

// "m:ss" below an hour, "h:mm:ss" from an hour on.
std::string KRAConversationLiveTavloTimeText(int64_t elapsedSeconds);

class KRAConversationLiveTavloView : public plat::View {
 public:
  static std::shared_ptr<KRAConversationLiveTavloView> initWithFrame(plat::Rect frame);
  const std::optional<plat::Date>& tavloStartTime() const { return tavloStartTime_; }
  void setTavloStartTime(std::optional<plat::Date> start) { tavloStartTime_ = start; }
  // (The name is spelled as the callers know it.)
  void updateParticpantPersons(const std::vector<std::shared_ptr<KRMPerson>>& persons);
  void startTimer();
  void stopTimer() { isTimerRunning_ = false; }
  bool isTimerRunning() const { return isTimerRunning_; }
  void updateTavloTimer();
  void updateTavloTimeLabel();
  const std::string& timerText() const { return tavloTimerLabel_->text(); }
  const std::shared_ptr<plat::Label>& instructionsLabel() const { return instructions_; }
  const std::shared_ptr<plat::Label>& timerLabel() const { return tavloTimerLabel_; }
  const std::shared_ptr<KRFAvatarHorizontalFilmstrip>& participantFilmstrip() const { return participantFilmstrip_; }
  const std::shared_ptr<plat::ImageView>& upArrowView() const { return upArrowView_; }
  void layoutSubviews() override;

 protected:
  KRAConversationLiveTavloView() = default;
  friend class plat::View;

 private:
  std::optional<plat::Date> tavloStartTime_;
  std::shared_ptr<plat::ImageView> upArrowView_;
  std::shared_ptr<KRFAvatarHorizontalFilmstrip> participantFilmstrip_;
  std::shared_ptr<plat::Label> tavloTimerLabel_;
  std::shared_ptr<plat::Label> instructions_;
  bool isTimerRunning_ = false;
};

class KRAConversationLiveTavloViewController : public KRFViewController, public KRMConversationObserver {
 public:
  static std::shared_ptr<KRAConversationLiveTavloViewController> initWithModel(
      std::shared_ptr<KRAConversationLiveTavloModel> model);
  bool isLiveTavloBarShown() const { return model_ && model_->hasActiveTavlo(); }
  void loadView() override;
  void didTapLiveTavloBar();
  // The refresh: shown with the call's people and a running timer while a
  // call is live, hidden with the timer stopped otherwise.
  void updatedTavloForConversation();
  std::shared_ptr<KRAConversationLiveTavloView> liveTavloView() const { return view_; }

  void conversationWasLeft(const ConversationRef&) override { updatedTavloForConversation(); }
  void conversationChangedMetadata(const ConversationRef&) override { updatedTavloForConversation(); }
  void conversation_receivedNewEvent(const ConversationRef&, const KRMEventRef& event) override;

 protected:
  KRAConversationLiveTavloViewController() = default;

 private:
  std::shared_ptr<KRAConversationLiveTavloModel> model_;
  std::shared_ptr<KRAConversationLiveTavloView> view_;
};
