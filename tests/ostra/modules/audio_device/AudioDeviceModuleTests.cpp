#include "ostra/modules/audio_device/audio_device_impl.h"

#include <gtest/gtest.h>

#include <deque>

#include "Platform/Clock/Clock.h"
#include "ostra/modules/audio_device/audio_device_dummy.h"
#include "ostra/modules/audio_device/audio_device_utility.h"
#include "tests/Support/AudioSignals.h"
#include "tests/Support/TemporaryHome.h"
#include "tests/ostra/modules/audio_device/AudioDeviceTestSupport.h"

namespace ostra {
namespace {

// A platform device that answers as the dummy one, counts what reaches it
// and raises the flags a test sets.
struct CountingDevice : AudioDeviceDummy {
  explicit CountingDevice(bool* destroyed) : destroyed_(destroyed) {}
  ~CountingDevice() override { *destroyed_ = true; }
  int32_t StartPlayout() override {
    ++calls;
    return 0;
  }
  bool Playing() const override {
    ++calls;
    return true;
  }
  int32_t SetPlayoutBuffer(BufferType type, uint16_t sizeMS) override {
    ++calls;
    lastBuffer = {type, sizeMS};
    return 0;
  }
  bool PlayoutWarning() const override { return playWarning; }
  bool RecordingError() const override { return recError; }
  void ClearPlayoutWarning() override { playWarning = false; }
  void ClearRecordingError() override { recError = false; }

  mutable int calls = 0;
  std::pair<int, int> lastBuffer{-1, -1};
  bool playWarning = false;
  bool recError = false;
  bool* destroyed_;
};

class ModuleWithCountingDevice : public AudioDeviceModuleImpl {
 public:
  static ModuleWithCountingDevice* Make(bool* destroyed) {
    auto* module = new ModuleWithCountingDevice(destroyed);
    return static_cast<ModuleWithCountingDevice*>(Finish(module));
  }
  CountingDevice* device = nullptr;

 protected:
  explicit ModuleWithCountingDevice(bool* destroyed) : AudioDeviceModuleImpl(3, kPlatformDefaultAudio), destroyed_(destroyed) {}
  int32_t CreatePlatformSpecificObjects() override {
    device = new CountingDevice(destroyed_);
    SetPlatformObjects(device, new AudioDeviceUtilityDummy);
    return 0;
  }

 private:
  bool* destroyed_;
};

struct RecordingObserver : AudioDeviceObserver {
  void OnErrorIsReported(ErrorCode error) override { errors.push_back(error); }
  void OnWarningIsReported(WarningCode warning) override { warnings.push_back(warning); }
  std::vector<int> errors, warnings;
};

TEST(AudioDeviceModule, OnlyTheDefaultAndDummyLayersHaveADevice) {
  for (AudioLayer layer : {kWindowsWaveAudio, kWindowsCoreAudio, kLinuxAlsaAudio, kLinuxPulseAudio}) {
    EXPECT_EQ(AudioDeviceModuleImpl::Create(1, layer), nullptr) << layer;
    EXPECT_EQ(AudioDeviceModule::Create(1, layer), nullptr) << layer;
  }

  // The interface's own factory, as the engine uses it.
  AudioDeviceModule* dummy = AudioDeviceModule::Create(1, kDummyAudio);
  ASSERT_NE(dummy, nullptr);
  EXPECT_EQ(dummy->Init(), 0);
  EXPECT_TRUE(dummy->Initialized());
  EXPECT_EQ(dummy->InitPlayout(), -1);
  EXPECT_EQ(dummy->StartRecording(), -1);
  EXPECT_FALSE(dummy->Playing());
  EXPECT_EQ(dummy->PlayoutDevices(), -1);
  AudioLayer layer;
  EXPECT_EQ(dummy->ActiveAudioLayer(&layer), -1);
  EXPECT_EQ(dummy->Release(), 0);

  plat::ScopedVirtualClock clock;
  test::SyntheticSession session;
  AudioDeviceModule* onLinux = AudioDeviceModuleImpl::Create(2);
  ASSERT_NE(onLinux, nullptr);
  ASSERT_EQ(onLinux->Init(), 0);
  EXPECT_EQ(onLinux->ActiveAudioLayer(&layer), 0);
  EXPECT_EQ(layer, kPlatformDefaultAudio);
  EXPECT_EQ(onLinux->PlayoutDevices(), 1);
  uint32_t rate = 0;
  EXPECT_EQ(onLinux->PlayoutSampleRate(&rate), 0);
  EXPECT_EQ(rate, 48000u);
  EXPECT_EQ(onLinux->Terminate(), 0);
  EXPECT_EQ(onLinux->AddRef(), 2);
  EXPECT_EQ(onLinux->Release(), 1);
  EXPECT_EQ(onLinux->Release(), 0);
}

TEST(AudioDeviceModule, NothingReachesTheDeviceBeforeInit) {
  bool destroyed = false;
  ModuleWithCountingDevice* module = ModuleWithCountingDevice::Make(&destroyed);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module->StartPlayout(), -1);
  EXPECT_FALSE(module->Playing());
  EXPECT_EQ(module->SetPlayoutBuffer(kAdaptiveBufferSize, 40), -1);
  EXPECT_EQ(module->device->calls, 0);
  ASSERT_EQ(module->Init(), 0);
  EXPECT_EQ(module->StartPlayout(), 0);
  EXPECT_TRUE(module->Playing());
  EXPECT_EQ(module->device->calls, 2);

