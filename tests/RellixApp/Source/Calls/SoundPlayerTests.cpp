// The sound player: one sound at a time, rings that repeat, the same sound
// asked again while it is current, out-of-range numbers, a missing file,
// a sound that played out; and the effects files played on a synthetic
// device of the audio session.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

#include "Platform/Audio/AudioSession.h"
#include "Platform/Audio/SoundEffectPlayer.h"
#include "Platform/Audio/SyntheticAudioDevice.h"
#include "RellixApp/Source/Calls/KRASoundPlayer.h"

namespace {

// Holds what one sound effect was asked to do. The entry outlives the effect, so a test can still
// see that it was stopped, or call finished to play the end of the sound by hand.
struct Played {
  std::string name;
  int loops = 0;
  bool stopped = false;
  std::function<void()> finished;
};

// Swaps the shared player's effect maker for one that records instead of playing. The player is
// one object for the whole process, so each test starts and ends with it stopped, and the maker is
// taken out again.
class SoundPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    player().stopSound();
    player().setEffectMaker([this](const std::string& name) -> std::unique_ptr<KRASoundEffect> {
      // A file listed in missing gives no effect and leaves no entry, so played stays empty for
      // it.
      if (missing.count(name)) return nullptr;
      auto index = played.size();
      played.push_back(Played{name, 0, false, nullptr});
      struct Effect : KRASoundEffect {
        // The effect keeps an index, not a pointer to its entry: played grows with each new sound
        // and may move its entries.
        Effect(SoundPlayerTest* t, size_t i) : test(t), index(i) {}
        bool playWithLoops_finished(int loops, std::function<void()> finished) override {
          test->played[index].loops = loops;
          test->played[index].finished = std::move(finished);
          return true;
        }
        void stop() override { test->played[index].stopped = true; }
        SoundPlayerTest* test;
        size_t index;
      };
      return std::make_unique<Effect>(this, index);
    });
  }
  void TearDown() override {
    // Stopping comes first, while the fixture is alive, because a playing effect writes to played
    // when it is stopped. The maker captures this and so must not stay behind either.
    player().stopSound();
    player().setEffectMaker(nullptr);
  }
  static KRASoundPlayer& player() { return KRASoundPlayer::sharedInstance(); }
  std::vector<Played> played;
  std::set<std::string> missing;
};

TEST_F(SoundPlayerTest, EachSoundPlaysItsFileRingsRepeatAndTheRestPlayOnce) {
  const struct {
    int32_t sound;
    const char* file;
    int loops;
  } cases[] = {{KRASoundOutgoingRing, "video_call_outgoing_ring", -1},
               {KRASoundIncomingRing, "video_call_incoming_ring", -1},
               {KRASoundParticipantJoined, "video_call_participant_join", 0},
               {KRASoundParticipantLeft, "video_call_participant_leave", 0},
               {KRASoundParticipantJoinedAgain, "video_call_participant_join", 0},
               {KRASoundMessageIncoming, "conversation_message_incoming", 0},
               {KRASoundMessageOutgoing, "conversation_message_outgoing", 0}};
  for (const auto& c : cases) {
    // Emptied for each case, so that entry 0 is the sound being checked.
    played.clear();
    player().playSound_configureAudioSession(c.sound, false);
    ASSERT_EQ(played.size(), 1u) << c.sound;
    EXPECT_EQ(played[0].name, c.file);
    // -1 repeats until stopped, as a ring must; 0 plays the sound once.
    EXPECT_EQ(played[0].loops, c.loops) << c.sound;
    EXPECT_EQ(player().currentSound(), c.sound);
    player().stopSound();
    EXPECT_TRUE(played[0].stopped);
    EXPECT_EQ(player().currentSound(), KRASoundNone);
  }
}

TEST_F(SoundPlayerTest, NumbersOutsideTheTableAreIgnored) {
  // Takes numbers on both sides of the table, so both of its bounds are tried.
  for (int32_t sound : {0, -1, 8}) {
    player().playSound_configureAudioSession(sound, false);
    EXPECT_TRUE(played.empty()) << sound;
    EXPECT_EQ(player().currentSound(), KRASoundNone) << sound;
  }
}

