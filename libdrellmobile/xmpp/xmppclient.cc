/*
 * Drives one XMPP connection as a task wrapped around an engine and a socket. Connect wires these
 * together and stores the login data without touching the network; the started task then chooses a
 * login handler, connects the socket and stays blocked until the engine closes. Private sits
 * between the two: socket signals feed the engine, while the engine's output, TLS and close
 * requests go back to the socket and its state changes wake the task. Connect has to come before
 * the task runs, because without a socket the first step ends it at once. However the end is
 * reached, EnsureClosed reports the closed state a single time.
 */
#include "libdrellmobile/xmpp/xmppclient.h"

#include "libdrellmobile/base/thread.h"
#include "libdrellmobile/base/xmlelement.h"
#include "libdrellmobile/xmpp/constants.h"
#include "libdrellmobile/xmpp/plainsaslhandler.h"
#include "libdrellmobile/xmpp/prexmppauth.h"
#include "libdrellmobile/xmpp/saslcensor.h"

namespace vesk {

namespace {

// One set of names shared by all clients of the process, built on first use and so independent of
// static initialisation order.
XmppCertificateNames& CertificateNames() {
  static XmppCertificateNames names;
  return names;
}

bool Contains(const std::vector<std::string>& list, const std::string& name) {
  for (const std::string& item : list) {
    if (item == name) return true;
  }
  return false;
}

// The size test must come first, or the unsigned subtraction would wrap. For "abcde" and "de" the
// compare starts at 5 - 2 = 3 and covers 2 characters. An empty suffix matches everything, which
// is why Connect tests for one before calling.
bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

class XmppClient::Private : public sigslot::has_slots<>, public XmppSessionHandler, public XmppOutputHandler {
 public:
  explicit Private(XmppClient* client) : client_(client) {}
  ~Private() override;

  // Stop listening to the socket and delete it.
  void DropSocket();

  // The socket's signals.
  void OnSocketConnected();
  void OnSocketRead();
  void OnSocketClosed();
  void OnSocketError(int error);

  // XmppSessionHandler.
  void OnStateChange(int state) override;

  // XmppOutputHandler.
  void WriteOutput(const char* bytes, size_t len) override;
  bool StartTls(const std::string& domainname) override;
  void CloseConnection() override;

