// The media side's settings, its audio-session observer, and the media
// session it builds over the XMPP connection and takes down again.
#include "Model/Source/Implementation/Tavlos/KRMTavlosMediaSide.h"

#include "Common/Source/KRCAsyncQueues.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlos.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlosBridges.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlosDeviceManager.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlosMediaEngine.h"
#include "Model/Source/Implementation/Xmpp/KRMXmppClient.h"
#include "libdrellmobile/base/network.h"
#include "libdrellmobile/media/channelmanager.h"
#include "libdrellmobile/media/currentspeakermonitor.h"
#include "libdrellmobile/media/mediasessionclient.h"
#include "libdrellmobile/media/rtpdataengine.h"
#include "libdrellmobile/media/videocapturer.h"
#include "libdrellmobile/p2p/basicportallocator.h"
#include "libdrellmobile/session/sessionmanager.h"
#include "libdrellmobile/session/sessionmanagertask.h"
#include "libdrellmobile/xmpp/xmppclient.h"

namespace {

// Guards mediaSettings as a whole. Setter and getter copy the full struct under it, so a reader
// never gets the host of one update with the engine factory of another.
std::mutex mediaSettingsLock;
KRMTavlosMediaSettings mediaSettings;

}  // namespace

// createSession() reads the settings through its own copy, so a change made while a session is up
// shows only in the next one.
void KRMTavlosSetMediaSettings(const KRMTavlosMediaSettings& settings) {
  std::lock_guard<std::mutex> lock(mediaSettingsLock);
  mediaSettings = settings;
}

// The copy is complete before the lock is released. A caller can then run mediaEngineFactory
// without holding the lock, and a factory that itself reads or sets the settings does not
// deadlock.
KRMTavlosMediaSettings KRMTavlosGetMediaSettings() {
  std::lock_guard<std::mutex> lock(mediaSettingsLock);
  return mediaSettings;
}

void KRMTavlosAudioSessionObserver::audioSessionRouteDidChange(plat::AudioRouteChangeReason,
                                                               const plat::AudioRoute& previousRoute) {
  // Runs on the thread that reports the change, unlike interruptions, which move to the main
  // queue. The locked pointer keeps the call alive until the handler returns; once the call has
  // gone, the change is dropped.
  if (auto tavlo = tavlo_.lock()) tavlo->audioRouteDidChangeFromRoute(previousRoute);
}

void KRMTavlosAudioSessionObserver::audioSessionInterruption(plat::AudioSessionInterruptionType type, int options) {
  // Options count only for an end. A begin gives 1 whatever they hold, an end with the
  // should-resume bit gives 0, and an end without it gives 2, even if other bits are set.
  const int32_t interruption = type == plat::AudioSessionInterruptionType::kBegan ? kKRMTavloInterruptionBegan
                               : (options & plat::kAudioSessionInterruptionOptionShouldResume)
                                   ? kKRMTavloInterruptionEndedShouldResume
                                   : kKRMTavloInterruptionEnded;
  // The session tells on the device's thread; the call takes it on the main queue.
  KRCSharedAsyncQueues()->dispatchOnMainQueue([weak = tavlo_, interruption] {
    // The queued block holds only a weak pointer, so it does not prolong the call's life, and an
    // interruption still waiting when the call goes has no effect.
    if (auto tavlo = weak.lock()) tavlo->audioInterruptionNotification(interruption);
  });
}

// The receivers get the call as a weak pointer. The call holds this object, so a strong pointer
// here would form a cycle and neither would be freed.
KRMTavlosMediaSide::KRMTavlosMediaSide(const std::weak_ptr<KRMTavlos>& tavlo)
    : tavlo_(tavlo),
      tavloStatsMonitor_(std::make_unique<TavloStatsMonitor>(tavlo)),
      videoSessionHandler_(std::make_unique<KRMVideoSessionCallbackHandler>(tavlo)) {
  audioSessionObserver = std::make_shared<KRMTavlosAudioSessionObserver>(tavlo);
  plat::AudioSession::sharedInstance().addObserver(audioSessionObserver);
}

KRMTavlosMediaSide::~KRMTavlosMediaSide() { stopObservingAudioSession(); }

// Clearing the pointer makes a second call do nothing, so the destructor can run this again after
// an explicit stop.
void KRMTavlosMediaSide::stopObservingAudioSession() {
  if (audioSessionObserver) plat::AudioSession::sharedInstance().removeObserver(audioSessionObserver.get());
  audioSessionObserver.reset();
}

