/*
 * Runs the ALSA device against PCMs that need no hardware, and against a real card where there is
 * one. For the first, a configuration text defines PCMs that read and write raw files, so captured
 * and played samples can be compared with a known signal. These PCMs don't wait for real time, so
 * the device has to pace itself, and the test checks the time taken as well as the data.
 */
#include "Platform/Audio/AlsaAudioDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "tests/Support/AudioSignals.h"
#include "tests/Support/TemporaryHome.h"
#include "tests/Support/Latch.h"

namespace plat {
namespace {

// Puts each sample together from two bytes, low byte first. The bytes go through uint8_t because a
// negative char would otherwise spread its sign over the high byte. A single byte left at the end
// is dropped by the division.
std::vector<int16_t> readRaw(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<int16_t> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
  return samples;
}

void writeRaw(const std::string& path, const std::vector<int16_t>& samples) {
  std::ofstream out(path, std::ios::binary);
  for (int16_t s : samples) {
    out.put(static_cast<char>(s & 0xff));
    out.put(static_cast<char>((s >> 8) & 0xff));
  }
}

// PCMs of alsa-lib's file plugin over its null plugin: what is played goes
// to a raw file, what is captured comes from one. Neither paces itself.
std::string filePcms(const std::string& playedPath, const std::string& capturePath) {
  // The paths are placed between quotation marks as they are, so they must not contain one
  // themselves.
  return "pcm.rellix_out { type file slave.pcm { type null } file \"" + playedPath +
         "\" format raw }\n"
         "pcm.rellix_in { type file slave.pcm { type null } file \"/dev/null\" infile \"" +
         capturePath + "\" format raw }\n";
}

TEST(AlsaAudioDevice, FilePcmsCarryEverySampleBothWaysAtTheirOwnPace) {
  rellix::test::TemporaryFolder dir("rellix-audio");
  const int periods = 30;
  // 30 periods of 480 frames in 2 channels are 28800 samples, or 300 ms of sound.
  auto injected = rellix::test::countingSignal(static_cast<size_t>(periods) * 480 * 2);
  writeRaw(dir.file("in.raw"), injected);

  AlsaAudioDevice::Options options;
  options.format.channels = 2;
  options.captureName = "rellix_in";
  options.playbackName = "rellix_out";
  options.configText = filePcms(dir.file("out.raw"), dir.file("in.raw"));
  AlsaAudioDevice device(options);
  ASSERT_EQ(device.open(), kAudioOk);
  EXPECT_TRUE(device.capturePacedByOwnClock());
  EXPECT_TRUE(device.playbackPacedByOwnClock());

  // Play back what is captured, period by period.
  std::mutex m;
  std::vector<int16_t> captured;
  std::atomic<int> playedPeriods{0};
  rellix::test::Latch done;
  // Taken before either stream starts. Thirty periods have 29 gaps between them, so at least 290
  // ms must have passed at the end.
  auto startedAt = std::chrono::steady_clock::now();
  ASSERT_EQ(device.startCapture([&](const int16_t* in, int frames) {
    std::lock_guard<std::mutex> lock(m);
    if (captured.size() < injected.size()) captured.insert(captured.end(), in, in + 2 * frames);
    // Both callbacks make this check, since either direction may be the last to finish.
    if (captured.size() >= injected.size() && playedPeriods >= periods) done.set();
  }), kAudioOk);
  size_t playPos = 0;
  ASSERT_EQ(device.startPlayback([&](int16_t* out, int frames) {
    std::lock_guard<std::mutex> lock(m);
    // Limits the copy to what is left of the signal. Callbacks that come after its end copy
    // nothing, while the capture side may still be filling.
    size_t n = std::min<size_t>(2 * static_cast<size_t>(frames), injected.size() - playPos);
    std::copy(injected.begin() + playPos, injected.begin() + playPos + n, out);
    playPos += n;
    if (++playedPeriods >= periods && captured.size() >= injected.size()) done.set();
  }), kAudioOk);
  EXPECT_EQ(device.startPlayback([](int16_t*, int) {}), kAudioErrorBusy);
  ASSERT_TRUE(done.wait());
  // Paced at 10 ms a period, not as fast as the null PCM takes them.
  EXPECT_GE(std::chrono::steady_clock::now() - startedAt, std::chrono::milliseconds(10 * (periods - 1)));
  // Both streams are stopped and the device closed before the played file is read back.
  ASSERT_EQ(device.stopPlayback(), kAudioOk);
  ASSERT_EQ(device.stopCapture(), kAudioOk);
  device.close();

  std::lock_guard<std::mutex> lock(m);
  // More than the signal may have arrived, as the streams run on until they are stopped, so only
  // the beginning is compared.
  ASSERT_GE(captured.size(), injected.size());
  EXPECT_TRUE(std::equal(injected.begin(), injected.end(), captured.begin())) << "captured differs";
  auto played = readRaw(dir.file("out.raw"));
  ASSERT_GE(played.size(), injected.size());
  EXPECT_TRUE(std::equal(injected.begin(), injected.end(), played.begin())) << "played file differs";
  EXPECT_EQ(device.captureError(), 0);
  EXPECT_EQ(device.playbackError(), 0);
}

TEST(AlsaAudioDevice, OpeningFailuresAreReportedAndLeaveNothingOpen) {
  AlsaAudioDevice::Options none;
  // An empty name means that the direction is not wanted. With both empty there is nothing to
  // open.
  none.captureName = "";
  none.playbackName = "";
  EXPECT_EQ(AlsaAudioDevice(none).open(), kAudioErrorNoDevice);

  AlsaAudioDevice::Options missing;
  missing.captureName = "";
  missing.playbackName = "rellix_no_such_pcm";
  AlsaAudioDevice device(missing);
  // Started without a call to open, so the failure to open has to come back from the start itself.
  // Only its sign is checked.
  EXPECT_LT(device.startPlayback([](int16_t*, int) {}), 0);
  EXPECT_FALSE(device.isPlaying());

  // The null PCM has only what it was asked for.
  AlsaAudioDevice::Options playOnly;
  playOnly.captureName = "";
  playOnly.playbackName = "null";
  AlsaAudioDevice nullDevice(playOnly);
  EXPECT_EQ(nullDevice.startCapture([](const int16_t*, int) {}), kAudioErrorNoDevice);
  EXPECT_EQ(nullDevice.startPlayback([](int16_t*, int) {}), kAudioOk);
  EXPECT_TRUE(nullDevice.playbackPacedByOwnClock());
  EXPECT_EQ(nullDevice.stopPlayback(), kAudioOk);
  // Comes after the stop, so the refusal is due to the null callback and not to a stream that is
  // already running.
  EXPECT_EQ(nullDevice.startPlayback(nullptr), kAudioErrorInvalid);
}

// A real card, where there is one. A card is hardware, not a program a
// machine can install, so its absence skips the test under CI as well.
TEST(AlsaAudioDeviceCard, DefaultDevicePlaysAndCapturesTenMillisecondPeriods) {
  if (!hasSoundCard()) GTEST_SKIP() << "no sound card on this machine";
  AlsaAudioDevice device({});
  std::atomic<int> captured{0}, played{0};
  ASSERT_EQ(device.startCapture([&](const int16_t*, int frames) {
    EXPECT_EQ(frames, 480);
    ++captured;
  }), kAudioOk);
  ASSERT_EQ(device.startPlayback([&](int16_t*, int) { ++played; }), kAudioOk);
  EXPECT_FALSE(device.capturePacedByOwnClock());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  device.stopCapture();
  device.stopPlayback();
  // 500 ms hold 50 periods of 10 ms. The margins allow for starting, stopping and an inexact
  // sleep.
  EXPECT_NEAR(captured.load(), 50, 5);
  EXPECT_NEAR(played.load(), 50, 8);
}

}  // namespace
}  // namespace plat
