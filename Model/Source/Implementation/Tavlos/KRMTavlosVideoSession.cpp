// The call's media session: built once the call is in its room (port
// allocator, session manager over the XMPP connection, the media engine and
// the media session client with the call), followed to "connected" or to an
// error, and torn down again; outgoing audio and video, interruptions, the
// audio route and the media engine's one-time set-up.
#include <mutex>

#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRMResultCodes.h"
#include "Common/Source/KRCLogLine.h"
#include "Model/Source/Implementation/Analytics/KRMAnalytics.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlos.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlosBridges.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlosDeviceManager.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlosLocalVideoCapturer.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlosMediaEngine.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlosMediaSide.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlosVideoStreams.h"
#include "Model/Source/Implementation/Xmpp/KRMXmppClient.h"
#include "libdrellmobile/base/network.h"
#include "libdrellmobile/media/channelmanager.h"
#include "libdrellmobile/media/currentspeakermonitor.h"
#include "libdrellmobile/media/mediasessionclient.h"
#include "libdrellmobile/media/rtpdataengine.h"
#include "libdrellmobile/p2p/basicportallocator.h"
#include "libdrellmobile/session/sessionmanager.h"
#include "libdrellmobile/session/sessionmanagertask.h"
#include "libdrellmobile/xmpp/xmppclient.h"

namespace {

std::shared_ptr<KRCAsyncQueues> queues() { return KRCSharedAsyncQueues(); }

// The platform's answer when the session cannot be deactivated because
// others still use it: the four characters "!act".
constexpr int kAudioSessionBusyCode = 0x21616374;

// 0 the built-in speaker, 1 any other output; none without an output.
std::optional<int32_t> routeOf(const plat::AudioRoute& route) {
  if (route.outputs.empty()) return std::nullopt;
  return route.outputs.front().portType == plat::kAudioPortBuiltInSpeaker ? 0 : 1;
}

}  // namespace

// ---- Set-up ----

void KRMTavlos::initializeMediaEngine() {
  static std::once_flag once;
  std::call_once(once, [] { KRMTavlosMediaEngine::RegisterDefaultFormats(); });
}

void KRMTavlos::createMediaBridges() { mediaSide_ = std::make_shared<KRMTavlosMediaSide>(weakSelf()); }

bool KRMTavlos::isUsingFrontCamera() const { return !mediaSide_ || mediaSide_->isUsingFrontCamera.load(); }

void KRMTavlos::setIsUsingFrontCamera(bool useFrontCamera) {
  if (mediaSide_) mediaSide_->isUsingFrontCamera = useFrontCamera;
  // The capturer is the signalling thread's.
  std::weak_ptr<KRMTavlos> weak = weakSelf();
  queues()->dispatchOnSignalingThread([weak, useFrontCamera] {
    auto tavlo = weak.lock();
    if (tavlo && tavlo->videoCapturer_) tavlo->videoCapturer_->setIsUsingFrontCamera(useFrontCamera);
  });
}

std::shared_ptr<KRMTavlosLocalVideoCapturer> KRMTavlos::localVideoCapturer() const {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  return videoCapturer_;
}

// ---- Public hops (main queue) ----

namespace {

// Runs a step of the call on the signaling thread while the call exists.
template <class Step>
void hop(const std::weak_ptr<KRMTavlos>& weak, Step step) {
  queues()->dispatchOnSignalingThread([weak, step] {
    if (auto tavlo = weak.lock()) step(*tavlo);
  });
}

}  // namespace

