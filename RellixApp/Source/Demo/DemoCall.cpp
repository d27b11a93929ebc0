/*
 * Runs one group voice call from start to end: it either rings a conversation's people and joins,
 * or polls for a ring and answers it. Once there is a call, an observer reports its changes and a
 * chain of sample() runs, about a second apart, moves it along by time stamps: first sound from
 * others, a settling time, then the measured time. After that finish() measures and leaves, and
 * state 0 leads to end(), which hands the outcome to the caller once. The ring thread and the
 * observer reach the object only through the main queue and a weak pointer, since its fields have
 * no lock.
 */
#include "RellixApp/Source/Demo/DemoCall.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Common/Source/KRCAsyncQueues.h"
#include "Model/Source/Implementation/Conversations/KRMConversation.h"
#include "Model/Source/Implementation/KRMRoot.h"
#include "Model/Source/Implementation/KRMTavloInvite.h"
#include "Model/Source/Implementation/KRMUserClient.h"
#include "Model/Source/Implementation/Persons/KRMPerson.h"
#include "Model/Source/Implementation/Tavlos/KRMLiveTavlo.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/JSON.h"
#include "Platform/Foundation/PercentEncoding.h"
#include "RellixApp/Source/Demo/AppOutput.h"
#include "RellixApp/Source/Demo/ConversationText.h"
#include "RellixApp/Source/Demo/DemoVideo.h"
#include "RellixApp/Source/Demo/FailureText.h"
#include "RellixApp/Source/Demo/FigureText.h"

namespace {

// Delays and clock readings here are in nanoseconds, while the options give whole seconds: a wait
// of 90 s becomes 90 * kSecond = 90,000,000,000.
constexpr int64_t kSecond = 1000000000LL;
// The first seconds of hearing are the jitter buffer finding its depth:
// they are not measured.
constexpr int64_t kSettleNanos = 2 * kSecond;
// Long polls of the ring list, each this long.
constexpr int kRingPollSeconds = 2;

void say(const std::string& line) { AppOutputSay("rellix: call: " + line); }

// Wording for the lines that are said; the figures file takes the short words of stateName()
// instead. A new connection state needs a case in both, or it shows as unknown.
const char* stateText(int32_t state) {
  switch (state) {
    case KRMTavloConnectionStateIdle: return "out of the call";
    case KRMTavloConnectionStateEnteringRoom: return "entering the call's room";
    case KRMTavloConnectionStateInRoom: return "in the room";
    case KRMTavloConnectionStateMediaConnecting: return "media starting";
    case KRMTavloConnectionStateMediaConnected: return "connected";
    default: return "in an unknown state";
  }
}

// The state's name in the figures file.
const char* stateName(int32_t state) {
  switch (state) {
    case KRMTavloConnectionStateIdle: return "out";
    case KRMTavloConnectionStateEnteringRoom: return "entering";
    case KRMTavloConnectionStateInRoom: return "inRoom";
    case KRMTavloConnectionStateMediaConnecting: return "mediaStarting";
    case KRMTavloConnectionStateMediaConnected: return "connected";
    default: return "unknown";
  }
}

// The live call's lines come in bursts (its start, then its people, each
// a change of its own): one line once the burst is over.
constexpr int64_t kLiveCallQuietNanos = kSecond / 5;

// {"Ann", "Bo"} gives "Ann, Bo". An empty list gives "nobody", so a said line never ends in a bare
// colon.
std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) text += (i ? ", " : "") + names[i];
  return text.empty() ? "nobody" : text;
}

// A person without a display name still gets a distinct label from the id, so that two unnamed
// people can be told apart in the lines and in the comparison of people lists.
std::string personName(const std::shared_ptr<KRMConversationsPerson>& person) {
  if (!person) return "someone";
  const std::string name = person->displayName();
  return name.empty() ? "person " + person->personId().value() : name;
}

// fixed(440.0, 0) gives "440" and fixed(-12.34, 1) gives "-12.3". snprintf cuts a longer text at
// 31 characters rather than write past the buffer.
std::string fixed(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

}  // namespace

