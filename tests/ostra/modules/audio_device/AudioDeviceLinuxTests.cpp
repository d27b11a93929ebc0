/*
 * Runs the Linux audio device against a synthetic sound device, with the test standing in for both
 * the sound callbacks and the worker thread. RenderPeriod pulls playout audio through the
 * AudioDeviceBuffer from the transport, RecordedPeriod collects captured audio in slots, and
 * DeliverFullSlots passes the full ones on. The expected order is Init, choice of a device,
 * InitPlayout or InitRecording, then the matching start. Because nothing runs by itself, block
 * counts, delays and warnings can be checked exactly.
 */
#include "ostra/modules/audio_device/audio_device_linux.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

#include "Platform/Clock/Clock.h"
#include "ostra/modules/audio_device/audio_device_buffer.h"
#include "tests/ostra/modules/audio_device/AudioDeviceTestSupport.h"

namespace ostra {
namespace {

using test::CountingTransport;
using test::DeviceWithFakeWorker;
using test::SyntheticSession;

// A Linux device on a synthetic sound device whose clock never moves (the
// test calls the device's callbacks itself) and a worker that never runs.
class AudioDeviceLinuxTest : public ::testing::Test {
 protected:
  // The format is set before the device opens anything: periods of 10 ms and a buffer of four of
  // them, so 16000 Hz gives 160 and 640 frames.
  explicit AudioDeviceLinuxTest(int rateHz = 48000) {
    session.options().format.sampleRateHz = rateHz;
    session.options().format.periodFrames = rateHz / 100;
    session.options().format.bufferFrames = 4 * rateHz / 100;
    device.AttachAudioBuffer(&buffer);
    buffer.RegisterAudioCallback(&transport);
  }
  // The devices have to be chosen here because InitPlayout and InitRecording refuse to run without
  // a choice. A failed assertion in SetUp also skips the test body.
  void SetUp() override {
    ASSERT_EQ(device.Init(), 0);
    ASSERT_EQ(device.SetPlayoutDevice(0), 0);
    ASSERT_EQ(device.SetRecordingDevice(0), 0);
  }
  void TearDown() override { device.Terminate(); }

