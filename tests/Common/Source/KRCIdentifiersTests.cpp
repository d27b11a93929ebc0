/*
 * Checks the generation and conversion of identifiers: new UUIDs, decimal parsing, compact account
 * ids, interface addresses and the device's persistent unique id. Pure conversions are compared
 * with fixed values or with an encoder written separately here. Anything that reads per-process
 * state runs in a forked child with its own home directory, and the child sends its findings back
 * as text through a pipe, with fields separated by '|'.
 */
#include "Common/Source/KRCIdentifiers.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <set>
#include <string>

#include "Common/Source/KRCLogLine.h"
#include "Common/Source/KRCStringUtilities.h"
#include "Platform/Foundation/Base64.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Security/Keychain.h"
#include "tests/Support/TemporaryHome.h"

namespace {

// The fixed 4 is the UUID version, and 8, 9, A or B carries the variant bits. Lower-case digits do
// not match.
const std::regex kUUIDForm("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");

TEST(KRCIdentifiersTest, NewUUIDsAreRandomUpperCaseVersion4) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string id = KRCNewUUIDString();
    EXPECT_TRUE(std::regex_match(id, kUUIDForm)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 100u);
}

TEST(KRCIdentifiersTest, DecimalTextWrapsAndIsNotChecked) {
  EXPECT_EQ(KRCUInt64FromDecimalString(""), 0u);
  EXPECT_EQ(KRCUInt64FromDecimalString("18446744073709551615"), UINT64_MAX);
  EXPECT_EQ(KRCUInt64FromDecimalString("18446744073709551616"), 0u) << "wraps";
  // Characters are not validated: each one adds its code minus that of '0'. For "1a" this gives 1
  // * 10 + (97 - 48) = 59.
  EXPECT_EQ(KRCUInt64FromDecimalString("1a"), 10u + ('a' - '0'));
}

// The compact id against an independent encoding of the same 8 bytes.
std::string reference(const std::string& id) {
  // Only the last 19 characters are turned into a number; what comes before them is kept as text.
  // Nineteen decimal digits stay below 2^64, whereas twenty might not.
  const std::string tail = id.size() > 19 ? id.substr(id.size() - 19) : id;
  const uint64_t value = std::stoull(tail);
  plat::Data bytes;
  // The most significant byte goes first, so small numbers encode to a run of leading 'A'
  // characters.
  for (int i = 7; i >= 0; --i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
  std::string text = plat::base64Encode(bytes);
  // Maps to the URL-safe alphabet; the padding is stripped next. Eight bytes give twelve base64
  // characters, of which one is '=', so eleven remain.
  for (char& c : text) c = c == '+' ? '-' : c == '/' ? '_' : c;
  while (!text.empty() && text.back() == '=') text.pop_back();
  return id.substr(0, id.size() - tail.size()) + text;
}

TEST(KRCIdentifiersTest, CompactAccountIds) {
  EXPECT_EQ(KRCCompactTerrelId("0000000000000000001"), "AAAAAAAAAAE");
  const std::string twentyOne = "129223372036854775807";
  // The 21 digits split into the prefix "12" and 19 digits that encode to 11 characters, 13 in
  // all.
  EXPECT_EQ(KRCCompactTerrelId(twentyOne).size(), 13u);
  EXPECT_EQ(KRCCompactTerrelId(twentyOne).substr(0, 2), "12");
  for (const std::string id : {"1099511627776000000", "9999999999999999999", "105250506097979753968",
                               "31415926535897932384626"}) {
    EXPECT_EQ(KRCCompactTerrelId(id), reference(id)) << id;
  }
}

TEST(KRCIdentifiersTest, MacAddressOfAnInterface) {
  std::vector<std::string> lines;
  KRCSetLogLineSinkForTesting([&](const std::string& line) { lines.push_back(line); });
  EXPECT_EQ(MacAddressOfInterface("lo"), "00:00:00:00:00:00");
  EXPECT_EQ(MacAddressOfInterface("no-such-if"), std::nullopt);
  // The sink refers to the local vector, so it must be taken out before the test returns. Only the
  // unknown interface logged a line; the loopback lookup logged none.
  KRCSetLogLineSinkForTesting(nullptr);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("] if_nametoindex failure"), std::string::npos) << lines[0];
}

