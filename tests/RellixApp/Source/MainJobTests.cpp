// The main job as a user meets it: the rellix binary run with broken
// set-ups (each failure one plain line, soon), on a home another process
// holds, and twice on one home against the stand-ins, prosody and the push
// component (the second run goes on with the signed-in account).
#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "Platform/Foundation/Files.h"
#include "Platform/Graphics/Image.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/TemporaryHome.h"
#include "tests/Support/TestServers.h"
#include "tests/Support/XmppPeers.h"
#include "tests/RellixApp/Source/MainJobSupport.h"

namespace {

using namespace rellix::test;

// A port on loopback nothing listens on.
int closedPort() { return freeLoopbackPort(); }

std::string addressesText(const std::string& ca, int oauthPort, int frontPort) {
  return R"({"caCertificate":")" + ca + R"(","endpoints":{},"oauth":{"clientId":"demo-client","clientSecret":"s"},)" +
         R"("services":{"oauth":{"hostPort":"127.0.0.1:)" + std::to_string(oauthPort) + R"("},)" +
         R"("frontend":{"hostPort":"127.0.0.1:)" + std::to_string(frontPort) + R"("}}})";
}

// Lines a user should never read: bare codes and C++ signatures, the
// runtime's queues, the services' ids and their jargon.
void expectNoInternals(const std::string& text) {
  static const std::regex bare(R"((code|error|reason) -?[0-9]+\)?$|std::|__cxx11|\]\s*$|\bevent [0-9]-)");
  // Conversation ids ("UgwRKsJawdSDHh0yyj61Hj21g") and call ids ("t94262...").
  static const std::regex ids(R"(\bUg[A-Za-z0-9_-]{12,}|\bt[0-9a-f]{24}\b)");
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_FALSE(std::regex_search(line, bare)) << line;
    EXPECT_FALSE(std::regex_search(line, ids)) << line;
    for (const char* internal : {"affinity", "reached the user client", "watermark", "sync round", "(s)",
                                 "pushed to this device", "push component", "the group is conversation",
                                 "push payload", "peak level", "freezes over", "com.rellix.", "user client",
                                 "push subscription"}) {
      EXPECT_EQ(line.find(internal), std::string::npos) << line;
    }
  }
}

// Each broken set-up is one plain line on standard error naming what
// failed and why, and an exit status of 1, within seconds; none needs a
// server.
TEST(MainJobFailures, EachBrokenSetUpSaysWhatFailedWithinSeconds) {
  TemporaryFolder folder("main-job-failures");
  const std::string dir = folder.path();
  const std::string ca = dir + "/ca.pem";
  ASSERT_TRUE(plat::files::writeAtomically(ca, std::string_view("not a CA, never read this far")));
  const std::string whole = addressesText(ca, closedPort(), closedPort());
  auto file = [&](const std::string& name, const std::string& text) {
    const std::string path = dir + "/" + name;
    EXPECT_TRUE(plat::files::writeAtomically(path, std::string_view(text)));
    return path;
  };
  const int oauthPort = closedPort();
  struct Case {
    const char* what;
    std::string addresses;
    std::string expected;  // in the failure line
    bool unwritableHome = false;
    const char* password = "pw";
    bool unwritableDataFolder = false;  // inside a home that is writable
  };
  const std::vector<Case> cases = {
      {"a missing file", dir + "/none.json", "there is no addresses file " + dir + "/none.json"},
      {"an empty file", file("empty.json", "\n"), "the addresses file " + dir + "/empty.json is empty"},
      {"a truncated file", file("cut.json", whole.substr(0, whole.size() / 2)),
       "the addresses file " + dir + "/cut.json is cut short"},
      {"not JSON", file("text.json", "hello there"), "the addresses file " + dir + "/text.json is not JSON"},
      {"an empty object", file("object.json", "{}"),
       "the addresses file " + dir + "/object.json names none of the services"},
      {"no OAuth client", file("noclient.json", R"({"caCertificate":"x","services":{"oauth":{"hostPort":"a:1"},)"
                                                 R"("frontend":{"hostPort":"a:1"}}})"),
       "the addresses file " + dir + "/noclient.json lacks oauth.clientId"},
      {"an unreachable sign-in server", file("down.json", addressesText(ca, oauthPort, closedPort())),
       "the sign-in page could not be loaded for demo@rellix.test: nothing answers at 127.0.0.1:" +
           std::to_string(oauthPort)},
      {"no password", file("nopw.json", whole), "RELLIX_DEMO_PASSWORD holds no password", false, nullptr},
      {"a read-only home", file("ro.json", whole), "cannot write in the home folder ", true},
      {"a read-only data folder", file("rodata.json", whole), "the model did not start: the data folder ", false, "pw",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TemporaryFolder home("main-job-home");
    std::function<void()> restore;
    const std::string data = home.path() + "/Documents/data";
    if (c.unwritableHome) restore = makeUnwritable(home.path());
    if (c.unwritableDataFolder) {
      ASSERT_TRUE(plat::files::createFolder(data));
      restore = makeUnwritable(data);
    }
    std::vector<std::pair<std::string, std::string>> env;
    if (c.password) env.emplace_back("RELLIX_DEMO_PASSWORD", c.password);
    const JobRun run = runMainJob({"--addresses", c.addresses, "--xmpp", "127.0.0.1:" + std::to_string(closedPort())},
                               home.path(), env, 60);
    if (restore) restore();
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("rellix: " + c.expected), std::string::npos) << "stderr:\n" << run.err;
    EXPECT_LT(run.seconds, 15.0);
    expectNoInternals(run.out + run.err);
    if (c.unwritableHome) {
      EXPECT_NE(run.err.find(home.path()), std::string::npos) << run.err;
    }
    if (c.unwritableDataFolder) {
      EXPECT_NE(run.err.find(data + " is not writable: "), std::string::npos) << run.err;
    }
  }
}

