/*
 * Supplies what an XMPP stream needs beneath it: a SASL choice made from a token already in hand,
 * a buffered socket that can turn to TLS midway, a scanner that cuts logged traffic into pieces,
 * and process-wide TLS set-up. The socket is driven by one state value: Initialize must come
 * first, then Connect, and StartTls once the stream asks for it. Outgoing bytes gather in one
 * buffer that drains only while the connection or the TLS session is up. Events from the wrapped
 * socket change the state and are passed on as signals.
 */
#include "Model/Source/Implementation/Xmpp/KRMXmppHelperObjects.h"

#include <algorithm>
#include <cstring>

#include "libdrellmobile/base/asyncsocket.h"
#include "libdrellmobile/base/logging.h"
#include "libdrellmobile/base/socketserver.h"
#include "libdrellmobile/base/ssladapter.h"
#include "libdrellmobile/xmpp/saslcookiemechanism.h"

// ---------------------------------------------------------------- auth

KRMXmppAuth::KRMXmppAuth(bool useOAuth2, const std::string& tokenService)
    : useOAuth2_(useOAuth2), tokenService_(tokenService), done_(false) {}

// Overwrites the token's characters before the string frees its memory, so that this copy doesn't
// linger on the heap.
KRMXmppAuth::~KRMXmppAuth() { drell_base::WipeString(&auth_token_); }

// Needs no exchange with a server: it keeps the identity and token for the two SASL methods below
// and reports completion before it returns. Listeners must therefore be connected to
// SignalAuthDone before this call.
void KRMXmppAuth::StartPreXmppAuth(const vesk::Jid& jid, const drell_base::SocketAddress&,
                                   const drell_base::CryptString&, const std::string& auth_mechanism,
                                   const std::string& auth_token) {
  user_jid_ = jid;
  auth_mechanism_ = auth_mechanism;
  auth_token_ = auth_token;
  // Set before the signal, so a handler that asks whether authentication is done gets the right
  // answer.
  done_ = true;
  SignalAuthDone();
}

// Returns the one mechanism this object was set up for, or an empty string when there is no token
// or the server didn't offer it. With useOAuth2_ true and an offer of only PLAIN, the answer is
// empty; there is no fallback to PLAIN.
std::string KRMXmppAuth::ChooseBestSaslMechanism(const std::vector<std::string>& mechanisms, bool) {
  std::string candidate = useOAuth2_ ? "X-OAUTH2" : "X-KAVORA-TOKEN";
  if (auth_token_.empty()) return std::string();
  if (std::find(mechanisms.begin(), mechanisms.end(), candidate) == mechanisms.end()) return std::string();
  return candidate;
}

// The caller receives a newly allocated object, or null for a mechanism other than these two. It
// is built from the stored JID and token, so StartPreXmppAuth has to run first.
vesk::SaslMechanism* KRMXmppAuth::CreateSaslMechanism(const std::string& mechanism) {
  if (mechanism != "X-KAVORA-TOKEN" && mechanism != "X-OAUTH2") return nullptr;
  return new vesk::SaslCookieMechanism(mechanism, user_jid_.Str(), auth_token_, tokenService_);
}

// ---------------------------------------------------------------- socket

KRMXmppAsyncSocket::KRMXmppAsyncSocket() : state_(STATE_CLOSED), closeError_(0) {}

KRMXmppAsyncSocket::~KRMXmppAsyncSocket() {
  Close();
  underlying_socket_.reset();
}

bool KRMXmppAsyncSocket::Initialize(drell_base::SocketServer* socketServer) {
  drell_base::AsyncSocket* base_socket = socketServer->CreateAsyncSocket(SOCK_STREAM);
  if (base_socket == nullptr) {
    LOG(LS_ERROR) << "base_socket creation failed...";
    return false;
  }
  underlying_socket_.reset(drell_base::SSLAdapter::Create(base_socket));
  if (!underlying_socket_) {
    LOG(LS_ERROR) << "underlying_socket_ creation failed...";
    // No adapter exists to own the plain socket, so it must be deleted here or it would leak.
    delete base_socket;
    return false;
  }
  underlying_socket_->SignalReadEvent.connect(this, &KRMXmppAsyncSocket::OnReadEvent);
  underlying_socket_->SignalWriteEvent.connect(this, &KRMXmppAsyncSocket::OnWriteEvent);
  underlying_socket_->SignalConnectEvent.connect(this, &KRMXmppAsyncSocket::OnConnectEvent);
  underlying_socket_->SignalCloseEvent.connect(this, &KRMXmppAsyncSocket::OnCloseEvent);
  state_ = STATE_CLOSED;
  return true;
}

