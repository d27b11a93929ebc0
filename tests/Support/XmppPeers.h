// The peers of the XMPP and session tests against a real server: the
// stand-in servers (for accounts and tokens), prosody with our token
// plug-in, the push component that carries the stand-ins' push batches
// through prosody and the call-room component; each is started on loopback
// by the test and stopped when the object goes. Then the set-up those tests
// share: a client signing in with a token, and a fixture that starts the
// stand-ins and prosody, trusts prosody's certificate and, at its end, lets
// the clients' tasks go before TLS is cleaned up.
//
// The fixture and its clients live on the test's own thread.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "Model/Source/Implementation/Xmpp/KRMXmppHelperObjects.h"
#include "libdrellmobile/xmpp/xmppclient.h"
#include "tests/Support/ProsodyServer.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/TestServers.h"
#include "tests/libdrellmobile/xmpp/XmppTestUtil.h"

namespace vesk::test {

// A control-endpoint request.
inline nlohmann::json Control(const std::string& url, const std::string& method, const std::string& body = "") {
  return nlohmann::json::parse(rellix::test::control(url, method, body), nullptr, false);
}

class Standins {
 public:
  Standins() : folder_("rellix-xmpp-standins") {
    addresses_ = nlohmann::json::parse(rellix::test::launchStandins(folder_.path(), {}, &pid_), nullptr, false);
  }
  ~Standins() { rellix::test::stopProcess(pid_); }

  bool ok() const { return addresses_.is_object(); }
  std::string control() const { return addresses_["endpoints"]["control"]; }
  std::string userInfoUrl() const { return addresses_["oauth"]["userInfoUrl"]; }
  std::string caFile() const { return addresses_["caCertificate"]; }
  std::string stateDir() const { return folder_.path(); }

  // Prosody's options for checking tokens against these stand-ins. The
  // user-info URL goes by name: the server checks the certificate against
  // the URL's host.
  rellix::test::ProsodyOptions prosodyOptions() const {
    rellix::test::ProsodyOptions options;
    options.userInfoUrl = userInfoUrl();
    if (size_t at = options.userInfoUrl.find("127.0.0.1"); at != std::string::npos) {
      options.userInfoUrl.replace(at, 9, "localhost");
    }
    options.userInfoCAFile = caFile();
    return options;
  }

  // A person with an account; its access token.
  std::string AccountWithToken(const std::string& email, const std::string& name) {
    Control(control() + "/people", "POST",
            nlohmann::json{{"email", email}, {"password", "pw-1234"}, {"displayName", name}}.dump());
    nlohmann::json tokens = Control(control() + "/people/" + email + "/signin", "POST", "{}");
    return tokens.is_object() && tokens.contains("access_token") ? tokens["access_token"].get<std::string>() : "";
  }