void KRMTavlos::startMediaConnection() {
  hop(weakSelf(), [](KRMTavlos& t) { t.sigStartMediaConnection(); });
}
void KRMTavlos::stopMediaConnection() {
  hop(weakSelf(), [](KRMTavlos& t) { t.sigStopMediaConnection(); });
}
void KRMTavlos::startOutgoingAudio() {
  hop(weakSelf(), [](KRMTavlos& t) { t.sigStartOutgoingAudio(); });
}
void KRMTavlos::stopOutgoingAudio() {
  hop(weakSelf(), [](KRMTavlos& t) { t.sigStopOutgoingAudio(); });
}
void KRMTavlos::startOutgoingVideo() {
  isVideoEnabled_ = true;
  hop(weakSelf(), [](KRMTavlos& t) { t.sigStartOutgoingVideo(); });
}
void KRMTavlos::stopOutgoingVideo() {
  hop(weakSelf(), [](KRMTavlos& t) { t.sigStopOutgoingVideo(); });
}
void KRMTavlos::startInterruption() {
  hop(weakSelf(), [](KRMTavlos& t) { t.sigStartInterruption(); });
}
void KRMTavlos::endInterruption() {
  hop(weakSelf(), [](KRMTavlos& t) { t.sigEndInterruption(); });
}

// ---- Building and tearing down ----

void KRMTavlos::createMediaSession() {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  const bool started = media().createSession(xmppClient_->veskXmppClient());
  initializeCurrentAudioRoute();
  if (!started) {
    // The call is still in state 2, where stopping the media does nothing:
    // what was built goes here, before the call ends.
    destroyMediaSession();
    didDisconnectWithResultCode_errorMessage(KRMResultCodeGenericFailure, "");
  }
}

void KRMTavlos::destroyMediaSession() {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  media().destroySession(isXmppConnected());
}

void KRMTavlos::sigStartMediaConnection() {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  if (sigConnectionState_ != KRMTavloConnectionStateInRoom || !isXmppConnected()) return;
  auto strong = self();
  startMediaConnectionTimeoutTaskId_ = queues()->dispatchAfterDelay_onSignalingThread(
      KRMTavlosGetTimings().mediaStartTimeoutSeconds, [strong] { strong->videoSessionHadStartError(4); });
  createMediaSession();
  // A channel manager that failed to start has ended the call already.
  if (sigConnectionState_ != KRMTavloConnectionStateInRoom || !media().hasSession()) return;

  corvid::Call* call = media().startCall();
  corvid::CallOptions options;
  options.has_audio = true;
  options.has_video = true;
  options.has_data = false;
  options.is_muc = true;
  options.rtcp_mux_enabled = true;
  options.bundle_enabled = false;
  options.video_bandwidth = corvid::kAutoBandwidth;
  options.data_bandwidth = 30720;
  options.transport_options.ice_restart = false;
  corvid::Session* session =
      call->InitiateSession(tavloVeskJid_.BareJid(), xmppClient_->veskXmppClient()->jid(), options);
  media().setSession(session);
  if (session == nullptr) {
    // The call could not give the session its channels and ended it before
    // anything went out: end the call with a code rather than wait for the
    // media start timeout in "connecting". The call is still in state 2,
    // where stopping the media does nothing: what was built goes here, or a
    // later start would build over it.
    KRCLogFailure("Video Session error: %d", 11);
    destroyMediaSession();
    didDisconnectWithResultCode_errorMessage(11, "");
    return;
  }

  if (auto client = userClient()) {
    if (auto analytics = client->modelAnalytics()) {
      analytics->createTavloLogWithSessionId_startTime(
          session->id(), sigTavloStartTime_ ? sigTavloStartTime_->timeIntervalSince1970() : 0.0);
    }
  }
  call->StartConnectionMonitor(session, kKRMTavloConnectionMonitorPeriodMs);
  call->SignalConnectionMonitor.connect(&media().statsMonitor(), &TavloStatsMonitor::OnVoiceConnectionMonitor);
  call->SignalVideoConnectionMonitor.connect(&media().statsMonitor(), &TavloStatsMonitor::OnVideoConnectionMonitor);
  // The session starts muted: sending begins with startOutgoingAudio and
  // startOutgoingVideo.
  muteAudio(true);
  muteVideo(true);
  call->StartAudioMonitor(session, kKRMTavloAudioMonitorPeriodMs);
  call->SignalAudioMonitor.connect(&media().videoSessionHandler(), &KRMVideoSessionCallbackHandler::OnAudioMonitor);
  media().startSpeakerMonitor();
  setSigConnectionState(KRMTavloConnectionStateMediaConnecting);
}

