// What the call's media tests without a server share: test peers that set
// the call up as if its media had connected (the state, the participants
// and a connected XMPP manager), observers that write down what a screen
// tile and the call's observers are told, and the fixture over them.
//
// Main queue (the test's thread) unless said.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Model/Source/Implementation/Tavlos/KRMTavlosBridges.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlosMediaSide.h"
#include "libdrellmobile/media/mediasessionclient.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlosVideoStreams.h"
#include "Model/Source/Implementation/Xmpp/KRMXmppClient.h"
#include "Platform/Clock/Clock.h"
#include "libdrellmobile/media/currentspeakermonitor.h"
#include "tests/Model/Source/Implementation/Tavlos/KRMTavlosTestSupport.h"
#include "tests/Support/PlainVideoFrame.h"

// Lets tests treat a call as connected with no server behind it: two peer classes write private
// state directly, and a fixture builds a call with four members on top of them. Stream and speaker
// updates go in on the signaling thread through the call's own video session handler. They come
// out at two recording observers, which hold them as text lines until a test takes them.
// Participants, streams and the speaker history are all keyed by the room JID with a nick as its
// resource, so the fixture can name everything by nick.
class KRMXmppClientTestPeer {
 public:
  // The field is written directly, so no sign-in runs. The fixture does this on the signaling
  // thread before it makes a call from the client.
  static void setConnected(const std::shared_ptr<KRMXmppClient>& client) { client->sigXmppState_ = 2; }
};

class KRMTavlosTestPeer {
 public:
  // The state is held twice on the signaling side, in the call and in its media side, and both
  // must move together or the two would act on different states. What the screens read is a third
  // copy, set by setPublicState.
  static void setState(KRMTavlos& t, int32_t state) {
    t.sigConnectionState_ = state;
    // A call may have no media side yet, so this one is guarded. The other helpers that use
    // mediaSide_ need it to exist.
    if (t.mediaSide_) t.mediaSide_->connectionState = state;
  }
  // The engine camera images go to, as a media session sets it.
  static void setOutgoingVideoEngine(KRMTavlos& t, KRMTavlosMediaEngine* engine) {
    // Only a raw pointer is handed over, so the engine must outlive its use; clearMedia sets it
    // back to null.
    t.mediaSide_->setOutgoingVideoEngine(engine);
  }
  // What the screens read (main queue).
  static void setPublicState(KRMTavlos& t, int32_t state) { t.connectionState_ = state; }
  // A member in the room with a known person (the test keeps it alive).
  static void addMember(KRMTavlos& t, const std::shared_ptr<KRMTavlosParticipant>& p, bool isSelf) {
    // This is the signaling thread's view of the room. The main queue's list is filled separately
    // by addToMainArray.
    t.mucJidToTavloParticipantMap_->setObject_forKey(p, p->jid());
    if (isSelf) {
      t.selfParticipant_ = p;
      t.selfParticipantJid_ = p->jid();
    }
  }
  // Main queue only, unlike addMember; the fixture's member() calls both, each on its own thread.
  static void addToMainArray(KRMTavlos& t, const std::shared_ptr<KRMTavlosParticipant>& p) {
    t.participants_.push_back(p);
  }
  // Returns a copy of full room JIDs, so the caller can keep it after leaving the signaling
  // thread.
  static std::vector<std::string> history(KRMTavlos& t) { return t.loudestSpeakerHistory_; }
  static std::shared_ptr<KRMTavloVideoStream> stream(KRMTavlos& t, const std::string& jid) {
    // A find rather than operator[], so that asking for an unknown JID answers null without adding
    // an empty entry to the call's map.
    auto it = t.sourceJidToStreamMap_.find(jid);
    return it == t.sourceJidToStreamMap_.end() ? nullptr : it->second;
  }
  static KRMVideoSessionCallbackHandler& bridge(KRMTavlos& t) { return t.media().videoSessionHandler(); }
  // Whether the media session's focus is the call (signaling thread); false
  // without a media session or a call.
  static bool isCallInFocus(KRMTavlos& t) {
    auto* client = t.media().mediaSessionClient();
    // Both null checks come before the comparison: a client with no focus and a media side with no
    // call would otherwise compare as null equal to null and answer true.
    return client != nullptr && t.media().call() != nullptr && client->GetFocus() == t.media().call();
  }
  static void clearMedia(KRMTavlos& t) {
    // The streams are ended first, while the map still holds them; clearing the map before would
    // drop them without that step.
    t.terminateVideoStreams();
    t.sourceJidToStreamMap_.clear();
    t.requests_.clear();
    t.loudestSpeakerHistory_.clear();
    t.selfParticipant_.reset();
    t.mucJidToTavloParticipantMap_->removeAllObjects();
    t.sigConnectionState_ = 0;
    t.mediaSide_->connectionState = 0;
    // The engine may belong to a test that is about to end, so the media side must not keep
    // pointing at it.
    t.mediaSide_->setOutgoingVideoEngine(nullptr);
  }
};

