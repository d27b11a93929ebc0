// The main job's video call as a user runs it: two rellix processes, the
// demo account and Alex, each in a home of its own, against the stand-ins,
// prosody and the call rooms' component with its relaying media endpoint.
// Each sends the synthetic camera, whose pictures carry their frame
// number, and reads the number back from every frame it renders; the
// figures files say what each rendered of the other. The same call once
// on a clean path, where each side renders at least 99 % of the other's
// numbers, and once with 10 % loss and a 1 Mbit/s cap set on the
// endpoint's paths toward both members, which the call lives through: the
// pictures keep coming, in order and each once, though fewer of them.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Platform/Foundation/Files.h"
#include "tests/RellixApp/Source/MainJobSupport.h"

namespace {

using namespace rellix::test;

constexpr char kRooms[] = "rooms.rellix.test";
// Frames (ten a second) the end of one side's pictures may trail the other
// camera's last: the two leave the call at their own times.
constexpr int kStallFrames = 60;

struct PathCase {
  const char* name;
  double loss;        // per direction, set once both members are in
  double rateKbps;    // 0: no cap
  double minCoverage; // of the other's numbers from the first to the last rendered
  int minNumbered;     // numbered frames of the other's rendered
};

class MainJobCallVideo : public MainJobAgainstStandins, public ::testing::WithParamInterface<PathCase> {
 protected:
  MainJobCallVideo() { roomsDomain = kRooms; }

  std::vector<std::string> arguments(const std::string& account, const std::string& tone, const std::string& turn,
                                     const std::string& figures, const std::string& peerFigures) {
    return {"--addresses",   addressesFile, "--xmpp", "127.0.0.1:" + std::to_string(prosody.clientPort()),
            "--account",     account,       "--rooms", kRooms,
            "--tone",        tone,          "--talk-turn", turn,
            "--call-seconds", "10",         "--call-figures", figures,
            "--synthetic-sound", "--video", "--synthetic-camera", "--peer-figures", peerFigures};
  }
  static nlohmann::json readFigures(const std::string& path) {
    auto text = plat::files::readTextFile(path, 1 << 20);
    return text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json();
  }
};

TEST_P(MainJobCallVideo, EachSideRendersTheOthersFramesInOrderAndEachOnce) {
  const PathCase& path = GetParam();
  vesk::test::RoomComponent rooms(prosody, kRooms, {"--media-endpoint", "--control", standins.control()});
  ASSERT_TRUE(rooms.ready()) << prosody.LogTail();
  TemporaryFolder alexHome("main-job-video-alex");
  TemporaryFolder demoHome("main-job-video-demo");
  const std::string alexFigures = folder.path() + "/alex.json";
  const std::string demoFigures = folder.path() + "/demo.json";

  auto alexArgs = arguments("alex@rellix.test", "660", "2/2", alexFigures, demoFigures);
  alexArgs.insert(alexArgs.end(), {"--answer-calls", "--rings", rooms.url()});
  MainJobProcess alex(alexArgs, alexHome.path(), {{"RELLIX_DEMO_PASSWORD", "alex-secret"}});
  ASSERT_TRUE(alex.waitForOutput("rellix: call: waiting for a call to alex@rellix.test", 90)) << alex.out();
  auto demoArgs = arguments("demo@rellix.test", "440", "1/2", demoFigures, alexFigures);
  demoArgs.insert(demoArgs.end(),
                  {"--other", "alex@rellix.test", "--other", "sam@rellix.test", "--call", "--rings", rooms.url()});
  MainJobProcess demo(demoArgs, demoHome.path(), {{"RELLIX_DEMO_PASSWORD", "demo-secret"}});

  if (path.loss > 0 || path.rateKbps > 0) {
    // Both members in: the knobs go on every path of theirs.
    ASSERT_TRUE(demo.waitForOutput("rellix: call: state: connected", 120)) << demo.out();
    ASSERT_TRUE(alex.waitForOutput("rellix: call: state: connected", 120)) << alex.out();
    nlohmann::json knobs = {{"member", "*"}, {"direction", "down"}, {"loss", path.loss}, {"rateKbps", path.rateKbps}};
    auto changed = vesk::test::Control(rooms.url() + "/media/knobs", "POST", knobs.dump());
    ASSERT_EQ(changed["members"].size(), 2u) << changed.dump();
  }
  const JobRun demoRun = demo.finish(240);
  const JobRun alexRun = alex.finish(120);
  std::printf("--- demo ---\n%s--- alex ---\n%s", demoRun.out.c_str(), alexRun.out.c_str());
  EXPECT_EQ(demoRun.status, 0) << demoRun.err << diagnosticLogTail(demoHome.path());
  EXPECT_EQ(alexRun.status, 0) << alexRun.err << diagnosticLogTail(alexHome.path());

  struct Side {
    const char* who;
    nlohmann::json figures;
    const char* other;
  } sides[] = {{"demo", readFigures(demoFigures), "Alex Rivera"}, {"alex", readFigures(alexFigures), "Demo User"}};
  for (const Side& side : sides) {
    SCOPED_TRACE(side.who);
    ASSERT_TRUE(side.figures.is_object()) << "no figures from " << side.who;
    const nlohmann::json& video = side.figures["video"];
    ASSERT_TRUE(video.is_object()) << side.figures.dump();
    // Its own camera at its rate, numbered, seen in the self view.
    EXPECT_GT(video["cameraEpochNs"].get<int64_t>(), 0);
    EXPECT_GT(video["sent"]["numbered"].get<int>(), 50) << video["sent"].dump();
    EXPECT_EQ(video["sent"]["repeats"], 0);
    // The other's frames: at least the share of its numbers, in order,
    // none twice.
    ASSERT_EQ(video["received"].size(), 1u) << video.dump();
    const nlohmann::json& received = video["received"][0];
    EXPECT_EQ(received["name"], side.other);
    EXPECT_GT(received["numbered"].get<int>(), path.minNumbered) << received.dump();
    EXPECT_GE(received["coverage"].get<double>(), path.minCoverage) << received.dump();
    EXPECT_EQ(received["repeats"], 0) << received.dump();
    EXPECT_EQ(received["backwards"], 0) << received.dump();
    EXPECT_EQ(received["width"], 480);
    EXPECT_EQ(received["height"], 360);
    EXPECT_GT(received["latencySamples"].get<int>(), 0) << received.dump();
  }
  // The pictures kept coming until one side left: each rendered the other's
  // numbers up to within a few seconds of the last the other's camera took.
  for (int i = 0; i < 2; ++i) {
    const nlohmann::json& received = sides[i].figures["video"]["received"][0];
    const nlohmann::json& otherSent = sides[1 - i].figures["video"]["sent"];
    EXPECT_GE(received["lastNumber"].get<int>(), otherSent["lastNumber"].get<int>() - kStallFrames)
        << sides[i].who << " " << received.dump() << " against " << otherSent.dump();
  }
  // The figures were said while the call went on, the latency among them.
  for (const JobRun* run : {&demoRun, &alexRun}) {
    EXPECT_NE(run->out.find("rellix: call: video: sent "), std::string::npos) << run->out;
    EXPECT_NE(run->out.find(", glass to glass "), std::string::npos) << run->out;
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, MainJobCallVideo,
                         ::testing::Values(PathCase{"Clean", 0.0, 0.0, 0.99, 50},
                                           PathCase{"LossAndCap", 0.10, 1000.0, 0.35, 15}),
                         [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

}  // namespace