// A command line it cannot take is named in one line, with where the
// options are explained (exit 2); --help prints the usage on standard
// output and is no error (its content: MainJobTerminal).
TEST(MainJobCommandLine, AWrongOptionIsNamedAndHelpIsNoError) {
  TemporaryFolder home("main-job-command-line");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string said;  // on standard error; empty: the usage on standard output
  };
  const std::vector<Case> cases = {
      {{"--help"}, 0, ""},
      {{"-h"}, 0, ""},
      {{"--bogus"}, 2, "rellix: unknown option \"--bogus\""},
      {{"--stay", "--tone", "5"}, 2, "rellix: --tone takes a frequency from 100 to 2000 Hz, not \"5\""},
      {{"--xmpp"}, 2, "rellix: --xmpp needs a value"},
      {{"--scale", "9"}, 2, "rellix: --scale takes a number from 0.5 to 4, not \"9\""},
      {{"--run-for", "soon"}, 2, "rellix: --run-for takes a number of seconds, not \"soon\""},
      {{"--talk-turn", "3/2"}, 2, "rellix: --talk-turn takes I/N"},
      {{"--answer-after", "31"}, 2, "rellix: --answer-after takes a whole number from 0 to 30, not \"31\""},
      {{"--figures-every", "0"}, 2, "rellix: --figures-every takes a whole number from 1 to 60, not \"0\""},
      {{"--figures-every", "1.5"}, 2, "rellix: --figures-every takes a whole number from 1 to 60, not \"1.5\""},
      {{"--addresses", "a.json"}, 2, "rellix: --addresses needs --xmpp HOST:PORT too"},
      {{"--addresses", "a.json", "--xmpp", "h:1", "--other", "x@y"}, 2, "rellix: --other is given twice"},
      {{"--call", "--answer-calls"}, 2, "rellix: --call and --answer-calls do not go together"},
      {{"--call", "--answer-in-window"}, 2, "rellix: --call and --answer-calls do not go together"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    const JobRun run = runMainJob(c.args, home.path(), {}, 30);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    if (c.said.empty()) {
      EXPECT_EQ(run.out.rfind("usage: rellix", 0), 0u) << run.out;
      continue;
    }
    // The one wrong thing and where the options are explained, nothing more.
    EXPECT_EQ(run.err.rfind(c.said, 0), 0u) << run.err;
    const size_t lineEnd = run.err.find('\n');
    EXPECT_EQ(run.err.substr(std::min(lineEnd, run.err.size())), "\nrellix: rellix --help explains each option\n")
        << run.err;
    EXPECT_EQ(run.out, "");
  }
}

