// The H.264 plug-ins' tests drive the real encoder and decoder without a
// media session: the encoder's payloads are caught by the base part's send
// override and numbered as RTP packets, the decoder's receiver calls are
// caught by its hooks. Pictures carry their frame number (FramePattern)
// over a square that moves with it. The decoder side runs on the virtual
// clock and is fed at the sender's pace, since the front end does not show
// a stream played much faster than real time.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <set>
#include <vector>

#include "Platform/Camera/FramePattern.h"
#include "Platform/Clock/Clock.h"
#include "Vyr/Utils/VyrLog.h"
#include "Vyr/Video/H264/PlugIn/Client/VyrH264ClientPlugIn.h"
#include "Vyr/Video/H264/PlugIn/Client/VyrH264SvcDecoderPlugIn.h"
#include "Vyr/Video/H264/PlugIn/Client/VyrH264SvcEncoderPlugIn.h"

namespace rellix::test {

using plat::FramePattern;

constexpr int64_t kFrameNanos = VYR_TIME_NANOS_PER_SECOND / 30;

inline VyrYuvImage PatternImage(int w, int h, uint32_t number) {
  VyrYuvImage img;
  EXPECT_TRUE(VyrYuvImageConstruct(&img, w, h, nullptr));
  uint8_t* y = VyrYuvImageGetWritablePlane(&img, VYR_YUV_PLANE_Y);
  FramePattern::Draw(number, y, img.pitch[0], w, h);
  // A square below the number band that moves with the frames.
  const int side = h / 4;
  const int x0 = static_cast<int>((number * 4) % static_cast<uint32_t>(w - side));
  for (int row = h / 2; row < h / 2 + side && row < h; ++row) {
    for (int x = x0; x < x0 + side; ++x) y[row * img.pitch[0] + x] = 200;
  }
  return img;
}

struct WirePacket {
  VyrRtpHeader header;
  std::vector<uint8_t> payload;
  VyrEncoderPacketInfo info;
};

class EncoderHarness {
 public:
  explicit EncoderHarness(const char* name, uint32_t sourceType = 0) {
    VyrH264ClientPlugInInitialize();
    VyrClientSourceDescription source;
    source.ssrc = 1234;
    source.sourceType = sourceType;
    VyrClientFormat media;
    media.name = name;
    media.payloadType = 96;
    media.clockRate = 90000;
    encoder = VyrH264SvcEncoderPlugInGetTable()->construct(source, media, nullptr, this);
    EXPECT_NE(encoder, nullptr);
    encoder->sendOverride = [](VyrEncoder* e, const std::vector<uint8_t>& p, const VyrEncoderPacketInfo& info) {
      auto* self = static_cast<EncoderHarness*>(static_cast<VyrH264SvcEncoderPlugIn*>(e)->userData);
      std::lock_guard<std::mutex> g(self->lock);
      self->timestamp += info.timestampIncrement;
      WirePacket w;
      w.header.payloadType = 96;
      w.header.ssrc = 1234;
      w.header.sequenceNumber = self->sequence++;
      w.header.timestamp = self->timestamp;
      w.header.marker = info.marker;
      w.payload = p;
      w.info = info;
      self->packets.push_back(std::move(w));
      return static_cast<uint32_t>(p.size());
    };
  }
  ~EncoderHarness() {
    if (encoder) VyrEncoderRelease(encoder);
    VyrH264ClientPlugInUninitialize();
  }
  VyrH264SvcEncoderPlugIn* plugIn() { return static_cast<VyrH264SvcEncoderPlugIn*>(encoder); }