 private:
  rellix::test::TemporaryFolder folder_;
  pid_t pid_ = -1;
  nlohmann::json addresses_;
};

class PushComponent {
 public:
  PushComponent(const Standins& standins, const rellix::test::ProsodyServer& prosody) {
    int fd = -1;
    // Its complaints go to a file next to the stand-ins' state, for a failing test.
    logFile_ = standins.stateDir() + "/push_component.log";
    const std::string secretFile = standins.stateDir() + "/push-component-secret";
    rellix::test::writePrivateFile(secretFile, prosody.options().pushComponentSecret + "\n");
    const std::string command =
        "exec /usr/bin/python3 " + rellix::test::shellQuote(std::string(RELLIX_SOURCE_DIR) + "/tools/standins/push_component.py") +
        " --addresses " + rellix::test::shellQuote(standins.stateDir() + "/addresses.json") + " --server 127.0.0.1:" +
        std::to_string(prosody.componentPort()) + " --domain " + rellix::test::shellQuote(prosody.options().pushComponentDomain) +
        " --secret-file " + rellix::test::shellQuote(secretFile) + " --log-level INFO 2>" +
        rellix::test::shellQuote(logFile_);
    pid_ = rellix::test::spawn({"/bin/sh", "-c", command},
        &fd);
    std::string rest;
    ready_ = pid_ > 0 && rellix::test::readLineStartingWith(fd, "push component ready", &rest, 30000);
    ::close(fd);
  }
  ~PushComponent() { rellix::test::stopProcess(pid_); }
  bool ready() const { return ready_; }
  std::string log() const {
    std::ifstream in(logFile_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::string logFile_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

// Prosody checking tokens against `standins`, with the push component beside
// it on the domain push.rellix.test: what an account needs to go online and
// take its pushes. False, with the reason in `error`, when either did not
// come up.
inline bool StartPushPeers(const Standins& standins, rellix::test::ProsodyServer& prosody,
                           std::unique_ptr<PushComponent>* push, std::string* error,
                           const std::string& roomComponentDomain = "") {
  auto options = standins.prosodyOptions();
  options.pushComponentDomain = "push.rellix.test";
  options.roomComponentDomain = roomComponentDomain;
  if (!prosody.Start(options, error)) return false;
  *push = std::make_unique<PushComponent>(standins, prosody);
  if ((*push)->ready()) return true;
  *error = "the push component did not start: " + (*push)->log();
  return false;
}

// The call-room service stand-in on prosody's component port, on `domain`.
// Stopping it (freeze: SIGSTOP) keeps its connection up while nothing
// answers, which is how an answer is left out. Its secret goes by file; its
// control endpoint asks for the stand-ins' token when it drives their call
// API (--control), else for one of its own, registered for Control either way.
class RoomComponent {
 public:
  RoomComponent(const rellix::test::ProsodyServer& prosody, const std::string& domain,
                const std::vector<std::string>& extraArguments = {})
      : folder_("rellix-room-component") {
    const std::string secretFile = folder_.path() + "/component-secret";
    rellix::test::writePrivateFile(secretFile, prosody.options().roomComponentSecret + "\n");
    std::string tokenFile = folder_.path() + "/control-token";
    for (size_t i = 0; i + 1 < extraArguments.size(); ++i) {
      if (extraArguments[i] != "--control") continue;
      if (auto standins = rellix::test::controlTokenFor(extraArguments[i + 1])) tokenFile = standins->file;
    }
    std::vector<std::string> command = {"/usr/bin/python3",
                                        std::string(RELLIX_SOURCE_DIR) + "/tools/standins/room_component.py",
                                        "--server",
                                        "127.0.0.1:" + std::to_string(prosody.componentPort()),
                                        "--domain",
                                        domain,
                                        "--secret-file",
                                        secretFile,
                                        "--control-token-file",
                                        tokenFile};
    command.insert(command.end(), extraArguments.begin(), extraArguments.end());
    int fd = -1;
    pid_ = rellix::test::spawn(command, &fd);
    ready_ = pid_ > 0 && rellix::test::readLineStartingWith(fd, "room component ready ", &url_, 30000);
    if (fd >= 0) ::close(fd);
    if (ready_) rellix::test::registerControlToken(url_, tokenFile);
  }
  ~RoomComponent() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
    rellix::test::stopProcess(pid_);
  }
  RoomComponent(const RoomComponent&) = delete;
  RoomComponent& operator=(const RoomComponent&) = delete;

  bool ready() const { return ready_; }
  const std::string& url() const { return url_; }
  void freeze() { ::kill(pid_, SIGSTOP); }

 private:
  rellix::test::TemporaryFolder folder_;
  pid_t pid_ = -1;
  bool ready_ = false;
  std::string url_;
};

// Starts `client` (made on the caller's runner, its signals already
// connected) signing in to prosody on `port` as `user`@rellix.test with the
// access token `token`: PLAIN with the token, TLS required, resource
// "rellix". False when the client refused to start.
inline bool StartTokenSignIn(XmppClient* client, drell_base::Thread* thread, int port, const std::string& user,
                             const std::string& token) {
  auto* socket = new KRMXmppAsyncSocket;
  if (!socket->Initialize(thread->socketserver())) {
    delete socket;
    return false;
  }
  XmppClientSettings settings;
  settings.set_user(user);
  settings.set_host("rellix.test");
  settings.set_auth_mechanism("PLAIN");
  settings.set_auth_token(token);
  settings.set_resource("rellix");
  settings.set_use_tls(TLS_REQUIRED);
  settings.set_server(drell_base::SocketAddress("127.0.0.1", port));
  if (client->Connect(settings, "", socket, new KRMXmppAuth(true, "chat")) != XMPP_RETURN_OK) return false;
  client->Start();
  return true;
}

// The fixture of the tests whose clients sign in to prosody on the test's
// thread. SetUp calls startServers; TearDown lets the test's clients go
// first and then calls stopClients.
class XmppServerFixture : public ::testing::Test {
 protected:
  XmppServerFixture() : runner_(&thread_) {}

  // The peers are there (else a skip, or a failure in CI), the stand-ins up
  // and prosody started with their token check and `adjust`'s changes; TLS
  // to prosody is trusted.
  void startServers(const std::function<void(rellix::test::ProsodyOptions&)>& adjust) {
    RELLIX_REQUIRE_PEER("prosody");
    RELLIX_REQUIRE_PEER("openssl");
    RELLIX_REQUIRE_PEER("standins");
    ASSERT_TRUE(standins_.ok()) << "the stand-ins did not start";
    rellix::test::ProsodyOptions options = standins_.prosodyOptions();
    if (adjust) adjust(options);
    std::string error;
    ASSERT_TRUE(prosody_.Start(options, &error)) << error;
    KRMXmppSetTrustedCAFile(prosody_.caFile());
    ASSERT_TRUE(KRMXmppInitializeSSL());
    ssl_ = true;
  }

  // Tasks (and their sockets) go before TLS is cleaned up.
  void stopClients() {
    runner_.AbortAllChildren();
    runner_.RunTasks();
    Drain(&thread_);
    if (ssl_) KRMXmppCleanupSSL();
    ssl_ = false;
    KRMXmppSetTrustedCAFile("");
  }

  Standins standins_;
  rellix::test::ProsodyServer prosody_;
  drell_base::AutoThread thread_;
  ThreadTaskRunner runner_;

 private:
  bool ssl_ = false;
};

}  // namespace vesk::test