// A home another process holds is refused at once, naming that process,
// and nothing in it is touched.
TEST(MainJobHome, ASecondProcessOnALockedHomeRefusesAtOnce) {
  TemporaryFolder home("main-job-locked");
  const std::string lock = home.path() + "/rellix.lock";
  const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  const std::string pid = std::to_string(::getpid()) + "\n";
  ASSERT_EQ(::write(fd, pid.data(), pid.size()), static_cast<ssize_t>(pid.size()));
  const JobRun run = runMainJob({"--addresses", home.path() + "/none.json", "--xmpp", "127.0.0.1:5222"}, home.path(),
                             {{"RELLIX_DEMO_PASSWORD", "pw"}}, 30);
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_NE(run.err.find("rellix: another rellix (process " + std::to_string(::getpid()) + ") is using the home " +
                         home.path()),
            std::string::npos)
      << run.err;
  EXPECT_LT(run.seconds, 10.0);
  EXPECT_FALSE(plat::files::exists(home.path() + "/Documents"));
  EXPECT_FALSE(plat::files::exists(home.path() + "/Library"));
  ::close(fd);
  // Once it is let go, the home is free again (the run fails later, at the
  // missing addresses file).
  const JobRun free = runMainJob({"--addresses", home.path() + "/none.json", "--xmpp", "127.0.0.1:5222"}, home.path(),
                              {{"RELLIX_DEMO_PASSWORD", "pw"}}, 30);
  EXPECT_NE(free.err.find("there is no addresses file"), std::string::npos) << free.err;
}


size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The second run on a home finds the account signed in, with its store:
// no sign-in, and it writes again to the group the first run made (its
// name kept, no new group). Both runs print only what a user reads.
TEST_F(MainJobAgainstStandins, ASecondRunOnTheSameHomeGoesOnWithTheSignedInAccount) {
  TemporaryFolder home("main-job-kept");
  const JobRun first = run(home.path(), "demo-secret");
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  EXPECT_NE(first.out.find("rellix: signing demo@rellix.test in"), std::string::npos) << first.out;
  // The group had no name before Sam's rename: the line says so, and
  // names the new one.
  EXPECT_EQ(first.out.find("renamed the group \"Saturday trip\""), std::string::npos) << first.out;
  EXPECT_TRUE(std::regex_search(first.out, std::regex("Sam Chen renamed the group of [^\"\n]* to \"Saturday trip\"")))
      << first.out;
  const JobRun second = run(home.path(), "demo-secret");
  ASSERT_EQ(second.status, 0) << second.out << second.err;
  EXPECT_NE(second.out.find("rellix: demo@rellix.test is still signed in from the last run"), std::string::npos)
      << second.out;
  EXPECT_EQ(second.out.find("signing demo@rellix.test in"), std::string::npos) << second.out;
  // The same group, found from the last run, and written to again: the
  // stand-ins hold one group of the demo account, with both runs' messages,
  // the second's numbered.
  EXPECT_NE(second.out.find("rellix: writing again to the group with Alex Rivera and Sam Chen from the last run\n"),
            std::string::npos)
      << second.out;
  EXPECT_NE(second.out.find("rellix: this is run 2 in this group; its messages say so"), std::string::npos) << second.out;
  EXPECT_EQ(first.out.find("(run "), std::string::npos) << first.out;
  EXPECT_EQ(second.out.find("new group with"), std::string::npos) << second.out;
  EXPECT_EQ(second.out.find("renamed the group"), std::string::npos) << "it has its name:\n" << second.out;
  EXPECT_NE(second.out.find("rellix: the conversation list (1), newest first:"), std::string::npos) << second.out;
  const std::string list = second.out.substr(second.out.find("the conversation list"));
  EXPECT_EQ(count(list, "\"Saturday trip\" (group with "), 1u) << list;
  EXPECT_EQ(count(list, "a one-to-one conversation"), 0u) << list;
  // Each run's pair in the chat, told apart, and each run's answers.
  for (const char* text : {"Demo User: \"Hi both, shall we meet on Saturday?\"",
                           "Demo User: \"Hi both, shall we meet on Saturday? (run 2)\"",
                           "Demo User: a photo (64x48) \"The place I mean\"",
                           "Demo User: a photo (64x48) \"The place I mean (run 2)\"",
                           "Alex Rivera: \"Saturday works for me! (run 2)\"",
                           "Sam Chen: a photo (40x30) \"Here is the way there (run 2)\""}) {
    EXPECT_EQ(count(list, text), 1u) << text << " in\n" << list;
  }
  // How the answers came and what they held, in words.
  EXPECT_NE(first.out.find("Sam Chen with a photo (40x30): \"Here is the way there\""), std::string::npos) << first.out;
  EXPECT_NE(first.out.find("rellix: Alex Rivera's message reached this device at once"), std::string::npos) << first.out;
  EXPECT_NE(first.out.find("rellix: after the first sync, the inbox holds no conversations\n"), std::string::npos)
      << first.out;
  EXPECT_NE(second.out.find("rellix: caught up with what came since the last run, the inbox holds 1 conversation:\n"),
            std::string::npos)
      << second.out;

  for (const JobRun* r : {&first, &second}) {
    expectNoInternals(r->out);
    EXPECT_EQ(count(r->out, "rellix: connecting to the XMPP server"), 1u) << r->out;
    EXPECT_EQ(r->out.find("not connected"), std::string::npos) << r->out;
    // The diagnostic log is named once and written under the home.
    const std::string log = home.path() + "/Library/Logs/rellix.log";
    EXPECT_EQ(count(r->out, "rellix: the diagnostic log goes to " + log), 1u) << r->out;
    EXPECT_TRUE(plat::files::exists(log));
  }
}