void KRMTavlos::sigStopMediaConnection() {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  queues()->cancelDispatchOnSignalingThread(startMediaConnectionTimeoutTaskId_);
  startMediaConnectionTimeoutTaskId_ = 0;
  if (sigConnectionState_ < KRMTavloConnectionStateMediaConnecting) return;
  sigStopOutgoingAudio();
  sigStopOutgoingVideo();
  requests_.clear();
  if (media().session() != nullptr && media().call() != nullptr) media().call()->StopAudioMonitor(media().session());
  media().stopSpeakerMonitor();
  // Also after the call went: its streams unregister while it still exists
  // (the call is told to go before it is deleted).
  terminateVideoStreams();
  loudestSpeakerHistory_.clear();
  if (mediaSide_) mediaSide_->setHistoryCopy({});
  sourceJidToStreamMap_.clear();
  destroyMediaSession();
  setSigConnectionState(KRMTavloConnectionStateInRoom);
}

void KRMTavlos::didCreateCall(corvid::Call* call) {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  if (call == nullptr) return;
  KRMVideoSessionCallbackHandler* handler = &media().videoSessionHandler();
  call->SignalSessionState.connect(handler, &KRMVideoSessionCallbackHandler::OnSessionState);
  call->SignalMediaStreamsUpdate.connect(handler, &KRMVideoSessionCallbackHandler::OnMediaStreamsUpdate);
  call->SignalRemoveSession.connect(handler, &KRMVideoSessionCallbackHandler::OnRemoveSession);
}

void KRMTavlos::didRemoveSession_call(corvid::Session* session, corvid::Call* call) {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  // The session is deleted once its call has let it go, while the call
  // lives on until its next turn: a stop that runs in between must not ask
  // the call about a session that is gone.
  if (call == nullptr || call != media().call() || session != media().session()) return;
  media().forgetSession();
}

void KRMTavlos::didDestroyCall(corvid::Call* call) {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  if (call == nullptr || call != media().call()) return;
  // The call goes once this returns: what watches it lets go now. The rest
  // of the stop deletes the media session client, which is the one telling
  // us, so it runs after the client has finished.
  media().stopSpeakerMonitor();
  terminateVideoStreams();
  media().forgetCall();
  hop(weakSelf(), [](KRMTavlos& t) { t.sigStopMediaConnection(); });
}

void KRMTavlos::jingleSession_didStateChange_call(corvid::BaseSession*, int32_t state, corvid::Call*) {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  auto weak = weakSelf();
  switch (state) {
    case corvid::BaseSession::STATE_RECEIVED_REJECT:
      KRCLogFailure("Unexpected Jingle session state: %d", state);
      hop(weak, [](KRMTavlos& t) {
        t.sigStopMediaConnection();
        t.videoSessionHadStartError(11);
      });
      break;
    case corvid::BaseSession::STATE_SENT_TERMINATE:
    case corvid::BaseSession::STATE_RECEIVED_TERMINATE:
      KRCLogFailure("Unexpected Jingle session state: %d", state);
      terminateVideoStreams();
      hop(weak, [](KRMTavlos& t) {
        if (t.sigConnectionState_ == KRMTavloConnectionStateMediaConnecting) {
          KRCLogFailure("Received terminate message while starting video session");
          t.videoSessionHadStartError(11);
        } else if (t.sigConnectionState_ == KRMTavloConnectionStateMediaConnected) {
          t.videoSessionWasTerminatedRemotely();
        }
      });
      break;
    case corvid::BaseSession::STATE_IN_PROGRESS:
      videoSessionDidStart();
      adoptLocalStreams();
      changeVideoStreamsIfNeeded();
      break;
    default:
      break;
  }
}

void KRMTavlos::videoSessionDidStart() {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  if (!isXmppConnected()) {
    didDisconnectWithResultCode_errorMessage(11, "");
    return;
  }
  setSigConnectionState(KRMTavloConnectionStateMediaConnected);
  queues()->cancelDispatchOnSignalingThread(startMediaConnectionTimeoutTaskId_);
  startMediaConnectionTimeoutTaskId_ = 0;
}

