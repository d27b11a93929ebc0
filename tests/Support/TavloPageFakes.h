// A call for the call page's tests: what the page reads is set by the test,
// what the page asks is written down, and observers hear what the test
// tells them through the call's own observer list.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Framework/Source/Pages/KRFViewController.h"
#include "Platform/Dispatch/MainLoop.h"
#include "RellixApp/Source/Calls/KRATavloCall.h"

namespace calls_test {

// Each answer is read from a public field at the time of the call, so a test can change a
// participant after handing it over. Changing a field tells no observer. Made without arguments,
// it has no person and person() returns null, which is how FakeTavlo's own `self` starts.
class FakeParticipant : public KRMTavloParticipant {
 public:
  FakeParticipant() = default;
  explicit FakeParticipant(std::shared_ptr<KRMPerson> who) : personValue(std::move(who)) {}
  std::shared_ptr<KRMPerson> person() const override { return personValue; }
  // Fixed, unlike the audio and blocked answers: no field turns incoming video on.
  bool isReceivingVideo() const override { return false; }
  bool isReceivingAudio() const override { return receivingAudio; }
  bool isBlocked() const override { return blocked; }

  std::shared_ptr<KRMPerson> personValue;
  bool receivingAudio = true;
  bool blocked = false;
};

// One string serves as id, display name and first name, in the plain and the sync getters alike.
// Two people made with the same name therefore get ids built from the same text; give them
// different names when a test must tell them apart. The validity answers stay true even for an
// empty name.
class FakePerson : public KRMConversationsPerson {
 public:
  explicit FakePerson(std::string name) : name_(std::move(name)) {}
  KRMPersonId personId() const override { return KRMPersonId(name_); }
  bool hasValidDisplayName() const override { return true; }
  bool hasValidFirstName() const override { return true; }
  std::string displayName() const override { return name_; }
  std::string firstName() const override { return name_; }
  bool syncHasValidDisplayName() const override { return true; }
  bool syncHasValidFirstName() const override { return true; }
  std::string syncDisplayName() const override { return name_; }
  std::string syncFirstName() const override { return name_; }

 private:
  std::string name_;
};

// One object plays both the call and its KRMTavlo, so tavlo() hands back the object itself.
// Requests are appended to `asks` and, apart from removing a notice, leave the values the getters
// return as they were. A test moves the call on by setting fields, by applyMutes() or by the tell
// functions.
class FakeTavlo : public KRMTavlo, public KRATavloCall {
 public:
  // tavlo() relies on shared_from_this(), which needs an object already owned by a shared_ptr; the
  // private constructor makes this the way to get one. std::make_shared could not reach that
  // constructor, hence the plain new.
  static std::shared_ptr<FakeTavlo> make() { return std::shared_ptr<FakeTavlo>(new FakeTavlo()); }

  // KRMTavlo and KRATavloCall.
  int32_t connectionState() const override { return state; }
  std::shared_ptr<KRMTavloParticipant> selfParticipant() const override { return self; }
  bool isUsingFrontCamera() const override { return frontCamera; }
  std::shared_ptr<KRMTavloParticipant> participantForSpeakerIndex(uint32_t) const override { return nullptr; }
  // The four incoming video requests do nothing and leave no entry in `asks`, so a test cannot
  // count them.
  void startIncomingVideoForSpeakerIndex_preferredWidth_preferredHeight_preferredFrameRate_observer(
      uint32_t, uint32_t, uint32_t, uint32_t, const std::shared_ptr<KRMTavloIncomingVideoObserver>&) override {}
  void startIncomingVideoForParticipant_preferredWidth_preferredHeight_preferredFrameRate_observer(
      const std::shared_ptr<KRMTavloParticipant>&, uint32_t, uint32_t, uint32_t,
      const std::shared_ptr<KRMTavloIncomingVideoObserver>&) override {}
  void updatePreferredWidth_preferredHeight_preferredFrameRate_observer(
      uint32_t, uint32_t, uint32_t, const std::shared_ptr<KRMTavloIncomingVideoObserver>&) override {}
  void stopIncomingVideoForParticipant_observer(const std::shared_ptr<KRMTavloParticipant>&,
                                                const std::shared_ptr<KRMTavloIncomingVideoObserver>&) override {}

