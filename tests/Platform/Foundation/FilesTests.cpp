/*
 * Runs the file and folder helpers on real files below the fixture's `root()`, reading results
 * back through the same helpers and, for permissions, through `stat`. The locale and error tests
 * at the end are independent of that folder; the locale one sets its own environment variables for
 * each row.
 */
#include "Platform/Foundation/Files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Folders.h"
#include "Platform/Foundation/Locale.h"
#include "tests/Support/TemporaryHome.h"

namespace plat {
namespace {

using FilesTests = rellix::test::TemporaryHomeTest;

// Keeps only the permission bits. A path that cannot be read gives 0, which matches none of the
// modes expected below.
mode_t modeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

TEST_F(FilesTests, FoldersLiveUnderTheRootFromTheEnvironment) {
  EXPECT_EQ(Folders::rootFolder(), root());
  EXPECT_EQ(Folders::documentsFolder(), root() + "/Documents");
  EXPECT_EQ(Folders::cachesFolder(), root() + "/Caches");
  EXPECT_EQ(Folders::preferencesFolder(), root() + "/Library/Preferences");
  EXPECT_EQ(Folders::keychainsFolder(), root() + "/Library/Keychains");
  ::unsetenv("RELLIX_HOME");
  ::setenv("XDG_DATA_HOME", "/xdg", 1);
  // The environment is read again on each call; a root remembered from the checks above would not
  // follow these changes. Without RELLIX_HOME, the XDG folder is used with the program's own
  // folder added.
  EXPECT_EQ(Folders::rootFolder(), "/xdg/rellix");
  ::setenv("XDG_DATA_HOME", "relative", 1);
  ::setenv("HOME", "/home/someone", 1);
  // A relative XDG_DATA_HOME is passed over, and the default below HOME takes its place.
  EXPECT_EQ(Folders::rootFolder(), "/home/someone/.local/share/rellix");
  ::unsetenv("XDG_DATA_HOME");
}

TEST_F(FilesTests, CreateFolderMakesIntermediatesWithMode0700) {
  std::string deep = root() + "/a/b/c";
  ASSERT_TRUE(files::createFolder(deep));
  EXPECT_TRUE(files::isFolder(deep));
  // The folders made on the way get the same private mode as the last one.
  EXPECT_EQ(modeOf(root() + "/a"), 0700u);
  EXPECT_EQ(modeOf(deep), 0700u);
  EXPECT_TRUE(files::createFolder(deep));  // already there
  // With false, missing parents are not made, and `x` does not exist.
  EXPECT_FALSE(files::createFolder(root() + "/x/y", false));
  ASSERT_TRUE(files::writeAtomically(root() + "/file", std::string_view("x")));
  // An existing folder counts as success, but a plain file in its place does not, nor does a file
  // in the middle of the path.
  EXPECT_FALSE(files::createFolder(root() + "/file"));
  EXPECT_FALSE(files::createFolder(root() + "/file/sub"));
}

TEST_F(FilesTests, AtomicWriteReplacesWholeFilesAndCleansUp) {
  std::string path = root() + "/f.bin";
  ASSERT_TRUE(files::writeAtomically(path, Data{1, 2, 3}, 0640));
  EXPECT_EQ(modeOf(path), 0640u);
  ASSERT_TRUE(files::writeAtomically(path, Data{9}));
  EXPECT_EQ(files::readFile(path), Data{9});
  // Replacing a file does not carry over its old mode: 0640 gives way to the default 0600.
  EXPECT_EQ(modeOf(path), 0600u);
  // Writing does not create the missing parent folder; the caller must do that first.
  EXPECT_FALSE(files::writeAtomically(root() + "/missing/f", Data{1}));
  EXPECT_EQ(files::readFile(root() + "/missing"), std::nullopt);
  EXPECT_EQ(files::readFile(path, 0), std::nullopt);  // larger than allowed
  EXPECT_EQ(files::readFile(root()), std::nullopt);   // a folder
  ASSERT_TRUE(files::writeAtomically(root() + "/empty", Data{}));
  // An empty file reads as empty data, so callers can tell it from a missing or refused file,
  // which gives nullopt.
  EXPECT_EQ(files::readFile(root() + "/empty"), Data{});
}

TEST_F(FilesTests, RemoveItemTakesFoldersWithTheirContents) {
  ASSERT_TRUE(files::createFolder(root() + "/t/u"));
  ASSERT_TRUE(files::writeAtomically(root() + "/t/u/f", std::string_view("x")));
  EXPECT_TRUE(files::removeItem(root() + "/t"));
  EXPECT_FALSE(files::exists(root() + "/t"));
  // Removing something that was never there succeeds, so callers need not check for it first.
  EXPECT_TRUE(files::removeItem(root() + "/never"));
}

TEST_F(FilesTests, ExcludeFromBackupIsRecorded) {
  std::string data = Folders::documentsFolder() + "/data";
  EXPECT_FALSE(files::setExcludedFromBackup(data));  // does not exist yet
  ASSERT_TRUE(files::createFolder(data));
  EXPECT_FALSE(files::isExcludedFromBackup(data));
  EXPECT_TRUE(files::setExcludedFromBackup(data));
  EXPECT_TRUE(files::isExcludedFromBackup(data));
  // The mark can be taken off again, and a folder starts without it.
  EXPECT_TRUE(files::setExcludedFromBackup(data, false));
  EXPECT_FALSE(files::isExcludedFromBackup(data));
}

TEST_F(FilesTests, PathHelpers) {
  // Slashes on both sides of the join become one. An empty base adds none, so a relative name
  // stays relative.
  EXPECT_EQ(files::appendingPathComponent("/a/", "/b"), "/a/b");
  EXPECT_EQ(files::appendingPathComponent("", "b"), "b");
  EXPECT_EQ(files::lastPathComponent("/a/b.plist"), "b.plist");
  EXPECT_EQ(files::lastPathComponent("/a/b/"), "b");
  EXPECT_EQ(files::lastPathComponent("/"), "/");
  EXPECT_EQ(files::deletingLastPathComponent("/a/b"), "/a");
  EXPECT_EQ(files::deletingLastPathComponent("/a"), "/");
  // A bare name has no parent, so the result is empty, whereas the parent of `/a` is the root
  // itself.
  EXPECT_EQ(files::deletingLastPathComponent("a"), "");
}

TEST(LocaleTests, ReadsTheEnvironment) {
  struct Case {
    const char* lcAll;
    const char* lang;
    const char* language;
    const char* identifier;
    std::vector<std::string> preferred;
  };
  // LC_ALL wins over LANG, and an empty variable counts as unset. The encoding and the `@`
  // modifier are dropped. LANGUAGE replaces only the list of preferred languages, never the
  // identifier, and the list writes regions with a hyphen: `pt_BR` becomes `pt-BR`.
  const Case cases[] = {
      {"", "de_CH.UTF-8@euro", "", "de_CH", {"de-CH"}},
      {"fr_FR.UTF-8", "de_DE.UTF-8", "", "fr_FR", {"fr-FR"}},
      {"", "pt_BR.UTF-8", "pt_BR:pt:en", "pt_BR", {"pt-BR", "pt", "en"}},
      {"", "C", "de", "en_US", {"en"}},  // LANGUAGE is ignored in the C locale
      {"", "", "", "en_US", {"en"}},
      {"POSIX", "", "", "en_US", {"en"}},
  };
  // LC_MESSAGES is cleared for each row, since a value from the machine running the test could
  // otherwise decide the language.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lcAll) + "|" + c.lang + "|" + c.language);
    ::setenv("LC_ALL", c.lcAll, 1);
    ::unsetenv("LC_MESSAGES");
    ::setenv("LANG", c.lang, 1);
    ::setenv("LANGUAGE", c.language, 1);
    EXPECT_EQ(Locale::currentLocaleIdentifier(), c.identifier);
    EXPECT_EQ(Locale::preferredLanguages(), c.preferred);
  }
}

TEST(ErrorTests, DescribesItselfAndRoundTripsAsAValue) {
  Error timedOut(kURLErrorDomain, kURLErrorTimedOut, {{kErrorFailingURLKey, "https://h/x"}});
  // With no description supplied, the text is built from the domain and the code; one supplied
  // under the description key is used as it stands.
  EXPECT_EQ(timedOut.localizedDescription(), "The operation couldn't be completed. (NSURLErrorDomain error -1001.)");
  EXPECT_EQ(timedOut.description(),
            "Error Domain=NSURLErrorDomain Code=-1001 \"The operation couldn't be completed. (NSURLErrorDomain error "
            "-1001.)\" UserInfo={\n    NSErrorFailingURLKey = https://h/x;\n}");
  Error withText("com.kavora.KTMOAuth2", -1000, {{kLocalizedDescriptionKey, "closed"}});
  EXPECT_EQ(withText.localizedDescription(), "closed");
  EXPECT_EQ(Error::fromValue(timedOut.asValue()), timedOut);
  EXPECT_TRUE(Error().isEmpty());
  // A value that does not describe an error gives an empty one.
  EXPECT_TRUE(Error::fromValue(Value(3)).isEmpty());
  EXPECT_EQ(Error::posixError(ENOENT).code(), ENOENT);
  EXPECT_EQ(kURLErrorCancelled, -999);
  EXPECT_EQ(kURLErrorNetworkConnectionLost, -1005);
}

}  // namespace
}  // namespace plat