bool KRMXmppAsyncSocket::Connect(const drell_base::SocketAddress& addr) {
  if (!underlying_socket_) return false;
  // Marked as connecting so that a refused connection is reported, not
  // taken for the close of a socket that never opened.
  bool started = underlying_socket_->Connect(addr) >= 0 || drell_base::IsBlockingError(underlying_socket_->GetError());
  // The state is changed only if it is still closed, because an event raised inside Connect may
  // already have moved it on.
  if (started && state_ == STATE_CLOSED) state_ = STATE_CONNECTING;
  return started;
}

// The same event reports both the TCP connection and the finished TLS handshake; only the state
// set by StartTls tells them apart. After TLS, Flush sends what Write queued during the handshake.
void KRMXmppAsyncSocket::OnConnectEvent(drell_base::AsyncSocket*) {
  if (state_ == STATE_TLS_CONNECTING) {
    state_ = STATE_TLS_OPEN;
    SignalSSLConnected();
    Flush();
  } else {
    state_ = STATE_OPEN;
    SignalConnected();
  }
}

void KRMXmppAsyncSocket::OnReadEvent(drell_base::AsyncSocket*) { SignalRead(); }

// Returns true only when at least one byte was read; otherwise len_read is left untouched.
bool KRMXmppAsyncSocket::Read(char* data, size_t len, size_t* len_read) {
  if (!underlying_socket_) return false;
  int read = underlying_socket_->Recv(data, len);
  if (read < 0) {
    // A failed receive lost bytes of the stream, as a failed send does; the
    // socket may never signal again, so waiting would leave the account
    // offline until the next ping. A read left over after the close is
    // no news.
    int error = underlying_socket_->GetError();
    if (state_ != STATE_CLOSED && !drell_base::IsBlockingError(error)) {
      LOG(LS_ERROR) << "Recv error: " << error;
      SignalError(error);
    }
    return false;
  }
  if (read == 0) return false;
  *len_read = static_cast<size_t>(read);
  return true;
}

// True means queued, not sent: a send failure is reported through SignalError instead.
bool KRMXmppAsyncSocket::Write(const char* data, size_t len) {
  buffer_.WriteBytes(data, len);
  Flush();
  return true;
}

void KRMXmppAsyncSocket::OnWriteEvent(drell_base::AsyncSocket*) { Flush(); }

void KRMXmppAsyncSocket::Flush() {
  // Nothing goes out before the connection (or, during STARTTLS, the TLS
  // session) is up; the connect event flushes.
  if (!underlying_socket_ || (state_ != STATE_OPEN && state_ != STATE_TLS_OPEN)) return;
  while (buffer_.Length() != 0) {
    int sent = underlying_socket_->Send(buffer_.Data(), buffer_.Length());
    // A blocked send leaves the remainder queued for OnWriteEvent. If 1000 bytes wait and 600 are
    // accepted, Consume leaves 400 and the loop tries again.
    if (sent < 1) {
      int error = underlying_socket_->GetError();
      if (!drell_base::IsBlockingError(error)) {
        LOG(LS_ERROR) << "Send error: " << error;
        SignalError(error);
      }
      return;
    }
    buffer_.Consume(static_cast<size_t>(sent));
  }
}

bool KRMXmppAsyncSocket::Close() {
  if (state_ != STATE_OPEN || !underlying_socket_) return false;
  if (underlying_socket_->Close() != 0) return false;
  // Changed before the signal, so a handler that calls Close again gets false instead of a second
  // SignalClosed.
  state_ = STATE_CLOSED;
  SignalClosed();
  return true;
}

