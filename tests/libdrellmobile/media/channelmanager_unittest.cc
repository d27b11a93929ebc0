// The channel manager over the fake media engine: Init and Terminate, channel
// creation and destruction on its worker by synchronous messages, the
// settings it stores or refuses, the capability lists and the capture-state
// relay to the thread that made it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "libdrellmobile/media/capturemanager.h"
#include "libdrellmobile/media/datachannel.h"
#include "libdrellmobile/media/rtpdataengine.h"
#include "libdrellmobile/media/voicechannel.h"
#include "tests/libdrellmobile/media/callfixture.h"

namespace calltest {
namespace {

using corvid::ChannelManager;

// Records the thread each channel creation ran on.
class ThreadNotingEngine : public FakeMediaEngine {
 public:
  // The thread is noted before the base class runs, so an attempt is recorded whatever the base
  // call returns.
  corvid::VoiceMediaChannel* CreateChannel() override {
    threads.push_back(drell_base::Thread::Current());
    return FakeMediaEngine::CreateChannel();
  }
  std::vector<drell_base::Thread*> threads;
};

// Gives each test a session manager with one session on the virtual network, but no channel
// manager: a test builds that through Make, because the worker thread differs between tests and
// some settings must be tried before Init.
class ChannelManagerTest : public ::testing::Test {
 protected:
  ChannelManagerTest() : thread_(&ss_) {
    networks_.AddInterface("eth0", "10.0.0.1");
    allocator_ = std::make_unique<corvid::BasicPortAllocator>(&networks_, drell_base::SocketAddress(),
                                                              drell_base::SocketAddress(), drell_base::SocketAddress(),
                                                              drell_base::SocketAddress());
    allocator_->set_flags(kHostOnly);
    manager_ = std::make_unique<corvid::SessionManager>(allocator_.get(), &thread_);
    session_ = manager_->CreateSession(kAlice, corvid::NS_JINGLE_RTP);
  }
  // The channel manager goes first because its channels were made on session_, which the session
  // manager created.
  ~ChannelManagerTest() override {
    channel_manager_.reset();
    manager_.reset();
  }

  // Builds a channel manager on the given worker without calling Init. A repeated call replaces
  // the previous manager, so pointers from an earlier Make must not be used afterwards, and
  // engine_ then refers to a new engine whose counters start afresh.
  ChannelManager* Make(drell_base::Thread* worker) {
    engine_ = new ThreadNotingEngine();
    channel_manager_ = std::make_unique<ChannelManager>(engine_, new corvid::RtpDataEngine(),
                                                        new corvid::DeviceManager(), new corvid::CaptureManager(),
                                                        worker);
    return channel_manager_.get();
  }

