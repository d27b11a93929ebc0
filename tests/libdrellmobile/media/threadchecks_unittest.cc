// The call objects' entry points belong to the signaling thread (and the
// channels' to the worker, the same thread here): each called from another
// thread aborts with both threads named, before it touches any state.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "libdrellmobile/media/channelmanager.h"
#include "libdrellmobile/media/voicechannel.h"
#include "libdrellmobile/session/mediamessages.h"
#include "tests/libdrellmobile/media/callfixture.h"

namespace calltest {
namespace {

using corvid::Call;
using corvid::Session;

// Alice's call is set up on the test's thread, then its objects are entered from a fresh OS
// thread, where a death test expects the abort. A second test makes calls of the same kind on the
// owning thread, where they must return normally. Both start with Initiate, which fills the three
// pointers the calls go through.
class ThreadChecksTest : public TwoPartyTest {
 protected:
  // The threadsafe style runs the test binary again for each death test instead of only forking,
  // since a forked child keeps just the thread that forked.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

  // Alice's call with its session offered to Bob and its voice channel made.
  void Initiate() {
    call_ = alice_->client->CreateCall();
    alice_->client->SetFocus(call_);
    corvid::CallOptions options;
    options.is_muc = true;
    session_ = call_->InitiateSession(vesk::Jid(kBob), vesk::Jid(kAlice), options);
    ASSERT_NE(session_, nullptr);
    voice_channel_ = call_->GetVoiceChannel(session_);
    ASSERT_NE(voice_channel_, nullptr);
  }

  // The join keeps what the entry captured by reference alive while it runs. A std::thread
  // destroyed unjoined would itself end the process, a death for the wrong reason.
  static void OnAnotherThread(const std::function<void()>& entry) {
    std::thread other(entry);
    other.join();
  }

  Call* call_ = nullptr;
  Session* session_ = nullptr;
  corvid::VoiceChannel* voice_channel_ = nullptr;
};

TEST_F(ThreadChecksTest, EachEntryPointCalledOffItsThreadAborts) {
  Initiate();
  drell_base::Message enable;
  enable.message_id = corvid::MSG_ENABLE;
  const std::vector<std::pair<std::string, std::function<void()>>> entries = {
      {"Call::Mute", [this] { call_->Mute(true); }},
      {"Call::Terminate", [this] { call_->Terminate(); }},
      {"Call::StartAudioMonitor", [this] { call_->StartAudioMonitor(session_, 100); }},
      {"MediaSessionClient::CreateCall", [this] { alice_->client->CreateCall(); }},
      {"MediaSessionClient::SetFocus", [this] { alice_->client->SetFocus(nullptr); }},
      {"SessionManager::GetSession", [this] { alice_->manager->GetSession(session_->id()); }},
      {"SessionManager::TerminateAll", [this] { alice_->manager->TerminateAll(); }},
      {"BaseChannel::OnMessage", [this, &enable] { voice_channel_->OnMessage(&enable); }},
      {"BaseChannel::StartConnectionMonitor", [this] { voice_channel_->StartConnectionMonitor(100); }},
      {"ChannelManager::OnMessage", [this, &enable] { alice_->client->channel_manager()->OnMessage(&enable); }},
  };
  for (const auto& [name, entry] : entries) {
    SCOPED_TRACE(name);
    // The abort happens in a child process, so the parent's call stays usable for the next entry.
    // For the third entry the child repeats Initiate, passes over the first two death tests and
    // dies in StartAudioMonitor.
    EXPECT_DEATH(OnAnotherThread(entry),
                 "Thread violation at .*: the object belongs to .*thread.* but was called on .*OS thread");
  }
}

// Rules out a check that fires on every thread, which the death test alone would accept.
// CreateCall and SetFocus are exercised inside Initiate.
TEST_F(ThreadChecksTest, TheSameEntryPointsPassOnTheirThread) {
  Initiate();
  call_->Mute(true);
  call_->StartAudioMonitor(session_, 100);
  call_->StopAudioMonitor(session_);
  EXPECT_EQ(alice_->manager->GetSession(session_->id()), session_);
  voice_channel_->StartConnectionMonitor(100);
  voice_channel_->StopConnectionMonitor();
  call_->Terminate();
  Run(200);
}

}  // namespace
}  // namespace calltest
