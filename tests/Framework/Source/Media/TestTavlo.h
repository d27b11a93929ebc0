// A stand-in call for the video tiles until the call model delivers real
// ones: participants whose state a test sets, a record of the video
// requests made of it, and a frame source that builds I420 frames with
// chosen pitches (padding filled with a marker byte, so that padding
// drawn by mistake shows).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Model/Source/Implementation/KRMTavlo.h"

namespace rellix::test {

// The two flags are atomic, so a test can flip them while another thread reads them. The person is
// a plain pointer and has no such protection.
class TestParticipant : public KRMTavloParticipant {
 public:
  explicit TestParticipant(std::string name) : name_(std::move(name)) {}
  std::shared_ptr<KRMPerson> person() const override { return person_; }
  void setPerson(std::shared_ptr<KRMPerson> person) { person_ = std::move(person); }
  bool isReceivingVideo() const override { return receiving_; }
  bool isReceivingAudio() const override { return true; }
  bool isBlocked() const override { return blocked_; }
  void setReceivingVideo(bool on) { receiving_ = on; }
  void setBlocked(bool on) { blocked_ = on; }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  std::shared_ptr<KRMPerson> person_;  // set before frames flow
  std::atomic<bool> receiving_{true};
  std::atomic<bool> blocked_{false};
};

class TestTavlo : public KRMTavlo {
 public:
  // Fields that a kind has no use for stay zero or null: an "update" names no speaker, and a
  // "stop" carries a participant with zeros for the rest.
  struct Request {
    std::string kind;  // "index", "participant", "update", "stop"
    uint32_t speakerIndex = 0, width = 0, height = 0, frameRate = 0;
    std::shared_ptr<KRMTavloParticipant> participant;
  };

  // The constructor is private, which rules out std::make_shared, so the object is created with
  // new inside the class. Outside code gets an instance through here, already owned by a
  // shared_ptr.
  static std::shared_ptr<TestTavlo> make() { return std::shared_ptr<TestTavlo>(new TestTavlo()); }

  int32_t connectionState() const override { return state_; }
  void setConnectionState(int32_t state) { state_ = state; }
  std::shared_ptr<KRMTavloParticipant> selfParticipant() const override { return self_; }
  void setSelfParticipant(std::shared_ptr<KRMTavloParticipant> self) { self_ = std::move(self); }
  bool isUsingFrontCamera() const override { return front_; }  // atomic: also read on the frame thread
  void setUsingFrontCamera(bool front) { front_ = front; }
  // An index past the end gives null: with two speakers, index 2 has no participant. The pointer
  // is copied under the lock, so it stays valid if setSpeakers replaces the list right after.
  std::shared_ptr<KRMTavloParticipant> participantForSpeakerIndex(uint32_t index) const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return index < speakers_.size() ? speakers_[index] : nullptr;
  }
  // Replaces the whole list and tells nobody. A test that wants a tile to notice calls
  // tavlo_changedCurrentSpeaker on it afterwards.
  void setSpeakers(std::vector<std::shared_ptr<KRMTavloParticipant>> speakers) {
    std::lock_guard<std::mutex> lock(mutex_);
    speakers_ = std::move(speakers);
  }

  void startIncomingVideoForSpeakerIndex_preferredWidth_preferredHeight_preferredFrameRate_observer(
      uint32_t speakerIndex, uint32_t width, uint32_t height, uint32_t frameRate,
      const std::shared_ptr<KRMTavloIncomingVideoObserver>&) override {
    // The request is noted and the observer dropped, so no frames follow from it. Tests push
    // frames into the proxy themselves.
    requests.push_back(Request{"index", speakerIndex, width, height, frameRate, nullptr});
  }
  void startIncomingVideoForParticipant_preferredWidth_preferredHeight_preferredFrameRate_observer(
      const std::shared_ptr<KRMTavloParticipant>& participant, uint32_t width, uint32_t height, uint32_t frameRate,
      const std::shared_ptr<KRMTavloIncomingVideoObserver>&) override {
    requests.push_back(Request{"participant", 0, width, height, frameRate, participant});
  }
  void updatePreferredWidth_preferredHeight_preferredFrameRate_observer(
      uint32_t width, uint32_t height, uint32_t frameRate, const std::shared_ptr<KRMTavloIncomingVideoObserver>&) override {
    requests.push_back(Request{"update", 0, width, height, frameRate, nullptr});
  }
  void stopIncomingVideoForParticipant_observer(const std::shared_ptr<KRMTavloParticipant>& participant,
                                                const std::shared_ptr<KRMTavloIncomingVideoObserver>&) override {
    requests.push_back(Request{"stop", 0, 0, 0, 0, participant});
  }

  // Kept in call order, so requests.back() is the latest one. Check that the list is not empty
  // before using it.
  std::vector<Request> requests;

 private:
  TestTavlo() = default;
  // Mutable because the const lookup participantForSpeakerIndex has to lock it too.
  mutable std::mutex mutex_;
  // Connected from the start; a test about waiting for the connection has to set another state
  // first.
  int32_t state_ = KRMTavloConnectionStateMediaConnected;
  std::shared_ptr<KRMTavloParticipant> self_;  // set before frames flow
  std::atomic<bool> front_{true};
  std::vector<std::shared_ptr<KRMTavloParticipant>> speakers_;
};

// The samples of a frame, as functions of the plane's column and row.
struct FramePattern {
  // u and v get chroma coordinates, half the luma ones: for a 64 × 32 frame x runs from 0 to 31
  // and y from 0 to 15.
  std::function<uint8_t(int x, int y)> y, u, v;
};

inline constexpr uint8_t kPaddingMarker = 0xEE;

// Pitches are bytes per row and must be at least the plane's width, or the rows would overlap and
// the last one could run past the buffer. Odd sizes lose their last chroma column or row, as the
// halves are rounded down.
inline std::shared_ptr<KRMTavloIncomingVideoFrame> makeTestFrame(int width, int height, int yPitch, int uPitch,
                                                                 int vPitch, const FramePattern& pattern) {
  auto plane = [](int w, int h, int pitch, const std::function<uint8_t(int, int)>& f) {
    // The marker fills the whole plane first, and the pattern then overwrites the first w bytes of
    // a row. With width 640 and pitch 704, bytes 640 to 703 keep the marker.
    std::vector<uint8_t> bytes(static_cast<size_t>(pitch) * static_cast<size_t>(h), kPaddingMarker);
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c) bytes[static_cast<size_t>(r * pitch + c)] = f(c, r);
    return bytes;
  };
  return KRMTavloIncomingVideoFrame::frameWithWidth_height_planes(
      static_cast<uint32_t>(width), static_cast<uint32_t>(height), plane(width, height, yPitch, pattern.y), yPitch,
      plane(width / 2, height / 2, uPitch, pattern.u), uPitch, plane(width / 2, height / 2, vPitch, pattern.v), vPitch);
}

// A frame of one colour.
inline std::shared_ptr<KRMTavloIncomingVideoFrame> makeFlatFrame(int width, int height, uint8_t y, uint8_t u,
                                                                 uint8_t v) {
  // The pitches equal the row widths, so for even widths the planes hold no marker bytes.
  return makeTestFrame(width, height, width, width / 2, width / 2,
                       FramePattern{[y](int, int) { return y; }, [u](int, int) { return u; },
                                    [v](int, int) { return v; }});
}

}  // namespace rellix::test
