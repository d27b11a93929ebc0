// A client signed in to the test server over a scripted socket, for the
// call-room tests: what the room sends is delivered on cue, what the client
// writes is read back, and time is a virtual clock, so time-outs are exact.
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "Model/Source/Implementation/Xmpp/KRMXmppHelperObjects.h"
#include "libdrellmobile/xmpp/xmppclient.h"
#include "tests/libdrellmobile/xmpp/XmppTestUtil.h"

namespace vesk::test {

constexpr char kRoom[] = "call-1@muc.rellix.test";

class CallRoomFixture : public ::testing::Test {
 protected:
  CallRoomFixture() : runner_(&thread_) {}

  void SetUp() override {
    client_ = new XmppClient(&runner_);
    socket_ = new ScriptedSocket;
    XmppClientSettings settings;
    settings.set_user("alice");
    settings.set_host("rellix.test");
    settings.set_auth_mechanism("PLAIN");
    settings.set_auth_token("token");
    settings.set_resource("phone");
    settings.set_use_tls(TLS_ENABLED);
    settings.set_server(drell_base::SocketAddress("127.0.0.1", 5222));
    ASSERT_EQ(client_->Connect(settings, "", socket_, new KRMXmppAuth(true, "chat")), XMPP_RETURN_OK);
    client_->Start();
    Drain(&thread_);
    socket_->ConnectNow();
    DeliverLogin(socket_);
    Drain(&thread_);
    ASSERT_EQ(client_->GetState(), XmppEngine::STATE_OPEN);
    socket_->written.clear();
  }

  // The room sends a stanza; due tasks run.
  void FromServer(const std::string& xml) {
    socket_->Deliver(xml);
    Drain(&thread_);
  }

  // What the client wrote since the last call.
  std::string Sent() {
    Drain(&thread_);
    std::string out;
    out.swap(socket_->written);
    return out;
  }

  static std::string IqId(const std::string& written) {
    std::smatch m;
    std::regex re("<iq[^>]* id=\"([^\"]+)\"");
    return std::regex_search(written, m, re) ? m[1].str() : std::string();
  }

  std::string Result(const std::string& id, const std::string& from, const std::string& body = "") {
    return "<iq type='result' id='" + id + "' from='" + from + "' to='alice@rellix.test/phone'>" + body + "</iq>";
  }

  plat::ScopedVirtualClock clock_;
  drell_base::AutoThread thread_;
  ThreadTaskRunner runner_;
  XmppClient* client_ = nullptr;  // owned by the runner
  ScriptedSocket* socket_ = nullptr;
};

}  // namespace vesk::test
