// The call over real sessions between two media session clients on the
// virtual network: outgoing and incoming sessions, accept, reject, no answer
// and terminate; a session whose channels cannot be made; the remote stream
// lists under description updates; the monitors; focus and mute.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "libdrellmobile/media/voicechannel.h"
#include "libdrellmobile/session/mediamessages.h"
#include "tests/libdrellmobile/media/callfixture.h"

namespace calltest {
namespace {

using corvid::BaseSession;
using corvid::Call;
using corvid::MediaStreams;
using corvid::Session;
using corvid::StreamParams;

// Everything a call raises, in order.
class CallEvents : public sigslot::has_slots<> {
 public:
  explicit CallEvents(Call* call) {
    call->SignalNoAnswerTimeout.connect(this, &CallEvents::OnNoAnswer);
    call->SignalAddSession.connect(this, &CallEvents::OnAdd);
    call->SignalRemoveSession.connect(this, &CallEvents::OnRemove);
    call->SignalSessionState.connect(this, &CallEvents::OnState);
    call->SignalSessionError.connect(this, &CallEvents::OnError);
    call->SignalMediaStreamsUpdate.connect(this, &CallEvents::OnStreams);
    call->SignalAudioMonitor.connect(this, &CallEvents::OnAudio);
    call->SignalMediaMonitor.connect(this, &CallEvents::OnMedia);
    call->SignalConnectionMonitor.connect(this, &CallEvents::OnConnection);
  }
  void OnNoAnswer() { log.push_back("no answer"); }
  void OnAdd(Call*, Session*) { log.push_back("add"); }
  void OnRemove(Call*, Session*) { log.push_back("remove"); }
  void OnState(Call*, Session*, BaseSession::State state) { states.push_back(state); }
  void OnError(Call*, Session*, BaseSession::Error error) { log.push_back("error " + std::to_string(error)); }
  void OnStreams(Call*, Session*, const MediaStreams& added, const MediaStreams& removed) {
    this->added.push_back(added);
    this->removed.push_back(removed);
  }
  void OnAudio(Call*, const corvid::AudioInfo& info) { audio.push_back(info); }
  void OnMedia(Call*, const corvid::VoiceMediaInfo&) { ++media; }
  void OnConnection(Call*, const corvid::ConnectionInfos&) { ++connection; }

  std::vector<std::string> log;
  std::vector<BaseSession::State> states;
  std::vector<MediaStreams> added;
  std::vector<MediaStreams> removed;
  std::vector<corvid::AudioInfo> audio;
  int media = 0;
  int connection = 0;
};

StreamParams Stream(const std::string& groupid, const std::string& id, std::vector<uint32_t> ssrcs) {
  StreamParams stream;
  stream.groupid = groupid;
  stream.id = id;
  stream.ssrcs = ssrcs;
  return stream;
}

// An audio-only update of the remote description with these streams.
corvid::ContentInfos AudioUpdate(const std::vector<StreamParams>& streams, bool with_codec) {
  auto* audio = new corvid::AudioContentDescription();
  if (with_codec) audio->AddCodec(corvid::AudioCodec(0, "PCMU", 8000, 64000, 1, 0));
  audio->multistream = true;
  for (const StreamParams& s : streams) audio->AddStream(s);
  corvid::ContentInfos contents;
  contents.push_back(corvid::ContentInfo(corvid::CN_AUDIO, corvid::NS_JINGLE_RTP, audio));
  return contents;
}

class CallTest : public TwoPartyTest {
 protected:
  CallTest() : answerer_({corvid::AudioCodec(0, "PCMU", 8000, 64000, 1, 0)}) {}

  // Alice's call, focused, with its session offered to Bob.
  Session* Initiate() {
    call_ = alice_->client->CreateCall();
    alice_->client->SetFocus(call_);
    events_ = std::make_unique<CallEvents>(call_);
    corvid::CallOptions options;
    options.is_muc = true;
    Session* session = call_->InitiateSession(vesk::Jid(kBob), vesk::Jid(kAlice), options);
    Run(200);
    return session;
  }
  Session* BobsSession() {
    if (bob_->created.empty() || bob_->created[0]->sessions().empty()) return nullptr;
    return bob_->created[0]->sessions()[0];
  }
  bool Saw(BaseSession::State state) const {
    return std::find(events_->states.begin(), events_->states.end(), state) != events_->states.end();
  }
  int NoAnswers() const { return static_cast<int>(std::count(events_->log.begin(), events_->log.end(), "no answer")); }