// Runs `body` in a new process (a fresh launch of the app) and gives what it
// wrote to the pipe.
template <class Body>
std::string inNewProcess(const std::string& home, Body body) {
  int fds[2];
  if (pipe(fds) != 0) return "<pipe failed>";
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    // Set in the child before body runs, so the parent's environment stays as it was.
    setenv("RELLIX_HOME", home.c_str(), 1);
    const std::string out = body();
    const ssize_t ignored = write(fds[1], out.data(), out.size());
    (void)ignored;
    // _exit skips the exit handlers and static destructors inherited from the test process, which
    // must run only in the parent.
    _exit(0);
  }
  // The parent has to close its own copy of the write end, or read() would never report end of
  // file. It also drains the pipe before waiting, because a child blocked on a full pipe would
  // never exit.
  close(fds[1]);
  std::string out;
  char buffer[256];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : "<child failed>";
}

// The unique id is decided once per process (and the keychain's path at
// its first use), so each launch below is a process of its own.
TEST(KRCIdentifiersTest, DeviceIdentifierIsTheHashedAddressOrTheGeneratedId) {
  rellix::test::TemporaryHome home;
  const std::string out = inNewProcess(home.path(), [] {
    KRCSetLogLineSinkForTesting([](const std::string&) {});
    const std::string identifier = KRCDeviceIdentifier();
    const auto mac = MacAddress();
    // Builds the expected value in the same process: the MD5 of the hardware address if there is
    // one, otherwise the persistent id behind "generated:". The test thus holds on machines with
    // and without a usable interface.
    return identifier + "|" + (mac ? KRCStringUtilities::md5Hash(*mac) : "generated:" + KRCPersistentUniqueId());
  });
  const auto bar = out.find('|');
  ASSERT_NE(bar, std::string::npos) << out;
  EXPECT_EQ(out.substr(0, bar), out.substr(bar + 1));
  EXPECT_FALSE(out.substr(0, bar).empty());
}

TEST(KRCIdentifiersTest, UniqueIdSurvivesARestart) {
  rellix::test::TemporaryHome home;
  const std::string first = inNewProcess(home.path(), [] { return KRCPersistentUniqueId(); });
  const std::string second = inNewProcess(home.path(), [] { return KRCPersistentUniqueId(); });
  EXPECT_TRUE(std::regex_match(first, kUUIDForm)) << first;
  // The first process has ended, so an equal id can only have come from storage in the shared home
  // directory.
  EXPECT_EQ(second, first);
  // Kept as the keychain item the rest of the system reads.
  auto store = plat::Keychain::keychainWithPath(home.path() + "/Library/Keychains/keychain.plist");
  plat::KeychainItem item;
  ASSERT_EQ(store->copyItem("device", "uniqueId", &item), plat::kKeychainSuccess);
  EXPECT_EQ(plat::stringFromData(item.data), first);
  EXPECT_EQ(item.accessibility, plat::kKeychainAccessibleAlwaysThisDeviceOnly);
  EXPECT_EQ(item.generic, "OAuth");
}

// When the keychain cannot store the id, the session keeps one id (logged)
// instead of handing out a new one at every call.
TEST(KRCIdentifiersTest, UnstorableIdIsLoggedAndKeptForTheSession) {
  rellix::test::TemporaryHome home;
  const std::string out = inNewProcess(home.path(), [] {
    // No file may grow in this process: the keychain can read but not write.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{0, 0};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::string logged;
    KRCSetLogLineSinkForTesting([&](const std::string& line) { logged += line; });
    const std::string first = KRCPersistentUniqueId();
    const std::string second = KRCPersistentUniqueId();
    KRCSetLogLineSinkForTesting(nullptr);
    return first + "|" + second + "|" + logged;
  });
  const auto bar = out.find('|');
  ASSERT_NE(bar, std::string::npos) << out;
  const std::string first = out.substr(0, bar);
  // After the first bar come the second id, another bar and the logged text.
  const std::string rest = out.substr(bar + 1);
  EXPECT_TRUE(std::regex_match(first, kUUIDForm)) << first;
  EXPECT_EQ(rest.substr(0, rest.find('|')), first) << "the same id for the whole session";
  EXPECT_NE(rest.find("Could not store the unique id in the keychain (-36); keeping it for this session"),
            std::string::npos)
      << rest;
  EXPECT_FALSE(plat::files::exists(home.path() + "/Library/Keychains/keychain.plist"));
}

}  // namespace