// What start-up asks the chat API, counted by the stand-ins: a new sign-in
// takes the self info once (the root's account check; going online does
// not ask again), walks back each of its three conversation groups with one
// page and needs one forward pass; a kept account takes its self info once
// and its forward passes stop at the first that finds nothing new.
// The history walk's pages (of 50 conversations) are told apart from the
// pages the lists ask for what they show. A list asks the server while its
// group's walk is not complete, once more each time the model says the
// list may be stale (the account online, the sync over); the others'
// invitations are known to the server alone, so their row always asks
// online, and never offline. How many stale tells come before a walk's
// page is answered depends on how fast the server answers, and a run may
// end before its last walk pages are answered: the next run then asks
// them again. A page whose run ended before the stand-ins read it is
// logged without its request, and counts for no group.
TEST_F(MainJobAgainstStandins, StartUpAsksTheChatApiEachThingOnce) {
  TemporaryFolder home("main-job-requests");
  constexpr int kWalkPageConversations = 50;
  using Pages = std::map<std::string, size_t>;
  struct Asked {
    size_t selfInfo = 0, forward = 0;
    Pages walk, list;  // pages by group
    size_t unread = 0;  // pages logged without their request
    size_t listed(const std::string& group) const { return list.count(group) ? list.at(group) : 0; }
    size_t walked(const std::string& group) const { return walk.count(group) ? walk.at(group) : 0; }
  };
  auto chatRequests = [&](const std::string& method) {
    return vesk::test::Control(standins.control() + "/requests?service=chat&account=demo@rellix.test&method=" + method,
                               "GET")["requests"];
  };
  auto startUp = [&] {
    vesk::test::Control(standins.control() + "/requests", "DELETE");
    // No others: sign-in (or the kept account), sync and the list only.
    const JobRun r = runMainJob({"--addresses", addressesFile, "--xmpp",
                                 "127.0.0.1:" + std::to_string(prosody.clientPort()), "--account", "demo@rellix.test"},
                                home.path(), {{"RELLIX_DEMO_PASSWORD", "demo-secret"}}, 110);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    Asked asked;
    asked.selfInfo = chatRequests("contacts/getselfinfo").size();
    asked.forward = chatRequests("conversations/syncallnewevents").size();
    for (const auto& e : chatRequests("conversations/syncrecentconversations")) {
      if (!e.contains("request")) {
        ++asked.unread;
        continue;
      }
      const nlohmann::json request = e["request"];
      std::string group = "?";
      for (const auto& filter : request.value("syncFilterArray", nlohmann::json::array())) {
        if (filter == "CPBClientSyncFilter_InboxSyncFilter") group = "inbox";
        if (filter == "CPBClientSyncFilter_ArchiveSyncFilter") group = "archive";
        if (filter == "CPBClientSyncFilter_InvitedSyncFilter") group = "known people's invitations";
        if (filter == "CPBClientSyncFilter_InvitedLowAffinitySyncFilter") group = "others' invitations";
      }
      const bool walk = request.value("maxConversations", 0) == kWalkPageConversations;
      ++(walk ? asked.walk : asked.list)[group];
    }
    return asked;
  };
  // On a failure: what the stand-ins saw, in order.
  auto seen = [&] {
    std::string text;
    // The answer is kept: the loop walks a member of it.
    const nlohmann::json answer = vesk::test::Control(standins.control() + "/requests", "GET");
    for (const auto& e : answer["requests"]) {
      const nlohmann::json request = e.value("request", nlohmann::json::object());
      text += std::to_string(e["us"].get<int64_t>()) + " " + e["service"].get<std::string>() + " " +
              e["method"].get<std::string>() + " " + e["headers"].dump() + " " +
              request.value("syncFilterArray", nlohmann::json::array()).dump() + " " +
              std::to_string(request.value("maxConversations", 0)) + "\n";
    }
    return text;
  };
  const Asked signIn = startUp();
  EXPECT_EQ(signIn.selfInfo, 1u) << seen();
  EXPECT_EQ(signIn.forward, 1u) << seen();
  // The walk: the cold-start page of the inbox, which decides where every
  // group starts, then one page each of the archive and the invitations
  // (asked as the run ends, so the stand-ins may not have read them); the
  // others' invitations are never walked.
  EXPECT_EQ(signIn.walked("inbox"), 1u) << seen();
  EXPECT_LE(signIn.walked("archive"), 1u) << seen();
  EXPECT_LE(signIn.walked("known people's invitations"), 1u) << seen();
  EXPECT_EQ(signIn.walked("archive") + signIn.walked("known people's invitations") + signIn.unread, 2u) << seen();
  for (const auto& [group, pages] : signIn.walk) {
    EXPECT_TRUE(group == "inbox" || group == "archive" || group == "known people's invitations")
        << group << " is walked\n" << seen();
  }
  // The lists: the inbox's first page, which the new store cannot fill
  // yet, and the invitations rows' pages; each once, and once more for each
  // stale tell at most. Nothing shows the archive.
  for (const char* group : {"inbox", "known people's invitations", "others' invitations"}) {
    EXPECT_GE(signIn.listed(group), 1u) << group << "\n" << seen();
    EXPECT_LE(signIn.listed(group), 3u) << group << "\n" << seen();
  }
  EXPECT_EQ(signIn.listed("archive"), 0u) << seen();

  // Something written while the application was not running: the first
  // forward pass brings it, the second finds nothing and ends the sync.
  auto earlier = vesk::test::Control(
      standins.control() + "/conversations", "POST",
      R"({"creator":"alex@rellix.test","type":1,"participants":["demo@rellix.test"],"status":"active"})");
  ASSERT_TRUE(earlier.contains("id"));
  vesk::test::Control(standins.control() + "/conversations/" + earlier["id"].get<std::string>() + "/messages", "POST",
                      R"({"sender":"alex@rellix.test","text":"Morning!"})");
  const Asked kept = startUp();
  EXPECT_EQ(kept.selfInfo, 1u) << seen();
  EXPECT_EQ(kept.forward, 2u) << seen();
  // The inbox's walk was complete before the first run's sync ended: the
  // store answers its list. A group whose page the first run did not live
  // to take is walked again, once; the list of a complete one is the
  // store's.
  EXPECT_EQ(kept.walked("inbox") + kept.listed("inbox"), 0u) << "the store answers" << seen();
  for (const char* group : {"archive", "known people's invitations"}) {
    EXPECT_LE(kept.walked(group), 1u) << group << "\n" << seen();
    if (kept.walked(group) == 0) {
      EXPECT_EQ(kept.listed(group), 0u) << group << ": the store answers\n" << seen();
    }
  }
  EXPECT_EQ(kept.walked("others' invitations"), 0u) << seen();
  EXPECT_LE(kept.listed("others' invitations"), 2u) << "a kept account's first page is the store's" << seen();
}

