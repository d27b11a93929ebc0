// Which desktop applications open a scheme, from mimeapps lists and
// application entries in folders of the test's own.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Platform/Foundation/Files.h"
#include "Platform/UI/DesktopURLHandlers.h"
#include "tests/Support/TemporaryHome.h"

namespace plat {
namespace {

// Points the four XDG variables at a temporary folder, so lookups read the lists and entries a
// test writes rather than those of the machine. The old values are put back after each test.
class DesktopURLHandlersTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_DATA_DIRS"}) {
      const char* v = std::getenv(name);
      // An absent value is kept apart from an empty one, so TearDown can unset a variable that was
      // not there before.
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    const std::string root = folder_.path();
    ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (root + "/etc").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (root + "/share").c_str(), 1);
    for (const char* d : {"/config", "/etc", "/data/applications", "/share/applications"})
      files::createFolder(root + d);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }
  // Paths start with a slash and are taken below the temporary folder. A failed ASSERT returns
  // from this helper only; the test is marked failed but carries on.
  void write(const std::string& path, const std::string& text) {
    ASSERT_TRUE(files::writeAtomically(folder_.path() + path, std::string_view(text)));
  }
  rellix::test::TemporaryFolder folder_{"desktop-handlers"};
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Traced for https: firefox is the default, chromium comes from the added associations, where the
// second firefox is dropped as a duplicate, and lynx follows from its own entry.
TEST_F(DesktopURLHandlersTest, DefaultsComeFirstThenEveryApplicationThatNamesTheScheme) {
  write("/config/mimeapps.list",
        "[Default Applications]\nx-scheme-handler/https=firefox.desktop;\n[Added Associations]\n"
        "x-scheme-handler/https=chromium.desktop;firefox.desktop;\n");
  write("/etc/mimeapps.list", "[Default Applications]\nx-scheme-handler/mailto=mutt.desktop\n");
  write("/share/applications/lynx.desktop", "[Desktop Entry]\nName=Lynx\nMimeType=text/html;x-scheme-handler/https;\n");
  // Names a different scheme, so it must stay out of the https result.
  write("/share/applications/other.desktop", "[Desktop Entry]\nMimeType=x-scheme-handler/ftp;\n");
  EXPECT_EQ(DesktopURLHandlers::applicationsForScheme("https"),
            (std::vector<std::string>{"firefox.desktop", "chromium.desktop", "lynx.desktop"}));
  // A scheme written in capitals finds the same applications.
  EXPECT_EQ(DesktopURLHandlers::applicationsForScheme("HTTPS"), DesktopURLHandlers::applicationsForScheme("https"));
  // Found through the system-wide list, with no semicolon after the value and no mutt.desktop
  // entry written: being listed is enough.
  EXPECT_EQ(DesktopURLHandlers::applicationsForScheme("mailto"), std::vector<std::string>{"mutt.desktop"});
  EXPECT_TRUE(DesktopURLHandlers::applicationsForScheme("gopher").empty());
  EXPECT_TRUE(DesktopURLHandlers::applicationsForScheme("").empty());
}

TEST_F(DesktopURLHandlersTest, TheApplicationCanOpenOnlyWhatSomeHandlerTakes) {
  write("/share/applications/lynx.desktop", "[Desktop Entry]\nMimeType=x-scheme-handler/https;\n");
  auto app = ScreenApplication::sharedApplication();
  // The application object is shared across the process, so it is reset before the handlers go in
  // and again at the end, to keep them out of other tests.
  app->resetForTesting();
  DesktopURLHandlers::installOnApplication(*app);
  EXPECT_TRUE(app->canOpenURL("HTTPS://example.com/"));
  EXPECT_FALSE(app->canOpenURL("gopher://example.com/"));
  // openURL is tried only with links expected to be refused, so a passing run has no application
  // to start.
  EXPECT_FALSE(app->openURL("gopher://example.com/"));
  app->resetForTesting();
}

TEST_F(DesktopURLHandlersTest, LinksThatRunOrReadSomethingHereAreNeverHandedOnWhateverTheDesktopHas) {
  // One entry claims the refused schemes and https alike. A refusal therefore cannot come from a
  // missing handler, and the https check at the end shows that the entry was read.
  write("/share/applications/any.desktop",
        "[Desktop Entry]\nMimeType=x-scheme-handler/javascript;x-scheme-handler/file;x-scheme-handler/data;"
        "x-scheme-handler/https;\n");
  auto app = ScreenApplication::sharedApplication();
  app->resetForTesting();
  DesktopURLHandlers::installOnApplication(*app);
  // The mixed and upper case spellings check that the refusal does not depend on how the scheme is
  // written.
  for (const char* url : {"javascript:alert(1)", "JavaScript:alert(1)", "file:///etc/passwd", "FILE:///etc/passwd",
                          "data:text/html,<b>x</b>"}) {
    SCOPED_TRACE(url);
    EXPECT_FALSE(DesktopURLHandlers::mayHandOn(url));
    EXPECT_FALSE(app->canOpenURL(url));
    EXPECT_FALSE(app->openURL(url));
  }
  EXPECT_TRUE(DesktopURLHandlers::mayHandOn("https://example.com/"));
  EXPECT_TRUE(app->canOpenURL("https://example.com/"));
  app->resetForTesting();
}

}  // namespace
}  // namespace plat
