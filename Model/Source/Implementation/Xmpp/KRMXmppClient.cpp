#include "Model/Source/Implementation/Xmpp/KRMXmppClient.h"

#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRCBase64.h"
#include "Common/Source/KRCTaskRunner.h"
#include "Common/Source/KRMDiagnosticsSettings.h"
#include "Common/Source/KRMResultCodes.h"
#include "ProtocolBuffers/PBException.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "ProtocolBuffers/Schema/RellixProtocolBuffers.h"
#include "libdrellmobile/base/logging.h"
#include "libdrellmobile/base/thread.h"
#include "libdrellmobile/base/xmlelement.h"
#include "libdrellmobile/xmpp/constants.h"
#include "libdrellmobile/xmpp/jid.h"
#include "libdrellmobile/xmpp/kavorapushclient.h"
#include "libdrellmobile/xmpp/mucroomtasks.h"
#include "libdrellmobile/xmpp/pingtask.h"
#include "libdrellmobile/xmpp/xmppclient.h"

// The receivers hold the manager weakly: a signal that fires after it is
// gone does nothing.
class KRMXmppClient::KRMXmppStateChangeHandler : public sigslot::has_slots<> {
 public:
  explicit KRMXmppStateChangeHandler(std::weak_ptr<KRMXmppClient> client) : client_(std::move(client)) {}
  void OnStateChange(vesk::XmppEngine::State state) {
    if (auto client = client_.lock()) client->didChangeXmppState(state);
  }

 private:
  std::weak_ptr<KRMXmppClient> client_;
};

class KRMXmppClient::PeriodicPingHandler : public sigslot::has_slots<> {
 public:
  explicit PeriodicPingHandler(std::weak_ptr<KRMXmppClient> client) : client_(std::move(client)) {}
  void OnPingTimeout() {
    if (auto client = client_.lock()) client->didPingTimeout();
  }

 private:
  std::weak_ptr<KRMXmppClient> client_;
};

class KRMXmppClient::KavoraPushClientHandler : public sigslot::has_slots<> {
 public:
  explicit KavoraPushClientHandler(std::weak_ptr<KRMXmppClient> client) : client_(std::move(client)) {}
  void OnNotificationReceived(vesk::KavoraPushClient*, const vesk::Subscription&, const std::string&,
                              const std::string& data) {
    if (auto client = client_.lock()) client->didReceivePushData(data);
  }

 private:
  std::weak_ptr<KRMXmppClient> client_;
};

// Holds one lookup's completion. Results and errors go back through the
// manager, which forgets the task and answers; a task deleted unanswered
// (aborted by its client) is answered as a failure.
class KRMXmppClient::RoomJidLookupTaskCallbackHandler : public sigslot::has_slots<> {
 public:
  RoomJidLookupTaskCallbackHandler(std::weak_ptr<KRMXmppClient> client, RoomLookupCompletion completion)
      : client_(std::move(client)), completion_(std::move(completion)) {}

  void StartLookup(vesk::MucRoomLookupTask* task) {
    task->SignalRoomFound.connect(this, &RoomJidLookupTaskCallbackHandler::OnLookupResult);
    task->SignalError.connect(this, &RoomJidLookupTaskCallbackHandler::OnLookupError);
    task->SignalGone.connect(this, &RoomJidLookupTaskCallbackHandler::OnTaskGone);
    task->Start();
  }
  void OnLookupResult(vesk::MucRoomLookupTask* task, const vesk::MucRoomInfo& room) {
    finish(task, 0, room.name, room.jid.Str());
  }
  void OnLookupError(vesk::IqTask* task, const vesk::XmlElement* error) {
    finish(task, KRMXmppResultCodeForErrorStanza(error), "", "");
  }
  void OnTaskGone(vesk::MucRoomLookupTask* task) { finish(task, 3, "", ""); }

  void answer(int32_t code, const std::string& name, const std::string& jid) { completion_(code, name, jid); }