// Staying online, the XMPP server goes away for a while (several retries
// fail meanwhile) and comes back: the user reads one line saying it is
// offline and when it tries again, and one saying it is back; "connecting"
// is said for the first connection only. What Alex wrote meanwhile comes
// with the catch-up sync and is printed once.
TEST_F(MainJobAgainstStandins, StayingOnlineASpellOfflineIsToldOnceAndItsEndOnce) {
  TemporaryFolder home("main-job-stay");
  const std::string server = "127.0.0.1:" + std::to_string(prosody.clientPort());
  // A conversation the account holds before the spell.
  const auto alex = vesk::test::Control(
      standins.control() + "/conversations", "POST",
      R"({"creator":"alex@rellix.test","type":1,"participants":["demo@rellix.test"],"status":"active"})");
  ASSERT_TRUE(alex.contains("id"));
  vesk::test::Control(standins.control() + "/conversations/" + alex["id"].get<std::string>() + "/messages", "POST",
                      R"({"sender":"alex@rellix.test","text":"Around today?"})");
  MainJobProcess job({"--addresses", addressesFile, "--xmpp", server, "--account", "demo@rellix.test", "--stay"},
                     home.path(), {{"RELLIX_DEMO_PASSWORD", "demo-secret"}});
  ASSERT_TRUE(job.waitForOutput("rellix: staying online", 90)) << job.out();
  prosody.Kill();
  ASSERT_TRUE(job.waitForOutput("rellix: offline: ", 30)) << job.out();
  vesk::test::Control(standins.control() + "/conversations/" + alex["id"].get<std::string>() + "/messages", "POST",
                      R"({"sender":"alex@rellix.test","text":"Back yet?"})");
  job.waitForOutput("(nothing: the retries fail meanwhile)", 5);
  std::string error;
  ASSERT_TRUE(prosody.Restart(&error)) << error;
  ASSERT_TRUE(job.waitForOutput("rellix: back online", 60)) << job.out() << prosody.LogTail();
  ASSERT_TRUE(job.waitForOutput("\"Back yet?\"", 60)) << job.out();
  job.waitForOutput("(nothing: whatever comes right after)", 2);
  const JobRun r = job.finish(30, SIGTERM);
  EXPECT_EQ(count(r.out, "\"Back yet?\""), 1u) << r.out;
  EXPECT_LT(r.out.find("rellix: back online"), r.out.find("rellix: while offline came:")) << r.out;
  // Only what came meanwhile: Alex's earlier message was in the list.
  const std::string after = r.out.substr(std::min(r.out.size(), r.out.find("rellix: while offline came:")));
  EXPECT_EQ(after.find("Around today?"), std::string::npos) << r.out;
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(count(r.out, "rellix: offline: "), 1u) << r.out;
  EXPECT_EQ(count(r.out, "rellix: back online"), 1u) << r.out;
  EXPECT_EQ(count(r.out, "rellix: connecting to the XMPP server"), 1u) << r.out;
  // Offline, a sync that stops has caught nothing up.
  const std::string spell = r.out.substr(r.out.find("rellix: offline: "));
  EXPECT_EQ(spell.substr(0, spell.find("rellix: back online")).find("sync round done"), std::string::npos) << r.out;
  std::smatch offline;
  ASSERT_TRUE(std::regex_search(r.out, offline, std::regex("rellix: offline: [^\n]*")));
  EXPECT_NE(offline.str().find("the XMPP server " + server), std::string::npos) << offline.str();
  EXPECT_TRUE(std::regex_search(offline.str(), std::regex("; trying again by itself in [0-9]+\\.[0-9] s")))
      << offline.str();
  EXPECT_LT(r.out.find("rellix: offline: "), r.out.find("rellix: back online"));
  expectNoInternals(r.out);
}