// Builds from the bottom up, because each object is given raw pointers to the ones before it:
// network manager, port allocator, session manager, then the client.
bool KRMTavlosMediaSide::createSession(vesk::XmppClient* xmpp) {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  const KRMTavlosMediaSettings settings = KRMTavlosGetMediaSettings();
  networkManager_ = std::make_unique<drell_base::BasicNetworkManager>();
  // An empty host gives a default address without a port; otherwise the host is paired with port
  // 19302.
  const drell_base::SocketAddress stun = settings.stunServerHost.empty()
                                             ? drell_base::SocketAddress()
                                             : drell_base::SocketAddress(settings.stunServerHost,
                                                                         KRMTavlosMediaSettings::kStunPort);
  portAllocator_ = std::make_unique<corvid::BasicPortAllocator>(
      networkManager_.get(), stun, drell_base::SocketAddress(), drell_base::SocketAddress(), drell_base::SocketAddress());
  sessionManager_ = std::make_unique<corvid::SessionManager>(portAllocator_.get(),
                                                             KRCSharedAsyncQueues()->underlyingSignalingThreadRaw());
  sessionCreatedHandler_ = std::make_unique<SessionCreatedHandler>();
  sessionManager_->SignalSessionCreate.connect(sessionCreatedHandler_.get(), &SessionCreatedHandler::OnSessionCreate);
  // The session manager answers its own request for signalling at once, so sessions do not wait
  // for a separate signalling setup.
  sessionManager_->SignalRequestSignaling.connect(sessionManager_.get(), &corvid::SessionManager::OnSignalingReady);
  sessionManager_->OnSignalingReady();

  // A bare pointer, because the XMPP task tree owns the task; deleting it here would free it
  // twice. The outgoing signal is connected before Start, so a message sent from then on has a way
  // out.
  sessionManagerTask_ = new corvid::SessionManagerTask(xmpp, sessionManager_.get());
  sessionManager_->SignalOutgoingMessage.connect(sessionManagerTask_, &corvid::SessionManagerTask::OnOutgoingMessage);
  sessionManagerTask_->Start();

  mediaEngine_ = settings.mediaEngineFactory ? settings.mediaEngineFactory() : new KRMTavlosMediaEngine();
  dataEngine_ = new corvid::RtpDataEngine();
  auto* deviceManager = new KRMTavlosDeviceManager();
  // The client's channel manager takes the engines and the device manager.
  mediaSessionClient_ = std::make_unique<corvid::MediaSessionClient>(xmpp->jid(), sessionManager_.get(), mediaEngine_,
                                                                     dataEngine_, deviceManager);
  // Connected before startCall() can create a call, so the handler hears of the first one too.
  callChangedHandler_ = std::make_unique<KRMCallChangedHandler>(tavlo_);
  mediaSessionClient_->SignalCallCreate.connect(callChangedHandler_.get(), &KRMCallChangedHandler::OnCallCreate);
  mediaSessionClient_->SignalCallDestroy.connect(callChangedHandler_.get(), &KRMCallChangedHandler::OnCallDestroy);

  // The device manager now belongs to the client but is still alive, so it can be used here. The
  // capturer stays owned by this object and the engine gets only a raw pointer, which is why
  // teardown frees the capturer last.
  cameraCapturer.reset(deviceManager->CreateVideoCapturer(corvid::Device("camera", "1")));
  mediaEngine_->SetVideoCapturer(cameraCapturer.get());
  // Camera images can reach the engine from here on, so its capturer is set first. This also
  // resets engineCaptureSize to 0, so the size is given afresh to the new capturer.
  setOutgoingVideoEngine(mediaEngine_);

  // On failure hasSession() is already true, so destroySession() does the full teardown and does
  // not return early.
  if (!mediaSessionClient_->channel_manager()->initialized()) return false;
  mediaSessionClient_->session_description_factory()->set_secure(corvid::SEC_ENABLED);
  return true;
}

void KRMTavlosMediaSide::destroySession(bool xmppConnected) {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  // The client marks a live session, so a repeated call ends here.
  if (!mediaSessionClient_) return;
  // The camera's images stop reaching the engine before it goes with the
  // client; one being handed on finishes first.
  setOutgoingVideoEngine(nullptr);
  mediaSessionClient_->SetFocus(nullptr);
  session_ = nullptr;
  call_ = nullptr;
  // The speaker monitor watches the call, which goes with the client.
  currentSpeakerMonitor_.reset();
  lastSpeakerSsrc_ = 0;
  // Takes the call, the channel manager and both engines with it. The call handler is freed
  // further down, so it is still there if a call's end is signalled during this step.
  mediaSessionClient_.reset();
  // Without a connection the task may have gone with its tree, so the pointer is dropped and not
  // used.
  if (sessionManagerTask_ != nullptr && xmppConnected) sessionManagerTask_->Abort();
  sessionManagerTask_ = nullptr;
  sessionManager_->TerminateAll();
  mediaEngine_ = nullptr;
  dataEngine_ = nullptr;
  // Reverse of the building order: the session manager uses the allocator, and the allocator uses
  // the network manager.
  sessionManager_.reset();
  portAllocator_.reset();
  networkManager_.reset();
  sessionCreatedHandler_.reset();
  callChangedHandler_.reset();
  // The engine that held it went with the client.
  cameraCapturer.reset();
}

