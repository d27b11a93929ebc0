// The licences page as the build writes it: one section per Debian package
// of a library the binary links, holding that package's copyright file,
// escaped; a library the binary does not link is not there.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/Support/RunCommand.h"
#include "tests/Support/TemporaryHome.h"

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#x27;"; break;
      default: out += c;
    }
  }
  return out;
}

TEST(LicencesPage, EachLinkedLibrarysPackageBringsItsCopyrightFile) {
  rellix::test::TemporaryFolder folder("rellix-licences");
  const std::string out = folder.path() + "/licenses.html";
  // This test binary links SQLite and OpenSSL as the application does.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const auto run = rellix::test::RunCommand("/usr/bin/python3 " RELLIX_SOURCE_DIR "/tools/screen-tables/gen_licenses.py " +
                                            self + " " + out + " 2>&1");
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string page = readFile(out);
  ASSERT_FALSE(page.empty());
  EXPECT_NE(page.find("<title>Open source licences</title>"), std::string::npos) << "the page says what it is";
  for (const char* package : {"libsqlite3-0", "libssl3"}) {
    SCOPED_TRACE(package);
    const std::string copyright = readFile(std::string("/usr/share/doc/") + package + "/copyright");
    ASSERT_FALSE(copyright.empty()) << "no copyright file for " << package;
    EXPECT_NE(page.find(std::string("<h2>") + package + "</h2>"), std::string::npos);
    EXPECT_NE(page.find(escaped(copyright)), std::string::npos) << "the whole file, escaped";
  }
  // Not linked here.
  EXPECT_EQ(page.find("<h2>libopenh264-7</h2>"), std::string::npos);
}

}  // namespace