// The failures that need the services: each one plain line, soon.
TEST_F(MainJobAgainstStandins, FailuresAgainstTheServicesSayWhatAndWhereWithinSeconds) {
  const int xmppPort = closedPort();
  // The same services with the API front end (chat, call and social APIs)
  // on a port nothing listens on.
  const int frontPort = closedPort();
  auto addresses = nlohmann::json::parse(*plat::files::readTextFile(addressesFile));
  const std::string front = addresses["services"]["frontend"]["hostPort"].get<std::string>();
  addresses["services"]["frontend"]["hostPort"] = "127.0.0.1:" + std::to_string(frontPort);
  const std::string noFrontEnd = folder.path() + "/no-front-end.json";
  ASSERT_TRUE(plat::files::writeAtomically(noFrontEnd, std::string_view(addresses.dump())));
  struct Case {
    const char* what;
    std::string password;
    std::string xmpp;
    std::string expected;
    std::string addresses = "";
    std::string fault = "";  // armed in the stand-ins for the case
    std::string notSaid = "";  // a wrong cause, which must not be given
  };
  const std::vector<Case> cases = {
      {"a wrong password", "not-the-password", "",
       "the sign-in page refused demo@rellix.test: " + nlohmann::json::parse(*plat::files::readTextFile(addressesFile))
                                                           ["services"]["oauth"]["hostPort"]
                                                               .get<std::string>() +
           " answered HTTP 401: Wrong e-mail address or password."},
      {"an unreachable XMPP server", "demo-secret", "127.0.0.1:" + std::to_string(xmppPort),
       "cannot reach the XMPP server 127.0.0.1:" + std::to_string(xmppPort) + ": Connection refused", "", "",
       // The chat API answered: the sync stopped with the connection.
       "the chat API at " + front + " did not answer"},
      {"an unreachable API front end", "demo-secret", "", "the sign-in of demo@rellix.test failed: the sign-in's user-info service at 127.0.0.1:" +
           std::to_string(frontPort) + " does not answer", noFrontEnd},
      {"a chat API that fails the self info", "demo-secret", "",
       "the account demo@rellix.test was not added: the chat API at " + front + " gave no self info for it", "",
       R"({"service": "chat", "method": "contacts/getselfinfo", "kind": "http", "code": 500})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TemporaryFolder home("main-job-refused");
    if (!c.fault.empty()) vesk::test::Control(standins.control() + "/faults", "POST", c.fault);
    const JobRun r = run(home.path(), c.password, c.xmpp, c.addresses);
    vesk::test::Control(standins.control() + "/faults", "DELETE");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("rellix: " + c.expected), std::string::npos) << r.err;
    if (!c.notSaid.empty()) {
      EXPECT_EQ((r.out + r.err).find(c.notSaid), std::string::npos) << r.out << r.err;
    }
    EXPECT_LT(r.seconds, 20.0);
    expectNoInternals(r.out + r.err);
  }
}

