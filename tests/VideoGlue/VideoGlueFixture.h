// The video glue's test parts: a capturer that hands out I420 pictures
// carrying their frame number, a renderer that reads the numbers back, and
// a codec plug-in whose payload is the number read at encoding (or black)
// and whose decoder draws it again.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "Vyr/Client/VyrCodecPlugIn.h"
#include "Vyr/Sdk/VyrFrames.h"
#include "VideoGlue/CorvidVyrVideoFrame.h"
#include "VideoGlue/VyrVideoCodecPlugIns.h"
#include "VideoGlue/VyrVideoMediaChannel.h"
#include "libdrellmobile/media/videocapturer.h"
#include "libdrellmobile/media/videorenderer.h"
#include "Platform/Camera/FramePattern.h"
#include "Platform/Camera/SyntheticCaptureDevice.h"
#include "Platform/Dispatch/Queue.h"

namespace rellix::test {

constexpr int kCaptureWidth = 480;
constexpr int kCaptureHeight = 360;
constexpr int64_t kInterval30 = 33333333;

class PatternCapturer : public corvid::VideoCapturer {
 public:
  PatternCapturer() {
    SetSupportedFormats({corvid::VideoFormat(kCaptureWidth, kCaptureHeight, kInterval30, corvid::kFourccI420)});
  }
  corvid::CaptureState Start(const corvid::VideoFormat& format) override {
    if (fail_start) return corvid::CS_FAILED;
    running_ = true;
    SetCaptureFormat(&format);
    starts++;
    return corvid::CS_RUNNING;
  }
  void Stop() override {
    running_ = false;
    SetCaptureFormat(nullptr);
  }
  bool IsRunning() override { return running_; }
  bool IsScreencast() const override { return false; }
  bool GetPreferredFourccs(std::vector<uint32_t>* fourccs) override {
    *fourccs = preferred;
    return true;
  }
  // One I420 picture with `number` drawn, as the camera would hand it.
  void Deliver(uint32_t number, int width = kCaptureWidth, int height = kCaptureHeight) {
    const int chroma = ((width + 1) / 2) * ((height + 1) / 2);
    std::vector<uint8_t> buffer(static_cast<size_t>(width * height + 2 * chroma), plat::FramePattern::kChroma);
    plat::FramePattern::Draw(number, buffer.data(), width, width, height);
    corvid::CapturedFrame f;
    f.width = width;
    f.height = height;
    f.fourcc = corvid::kFourccI420;
    f.elapsed_time = static_cast<int64_t>(number) * kInterval30;
    f.time_stamp = (static_cast<int64_t>(number) + 1) * kInterval30;
    f.data_size = static_cast<uint32_t>(buffer.size());
    f.data = buffer.data();
    SignalFrameCaptured(this, &f);
  }

  bool fail_start = false;
  int starts = 0;
  std::vector<uint32_t> preferred{corvid::kFourccI420};

 private:
  bool running_ = false;
};

// A capturer over a capture device (the synthetic camera in tests): its
// NV12 pictures become captured frames on the device's queue.
class DeviceCapturer : public corvid::VideoCapturer {
 public:
  explicit DeviceCapturer(plat::CaptureDevice* device) : device_(device) {
    SetSupportedFormats({corvid::VideoFormat(kCaptureWidth, kCaptureHeight, kInterval30, corvid::kFourccNv12)});
  }
  ~DeviceCapturer() override { Stop(); }
  corvid::CaptureState Start(const corvid::VideoFormat& format) override {
    const int result = device_->startCapture(format.width, format.height, queue_, [this](const plat::CameraFrame& f) {
      corvid::CapturedFrame frame;
      frame.width = f.width;
      frame.height = f.height;
      frame.fourcc = corvid::kFourccNv12;
      frame.time_stamp = f.captureTimeNs;
      frame.elapsed_time = f.captureTimeNs;
      frame.data_size = static_cast<uint32_t>(f.size);
      frame.rotation = f.rotationDegrees;
      frame.data = f.data;
      SignalFrameCaptured(this, &frame);
    });
    if (result != plat::kCameraOk) return corvid::CS_FAILED;
    SetCaptureFormat(&format);
    return corvid::CS_RUNNING;
  }
  void Stop() override {
    device_->stopCapture();
    SetCaptureFormat(nullptr);
  }
  bool IsRunning() override { return device_->isCapturing(); }
  bool IsScreencast() const override { return false; }
  bool GetPreferredFourccs(std::vector<uint32_t>* fourccs) override {
    *fourccs = {corvid::kFourccNv12};
    return true;
  }
  // Returns once the frame being handed over has gone into the engine and
  // the camera has set up its next one (both on the capture queue): a test
  // that moves the virtual clock before then has the camera stamp the frame,
  // and schedule the next, against the moved clock.
  void Settle() { plat::dispatchSyncForTesting(queue_, [] {}); }