 private:
  // The manager may delete this receiver in here; nothing of it is used
  // afterwards.
  void finish(vesk::IqTask* task, int32_t code, const std::string& name, const std::string& jid) {
    if (auto client = client_.lock()) {
      client->didFinishRoomLookup(task, code, name, jid);
    } else {
      disconnect_all();
      answer(code, name, jid);
    }
  }

  std::weak_ptr<KRMXmppClient> client_;
  RoomLookupCompletion completion_;
};

std::shared_ptr<KRMXmppClient> KRMXmppClient::initWithOwner_networkApiDelegate(
    const std::shared_ptr<KRMXmppClientOwner>& owner, const std::shared_ptr<KRMNetworkApiDelegate>& delegate) {
  std::shared_ptr<KRMXmppClient> client(new KRMXmppClient(owner, delegate));
  std::weak_ptr<KRMXmppClient> weak = client;
  client->xmppStateChangeHandler_ = std::make_unique<KRMXmppStateChangeHandler>(weak);
  client->periodicPingHandler_ = std::make_unique<PeriodicPingHandler>(weak);
  client->kavoraPushClientHandler_ = std::make_unique<KavoraPushClientHandler>(weak);
  // Read here (the account belongs to the main queue, where managers are
  // made) rather than on the signaling thread at each sign-in.
  if (delegate) client->installationResource_ = KRMXmppInstallationResource(delegate->resourcePrefix());
  return client;
}

std::shared_ptr<KRMXmppClient> KRMXmppClientCreate(const std::shared_ptr<KRMXmppClientOwner>& owner,
                                                   const std::shared_ptr<KRMNetworkApiDelegate>& delegate) {
  return KRMXmppClient::initWithOwner_networkApiDelegate(owner, delegate);
}

KRMXmppClient::KRMXmppClient(const std::shared_ptr<KRMXmppClientOwner>& owner,
                             const std::shared_ptr<KRMNetworkApiDelegate>& delegate)
    : xmppClientOwner_(owner), networkApiDelegate_(delegate) {}

KRMXmppClient::~KRMXmppClient() {
  // The receivers disconnect from every signal as they go; tasks belong to
  // the task tree, the push client is ours. A lookup still out is answered
  // now: no one is left to hear its result.
  abortRoomLookups(11);
  kavoraPushClient_.reset();
  // Nor is anyone left for the connection: it goes with us rather than
  // staying up in the task tree.
  if (periodicPingTask_) periodicPingTask_->Abort(true);
  if (veskXmppClient_) {
    veskXmppClient_->SignalStateChange.disconnect(xmppStateChangeHandler_.get());
    veskXmppClient_->Abort();
  }
}

void KRMXmppClient::signIn() {
  std::weak_ptr<KRMXmppClient> weak = weak_from_this();
  KRCSharedAsyncQueues()->dispatchOnSignalingThread([weak] {
    auto self = weak.lock();
    if (!self) return;
    RELLIX_CHECK_AFFINITY(self->signalingThreadAffinity_);
    if (self->sigXmppState_ != kSignedOut) return;
    self->sigXmppState_ = kConnecting;
    if (auto owner = self->xmppClientOwner_.lock()) owner->willConnect();
    self->fetchAuthTokenAndSignIn();
  });
}

void KRMXmppClient::signOut() {
  std::weak_ptr<KRMXmppClient> weak = weak_from_this();
  KRCSharedAsyncQueues()->dispatchOnSignalingThread([weak] {
    auto self = weak.lock();
    if (!self) return;
    RELLIX_CHECK_AFFINITY(self->signalingThreadAffinity_);
    self->didDisconnectWithResultCode(0);
  });
}