  sessiontest::SessionAnswerer answerer_;
  Call* call_ = nullptr;
  std::unique_ptr<CallEvents> events_;
};

TEST_F(CallTest, OutgoingSessionGetsItsVoiceChannelAndArmsOneNoAnswerTimer) {
  Session* session = Initiate();
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->state(), BaseSession::STATE_SENT_INITIATE);
  EXPECT_EQ(call_->sessions(), std::vector<Session*>{session});
  EXPECT_EQ(events_->log, std::vector<std::string>{"add"});
  corvid::VoiceChannel* voice = call_->GetVoiceChannel(session);
  ASSERT_NE(voice, nullptr);
  // Audio alone: RTCP rides on the RTP channel, so no second one was made.
  EXPECT_NE(session->GetChannel(corvid::CN_AUDIO, 1), nullptr);
  EXPECT_EQ(session->GetChannel(corvid::CN_AUDIO, 2), nullptr);
  EXPECT_EQ(call_->GetVideoChannel(session), nullptr);
  EXPECT_EQ(alice_->engine->voice_channels.size(), 1u);
  // The focused call's channels run; losing the focus stops them, and
  // getting it back starts them again.
  EXPECT_TRUE(voice->enabled());
  alice_->client->SetFocus(nullptr);
  EXPECT_FALSE(voice->enabled());
  alice_->client->SetFocus(call_);
  EXPECT_TRUE(voice->enabled());
  EXPECT_EQ(hop_.Sent(kAlice, "session-initiate").size(), 1u);

  // Bob's client made a call for the offer and announced the session.
  ASSERT_EQ(bob_->created.size(), 1u);
  Session* theirs = BobsSession();
  ASSERT_NE(theirs, nullptr);
  EXPECT_EQ(theirs->state(), BaseSession::STATE_RECEIVED_INITIATE);
  EXPECT_NE(bob_->created[0]->GetVoiceChannel(theirs), nullptr);
  // Bob's call knows the stream Alice offered from the offer itself.
  const MediaStreams* offered = bob_->created[0]->GetMediaStreams(theirs);
  ASSERT_NE(offered, nullptr);
  ASSERT_EQ(offered->audio.size(), 1u);
  EXPECT_EQ(offered->audio[0].ssrcs,
            corvid::GetFirstMediaContentDescription(session->local_description(), corvid::MEDIA_TYPE_AUDIO)
                ->streams[0]
                .ssrcs);

