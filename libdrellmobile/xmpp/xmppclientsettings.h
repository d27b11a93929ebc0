// The settings of one XMPP login. A plain record; copy it freely.
#pragma once

#include <string>

#include "libdrellmobile/base/cryptstring.h"
#include "libdrellmobile/base/socketaddress.h"
#include "libdrellmobile/xmpp/xmppengine.h"

namespace vesk {

// XmppClient::Connect reads this record during the call and keeps no reference to it, so later
// changes don't reach that client. The getters return references into the record: they last as
// long as it does and show the effect of later setters.
class XmppClientSettings {
 public:
  XmppClientSettings() {}

  // User and host form the account's Jid. The host is the account's domain, not the machine
  // connected to, which is set_server's.
  void set_user(const std::string& user) { user_ = user; }
  void set_host(const std::string& host) { host_ = host; }
  void set_pass(const drell_base::CryptString& pass) { pass_ = pass; }
  void set_auth_mechanism(const std::string& mechanism) { auth_mechanism_ = mechanism; }
  void set_auth_token(const std::string& token) { auth_token_ = token; }
  // When left empty, Connect requests no particular resource from the engine.
  void set_resource(const std::string& resource) { resource_ = resource; }
  void set_use_tls(TlsOptions use_tls) { use_tls_ = use_tls; }
  void set_allow_plain(bool f) { allow_plain_ = f; }
  // Compared as a suffix of the server's host text to decide whether the primary certificate name
  // may apply. Empty switches this test off.
  void set_tls_server_hostname(const std::string& hostname) { tls_server_hostname_ = hostname; }
  void set_tls_server_domain(const std::string& domain) { tls_server_domain_ = domain; }
  void set_server(const drell_base::SocketAddress& server) { server_ = server; }
  void set_protocol(int protocol) { protocol_ = protocol; }
  // Type, host and port are replaced together, so no part of an earlier proxy remains.
  void set_proxy(int type, const std::string& host, int port) {
    proxy_type_ = type;
    proxy_host_ = host;
    proxy_port_ = port;
  }

  const std::string& user() const { return user_; }
  const std::string& host() const { return host_; }
  const drell_base::CryptString& pass() const { return pass_; }
  const std::string& auth_mechanism() const { return auth_mechanism_; }
  const std::string& auth_token() const { return auth_token_; }
  const std::string& resource() const { return resource_; }
  TlsOptions use_tls() const { return use_tls_; }
  bool allow_plain() const { return allow_plain_; }
  const std::string& tls_server_hostname() const { return tls_server_hostname_; }
  const std::string& tls_server_domain() const { return tls_server_domain_; }
  const drell_base::SocketAddress& server() const { return server_; }
  int protocol() const { return protocol_; }
  int proxy_type() const { return proxy_type_; }
  const std::string& proxy_host() const { return proxy_host_; }
  int proxy_port() const { return proxy_port_; }
  bool use_proxy_auth() const { return use_proxy_auth_; }
  const std::string& proxy_user() const { return proxy_user_; }
  const drell_base::CryptString& proxy_pass() const { return proxy_pass_; }

 private:
  std::string user_;
  std::string host_;
  drell_base::CryptString pass_;
  std::string auth_mechanism_;
  std::string auth_token_;
  std::string resource_;
  // Both login defaults must be changed on purpose: TLS is disabled and plain is not allowed until
  // set.
  TlsOptions use_tls_ = TLS_DISABLED;
  bool allow_plain_ = false;
  std::string tls_server_hostname_;
  std::string tls_server_domain_;
  drell_base::SocketAddress server_;
  int protocol_ = 1;
  int proxy_type_ = 0;
  std::string proxy_host_;
  int proxy_port_ = 80;
  bool use_proxy_auth_ = false;
  std::string proxy_user_;
  drell_base::CryptString proxy_pass_;
};

}  // namespace vesk