void KRMXmppClient::fetchAuthTokenAndSignIn() {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  std::weak_ptr<KRMXmppClient> weak = weak_from_this();
  auto queues = KRCSharedAsyncQueues();
  signInTimeoutDispatchId_ = queues->dispatchAfterDelay_onSignalingThread(kSignInTimeoutSeconds, [weak] {
    if (auto self = weak.lock()) self->signInTimedOut();
  });
  std::shared_ptr<KRMNetworkApiDelegate> delegate = networkApiDelegate_;
  queues->dispatchOnMainQueue([weak, delegate] {
    std::string refreshToken = delegate->refreshToken();
    KRCSharedAsyncQueues()->dispatchOnSignalingThread([weak, refreshToken] {
      if (auto self = weak.lock()) self->refreshToken_ = refreshToken;
    });
    delegate->fetchAccessTokenWithCompletionHandler([weak](const std::string& token, const plat::Error& error) {
      KRCSharedAsyncQueues()->dispatchOnSignalingThread([weak, token, error] {
        auto self = weak.lock();
        if (!self) return;
        if (!error.isEmpty()) {
          self->didDisconnectWithResultCode(KRMResultCodeForError(error));
          return;
        }
        self->signInWithAccessToken(token);
      });
    });
  });
}

void KRMXmppClient::signInWithAccessToken(const std::string& token) {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  // A late token, or one for a sign-in that already has its client.
  if (veskXmppClient_ != nullptr || sigXmppState_ != kConnecting) return;

  vesk::Jid jid(networkApiDelegate_->emailAddress());
  const KRMXmppSettings settings = KRMXmppGetSettings();
  const std::string host = KRMXmppServerType() == 1 ? settings.productionChatHost : settings.betaChatHost;

  vesk::XmppClientSettings xcs;
  xcs.set_user(jid.node());
  xcs.set_host(jid.domain());
  xcs.set_auth_mechanism("PLAIN");
  xcs.set_auth_token(token);
  // The prefix alone would be the same for every installation of the
  // account, and each sign-in would end the other's session.
  xcs.set_resource(installationResource_);
  xcs.set_use_tls(vesk::TLS_REQUIRED);
  xcs.set_server(drell_base::SocketAddress(host, settings.chatPort));
  if (!settings.trustedCAFile.empty()) KRMXmppSetTrustedCAFile(settings.trustedCAFile);

  auto queues = KRCSharedAsyncQueues();
  auto auth = std::make_unique<KRMXmppAuth>(true, "chat");
  auto socket = std::make_unique<KRMXmppAsyncSocket>();
  if (host.empty() || !jid.IsValid() || !socket->Initialize(queues->socketServerRaw())) {
    didDisconnectWithResultCode(3);
    return;
  }

  veskXmppClient_ = new vesk::XmppClient(queues->taskRunnerRaw());
  veskXmppClient_->SignalLogInput.connect(&xmppDebugLogger_, &KRMXmppDebugLog::Input);
  veskXmppClient_->SignalLogOutput.connect(&xmppDebugLogger_, &KRMXmppDebugLog::Output);
  veskXmppClient_->SignalStateChange.connect(xmppStateChangeHandler_.get(), &KRMXmppStateChangeHandler::OnStateChange);
  veskXmppClient_->Connect(xcs, "", socket.release(), auth.release());
  veskXmppClient_->Start();
}

void KRMXmppClient::signInTimedOut() {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  signInTimeoutDispatchId_ = 0;
  if (sigXmppState_ != kConnected) didDisconnectWithResultCode(4);
}