 private:
  plat::CaptureDevice* device_;
  std::shared_ptr<plat::DispatchQueue> queue_ = plat::DispatchQueue::serialQueueWithLabel("capture");
};

class NumberRenderer : public corvid::VideoRenderer {
 public:
  bool SetSize(int width, int height, int) override {
    std::lock_guard<std::mutex> g(lock);
    sizes.push_back({width, height});
    return true;
  }
  bool RenderFrame(const corvid::VideoFrame* frame) override {
    std::lock_guard<std::mutex> g(lock);
    frame_sizes.push_back({static_cast<int>(frame->GetWidth()), static_cast<int>(frame->GetHeight())});
    numbers.push_back(plat::FramePattern::Read(frame->GetYPlane(), frame->GetYPitch(), static_cast<int>(frame->GetWidth()),
                                         static_cast<int>(frame->GetHeight())));
    changed.notify_all();
    return true;
  }
  // Waits for what the frames report, not for a time.
  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> g(lock);
    return changed.wait_for(g, std::chrono::seconds(30), [&] { return numbers.size() >= count; });
  }
  template <class Pred>
  bool WaitUntil(Pred pred, std::chrono::milliseconds within = std::chrono::seconds(30)) {
    std::unique_lock<std::mutex> g(lock);
    return changed.wait_for(g, within, [&] { return pred(numbers); });
  }
  std::vector<int32_t> Numbers() {
    std::lock_guard<std::mutex> g(lock);
    return numbers;
  }

  std::mutex lock;
  std::condition_variable changed;
  std::vector<int32_t> numbers;
  std::vector<std::pair<int, int>> sizes;
  std::vector<std::pair<int, int>> frame_sizes;
};