  // KRATavloCall.
  std::shared_ptr<KRMTavlo> tavlo() const override {
    // In a const method shared_from_this() gives a pointer to const of the base type. The static
    // cast goes down to FakeTavlo, then the const is taken off because callers expect a mutable
    // KRMTavlo. The result shares ownership with the test's pointer.
    return std::const_pointer_cast<FakeTavlo>(std::static_pointer_cast<const FakeTavlo>(shared_from_this()));
  }
  std::shared_ptr<KRMUserClient> userClient() const override { return nullptr; }
  std::shared_ptr<KRMConversation> conversation() const override { return conversationValue; }
  std::string displayName() const override { return name; }
  std::vector<std::shared_ptr<KRMTavloParticipant>> participants() const override { return people; }
  std::vector<KRMEntityRef> invitedEntities() const override { return invited; }
  int32_t ringMode() const override { return ring; }
  bool isTavloLite() const override { return lite; }
  bool isVideoEnabled() const override { return video; }
  bool isOutgoingAudioMuted() const override { return audioMuted; }
  bool isOutgoingVideoMuted() const override { return videoMuted; }
  // Only the wish is noted: isUsingFrontCamera() keeps its answer until the test sets
  // `frontCamera`.
  void setIsUsingFrontCamera(bool front) override { asks.push_back(front ? "front" : "back"); }
  void enterAutoStartMediaConnection(bool autoStart) override {
    asks.push_back(autoStart ? "enterAutoStart" : "enter");
  }
  void startMediaConnection() override { asks.push_back("startMedia"); }
  void startOutgoingAudio() override { asks.push_back("startAudio"); }
  void startOutgoingVideo() override { asks.push_back("startVideo"); }
  void stopOutgoingVideo() override { asks.push_back("stopVideo"); }
  // Like the call model: the state changes only once the request has
  // reached the signaling thread (applyMutes()).
  void muteOutgoingAudio(bool mute) override {
    asks.push_back(mute ? "muteAudio" : "unmuteAudio");
    pendingAudio.push_back(mute);
  }
  void muteOutgoingVideo(bool mute) override {
    asks.push_back(mute ? "muteVideo" : "unmuteVideo");
    pendingVideo.push_back(mute);
  }
  void exit() override { asks.push_back("exit"); }
  // Written down with its flags; the answer waits for the test
  // (answerInvite()).
  void inviteEntities_synchronousInvite_ringInvitees_completionHandler(const std::vector<KRMEntityRef>& entities,
                                                                      bool synchronousInvite, bool ringInvitees,
                                                                      std::function<void(int32_t)> handler) override {
    // The flags become part of the entry: both set gives "invite synchronous ringing", neither
    // gives "invite".
    asks.push_back(std::string("invite") + (synchronousInvite ? " synchronous" : "") + (ringInvitees ? " ringing" : ""));
    // Entities and handler are added together, so the same index in `invitations` and
    // `inviteHandlers` belongs to one request.
    invitations.push_back(entities);
    inviteHandlers.push_back(std::move(handler));
  }
  void remoteMuteParticipant(const std::shared_ptr<KRMTavloParticipant>& participant) override {
    asks.push_back("remoteMute");
    remoteMuted.push_back(participant);
  }
  void mediaBlockParticipant(const std::shared_ptr<KRMTavloParticipant>& participant) override {
    asks.push_back("mediaBlock");
    mediaBlocked.push_back(participant);
  }
  std::vector<std::shared_ptr<KRMTavloNotificationMessage>> notificationMessages() const override { return notices; }
  // As the call model: the message leaves the list; the call's list change
  // is told by the test (tellNotices()).
  void removeNotificationMessage(const std::shared_ptr<KRMTavloNotificationMessage>& message) override {
    asks.push_back("removeNotice");
    removedNotices.push_back(message);
    // Compares pointers, not contents, and drops each entry that holds this one. A message that is
    // not in the list is still recorded as removed.
    std::erase(notices, message);
  }