void KRMXmppClient::didChangeXmppState(int state) {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  if (state == vesk::XmppEngine::STATE_OPEN) {
    const vesk::Jid& bound = veskXmppClient_->jid();
    fullUserJID_ = bound.Str();
    userLocalResource_ = bound.resource();

    auto queues = KRCSharedAsyncQueues();
    periodicPingTask_ = new vesk::PingTask(veskXmppClient_, queues->underlyingSignalingThreadRaw(), kPingPeriodMillis,
                                           kPingTimeoutMillis);
    periodicPingTask_->SignalTimeout.connect(periodicPingHandler_.get(), &PeriodicPingHandler::OnPingTimeout);
    periodicPingTask_->Start();

    kavoraPushClient_ = std::make_unique<vesk::KavoraPushClient>(veskXmppClient_);
    kavoraPushClient_->SignalNotificationReceived.connect(kavoraPushClientHandler_.get(),
                                                          &KavoraPushClientHandler::OnNotificationReceived);
    kavoraPushClient_->Subscribe({vesk::Subscription(KRMXmppGetSettings().pushSenderJid, "rellix")});

    queues->cancelDispatchOnSignalingThread(signInTimeoutDispatchId_);
    signInTimeoutDispatchId_ = 0;
    sigXmppState_ = kConnected;
    if (!syncAutoReconnecting_) {
      if (auto owner = xmppClientOwner_.lock()) owner->didConnect();
    }
    syncAutoReconnecting_ = false;
  } else if (state == vesk::XmppEngine::STATE_CLOSED) {
    int subcode = 0;
    int error = veskXmppClient_ ? veskXmppClient_->GetError(&subcode) : 0;
    int32_t code;
    switch (error) {
      case vesk::XmppEngine::ERROR_UNAUTHORIZED:
      case vesk::XmppEngine::ERROR_AUTH:
      case vesk::XmppEngine::ERROR_MISSING_USERNAME:
        code = 7;
        break;
      case vesk::XmppEngine::ERROR_TLS:
      case vesk::XmppEngine::ERROR_BIND:
      case vesk::XmppEngine::ERROR_CONNECTION_CLOSED:
      case vesk::XmppEngine::ERROR_SOCKET:
      case vesk::XmppEngine::ERROR_NETWORK_TIMEOUT:
        code = 5;
        break;
      default:
        code = 3;
        break;
    }
    // Another session took our resource: coming back would take it from
    // that one in turn, and the two would evict each other for ever.
    if (isSessionReplacedStreamError(veskXmppClient_ ? veskXmppClient_->GetStreamError() : nullptr)) {
      code = KRMXmppResultCodeSessionReplaced;
    }
    didDisconnectWithResultCode(code);
  }
}

void KRMXmppClient::didPingTimeout() {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  LOG(LS_WARNING) << "XMPP ping timed out. Connection is broken.";
  periodicPingTask_ = nullptr;  // it ends in error after this signal
  if (veskXmppClient_) {
    veskXmppClient_->SignalStateChange.disconnect(xmppStateChangeHandler_.get());
    veskXmppClient_->Disconnect();
  }
  didDisconnectWithResultCode(5);
}

void KRMXmppClient::didReceivePushData(const std::string& data) {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  plat::Data wire = KRCBase64Decode(data);
  const uint64_t sequence = nextPushSequence_++;
  std::weak_ptr<KRMXmppClient> weak = weak_from_this();
  KRCSharedAsyncQueues()->dispatchOnWorkerQueue([weak, sequence, wire = std::move(wire)] {
    std::shared_ptr<CPBClientBatchUpdate> update;
    try {
      update = CPBClientBatchUpdate::parseFromData_extensionRegistry(wire, RellixProtocolBuffers::registry());
    } catch (const std::exception& e) {
      // A push that does not parse is dropped here; the worker queue never
      // sees the exception.
      LOG(LS_WARNING) << "Dropped a push that does not parse (" << wire.size() << " bytes): " << e.what();
    }
    KRCSharedAsyncQueues()->dispatchOnSyncQueue([weak, sequence, update] {
      if (auto self = weak.lock()) self->deliverPush(sequence, update);
    });
  });
}

void KRMXmppClient::deliverPush(uint64_t sequence, const std::shared_ptr<CPBClientBatchUpdate>& update) {
  parsedPushes_[sequence] = update;
  // Hand over everything that is next in arrival order; a dropped push
  // (null) only moves the order on.
  for (auto it = parsedPushes_.find(nextPushToDeliver_); it != parsedPushes_.end();
       it = parsedPushes_.find(nextPushToDeliver_)) {
    std::shared_ptr<CPBClientBatchUpdate> next = it->second;
    parsedPushes_.erase(it);
    nextPushToDeliver_++;
    if (!next) continue;
    if (auto owner = xmppClientOwner_.lock()) owner->xmppClient_didReceiveBatchUpdatePush(this, next);
  }
}