// Hears the call and its conversation's live call (callback queue) and
// hands each change to the call on the main queue.
class DemoCallObserver : public KRMTavloObserver, public KRMLiveTavloObserver {
 public:
  // The call is held weakly because DemoCall owns this observer through observer_: a shared
  // pointer back would keep both alive for good.
  DemoCallObserver(std::shared_ptr<KRCAsyncQueues> queues, std::weak_ptr<DemoCall> call)
      : queues_(std::move(queues)), call_(std::move(call)) {}
  void tavlo_changedConnectionState(const std::shared_ptr<KRMTavlo>&, int32_t state) override {
    post([state](DemoCall& c) { c.stateChanged(state); });
  }
  void tavlo_participantEntered_wasLocallyInvited(const std::shared_ptr<KRMTavlo>&,
                                                  const std::shared_ptr<KRMTavloParticipant>&, bool) override {
    post([](DemoCall& c) { c.peopleChanged(); });
  }
  void tavlo_participantExited(const std::shared_ptr<KRMTavlo>&, const std::shared_ptr<KRMTavloParticipant>&) override {
    post([](DemoCall& c) { c.peopleChanged(); });
  }
  void observable_hadError(const std::shared_ptr<KRMObservable>&, int32_t code) override {
    post([code](DemoCall& c) { c.callFailed(code); });
  }
  void tavlo_didReceiveRemoteMuteFor_from(const std::shared_ptr<KRMTavlo>&,
                                          const std::shared_ptr<KRMTavloParticipant>& mutee,
                                          const std::shared_ptr<KRMTavloParticipant>& muter) override {
    // The participants are captured by value: the references passed in need not outlive this
    // callback, and the line is said later on the main queue.
    post([mutee, muter](DemoCall& c) { c.sayRoomAction(muter, "muted", mutee); });
  }
  void tavlo_didReceiveMediaBlockFor_from(const std::shared_ptr<KRMTavlo>&,
                                          const std::shared_ptr<KRMTavloParticipant>& blocked,
                                          const std::shared_ptr<KRMTavloParticipant>& blocker) override {
    post([blocked, blocker](DemoCall& c) { c.sayRoomAction(blocker, "blocked", blocked); });
  }
  void liveTavloDidChange(const std::shared_ptr<KRMLiveTavlo>&) override {
    post([](DemoCall& c) { c.liveTavloChanged(); });
  }

 private:
  template <typename F>
  void post(F f) {
    // The lock is taken inside the posted block, not here. A call destroyed before the block runs
    // is simply skipped, and the callback's own thread never holds what could be the last
    // reference, so ~DemoCall with its thread join does not run there.
    std::weak_ptr<DemoCall> weak = call_;
    queues_->dispatchOnMainQueue([weak, f] {
      if (auto call = weak.lock()) f(*call);
    });
  }
  std::shared_ptr<KRCAsyncQueues> queues_;
  std::weak_ptr<DemoCall> call_;
};

// The constructor is private, hence plain new inside a shared_ptr. That ownership is needed:
// place(), answer() and join() use shared_from_this(), which throws std::bad_weak_ptr on an object
// no shared_ptr owns.
std::shared_ptr<DemoCall> DemoCall::make(std::shared_ptr<KRCAsyncQueues> queues, const DemoCallOptions& options,
                                         std::string* why) {
  std::shared_ptr<DemoCall> call(new DemoCall());
  call->queues_ = std::move(queues);
  call->options_ = options;
  CallSoundOptions sound;
  sound.toneHz = options.toneHz;
  sound.slot = options.talkTurn;
  sound.slots = options.talkTurns;
  sound.forceSynthetic = options.forceSynthetic;
  call->sound_ = CallSound::install(sound);
  // An empty URL passes, since placing a call can do without one; answer() is what turns it down.
  // A URL that is given must be accepted by the control client, or no call object comes back.
  if (!options.ringsUrl.empty() && !call->rings_.setBaseUrl(options.ringsUrl)) {
    if (why) *why = "the rings URL " + options.ringsUrl + " is not a loopback http URL";
    return nullptr;
  }
  call->rings_.setToken(options.controlToken);
  say("sound through " + call->sound_->deviceText());
  return call;
}

// By now weak pointers to this object no longer lock, so blocks still queued do nothing, and the
// leave below cannot call back into a half-destroyed object.
DemoCall::~DemoCall() { stop(); }