  // A second initiate 10 s later re-arms the timer instead of adding one:
  // it fires once, 20 s after the second.
  Run(10000);
  corvid::CallOptions options;
  Session* second = call_->InitiateSession(vesk::Jid(kBob), vesk::Jid(kAlice), options);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(call_->sessions().size(), 2u);
  Run(15000);
  EXPECT_EQ(NoAnswers(), 0);
  Run(10000);
  EXPECT_EQ(NoAnswers(), 1);
}

TEST_F(CallTest, NobodyAnswersWithinTwentySeconds) {
  Session* session = Initiate();
  ASSERT_NE(session, nullptr);
  Run(19000);
  EXPECT_TRUE(events_->log == std::vector<std::string>{"add"});
  Run(1500);
  EXPECT_EQ(NoAnswers(), 1);
  std::vector<const vesk::XmlElement*> terminates = hop_.Sent(kAlice, "session-terminate");
  ASSERT_EQ(terminates.size(), 1u);
  EXPECT_NE(terminates[0]->Str().find("success"), std::string::npos) << terminates[0]->Str();
  // The session went, its channels with it, and then the call itself.
  Run(100);
  EXPECT_EQ(alice_->engine->voice_channels.size(), 0u);
  EXPECT_EQ(alice_->destroyed, std::vector<Call*>{call_});
}

TEST_F(CallTest, AnAnswerRegistersTheRemoteStreamsWithoutTouchingTheChannelAndDisarmsTheTimer) {
  Session* session = Initiate();
  ASSERT_NE(session, nullptr);
  ASSERT_NE(BobsSession(), nullptr);
  ASSERT_TRUE(answerer_.AcceptAndApply(BobsSession(), bob_->client.get()));
  Run(100);
  EXPECT_EQ(session->state(), BaseSession::STATE_IN_PROGRESS);
  EXPECT_TRUE(Saw(BaseSession::STATE_RECEIVED_ACCEPT));
  const MediaStreams* streams = call_->GetMediaStreams(session);
  ASSERT_NE(streams, nullptr);
  ASSERT_EQ(streams->audio.size(), 1u);
  ASSERT_EQ(events_->added.size(), 1u);
  EXPECT_EQ(events_->added[0].audio, streams->audio);
  // The channel took the answer's stream from the answer itself; the call
  // hands it only updates, so it was not added twice.
  EXPECT_EQ(alice_->engine->voice_channels[0]->recv_ssrc_log, std::vector<uint32_t>{streams->audio[0].first_ssrc()});
  Run(25000);
  EXPECT_EQ(NoAnswers(), 0);
}

TEST_F(CallTest, RejectAndTerminateReceivedDisarmTheTimer) {
  // Jingle has no reject of its own: a refused offer comes back as a
  // terminate; only the legacy protocol's reject is state 10.
  enum Ending { kReject, kTerminate, kLegacyReject };
  const struct {
    const char* name;
    Ending ending;
    BaseSession::State state;
  } cases[] = {
      {"reject", kReject, BaseSession::STATE_RECEIVED_TERMINATE},
      {"terminate", kTerminate, BaseSession::STATE_RECEIVED_TERMINATE},
      {"legacy reject", kLegacyReject, BaseSession::STATE_RECEIVED_REJECT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bob_->created.clear();
    Session* session = Initiate();
    ASSERT_NE(session, nullptr);
    Session* theirs = BobsSession();
    ASSERT_NE(theirs, nullptr);
    if (c.ending == kReject) theirs->Reject("decline");
    if (c.ending == kTerminate) theirs->TerminateWithReason("decline");
    if (c.ending == kLegacyReject) session->SetState(BaseSession::STATE_RECEIVED_REJECT);
    Run(100);
    EXPECT_TRUE(Saw(c.state));
    Run(25000);
    EXPECT_EQ(NoAnswers(), 0);
  }
}

TEST_F(CallTest, ASessionWithoutChannelsEndsTheCallWithACode) {
  alice_->engine->refuse_voice = true;
  Session* session = Initiate();
  EXPECT_EQ(session, nullptr);
  EXPECT_EQ(events_->log, std::vector<std::string>{"error 4"});
  EXPECT_EQ(events_->states, std::vector<BaseSession::State>{BaseSession::STATE_SENT_TERMINATE});
  // Nothing went out, no timer waits, and the session is gone.
  EXPECT_TRUE(hop_.Sent(kAlice, "session-initiate").empty());
  EXPECT_TRUE(hop_.Sent(kAlice, "session-terminate").empty());
  EXPECT_TRUE(call_->sessions().empty());
  EXPECT_EQ(alice_->manager->session_count(), 0u);
  EXPECT_EQ(alice_->engine->voice_channels.size(), 0u);
}

TEST_F(CallTest, AnIncomingSessionWithoutChannelsIsRefused) {
  bob_->engine->refuse_voice = true;
  Session* session = Initiate();
  ASSERT_NE(session, nullptr);
  ASSERT_EQ(bob_->created.size(), 1u);
  EXPECT_TRUE(bob_->created[0]->sessions().empty());
  Run(100);
  EXPECT_TRUE(Saw(BaseSession::STATE_RECEIVED_TERMINATE));
}

TEST_F(CallTest, DescriptionUpdatesKeepTheRemoteStreamsAndTheChannel) {
  Session* session = Initiate();
  ASSERT_TRUE(answerer_.AcceptAndApply(BobsSession(), bob_->client.get()));
  Run(100);
  FakeVoiceMediaChannel* media = alice_->engine->voice_channels[0];
  const size_t known = call_->GetMediaStreams(session)->audio.size();
  // What the channel took from the answer itself comes first.
  const std::vector<uint32_t> from_answer = media->recv_ssrc_log;
  events_->added.clear();
  events_->removed.clear();

  struct Step {
    const char* name;
    std::vector<StreamParams> update;
    std::vector<StreamParams> added;
    std::vector<StreamParams> removed;
    std::vector<uint32_t> channel_added;
    std::vector<uint32_t> channel_removed;
  };
  const StreamParams carol = Stream("carol", "mic", {71, 72});
  const StreamParams dave = Stream("dave", "mic", {81});
  const Step steps[] = {
      {"a new stream with SSRCs", {carol}, {carol}, {}, {71}, {}},
      {"the known stream again with its SSRCs", {carol}, {}, {}, {71}, {}},
      {"a new stream without SSRCs", {Stream("erin", "mic", {})}, {}, {}, {71}, {}},
      {"two at once", {dave, Stream("carol", "mic", {})}, {dave}, {carol}, {71, 81}, {71}},
      {"one that went already", {Stream("carol", "mic", {})}, {}, {}, {71, 81}, {71}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    events_->added.clear();
    events_->removed.clear();
    corvid::ContentInfos contents = AudioUpdate(step.update, false);
    session->SignalRemoteDescriptionUpdate(session, contents);
    corvid::DeleteContentDescriptions(&contents);
    if (step.added.empty() && step.removed.empty()) {
      EXPECT_TRUE(events_->added.empty());
    } else {
      ASSERT_EQ(events_->added.size(), 1u);
      EXPECT_EQ(events_->added[0].audio, step.added);
      EXPECT_EQ(events_->removed[0].audio, step.removed);
    }
    std::vector<uint32_t> expected_added = from_answer;
    expected_added.insert(expected_added.end(), step.channel_added.begin(), step.channel_added.end());
    EXPECT_EQ(media->recv_ssrc_log, expected_added);
    EXPECT_EQ(media->removed_ssrcs, step.channel_removed);
  }
  EXPECT_EQ(call_->GetMediaStreams(session)->audio.size(), known + 1);
  EXPECT_EQ(session->error(), BaseSession::ERROR_NONE);
}

TEST_F(CallTest, AnUpdateTheChannelRefusesPutsTheSessionInErrorButStillCountsItsStreams) {
  Session* session = Initiate();
  ASSERT_TRUE(answerer_.AcceptAndApply(BobsSession(), bob_->client.get()));
  Run(100);
  // The engine's channel refuses the updated codecs.
  alice_->engine->voice_channels[0]->fail_codecs = true;
  corvid::ContentInfos contents = AudioUpdate({Stream("carol", "mic", {71})}, true);
  session->SignalRemoteDescriptionUpdate(session, contents);
  corvid::DeleteContentDescriptions(&contents);
  EXPECT_EQ(session->error(), BaseSession::ERROR_CONTENT);
  ASSERT_EQ(events_->added.size(), 2u);
  EXPECT_EQ(events_->added[1].audio[0].ssrcs, std::vector<uint32_t>{71});
}

TEST_F(CallTest, RemovingSessionsAndTheAutoDestroyCheck) {
  Session* session = Initiate();
  ASSERT_NE(session, nullptr);
  // Not one of the call's: nothing happens.
  call_->RemoveSession(BobsSession());
  EXPECT_EQ(events_->log, std::vector<std::string>{"add"});

  // A session gone with a new one added before the check: the call stays.
  call_->RemoveSession(session);
  EXPECT_EQ(events_->log.back(), "remove");
  EXPECT_EQ(alice_->engine->voice_channels.size(), 0u);
  corvid::CallOptions options;
  ASSERT_NE(call_->InitiateSession(vesk::Jid(kBob), vesk::Jid(kAlice), options), nullptr);
  Run(50);
  EXPECT_TRUE(alice_->destroyed.empty());

  call_->Terminate();
  Run(100);
  EXPECT_EQ(alice_->destroyed, std::vector<Call*>{call_});
  // The first was removed from the call only, and is still the manager's.
  EXPECT_EQ(alice_->manager->session_count(), 1u);
  alice_->manager->DestroySession(session);
}

TEST_F(CallTest, MonitorsReportThroughTheCallUntilStopped) {
  Session* session = Initiate();
  ASSERT_TRUE(answerer_.AcceptAndApply(BobsSession(), bob_->client.get()));
  Run(100);
  FakeVoiceMediaChannel* media = alice_->engine->voice_channels[0];
  media->active_streams = {{4242, 7}};
  call_->StartAudioMonitor(session, 300);
  call_->StartConnectionMonitor(session, 15000);
  Run(1000);
  ASSERT_GE(events_->audio.size(), 2u);
  EXPECT_EQ(events_->audio.back().active_streams, media->active_streams);
  call_->StopAudioMonitor(session);
  const size_t seen = events_->audio.size();
  Run(16000);
  EXPECT_EQ(events_->audio.size(), seen);
  // The media monitor started with the channel, every 15 s; so did the
  // connection monitor once asked.
  EXPECT_GE(events_->media, 1);
  EXPECT_GE(events_->connection, 1);

  // Sessions the call does not know are left alone.
  call_->StartAudioMonitor(BobsSession(), 300);
  call_->StopAudioMonitor(nullptr);
}

TEST_F(CallTest, MuteReachesEveryVoiceChannel) {
  Session* session = Initiate();
  ASSERT_NE(session, nullptr);
  FakeVoiceMediaChannel* media = alice_->engine->voice_channels[0];
  media->mutes.clear();
  call_->Mute(true);
  call_->Mute(false);
  ASSERT_FALSE(media->mutes.empty());
  EXPECT_TRUE(media->mutes.front().second);
  EXPECT_FALSE(media->mutes.back().second);
}

TEST_F(CallTest, ViewRequestsNameOnlyKnownVideoStreams) {
  Session* session = Initiate();
  ASSERT_NE(session, nullptr);
  corvid::ViewRequest request;
  request.static_video_views.push_back(corvid::StaticVideoView(corvid::StreamSelector(99), 320, 180, 15));
  const size_t before = hop_.log.size();
  EXPECT_FALSE(call_->SendViewRequest(session, request));
  EXPECT_FALSE(call_->SendViewRequest(BobsSession(), corvid::ViewRequest()));
  EXPECT_EQ(hop_.log.size(), before);

  // No views at all: a "none" view goes out.
  EXPECT_TRUE(call_->SendViewRequest(session, corvid::ViewRequest()));
  ASSERT_EQ(hop_.log.size(), before + 1);
  EXPECT_NE(hop_.log.back()->Str().find("none"), std::string::npos) << hop_.log.back()->Str();
}

}  // namespace
}  // namespace calltest