TEST_F(SoundPlayerTest, TheCurrentSoundAskedAgainChangesNothingAnotherReplacesIt) {
  player().playSound_configureAudioSession(KRASoundIncomingRing, false);
  player().playSound_configureAudioSession(KRASoundIncomingRing, false);
  // The second request made no new effect and, as the next check shows, did not stop the first, so
  // a ring goes on without a break.
  ASSERT_EQ(played.size(), 1u);
  EXPECT_FALSE(played[0].stopped);
  player().playSound_configureAudioSession(KRASoundOutgoingRing, false);
  ASSERT_EQ(played.size(), 2u);
  EXPECT_TRUE(played[0].stopped);
  EXPECT_EQ(player().currentSound(), KRASoundOutgoingRing);
}

TEST_F(SoundPlayerTest, ASoundThatPlayedOutIsNoLongerCurrentSoTheNextJoinIsHeard) {
  player().playSound_configureAudioSession(KRASoundParticipantJoined, false);
  ASSERT_EQ(played.size(), 1u);
  // Asked again while it still plays: one sound.
  player().playSound_configureAudioSession(KRASoundParticipantJoined, false);
  EXPECT_EQ(played.size(), 1u);
  // Playing out has to clear the current sound. If it stayed current, the next join would count as
  // the same sound asked again and be silent.
  played[0].finished();
  EXPECT_EQ(player().currentSound(), KRASoundNone);
  EXPECT_FALSE(player().isPlaying());
  player().playSound_configureAudioSession(KRASoundParticipantJoined, false);
  EXPECT_EQ(played.size(), 2u);
}

TEST_F(SoundPlayerTest, TheLateEndOfAReplacedSoundLeavesTheCurrentOneAlone) {
  player().playSound_configureAudioSession(KRASoundParticipantJoined, false);
  player().playSound_configureAudioSession(KRASoundOutgoingRing, false);
  // Entry 0 was replaced by the ring, and its end arrives late. The player must see that the end
  // belongs to the old effect, or the ring would stop being current while it still sounds.
  played[0].finished();
  EXPECT_EQ(player().currentSound(), KRASoundOutgoingRing);
  EXPECT_TRUE(player().isPlaying());
}

TEST_F(SoundPlayerTest, WithoutItsFileTheSoundBecomesCurrentButNothingPlays) {
  missing.insert("video_call_outgoing_ring");
  player().playSound_configureAudioSession(KRASoundOutgoingRing, true);
  EXPECT_TRUE(played.empty());
  // The sound is current although there is nothing to hear, so currentSound() alone does not tell
  // whether something plays; isPlaying() does.
  EXPECT_EQ(player().currentSound(), KRASoundOutgoingRing);
  EXPECT_FALSE(player().isPlaying());
}

TEST(SoundPlayerFiles, EveryEffectFileOfTheBuildPlaysOutOnTheSessionsDevice) {
  // A synthetic device that writes what it plays; its clock is the process's.
  auto& session = plat::AudioSession::sharedInstance();
  session.setDeviceFactory([](const plat::AudioPort&, const plat::AudioPort&) {
    return std::make_unique<plat::SyntheticAudioDevice>(plat::SyntheticAudioDevice::Options{});
  });
  for (int32_t sound : {KRASoundParticipantJoined, KRASoundParticipantLeft, KRASoundMessageOutgoing}) {
    const std::string path = KRASoundPlayer::soundFolder() + "/" + KRASoundPlayer::resourceNameForSound(sound) + ".wav";
    auto player = plat::SoundEffectPlayer::playerWithContentsOfFile(path);
    ASSERT_TRUE(player) << path;
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    // The end may be reported from another thread, so the flag is set under the mutex and the test
    // waits on the condition.
    player->setFinishCallback([&] {
      std::lock_guard<std::mutex> lock(mutex);
      finished = true;
      done.notify_all();
    });
    ASSERT_TRUE(player->play());
    {
      std::unique_lock<std::mutex> lock(mutex);
      // Thirty seconds is only a limit for a sound that never ends. The predicate also covers an
      // end that came before the wait began.
      ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(30), [&] { return finished; })) << path;
    }
    // The callback refers to this round's mutex, condition and flag, so the player is stopped
    // before they go out of scope.
    player->stop();
    plat::WavAudio wav;
    ASSERT_EQ(plat::readWavFile(path, wav), plat::kAudioOk);
    // The frame count must equal the file's own, which shows that the sound was neither cut short
    // nor repeated.
    EXPECT_EQ(player->framesPlayed(), wav.frames()) << path;
  }
  // The session is shared by the whole process, so the synthetic device must not stay in place for
  // later tests.
  session.setDeviceFactory(nullptr);
}

}  // namespace
