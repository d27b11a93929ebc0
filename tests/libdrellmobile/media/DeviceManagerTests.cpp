// The device manager: the audio session's microphone and speaker, the one
// camera, video files by name, maximum formats by pattern, and a watcher
// that decides whether Init succeeds.
#include "libdrellmobile/media/devicemanager.h"

#include <gtest/gtest.h>

#include <fstream>

#include "Platform/Audio/AudioSession.h"
#include "libdrellmobile/media/mediaengine.h"
#include "libdrellmobile/media/videocapturer.h"
#include "tests/Support/TemporaryHome.h"

namespace corvid {
namespace {

// The counts go through pointers to integers in the test, so several watchers can share them and
// they can be read after the manager is gone.
class Watcher : public DeviceWatcher {
 public:
  Watcher(bool start_ok, int* starts, int* stops) : ok_(start_ok), starts_(starts), stops_(stops) {}
  bool Start() override {
    ++*starts_;
    return ok_;
  }
  void Stop() override { ++*stops_; }

 private:
  bool ok_;
  int* starts_;
  int* stops_;
};

// The using-declaration makes set_watcher callable from the tests without changing its access in
// DeviceManager.
class WatchedDeviceManager : public DeviceManager {
 public:
  using DeviceManager::set_watcher;
};

TEST(DeviceManager, AudioDevicesAreTheAudioSessionsRoute) {
  plat::AudioSession& session = plat::AudioSession::sharedInstance();
  const plat::AudioRoute route = session.currentRoute();
  // These are assertions because element 0 of both lists is read below.
  ASSERT_FALSE(route.inputs.empty());
  ASSERT_FALSE(route.outputs.empty());
  DeviceManager dm;
  std::vector<Device> in, out;
  ASSERT_TRUE(dm.GetAudioInputDevices(&in));
  ASSERT_TRUE(dm.GetAudioOutputDevices(&out));
  ASSERT_EQ(route.inputs.size(), in.size());
  EXPECT_EQ(Device(route.inputs[0].portName, "0"), in[0]);
  EXPECT_EQ(Device(route.outputs[0].portName, "0"), out[0]);
  Device d;
  EXPECT_TRUE(dm.GetAudioInputDevice(in[0].name, &d));
  EXPECT_EQ(in[0], d);
  // An empty name yields a placeholder with id -1, not the first entry of the list.
  EXPECT_TRUE(dm.GetAudioInputDevice("", &d)) << "the default device";
  EXPECT_EQ(Device("", "-1"), d);
  EXPECT_FALSE(dm.GetAudioInputDevice("no such device", &d));
  EXPECT_FALSE(dm.GetAudioOutputDevice("camera", &d));
  EXPECT_EQ(AUDIO_RECV | AUDIO_SEND | VIDEO_RECV | VIDEO_SEND, dm.GetCapabilities());
}

TEST(DeviceManager, OneCameraVideoFilesByNameAndMaxFormatsByPattern) {
  DeviceManager dm;
  Device d;
  ASSERT_TRUE(dm.GetVideoCaptureDevice("camera", &d));
  EXPECT_EQ(Device("camera", "1"), d);
  ASSERT_TRUE(dm.GetVideoCaptureDevice("", &d));
  EXPECT_EQ(Device("camera", "1"), d);
  EXPECT_FALSE(dm.GetVideoCaptureDevice("Camera", &d)) << "names are exact";
  rellix::test::TemporaryFolder dir("rellix-devices");
  const std::string file = dir.file("clip.yuv");
  // The temporary stream closes at the end of the statement, so the file exists before the lookup.
  // Its text is no real video: the lookup accepts it all the same.
  std::ofstream(file) << "frames";
  ASSERT_TRUE(dm.GetVideoCaptureDevice(file, &d));
  EXPECT_EQ(Device(file, "video-file:" + file), d);
  EXPECT_FALSE(dm.GetVideoCaptureDevice(dir.file("missing.yuv"), &d));
  // Being listed is not enough to be opened: the camera is found by name, yet no capturer is made
  // for it here.
  EXPECT_EQ(nullptr, dm.CreateVideoCapturer(Device("camera", "1")));
  std::vector<Device> windows;
  EXPECT_FALSE(dm.GetWindows(&windows));
  EXPECT_FALSE(dm.GetDesktops(&windows));

  VideoFormat f;
  EXPECT_TRUE(dm.GetMaxFormat(Device("camera", "1"), &f));
  EXPECT_EQ(VideoFormat(640, 480, 33333333, kFourccI420), f);
  const VideoFormat small(320, 240, 66666666, kFourccI420);
  dm.SetVideoCaptureDeviceMaxFormat("cam*", small);
  EXPECT_TRUE(dm.GetMaxFormat(Device("CAMERA", "1"), &f));
  EXPECT_EQ(small, f) << "patterns ignore case";
  // The pattern has to match from the start of the name, so "webcam" misses "cam*" and gets the
  // default 640 wide format.
  EXPECT_TRUE(dm.GetMaxFormat(Device("webcam", "2"), &f));
  EXPECT_EQ(640, f.width);
  dm.ClearVideoCaptureDeviceMaxFormat("cam*");
  EXPECT_TRUE(dm.GetMaxFormat(Device("camera", "1"), &f));
  EXPECT_EQ(640, f.width);
}

TEST(DeviceManager, InitFollowsTheWatcher) {
  int starts = 0, stops = 0;
  {
    // The inner block destroys the manager before `stops` is checked.
    WatchedDeviceManager dm;
    EXPECT_TRUE(dm.Init()) << "nothing to watch";
    // Needed because an Init on an initialized manager starts nothing, so the watcher set next
    // would never be tried.
    dm.Terminate();
    dm.set_watcher(new Watcher(false, &starts, &stops));
    EXPECT_FALSE(dm.Init());
    EXPECT_FALSE(dm.initialized());
    dm.set_watcher(new Watcher(true, &starts, &stops));
    EXPECT_TRUE(dm.Init());
    EXPECT_TRUE(dm.Init());
    // One failed start plus one successful start; the third call adds none.
    EXPECT_EQ(2, starts) << "a second Init starts nothing";
  }
  // One stop against two starts: the watcher whose Start failed is not stopped.
  EXPECT_EQ(1, stops) << "destruction terminates";
}

}  // namespace
}  // namespace corvid