namespace tavlos_media_test {

using namespace tavlos_test;

inline constexpr char kRoom[] = "call-1@rooms.rellix.test";

inline std::string jidOf(const std::string& nick) { return std::string(kRoom) + "/" + nick; }

// What one screen tile is told, one line each, with the thread it came on.
class TileObserver : public KRMTavloIncomingVideoObserver {
 public:
  void didReceiveVideoFrame_forParticipant_atSpeakerIndex(const std::shared_ptr<KRMTavloIncomingVideoFrame>& frame,
                                                          const std::shared_ptr<KRMTavloParticipant>& participant,
                                                          uint32_t index) override {
    // A 640x360 frame of Ann at speaker index 0 is written as "frame 640x360 Ann 0"; without a
    // speaker index the last word is "-".
    add("frame " + std::to_string(frame->width()) + "x" + std::to_string(frame->height()) + " " + name(participant) +
        " " + indexText(index));
  }
  void participantDidChange_atSpeakerIndex(const std::shared_ptr<KRMTavloParticipant>& participant,
                                           uint32_t index) override {
    add("change " + name(participant) + " " + indexText(index));
  }
  void didSampleAudioLevel_forParticipant_atSpeakerIndex(uint32_t level,
                                                         const std::shared_ptr<KRMTavloParticipant>& participant,
                                                         uint32_t index) override {
    add("level " + std::to_string(level) + " " + name(participant) + " " + indexText(index));
  }
  // Each take returns only what came since the one before, so a test can check one step at a time.
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> hold(lock_);
    auto out = std::move(lines_);
    // A moved-from vector is valid but its content is unspecified; the clear makes it surely empty
    // for the next lines.
    lines_.clear();
    return out;
  }
  bool offMainThread() const { return offMain_; }

  // A null participant and one without a person both read as "nobody". SpeakerRecorder uses the
  // same names.
  static std::string name(const std::shared_ptr<KRMTavloParticipant>& participant) {
    auto person = participant ? participant->person() : nullptr;
    return person ? person->displayName() : "nobody";
  }

 private:
  static std::string indexText(uint32_t index) { return index == kKRMTavloNoSpeakerIndex ? "-" : std::to_string(index); }
  void add(const std::string& line) {
    // Once set the flag stays set, and take() does not reset it. It is atomic because it is
    // written outside the lock.
    if (std::this_thread::get_id() != mainThread_) offMain_ = true;
    std::lock_guard<std::mutex> hold(lock_);
    lines_.push_back(line);
  }
  // Whichever thread constructs the observer counts as the main thread, so it must be made on the
  // test's thread.
  std::thread::id mainThread_ = std::this_thread::get_id();
  std::atomic<bool> offMain_{false};
  std::mutex lock_;
  std::vector<std::string> lines_;
};

// The speakers a call announces, in order, and whether any came off the
// callback queue (the main thread here).
class SpeakerRecorder : public KRMTavloObserver {
 public:
  void tavlo_changedCurrentSpeaker(const std::shared_ptr<KRMTavlo>&,
                                   const std::shared_ptr<KRMTavloParticipant>& participant) override {
    if (std::this_thread::get_id() != mainThread_) offMain_ = true;
    std::lock_guard<std::mutex> hold(lock_);
    // A change to no participant is recorded too, as "nobody", so it keeps its place in the order.
    speakers_.push_back(TileObserver::name(participant));
  }
  // The other media messages: routes and the own mutes.
  void tavlo_didChangeAudioFromRoute_toRoute(const std::shared_ptr<KRMTavlo>&, int32_t from, int32_t to) override {
    // Kept apart from the speakers, so a route or mute message cannot disturb a check of the
    // speaker order. The thread is not checked for these.
    std::lock_guard<std::mutex> hold(lock_);
    others_.push_back("route " + std::to_string(from) + " to " + std::to_string(to));
  }
  void tavlo_didChangeAudioMuteState_forParticipant(const std::shared_ptr<KRMTavlo>&, bool muted,
                                                    const std::shared_ptr<KRMTavloParticipant>&) override {
    std::lock_guard<std::mutex> hold(lock_);
    others_.push_back(muted ? "audio muted" : "audio unmuted");
  }
  void tavlo_didChangeVideoMuteState_forParticipant(const std::shared_ptr<KRMTavlo>&, bool muted,
                                                    const std::shared_ptr<KRMTavloParticipant>&) override {
    std::lock_guard<std::mutex> hold(lock_);
    others_.push_back(muted ? "video muted" : "video unmuted");
  }
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> hold(lock_);
    auto out = std::move(speakers_);
    speakers_.clear();
    return out;
  }
  std::vector<std::string> takeOthers() {
    std::lock_guard<std::mutex> hold(lock_);
    auto out = std::move(others_);
    others_.clear();
    return out;
  }
  bool offMainThread() const { return offMain_; }

 private:
  std::thread::id mainThread_ = std::this_thread::get_id();
  std::atomic<bool> offMain_{false};
  std::mutex lock_;
  std::vector<std::string> speakers_;
  std::vector<std::string> others_;
};

