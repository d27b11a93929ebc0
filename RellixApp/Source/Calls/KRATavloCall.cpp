/*
 * Stands between the call page and the call model: TavlosCall passes questions and requests
 * straight to the KRMTavlos it holds and keeps no state of its own, so its answers are as current
 * as the model's. The two factory functions are the way in, and both give null rather than a
 * wrapper around nothing. The wrapper does work of its own only where the types differ, for
 * participants and the invite completion.
 */
#include "RellixApp/Source/Calls/KRATavloCall.h"

#include <thread>

#include "Model/Source/Implementation/Tavlos/KRMTavlos.h"

namespace {

class TavlosCall : public KRATavloCall {
 public:
  // The call must not be null, as the methods use it unchecked; KRATavloCallForTavlos tests it
  // first. Holding it shared keeps the model's call alive as long as the wrapper.
  explicit TavlosCall(std::shared_ptr<KRMTavlos> tavlos) : tavlos_(std::move(tavlos)) {}
  std::shared_ptr<KRMTavlo> tavlo() const override { return tavlos_; }
  std::shared_ptr<KRMUserClient> userClient() const override { return tavlos_->userClient(); }
  std::shared_ptr<KRMConversation> conversation() const override { return tavlos_->conversation(); }
  int32_t connectionState() const override { return tavlos_->connectionState(); }
  std::string displayName() const override { return tavlos_->displayName(); }
  std::vector<std::shared_ptr<KRMTavloParticipant>> participants() const override {
    // The result is a new vector, so a list the caller keeps does not change when people join or
    // leave.
    auto list = tavlos_->participants();
    return {list.begin(), list.end()};
  }
  std::vector<KRMEntityRef> invitedEntities() const override { return tavlos_->invitedEntities(); }
  std::shared_ptr<KRMTavloParticipant> selfParticipant() const override { return tavlos_->selfParticipant(); }
  int32_t ringMode() const override { return tavlos_->ringMode(); }
  bool isTavloLite() const override { return tavlos_->isTavloLite(); }
  bool isVideoEnabled() const override { return tavlos_->isVideoEnabled(); }
  bool isOutgoingAudioMuted() const override { return tavlos_->isOutgoingAudioMuted(); }
  bool isOutgoingVideoMuted() const override { return tavlos_->isOutgoingVideoMuted(); }
  bool isUsingFrontCamera() const override { return tavlos_->isUsingFrontCamera(); }
  void setIsUsingFrontCamera(bool front) override { tavlos_->setIsUsingFrontCamera(front); }
  void enterAutoStartMediaConnection(bool autoStart) override { tavlos_->enterAutoStartMediaConnection(autoStart); }
  void startMediaConnection() override { tavlos_->startMediaConnection(); }
  void startOutgoingAudio() override { tavlos_->startOutgoingAudio(); }
  void startOutgoingVideo() override { tavlos_->startOutgoingVideo(); }
  void stopOutgoingVideo() override { tavlos_->stopOutgoingVideo(); }
  void muteOutgoingAudio(bool mute) override { tavlos_->muteOutgoingAudio(mute); }
  void muteOutgoingVideo(bool mute) override { tavlos_->muteOutgoingVideo(mute); }
  void exit() override { tavlos_->exit(); }
  void inviteEntities_synchronousInvite_ringInvitees_completionHandler(const std::vector<KRMEntityRef>& entities,
                                                                      bool synchronousInvite, bool ringInvitees,
                                                                      std::function<void(int32_t)> handler) override {
    // The handler may be empty, and calling an empty std::function throws, so the wrapping
    // completion tests it first.
    tavlos_->inviteEntities_synchronousInvite_ringInvitees_completionHandler(
        entities, synchronousInvite, ringInvitees, plat::Completion<>([handler = std::move(handler)](int32_t code) {
          if (handler) handler(code);
        }));
  }
  // Only a participant of the call model's own kind is one of its rooms'.
  void remoteMuteParticipant(const std::shared_ptr<KRMTavloParticipant>& participant) override {
    // The cast gives null for a null participant or one of another kind, and the request is then
    // dropped without a word to the caller.
    if (auto member = std::dynamic_pointer_cast<KRMTavlosParticipant>(participant))
      tavlos_->remoteMuteParticipant(member);
  }
  void mediaBlockParticipant(const std::shared_ptr<KRMTavloParticipant>& participant) override {
    if (auto member = std::dynamic_pointer_cast<KRMTavlosParticipant>(participant))
      tavlos_->mediaBlockParticipant(member);
  }
  std::vector<std::shared_ptr<KRMTavloNotificationMessage>> notificationMessages() const override {
    return tavlos_->notificationMessages();
  }
  void removeNotificationMessage(const std::shared_ptr<KRMTavloNotificationMessage>& message) override {
    tavlos_->removeNotificationMessage(message);
  }

 private:
  std::shared_ptr<KRMTavlos> tavlos_;
};

}  // namespace

// Makes a new wrapper each time, so two wrappers of one call are different pointers; compare their
// tavlo() to learn whether the call is the same.
std::shared_ptr<KRATavloCall> KRATavloCallForTavlos(const std::shared_ptr<KRMTavlos>& tavlos) {
  if (!tavlos) return nullptr;
  return std::make_shared<TavlosCall>(tavlos);
}

// KRATavloCall does not derive from KRMTavlo, so the first cast succeeds only for an object that
// inherits from both. That object is returned itself, sharing its ownership, with no wrapper
// around it.
std::shared_ptr<KRATavloCall> KRATavloCallForTavlo(const std::shared_ptr<KRMTavlo>& tavlo) {
  // A call that answers for itself (the screens' tests) is taken as it is.
  if (auto call = std::dynamic_pointer_cast<KRATavloCall>(tavlo)) return call;
  // A null call, or one of any other kind, fails this cast too and comes out as null.
  return KRATavloCallForTavlos(std::dynamic_pointer_cast<KRMTavlos>(tavlo));
}

// The standard lets hardware_concurrency() return 0 when the count is not known; that answers
// false here, like a single core.
bool KRATavloDeviceHasMultipleCores() { return std::thread::hardware_concurrency() > 1; }

// A desktop's camera is the one facing the user: there is no second one to
// switch to.
bool KRATavloDeviceHasFrontCamera() { return false; }