// Can run twice, once by the owner and again from the destructor: the second time the thread is no
// longer joinable and the pointers are null. It does not itself call the caller's callback.
void DemoCall::stop() {
  // The flag has to be cleared before the join, or the join would wait for a ring or the deadline.
  // The thread looks at it between requests, so the join can still last as long as the request
  // under way. Without a join, destroying a running std::thread ends the process.
  polling_->store(false);
  if (ringPoll_.joinable()) ringPoll_.join();
  if (call_ && call_->connectionState() != 0) call_->exit();
  if (call_ && observer_) call_->removeObserver(observer_);
  if (liveTavlo_ && observer_) liveTavlo_->removeObserver(observer_);
  liveTavlo_.reset();
  call_.reset();
}

// Asks the model for the conversation's call in ringing mode, without video at this point, and
// goes on in join() once it answers. A failure goes to `done` through end().
void DemoCall::place(const std::shared_ptr<KRMUserClient>& client, const std::shared_ptr<KRMConversation>& conversation,
                     Done done) {
  done_ = std::move(done);
  say("ringing the group " + conversation->displayName() + " and joining its call");
  std::weak_ptr<DemoCall> weak = shared_from_this();
  std::weak_ptr<KRMUserClient> weakClient = client;
  // Ring mode 2: the call rings the conversation's people once in its room.
  client->tavloForConversation_ringMode_isVideoEnabled_completionHandler(
      conversation, KRMTavloRingModeStartRinging, false,
      [weak, queues = queues_, conversation](int32_t code, std::shared_ptr<KRMTavloProtocol> tavlo) {
        // The model's answer may come on another queue, so it hops to the main queue before any
        // field is touched. The conversation travels along in the capture because conversation_ is
        // set only in join().
        queues->dispatchOnMainQueue([weak, code, tavlo, conversation] {
          auto self = weak.lock();
          if (!self) return;
          // A zero code alone is not enough: the object must also really be a KRMTavlos, as the
          // rest of this class works on that type. A null answer and a failed cast both end as a
          // failure.
          auto call = std::dynamic_pointer_cast<KRMTavlos>(tavlo ? tavlo->asTavlo() : nullptr);
          if (code != 0 || !call) {
            return self->end(false, "the group's call could not be made: " +
                                        FailureTextForResultCode(code, "the call API"));
          }
          self->join(call, conversation);
        });
      });
}

// Starts the polling thread and returns at once. The outcome comes later by way of ringArrived(),
// or as a failure when the wait runs out.
void DemoCall::answer(const std::shared_ptr<KRMRoot>& root, Done done) {
  done_ = std::move(done);
  root_ = root;
  if (options_.ringsUrl.empty()) return end(false, "no rings URL (--rings) to wait for a call at");
  say("waiting for a call to " + options_.account + " (up to " + std::to_string(options_.ringWaitSeconds) + " s)");
  // The thread shares ownership of the flag, and gets copies of the control client, path, deadline
  // and queues. It has no raw pointer to this object, only a weak one that is locked on the main
  // queue: dropping the last reference on this thread would make the destructor join the thread
  // from within itself.
  auto polling = polling_;
  polling->store(true);
  std::weak_ptr<DemoCall> weak = shared_from_this();
  StandinControl rings = rings_;
  const std::string path = "/rings?person=" + plat::percentEncode(options_.account, plat::URLCharacterClass::QueryItem);
  const int64_t until = plat::Clock::monotonicNanos() + options_.ringWaitSeconds * kSecond;
  auto queues = queues_;
  ringPoll_ = std::thread([weak, queues, rings, path, until, polling]() mutable {
    // The rings there already were for earlier calls.
    std::string error;
    auto first = rings.get(path, &error);
    const plat::Value* list = first ? first->find("rings") : nullptr;
    // The baseline of rings to pass over. With 3 rings already listed, a later list of 3 is no
    // news, and one of 4 holds a new ring.
    const size_t seen = list && list->isArray() ? list->arrayValue().size() : 0;
    bool fresh = first.has_value();
    for (;;) {
      if (!polling->load()) return;
      // Looked at between polls only, so the failure can be told a little after the deadline, by
      // as long as the last request took.
      if (plat::Clock::monotonicNanos() > until) {
        queues->dispatchOnMainQueue([weak] {
          if (auto self = weak.lock()) self->end(false, "no call came within " + std::to_string(self->options_.ringWaitSeconds) + " s");
        });
        return;
      }
      auto answer = rings.get(path + "&wait=" + std::to_string(kRingPollSeconds), &error);
      const plat::Value* found = answer ? answer->find("rings") : nullptr;
      // A failed request may return at once, so a short sleep keeps the loop from spinning. The
      // deadline and the flag are then checked again, and an endpoint that is not up yet is
      // retried until time runs out.
      if (!found || !found->isArray()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        continue;
      }
      const auto& all = found->arrayValue();
      // When the first read failed there is no baseline, and any ring in the list counts.
      // Otherwise the list must have grown past `seen`. Only its last entry is answered, even if
      // several came between two polls.
      const size_t skip = fresh ? seen : 0;
      if (all.size() <= skip) continue;
      const plat::Value* payload = all.back().find("payload");
      if (!payload || !payload->isDictionary()) continue;
      // Copied out because `payload` points into `answer`, which is gone at the end of this loop
      // pass, while the block runs later.
      plat::Dictionary dictionary = payload->dictionaryValue();
      queues->dispatchOnMainQueue([weak, dictionary] {
        if (auto self = weak.lock()) self->ringArrived(dictionary);
      });
      return;
    }
  });
}