void KRMXmppClient::sigTavloJidForTavloId(const std::string& callId, RoomLookupCompletion completion) {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  if (sigXmppState_ != kConnected || veskXmppClient_ == nullptr) {
    completion(11, "", "");
    return;
  }
  auto* task = new vesk::MucRoomLookupTask(veskXmppClient_, vesk::Jid(KRMXmppGetSettings().roomLookupServiceJid), callId);
  auto handler = std::make_unique<RoomJidLookupTaskCallbackHandler>(weak_from_this(), std::move(completion));
  RoomJidLookupTaskCallbackHandler* receiver = handler.get();
  activeTasks_.emplace(task, std::move(handler));
  receiver->StartLookup(task);
}

void KRMXmppClient::didFinishRoomLookup(vesk::IqTask* task, int32_t code, const std::string& name,
                                        const std::string& jid) {
  auto it = activeTasks_.find(task);
  if (it == activeTasks_.end()) return;
  // Forgotten before the caller hears, so the caller may start another
  // lookup or sign out from its completion.
  std::unique_ptr<RoomJidLookupTaskCallbackHandler> handler = std::move(it->second);
  activeTasks_.erase(it);
  handler->disconnect_all();
  handler->answer(code, name, jid);
}

void KRMXmppClient::abortRoomLookups(int32_t code) {
  auto tasks = std::move(activeTasks_);
  activeTasks_.clear();
  for (auto& [task, handler] : tasks) {
    handler->disconnect_all();
    task->Abort(true);
  }
  for (auto& [task, handler] : tasks) handler->answer(code, "", "");
}

bool KRMXmppClient::isSessionReplacedStreamError(const vesk::XmlElement* streamError) {
  return streamError != nullptr && streamError->FirstNamed(vesk::QName(vesk::NS_XSTREAM, "conflict")) != nullptr;
}

int32_t KRMXmppResultCodeForErrorStanza(const vesk::XmlElement* error) {
  if (error == nullptr) return 3;
  const vesk::XmlElement* reason = error->FirstNamed(vesk::QN_MUC_USER_REASON);
  if (reason != nullptr && reason->FirstNamed(vesk::QN_MUC_USER_ABUSE_VIOLATION) != nullptr) return 31;
  return 3;
}

void KRMXmppClient::didDisconnectWithResultCode(int32_t code) {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  if (sigXmppState_ == kSignedOut) return;
  const bool wasOpen = !fullUserJID_.empty();
  auto queues = KRCSharedAsyncQueues();

  // Their callers hear of the lost connection instead of waiting forever.
  abortRoomLookups(11);

  kavoraPushClient_.reset();
  if (periodicPingTask_) {
    periodicPingTask_->Abort(true);
    periodicPingTask_ = nullptr;
  }
  syncAutoReconnecting_ = false;
  if (signInTimeoutDispatchId_ != 0) {
    queues->cancelDispatchOnSignalingThread(signInTimeoutDispatchId_);
    signInTimeoutDispatchId_ = 0;
  }
  fullUserJID_.clear();
  userLocalResource_.clear();
  if (veskXmppClient_) {
    veskXmppClient_->SignalStateChange.disconnect(xmppStateChangeHandler_.get());
    veskXmppClient_->Abort();
    veskXmppClient_ = nullptr;
  }

  // One automatic attempt per connection that had been open (none when our
  // session was replaced: the other one would be evicted in turn).
  if (wasOpen && code != 0 && code != 7 && code != KRMXmppResultCodeSessionReplaced && sigXmppState_ != kConnecting) {
    sigXmppState_ = kConnecting;
    syncAutoReconnecting_ = true;
    fetchAuthTokenAndSignIn();
    return;
  }

  sigXmppState_ = kSignedOut;
  auto owner = xmppClientOwner_.lock();
  if (owner) owner->didDisconnectWithResultCode(code);
  if (code == 0) return;
  if (code == 7) {
    std::shared_ptr<KRMNetworkApiDelegate> delegate = networkApiDelegate_;
    std::string refreshToken = refreshToken_;
    queues->dispatchOnMainQueue([delegate, refreshToken] { delegate->invalidateAuthenticationWithRefreshToken(refreshToken); });
  }
  if (owner) owner->dispatchErrorToObservers(code);
}