bool KRMXmppAsyncSocket::StartTls(const std::string& domainname) {
  if (!underlying_socket_) return false;
  underlying_socket_->set_ignore_bad_cert(false);
  // On loopback the whole handshake can finish inside StartTls, whose
  // connect event must then already find us waiting for TLS.
  State previous = state_;
  state_ = STATE_TLS_CONNECTING;
  if (underlying_socket_->StartTls(domainname.c_str(), false) != 0) {
    // Restored only if nothing else changed it: a close event during StartTls leaves STATE_CLOSED,
    // which must not be undone.
    if (state_ == STATE_TLS_CONNECTING) state_ = previous;
    return false;
  }
  return true;
}

void KRMXmppAsyncSocket::OnCloseEvent(drell_base::AsyncSocket*, int error) {
  SignalCloseEvent(error);
  // Waiting for the next ping to find a dead connection would leave the
  // account silently offline for up to a period.
  if (state_ == STATE_CLOSED) return;
  state_ = STATE_CLOSED;
  // Stored before SignalClosed so that its handlers can read the reason.
  closeError_ = error;
  SignalClosed();
}

// ---------------------------------------------------------------- debug log

KRMXmppDebugLog::KRMXmppDebugLog()
    : debug_input_len_(0),
      debug_input_alloc_(0),
      debug_output_len_(0),
      debug_output_alloc_(0),
      censor_password_(false) {}

KRMXmppDebugLog::~KRMXmppDebugLog() {}

void KRMXmppDebugLog::Input(const char* data, int len) {
  Append(&debug_input_buf_, &debug_input_len_, &debug_input_alloc_, data, len);
}

void KRMXmppDebugLog::Output(const char* data, int len) {
  Append(&debug_output_buf_, &debug_output_len_, &debug_output_alloc_, data, len);
}

// Adds data behind the unfinished tail of the previous call. Each direction has its own buffer, so
// interleaved input and output can't be joined into one piece. A needed size of 5000 allocates
// 8192.
void KRMXmppDebugLog::Append(std::unique_ptr<char[]>* buf, unsigned* len, unsigned* alloc, const char* data,
                             int data_len) {
  if (data == nullptr || data_len <= 0) return;
  unsigned needed = *len + static_cast<unsigned>(data_len);
  if (*alloc < needed) {
    unsigned size = 4096;
    while (size <= needed) size *= 2;
    std::unique_ptr<char[]> grown(new char[size]);
    if (*len) std::memcpy(grown.get(), buf->get(), *len);
    *buf = std::move(grown);
    *alloc = size;
  }
  std::memcpy(buf->get() + *len, data, static_cast<size_t>(data_len));
  *len = needed;
  DebugPrint(buf->get(), len);
}

// Cuts the buffer after each '>' and before a '<' that follows text, then shortens the length
// through plen. For "<a>hi<b" the cuts fall at 3 and 5, and "<b" stays for the next Append.
void KRMXmppDebugLog::DebugPrint(char* buf, unsigned* plen) {
  unsigned len = *plen;
  unsigned start = 0;
  for (unsigned i = 0; i < len; ++i) {
    if (buf[i] == '>') {
      // A piece that opens an auth element carries the credentials.
      unsigned piece_len = i + 1 - start;
      const char* piece = buf + start;
      // The length test makes piece[5] readable, and the blank test keeps out longer names that
      // merely begin with "auth".
      if (piece_len > 5 && std::memcmp(piece, "<auth", 5) == 0 && static_cast<unsigned char>(piece[5]) <= ' ') {
        std::string text(piece, piece_len);
        if (text.find("mechanism") != std::string::npos) censor_password_ = true;
      }
      start = i + 1;
    } else if (buf[i] == '<' && i > start) {
      censor_password_ = false;
      start = i;
    }
  }
  // Only the unfinished tail is kept.
  if (start > 0) {
    // Source and destination can overlap, which memmove allows and memcpy does not.
    std::memmove(buf, buf + start, len - start);
    *plen = len - start;
  }
}

// ---------------------------------------------------------------- TLS

bool KRMXmppInitializeSSL() { return drell_base::SSLAdapter::InitializeSSL(nullptr); }

bool KRMXmppCleanupSSL() { return drell_base::SSLAdapter::CleanupSSL(); }

// The path goes to the adapter class, not to a socket object, so accounts can't have separate
// ones.
void KRMXmppSetTrustedCAFile(const std::string& path) { drell_base::SSLAdapter::SetCAFile(path); }