// The payload goes to the model root as the platform hands a remote
// notification over; the root answers with the invite.
void DemoCall::ringArrived(const plat::Dictionary& payload) {
  // The call may have ended between the thread's post and this block; a late ring then starts
  // nothing.
  if (ended_ || !root_) return;
  say("a ring came for " + options_.account);
  root_->applicationDidReceiveRemoteNotification(payload);
  std::weak_ptr<DemoCall> weak = shared_from_this();
  root_->modelObjectForRemoteNotification_completionHandler(
      payload, [weak, queues = queues_, payload](int32_t code, std::shared_ptr<KRMRemoteNotificationAnswer> answer) {
        queues->dispatchOnMainQueue([weak, code, answer, payload] {
          auto self = weak.lock();
          if (!self) return;
          auto invite = answer ? answer->tavloInvite : nullptr;
          auto call = std::dynamic_pointer_cast<KRMTavlos>(invite ? invite->tavlo() : nullptr);
          if (code != 0 || !call) {
            return self->end(false, "the ring did not lead to a call: " + FailureTextForResultCode(code, "the call API"));
          }
          const std::string where = invite->conversation() ? " in " + invite->conversation()->displayName() : "";
          const std::string ringing = call->ringMode() == KRMTavloRingModeAnswer ? " (ringing)" : "";
          // The window gets the first chance at the ring. Without the hook, or when it answers
          // false, the ring is answered below, at once or after the set delay.
          if (self->options_.showRingInWindow && self->options_.showRingInWindow(payload)) {
            say("invite: " + personName(invite->inviter()) + " calls you" + where + ringing +
                "; the window's incoming-call screen takes the answer");
            return self->followAnsweredInWindow(call, invite->conversation());
          }
          say("invite: " + personName(invite->inviter()) + " calls you" + where + ringing + "; answering");
          if (self->options_.answerAfterSeconds <= 0) return self->join(call, invite->conversation());
          // The caller's page shows it is calling meanwhile.
          auto conversation = invite->conversation();
          // Holds the object weakly and checks ended_ again, since the run can end during the
          // delay. With answerAfterSeconds = 3 the join comes 3,000,000,000 ns later.
          self->queues_->dispatchAfterDelay_onMainQueue(
              self->options_.answerAfterSeconds * kSecond, [weak, call, conversation] {
                if (auto again = weak.lock(); again && !again->ended_) again->join(call, conversation);
              });
        });
      });
}

