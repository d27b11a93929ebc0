// The pieces the connection manager hands to each XMPP client it starts:
// the token pre-login authenticator (KRMXmppAuth), the socket over the TLS
// adapter (KRMXmppAsyncSocket) and the receiver of the client's raw traffic
// (KRMXmppDebugLog), plus the process-wide TLS set-up.
// Signaling thread only.
#pragma once

#include <memory>
#include <string>

#include "Model/Source/Implementation/Xmpp/KRMXmppConnection.h"
#include "libdrellmobile/base/bytebuffer.h"
#include "libdrellmobile/base/sigslot.h"
#include "libdrellmobile/xmpp/asyncsocket.h"
#include "libdrellmobile/xmpp/prexmppauth.h"

namespace drell_base {
class AsyncSocket;
class SSLAdapter;
class SocketServer;
}  // namespace drell_base

// Needs no exchange before the login; chooses "X-OAUTH2" (or the maker's
// older "X-KAVORA-TOKEN") when the server offers it and a token is there.
class KRMXmppAuth : public vesk::PreXmppAuth {
 public:
  KRMXmppAuth(bool useOAuth2, const std::string& tokenService);
  ~KRMXmppAuth() override;

  void StartPreXmppAuth(const vesk::Jid& jid, const drell_base::SocketAddress& server,
                        const drell_base::CryptString& pass, const std::string& auth_mechanism,
                        const std::string& auth_token) override;
  bool IsAuthDone() const override { return done_; }
  bool IsAuthorized() const override { return true; }
  bool HadError() const override { return false; }
  int GetError() const override { return 0; }
  vesk::AuthChallenge GetAuthChallenge() const override { return vesk::AuthChallenge(); }
  std::string GetAuthMechanism() const override { return auth_mechanism_; }
  std::string GetAuthToken() const override { return auth_token_; }

  std::string ChooseBestSaslMechanism(const std::vector<std::string>& mechanisms, bool encrypted) override;
  vesk::SaslMechanism* CreateSaslMechanism(const std::string& mechanism) override;

 private:
  const bool useOAuth2_;
  const std::string tokenService_;
  vesk::Jid user_jid_;
  std::string auth_mechanism_;
  std::string auth_token_;
  bool done_;
};

// The XMPP byte stream over a stream socket of the signaling thread's socket
// server wrapped in the TLS adapter. Writes are buffered until the socket
// takes them. A connection the peer or the network closes is reported at
// once (SignalClosed, with the error kept for GetError), and a write the
// system refuses is reported through SignalError.
class KRMXmppAsyncSocket : public vesk::AsyncSocket, public sigslot::has_slots<> {
 public:
  KRMXmppAsyncSocket();
  ~KRMXmppAsyncSocket() override;

  bool Initialize(drell_base::SocketServer* socketServer);

  State state() override { return state_; }
  Error error() override { return ERROR_NONE; }
  int GetError() override { return closeError_; }

  bool Connect(const drell_base::SocketAddress& addr) override;
  bool Read(char* data, size_t len, size_t* len_read) override;
  bool Write(const char* data, size_t len) override;
  bool Close() override;
  bool StartTls(const std::string& domainname) override;

  sigslot::signal1<int> SignalCloseEvent;

 private:
  void OnReadEvent(drell_base::AsyncSocket* socket);
  void OnWriteEvent(drell_base::AsyncSocket* socket);
  void OnConnectEvent(drell_base::AsyncSocket* socket);
  void OnCloseEvent(drell_base::AsyncSocket* socket, int error);
  void Flush();

  std::unique_ptr<drell_base::SSLAdapter> underlying_socket_;
  State state_;
  drell_base::ByteBuffer buffer_;
  int closeError_;
};

// Receives the client's raw input and output. It keeps only the unfinished
// piece of each direction and prints nothing; SASL payloads never reach it
// in clear (the client hides them before signalling).
class KRMXmppDebugLog : public sigslot::has_slots<> {
 public:
  KRMXmppDebugLog();
  ~KRMXmppDebugLog() override;

  void Input(const char* data, int len);
  void Output(const char* data, int len);

  // The kept pieces, for tests.
  std::string pendingInput() const { return std::string(debug_input_buf_.get(), debug_input_len_); }
  std::string pendingOutput() const { return std::string(debug_output_buf_.get(), debug_output_len_); }
  bool censorPassword() const { return censor_password_; }

 private:
  void Append(std::unique_ptr<char[]>* buf, unsigned* len, unsigned* alloc, const char* data, int data_len);
  void DebugPrint(char* buf, unsigned* plen);

  std::unique_ptr<char[]> debug_input_buf_;
  unsigned debug_input_len_;
  unsigned debug_input_alloc_;
  std::unique_ptr<char[]> debug_output_buf_;
  unsigned debug_output_len_;
  unsigned debug_output_alloc_;
  bool censor_password_;
};

// The CA file (a setting; empty for the system store alone) is trusted for
// the XMPP server's certificate.
void KRMXmppSetTrustedCAFile(const std::string& path);
