// The stand-in servers for one test: launched on loopback in a fresh state
// folder with the build's OAuth client, trusted through their test CA, and
// stopped when the object goes. Also the control endpoint and the sign-in
// that gets a person's tokens without the sign-in page.
#pragma once

#include <gtest/gtest.h>
#include <optional>
#include <string>

#include "Platform/Foundation/JSON.h"
#include "Platform/Net/URLConnection.h"
#include "RellixBuildSettings.h"
#include "tests/Support/TestServers.h"

class StandinServers {
 public:
  StandinServers() {
    const std::string json = rellix::test::launchStandins(
        stateDir_.path(), {"--client-id", kRellixOAuthClientID, "--client-secret", kRellixOAuthClientSecret}, &pid_);
    if (json.empty()) {
      ADD_FAILURE() << "stand-ins did not start";
      return;
    }
    addresses_ = plat::JSON::parse(json).value_or(plat::Value());
    if (const plat::Value* ca = addresses_.find("caCertificate")) {
      plat::URLConnection::setAdditionalCertificateAuthorityFile(ca->stringValue());
    }
  }
  ~StandinServers() {
    rellix::test::stopProcess(pid_);
  }
  StandinServers(const StandinServers&) = delete;
  StandinServers& operator=(const StandinServers&) = delete;

  // Empty when the stand-ins did not start (that failure is already
  // reported), so a test goes on to fail its checks instead of crashing.
  std::string oauth(const std::string& key) const { return text({"oauth", key}); }
  std::string endpoint(const std::string& key) const { return text({"endpoints", key}); }
  std::string hostPort(const std::string& service) const { return text({"services", service, "hostPort"}); }
  // A control request: path below /control, JSON body.
  plat::Value control(const std::string& path, const std::string& method = "GET", const std::string& body = "") const {
    return plat::JSON::parse(rellix::test::control(endpoint("control") + path, method, body)).value_or(plat::Value());
  }
  // A person with an account; answers the person's id.
  std::string addAccount(const std::string& email, const std::string& password = "pw") const {
    auto person = control("/people", "POST",
                          "{\"email\":\"" + email + "\",\"password\":\"" + password + "\",\"displayName\":\"T\"}");
    return person.find("id") ? person.find("id")->stringValue() : std::string();
  }
  // Tokens for the person without the sign-in page.
  plat::Value signIn(const std::string& email) const { return control("/people/" + email + "/signin", "POST", "{}"); }

 private:
  std::string text(std::initializer_list<std::string> path) const {
    const plat::Value* value = &addresses_;
    for (const auto& key : path) {
      value = value->find(key);
      if (!value) return {};
    }
    return value->stringValue();
  }
  rellix::test::TemporaryFolder stateDir_{"standins"};
  pid_t pid_ = -1;
  plat::Value addresses_;
};