  char guid[kAdmMaxGuidSize];
  EXPECT_EQ(module->LastError(), 0);
  EXPECT_EQ(module->PlayoutDeviceName(0, nullptr, guid), -1);
  EXPECT_EQ(module->LastError(), 1);

  EXPECT_EQ(module->Release(), 0);
  EXPECT_TRUE(destroyed);
}

TEST(AudioDeviceModule, FixedPlayoutBufferSizesOutsideTenTo250MsNeverReachTheDevice) {
  bool destroyed = false;
  ModuleWithCountingDevice* module = ModuleWithCountingDevice::Make(&destroyed);
  ASSERT_EQ(module->Init(), 0);
  struct Case {
    BufferType type;
    uint16_t ms;
    bool reaches;
  } cases[] = {{kFixedBufferSize, 9, false},    {kFixedBufferSize, 10, true},   {kFixedBufferSize, 250, true},
               {kFixedBufferSize, 251, false},  {kAdaptiveBufferSize, 0, true}, {kAdaptiveBufferSize, 500, true}};
  for (const Case& c : cases) {
    module->device->lastBuffer = {-1, -1};
    int32_t result = module->SetPlayoutBuffer(c.type, c.ms);
    EXPECT_EQ(result, c.reaches ? 0 : -1) << c.type << "/" << c.ms;
    const std::pair<int, int> expected = c.reaches ? std::pair<int, int>(c.type, c.ms) : std::pair<int, int>(-1, -1);
    EXPECT_EQ(module->device->lastBuffer, expected);
  }
  module->Release();
}

TEST(AudioDeviceModule, ProcessTurnsRaisedFlagsIntoObserverCallsOnceASecond) {
  plat::ScopedVirtualClock clock;
  bool destroyed = false;
  ModuleWithCountingDevice* module = ModuleWithCountingDevice::Make(&destroyed);
  ASSERT_EQ(module->Init(), 0);
  // No observer: the flag is cleared and nobody told.
  module->device->playWarning = true;
  EXPECT_EQ(module->Process(), 0);
  EXPECT_FALSE(module->device->playWarning);

  RecordingObserver observer;
  module->RegisterEventObserver(&observer);
  module->device->playWarning = true;
  module->device->recError = true;
  EXPECT_EQ(module->Process(), 0);
  EXPECT_EQ(observer.warnings, (std::vector<int>{AudioDeviceObserver::kPlayoutWarning}));
  EXPECT_EQ(observer.errors, (std::vector<int>{AudioDeviceObserver::kRecordingError}));
  EXPECT_EQ(module->Process(), 0);  // nothing raised since
  EXPECT_EQ(observer.warnings.size(), 1u);

  EXPECT_EQ(module->TimeUntilNextProcess(), 1000);
  plat::VirtualClock::advance(1500 * 1000000LL);
  EXPECT_EQ(module->TimeUntilNextProcess(), -500);
  module->Release();
}

// A voice path in miniature: the transport plays what was recorded, through
// a queue that starts with `kPrefillBlocks` blocks of silence so that the
// capture worker (on real time, every 5 ms) may fall behind the virtual
// clock by a few blocks without the playout running dry.
struct LoopbackTransport : AudioTransport {
  static constexpr size_t kPrefillBlocks = 15;
  LoopbackTransport() : queue(kPrefillBlocks * 480, 0) {}
  int32_t RecordedDataIsAvailable(const void* samples, uint32_t nSamples, uint8_t, uint8_t, uint32_t, uint32_t, int32_t,
                                  uint32_t, uint32_t&) override {
    std::lock_guard<std::mutex> lock(mutex);
    const int16_t* s = static_cast<const int16_t*>(samples);
    queue.insert(queue.end(), s, s + nSamples);
    ++recordedBlocks;
    return 0;
  }
  int32_t NeedMorePlayData(uint32_t nSamples, uint8_t, uint8_t, uint32_t, void* samples,
                           uint32_t& nSamplesOut) override {
    std::lock_guard<std::mutex> lock(mutex);
    int16_t* out = static_cast<int16_t*>(samples);
    if (queue.size() < nSamples) ++dry;
    for (uint32_t i = 0; i < nSamples; ++i) {
      out[i] = queue.empty() ? 0 : queue.front();
      if (!queue.empty()) queue.pop_front();
    }
    ++playBlocks;
    nSamplesOut = nSamples;
    return 0;
  }
  std::mutex mutex;
  std::deque<int16_t> queue;
  std::atomic<int> recordedBlocks{0}, playBlocks{0}, dry{0};
};

TEST(AudioDeviceModuleSynthetic, AMinuteAt48kHzIsSixThousandBlocksAndTheRecordingEqualsTheInjectedAudio) {
  plat::ScopedVirtualClock clock;
  rellix::test::TemporaryFolder dir("rellix-audio");
  plat::WavAudio injected{48000, 1, rellix::test::countingSignal(48000 * 59)};
  ASSERT_EQ(plat::writeWavFile(dir.file("in.wav"), injected), plat::kAudioOk);
  plat::SyntheticAudioDevice::Options options;
  options.inputWavPath = dir.file("in.wav");
  options.outputWavPath = dir.file("out.wav");
  options.jitterMaxNanos = 2000000;
  test::SyntheticSession session(options);

  AudioDeviceModule* module = AudioDeviceModuleImpl::Create(1);
  ASSERT_NE(module, nullptr);
  LoopbackTransport transport;
  RecordingObserver observer;
  module->RegisterAudioCallback(&transport);
  module->RegisterEventObserver(&observer);
  ASSERT_EQ(module->Init(), 0);
  ASSERT_EQ(module->SetPlayoutDevice(0), 0);
  ASSERT_EQ(module->SetRecordingDevice(0), 0);
  ASSERT_EQ(module->InitPlayout(), 0);
  ASSERT_EQ(module->InitRecording(), 0);
  // Both directions start on the same tick of the device's clock.
  ASSERT_EQ(module->StartRecording(), 0);
  ASSERT_EQ(module->StartPlayout(), 0);
  plat::SyntheticAudioDevice* device = session.last;
  ASSERT_NE(device, nullptr);

  const int64_t step = 10000000;  // one period of virtual time
  for (int i = 1; i <= 6000; ++i) {
    plat::VirtualClock::advance(step);
    ASSERT_TRUE(device->waitUntilCaughtUp());
    if (i % 10 == 0) {
      // Let the worker deliver what was captured before going on.
      auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (transport.recordedBlocks < static_cast<int>(device->capturedPeriods()) &&
             std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      ASSERT_EQ(transport.recordedBlocks, static_cast<int>(device->capturedPeriods()));
    }
  }
  EXPECT_NEAR(transport.recordedBlocks.load(), 6000, 1);
  EXPECT_NEAR(transport.playBlocks.load(), 6000, 1);
  EXPECT_EQ(transport.dry, 0);
  module->Process();
  EXPECT_TRUE(observer.warnings.empty());
  EXPECT_TRUE(observer.errors.empty());
  uint16_t playDelay = 0;
  EXPECT_EQ(module->PlayoutDelay(&playDelay), 0);
  EXPECT_EQ(playDelay, 10);
  ASSERT_EQ(module->StopPlayout(), 0);
  ASSERT_EQ(module->StopRecording(), 0);
  ASSERT_EQ(module->Terminate(), 0);
  module->Release();

  plat::WavAudio recorded;
  ASSERT_EQ(plat::readWavFile(dir.file("out.wav"), recorded), plat::kAudioOk);
  ASSERT_GE(recorded.samples.size(), 5999u * 480);
  // Played = captured, kPrefillBlocks blocks later (capture comes before
  // playback within a tick; the worker's lag is absorbed by the prefill).
  const size_t offset = LoopbackTransport::kPrefillBlocks * 480;
  for (size_t i = 0; i < offset; ++i) ASSERT_EQ(recorded.samples[i], 0) << i;
  const size_t compared = std::min(injected.samples.size(), recorded.samples.size() - offset);
  ASSERT_EQ(compared, injected.samples.size());  // all 59 s of it came back
  for (size_t i = 0; i < compared; ++i)
    ASSERT_EQ(recorded.samples[offset + i], injected.samples[i]) << "sample " << i;
}

}  // namespace
}  // namespace ostra