// Shared by a placed call and a ring this side answers. It sets up the watching, enters the call
// or leaves that to the window's page, and starts the sample() chain.
void DemoCall::join(const std::shared_ptr<KRMTavlos>& call, const std::shared_ptr<KRMConversation>& conversation) {
  call_ = call;
  conversation_ = conversation;
  observer_ = std::make_shared<DemoCallObserver>(queues_, weak_from_this());
  // Added before the call is entered, so that its first state changes are already heard.
  // stateChanged() depends on seeing them to list the people and to switch on sending.
  call_->addObserver(observer_);
  if (options_.video) {
    DemoVideoOptions video;
    video.peerFiguresFile = options_.peerFiguresFile;
    video.captureTimes = options_.captureTimes;
    video.roomControlUrl = options_.ringsUrl;
    video.roomControlToken = options_.controlToken;
    video_ = DemoVideo::make(queues_, call_, video);
  }
  pageShown_ = options_.showCallPage && options_.showCallPage(call_);
  if (pageShown_)
    say("the window's call page shows the call");
  else
    call_->enterAutoStartMediaConnection(true);
  // The first audio report covers a whole period too.
  lastFiguresNanos_ = plat::Clock::monotonicNanos();
  std::weak_ptr<DemoCall> weak = shared_from_this();
  queues_->dispatchAfterDelay_onMainQueue(kSecond, [weak] {
    if (auto self = weak.lock()) self->sample();
  });
}

// The counterpart of join() for a ring the window took: the call is only watched, and nothing here
// enters it or starts its sound. As pageShown_ is set, a state 0 before this side leaves counts as
// the user's own hang-up and ends the run with success.
void DemoCall::followAnsweredInWindow(const std::shared_ptr<KRMTavlos>& call,
                                      const std::shared_ptr<KRMConversation>& conversation) {
  call_ = call;
  conversation_ = conversation;
  observer_ = std::make_shared<DemoCallObserver>(queues_, weak_from_this());
  call_->addObserver(observer_);
  // Answer opens the call page, which enters the call and starts its media;
  // from then on the call goes as one the page shows.
  pageShown_ = true;
  lastFiguresNanos_ = plat::Clock::monotonicNanos();
  std::weak_ptr<DemoCall> weak = shared_from_this();
  queues_->dispatchAfterDelay_onMainQueue(kSecond, [weak] {
    if (auto self = weak.lock()) self->sample();
  });
}

void DemoCall::stateChanged(int32_t state) {
  // Only a repeat of the last state is dropped, so a state that comes back later is listed again.
  // The check also absorbs the state 0 that finish() passes in directly when the observer's report
  // of it follows.
  if (ended_ || (!states_.empty() && states_.back() == state)) return;
  states_.push_back(state);
  say(std::string("state: ") + stateText(state));
  // In the room, this user joins the people already there.
  if (state == KRMTavloConnectionStateInRoom) peopleChanged();
  // As the call screen does once the media is up: the session starts
  // muted, and sending is switched on here.
  if (state == KRMTavloConnectionStateMediaConnected && call_ && !pageShown_) call_->startOutgoingAudio();
  // The video side is told after the state is recorded, and for a call shown by the page too,
  // where the outgoing audio above is left alone.
  if (state == KRMTavloConnectionStateMediaConnected && video_) video_->connected();
  if (state == 0) {
    // A hang-up in the window is the user's own end of the call.
    if (pageShown_ && !leaving_) {
      say("the call was hung up in the window");
      // What was heard goes only into the figures: it is measured (seconds
      // of the main thread for a long call) only when they are written, so
      // that the window goes on at once.
      if (measuringSinceNanos_ != 0 && heard_.seconds == 0) {
        // Covers what was heard up to the hang-up: after 6 of 15 s, the figures hold those 6 s.
        // The measure is read before measuring stops, in the same order as in finish().
        if (!options_.figuresFile.empty()) heard_ = sound_->measure();
        sound_->stopMeasuring();
      }
      return end(true, "");
    }
    // finish() fills heard_ before it leaves, so a measured length above zero marks a call that
    // ran its course. Anything else means it was cut off while ringing, settling or still
    // measuring.
    if (measuringSinceNanos_ == 0 || heard_.seconds == 0) return end(false, "the call ended before it was heard");
    end(true, "");
  }
}

void DemoCall::sayRoomAction(const std::shared_ptr<KRMTavloParticipant>& actor, const std::string& action,
                             const std::shared_ptr<KRMTavloParticipant>& subject) {
  if (ended_) return;
  say(action + ": " + nameOf(actor) + " " + action + " " + nameOf(subject));
}