void KRMTavlos::videoSessionWasTerminatedRemotely() {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  if (sigConnectionState_ != KRMTavloConnectionStateIdle) {
    didDisconnectWithResultCode_errorMessage(KRMTavloResultCodeRemovedFromCall, "");
  }
}

void KRMTavlos::videoSessionHadStartError(int32_t code) {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  if (sigConnectionState_ == KRMTavloConnectionStateIdle) return;
  KRCLogFailure("Video Session error: %d", code);
  didDisconnectWithResultCode_errorMessage(code, "");
}

// ---- Outgoing audio and video ----

void KRMTavlos::sigStartOutgoingAudio() {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  if (sigConnectionState_ != KRMTavloConnectionStateMediaConnected) return;
  muteAudio(isOutgoingAudioMuted_);
  const int error = plat::AudioSession::sharedInstance().setActive(
      true, plat::kAudioSessionSetActiveOptionNotifyOthersOnDeactivation);
  if (error != 0) KRCLogFailure("%d", error);
}

void KRMTavlos::sigStopOutgoingAudio() {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  if (!sigInMedia()) return;
  muteAudio(true);
  const int error = plat::AudioSession::sharedInstance().setActive(
      false, plat::kAudioSessionSetActiveOptionNotifyOthersOnDeactivation);
  if (error != 0 && error != kAudioSessionBusyCode) KRCLogFailure("%d", error);
}

void KRMTavlos::sigStartOutgoingVideo() {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  if (sigConnectionState_ != KRMTavloConnectionStateMediaConnected) return;
  muteVideo(isOutgoingVideoMuted_);
  if (auto* client = media().mediaSessionClient()) client->channel_manager()->SetVideoCapture(true);
  // The engine gets an output size before the first image, so that its
  // capturer starts at once.
  if (auto* engine = media().mediaEngine()) engine->PrepareOutgoingVideo();
  // One capturer for the call's life, started again with each outgoing video.
  if (!videoCapturer_) videoCapturer_ = KRMTavlosLocalVideoCapturer::initWithTavlo(weakSelf());
  videoCapturer_->startCapturing();
}

void KRMTavlos::sigStopOutgoingVideo() {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  if (!sigInMedia()) return;
  muteVideo(true);
  if (auto* client = media().mediaSessionClient()) client->channel_manager()->SetVideoCapture(false);
  // No image is delivered once this returns.
  if (videoCapturer_) videoCapturer_->stopCapturing();
}

void KRMTavlos::sendOutgoingVideoFrameWithData_ofSize_width_height_rotation(const plat::CameraFrame& data,
                                                                            size_t size, int32_t width,
                                                                            int32_t height, int32_t rotation) {
  if (data.data == nullptr || size == 0 || width <= 0 || height <= 0 || !mediaSide_) return;
  // Handed on from the capture queue: the state and the mute flag are read
  // atomically, and the engine is held under the media side's lock so that
  // a media session going down waits for this image rather than the image
  // being copied to the signalling thread.
  if (mediaSide_->connectionState.load() != KRMTavloConnectionStateMediaConnected || isOutgoingVideoMuted_.load())
    return;
  const uint64_t packed = KRMTavlosMediaSide::packedSize(width, height);
  if (mediaSide_->engineCaptureSize.load() != packed) {
    // The first image of a size: the capturer's formats change on the
    // signalling thread, where the engine reads them; this image is left
    // out and the next ones go on once the size is set.
    hop(weakSelf(), [width, height, packed](KRMTavlos& t) {
      if (!t.mediaSide_) return;
      t.mediaSide_->withOutgoingVideoEngine([&](KRMTavlosMediaEngine& engine) {
        engine.SetCaptureSize(width, height);
        t.mediaSide_->engineCaptureSize = packed;
      });
    });
    return;
  }
  mediaSide_->withOutgoingVideoEngine([&](KRMTavlosMediaEngine& engine) { engine.ProvideFrame(data, rotation); });
}

