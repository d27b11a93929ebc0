// An H.263 encoder plug-in made through its table with no sender: its
// payloads are caught by the base's send override, and the test waits for
// the pictures it expects.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "Vyr/Video/H263/PlugIn/Client/VyrH263ClientPlugIn.h"
#include "Vyr/Video/H263/PlugIn/Client/VyrH263EncoderPlugIn.h"

namespace rellix::test {

// Turns an encoder's stream of payloads back into whole pictures for a test to inspect. Send wraps
// an image in a frame and hands it to the encoder, whose payloads arrive in Catch; they gather in
// one open picture until a payload with the marker closes it and wakes WaitForPictures. The lock
// covers both the open and the finished pictures, so payloads may arrive on a different thread
// from the test's.
struct CapturedPayload {
  std::vector<uint8_t> bytes;
  VyrEncoderPacketInfo info;
};

struct CapturedPicture {
  std::vector<CapturedPayload> payloads;
  bool intra() const { return !payloads.empty() && payloads.front().info.intra; }
};

class EncoderCapture {
 public:
  EncoderCapture() {
    EXPECT_TRUE(VyrH263ClientPlugInInitialize());
    VyrClientFormat media{96, "H263", 90000, 1, -1};
    VyrClientSourceDescription source;
    source.ssrc = 0x263;
    // The last argument comes back as the plug-in's userData, which is how the static Catch finds
    // this object.
    encoder = VyrH263EncoderPlugInGetTable()->construct(source, media, nullptr, this);
    EXPECT_NE(encoder, nullptr);
    if (encoder) encoder->sendOverride = &EncoderCapture::Catch;
  }
  ~EncoderCapture() {
    if (encoder) {
      // Stopped and released in the destructor's body, while the lock and lists that Catch uses
      // still exist; the uninitialize balances the constructor's call and comes last.
      encoder->ops->stop(encoder);
      VyrEncoderRelease(encoder);
    }
    VyrH263ClientPlugInUninitialize();
  }

  bool Send(const VyrYuvImage& image, VyrTime elapsed) {
    VyrVideoFrame frame;
    EXPECT_TRUE(VyrVideoFrameConstruct(&frame, image, 1, 1, elapsed, VYR_TIME_INFINITE));
    const bool accepted = encoder->ops->encode(encoder, frame);
    // The frame is gone once this returns, so the encoder has to take what it needs during the
    // encode call.
    VyrVideoFrameDestruct(&frame);
    return accepted;
  }

  // Waits until `count` whole pictures came out (or a minute passed).
  std::vector<CapturedPicture> WaitForPictures(size_t count) {
    std::unique_lock<std::mutex> g(lock_);
    // The condition also covers pictures finished before the wait began. After a timeout the list
    // may be short, so callers must check its size.
    done_.wait_for(g, std::chrono::minutes(1), [&] { return pictures_.size() >= count; });
    return pictures_;
  }
  size_t payloadCount() {
    std::lock_guard<std::mutex> g(lock_);
    // Starts with the open picture, so payloads still waiting for a marker are counted too.
    size_t n = current_.payloads.size();
    for (const auto& p : pictures_) n += p.payloads.size();
    return n;
  }

  VyrEncoder* encoder = nullptr;

 private:
  static uint32_t Catch(VyrEncoder* e, const std::vector<uint8_t>& bytes, const VyrEncoderPacketInfo& info) {
    auto* self = static_cast<EncoderCapture*>(static_cast<VyrH263EncoderPlugIn*>(e)->userData);
    std::lock_guard<std::mutex> g(self->lock_);
    self->current_.payloads.push_back({bytes, info});
    if (info.marker) {
      self->pictures_.push_back(std::move(self->current_));
      // A moved-from picture has no guaranteed content, so the next one starts from a fresh
      // record.
      self->current_ = CapturedPicture{};
      self->done_.notify_all();
    }
    // Reports the whole payload as sent.
    return static_cast<uint32_t>(bytes.size());
  }

  std::mutex lock_;
  std::condition_variable done_;
  CapturedPicture current_;
  std::vector<CapturedPicture> pictures_;
};

}  // namespace rellix::test