bool KRMTavlosMediaSide::hasSession() const { return mediaSessionClient_ != nullptr; }

// Returns null without a session. The call stays the client's, so callers must not delete it.
corvid::Call* KRMTavlosMediaSide::startCall() {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  if (!mediaSessionClient_) return nullptr;
  call_ = mediaSessionClient_->CreateCall();
  mediaSessionClient_->SetFocus(call_);
  return call_;
}

corvid::Call* KRMTavlosMediaSide::call() const { return call_; }

corvid::Session* KRMTavlosMediaSide::session() const { return session_; }

void KRMTavlosMediaSide::setSession(corvid::Session* session) {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  session_ = session;
}

void KRMTavlosMediaSide::forgetSession() {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  session_ = nullptr;
}

// The monitor was built on call_ and session_, so it goes before they are cleared.
// lastSpeakerSsrc_ keeps its value here, whereas destroySession() sets it to 0.
void KRMTavlosMediaSide::forgetCall() {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  currentSpeakerMonitor_.reset();
  call_ = nullptr;
  session_ = nullptr;
}

void KRMTavlosMediaSide::setCallFocused(bool focused) {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  // After forgetCall() call_ is null, so passing true then clears the focus just as false does.
  if (mediaSessionClient_) mediaSessionClient_->SetFocus(focused ? call_ : nullptr);
}

KRMTavlosMediaEngine* KRMTavlosMediaSide::mediaEngine() const { return mediaEngine_; }

corvid::MediaSessionClient* KRMTavlosMediaSide::mediaSessionClient() const { return mediaSessionClient_.get(); }

// Needs the call and its session set beforehand, as the monitor is built on both. The handler is
// connected before Start, so the first update is not missed. A monitor already running is
// replaced.
void KRMTavlosMediaSide::startSpeakerMonitor() {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  currentSpeakerMonitor_ = std::make_unique<corvid::CurrentSpeakerMonitor>(call_, session_);
  currentSpeakerMonitor_->SignalUpdate.connect(videoSessionHandler_.get(),
                                               &KRMVideoSessionCallbackHandler::OnSpeakerUpdate);
  currentSpeakerMonitor_->Start();
}

void KRMTavlosMediaSide::stopSpeakerMonitor() {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  currentSpeakerMonitor_.reset();
}

uint32_t KRMTavlosMediaSide::lastSpeakerSsrc() const { return lastSpeakerSsrc_; }

void KRMTavlosMediaSide::setLastSpeakerSsrc(uint32_t ssrc) {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  lastSpeakerSsrc_ = ssrc;
}

bool KRMTavlosMediaSide::hasSessionObjects() const {
  // Looks at three owners and not just the client, so objects left without a client still count.
  return mediaSessionClient_ || sessionManager_ || cameraCapturer;
}

// Each step tolerates objects that are already gone, since there may be no client. Unlike
// destroySession(), it ends the sessions before freeing the client.
void KRMTavlosMediaSide::tearDownLeftBehind(const std::shared_ptr<KRMXmppClient>& xmppClient) {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  setOutgoingVideoEngine(nullptr);
  if (mediaSessionClient_) mediaSessionClient_->SetFocus(nullptr);
  currentSpeakerMonitor_.reset();
  // The sessions' ends still go out, so the room's endpoint lets go too;
  // then the call goes and the session task stops.
  if (sessionManager_) sessionManager_->TerminateAll();
  call_ = nullptr;
  session_ = nullptr;
  mediaSessionClient_.reset();
  mediaEngine_ = nullptr;
  dataEngine_ = nullptr;
  if (sessionManagerTask_ != nullptr && xmppClient && xmppClient->sigXmppState() == KRMXmppClient::kConnected)
    sessionManagerTask_->Abort();
  sessionManagerTask_ = nullptr;
  sessionManager_.reset();
  portAllocator_.reset();
  networkManager_.reset();
  sessionCreatedHandler_.reset();
  callChangedHandler_.reset();
  // Freed after the speaker monitor that signals into it. statsMonitor() and videoSessionHandler()
  // must not be called from here on, as they dereference these pointers.
  videoSessionHandler_.reset();
  tavloStatsMonitor_.reset();
  cameraCapturer.reset();
}