  void Configure(uint32_t w, uint32_t h, uint32_t layers) {
    VyrH264EncoderConfig config;
    config.width = w;
    config.height = h;
    ASSERT_TRUE(VyrH264SvcEncoderPlugInSetParams(encoder, config, std::vector<VyrH264LayerConfig>(layers)));
    VyrH264SvcEncoderPlugInSetNumThreads(encoder, 1);
    VyrH264SvcEncoderPlugInSetCodecMode(encoder, 0);
    // Enough rate that the core skips no frame however fast the test runs.
    encoder->ops->setTargetBitRate(encoder, 4000000);
  }
  // Sends the frames first..first+count-1 one frame period apart, waiting
  // for each to be encoded so that none is dropped for its age.
  void Send(int w, int h, uint32_t first, uint32_t count) {
    for (uint32_t n = first; n < first + count; ++n) {
      VyrVideoFrame frame;
      VyrYuvImage img = PatternImage(w, h, n);
      ASSERT_TRUE(VyrVideoFrameConstruct(&frame, img, 1, 1, static_cast<VyrTime>(n) * kFrameNanos, VYR_TIME_INFINITE));
      VyrYuvImageDestruct(&img);
      ASSERT_TRUE(encoder->ops->encode(encoder, frame));
      VyrVideoFrameDestruct(&frame);
      VyrH264SvcEncoderPlugInDrain(encoder);
    }
  }
  std::vector<WirePacket> Take() {
    std::lock_guard<std::mutex> g(lock);
    std::vector<WirePacket> out;
    out.swap(packets);
    return out;
  }

  VyrEncoder* encoder = nullptr;
  std::mutex lock;
  std::vector<WirePacket> packets;
  uint16_t sequence = 1000;
  uint32_t timestamp = 0;
};

class DecoderHarness {
 public:
  explicit DecoderHarness(const char* name, int32_t clockRate = 90000) {
    // A case that moves the clock itself keeps its own.
    if (!plat::Clock::isVirtual()) {
      plat::VirtualClock::install();
      ownsClock_ = true;
    }
    VyrH264ClientPlugInInitialize();
    // VYR_H264_TEST_LOG=4 shows the plug-ins' debug lines when a case fails.
    if (const char* level = std::getenv("VYR_H264_TEST_LOG")) VyrLogSetAllLevels(std::atoi(level));
    VyrClientSourceDescription source;
    source.ssrc = 1234;
    VyrClientFormat media;
    media.name = name;
    media.payloadType = 96;
    media.clockRate = clockRate;
    decoder = VyrH264SvcDecoderPlugInGetTable()->construct(source, media, nullptr, nullptr);
    if (!decoder) return;
    VyrSvcDecoderHooks& h = svc()->hooks;
    h.user = this;
    h.deliver = [](VyrDecoder* d, const VyrVideoFrame& f) {
      auto* self = Of(d);
      const int32_t number = FramePattern::Read(VyrYuvImageGetPlane(f.image, VYR_YUV_PLANE_Y), f.image.pitch[0],
                                                f.image.width, f.image.height);
      std::lock_guard<std::mutex> g(self->lock);
      self->frames.push_back(number);
      self->widths.push_back(f.image.width);
      self->qualities.push_back(f.qualityLevel);
      self->layerSizes.emplace_back();
      for (uint32_t i = 0; i < f.layerCount; ++i) self->layerSizes.back().push_back({f.layers[i].width, f.layers[i].height});
      self->images.emplace_back();
      VyrYuvImageConstructShared(&self->images.back(), f.image);
    };
    h.sendFir = [](VyrDecoder* d) {
      std::lock_guard<std::mutex> g(Of(d)->lock);
      ++Of(d)->firs;
      return true;
    };
    h.clearFir = [](VyrDecoder* d) {
      std::lock_guard<std::mutex> g(Of(d)->lock);
      ++Of(d)->firClears;
      return true;
    };
    h.packetNeeded = [](VyrDecoder* d, uint16_t s) {
      std::lock_guard<std::mutex> g(Of(d)->lock);
      Of(d)->nacked.insert(s);
      Of(d)->nackOrder.push_back(s);
      return true;
    };
    h.packetNotNeeded = [](VyrDecoder* d, uint16_t s) {
      std::lock_guard<std::mutex> g(Of(d)->lock);
      Of(d)->nacked.erase(s);
      return true;
    };
    h.isPacketRequested = [](VyrDecoder* d, uint16_t s) {
      std::lock_guard<std::mutex> g(Of(d)->lock);
      return Of(d)->nacked.count(s) != 0;
    };
    h.elapsedTime = [](VyrDecoder*, uint32_t ts) { return static_cast<VyrTime>(ts) * VYR_TIME_NANOS_PER_SECOND / 90000; };
  }
  ~DecoderHarness() {
    if (decoder) VyrDecoderRelease(decoder);
    for (auto& i : images) VyrYuvImageDestruct(&i);
    VyrH264ClientPlugInUninitialize();
    if (ownsClock_) plat::VirtualClock::uninstall();
  }
  static DecoderHarness* Of(VyrDecoder* d) { return static_cast<DecoderHarness*>(static_cast<VyrSvcDecoder*>(d)->hooks.user); }
  VyrSvcDecoder* svc() { return static_cast<VyrSvcDecoder*>(decoder); }

