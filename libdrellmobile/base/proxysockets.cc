#include "libdrellmobile/base/proxysockets.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libdrellmobile/base/bytebuffer.h"
#include "libdrellmobile/base/logging.h"

namespace drell_base {

//------------------------------------------------------------------
// AsyncHttpsProxySocket

AsyncHttpsProxySocket::AsyncHttpsProxySocket(AsyncSocket* socket, const std::string& user_agent,
                                             const SocketAddress& proxy, const std::string& username,
                                             const CryptString& password)
    : BufferedReadAdapter(socket, 1024), proxy_(proxy), agent_(user_agent), user_(username), pass_(password),
      content_length_(0), defer_error_(0), expect_close_(true), state_(PS_ERROR), context_(nullptr) {}

AsyncHttpsProxySocket::~AsyncHttpsProxySocket() {
  *alive_ = false;
  delete context_;
}

int AsyncHttpsProxySocket::Connect(const SocketAddress& addr) {
  dest_ = addr;
  state_ = PS_INIT;
  // Plain HTTP (port 80) goes through the proxy without a tunnel.
  if (dest_.port() != 80) BufferInput(true);
  return BufferedReadAdapter::Connect(proxy_);
}

SocketAddress AsyncHttpsProxySocket::GetRemoteAddress() const { return dest_; }

int AsyncHttpsProxySocket::Close() {
  headers_.clear();
  state_ = PS_ERROR;
  dest_.Clear();
  delete context_;
  context_ = nullptr;
  return BufferedReadAdapter::Close();
}

Socket::ConnState AsyncHttpsProxySocket::GetState() const {
  if (state_ < PS_TUNNEL) return CS_CONNECTING;
  if (state_ == PS_TUNNEL) return CS_CONNECTED;
  return CS_CLOSED;
}

void AsyncHttpsProxySocket::OnConnectEvent(AsyncSocket*) {
  if (dest_.port() == 80) {
    state_ = PS_TUNNEL;
    SignalConnectEvent(this);
    return;
  }
  SendRequest();
}

void AsyncHttpsProxySocket::OnCloseEvent(AsyncSocket* socket, int err) {
  if ((state_ == PS_WAIT_CLOSE) && (err == 0)) {
    // The proxy closed after its challenge: try again on a new connection,
    // with the prepared authorization.
    state_ = PS_ERROR;
    Connect(dest_);
  } else {
    BufferedReadAdapter::OnCloseEvent(socket, err);
  }
}

void AsyncHttpsProxySocket::ProcessInput(char* data, size_t* len) {
  std::shared_ptr<bool> alive = alive_;
  size_t start = 0;
  for (size_t pos = start; state_ < PS_TUNNEL && pos < *len;) {
    if (state_ == PS_SKIP_BODY) {
      size_t consume = std::min(*len - pos, content_length_);
      pos += consume;
      start = pos;
      content_length_ -= consume;
      if (content_length_ == 0) EndResponse();
      if (!*alive) return;
      continue;
    }
    if (data[pos++] != '\n') continue;
    size_t len2 = pos - 1 - start;
    if ((len2 > 0) && (data[start + len2 - 1] == '\r')) --len2;
    data[start + len2] = 0;
    ProcessLine(data + start, len2);
    if (!*alive) return;
    start = pos;
  }
  *len -= start;
  if (*len > 0) std::memmove(data, data + start, *len);
  if (state_ != PS_TUNNEL) return;

  bool remainder = (*len > 0);
  BufferInput(false);
  SignalConnectEvent(this);
  if (remainder && *alive) SignalReadEvent(this);
}

void AsyncHttpsProxySocket::SendRequest() {
  std::string request;
  request += "CONNECT " + dest_.ToString() + " HTTP/1.0\r\n";
  request += "User-Agent: " + agent_ + "\r\n";
  request += "Host: " + dest_.HostText() + "\r\n";
  request += "Content-Length: 0\r\n";
  request += "Proxy-Connection: Keep-Alive\r\n";
  request += headers_;
  request += "\r\n";
  DirectSend(request.data(), request.size());
  state_ = PS_LEADER;
  expect_close_ = true;
  content_length_ = 0;
  headers_.clear();
}

void AsyncHttpsProxySocket::ProcessLine(char* data, size_t len) {
  if (len == 0) {
    if (state_ == PS_TUNNEL_HEADERS) {
      state_ = PS_TUNNEL;
    } else if (state_ == PS_ERROR_HEADERS) {
      Error(defer_error_);
      return;
    } else if (state_ == PS_SKIP_HEADERS) {
      if (content_length_) {
        state_ = PS_SKIP_BODY;
      } else {
        EndResponse();
        return;
      }
    } else {
      // No challenge could be answered (or an empty line out of place).
      Error(0);
      return;
    }
  } else if (state_ == PS_LEADER) {
    unsigned int code;
    if (std::sscanf(data, "HTTP/%*u.%*u %u", &code) != 1) {
      Error(0);
      return;
    }
    switch (code) {
      case 200:
        state_ = PS_TUNNEL_HEADERS;
        return;
      case 407:
        state_ = PS_AUTHENTICATE;
        return;
      default:
        defer_error_ = 0;
        state_ = PS_ERROR_HEADERS;
        return;
    }
  } else if ((state_ == PS_AUTHENTICATE) && (strncasecmp(data, "Proxy-Authenticate:", 19) == 0)) {
    std::string response, auth_method;
    switch (HttpAuthenticate(data + 19, len - 19, proxy_, "CONNECT", "/", user_, pass_, context_, response,
                             auth_method)) {
      case HAR_IGNORE:
        break;
      case HAR_RESPONSE:
        headers_ = "Proxy-Authorization: ";
        headers_.append(response);
        headers_.append("\r\n");
        WipeString(&response);
        state_ = PS_SKIP_HEADERS;
        break;
      case HAR_CREDENTIALS:
      case HAR_ERROR:
        defer_error_ = EACCES;
        state_ = PS_ERROR_HEADERS;
        break;
    }
  } else if (strncasecmp(data, "Content-Length:", 15) == 0) {
    content_length_ = std::strtoul(data + 15, nullptr, 0);
  } else if (strncasecmp(data, "Proxy-Connection: Keep-Alive", 28) == 0) {
    expect_close_ = false;
  }
}

void AsyncHttpsProxySocket::EndResponse() {
  if (!expect_close_) {
    SendRequest();
    return;
  }
  // The proxy will close; reconnect on its close event.
  state_ = PS_WAIT_CLOSE;
  BufferedReadAdapter::Close();
  OnCloseEvent(this, 0);
}

void AsyncHttpsProxySocket::Error(int error) {
  BufferInput(false);
  Close();
  SetError(error);
  SignalCloseEvent(this, error);
}

//------------------------------------------------------------------
// AsyncSocksProxySocket

AsyncSocksProxySocket::AsyncSocksProxySocket(AsyncSocket* socket, const SocketAddress& proxy,
                                             const std::string& username, const CryptString& password)
    : BufferedReadAdapter(socket, 1024), state_(SS_ERROR), proxy_(proxy), user_(username), pass_(password) {}

AsyncSocksProxySocket::~AsyncSocksProxySocket() { *alive_ = false; }

int AsyncSocksProxySocket::Connect(const SocketAddress& addr) {
  dest_ = addr;
  state_ = SS_INIT;
  BufferInput(true);
  return BufferedReadAdapter::Connect(proxy_);
}

SocketAddress AsyncSocksProxySocket::GetRemoteAddress() const { return dest_; }

int AsyncSocksProxySocket::Close() {
  state_ = SS_ERROR;
  dest_.Clear();
  return BufferedReadAdapter::Close();
}

Socket::ConnState AsyncSocksProxySocket::GetState() const {
  if (state_ < SS_TUNNEL) return CS_CONNECTING;
  if (state_ == SS_TUNNEL) return CS_CONNECTED;
  return CS_CLOSED;
}

void AsyncSocksProxySocket::OnConnectEvent(AsyncSocket*) { SendHello(); }

int AsyncSocksProxySocket::SendBuffer(const ByteBuffer& buf) { return DirectSend(buf.Data(), buf.Length()); }

void AsyncSocksProxySocket::ProcessInput(char* data, size_t* len) {
  std::shared_ptr<bool> alive = alive_;
  ByteBuffer response(data, *len);

  if (state_ == SS_HELLO) {
    uint8_t ver, method;
    if (!response.ReadUInt8(&ver) || !response.ReadUInt8(&method)) return;
    if (ver != 5) {
      Error(0);
      return;
    }
    if (method == 0) {
      SendConnect();
    } else if (method == 2) {
      SendAuth();
    } else {
      Error(0);
      return;
    }
    if (!*alive || state_ == SS_ERROR) return;
  } else if (state_ == SS_AUTH) {
    uint8_t ver, status;
    if (!response.ReadUInt8(&ver) || !response.ReadUInt8(&status)) return;
    if ((ver != 1) || (status != 0)) {
      Error(EACCES);
      return;
    }
    SendConnect();
    if (!*alive || state_ == SS_ERROR) return;
  } else if (state_ == SS_CONNECT) {
    uint8_t ver, rep, rsv, atyp;
    if (!response.ReadUInt8(&ver) || !response.ReadUInt8(&rep) || !response.ReadUInt8(&rsv) ||
        !response.ReadUInt8(&atyp))
      return;
    if ((ver != 5) || (rep != 0)) {
      Error(0);
      return;
    }
    uint16_t port;
    if (atyp == 1) {
      uint32_t addr;
      if (!response.ReadUInt32(&addr) || !response.ReadUInt16(&port)) return;
    } else if (atyp == 3) {
      uint8_t length;
      std::string addr;
      if (!response.ReadUInt8(&length) || !response.ReadString(&addr, length) || !response.ReadUInt16(&port)) return;
    } else if (atyp == 4) {
      std::string addr;
      if (!response.ReadString(&addr, 16) || !response.ReadUInt16(&port)) return;
    } else {
      Error(0);
      return;
    }
    state_ = SS_TUNNEL;
  }

  // Consume what was parsed; an incomplete reply returned above untouched.
  *len = response.Length();
  std::memmove(data, response.Data(), *len);

  if (state_ != SS_TUNNEL) return;
  bool remainder = (*len > 0);
  BufferInput(false);
  SignalConnectEvent(this);
  if (remainder && *alive) SignalReadEvent(this);
}

void AsyncSocksProxySocket::SendHello() {
  ByteBuffer request;
  request.WriteUInt8(5);
  if (user_.empty()) {
    request.WriteUInt8(1);
    request.WriteUInt8(0);
  } else {
    request.WriteUInt8(2);
    request.WriteUInt8(0);
    request.WriteUInt8(2);
  }
  SendBuffer(request);
  state_ = SS_HELLO;
}

void AsyncSocksProxySocket::SendAuth() {
  // The length fields are one byte: longer fields cannot be sent (RFC 1929),
  // and a truncated length would desynchronise the exchange.
  std::string pass = pass_.Reveal();
  if (user_.size() > 255 || pass.size() > 255) {
    WipeString(&pass);
    LOG(LS_WARNING) << "SOCKS5 user name or password longer than 255 bytes";
    Error(EACCES);
    return;
  }
  ByteBuffer request;
  request.WriteUInt8(1);
  request.WriteUInt8(static_cast<uint8_t>(user_.size()));
  request.WriteString(user_);
  request.WriteUInt8(static_cast<uint8_t>(pass.size()));
  request.WriteString(pass);
  WipeString(&pass);
  SendBuffer(request);
  // The request's copy of the password goes with its buffer; wipe it too.
  char* bytes = const_cast<char*>(request.Data());
  std::memset(bytes, 0, request.Length());
  state_ = SS_AUTH;
}

void AsyncSocksProxySocket::SendConnect() {
  ByteBuffer request;
  request.WriteUInt8(5);
  request.WriteUInt8(1);
  request.WriteUInt8(0);
  if (dest_.IsUnresolvedIP()) {
    std::string hostname = dest_.hostname();
    if (hostname.size() > 255) {
      LOG(LS_WARNING) << "SOCKS5 destination name longer than 255 bytes";
      Error(0);
      return;
    }
    request.WriteUInt8(3);
    request.WriteUInt8(static_cast<uint8_t>(hostname.size()));
    request.WriteString(hostname);
  } else if (dest_.family() == AF_INET6) {
    // An IPv6 destination as its own address type, not as 0.0.0.0.
    in6_addr ip6 = dest_.ipaddr().ipv6_address();
    request.WriteUInt8(4);
    request.WriteBytes(reinterpret_cast<const char*>(ip6.s6_addr), 16);
  } else {
    request.WriteUInt8(1);
    request.WriteUInt32(dest_.ip());
  }
  request.WriteUInt16(dest_.port());
  SendBuffer(request);
  state_ = SS_CONNECT;
}

void AsyncSocksProxySocket::Error(int error) {
  state_ = SS_ERROR;
  BufferInput(false);
  Close();
  SetError(EACCES);
  SignalCloseEvent(this, error);
}

}  // namespace drell_base