// Headless, the screens it has shown come out as PNG files: the first-run
// page at @2, a few pictures while its 0.6 s entrance moves (one each
// quarter of a second at most), and nothing written twice once the screen
// stays the same. The display is taken away, so that no window opens
// either way.
TEST(MainJobScreens, HeadlessScreenshotsAreTheScreensShown) {
  rellix::test::TemporaryHome home;
  rellix::test::TemporaryFolder shots;
  const std::string folder = shots.path() + "/screens";
  for (const char* mode : {static_cast<const char*>("--headless"), static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(mode ? mode : "no display");
    std::vector<std::string> args = {"--run-for", "2", "--screenshot", folder};
    if (mode) args.push_back(mode);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    const JobRun r = runMainJob(args, home.path(), {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, 60);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    constexpr size_t kMostPicturesOfTheEntrance = 4;
    ASSERT_FALSE(names.empty()) << r.out;
    EXPECT_LE(names.size(), kMostPicturesOfTheEntrance) << "pictures of a screen that no longer changes: " << r.out;
    for (size_t i = 0; i < names.size(); ++i)
      EXPECT_EQ(names[i], "0" + std::to_string(i + 1) + "-first-run.png") << r.out;
    auto data = plat::files::readFile(folder + "/" + names.back(), 16u << 20);
    ASSERT_TRUE(data);
    auto image = plat::Image::imageWithData(*data);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 640);
    EXPECT_EQ(image->pixelHeight(), 1136);
    EXPECT_NE(r.out.find("01-first-run.png"), std::string::npos);
  }
  // A folder that cannot be made fails the run and says so.
  // Both ways: the tour's and a run's.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--headless", "--screenshot", "/proc/no-such/dir"},
                                               {"--headless", "--run-for", "1", "--screenshot", "/proc/no-such/dir"}}) {
    const JobRun bad = runMainJob(args, home.path(), {}, 60);
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("rellix: cannot make the screenshot folder /proc/no-such/dir: "), std::string::npos)
        << bad.err;
    EXPECT_EQ(bad.err.find("dir: \n"), std::string::npos) << "with the reason: " << bad.err;
  }
}

}  // namespace
