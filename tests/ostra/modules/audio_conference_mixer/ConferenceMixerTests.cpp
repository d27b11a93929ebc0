/*
 * Drives an AudioConferenceMixer one 10 ms step at a time by calling Process() directly, with no
 * thread behind it. In a step the mixer asks its registered participants for a rate and a frame,
 * chooses whom to mix, and hands the sum to the Receiver, which stores it for the test to check.
 * FakeParticipant supplies a constant level, so a sample of the mix shows directly who is in it
 * and at what gain. Participants have to be added before the step that should include them. The
 * remaining tests check the ramps, the energy sum, the frame pool and the time scheduler on their
 * own.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <memory>
#include <vector>

#include "ostra/modules/audio_conference_mixer/audio_conference_mixer_impl.h"
#include "ostra/modules/utility/audio/audio_frame_operations.h"

namespace ostra {
namespace {

// A participant that speaks a constant level.
class FakeParticipant : public MixerParticipant {
 public:
  // The default of 16000 Hz is what makes the mixes below 160 samples long, so that sample 100
  // lies past an 80-sample ramp.
  FakeParticipant(int id, int16_t level, AudioFrame::VADActivity vad, int neededHz = 16000)
      : id_(id), level_(level), vad_(vad), neededHz_(neededHz) {}

  // The frame arrives with its rate already set by the mixer. The fake answers with 10 ms at that
  // rate, for example 32000 / 100 = 320 samples, instead of the rate it named in NeededFrequency.
  int32_t GetAudioFrame(const int32_t, AudioFrame& frame) override {
    frame.id_ = id_;
    frame.samples_per_channel_ = frame.sample_rate_hz_ / 100;
    frame.num_channels_ = 1;
    frame.vad_activity_ = vad_;
    frame.speech_type_ = AudioFrame::kNormalSpeech;
    // The same energy is handed over whatever the level, so a ranking by loudness has to come from
    // the samples themselves.
    frame.energy_ = 0xffffffffu;
    for (int i = 0; i < frame.samples_per_channel_; ++i) frame.data_[i] = level_;
    // Kept so that a test can see which rate the mixer settled on.
    askedHz_ = frame.sample_rate_hz_;
    return 0;
  }
  int32_t NeededFrequency(const int32_t) override { return neededHz_; }
  bool Mixed() const {
    bool mixed = false;
    IsMixed(mixed);
    return mixed;
  }

  // The tests change level_ and neededHz_ between steps. Both are read afresh when the mixer asks,
  // so a change takes effect in the next Process().
  int id_;
  int16_t level_;
  AudioFrame::VADActivity vad_;
  int neededHz_;
  int askedHz_ = 0;
};

// Stands at both outputs of the mixer, the mixed audio and the status reports. The two are
// registered separately: the fixture registers only the first, and StatusCallbackAndLevel adds the
// second.
class Receiver : public AudioMixerOutputReceiver, public AudioMixerStatusReceiver {
 public:
  void NewMixedAudio(const int32_t, const AudioFrame& frame, const AudioFrame**, const uint32_t) override {
    // A copy lets the test read the samples after Process() has returned, whatever the mixer then
    // does with its frame.
    CopyFrame(last, frame);
    mixes++;
  }
  void MixedParticipants(const int32_t, const ParticipantStatistics* stats, const uint32_t size) override {
    // Assigning zero elements empties the list, so ids from an earlier report do not pile up: five
    // reports about participant 1 still leave {1}.
    mixedIds.assign(0, 0);
    for (uint32_t i = 0; i < size; ++i) mixedIds.push_back(stats[i].participant);
    statusCalls++;
  }
  void VADPositiveParticipants(const int32_t, const ParticipantStatistics*, const uint32_t size) override {
    vadPositive = size;
  }
  void MixedAudioLevel(const int32_t, const uint32_t level) override { this->level = level; }

  AudioFrame last;
  int mixes = 0;
  int statusCalls = 0;
  std::vector<int> mixedIds;
  uint32_t vadPositive = 0;
  uint32_t level = 0;
};

struct MixerDeleter {
  void operator()(AudioConferenceMixer* m) const { delete m; }
};

// Owns a fresh mixer for each test and listens to its mix. The asserted SetUp keeps a test body
// from running without a mixer or a receiver.
class ConferenceMixerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mixer_.reset(AudioConferenceMixer::Create(1));
    ASSERT_NE(nullptr, mixer_);
    ASSERT_EQ(0, mixer_->RegisterMixedStreamCallback(receiver_));
  }
  // receiver_ is declared after mixer_ and so is destroyed first. Unregistering here keeps the
  // mixer from holding a receiver that is gone.
  void TearDown() override { mixer_->UnRegisterMixedStreamCallback(); }
  // The mixer goes on using the participant it is given, and the tests keep theirs on the stack,
  // so no Process() may run after the test body has ended. A failed assertion leaves only this
  // helper; the test itself carries on.
  void Add(FakeParticipant& p) { ASSERT_EQ(0, mixer_->SetMixabilityStatus(p, true)); }

  std::unique_ptr<AudioConferenceMixer, MixerDeleter> mixer_;
  Receiver receiver_;
};

// The ramp rises over samples 0 to 79 and is 1 from there on. Its gains are i / 79 rounded to four
// places: 1 / 79 is 0.01266, stored as 0.0127, so 10000 gives 127 where the unrounded gain would
// give 126. RampOut runs the same gains backwards, hence 127 at sample 78, and silences the rest
// of the frame.
TEST(RampTest, EightySampleRampsInAndOut) {
  AudioFrame in;
  in.samples_per_channel_ = 160;
  for (int i = 0; i < 160; ++i) in.data_[i] = 10000;
  AudioFrame out;
  // The copy has to come first, because RampIn changes the frame in place.
  CopyFrame(out, in);
  RampIn(in);
  RampOut(out);
  EXPECT_EQ(0, in.data_[0]);
  EXPECT_EQ(127, in.data_[1]);   // 0.0127
  EXPECT_EQ(253, in.data_[2]);   // 0.0253
  EXPECT_EQ(380, in.data_[3]);   // 0.038
  EXPECT_EQ(9873, in.data_[78]);
  EXPECT_EQ(10000, in.data_[79]);
  EXPECT_EQ(10000, in.data_[80]);
  EXPECT_EQ(10000, out.data_[0]);
  EXPECT_EQ(127, out.data_[78]);
  EXPECT_EQ(0, out.data_[79]);
  for (int i = 80; i < 160; ++i) EXPECT_EQ(0, out.data_[i]) << i;
}

TEST(EnergyTest, SumsInSixtyFourBits) {
  AudioFrame loud;
  loud.samples_per_channel_ = 160;
  // The square of -32768 is 2^30, the largest a 16-bit sample can give.
  for (int i = 0; i < 160; ++i) loud.data_[i] = -32768;
  // 160 x 2^30 is a multiple of 2^32: a 32-bit sum would read it as silence.
  EXPECT_EQ(160ull << 30, CalculateEnergy(loud));
}

TEST_F(ConferenceMixerTest, OneParticipantPassesUnchangedAfterItsRampIn) {
  FakeParticipant p(7, 1000, AudioFrame::kVadActive);
  Add(p);
  ASSERT_EQ(0, mixer_->Process());
  EXPECT_EQ(16000, receiver_.last.sample_rate_hz_);
  EXPECT_EQ(160, receiver_.last.samples_per_channel_);
  EXPECT_EQ(0, receiver_.last.data_[0]) << "a newcomer fades in";
  EXPECT_EQ(506, receiver_.last.data_[40]);  // 0.5063 of 1000
  EXPECT_EQ(1000, receiver_.last.data_[100]);
  EXPECT_TRUE(p.Mixed());
  ASSERT_EQ(0, mixer_->Process());
  // The participant was already mixed in the step before, so no second ramp is applied. The exact
  // match over the whole frame also shows that a lone voice loses nothing to rounding.
  for (int i = 0; i < 160; ++i) ASSERT_EQ(1000, receiver_.last.data_[i]) << i;
}

TEST_F(ConferenceMixerTest, AtMostThreeTalkersTheLoudestWin) {
  FakeParticipant a(1, 1000, AudioFrame::kVadActive), b(2, 2000, AudioFrame::kVadActive),
      c(3, 3000, AudioFrame::kVadActive), d(4, 4000, AudioFrame::kVadActive);
  for (FakeParticipant* p : {&a, &b, &c, &d}) Add(*p);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(0, mixer_->Process());
  EXPECT_FALSE(a.Mixed());
  EXPECT_TRUE(b.Mixed());
  EXPECT_TRUE(c.Mixed());
  EXPECT_TRUE(d.Mixed());
  // The quietest of the mixed (b) is overtaken: a joins, b leaves.
  a.level_ = 5000;
  // One step is enough for the swap. At 5000 a is now the loudest, and b with 2000 is the quietest
  // of the three that were mixed.
  ASSERT_EQ(0, mixer_->Process());
  EXPECT_TRUE(a.Mixed());
  EXPECT_FALSE(b.Mixed());
  EXPECT_TRUE(c.Mixed());
  EXPECT_TRUE(d.Mixed());
}

TEST_F(ConferenceMixerTest, TheLeaverFadesOutWhileTheNewcomerFadesIn) {
  // Low levels keep the limiter out of the way: the mix is the plain sum.
  FakeParticipant a(1, 100, AudioFrame::kVadActive), b(2, 200, AudioFrame::kVadActive),
      c(3, 300, AudioFrame::kVadActive), d(4, 400, AudioFrame::kVadActive);
  for (FakeParticipant* p : {&a, &b, &c, &d}) Add(*p);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(0, mixer_->Process());
  const int steady = receiver_.last.data_[100];
  EXPECT_NEAR(200 + 300 + 400, steady, 8);
  a.level_ = 600;
  // The step that takes b's place away still has to fetch and mix b's frame once more, or its
  // voice would break off with a click. At sample 40 the gains are 40 / 79 and 39 / 79: 700 + 304
  // + 99 = 1103, within 10 of the expected 1100.
  ASSERT_EQ(0, mixer_->Process());
  // At the start b still sounds and a not yet; after 80 samples the reverse.
  EXPECT_NEAR(200 + 300 + 400, receiver_.last.data_[0], 8);
  EXPECT_NEAR(600 + 300 + 400, receiver_.last.data_[100], 8);
  EXPECT_NEAR(300 + 400 + 0.5 * 600 + 0.5 * 200, receiver_.last.data_[40], 10);
}

TEST_F(ConferenceMixerTest, AFullScaleTalkerIsNotRankedAsQuiet) {
  // Full scale: 160 x 2^30, which a 32-bit sum reads as 0.
  FakeParticipant a(1, 1000, AudioFrame::kVadActive), b(2, 2000, AudioFrame::kVadActive),
      loud(3, -32768, AudioFrame::kVadActive);
  for (FakeParticipant* p : {&a, &b, &loud}) Add(*p);
  for (int i = 0; i < 2; ++i) ASSERT_EQ(0, mixer_->Process());
  // With three talkers all have a place, so the ranking is not put to the test until the fourth
  // one joins.
  ASSERT_TRUE(loud.Mixed());
  // A fourth talker takes the place of the quietest, not of the loud one.
  FakeParticipant d(4, 3000, AudioFrame::kVadActive);
  Add(d);
  ASSERT_EQ(0, mixer_->Process());
  EXPECT_TRUE(loud.Mixed());
  EXPECT_TRUE(d.Mixed());
  EXPECT_FALSE(a.Mixed());
}

TEST_F(ConferenceMixerTest, SilentParticipantsFillTheFreePlaces) {
  FakeParticipant a(1, 0, AudioFrame::kVadPassive), b(2, 0, AudioFrame::kVadPassive);
  Add(a);
  Add(b);
  ASSERT_EQ(0, mixer_->Process());
  EXPECT_TRUE(a.Mixed());
  EXPECT_TRUE(b.Mixed());
  // Passive talkers mixed before stay ahead of a new passive one.
  FakeParticipant c(3, 0, AudioFrame::kVadPassive), d(4, 0, AudioFrame::kVadPassive);
  Add(c);
  Add(d);
  ASSERT_EQ(0, mixer_->Process());
  EXPECT_TRUE(a.Mixed());
  EXPECT_TRUE(b.Mixed());
  // Only one of the three places is free. Which of the two equal newcomers gets it is left open,
  // so the test counts them instead of naming one.
  EXPECT_EQ(1, static_cast<int>(c.Mixed()) + static_cast<int>(d.Mixed()));
}

TEST_F(ConferenceMixerTest, MixabilityAndAnonymousParticipants) {
  FakeParticipant a(1, 1000, AudioFrame::kVadActive), anon(9, 500, AudioFrame::kVadPassive);
  EXPECT_EQ(-1, mixer_->SetMixabilityStatus(a, false)) << "not in the list";
  EXPECT_EQ(-1, mixer_->SetAnonymousMixabilityStatus(anon, true)) << "must be registered first";
  Add(a);
  EXPECT_EQ(-1, mixer_->SetMixabilityStatus(a, true));
  Add(anon);
  // Turning anonymous moves the participant out of the ordinary list, which is why
  // MixabilityStatus then reads false.
  ASSERT_EQ(0, mixer_->SetAnonymousMixabilityStatus(anon, true));
  bool flag = false;
  mixer_->AnonymousMixabilityStatus(anon, flag);
  EXPECT_TRUE(flag);
  mixer_->MixabilityStatus(anon, flag);
  EXPECT_FALSE(flag);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(0, mixer_->Process());
  // Both sound: the anonymous one is always mixed in.
  EXPECT_NEAR(1500, receiver_.last.data_[100], 10);
  // Removing the participant through the ordinary call also ends its anonymous status.
  ASSERT_EQ(0, mixer_->SetMixabilityStatus(anon, false));
  mixer_->AnonymousMixabilityStatus(anon, flag);
  EXPECT_FALSE(flag);
}

TEST_F(ConferenceMixerTest, MixingFrequencyFollowsTheParticipants) {
  EXPECT_EQ(-1, mixer_->SetMinimumMixingFrequency(AudioConferenceMixer::kFbInHz));
  EXPECT_EQ(-1, mixer_->SetMinimumMixingFrequency(static_cast<AudioConferenceMixer::Frequency>(44100)));
  EXPECT_EQ(0, mixer_->SetMinimumMixingFrequency(static_cast<AudioConferenceMixer::Frequency>(24000)));
  FakeParticipant p(1, 100, AudioFrame::kVadActive, 8000);
  Add(p);
  ASSERT_EQ(0, mixer_->Process());
  EXPECT_EQ(32000, p.askedHz_) << "24000 counts as 32000";
  EXPECT_EQ(0, mixer_->SetMinimumMixingFrequency(AudioConferenceMixer::kLowestPossible));
  ASSERT_EQ(0, mixer_->Process());
  EXPECT_EQ(8000, p.askedHz_);
  // A rate between two supported ones is rounded up, here from 12000 to 16000. The mixer asks
  // again at each step, so no new registration is needed.
  p.neededHz_ = 12000;
  ASSERT_EQ(0, mixer_->Process());
  EXPECT_EQ(16000, p.askedHz_);
  // Not every odd rate is rounded up: this one makes the whole step fail.
  p.neededHz_ = 11025;
  EXPECT_EQ(-1, mixer_->Process());
}

TEST_F(ConferenceMixerTest, StatusCallbackAndLevel) {
  EXPECT_EQ(-1, mixer_->RegisterMixerStatusCallback(receiver_, 0));
  EXPECT_EQ(-1, mixer_->UnRegisterMixerStatusCallback());
  ASSERT_EQ(0, mixer_->RegisterMixerStatusCallback(receiver_, 3));
  EXPECT_EQ(-1, mixer_->RegisterMixerStatusCallback(receiver_, 3));
  FakeParticipant quiet(1, 300, AudioFrame::kVadActive);
  Add(quiet);
  // The level is measured every 11th step; the status goes out every 3rd.
  for (int i = 0; i < 13; ++i) ASSERT_EQ(0, mixer_->Process());
  EXPECT_EQ(5, receiver_.statusCalls) << "steps 1, 4, 7, 10 and 13";
  EXPECT_EQ(1u, receiver_.level) << "peak 300";
  EXPECT_EQ(std::vector<int>{1}, receiver_.mixedIds);
  EXPECT_EQ(1u, receiver_.vadPositive);
  quiet.level_ = 32767;
  // Any eleven steps in a row contain one level measurement, so the new peak is certain to be
  // seen.
  for (int i = 0; i < 11; ++i) ASSERT_EQ(0, mixer_->Process());
  EXPECT_EQ(9u, receiver_.level);
  // TearDown removes only the mix callback, so the status callback has to be taken off here, while
  // receiver_ still exists.
  EXPECT_EQ(0, mixer_->UnRegisterMixerStatusCallback());
}

}  // namespace
}  // namespace ostra

namespace ostra {
namespace {

// Taking 120 frames from a pool of 50 makes it grow twice, to 150. A refused Terminate still
// closes the pool to new requests, but frames can be returned, and once the last is back a second
// Terminate succeeds.
TEST(FramePoolTest, GrowsByItsSizeAndRefusesAfterTermination) {
  FramePool pool(50);
  std::vector<AudioFrame*> taken;
  for (int i = 0; i < 120; ++i) {
    AudioFrame* f = nullptr;
    ASSERT_EQ(0, pool.PopMemory(f));
    ASSERT_NE(nullptr, f);
    taken.push_back(f);
  }
  EXPECT_EQ(120, pool.OutstandingMemory());
  EXPECT_EQ(-1, pool.Terminate()) << "frames are still out";
  // A non-null start value shows that a refused PopMemory clears the caller's pointer itself.
  AudioFrame* none = reinterpret_cast<AudioFrame*>(1);
  EXPECT_EQ(-1, pool.PopMemory(none));
  EXPECT_EQ(nullptr, none);
  for (AudioFrame*& f : taken) ASSERT_EQ(0, pool.PushMemory(f));
  EXPECT_EQ(0, pool.OutstandingMemory());
  EXPECT_EQ(0, pool.Terminate());
}

TEST(TimeSchedulerTest, TenMillisecondPeriods) {
  TimeScheduler scheduler(10);
  int32_t wait = -1;
  scheduler.UpdateScheduler();
  scheduler.TimeToNextUpdate(wait);
  EXPECT_GE(wait, 0);
  EXPECT_LE(wait, 10);
  // A sleep lasts at least as long as asked, so three whole periods have surely passed; on a busy
  // machine it may be more, which is why the updates below are only bounded from below.
  std::this_thread::sleep_for(std::chrono::milliseconds(35));
  scheduler.UpdateScheduler();
  // Three periods passed: two count as missed and are due at once.
  scheduler.TimeToNextUpdate(wait);
  EXPECT_EQ(0, wait);
  // Catching up consumes the missed periods one per update.
  int updates = 0;
  // The limit of 50 turns a scheduler that does not catch up into a failed test instead of an
  // endless loop.
  while (wait == 0 && updates < 50) {
    scheduler.UpdateScheduler();
    scheduler.TimeToNextUpdate(wait);
    updates++;
  }
  EXPECT_GE(updates, 2);
  EXPECT_GT(wait, 0);
}

}  // namespace
}  // namespace ostra
