// The call's media side beyond the fields of the session model: the
// settings of every media session (the public STUN host, the media engine a
// test may swap), the audio-session observer that hands route changes to
// the call, the camera capturer given to the media engine, the camera
// choice, the camera's way into the engine, and the main queue's copy of
// the speaker history.
//
// The settings: any thread, set before the first media session. The state:
// the capturer belongs to the signaling thread; the camera choice and the
// history copy are read on the main queue and written on the signaling
// thread, so they are atomic or behind the history lock. The camera's way
// in is read on the capture queue: the connection state is atomic and the
// engine sits behind its own lock, which the signalling thread takes only
// to set or clear it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Model/Source/Implementation/Tavlos/KRMTavlosCameraSource.h"
#include "Platform/Audio/AudioSession.h"

class KRMTavlos;
class KRMTavlosMediaEngine;

namespace corvid {
class VideoCapturer;
}  // namespace corvid

struct KRMTavlosMediaSettings {
  // The public STUN server's host; its port is kStunPort. Empty: no STUN.
  std::string stunServerHost = "stun.kavora.talk";
  static constexpr int kStunPort = 19302;
  // Makes each media session's engine (owned by the session's channel
  // manager from then on); unset makes the call model's own engine.
  std::function<KRMTavlosMediaEngine*()> mediaEngineFactory;
  // The cameras a call's capturer runs; unset is the machine's.
  KRMTavlosCameraSource cameraSource;
};
void KRMTavlosSetMediaSettings(const KRMTavlosMediaSettings& settings);
KRMTavlosMediaSettings KRMTavlosGetMediaSettings();

// Monitor periods of a media session, in milliseconds.
inline constexpr int kKRMTavloConnectionMonitorPeriodMs = 15000;
inline constexpr int kKRMTavloAudioMonitorPeriodMs = 300;

// Hands the platform's route changes and interruptions to the call while
// the call exists.
class KRMTavlosAudioSessionObserver : public plat::AudioSessionObserver {
 public:
  explicit KRMTavlosAudioSessionObserver(std::weak_ptr<KRMTavlos> tavlo) : tavlo_(std::move(tavlo)) {}
  void audioSessionRouteDidChange(plat::AudioRouteChangeReason reason, const plat::AudioRoute& previousRoute) override;
  void audioSessionInterruption(plat::AudioSessionInterruptionType type, int options) override;

 private:
  std::weak_ptr<KRMTavlos> tavlo_;
};

struct KRMTavlosMediaSide {
  ~KRMTavlosMediaSide();

  std::shared_ptr<KRMTavlosAudioSessionObserver> audioSessionObserver;
  // Given to the media engine as its capturer; goes after the engine.
  std::unique_ptr<corvid::VideoCapturer> cameraCapturer;
  std::atomic<bool> isUsingFrontCamera{true};
  // The call's connection state as the capture queue reads it.
  std::atomic<int32_t> connectionState{0};
  // The camera size the engine's capturer was given (width << 32 | height,
  // 0 before any): the capturer's formats are the signalling thread's, so a
  // new size is set there and images of it wait until it is.
  std::atomic<uint64_t> engineCaptureSize{0};
  static uint64_t packedSize(int32_t width, int32_t height) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(width)) << 32) | static_cast<uint32_t>(height);
  }

  // Runs `provide` with the engine a camera image goes to, while a media
  // session has one; false when there is none.
  template <class Provide>
  bool withOutgoingVideoEngine(Provide provide) {
    std::lock_guard<std::mutex> lock(outgoingVideoLock_);
    if (outgoingVideoEngine_ == nullptr) return false;
    provide(*outgoingVideoEngine_);
    return true;
  }
  void setOutgoingVideoEngine(KRMTavlosMediaEngine* engine) {
    std::lock_guard<std::mutex> lock(outgoingVideoLock_);
    outgoingVideoEngine_ = engine;
    // A new engine's capturer knows no size yet.
    engineCaptureSize = 0;
  }

  // The history's room JIDs as the main queue reads them.
  std::vector<std::string> historyCopy() const {
    std::lock_guard<std::mutex> lock(historyLock_);
    return history_;
  }
  void setHistoryCopy(const std::vector<std::string>& history) {
    std::lock_guard<std::mutex> lock(historyLock_);
    history_ = history;
  }

 private:
  std::mutex outgoingVideoLock_;
  KRMTavlosMediaEngine* outgoingVideoEngine_ = nullptr;  // the channel manager's, under outgoingVideoLock_
  mutable std::mutex historyLock_;
  std::vector<std::string> history_;
};

// The platform's audio-session interruptions as the call takes them.
enum : int32_t {
  kKRMTavloInterruptionEndedShouldResume = 0,
  kKRMTavloInterruptionBegan = 1,
  // Ended without the should-resume option: the call is left.
  kKRMTavloInterruptionEnded = 2,
};