  plat::ScopedVirtualClock clock_;
  rellix::test::VirtualSocketServer ss_;
  RunningThread thread_;
  rellix::test::ScopedCurrentThread current_{&thread_};
  rellix::test::FakeNetworkManager networks_;
  std::unique_ptr<corvid::BasicPortAllocator> allocator_;
  std::unique_ptr<corvid::SessionManager> manager_;
  corvid::Session* session_ = nullptr;
  // Borrowed: the channel manager owns the engine, so this must not be read after channel_manager_
  // is reset.
  ThreadNotingEngine* engine_ = nullptr;
  std::unique_ptr<ChannelManager> channel_manager_;
};

TEST_F(ChannelManagerTest, InitOnceWithAStartedWorkerAndAWorkingEngine) {
  // A local that the fixture's manager points at; the next Make drops that manager before this
  // thread leaves scope.
  drell_base::Thread unstarted;
  ChannelManager* cm = Make(&unstarted);
  EXPECT_FALSE(cm->Init());
  // Zero shows that Init gave up on the worker before it reached the engine.
  EXPECT_EQ(engine_->inits, 0);
  EXPECT_EQ(cm->CreateVoiceChannel(session_, corvid::CN_AUDIO, false), nullptr);
  EXPECT_EQ(engine_->voice_creates, 0);

  cm = Make(&thread_);
  engine_->init_result = false;
  EXPECT_FALSE(cm->Init());
  EXPECT_FALSE(cm->initialized());

  cm = Make(&thread_);
  EXPECT_TRUE(cm->Init());
  // The second Init reports false although the manager is initialized, and the count of one below
  // shows it did not reach the engine again.
  EXPECT_FALSE(cm->Init());
  EXPECT_EQ(engine_->inits, 1);
  // The stored options went down once, in their order.
  EXPECT_EQ(engine_->calls, (std::vector<std::string>{"options 15", "delay 0", "devices"}));
}

TEST_F(ChannelManagerTest, ChannelsAreMadeAndDeletedOnTheWorker) {
  // A real second thread, unlike in the other tests, so the recorded thread can tell the worker
  // from the caller.
  drell_base::Thread worker;
  ASSERT_TRUE(worker.Start());
  ChannelManager* cm = Make(&worker);
  ASSERT_TRUE(cm->Init());
  corvid::VoiceChannel* first = cm->CreateVoiceChannel(session_, corvid::CN_AUDIO, false);
  corvid::VoiceChannel* second = cm->CreateVoiceChannel(session_, "audio-2", false);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(engine_->threads, (std::vector<drell_base::Thread*>{&worker, &worker}));
  EXPECT_EQ(cm->voice_channel_count(), 2u);

  cm->DestroyVoiceChannel(nullptr);
  cm->DestroyVoiceChannel(first);
  EXPECT_EQ(cm->voice_channel_count(), 1u);
  EXPECT_EQ(engine_->voice_channels.size(), 1u);
  cm->DestroyVoiceChannel(first);  // gone already: no second delete
  EXPECT_EQ(cm->voice_channel_count(), 1u);

  // A creation the engine refuses must yield null and leave no entry behind, so the count stays at
  // the one surviving channel.
  engine_->refuse_voice = true;
  EXPECT_EQ(cm->CreateVoiceChannel(session_, "audio-3", false), nullptr);
  EXPECT_EQ(cm->voice_channel_count(), 1u);
  // The manager still holds the second channel and deletes channels by synchronous messages to the
  // worker, so it has to go while the worker is running and before that local is destroyed.
  channel_manager_.reset();
  worker.Stop();
}

TEST_F(ChannelManagerTest, TerminateTakesVoiceChannelsAndLeavesDataChannels) {
  ChannelManager* cm = Make(&thread_);
  ASSERT_TRUE(cm->Init());
  ASSERT_NE(cm->CreateVoiceChannel(session_, corvid::CN_AUDIO, false), nullptr);
  ASSERT_NE(cm->CreateDataChannel(session_, corvid::CN_DATA, false), nullptr);
  cm->Terminate();
  EXPECT_FALSE(cm->initialized());
  EXPECT_EQ(engine_->terminates, 1);
  EXPECT_EQ(cm->voice_channel_count(), 0u);
  EXPECT_EQ(engine_->voice_channels.size(), 0u);
  EXPECT_EQ(cm->data_channel_count(), 1u);
  EXPECT_EQ(cm->CreateVoiceChannel(session_, corvid::CN_AUDIO, false), nullptr);
  // A repeated Terminate must stop short of the engine, hence the count still being one.
  cm->Terminate();
  EXPECT_EQ(engine_->terminates, 1);
}

TEST_F(ChannelManagerTest, AudioSettingsAreStoredOnlyWhenTheyTookEffect) {
  ChannelManager* cm = Make(&thread_);
  // The names of the route's own devices.
  corvid::DeviceManager devices;
  // Settings are checked against device names, so the accepted cases need names that a device
  // manager really lists.
  std::vector<corvid::Device> inputs;
  std::vector<corvid::Device> outputs;
  devices.GetAudioInputDevices(&inputs);
  devices.GetAudioOutputDevices(&outputs);
  ASSERT_FALSE(inputs.empty());
  ASSERT_FALSE(outputs.empty());
  const std::string mic = inputs[0].name;
  const std::string speaker = outputs[0].name;
  // Before Init they are only stored.
  EXPECT_TRUE(cm->SetAudioOptions(mic, speaker, 7, 20));
  EXPECT_TRUE(engine_->calls.empty());
  ASSERT_TRUE(cm->Init());
  EXPECT_EQ(engine_->calls, (std::vector<std::string>{"options 7", "delay 20", "devices"}));

  struct Case {
    const char* name;
    std::string in;
    std::string out;
    bool delay_works;
    bool result;
  };
  const Case cases[] = {
      {"unknown input", "nonesuch", speaker, true, false},
      {"unknown output", mic, "nonesuch", true, false},
      {"the engine refuses a step", mic, speaker, false, false},
      {"taken", "", "", true, true},
  };
  // Incremented before each call, so the four cases ask for options 9, 10, 11 and 12. The three
  // refused ones must leave the 7 stored before Init, and only the last moves it, to 12; likewise
  // the delay stays 20 until the last case makes it 5.
  int opts = 8;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine_->delay_result = c.delay_works;
    const int before = cm->audio_options();
    EXPECT_EQ(cm->SetAudioOptions(c.in, c.out, ++opts, 5), c.result);
    EXPECT_EQ(cm->audio_options(), c.result ? opts : before);
    EXPECT_EQ(cm->audio_delay_offset(), c.result ? 5 : 20);
  }
}

TEST_F(ChannelManagerTest, CapabilitiesComeFromTheEnginesWithoutRetransmission) {
  ChannelManager* cm = Make(&thread_);
  // Starts with a stale entry to show that the getter replaces the list instead of appending: two
  // codecs come back and "old" is not among them.
  std::vector<corvid::VideoCodec> video{corvid::VideoCodec(1, "old", 0, 0, 0, 0)};
  cm->GetSupportedVideoCodecs(&video);
  ASSERT_EQ(video.size(), 2u);
  EXPECT_EQ(video[0].name, "VP8");
  EXPECT_EQ(video[1].name, "red");
  std::vector<corvid::AudioCodec> audio{corvid::AudioCodec()};
  cm->GetSupportedAudioCodecs(&audio);
  EXPECT_EQ(audio, engine_->audio_codecs());
  std::vector<corvid::DataCodec> data;
  cm->GetSupportedDataCodecs(&data);
  ASSERT_FALSE(data.empty());
  EXPECT_EQ(data[0].name, "kavora-data");
}

// Keeps each state together with the thread its slot ran on, at matching indexes, so a test can
// check where the signal was delivered.
class CaptureStates : public sigslot::has_slots<> {
 public:
  void On(corvid::VideoCapturer*, corvid::CaptureState state) {
    states.push_back(state);
    threads.push_back(drell_base::Thread::Current());
  }
  std::vector<corvid::CaptureState> states;
  std::vector<drell_base::Thread*> threads;
};

TEST_F(ChannelManagerTest, CaptureStatesReachTheMainThreadOnly) {
  ChannelManager* cm = Make(&thread_);
  CaptureStates seen;
  cm->SignalVideoCaptureStateChange.connect(&seen, &CaptureStates::On);
  // Raised from a foreign thread and joined before anything is checked, so an empty record
  // afterwards means the state was queued, not delivered on the capturing thread.
  std::thread capturer([this] { engine_->SignalVideoCaptureStateChange()(nullptr, corvid::CS_RUNNING); });
  capturer.join();
  EXPECT_TRUE(seen.states.empty());
  // Handles the queued relay on this thread, which is where the slot then runs.
  thread_.ProcessMessages(0);
  EXPECT_EQ(seen.states, std::vector<corvid::CaptureState>{corvid::CS_RUNNING});
  EXPECT_EQ(seen.threads, std::vector<drell_base::Thread*>{&thread_});

  // A relay still queued when the manager goes is dropped with it.
  engine_->SignalVideoCaptureStateChange()(nullptr, corvid::CS_STOPPED);
  channel_manager_.reset();
  thread_.ProcessMessages(0);
  // Still one: the stop was raised on the main thread itself, yet it was queued too, since a
  // direct call would have made this two.
  EXPECT_EQ(seen.states.size(), 1u);
}

TEST_F(ChannelManagerTest, CameraAndRendererSettings) {
  ChannelManager* cm = Make(&thread_);
  EXPECT_FALSE(cm->SetVideoCapture(true));  // not initialized: nothing to send to
  EXPECT_FALSE(cm->SetCaptureDevice("nonesuch"));
  EXPECT_EQ(cm->camera_device(), corvid::DeviceManager::kCameraName);  // the default, as none was set
  ASSERT_TRUE(cm->Init());
  EXPECT_TRUE(cm->SetCaptureDevice(corvid::DeviceManager::kCameraName));
  EXPECT_TRUE(cm->SetVideoCapture(true));
  // From here the engine refuses capture changes, and the manager has to pass that failure on to
  // its caller.
  engine_->capture_result = false;
  EXPECT_FALSE(cm->SetVideoCapture(false));
  // Null is a valid argument that detaches the renderer; it is still forwarded, as the engine's
  // last logged call shows.
  EXPECT_TRUE(cm->SetLocalRenderer(nullptr));
  EXPECT_EQ(engine_->calls.back(), "no renderer");
}

}  // namespace
}  // namespace calltest