// Only says the failure and does not end the run: the end comes with state 0 or when sample()
// reaches its time.
void DemoCall::callFailed(int32_t code) {
  if (ended_) return;
  say("the call reports a failure: " + FailureTextForResultCode(code, "the call service"));
}

std::string DemoCall::nameOf(const std::shared_ptr<KRMTavloParticipant>& participant) const {
  if (!participant) return "nobody";
  auto person = participant->person();
  const std::string name = person ? personName(person) : "someone";
  auto self = call_ ? call_->selfParticipant() : nullptr;
  return self && self == participant ? name + " (you)" : name;
}

// The participants in the call's own order, with this user put first when the call does not list
// them itself. The state check keeps this user out while still entering, and selfListed prevents a
// double entry.
std::vector<std::string> DemoCall::names() const {
  std::vector<std::string> list;
  if (!call_) return list;
  auto self = call_->selfParticipant();
  bool selfListed = false;
  for (const auto& participant : call_->participants()) {
    selfListed = selfListed || participant == self;
    list.push_back(nameOf(participant));
  }
  // This user is in the call once its room took them.
  if (self && !selfListed && call_->connectionState() >= KRMTavloConnectionStateInRoom) {
    list.insert(list.begin(), nameOf(self));
  }
  return list;
}

void DemoCall::peopleChanged() {
  // Told once this user is in the room too, so that every line names all
  // who are in the call, this user among them, however the room's members
  // and the call's state come in.
  if (ended_ || !call_ || call_->connectionState() < KRMTavloConnectionStateInRoom) return;
  // Entries, exits and the room state all lead here, and one change can be reported more than
  // once. Comparing the whole list, order included, keeps an unchanged one from being said again.
  auto now = names();
  if (now == lastPeople_) return;
  lastPeople_ = now;
  say("in the call: " + joined(now));
  if (video_) video_->peopleChanged();
}

void DemoCall::liveTavloChanged() {
  // The first change of a burst starts a timer and later ones find the flag set: five changes
  // within 200 ms give one line. The timer is not restarted, so a steady stream of changes still
  // gets its lines.
  if (!liveTavlo_ || liveLinePending_) return;
  liveLinePending_ = true;
  std::weak_ptr<DemoCall> weak = shared_from_this();
  queues_->dispatchAfterDelay_onMainQueue(kLiveCallQuietNanos, [weak] {
    if (auto self = weak.lock()) self->sayLiveCall();
  });
}

void DemoCall::sayLiveCall() {
  // Cleared before anything can return, or no later change would ever be told.
  liveLinePending_ = false;
  if (!liveTavlo_) return;
  std::vector<std::string> people;
  for (const auto& person : liveTavlo_->tavloParticipantPersons()) people.push_back(personName(person));
  // Before its people are known the live call has nobody to tell of; once
  // it had people, "nobody" is news.
  if (people.empty() && lastLivePeople_.empty()) return;
  std::string text = joined(people);
  if (auto start = liveTavlo_->startTime()) text += " (since " + ConversationTextTime(start->timeIntervalSince1970()) + ")";
  // The remembered text includes the start time, so a start that becomes known or changes is news
  // even with the same people.
  if (text == lastLivePeople_) return;
  lastLivePeople_ = text;
  say("the conversation's live call: " + text);
}