// Each target bit rate the session gives a pattern encoder, with when it
// came, so that a test can wait on what the reallocation did.
class TargetLog {
 public:
  static TargetLog& Get() {
    static TargetLog log;
    return log;
  }
  void Add(uint32_t bps) {
    std::lock_guard<std::mutex> g(lock_);
    entries_.push_back({std::chrono::steady_clock::now(), bps});
    changed_.notify_all();
  }
  size_t Count() {
    std::lock_guard<std::mutex> g(lock_);
    return entries_.size();
  }
  // Until an entry after the first `from` answers `pred`; its index, or -1
  // after `within`.
  template <class Pred>
  long WaitFor(size_t from, Pred pred, std::chrono::milliseconds within) {
    std::unique_lock<std::mutex> g(lock_);
    long found = -1;
    changed_.wait_for(g, within, [&] {
      for (size_t i = from; i < entries_.size(); ++i) {
        if (pred(entries_[i].second)) {
          found = static_cast<long>(i);
          return true;
        }
      }
      return false;
    });
    return found;
  }
  std::pair<std::chrono::steady_clock::time_point, uint32_t> At(size_t i) {
    std::lock_guard<std::mutex> g(lock_);
    return entries_.at(i);
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::pair<std::chrono::steady_clock::time_point, uint32_t>> entries_;
};

// The test codec: one packet per frame, the number read at encoding.
struct PatternEncoder : VyrEncoder {};
struct PatternDecoder : VyrDecoder {};

constexpr uint32_t kPatternTicksPerFrame = 3000;
constexpr size_t kPatternPayloadSize = 8;

inline void PutU16(std::vector<uint8_t>* p, size_t at, uint32_t v) {
  (*p)[at] = static_cast<uint8_t>(v >> 8);
  (*p)[at + 1] = static_cast<uint8_t>(v);
}
inline uint32_t GetU16(const std::vector<uint8_t>& p, size_t at) { return uint32_t{p[at]} << 8 | p[at + 1]; }

inline const VyrEncoderPlugIn* PatternEncoderPlugIn() {
  static const VyrEncoderPlugIn table = [] {
    VyrEncoderPlugIn t;
    t.construct = [](const VyrClientSourceDescription&, const VyrClientFormat& media, VyrClientSender* sender,
                     void*) -> VyrEncoder* {
      auto* e = new PatternEncoder;
      VyrEncoderConstruct(e, PatternEncoderPlugIn(), media, sender);
      return e;
    };
    t.destroy = [](VyrEncoder* e) { delete static_cast<PatternEncoder*>(e); };
    t.encode = [](VyrEncoder* e, const VyrVideoFrame& frame) {
      const VyrYuvImage& image = frame.image;
      const int32_t number = plat::FramePattern::Read(VyrYuvImageGetPlane(image, VYR_YUV_PLANE_Y),
                                                image.pitch[VYR_YUV_PLANE_Y], image.width, image.height);
      std::vector<uint8_t> payload(kPatternPayloadSize, 0);
      PutU16(&payload, 0, number == plat::FramePattern::kBlackFrame ? 0xFFFF : static_cast<uint32_t>(number));
      PutU16(&payload, 2, static_cast<uint32_t>(image.width));
      PutU16(&payload, 4, static_cast<uint32_t>(image.height));
      VyrEncoderPacketInfo info;
      info.timestampIncrement = kPatternTicksPerFrame;
      info.marker = true;
      info.captureTime = frame.presentationTime;
      info.cache = true;
      VyrEncoderSendPacket(e, payload, info, true);
      return true;
    };
    t.setTargetBitRate = [](VyrEncoder*, uint32_t bps) { TargetLog::Get().Add(bps); };
    t.nominalBitRate = [](VyrEncoder*) { return 500000u; };
    t.maxBitRate = [](VyrEncoder*) { return 1000000u; };
    t.bitRateRange = [](VyrEncoder*, uint32_t* lo, uint32_t* hi) {
      *lo = 100000;
      *hi = 1000000;
    };
    t.packetCacheSize = [](VyrEncoder*) { return 256u; };
    t.nackNeeded = [](VyrEncoder*, uint16_t) { return true; };
    t.requestIntra = [](VyrEncoder*) {};
    t.wantsRtx = [](const VyrClientFormat&) { return true; };
    return t;
  }();
  return &table;
}

inline const VyrDecoderPlugIn* PatternDecoderPlugIn() {
  static const VyrDecoderPlugIn table = [] {
    VyrDecoderPlugIn t;
    t.construct = [](const VyrClientSourceDescription&, const VyrClientFormat& media, VyrClientReceiver* receiver,
                     void*) -> VyrDecoder* {
      auto* d = new PatternDecoder;
      VyrDecoderConstruct(d, PatternDecoderPlugIn(), media, receiver);
      return d;
    };
    t.destroy = [](VyrDecoder* d) { delete static_cast<PatternDecoder*>(d); };
    t.processPacket = [](VyrDecoder* d, const VyrRtpHeader& h, const std::vector<uint8_t>& p) {
      if (p.size() < kPatternPayloadSize) return;
      const uint32_t number = GetU16(p, 0);
      const int width = static_cast<int>(GetU16(p, 2));
      const int height = static_cast<int>(GetU16(p, 4));
      VyrYuvImage image;
      if (!VyrYuvImageConstruct(&image, width, height, nullptr)) return;
      if (number != 0xFFFF) {
        plat::FramePattern::Draw(number, VyrYuvImageGetWritablePlane(&image, VYR_YUV_PLANE_Y), image.pitch[VYR_YUV_PLANE_Y],
                           width, height);
      }
      VyrVideoFrame frame;
      if (VyrVideoFrameConstruct(&frame, image, 1, 1, 0, static_cast<VyrTime>(h.timestamp))) {
        VyrDecoderDeliverFrame(d, frame);
        VyrVideoFrameDestruct(&frame);
      }
      VyrYuvImageDestruct(&image);
    };
    return t;
  }();
  return &table;
}

// Straight into the peer channel, one packet at a time, in the clear (RTCP
// dropped): for tests of the engine's own path.
class DirectWire : public corvid::MediaChannel::NetworkInterface {
 public:
  explicit DirectWire(corvid::VyrVideoMediaChannel* peer) : peer_(peer) {}
  bool SendPacket(drell_base::Buffer* p) override {
    drell_base::Buffer copy(*p);
    std::lock_guard<std::mutex> g(lock_);
    peer_->OnPacketReceived(&copy);
    return true;
  }
  bool SendRtcp(drell_base::Buffer*) override { return true; }
  int SetOption(SocketType, drell_base::Socket::Option, int) override { return 0; }

 private:
  corvid::VyrVideoMediaChannel* peer_;
  std::mutex lock_;
};

// Puts the pattern codec under the engine's codec names while it lives and
// gives the registry back as it was, so the real codecs an engine's start
// registered are there again for the next case. Make it after the engines'
// Init, which registers the real ones the first time.
class ScopedPatternCodecs {
 public:
  ScopedPatternCodecs() : saved_(corvid::VyrVideoCodecPlugInsAll()) {
    for (const char* name : kNames)
      corvid::VyrVideoCodecPlugInsAdd({name, PatternDecoderPlugIn(), nullptr, PatternEncoderPlugIn(), nullptr});
  }
  ~ScopedPatternCodecs() {
    for (const char* name : kNames) corvid::VyrVideoCodecPlugInsRemove(name);
    for (const corvid::VyrVideoCodecPlugIn& p : saved_) corvid::VyrVideoCodecPlugInsAdd(p);
  }
  ScopedPatternCodecs(const ScopedPatternCodecs&) = delete;
  ScopedPatternCodecs& operator=(const ScopedPatternCodecs&) = delete;

 private:
  static constexpr const char* kNames[] = {"H264-SVC", "H264", "H263"};
  std::vector<corvid::VyrVideoCodecPlugIn> saved_;
};

}  // namespace rellix::test