inline corvid::StreamParams stream(const std::string& nick, uint32_t ssrc) {
  corvid::StreamParams params;
  params.groupid = nick;
  // An SSRC of 0 still gives an entry for the nick, but one with an empty SSRC list.
  if (ssrc != 0) params.ssrcs.push_back(ssrc);
  return params;
}

class KRMTavlosMediaSideTest : public ::testing::Test {
 protected:
  // The client is marked connected before the call is made from it, and the call is put in state 4
  // last, when its members are already in place.
  void SetUp() override {
    xmpp_ = KRMXmppClientCreate(nullptr, nullptr);
    onSignalingThread([&] { KRMXmppClientTestPeer::setConnected(xmpp_); });
    persons_ = std::make_shared<TablePersons>(makePerson("me", "Me"));
    tavlo_ = KRMTavlos::initWithUserClient_xmppClient_personsClient_conversationsClient_tavloId_tavloJid_nickId_ringMode_isVideoEnabled(
        nullptr, xmpp_, persons_, nullptr, "call-1", kRoom, "n1", 0, true);
    tavlo_->addObserver(speakers_);
    me_ = member("me", "Me", true);
    ann_ = member("ann", "Ann");
    bob_ = member("bob", "Bob");
    cy_ = member("cy", "Cy");
    onSignalingThread([&] { KRMTavlosTestPeer::setState(*tavlo_, 4); });
  }
  // The media is cleared on the signaling thread and queued work settles before the call is
  // dropped. The XMPP client goes last, on the signaling thread, because the call was made from
  // it.
  void TearDown() override {
    onSignalingThread([&] { KRMTavlosTestPeer::clearMedia(*tavlo_); });
    settle();
    tavlo_.reset();
    settle();
    onSignalingThread([&] { xmpp_.reset(); });
  }

  // The nick "ann" gives the person id "u-ann" and the JID ending in "/ann". The signaling map and
  // the main queue's list get the same object.
  std::shared_ptr<KRMTavlosParticipant> member(const std::string& nick, const std::string& name, bool isSelf = false) {
    auto p = KRMTavlosParticipant::initWithParticipantJid_forPerson(jidOf(nick), makePerson("u-" + nick, name));
    onSignalingThread([&] { KRMTavlosTestPeer::addMember(*tavlo_, p, isSelf); });
    KRMTavlosTestPeer::addToMainArray(*tavlo_, p);
    return p;
  }
  // The room's streams: (nick, audio SSRC, video SSRC) each.
  void sources(const std::vector<std::tuple<std::string, uint32_t, uint32_t>>& list) {
    // {"ann", 11, 12} gives Ann one audio and one video entry, both grouped under her nick;
    // {"bob", 0, 21} gives Bob an audio entry without an SSRC.
    corvid::MediaStreams streams;
    for (const auto& [nick, audio, video] : list) {
      streams.audio.push_back(stream(nick, audio));
      streams.video.push_back(stream(nick, video));
    }
    onSignalingThread([&] {
      KRMTavlosTestPeer::bridge(*tavlo_).OnMediaStreamsUpdate(nullptr, nullptr, streams, corvid::MediaStreams());
    });
    settle();
  }
  // Takes an SSRC, not a nick: it has to be one given to sources() before for the call to be able
  // to match it to a member.
  void speaker(uint32_t ssrc) {
    onSignalingThread([&] { KRMTavlosTestPeer::bridge(*tavlo_).OnSpeakerUpdate(nullptr, ssrc); });
    settle();
  }
  std::vector<std::string> history() {
    std::vector<std::string> out;
    onSignalingThread([&] {
      // Cuts each full JID to its resource, so tests compare plain nicks such as "ann".
      for (const auto& jid : KRMTavlosTestPeer::history(*tavlo_)) out.push_back(vesk::Jid(jid).resource());
    });
    return out;
  }
  // Whether the stream of a nick exists and runs.
  std::string streamState(const std::string& nick) {
    std::string state;
    onSignalingThread([&] {
      auto s = KRMTavlosTestPeer::stream(*tavlo_, jidOf(nick));
      // Gives "none" without a stream, "idle" for one that is not active, or the wanted format,
      // such as "active 640x360@30".
      state = !s ? "none" : s->isActive() ? "active " + std::to_string(s->preferredWidth()) + "x" +
                                                std::to_string(s->preferredHeight()) + "@" +
                                                std::to_string(s->preferredFrameRate())
                                          : "idle";
    });
    return state;
  }

  std::shared_ptr<KRMXmppClient> xmpp_;
  std::shared_ptr<TablePersons> persons_;
  std::shared_ptr<KRMTavlos> tavlo_;
  std::shared_ptr<SpeakerRecorder> speakers_ = std::make_shared<SpeakerRecorder>();
  std::shared_ptr<KRMTavlosParticipant> me_, ann_, bob_, cy_;
};

}  // namespace tavlos_media_test