// Once a second: the voice channel's figures and the speaker monitor.
void DemoCall::sample() {
  // Ends the chain: once the run is over or the call is let go, no further sample is scheduled.
  if (ended_ || !call_) return;
  // Tried again each time until the model has a live call to give. The explicit liveTavloChanged()
  // tells the state it already has, as the observer hears only of changes after this.
  if (!liveTavlo_ && conversation_) {
    auto userClient = call_->userClient();
    liveTavlo_ = KRMLiveTavlo::fetchLiveTavloForConversation_userClient(conversation_, userClient);
    if (liveTavlo_) {
      liveTavlo_->addObserver(observer_);
      liveTavloChanged();
    }
  }
  std::weak_ptr<DemoCall> weak = shared_from_this();
  if (video_) video_->sample();
  // The next sample is scheduled from this answer, so requests never overlap, and the pace is a
  // second plus the time the answer takes.
  call_->fetchAudioFiguresWithCompletionHandler([weak](const KRMTavloAudioFigures& figures) {
    auto self = weak.lock();
    if (!self || self->ended_) return;
    const int64_t now = plat::Clock::monotonicNanos();
    self->packetsSent_ = figures.packetsSent;
    // Rebuilt from each answer, so a participant who has left drops out of the lines and the
    // figures.
    self->receivers_.clear();
    bool hearing = false;
    for (const auto& r : figures.receivers) {
      DemoCallReceiver receiver{r.participant ? self->nameOf(r.participant) : "stream " + std::to_string(r.ssrc),
                                r.packetsReceived, r.packetsLost, r.jitterMs, r.audioLevel};
      // A stream not yet matched to a participant is listed by its number but does not count as
      // hearing someone, nor does a participant without packets.
      hearing = hearing || (r.participant && r.packetsReceived > 0);
      self->receivers_.push_back(receiver);
    }
    if (figures.speaker) {
      const std::string speaker = self->nameOf(figures.speaker);
      // Keeps the order of turns, not a set of names: A, A, B, A is stored as A, B, A.
      if (self->speakers_.empty() || self->speakers_.back() != speaker) {
        self->speakers_.push_back(speaker);
        say("speaking: " + speaker);
      }
    }
    // The levels are the peaks since the last report: a level read once
    // would often fall in a talker's silent turn.
    self->sendPeak_ = std::max(self->sendPeak_, figures.sendAudioLevel);
    for (const auto& r : self->receivers_) self->receivePeaks_[r.name] = std::max(self->receivePeaks_[r.name], r.level);
    // Peaks keep gathering until a report is due, and are reset only after one is said. With the
    // default of 5 s, a level reached in the second second still shows in the report at about the
    // fifth.
    if (figures.hasVoiceChannel && now - self->lastFiguresNanos_ >= self->options_.figuresEverySeconds * kSecond) {
      self->lastFiguresNanos_ = now;
      std::string line = "audio: sent " + std::to_string(figures.packetsSent) + " packets (" + figures.sendCodec +
                         ", " + FigureTextLevel(self->sendPeak_) + ")";
      for (const auto& r : self->receivers_) {
        line += "; from " + r.name + ": " + std::to_string(r.packets) + " packets, " + FigureTextLost(r.lost) +
                ", jitter " + std::to_string(r.jitterMs) + " ms, " + FigureTextLevel(self->receivePeaks_[r.name]);
      }
      say(line);
      self->sendPeak_ = 0;
      self->receivePeaks_.clear();
      if (self->video_) {
        const std::string video = self->video_->report(now);
        if (!video.empty()) say(video);
      }
      // The file follows the run, so that a watcher (or the other
      // instance, for the camera clock) reads it while the call goes on.
      self->writeFigures();
    }
    const bool connected = self->call_->connectionState() == KRMTavloConnectionStateMediaConnected;
    // Set once and not reset when the sound pauses, so settling runs from the first packets heard
    // on a connected call. With others heard at t = 10 s and 15 s to measure, measuring starts at
    // about 12 s and finish() follows at about 27 s.
    if (self->hearingSinceNanos_ == 0 && connected && hearing) self->hearingSinceNanos_ = now;
    if (self->measuringSinceNanos_ == 0 && self->hearingSinceNanos_ != 0 && now - self->hearingSinceNanos_ >= kSettleNanos) {
      self->measuringSinceNanos_ = now;
      self->sound_->startMeasuring();
      say("hearing the others; measuring what this speaker plays for " + std::to_string(self->options_.seconds) + " s");
    }
    // Returning here schedules no further sample; from now on the run ends through the state
    // change.
    if (self->measuringSinceNanos_ != 0 && now - self->measuringSinceNanos_ >= self->options_.seconds * kSecond) {
      return self->finish();
    }
    self->queues_->dispatchAfterDelay_onMainQueue(kSecond, [weak] {
      if (auto again = weak.lock()) again->sample();
    });
  });
}

