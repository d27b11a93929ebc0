// The call's media side: the media session's objects (network manager, port
// allocator, session manager and its task, the engines, the media session
// client with its call and session, the speaker monitor) and the receivers
// the media signals reach the call through; beside them the settings of
// every media session (the public STUN host, the media engine a test may
// swap), the audio-session observer that hands route changes to the call,
// the camera capturer given to the media engine, the camera choice, the
// camera's way into the engine, and the main queue's copy of the speaker
// history. KRMTavlos holds one for its life and drives it from its media
// steps; what the media side builds and takes down is its own.
//
// The settings: any thread, set before the first media session. The media
// session's objects belong to the signaling thread, which the media side
// checks at its entry points (Debug builds). The camera choice and the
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
#include "Platform/Dispatch/Affinity.h"

class KRMTavlos;
class KRMTavlosMediaEngine;
class KRMXmppClient;
class KRMCallChangedHandler;
class KRMVideoSessionCallbackHandler;
class SessionCreatedHandler;
class TavloStatsMonitor;

namespace drell_base {
class BasicNetworkManager;
}  // namespace drell_base

namespace vesk {
class XmppClient;
}  // namespace vesk

namespace corvid {
class BasicPortAllocator;
class Call;
class CurrentSpeakerMonitor;
class MediaSessionClient;
class RtpDataEngine;
class Session;
class SessionManager;
class SessionManagerTask;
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

class KRMTavlosMediaSide {
 public:
  // Main queue, with the call: the receivers and the audio-session
  // observer, all reaching the call through `tavlo`. Nothing is connected
  // yet, so no thread is checked.
  explicit KRMTavlosMediaSide(const std::weak_ptr<KRMTavlos>& tavlo);
  ~KRMTavlosMediaSide();
  // Route changes and interruptions stop reaching the call (any thread).
  void stopObservingAudioSession();
  KRMTavlosMediaSide(const KRMTavlosMediaSide&) = delete;
  KRMTavlosMediaSide& operator=(const KRMTavlosMediaSide&) = delete;

  // ---- The media session (signaling thread) ----
  // Builds the session's objects over the XMPP connection and gives the
  // camera's images their engine. False when the channel manager did not
  // start: what was built stays for destroySession().
  bool createSession(vesk::XmppClient* xmpp);
  // Takes the session's objects down (nothing without a session); the
  // session task is aborted only while XMPP is connected.
  void destroySession(bool xmppConnected);
  bool hasSession() const;
  // The call and its focus; null before startCall() and after the call went.
  corvid::Call* startCall();
  corvid::Call* call() const;
  corvid::Session* session() const;
  void setSession(corvid::Session* session);
  // The call lets its session go (the session is deleted under it).
  void forgetSession();
  // The call is going: what watches it lets go, and so do the pointers.
  void forgetCall();
  // An interruption takes the call out of focus and gives it back.
  void setCallFocused(bool focused);
  KRMTavlosMediaEngine* mediaEngine() const;
  corvid::MediaSessionClient* mediaSessionClient() const;
  // Starts or stops the speaker monitor on the call's session.
  void startSpeakerMonitor();
  void stopSpeakerMonitor();
  // What the speaker monitor named last (0: none yet).
  uint32_t lastSpeakerSsrc() const;
  void setLastSpeakerSsrc(uint32_t ssrc);
  // The receivers of the call's media signals.
  TavloStatsMonitor& statsMonitor() const { return *tavloStatsMonitor_; }
  KRMVideoSessionCallbackHandler& videoSessionHandler() const { return *videoSessionHandler_; }

  // Signaling thread, once the call object has gone: takes everything down
  // in the order the media teardown takes it; `xmppClient` says whether the
  // session task may still be aborted.
  void tearDownLeftBehind(const std::shared_ptr<KRMXmppClient>& xmppClient);
  // Whether anything of a media session is left to take down (any thread,
  // from the call's destructor).
  bool hasSessionObjects() const;

  // ---- Across threads ----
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
  std::weak_ptr<KRMTavlos> tavlo_;
  // The media session's objects (signaling thread).
  std::unique_ptr<drell_base::BasicNetworkManager> networkManager_;
  std::unique_ptr<corvid::BasicPortAllocator> portAllocator_;
  std::unique_ptr<corvid::SessionManager> sessionManager_;
  std::unique_ptr<SessionCreatedHandler> sessionCreatedHandler_;
  std::unique_ptr<KRMCallChangedHandler> callChangedHandler_;
  KRMTavlosMediaEngine* mediaEngine_ = nullptr;  // owned by the channel manager
  corvid::RtpDataEngine* dataEngine_ = nullptr;  // owned by the channel manager
  std::unique_ptr<corvid::MediaSessionClient> mediaSessionClient_;
  corvid::SessionManagerTask* sessionManagerTask_ = nullptr;  // owned by the XMPP task tree
  corvid::Call* call_ = nullptr;        // the media session client's
  corvid::Session* session_ = nullptr;  // the session manager's
  std::unique_ptr<corvid::CurrentSpeakerMonitor> currentSpeakerMonitor_;
  uint32_t lastSpeakerSsrc_ = 0;
  // The receivers, made with the call and kept for its life.
  std::unique_ptr<TavloStatsMonitor> tavloStatsMonitor_;
  std::unique_ptr<KRMVideoSessionCallbackHandler> videoSessionHandler_;
  plat::AffinityChecker signalingThreadAffinity_;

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
