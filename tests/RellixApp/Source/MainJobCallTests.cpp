// The main job's call as a user runs it: two rellix processes, the demo
// account and Alex, each in a home of its own, against the stand-ins,
// prosody and the call rooms' component with its media endpoint. Alex's
// instance waits for a ring; the demo account rings its group (Alex and
// Sam) and joins the call; the ring reaches Alex as the push payload the
// model reads, his model answers with the invite, and the two hold the
// call, each on a synthetic device whose microphone plays its own tone in
// turns. Each instance writes its figures to a file this test reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <tuple>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "Platform/Foundation/Files.h"
#include "tests/RellixApp/Source/MainJobSupport.h"

namespace {

using namespace rellix::test;

constexpr char kRooms[] = "rooms.rellix.test";

class MainJobCall : public MainJobAgainstStandins {
 protected:
  MainJobCall() { roomsDomain = kRooms; }

  std::vector<std::string> callArguments(const std::string& account, const std::string& rooms, const std::string& tone,
                                         const std::string& turn, const std::string& figures) {
    return {"--addresses", addressesFile, "--xmpp", "127.0.0.1:" + std::to_string(prosody.clientPort()),
            "--account",   account,       "--rooms", rooms,
            "--tone",      tone,          "--talk-turn", turn,
            "--call-seconds", "8",        "--call-figures", figures,
            "--synthetic-sound"};
  }
  static nlohmann::json readFigures(const std::string& path) {
    auto text = plat::files::readTextFile(path, 1 << 20);
    return text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json();
  }
  // Prints what one instance measured, for the record.
  static void print(const std::string& who, const nlohmann::json& f) {
    std::printf("%s: heard %s over %.1f s, SNR %.1f dB, level %.1f dBFS; sent %d packets; receivers %s; speakers %s\n",
                who.c_str(), f["heard"]["tones"].dump().c_str(), f["heard"].value("seconds", 0.0),
                f["heard"].value("snrDb", 0.0), f["heard"].value("levelDbfs", 0.0), f.value("packetsSent", 0),
                f["receivers"].dump().c_str(), f["speakers"].dump().c_str());
  }
};

TEST_F(MainJobCall, TwoInstancesHoldAGroupCallAndEachHearsTheOthersTone) {
  vesk::test::RoomComponent rooms(prosody, kRooms, {"--media-endpoint", "--control", standins.control()});
  ASSERT_TRUE(rooms.ready()) << prosody.LogTail();
  // Alex has an older conversation, which his list puts below the call's.
  const std::string older = vesk::test::Control(standins.control() + "/conversations", "POST",
                                                R"({"creator":"sam@rellix.test","type":1,"participants":["alex@rellix.test"],)"
                                                R"("status":"active"})")["id"]
                                .get<std::string>();
  postMessage("sam@rellix.test", older, "Coming on Saturday?");
  TemporaryFolder alexHome("main-job-call-alex");
  TemporaryFolder demoHome("main-job-call-demo");
  const std::string alexFigures = folder.path() + "/alex.json";
  const std::string demoFigures = folder.path() + "/demo.json";

  auto alexArgs = callArguments("alex@rellix.test", kRooms, "660", "2/2", alexFigures);
  alexArgs.insert(alexArgs.end(), {"--answer-calls", "--rings", rooms.url()});
  MainJobProcess alex(alexArgs, alexHome.path(), {{"RELLIX_DEMO_PASSWORD", "alex-secret"}});
  ASSERT_TRUE(alex.waitForOutput("rellix: call: waiting for a call to alex@rellix.test", 90)) << alex.out();

  auto demoArgs = callArguments("demo@rellix.test", kRooms, "440", "1/2", demoFigures);
  demoArgs.insert(demoArgs.end(), {"--other", "alex@rellix.test", "--other", "sam@rellix.test", "--call"});
  MainJobProcess demo(demoArgs, demoHome.path(), {{"RELLIX_DEMO_PASSWORD", "demo-secret"}});
  const JobRun demoRun = demo.finish(240);
  const JobRun alexRun = alex.finish(120);
  std::printf("--- demo ---\n%s--- alex ---\n%s", demoRun.out.c_str(), alexRun.out.c_str());
  // A sanitizer's report goes where standard error goes: the diagnostic log.
  EXPECT_EQ(demoRun.status, 0) << demoRun.err << diagnosticLogTail(demoHome.path());
  EXPECT_EQ(alexRun.status, 0) << alexRun.err << diagnosticLogTail(alexHome.path());

  // The ring: Alex's model made the invite from the payload.
  EXPECT_NE(alexRun.out.find("rellix: call: a ring came for alex@rellix.test"), std::string::npos);
  EXPECT_NE(alexRun.out.find("rellix: call: invite: Demo User calls you"), std::string::npos) << alexRun.out;
  EXPECT_NE(alexRun.out.find("(ringing)"), std::string::npos) << "a ring answers in ring mode 1";

  struct Side {
    const char* who;
    nlohmann::json figures;
    const char* other;
    double otherToneHz;
  } sides[] = {{"demo", readFigures(demoFigures), "Alex Rivera", 660}, {"alex", readFigures(alexFigures), "Demo User", 440}};
  for (const Side& side : sides) {
    SCOPED_TRACE(side.who);
    const nlohmann::json& f = side.figures;
    ASSERT_TRUE(f.is_object()) << "no figures from " << side.who;
    print(side.who, f);
    EXPECT_EQ(f["sound"], "synthetic");
    // Entering, in the room, media starting, connected; then out.
    EXPECT_EQ(f["states"], (nlohmann::json{"entering", "inRoom", "mediaStarting", "connected", "out"}));
    bool listed = false;
    for (const auto& name : f["participants"]) listed = listed || name == side.other;
    EXPECT_TRUE(listed) << f["participants"].dump();
    // The other's stream, named, and most of its packets (bounds wide).
    ASSERT_EQ(f["receivers"].size(), 1u) << f["receivers"].dump();
    EXPECT_EQ(f["receivers"][0]["name"], side.other);
    EXPECT_GT(f["receivers"][0]["packets"].get<int>(), 200);
    EXPECT_LT(f["receivers"][0]["lost"].get<int>(), 50);
    EXPECT_GT(f["packetsSent"].get<int>(), 200);
    // Its speaker holds the other's tone, and only that, well above the rest.
    ASSERT_EQ(f["heard"]["tones"].size(), 1u) << f["heard"].dump();
    EXPECT_NEAR(f["heard"]["tones"][0]["hz"].get<double>(), side.otherToneHz, 10.0);
    EXPECT_GT(f["heard"]["snrDb"].get<double>(), 20.0);
    EXPECT_GE(f["heard"]["seconds"].get<double>(), 7.0);
    // The speaker monitor named the other.
    ASSERT_FALSE(f["speakers"].empty());
    EXPECT_EQ(f["speakers"][0], side.other);
  }

  // The demo account's conversation knew its call: the live call the
  // syncer fed from the pushed call events listed both. Each event's person
  // is looked up on its own, so the two may come in either order.
  const nlohmann::json& demoSide = sides[0].figures;
  std::vector<std::string> live;
  for (const auto& name : demoSide["liveCall"]) live.push_back(name.get<std::string>());
  std::sort(live.begin(), live.end());
  EXPECT_EQ(live, (std::vector<std::string>{"Alex Rivera", "Demo User"})) << demoSide["liveCall"].dump();
  // Joins and leaves went to the call API: the group has the call's
  // events (start, Alex's join, the demo's leave, the end), and the demo's
  // list shows the call it took part in, not a missed one.
  const std::string conversationId = demoSide.value("conversationId", "");
  ASSERT_FALSE(conversationId.empty());
  auto conversation = vesk::test::Control(standins.control() + "/conversations/" + conversationId, "GET");
  int callEvents = 0;
  for (const auto& event : conversation["events"]) callEvents += event["kind"] == "tavlo";
  EXPECT_EQ(callEvents, 4) << conversation.dump();
  EXPECT_FALSE(conversation["hasActiveTavlo"].get<bool>());
  EXPECT_NE(demoRun.out.find("call of "), std::string::npos) << demoRun.out;
  EXPECT_EQ(demoRun.out.find("missed call"), std::string::npos) << demoRun.out;
  // Alex answered in a group he was only invited to: his list shows it,
  // with the call's events, too, in its place (the newest, first), and
  // says it is still an invitation and why.
  const std::string alexList = alexRun.out.substr(std::min(alexRun.out.size(), alexRun.out.find("the conversation list")));
  EXPECT_NE(alexList.find("group with "), std::string::npos) << alexRun.out;
  EXPECT_NE(alexList.find("call of "), std::string::npos) << alexRun.out;
  EXPECT_NE(alexList.find("\n  1. an unnamed group (group with Demo User and Sam Chen), an invitation not accepted yet "
                          "(answering its call does not accept it)\n"),
            std::string::npos)
      << alexRun.out;
  EXPECT_NE(alexList.find("\n  2. a one-to-one conversation (with Sam Chen)\n"), std::string::npos) << alexRun.out;
  // Each says who is in the call, itself among them, the same way.
  for (const auto& [run, self, other] : {std::tuple<const JobRun*, std::string, std::string>{&demoRun, "Demo User", "Alex Rivera"},
                                         {&alexRun, "Alex Rivera", "Demo User"}}) {
    std::istringstream lines(run->out);
    std::string last;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("rellix: call: in the call: ", 0) != 0) continue;
      EXPECT_NE(line.find(self + " (you)"), std::string::npos) << line;
      last = line;
    }
    EXPECT_EQ(last, "rellix: call: in the call: " + self + " (you), " + other) << run->out;
  }

  for (const JobRun* run : {&demoRun, &alexRun}) {
    std::istringstream lines(run->out);
    bool liveCallSaid = false;
    for (std::string line; std::getline(lines, line);) {
      // Each audio report gives the levels over its period: each side
      // talks in every period, so no peak is silent.
      if (line.rfind("rellix: call: audio: ", 0) == 0) {
        EXPECT_EQ(line.find("silent"), std::string::npos) << line;
        EXPECT_TRUE(std::regex_search(line, std::regex(R"(\(opus, peak -[0-9]+\.[0-9] dBFS\); from )"))) << line;
      }
      // The live call is told once it has people.
      if (line.rfind("rellix: call: the conversation's live call: ", 0) == 0 && !liveCallSaid) {
        liveCallSaid = true;
        EXPECT_EQ(line.find("live call: nobody"), std::string::npos) << run->out;
      }
      // What the model pushed is told in words, not by ids.
      EXPECT_FALSE(std::regex_search(line, std::regex("\\bevent [0-9]-"))) << line;
      EXPECT_EQ(line.find("reached the user client"), std::string::npos) << line;
      EXPECT_EQ(line.find("push payload"), std::string::npos) << line;
      EXPECT_FALSE(std::regex_search(line, std::regex(R"(\bt[0-9a-f]{24}\b)"))) << "no call ids: " << line;
    }
  }

  // Sam was rung too, with a payload the model reads ("d": his account,
  // the inviter and a nick), but had no instance to answer.
  auto rings = vesk::test::Control(rooms.url() + "/rings?person=sam@rellix.test", "GET");
  ASSERT_EQ(rings["rings"].size(), 1u) << rings.dump();
  const auto payload = rings["rings"][0]["payload"];
  EXPECT_FALSE(payload.value("hid", "").empty());
  const std::string d = payload.value("d", "");
  EXPECT_EQ(std::count(d.begin(), d.end(), ':'), 2) << payload.dump();
  EXPECT_EQ(payload["aps"]["sound"], "ring.caf");
}

}  // namespace