  plat::ScopedVirtualClock clock;
  SyntheticSession session;
  AudioDeviceBuffer buffer;
  CountingTransport transport;
  // Declared last and therefore destroyed first, while the buffer, the transport and the session
  // it works with are still alive.
  DeviceWithFakeWorker device{7};
};

// At 16000 Hz a 10 ms block has 160 samples. The 256-frame periods used below do not divide into
// such blocks, so leftovers have to be carried from one call to the next.
class AudioDeviceLinux16kTest : public AudioDeviceLinuxTest {
 protected:
  AudioDeviceLinux16kTest() : AudioDeviceLinuxTest(16000) {}
};

TEST(AudioDeviceLinuxSetup, DirectionsNeedTheirDeviceChosenAndShareOneSoundDevice) {
  plat::ScopedVirtualClock clock;
  SyntheticSession session;
  AudioDeviceBuffer buffer;
  DeviceWithFakeWorker device(1);
  device.AttachAudioBuffer(&buffer);
  EXPECT_EQ(device.InitPlayout(), -1);  // not initialized
  ASSERT_EQ(device.Init(), 0);
  EXPECT_EQ(device.InitPlayout(), -1);  // no playout device chosen
  // Index 0 is the only device there is, in both directions.
  EXPECT_EQ(device.SetPlayoutDevice(1), -1);
  EXPECT_EQ(device.SetPlayoutDevice(0), 0);
  EXPECT_EQ(device.SetRecordingDevice(3), -1);
  EXPECT_EQ(device.SetRecordingDevice(0), 0);
  ASSERT_EQ(device.InitPlayout(), 0);
  EXPECT_EQ(device.SetPlayoutDevice(0), -1);  // not while initialized
  ASSERT_EQ(device.InitRecording(), 0);
  // InitRecording joined the sound device that InitPlayout had opened instead of opening a second
  // one.
  EXPECT_EQ(session.made, 1);
  EXPECT_TRUE(device.SpeakerIsInitialized());
  EXPECT_TRUE(device.MicrophoneIsInitialized());
  uint32_t rate = buffer.PlayoutSampleRate();
  // The rate was not set by the test: InitPlayout took it from the sound device's format and
  // passed it to the buffer.
  EXPECT_EQ(rate, 48000u);

  ASSERT_EQ(device.StartPlayout(), 0);
  ASSERT_EQ(device.StartRecording(), 0);
  EXPECT_TRUE(session.last->isPlaying());
  EXPECT_TRUE(session.last->isCapturing());
  // Playout stops alone; the sound device stays for the recording.
  ASSERT_EQ(device.StopPlayout(), 0);
  // Stopping also undoes InitPlayout, so playout has to be initialized again before another start.
  EXPECT_FALSE(device.Playing());
  EXPECT_FALSE(device.PlayoutIsInitialized());
  EXPECT_TRUE(device.Recording());
  EXPECT_TRUE(session.last->isCapturing());
  EXPECT_FALSE(session.last->isPlaying());
  // The stop of the last direction closes it; playout opens a new one.
  ASSERT_EQ(device.StopRecording(), 0);
  // The device choice survives the stop: no SetPlayoutDevice is needed before this InitPlayout.
  ASSERT_EQ(device.InitPlayout(), 0);
  EXPECT_EQ(session.made, 2);
  EXPECT_EQ(device.Terminate(), 0);
  EXPECT_TRUE(device.workerDeleted);
}

TEST(AudioDeviceLinuxSetup, InitPlayoutAndInitRecordingReportADeviceThatCannotBeOpened) {
  plat::ScopedVirtualClock clock;
  SyntheticSession session;
  AudioDeviceBuffer buffer;
  DeviceWithFakeWorker device(1);
  device.AttachAudioBuffer(&buffer);
  ASSERT_EQ(device.Init(), 0);
  device.SetPlayoutDevice(0);
  device.SetRecordingDevice(0);
  // This one setting stays in force for both failed openings and the availability query, until it
  // is cleared further down.
  session.failNext = true;
  EXPECT_EQ(device.InitPlayout(), -1);
  EXPECT_FALSE(device.PlayoutIsInitialized());
  EXPECT_EQ(device.InitRecording(), -1);
  EXPECT_FALSE(device.RecordingIsInitialized());
  EXPECT_EQ(device.StartPlayout(), -1);
  // Starting from true shows that the query writes its answer. Its return value is 0 all the same:
  // that the device is unavailable is a valid answer, not an error.
  bool available = true;
  EXPECT_EQ(device.PlayoutIsAvailable(available), 0);
  EXPECT_FALSE(available);
  // A device in a format the engine has no rate for is refused as well.
  session.failNext = false;
  session.options().format.sampleRateHz = 22050;
  EXPECT_EQ(device.InitRecording(), -1);
  // The rate is put right before the channel count is made wrong, so the next refusal can only be
  // due to the two channels.
  session.options().format.sampleRateHz = 48000;
  session.options().format.channels = 2;
  EXPECT_EQ(device.InitRecording(), -1);
  session.options().format.channels = 1;
  // The refusals above leave no trace: the same device opens once the format fits, without another
  // Init.
  EXPECT_EQ(device.InitRecording(), 0);
  EXPECT_EQ(device.RecordingIsAvailable(available), 0);
  EXPECT_TRUE(available);
}

TEST(AudioDeviceLinuxSetup, TerminateKeepsAWorkerThreadThatWouldNotStop) {
  plat::ScopedVirtualClock clock;
  SyntheticSession session;
  AudioDeviceBuffer buffer;
  DeviceWithFakeWorker device(1);
  device.AttachAudioBuffer(&buffer);
  ASSERT_EQ(device.Init(), 0);
  // A thread that is still running may go on using its object, so Terminate must not delete it. It
  // reports failure and leaves the device initialized, so the call can be repeated.
  device.worker->stops = false;
  EXPECT_EQ(device.Terminate(), -1);
  ASSERT_FALSE(device.workerDeleted);
  EXPECT_TRUE(device.Initialized());
  // Once it stops, the next Terminate deletes it.
  device.worker->stops = true;
  EXPECT_EQ(device.Terminate(), 0);
  EXPECT_TRUE(device.workerDeleted);
  EXPECT_FALSE(device.Initialized());
}

TEST_F(AudioDeviceLinux16kTest, RenderCutsTenMillisecondBlocksToWhatTheDeviceAsks) {
  ASSERT_EQ(device.InitPlayout(), 0);
  ASSERT_EQ(device.StartPlayout(), 0);
  int16_t out[256];
  device.RenderPeriod(out, 256);
  EXPECT_EQ(transport.playBlocks, 2);  // two 160-sample blocks, 64 kept
  // The transport numbers its samples on from block to block, so a lost, repeated or swapped
  // sample would show as a gap in the count.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(out[i], i);
  device.RenderPeriod(out, 256);
  // The 64 kept samples cover part of the 256, leaving 192 to find. That takes two blocks, 320
  // samples, of which 128 remain.
  EXPECT_EQ(transport.playBlocks, 4);  // the 64 first, two more blocks, 128 kept
  for (int i = 0; i < 256; ++i) ASSERT_EQ(out[i], 256 + i);
  device.RenderPeriod(out, 128);
  EXPECT_EQ(transport.playBlocks, 4);  // the leftover alone
  for (int i = 0; i < 128; ++i) ASSERT_EQ(out[i], 512 + i);
  EXPECT_FALSE(device.PlayoutWarning());
  uint16_t delay = 0;
  device.PlayoutDelay(delay);
  EXPECT_EQ(delay, 10);  // the synthetic device's one period
  // Not playing: silence, and nothing asked of the transport.
  ASSERT_EQ(device.StopPlayout(), 0);
  // Non-zero bytes beforehand prove that the silence is written and not merely left over.
  std::memset(out, 1, sizeof out);
  device.RenderPeriod(out, 256);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[255], 0);
  EXPECT_EQ(transport.playBlocks, 4);
}

TEST_F(AudioDeviceLinux16kTest, CapturedPeriodsAreDeliveredAsWholeBlocksInOrder) {
  ASSERT_EQ(device.InitRecording(), 0);
  ASSERT_EQ(device.StartRecording(), 0);
  std::vector<int16_t> input(512);
  std::iota(input.begin(), input.end(), 0);
  device.RecordedPeriod(input.data(), 256);
  device.RecordedPeriod(input.data() + 256, 256);
  // Does by hand what the worker would do. RecordedPeriod only fills slots; nothing reaches the
  // transport before this call.
  device.DeliverFullSlots();
  ASSERT_EQ(transport.recordedBlocks, 3);  // 480 of 512; 32 wait for more
  for (int i = 0; i < 480; ++i) ASSERT_EQ(transport.recorded[i], i);
  // The 128 samples complete the slot in which 32 were waiting. The block must start with those
  // older ones, 480 to 511, and go on with the new value at index 512.
  std::vector<int16_t> more(160 - 32, 1000);
  device.RecordedPeriod(more.data(), static_cast<uint32_t>(more.size()));
  device.DeliverFullSlots();
  ASSERT_EQ(transport.recordedBlocks, 4);
  EXPECT_EQ(transport.recorded[480], 480);
  EXPECT_EQ(transport.recorded[511], 511);
  EXPECT_EQ(transport.recorded[512], 1000);
  EXPECT_FALSE(device.RecordingWarning());
}

TEST_F(AudioDeviceLinux16kTest, AFullSlotRingDropsWhatComesAndRaisesTheWarning) {
  ASSERT_EQ(device.InitRecording(), 0);
  ASSERT_EQ(device.StartRecording(), 0);
  std::vector<int16_t> block(160, 5);
  // One 160-sample period fills one slot, so these twenty use up the whole ring without a warning.
  // The next one finds no free slot.
  for (int i = 0; i < 20; ++i) device.RecordedPeriod(block.data(), 160);
  EXPECT_FALSE(device.RecordingWarning());
  device.RecordedPeriod(block.data(), 160);
  EXPECT_TRUE(device.RecordingWarning());
  device.RecordedPeriod(block.data(), 160);  // a second one: "pending" and still raised
  EXPECT_TRUE(device.RecordingWarning());
  uint16_t delay = 0;
  device.DeliverFullSlots();
  // The two periods that came after the ring was full are gone; the twenty older ones were not
  // overwritten.
  EXPECT_EQ(transport.recordedBlocks, 20);
  device.RecordingDelay(delay);
  EXPECT_EQ(delay, 0);  // all delivered: no queue left
  device.ClearRecordingWarning();
  EXPECT_FALSE(device.RecordingWarning());
}

TEST_F(AudioDeviceLinuxTest, RecordingDelayCountsTheBlocksStillWaiting) {
  ASSERT_EQ(device.InitRecording(), 0);
  ASSERT_EQ(device.StartRecording(), 0);
  std::vector<int16_t> block(480, 1);
  // When the first block is delivered, the other three are 3 * 480 = 1440 samples, or 30 ms,
  // behind it. The delay is worked out anew for each delivered block, so it falls to 0 by the
  // fourth.
  for (int i = 0; i < 4; ++i) device.RecordedPeriod(block.data(), 480);
  device.DeliverFullSlots();
  // The first of four went with three (30 ms) behind it; the delay is the
  // last one's: nothing behind it.
  EXPECT_EQ(transport.recordedBlocks, 4);
  // Starts at a value other than the expected 0, so that the call has to write it.
  uint16_t delay = 99;
  device.RecordingDelay(delay);
  EXPECT_EQ(delay, 0);
  for (int i = 0; i < 3; ++i) device.RecordedPeriod(block.data(), 480);
  // Half a block fills no slot and is not delivered, yet it counts towards the delay of the block
  // before it: 240 / 48000 s = 5 ms.
  device.RecordedPeriod(block.data(), 240);
  device.DeliverFullSlots();
  device.RecordingDelay(delay);
  EXPECT_EQ(delay, 5);  // the half block still in its slot
}

TEST_F(AudioDeviceLinuxTest, ResetWhilePlayingRestartsOnlyPlayout) {
  ASSERT_EQ(device.InitPlayout(), 0);
  ASSERT_EQ(device.StartPlayout(), 0);
  ASSERT_EQ(device.ResetAudioDevice(), 0);
  EXPECT_TRUE(device.PlayoutIsInitialized());
  EXPECT_TRUE(device.Playing());
  EXPECT_FALSE(device.RecordingIsInitialized());
  EXPECT_FALSE(device.Recording());
  // The reset closes the sound device and opens a new one, so a pointer to the old one must not be
  // kept. Only the direction that was running is brought back.
  EXPECT_EQ(session.made, 2);
  EXPECT_TRUE(session.last->isPlaying());
}

TEST_F(AudioDeviceLinuxTest, LoudspeakerRouteNamesAndUnsupportedControls) {
  EXPECT_EQ(device.SetLoudspeakerStatus(true), 0);
  bool enabled = false;
  EXPECT_EQ(device.GetLoudspeakerStatus(enabled), 0);
  EXPECT_TRUE(enabled);
  EXPECT_TRUE(plat::AudioSession::sharedInstance().defaultToSpeaker());

  // The device's name comes from the current output route, so it changes with what is plugged in.
  plat::AudioSession::sharedInstance().setOutput({plat::kAudioPortHeadphones, "usb-headset"});
  char name[kAdmMaxDeviceNameSize], guid[kAdmMaxGuidSize];
  ASSERT_EQ(device.PlayoutDeviceName(0, name, guid), 0);
  EXPECT_STREQ(name, "usb-headset");
  EXPECT_STREQ(guid, "");
  // Only index 0 has a name, as with the choice of device.
  EXPECT_EQ(device.RecordingDeviceName(1, name, nullptr), -1);

  EXPECT_EQ(device.SetStereoPlayout(false), 0);
  // The device works in mono only, so turning stereo off succeeds and turning it on is refused.
  EXPECT_EQ(device.SetStereoPlayout(true), -1);
  EXPECT_EQ(device.SetStereoRecording(true), -1);
  // Even switching the boost off fails as long as the microphone has not been initialized.
  EXPECT_EQ(device.SetMicrophoneBoost(false), -1);  // microphone not initialized
  uint32_t volume;
  EXPECT_EQ(device.SpeakerVolume(volume), -1);
  EXPECT_EQ(device.SetPlayoutBuffer(kFixedBufferSize, 20), -1);
  EXPECT_EQ(device.EnableBuiltInAEC(true), -1);
  EXPECT_FALSE(device.BuiltInAECIsEnabled());
  // The caller cannot choose the rate; it comes from the sound device when a direction is
  // initialized.
  EXPECT_EQ(device.SetRecordingSampleRate(16000), -1);
  AudioLayer layer;
  EXPECT_EQ(device.ActiveAudioLayer(layer), 0);
  EXPECT_EQ(layer, kPlatformDefaultAudio);
}

}  // namespace
}  // namespace ostra