  // Not owned: the client owns this object through d_ and so outlives it.
  XmppClient* const client_;
  std::unique_ptr<AsyncSocket> socket_;
  std::unique_ptr<XmppEngine> engine_;
  std::unique_ptr<PreXmppAuth> pre_auth_;
  drell_base::CryptString pass_;
  std::string auth_mechanism_;
  std::string auth_token_;
  drell_base::SocketAddress server_;
  std::string proxy_host_;
  int proxy_port_ = 0;
  // Failure of the step before the engine connects. GetError prefers it to the engine's own error.
  XmppEngine::Error pre_engine_error_ = XmppEngine::ERROR_NONE;
  int pre_engine_subcode_ = 0;
  AuthChallenge auth_challenge_;
  // Set by EnsureClosed and never cleared, so the closed state goes out once per client.
  bool signal_closed_ = false;
  bool allow_plain_ = false;
};

// Connect reads the names when called, so a change affects later Connect calls, not connections
// already set up.
void XmppClient::SetCertificateNames(const XmppCertificateNames& names) { CertificateNames() = names; }

XmppClient::XmppClient(drell_base::TaskParent* parent)
    : XmppTaskParentInterface(parent), delivering_signal_(false), valid_(false) {
  d_ = std::make_unique<Private>(this);
  valid_ = true;
}

XmppClient::~XmppClient() { valid_ = false; }

// Ownership passes with the call even when it is refused: both early returns delete what they were
// given, so the caller must not touch either pointer afterwards.
XmppReturnStatus XmppClient::Connect(const XmppClientSettings& settings, const std::string& lang,
                                     AsyncSocket* socket, PreXmppAuth* pre_auth) {
  if (socket == nullptr) {
    delete pre_auth;
    return XMPP_RETURN_BADARGUMENT;
  }
  if (d_->socket_) {
    delete socket;
    delete pre_auth;
    return XMPP_RETURN_BADSTATE;
  }

  d_->socket_.reset(socket);
  d_->socket_->SignalConnected.connect(d_.get(), &Private::OnSocketConnected);
  d_->socket_->SignalRead.connect(d_.get(), &Private::OnSocketRead);
  d_->socket_->SignalClosed.connect(d_.get(), &Private::OnSocketClosed);
  d_->socket_->SignalError.connect(d_.get(), &Private::OnSocketError);

  // The socket's slots use the engine without a null test. That holds because the socket is not
  // told to connect until the task runs, well after this.
  d_->engine_.reset(XmppEngine::Create());
  d_->engine_->SetSessionHandler(d_.get());
  d_->engine_->SetOutputHandler(d_.get());
  if (!settings.resource().empty()) d_->engine_->SetRequestedResource(settings.resource());
  d_->engine_->SetTls(settings.use_tls());

  // The maker's own servers present the primary name's certificate to
  // every account domain except the consumer mail domains.
  const XmppCertificateNames& names = CertificateNames();
  std::string server_name = settings.server().HostText();
  bool maker_server = Contains(names.server_names, server_name) ||
                      (!settings.tls_server_hostname().empty() && EndsWith(server_name, settings.tls_server_hostname()));
  // With server "s1" in server_names, primary "p1" and consumer domain "h2", an account at "h1"
  // gets "p1" as its TLS name. An account at "h2" skips the call, as does any account while the
  // primary is empty.
  if (maker_server && !names.primary_server.empty() && !Contains(names.consumer_domains, settings.host())) {
    d_->engine_->SetTlsServer("", names.primary_server);
  }

  d_->engine_->SetLanguage(lang);
  d_->engine_->SetUser(Jid(settings.user(), settings.host(), ""));

  // Kept for the task's later steps, which run after this call has returned and no longer see the
  // settings.
  d_->pass_ = settings.pass();
  d_->auth_mechanism_ = settings.auth_mechanism();
  d_->auth_token_ = settings.auth_token();
  d_->server_ = settings.server();
  d_->proxy_host_ = settings.proxy_host();
  d_->proxy_port_ = settings.proxy_port();
  d_->allow_plain_ = settings.allow_plain();
  d_->pre_auth_.reset(pre_auth);

  return XMPP_RETURN_OK;
}

XmppEngine::Error XmppClient::GetError(int* subcode) {
  if (subcode) *subcode = 0;
  if (!d_->engine_) return XmppEngine::ERROR_NONE;
  if (d_->pre_engine_error_ != XmppEngine::ERROR_NONE) {
    if (subcode) *subcode = d_->pre_engine_subcode_;
    return d_->pre_engine_error_;
  }
  return d_->engine_->GetError(subcode);
}

const XmlElement* XmppClient::GetStreamError() {
  if (!d_->engine_) return nullptr;
  return d_->engine_->GetStreamError();
}

XmppEngine* XmppClient::engine() { return d_->engine_.get(); }

std::string XmppClient::GetStateName(int state) const {
  switch (state) {
    case STATE_PRE_XMPP_LOGIN:
      return "PRE_XMPP_LOGIN";
    case STATE_START_XMPP_LOGIN:
      return "START_XMPP_LOGIN";
    default:
      return Task::GetStateName(state);
  }
}

int XmppClient::Process(int state) {
  switch (state) {
    case STATE_PRE_XMPP_LOGIN:
      return ProcessTokenLogin();
    case STATE_START_XMPP_LOGIN:
      return ProcessStartXmppLogin();
    default:
      return Task::Process(state);
  }
}

int XmppClient::ProcessStart() {
  if (!d_->socket_) return STATE_DONE;
  if (d_->pre_auth_) {
    // Connected before the step starts, so that one finishing at once is not missed.
    d_->pre_auth_->SignalAuthDone.connect(this, &XmppClient::OnAuthDone);
    d_->pre_auth_->StartPreXmppAuth(d_->engine_->GetUser(), d_->server_, d_->pass_, d_->auth_mechanism_,
                                    d_->auth_token_);
    // Cleared only after the call that reads it; this object then holds the password no longer.
    d_->pass_.Clear();
    return STATE_PRE_XMPP_LOGIN;
  }
  d_->engine_->SetSaslHandler(new PlainSaslHandler(d_->engine_->GetUser(), d_->pass_, d_->allow_plain_));
  d_->pass_.Clear();
  return STATE_START_XMPP_LOGIN;
}

void XmppClient::OnAuthDone() { Wake(); }

// Runs again on each wake until the step is done. OnAuthDone carries no result, so the outcome is
// read from pre_auth_ here.
int XmppClient::ProcessTokenLogin() {
  if (!d_->socket_) return STATE_DONE;
  if (!d_->pre_auth_) {
    d_->pre_engine_error_ = XmppEngine::ERROR_AUTH;
    EnsureClosed();
    return STATE_ERROR;
  }
  if (!d_->pre_auth_->IsAuthDone()) return STATE_BLOCKED;

  if (!d_->pre_auth_->IsAuthorized()) {
    // A step that broke and one that was refused differ for the caller: the first gives ERROR_AUTH
    // with the step's own code, say 5, as subcode; the second gives ERROR_UNAUTHORIZED with 0 and
    // keeps the challenge.
    if (d_->pre_auth_->HadError()) {
      d_->pre_engine_error_ = XmppEngine::ERROR_AUTH;
      d_->pre_engine_subcode_ = d_->pre_auth_->GetError();
    } else {
      d_->pre_engine_error_ = XmppEngine::ERROR_UNAUTHORIZED;
      d_->pre_engine_subcode_ = 0;
      d_->auth_challenge_ = d_->pre_auth_->GetAuthChallenge();
    }
    d_->pre_auth_.reset();
    // The error fields must be set by now, since receivers of the closed state may call GetError
    // from inside the signal.
    EnsureClosed();
    return STATE_ERROR;
  }

  // Mechanism and token are read before release(), which leaves pre_auth_ null. The same object
  // goes on as the engine's SASL handler.
  d_->auth_mechanism_ = d_->pre_auth_->GetAuthMechanism();
  d_->auth_token_ = d_->pre_auth_->GetAuthToken();
  d_->engine_->SetSaslHandler(d_->pre_auth_.release());
  return STATE_START_XMPP_LOGIN;
}

int XmppClient::ProcessStartXmppLogin() {
  if (!d_->socket_) return STATE_DONE;
  // True means the attempt is under way; OnSocketConnected then starts the engine. On false no
  // further socket event is awaited, so the closed state is reported here.
  if (!d_->socket_->Connect(d_->server_)) {
    EnsureClosed();
    return STATE_ERROR;
  }
  return STATE_RESPONSE;
}

int XmppClient::ProcessResponse() {
  // Hold on while the closed state is being reported, so that its
  // receivers may still use us.
  if (delivering_signal_) return STATE_BLOCKED;
  if (!d_->engine_ || d_->engine_->GetState() == XmppEngine::STATE_CLOSED) return STATE_DONE;
  return STATE_BLOCKED;
}

XmppReturnStatus XmppClient::Disconnect() {
  if (!d_->socket_) return XMPP_RETURN_BADSTATE;
  Abort();
  // The engine goes before the socket is dropped, because its parting output and close request
  // pass through WriteOutput and CloseConnection, which do nothing without a socket. The engine
  // itself is kept, so GetState and GetError still answer afterwards.
  d_->engine_->Disconnect();
  d_->DropSocket();
  return XMPP_RETURN_OK;
}

XmppEngine::State XmppClient::GetState() const {
  if (!d_->engine_) return XmppEngine::STATE_NONE;
  return d_->engine_->GetState();
}

const Jid& XmppClient::jid() const {
  // The function returns a reference, so the empty value has to outlive the call.
  static const Jid kEmpty;
  if (!d_->engine_) return kEmpty;
  return d_->engine_->FullJid();
}

std::string XmppClient::NextId() {
  if (!d_->engine_) return std::string();
  return d_->engine_->NextId();
}

XmppReturnStatus XmppClient::SendStanza(const XmlElement* stanza) {
  if (!d_->engine_) return XMPP_RETURN_BADSTATE;
  return d_->engine_->SendStanza(stanza);
}

XmppReturnStatus XmppClient::SendStanzaError(const XmlElement* old_stanza, XmppStanzaError xse,
                                             const std::string& message) {
  if (!d_->engine_) return XMPP_RETURN_BADSTATE;
  return d_->engine_->SendStanzaError(old_stanza, xse, message);
}

XmppReturnStatus XmppClient::AddXmppTask(XmppTask* task, XmppHandlerLevel level) {
  if (!d_->engine_) return XMPP_RETURN_BADSTATE;
  return d_->engine_->AddStanzaHandler(task, level);
}

XmppReturnStatus XmppClient::RemoveXmppTask(XmppTask* task) {
  if (!d_->engine_) return XMPP_RETURN_BADSTATE;
  return d_->engine_->RemoveStanzaHandler(task);
}

void XmppClient::EnsureClosed() {
  if (!d_->signal_closed_) {
    // Set before signalling, so a receiver that causes another close does not get a second report.
    // While delivering_signal_ is true, ProcessResponse keeps the task blocked.
    d_->signal_closed_ = true;
    delivering_signal_ = true;
    SignalStateChange(XmppEngine::STATE_CLOSED);
    delivering_signal_ = false;
  }
}

XmppClient::Private::~Private() {
  DropSocket();
  // The engine goes before the socket, which its output handler (us) uses.
  engine_.reset();
}

void XmppClient::Private::DropSocket() {
  if (!socket_) return;
  socket_->SignalConnected.disconnect(this);
  socket_->SignalRead.disconnect(this);
  socket_->SignalClosed.disconnect(this);
  socket_->SignalError.disconnect(this);
  // The socket may be the one signalling right now: delete it on the
  // thread's next pass.
  AsyncSocket* doomed = socket_.release();
  if (drell_base::Thread* thread = drell_base::Thread::Current()) {
    thread->Dispose(doomed);
  } else {
    delete doomed;
  }
}

void XmppClient::Private::OnSocketConnected() { engine_->Connect(); }

void XmppClient::Private::OnSocketRead() {
  char bytes[4096];
  size_t bytes_read;
  // Reads until the socket has no more: 10000 waiting bytes may come as 4096, 4096 and 1808. The
  // socket is tested on every turn, since handling input can lead a receiver to Disconnect, which
  // drops it in mid-loop.
  for (;;) {
    if (!socket_) return;
    if (!socket_->Read(bytes, sizeof(bytes), &bytes_read)) return;
    if (bytes_read == 0) return;
    std::string censored;
    if (CensorSaslPayload(bytes, bytes_read, &censored)) {
      client_->SignalLogInput(censored.data(), static_cast<int>(censored.size()));
    } else {
      client_->SignalLogInput(bytes, static_cast<int>(bytes_read));
    }
    engine_->HandleInput(bytes, bytes_read);
  }
}

void XmppClient::Private::OnSocketClosed() {
  int code = socket_ ? socket_->GetError() : 0;
  engine_->ConnectionClosed(code);
}

void XmppClient::Private::OnSocketError(int error) {
  // A write that failed lost bytes of the stream: it cannot go on.
  engine_->ConnectionClosed(error != 0 ? error : -1);
}

void XmppClient::Private::OnStateChange(int state) {
  if (state == XmppEngine::STATE_CLOSED) {
    client_->EnsureClosed();
  } else {
    client_->SignalStateChange(static_cast<XmppEngine::State>(state));
  }
  // Woken after the signal, when delivering_signal_ is false again, so ProcessResponse can see the
  // closed engine and finish.
  client_->Wake();
}

void XmppClient::Private::WriteOutput(const char* bytes, size_t len) {
  // The log sees the auth payload replaced; the socket gets the real bytes.
  std::string censored;
  if (CensorSaslPayload(bytes, len, &censored)) {
    client_->SignalLogOutput(censored.data(), static_cast<int>(censored.size()));
  } else {
    client_->SignalLogOutput(bytes, static_cast<int>(len));
  }
  if (socket_) socket_->Write(bytes, len);
}

bool XmppClient::Private::StartTls(const std::string& domainname) {
  if (!socket_) return false;
  return socket_->StartTls(domainname);
}

void XmppClient::Private::CloseConnection() {
  if (socket_) socket_->Close();
}

}  // namespace vesk
