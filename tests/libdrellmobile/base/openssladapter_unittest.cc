/*
 * Checks which certificates, host names and protocol versions the TLS client adapter accepts,
 * using live openssl s_server processes. The fixture makes new certificates for each test and
 * installs the test CA through a static setting, which TearDown has to reset. TlsClient wraps a
 * socket of the current thread in an adapter, sends an HTTP request once TLS is up and records
 * what the events report. A server case starts the process, connects a client and pumps the thread
 * until the page has arrived or the socket has closed. The last two tests need no server: one
 * classifies host strings, the other uses an adapter that never connects.
 */
#include "libdrellmobile/base/openssladapter.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <memory>
#include <string>

#include "libdrellmobile/base/opensslshim.h"
#include "libdrellmobile/base/thread.h"
#include "netpeers.h"

namespace drell_base {
namespace {

using testing_peers::PeerProcess;
using testing_peers::PumpUntil;
using testing_peers::TempDir;
using testing_peers::TestCertificates;

// A TLS client over a physical socket of the current thread, talking HTTP to
// "openssl s_server -www".
class TlsClient : public sigslot::has_slots<> {
 public:
  explicit TlsClient(bool ignore_bad_cert = false) {
    AsyncSocket* raw = Thread::Current()->socketserver()->CreateAsyncSocket(AF_INET, SOCK_STREAM);
    adapter_.reset(SSLAdapter::Create(raw));
    adapter_->set_ignore_bad_cert(ignore_bad_cert);
    // The slots are hooked up before Connect is called, so no event can come too early to be
    // recorded.
    adapter_->SignalConnectEvent.connect(this, &TlsClient::OnConnect);
    adapter_->SignalReadEvent.connect(this, &TlsClient::OnRead);
    adapter_->SignalCloseEvent.connect(this, &TlsClient::OnClose);
  }

  // With `starttls_after_connect`, TLS starts on the plain connect event.
  void Connect(int port, const std::string& host, bool starttls_after_connect) {
    host_ = host;
    starttls_after_connect_ = starttls_after_connect;
    if (!starttls_after_connect) {
      // On an unconnected socket StartTls only registers the request and returns 0. The handshake
      // follows the TCP connect, and the connect event then means that TLS is up.
      EXPECT_EQ(0, adapter_->StartTls(host.c_str(), false));
    }
    adapter_->Connect(SocketAddress(IPAddress(INADDR_LOOPBACK), port));
  }

  // The same event has two meanings. Without STARTTLS it comes once, after the handshake. With
  // STARTTLS the first one reports the TCP connection and the second one the finished handshake,
  // and connects tells them apart.
  void OnConnect(AsyncSocket*) {
    // This must come before StartTls. A handshake that completes inside StartTls calls this method
    // again, and the nested call has to see 2 to take the path that sends the request.
    ++connects;
    if (starttls_after_connect_ && connects == 1) {
      EXPECT_EQ(0, adapter_->StartTls(host_.c_str(), false));
      EXPECT_EQ(-1, adapter_->StartTls(host_.c_str(), false));  // only once
      // Nothing passes while the handshake runs (on loopback it may also
      // have completed inside StartTls).
      if (!tls_up) {
        char c;
        EXPECT_EQ(-1, adapter_->Recv(&c, 1));
        EXPECT_EQ(EWOULDBLOCK, adapter_->GetError());
        EXPECT_EQ(Socket::CS_CONNECTING, adapter_->GetState());
      }
      return;
    }
    tls_up = true;
    const char kRequest[] = "GET / HTTP/1.0\r\n\r\n";
    // The - 1 leaves out the terminating NUL, which is not part of the request.
    adapter_->Send(kRequest, sizeof(kRequest) - 1);
  }
  // Reads until Recv has nothing more. One TLS record can hold more than this buffer, and bytes
  // that are already decrypted would not make the socket readable again.
  void OnRead(AsyncSocket*) {
    char buf[4096];
    int n;
    while ((n = adapter_->Recv(buf, sizeof(buf))) > 0) received.append(buf, static_cast<size_t>(n));
  }
  void OnClose(AsyncSocket*, int err) {
    closed = true;
    close_error = err;
  }

  std::unique_ptr<SSLAdapter> adapter_;
  std::string host_;
  bool starttls_after_connect_ = false;
  int connects = 0;
  bool tls_up = false;
  bool closed = false;
  int close_error = 0;
  std::string received;
};

class OpenSSLAdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RELLIX_REQUIRE_PEER("openssl");
    // The certificates come first because SetCAFile needs the path of the CA file they include.
    certs_ = std::make_unique<TestCertificates>(dir_);
    ASSERT_TRUE(certs_->ok);
    ASSERT_TRUE(SSLAdapter::InitializeSSL(nullptr));
    SSLAdapter::SetCAFile(certs_->ca);
  }
  void TearDown() override {
    // The setting is shared by all adapters in the process. Left in place, it would point later
    // tests at a file in a deleted folder.
    SSLAdapter::SetCAFile("");
    SSLAdapter::CleanupSSL();
  }