  // A packet of a newer frame arrives that frame's RTP time after the
  // newest one so far, as the sender spaced them; older ones (repairs,
  // retransmissions) arrive at once.
  void Feed(const WirePacket& p) {
    Pace(p.header.timestamp);
    decoder->ops->processPacket(decoder, p.header, p.payload);
  }
  void Pace(uint32_t timestamp) {
    if (!paceOnTheClock) return;
    const int32_t ahead = static_cast<int32_t>(timestamp - newestTimestamp_);
    if (havePaced_ && ahead > 0) plat::VirtualClock::advance(int64_t{ahead} * VYR_TIME_NANOS_PER_SECOND / 90000);
    if (!havePaced_ || ahead > 0) newestTimestamp_ = timestamp;
    havePaced_ = true;
  }
  // Packets of higher temporal levels expire when they wait too long for
  // their turn, so a burst is handed over one packet at a time, as a link
  // would spread it.
  void Feed(const std::vector<WirePacket>& ps) {
    for (const auto& p : ps) {
      Feed(p);
      Drain();
    }
  }
  void Drain() { VyrSvcDecoderDrain(svc()); }
  std::vector<int32_t> Frames() {
    std::lock_guard<std::mutex> g(lock);
    return frames;
  }

  VyrDecoder* decoder = nullptr;
  std::mutex lock;
  std::vector<int32_t> frames;
  std::vector<int32_t> widths;
  std::vector<uint32_t> qualities;
  std::vector<std::vector<std::pair<uint32_t, uint32_t>>> layerSizes;  // per picture, lowest layer first
  std::vector<VyrYuvImage> images;
  uint32_t firs = 0;
  uint32_t firClears = 0;
  std::set<uint16_t> nacked;
  std::vector<uint16_t> nackOrder;
  bool paceOnTheClock = true;  // off for a case that moves the clock itself

 private:
  bool ownsClock_ = false;
  bool havePaced_ = false;
  uint32_t newestTimestamp_ = 0;
};

// The temporal id and dependency id of a payload as its PACSI or NAL header
// tells them (0, 0 for plain H.264).
inline std::pair<int, int> LayerOf(const std::vector<uint8_t>& p, bool* known = nullptr) {
  std::vector<uint8_t> head;
  const uint8_t type = VyrH264NalType(p[0]);
  if (type == VYR_H264_NAL_STAP_A && p.size() > 3) {
    head.assign(p.begin() + 3, p.end());
  } else if (type == VYR_H264_NAL_FU_A && p.size() > 4) {
    head = {static_cast<uint8_t>((p[0] & 0xE0) | (p[1] & 0x1F)), p[2], p[3], p[4]};
  } else {
    head = p;
  }
  VyrH264LayerIds ids;
  const bool ok = VyrH264NalLayerIds(head.data(), head.size(), &ids);
  if (known) *known = ok;
  return {ids.temporalId, ids.dependencyId};
}

}  // namespace rellix::test