// ---- Interruptions ----

void KRMTavlos::sigStartInterruption() {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  if (!sigInMedia() || isInterrupted_) return;
  preInterruptAudioMuted_ = isOutgoingAudioMuted_;
  preInterruptVideoMuted_ = isOutgoingVideoMuted_ || !isVideoEnabled_;
  if (!preInterruptAudioMuted_) muteAudio(true);
  if (!preInterruptVideoMuted_) muteVideo(true);
  media().setCallFocused(false);
  isInterrupted_ = true;
}

void KRMTavlos::sigEndInterruption() {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  if (!sigInMedia() || !isInterrupted_) return;
  if (!preInterruptAudioMuted_) muteAudio(false);
  if (!preInterruptVideoMuted_) muteVideo(false);
  media().setCallFocused(true);
  isInterrupted_ = false;
}

void KRMTavlos::audioInterruptionNotification(int32_t interruptionType) {
  switch (interruptionType) {
    case kKRMTavloInterruptionBegan:
      startInterruption();
      break;
    case kKRMTavloInterruptionEndedShouldResume:
      endInterruption();
      break;
    default:
      exit();
      break;
  }
}

// ---- Audio route ----

void KRMTavlos::audioRouteChangeNotification(int32_t) { audioRouteDidChangeFromRoute(plat::AudioRoute()); }

void KRMTavlos::audioRouteDidChangeFromRoute(const plat::AudioRoute& previousRoute) {
  const plat::AudioRoute current = plat::AudioSession::sharedInstance().currentRoute();
  if (current.outputs.empty()) return;
  if (!previousRoute.outputs.empty() && previousRoute.outputs.front().portType == current.outputs.front().portType) {
    return;
  }
  const int32_t route = *routeOf(current);
  // The engine is the signaling thread's: it hears of the route there too.
  hop(weakSelf(), [route](KRMTavlos& t) {
    t.didChangeAudioRoute(route);
    if (auto* engine = t.media().mediaEngine()) engine->OnAudioRouteChanged(route != 0);
  });
}

void KRMTavlos::initializeCurrentAudioRoute() {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  if (auto route = routeOf(plat::AudioSession::sharedInstance().currentRoute())) didChangeAudioRoute(*route);
}

void KRMTavlos::didChangeAudioRoute(int32_t route) {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  if (route == audioRoute_) return;
  const int32_t old = audioRoute_;
  audioRoute_ = route;
  auto tavlo = std::static_pointer_cast<KRMTavlo>(self());
  tellTavloObservers([tavlo, old, route](const std::shared_ptr<KRMTavloObserver>& o) {
    o->tavlo_didChangeAudioFromRoute_toRoute(tavlo, old, route);
  });
}

void KRMTavlos::setAudioRoute(int32_t route) {
  // The route is the signaling thread's; the platform session takes any thread.
  hop(weakSelf(), [route](KRMTavlos& t) {
    if (route == t.audioRoute_) return;
    plat::AudioSession& session = plat::AudioSession::sharedInstance();
    session.overrideOutputAudioPort(route == 0 ? plat::AudioPortOverride::kSpeaker : plat::AudioPortOverride::kNone);
    session.setDefaultToSpeaker(route == 0);
  });
}

// ---- Statistics ----

void KRMTavlos::logTavloConnectionSample(const TavloConnectionSample& s) {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  auto client = userClient();
  auto analytics = client ? client->modelAnalytics() : nullptr;
  if (!analytics) return;
  analytics
      ->logTavloConnectionInfoStatsWithMediaType_localType_localAddress_localProtocol_remoteType_remoteAddress_remoteProtocol_receivedBytes_receivedBitrate_sentBytes_sentBitrate_rtt_flags(
          s.mediaType, s.localType, s.localAddress, s.localProtocol, s.remoteType, s.remoteAddress, s.remoteProtocol,
          s.receivedBytes, s.receivedBitrate, s.sentBytes, s.sentBitrate, s.rtt, s.flags);
}
