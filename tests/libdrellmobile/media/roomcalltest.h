// The test fixture of the room call tests: the servers and members of one
// call (RoomCall) with synthetic devices whose microphone plays a tone set
// per member, and what the tests read of the room's answer.
//
// Single-threaded: the test's thread is every member's signaling thread.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "tests/Support/RequirePeer.h"
#include "tests/libdrellmobile/media/VoiceEngineFixture.h"
#include "tests/libdrellmobile/media/roomcall.h"

namespace calltest {

using nlohmann::json;

// The one codec the room answered a member, or null when it answered
// several or none.
inline const corvid::AudioCodec* AnsweredCodec(const Member* m) {
  const auto* audio = static_cast<const corvid::AudioContentDescription*>(
      corvid::GetFirstMediaContentDescription(m->session->remote_description(), corvid::MEDIA_TYPE_AUDIO));
  return audio == nullptr || audio->codecs.size() != 1 ? nullptr : &audio->codecs[0];
}

class RoomCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RELLIX_REQUIRE_PEER("prosody");
    RELLIX_REQUIRE_PEER("openssl");
    RELLIX_REQUIRE_PEER("standins");
    std::string error;
    ASSERT_TRUE(call_.Start(&error)) << error;
  }
  void TearDown() override { call_.Stop(); }

  std::string RoomLogTail() const { return call_.RoomLogTail(); }
  json Media() { return call_.Media(); }
  json MediaOf(const Member* m) { return call_.MediaOf(m); }
  // Signs `user` in, enters the room; its microphone will play `tone_hz`.
  Member* Join(const std::string& user, double tone_hz) {
    std::string error;
    Member* m = call_.Join(user, &error);
    EXPECT_NE(m, nullptr) << error;
    devices_.SetTone(tone_hz);
    return m;
  }
  bool Connect(Member* m) {
    std::string error;
    const bool connected = call_.Connect(m, &error);
    EXPECT_TRUE(connected) << error;
    return connected;
  }
  void Run(int ms) { call_.Run(ms); }
  void Listen(Member* a, Member* b, int ms) {
    ASSERT_TRUE(call_.Listen(a, b)) << "the engines never learned the other's stream";
    Run(ms);
  }

  corvid::test::SyntheticDevices devices_;
  RoomCall call_;
  drell_base::Thread& thread_ = call_.thread;
};

inline constexpr double kToneAlice = 440, kToneBob = 1000;

}  // namespace calltest