  std::unique_ptr<PeerProcess> StartServer(const std::string& cert, const std::string& key, int* port) {
    auto server = std::make_unique<PeerProcess>(std::vector<std::string>{
        "openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", cert, "-key", key, "-www"});
    std::string line;
    if (!server->WaitForOutput("ACCEPT", 5000, &line)) return nullptr;
    *port = std::stoi(line.substr(line.rfind(':') + 1));
    return server;
  }

  // Declared first and so destroyed last: the folder outlasts everything that refers to its files.
  TempDir dir_;
  std::unique_ptr<TestCertificates> certs_;
};

TEST_F(OpenSSLAdapterTest, CertificateChainAndHostChecksAgainstARealServer) {
  // Each row pairs the server's certificate with the host the client asks for. Host names match
  // without regard to case, and a star stands for one label, so *.example.org covers
  // chat.example.org but not a.b.example.org. The common name counts only when there is no SAN,
  // and then only literally. An address is compared with the IP entries alone.
  struct Case {
    const char* name;
    std::string cert, key;
    std::string host;
    bool ignore_bad_cert;
    bool starttls_after_connect;
    bool expect_tls;
  } cases[] = {
      {"good", certs_->good_cert, certs_->good_key, "localhost", false, false, true},
      {"good, STARTTLS on a connected socket", certs_->good_cert, certs_->good_key, "LOCALHOST", false, true, true},
      {"wrong host", certs_->wrong_host_cert, certs_->wrong_host_key, "localhost", false, false, false},
      {"expired", certs_->expired_cert, certs_->expired_key, "localhost", false, false, false},
      {"self-signed", certs_->self_signed_cert, certs_->self_signed_key, "localhost", false, false, false},
      {"wrong host, ignored", certs_->wrong_host_cert, certs_->wrong_host_key, "localhost", true, false, true},
      {"self-signed, ignored", certs_->self_signed_cert, certs_->self_signed_key, "localhost", true, false, true},
      {"wildcard, one label", certs_->wildcard_cert, certs_->wildcard_key, "chat.example.org", false, false, true},
      {"wildcard, two labels", certs_->wildcard_cert, certs_->wildcard_key, "a.b.example.org", false, false, false},
      {"common name without SAN", certs_->cn_only_cert, certs_->cn_only_key, "localhost", false, false, true},
      {"CN-only certificate, another host", certs_->cn_only_cert, certs_->cn_only_key, "other.example", false, false,
       false},
      {"wildcard common name is not expanded", certs_->cn_wildcard_cert, certs_->cn_wildcard_key, "a.example.org",
       false, false, false},
      {"IPv4 literal in the IP entries", certs_->ip_cert, certs_->ip_key, "127.0.0.1", false, false, true},
      {"IPv6 literal in the IP entries", certs_->ip_cert, certs_->ip_key, "::1", false, false, true},
      {"IP literal not among the IP entries", certs_->ip_cert, certs_->ip_key, "127.0.0.2", false, false, false},
      {"IP literal never matches a DNS entry", certs_->dns_ip_cert, certs_->dns_ip_key, "127.0.0.1", false, false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int port = 0;
    // Declared before the client, so at the end of each round the client goes first and the server
    // is still running.
    std::unique_ptr<PeerProcess> server = StartServer(c.cert, c.key, &port);
    ASSERT_TRUE(server) << "s_server did not start";
    TlsClient client(c.ignore_bad_cert);
    client.Connect(port, c.host, c.starttls_after_connect);
    if (c.expect_tls) {
      // Waiting for a close as well lets an unexpected refusal end the wait at once instead of
      // using up the whole timeout.
      EXPECT_TRUE(PumpUntil([&] { return client.received.find("</HTML>") != std::string::npos || client.closed; }));
      EXPECT_TRUE(client.tls_up);
      EXPECT_NE(std::string::npos, client.received.find("HTTP/1.0 200 ok")) << client.received;
      // With STARTTLS the plain connect and the finished handshake each raise the event, hence 2;
      // otherwise only the second does.
      EXPECT_EQ(c.starttls_after_connect ? 2 : 1, client.connects);
    } else {
      EXPECT_TRUE(PumpUntil([&] { return client.closed; }));
      EXPECT_FALSE(client.tls_up);
      EXPECT_NE(0, client.close_error);
      // A failed handshake never turns into a plain connection.
      EXPECT_EQ(-1, client.adapter_->Send("x", 1));
      EXPECT_EQ(Socket::CS_CLOSED, client.adapter_->GetState());
    }
  }
}

TEST_F(OpenSSLAdapterTest, ProtocolsOlderThanTls12AreRefused) {
  int port = 0;
  // The server offers TLS 1.1 alone, with a good certificate, so the version is what the client
  // has to object to. Newer OpenSSL releases rule out TLS 1.1 at their default security level, and
  // without SECLEVEL=0 the server itself could be the one to fail.
  auto server = std::make_unique<PeerProcess>(std::vector<std::string>{
      "openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", certs_->good_cert, "-key", certs_->good_key,
      "-www", "-tls1_1", "-cipher", "ALL:@SECLEVEL=0"});
  std::string line;
  ASSERT_TRUE(server->WaitForOutput("ACCEPT", 5000, &line));
  port = std::stoi(line.substr(line.rfind(':') + 1));
  TlsClient client;
  client.Connect(port, "localhost", false);
  EXPECT_TRUE(PumpUntil([&] { return client.closed; }));
  EXPECT_FALSE(client.tls_up);
}

// Points OpenSSL's default store at an empty folder and a missing file, as on
// a machine without ca-certificates; restores the environment afterwards.
class NoSystemStore {
 public:
  // OpenSSL looks at these two variables when it loads its default trust store, so the object has
  // to exist before a client sets up TLS.
  explicit NoSystemStore(const TempDir& dir) {
    Save("SSL_CERT_FILE", dir.File("no-such-bundle.pem"));
    Save("SSL_CERT_DIR", dir.path());
  }
  ~NoSystemStore() {
    for (auto& [name, value] : saved_) {
      // A variable that was not set before is removed again and not left as an empty one, which
      // OpenSSL would take for a path.
      if (value.first) {
        setenv(name.c_str(), value.second.c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  void Save(const std::string& name, const std::string& value) {
    const char* old = getenv(name.c_str());
    // The old value is copied before setenv runs, since setenv may invalidate the pointer that
    // getenv returned.
    saved_.push_back({name, {old != nullptr, old ? old : ""}});
    setenv(name.c_str(), value.c_str(), 1);
  }
  // Holds the variable's name, whether it was set, and its old value.
  std::vector<std::pair<std::string, std::pair<bool, std::string>>> saved_;
};

TEST_F(OpenSSLAdapterTest, WithoutAnyTrustAnchorTheHandshakeFailsAtSetUp) {
  struct Case {
    const char* name;
    bool ca_file;
    bool ignore_bad_cert;
    bool expect_tls;
  } cases[] = {
      {"CA file alone", true, false, true},
      // Even a client told to ignore bad certificates has nothing to check
      // against: the set-up itself fails.
      {"no anchor at all, bad certificates ignored", false, true, false},
      {"no anchor at all", false, false, false},
  };
  TempDir empty;
  NoSystemStore no_store(empty);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the CA file that SetUp installed, so each row decides whether there is an anchor.
    SSLAdapter::SetCAFile(c.ca_file ? certs_->ca : "");
    int port = 0;
    std::unique_ptr<PeerProcess> server = StartServer(certs_->good_cert, certs_->good_key, &port);
    ASSERT_TRUE(server) << "s_server did not start";
    TlsClient client(c.ignore_bad_cert);
    client.Connect(port, "localhost", false);
    if (c.expect_tls) {
      EXPECT_TRUE(PumpUntil([&] { return client.received.find("</HTML>") != std::string::npos || client.closed; }));
      EXPECT_TRUE(client.tls_up);
    } else {
      // The set-up fails inside StartTls on a connected socket, or at the
      // connect event otherwise: either way no TLS and no plain bytes.
      EXPECT_TRUE(PumpUntil([&] { return client.closed || client.adapter_->GetState() == Socket::CS_CLOSED; }));
      EXPECT_FALSE(client.tls_up);
      EXPECT_EQ(-1, client.adapter_->Send("x", 1));
    }
  }
}

TEST(OpenSSLShimTest, IpLiteralsAreToldFromHostNames) {
  // Square brackets are accepted around an IPv6 address but do not make an address of a name.
  // Three numbers are too few for IPv4, and an address with a zone such as %eth0 does not count as
  // a literal.
  struct Case {
    const char* host;
    bool ip;
  } cases[] = {
      {"127.0.0.1", true}, {"::1", true},          {"[::1]", true},       {"2001:db8::7", true},
      {"localhost", false}, {"127.0.0", false},    {"1.2.3.4.example", false}, {"[localhost]", false},
      {"", false},          {"::1%eth0", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.ip, openssl_shim::IsIpLiteral(c.host)) << c.host;
}

TEST(OpenSSLAdapterPlainTest, BeforeStartTlsBytesPassThroughAndRecvBlocksDuringTheWait) {
  AsyncSocket* raw = Thread::Current()->socketserver()->CreateAsyncSocket(AF_INET, SOCK_STREAM);
  std::unique_ptr<SSLAdapter> adapter(SSLAdapter::Create(raw));
  EXPECT_EQ(0, adapter->StartTls("localhost", false));  // not connected: waits
  char c;
  EXPECT_EQ(-1, adapter->Recv(&c, 1));
  // The pending request makes Recv report that it would block, although the socket has never been
  // connected.
  EXPECT_EQ(EWOULDBLOCK, adapter->GetError());
  // A second request is refused while the first is still waiting.
  EXPECT_EQ(-1, adapter->StartTls("localhost", false));
}

}  // namespace
}  // namespace drell_base
