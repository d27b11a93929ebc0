// The peers of the XMPP tests against a real server: the stand-in servers
// (for accounts and tokens), prosody with our token plug-in, and the push
// component that carries the stand-ins' push batches through prosody. Each
// is started on loopback by the test and stopped when the object goes.
#pragma once

#include <unistd.h>

#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "tests/Support/ProsodyServer.h"
#include "tests/Support/TestServers.h"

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
    const std::string command =
        "exec /usr/bin/python3 " + rellix::test::shellQuote(std::string(RELLIX_SOURCE_DIR) + "/tools/standins/push_component.py") +
        " --addresses " + rellix::test::shellQuote(standins.stateDir() + "/addresses.json") + " --server 127.0.0.1:" +
        std::to_string(prosody.componentPort()) + " --domain " + rellix::test::shellQuote(prosody.options().pushComponentDomain) +
        " --secret " + rellix::test::shellQuote(prosody.options().pushComponentSecret) + " --log-level INFO 2>" +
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
                           std::unique_ptr<PushComponent>* push, std::string* error) {
  auto options = standins.prosodyOptions();
  options.pushComponentDomain = "push.rellix.test";
  if (!prosody.Start(options, error)) return false;
  *push = std::make_unique<PushComponent>(standins, prosody);
  if ((*push)->ready()) return true;
  *error = "the push component did not start: " + (*push)->log();
  return false;
}

}  // namespace vesk::test