  // Requests are replayed in order, so the last one wins: muting then unmuting audio leaves {true,
  // false} and ends with audioMuted false. With nothing pending the flags keep their values. No
  // observer is told here.
  void applyMutes() {
    for (bool m : pendingAudio) audioMuted = m;
    for (bool m : pendingVideo) videoMuted = m;
    pendingAudio.clear();
    pendingVideo.clear();
  }
  size_t count(const std::string& ask) const {
    size_t n = 0;
    // Whole entries are compared, each match adding 1: count("invite") does not include "invite
    // ringing".
    for (const auto& a : asks) n += a == ask;
    return n;
  }
  // Tells the observers, as the call does, on the main queue.
  void tell(std::function<void(KRMTavloObserver&, const std::shared_ptr<KRMTavlo>&)> block) {
    // The block captures this pointer by value, which keeps the call alive for as long as the
    // block exists.
    auto me = tavlo();
    dispatchToObserversWithProtocol<KRMTavloObserver>(
        [block, me](const std::shared_ptr<KRMTavloObserver>& observer) { block(*observer, me); });
    // Drained before returning, so that what waits on the main queue has run when the test makes
    // its checks.
    plat::MainLoop::drainMainQueue();
  }
  void tellState(int32_t newState) {
    // Set before telling, so an observer that asks connectionState() gets the same value it is
    // passed.
    state = newState;
    tell([newState](KRMTavloObserver& o, const std::shared_ptr<KRMTavlo>& t) {
      o.tavlo_changedConnectionState(t, newState);
    });
  }
  void tellNotices() {
    // The notification carries no list; change `notices` first, since an observer has to read it
    // back through notificationMessages().
    tell([](KRMTavloObserver& o, const std::shared_ptr<KRMTavlo>& t) { o.tavloUpdatedNotifications(t); });
  }
  void tellError(int32_t code) {
    // Errors are part of the general KRMObserver interface, so this goes to all observers instead
    // of through tell(), and passes the call as a KRMObservable. The connection state is left
    // alone.
    auto me = std::static_pointer_cast<KRMObservable>(tavlo());
    dispatchToAllObservers([me, code](const std::shared_ptr<KRMObserver>& o) { o->observable_hadError(me, code); });
    plat::MainLoop::drainMainQueue();
  }

  int32_t state = KRMTavloConnectionStateIdle;
  std::shared_ptr<KRMTavloParticipant> self = std::make_shared<FakeParticipant>();
  bool frontCamera = true;
  // Null until a test sets it.
  std::shared_ptr<KRMConversation> conversationValue;
  std::string name = "Alex";
  // `self` is not added here; a test that wants it among participants() must put it in.
  std::vector<std::shared_ptr<KRMTavloParticipant>> people;
  std::vector<KRMEntityRef> invited;
  int32_t ring = 0;
  bool lite = false;
  bool video = true;
  bool audioMuted = false;
  bool videoMuted = false;
  std::vector<bool> pendingAudio, pendingVideo;
  std::vector<std::shared_ptr<KRMTavloParticipant>> remoteMuted, mediaBlocked;
  std::vector<std::shared_ptr<KRMTavloNotificationMessage>> notices, removedNotices;
  // One log for all kinds of request, in the order they came, so a test can check order as well as
  // number.
  std::vector<std::string> asks;
  std::vector<std::vector<KRMEntityRef>> invitations;
  std::vector<std::function<void(int32_t)>> inviteHandlers;

 private:
  FakeTavlo() = default;
};

// A parent page that hears the actions sent up to it and its children's
// asks to be removed.
class ParentPage : public KRFViewController {
 public:
  static std::shared_ptr<ParentPage> make() { return std::shared_ptr<ParentPage>(new ParentPage()); }
  bool performAction_withObject(const std::string& selector, const KRFActionObject&) override {
    // The selector is kept and the object that came with it is dropped; the answer is true for
    // every selector.
    actions.push_back(selector);
    return true;
  }
  void removeViewController_animated_completion(const std::shared_ptr<plat::ViewController>&, bool,
                                                KRFCompletion completion) override {
    ++removals;
    // Runs at once, before this method returns, and an empty completion is skipped. The child is
    // neither removed nor recorded; only the count goes up.
    if (completion) completion();
  }
  std::vector<std::string> actions;
  int removals = 0;

 private:
  ParentPage() = default;
};

}  // namespace calls_test
