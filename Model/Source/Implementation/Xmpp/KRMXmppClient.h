// One account's XMPP connection manager (the seam's own header: the rest of
// the model sees it through KRMXmppConnection.h). Sign-in uses an
// access token the account fetches for us; once the stream is up we ping the
// server, subscribe to the push channel and pass each pushed batch of chat
// updates to the owner. A connection that was up and drops gets one
// automatic new attempt; a token the server refuses makes the account drop
// its authorization, and a session the server replaced with another of the
// same resource stops (KRMXmppResultCodeSessionReplaced) without coming back.
//
// Threads: signIn and signOut only post, so any thread may call them. The
// state lives on the signaling thread. Tokens are asked for on the main
// queue, pushes are decoded on the worker queue, and the owner receives them
// on the sync queue in the order they came in. The last reference goes on
// the signaling thread, or after a signOut has run there: the tasks and
// receivers it tears down belong to that thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "Model/Source/Implementation/Xmpp/KRMXmppConnection.h"
#include "Model/Source/Implementation/Xmpp/KRMXmppHelperObjects.h"
#include "Platform/Dispatch/Affinity.h"
#include "Platform/Dispatch/Completion.h"
#include "libdrellmobile/base/sigslot.h"
#include "libdrellmobile/xmpp/xmppengine.h"

namespace vesk {
class IqTask;
class KavoraPushClient;
class XmlElement;
class PingTask;
class XmppClient;
struct Subscription;
}  // namespace vesk

class KRMXmppClient : public std::enable_shared_from_this<KRMXmppClient> {
 public:
  enum : int32_t { kSignedOut = 0, kConnecting = 1, kConnected = 2 };
  static constexpr double kSignInTimeoutSeconds = 15.0;
  static constexpr uint32_t kPingPeriodMillis = 10000;
  static constexpr uint32_t kPingTimeoutMillis = 3000;

  static std::shared_ptr<KRMXmppClient> initWithOwner_networkApiDelegate(
      const std::shared_ptr<KRMXmppClientOwner>& owner, const std::shared_ptr<KRMNetworkApiDelegate>& delegate);
  ~KRMXmppClient();

  void signIn();
  void signOut();

  // Answers (code, room name, room JID). 0 found; 11 not connected, or the
  // connection went (or this manager did) before the answer; 31 refused for
  // abuse; 3 any other error or no answer in time. Every lookup is answered
  // exactly once.
  using RoomLookupCompletion = plat::Completion<std::string, std::string>;
  // Signaling thread.
  void sigTavloJidForTavloId(const std::string& callId, RoomLookupCompletion completion);

  // Signaling thread.
  int32_t sigXmppState() const {
    RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
    return sigXmppState_;
  }
  vesk::XmppClient* veskXmppClient() const {
    RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
    return veskXmppClient_;
  }
  const std::string& userLocalResource() const {
    RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
    return userLocalResource_;
  }
  // The resource every sign-in asks for (any thread: fixed at creation).
  const std::string& installationResource() const { return installationResource_; }

  // True for a stream error saying that another session took this one's
  // resource (any thread).
  static bool isSessionReplacedStreamError(const vesk::XmlElement* streamError);

 private:
  friend class KRMXmppClientTestPeer;  // feeds pushes in tests
  class KRMXmppStateChangeHandler;
  class PeriodicPingHandler;
  class KavoraPushClientHandler;
  class RoomJidLookupTaskCallbackHandler;

  KRMXmppClient(const std::shared_ptr<KRMXmppClientOwner>& owner,
                const std::shared_ptr<KRMNetworkApiDelegate>& delegate);

  void fetchAuthTokenAndSignIn();
  void signInWithAccessToken(const std::string& token);
  void signInTimedOut();
  void didChangeXmppState(int state);
  void didPingTimeout();
  void didReceivePushData(const std::string& data);
  void didDisconnectWithResultCode(int32_t code);
  void didFinishRoomLookup(vesk::IqTask* task, int32_t code, const std::string& name, const std::string& jid);
  void abortRoomLookups(int32_t code);
  // Sync queue: hands over parsed updates in arrival order.
  void deliverPush(uint64_t sequence, const std::shared_ptr<CPBClientBatchUpdate>& update);

  std::weak_ptr<KRMXmppClientOwner> xmppClientOwner_;
  std::shared_ptr<KRMNetworkApiDelegate> networkApiDelegate_;
  std::string refreshToken_;
  KRMXmppDebugLog xmppDebugLogger_;
  int32_t sigXmppState_ = kSignedOut;
  std::unique_ptr<KRMXmppStateChangeHandler> xmppStateChangeHandler_;
  std::unique_ptr<PeriodicPingHandler> periodicPingHandler_;
  std::unique_ptr<KavoraPushClientHandler> kavoraPushClientHandler_;
  // Running room lookups (the task tree owns the tasks) with the receiver
  // that holds each one's completion. A task the tree deletes says so
  // before it goes, and is forgotten then.
  std::map<vesk::IqTask*, std::unique_ptr<RoomJidLookupTaskCallbackHandler>> activeTasks_;
  vesk::XmppClient* veskXmppClient_ = nullptr;  // owned by the task tree
  std::string fullUserJID_;
  std::string userLocalResource_;
  std::string installationResource_;  // fixed at creation
  uint32_t signInTimeoutDispatchId_ = 0;
  bool syncAutoReconnecting_ = false;
  vesk::PingTask* periodicPingTask_ = nullptr;  // owned by the task tree
  std::unique_ptr<vesk::KavoraPushClient> kavoraPushClient_;
  // Pushes are numbered as they arrive (signaling thread) and handed over in
  // that order (sync queue), whatever order the worker queue parses them in.
  uint64_t nextPushSequence_ = 0;
  uint64_t nextPushToDeliver_ = 0;                                           // sync queue
  std::map<uint64_t, std::shared_ptr<CPBClientBatchUpdate>> parsedPushes_;  // sync queue
  // Bound to the signaling thread by the first step that runs there; every
  // entry point of that thread checks it (Debug builds).
  plat::AffinityChecker signalingThreadAffinity_;
};

// The model code of an IQ error answer (none for a time-out): 31 when the
// room refused us for an abuse violation, 3 for everything else.
int32_t KRMXmppResultCodeForErrorStanza(const vesk::XmlElement* error);

// Calls the allocator: the user client's way to make its manager.
std::shared_ptr<KRMXmppClient> KRMXmppClientCreate(const std::shared_ptr<KRMXmppClientOwner>& owner,
                                                   const std::shared_ptr<KRMNetworkApiDelegate>& delegate);
