// The model's XMPP connection as the rest of the model sees it: the owner
// and account interfaces the connection manager calls, its settings, and the
// connection itself behind signIn and signOut. Nothing of the XMPP stack is
// seen from here; KRMXmppClient.h is for the seam itself and the call model.
//
// Threads: as each declaration says.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Platform/Foundation/Error.h"

class CPBClientBatchUpdate;
class KRMXmppClient;

// What the user client does for its connection manager. Every call but the
// last comes on the signaling thread; the last on the sync queue.
class KRMXmppClientOwner {
 public:
  virtual ~KRMXmppClientOwner() = default;
  virtual void willConnect() {}
  virtual void didConnect() {}
  virtual void didDisconnectWithResultCode(int32_t) {}
  virtual void dispatchErrorToObservers(int32_t) {}
  virtual void xmppClient_didReceiveBatchUpdatePush(KRMXmppClient*, const std::shared_ptr<CPBClientBatchUpdate>&) {}
};

// What the account gives the connection manager.
class KRMNetworkApiDelegate {
 public:
  using AccessTokenHandler = std::function<void(const std::string& accessToken, const plat::Error& error)>;
  virtual ~KRMNetworkApiDelegate() = default;
  virtual std::string refreshToken() = 0;
  virtual void fetchAccessTokenWithCompletionHandler(AccessTokenHandler handler) = 0;
  virtual std::string emailAddress() = 0;
  virtual std::string resourcePrefix() = 0;
  virtual void invalidateAuthenticationWithRefreshToken(const std::string& refreshToken) = 0;
};

// The manager's settings: the two chat hosts (chosen by the XMPP server type,
// 1 production, 0 beta), their port, the push service's sender, the CA file
// trusted for the server's certificate (empty: the system's store) and the
// service asked for a call's room. Any thread.
struct KRMXmppSettings {
  std::string productionChatHost;
  std::string betaChatHost;
  int chatPort = 5222;
  std::string pushSenderJid;
  std::string trustedCAFile;
  std::string roomLookupServiceJid;  // the group-chat service that finds a call's room
};
void KRMXmppSetSettings(const KRMXmppSettings& settings);
KRMXmppSettings KRMXmppGetSettings();
// The call-room namespaces live on the maker's web host (a setting too).
void KRMXmppSetCallNamespaceHost(const std::string& webHost);

// A result code of the manager besides those of the result-code table: the
// server replaced this session with another one of the same resource (the
// account is signed in elsewhere with this installation's resource). It is
// the model's "already signed in" code; nothing reconnects after it.
inline constexpr int32_t KRMXmppResultCodeSessionReplaced = 14;

// The connection manager, as the user client drives it (any thread).
class KRMXmppConnection {
 public:
  virtual ~KRMXmppConnection() = default;
  virtual void signIn() = 0;
  virtual void signOut() = 0;
  // The manager behind the connection, for the call model (none for a fake).
  virtual std::shared_ptr<KRMXmppClient> xmppClient() const { return nullptr; }
};

// A new connection for one account over the real manager. The manager's
// last reference is handed to the signaling thread when the connection goes.
std::shared_ptr<KRMXmppConnection> KRMXmppConnectionCreate(const std::shared_ptr<KRMXmppClientOwner>& owner,
                                                           const std::shared_ptr<KRMNetworkApiDelegate>& delegate);

// The resource this installation binds: the prefix followed by a random
// suffix made once and kept in the home's user defaults, so that two
// installations of one account never take each other's session. Any thread
// (the user defaults lock themselves).
std::string KRMXmppInstallationResource(const std::string& resourcePrefix);
// The user-defaults key of that suffix.
inline constexpr const char* kKRMXmppInstallationResourceKey = "XMPP_INSTALLATION_RESOURCE";

// Process-wide TLS set-up and clean-up, at the model root's start and end.
bool KRMXmppInitializeSSL();
bool KRMXmppCleanupSSL();