// The order matters: the measure and the live call's people are taken while still in the call, and
// leaving_ is set before the exit, so that state 0 is not taken for a hang-up in the window.
void DemoCall::finish() {
  heard_ = sound_->measure();
  sound_->stopMeasuring();
  std::string tones;
  for (const auto& tone : heard_.tones) {
    tones += (tones.empty() ? "" : ", ") + fixed(tone.hz, 0) + " Hz at " + fixed(tone.dbfs, 1) + " dBFS";
  }
  say("heard over " + fixed(heard_.seconds, 1) + " s of playout: " + (tones.empty() ? std::string("no tone") : tones) +
      "; SNR " + fixed(heard_.snrDb, 1) + " dB; everything played " + fixed(heard_.levelDbfs, 1) + " dBFS");
  // The live call as the conversation knew it while this user was in it.
  liveAtFinish_.clear();
  if (liveTavlo_) {
    for (const auto& person : liveTavlo_->tavloParticipantPersons()) liveAtFinish_.push_back(personName(person));
  }
  say("leaving the call");
  leaving_ = true;
  if (video_) video_->stop();
  // Through the page's own hang-up when it shows the call.
  if (!(pageShown_ && options_.leaveCallPage && options_.leaveCallPage())) call_->exit();
  // The exit reports state 0 at once, which ends this.
  if (!ended_ && call_->connectionState() == 0) stateChanged(0);
}

// The one way out for success and failure alike; ended_ lets only the first outcome through, so a
// late failure cannot override a success. The figures are written before the callback runs, so the
// caller can read them from there.
void DemoCall::end(bool ok, const std::string& why) {
  if (ended_) return;
  ended_ = true;
  polling_->store(false);
  writeFigures();
  if (done_) {
    // Moved to a local first, so the member is already empty while the callback runs and whatever
    // it captured is let go on return.
    auto done = std::move(done_);
    done_ = nullptr;
    done(ok, why);
  }
}

// Writes the whole state afresh each time, both for the running reports and at the end. Until
// measuring is done, "heard" holds the initial values, and "liveCall" is empty until finish()
// fills it.
void DemoCall::writeFigures() {
  if (options_.figuresFile.empty()) return;
  plat::Array states, speakers, people, receivers, tones, live;
  for (int32_t s : states_) states.push_back(plat::Value(stateName(s)));
  for (const auto& s : speakers_) speakers.push_back(plat::Value(s));
  for (const auto& p : lastPeople_) people.push_back(plat::Value(p));
  for (const auto& name : liveAtFinish_) live.push_back(plat::Value(name));
  for (const auto& r : receivers_) {
    receivers.push_back(plat::Value::dictionary({{"name", plat::Value(r.name)},
                                                 {"packets", plat::Value(r.packets)},
                                                 {"lost", plat::Value(r.lost)},
                                                 {"jitterMs", plat::Value(r.jitterMs)},
                                                 {"level", plat::Value(r.level)}}));
  }
  for (const auto& t : heard_.tones) {
    tones.push_back(plat::Value::dictionary({{"hz", plat::Value(t.hz)}, {"dbfs", plat::Value(t.dbfs)}}));
  }
  plat::Value figures = plat::Value::dictionary({
      {"account", plat::Value(options_.account)},
      {"conversationId", plat::Value(conversation_ ? conversation_->conversationId().value() : std::string())},
      {"sound", plat::Value(sound_->usesSoundCard() ? "alsa" : "synthetic")},
      {"toneHz", plat::Value(options_.toneHz)},
      {"states", plat::Value(states)},
      {"participants", plat::Value(people)},
      {"liveCall", plat::Value(live)},
      {"speakers", plat::Value(speakers)},
      {"packetsSent", plat::Value(packetsSent_)},
      {"receivers", plat::Value(receivers)},
      {"heard", plat::Value::dictionary({{"seconds", plat::Value(heard_.seconds)},
                                          {"snrDb", plat::Value(heard_.snrDb)},
                                          {"levelDbfs", plat::Value(heard_.levelDbfs)},
                                          {"tones", plat::Value(tones)}})},
  });
  // The "video" key is there only for a run that has a video side, so a reader must allow for its
  // absence.
  if (video_) figures["video"] = video_->figures(plat::Clock::monotonicNanos());
  auto text = plat::JSON::serialize(figures, true);
  // The atomic write lets a reader see either the previous figures or the new ones, not a
  // half-written file. A failure to serialize and a failure to write are told by the same message.
  if (!text || !plat::files::writeAtomically(options_.figuresFile, std::string_view(*text))) {
    AppOutputFail("rellix: call: cannot write the call's figures to " + options_.figuresFile);
  }
}
