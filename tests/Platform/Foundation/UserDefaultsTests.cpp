#include "Platform/Foundation/UserDefaults.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>

#include <thread>
#include <vector>

#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Folders.h"
#include "Platform/Foundation/PropertyList.h"
#include "tests/Support/TemporaryHome.h"

namespace plat {
namespace {

class UserDefaultsTests : public rellix::test::TemporaryHomeTest {
 protected:
  void TearDown() override {
    UserDefaults::resetStandardUserDefaults();
    rellix::test::TemporaryHomeTest::TearDown();
  }

  std::vector<std::string> preferenceFiles() {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(Folders::preferencesFolder().c_str())) {
      while (dirent* e = ::readdir(dir))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
      ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(UserDefaultsTests, TypedValuesSurviveARestart) {
  {
    auto defaults = UserDefaults::standardUserDefaults();
    EXPECT_TRUE(defaults->setBool_forKey(true, "LoggingCategory(9)"));
    EXPECT_TRUE(defaults->setInteger_forKey(-9223372036854775807 - 1, "min"));
    EXPECT_TRUE(defaults->setDouble_forKey(0.1, "ratio"));
    EXPECT_TRUE(defaults->setString_forKey("caf\xc3\xa9", "name"));
    EXPECT_TRUE(defaults->setData_forKey(Data{0, 0xff}, "blob"));
    EXPECT_TRUE(defaults->setArray_forKey(Array{1, "two"}, "list"));
    EXPECT_TRUE(defaults->setDictionary_forKey(Dictionary{{"selectedUserEmailAddress", "a@b.c"}},
                                               "RootAssociatedStoreKey"));
    EXPECT_TRUE(defaults->setObject_forKey(Value(Date(1700000000)), "when"));
  }
  UserDefaults::resetStandardUserDefaults();  // as a new process would
  auto defaults = UserDefaults::standardUserDefaults();
  EXPECT_TRUE(defaults->boolForKey("LoggingCategory(9)"));
  EXPECT_EQ(defaults->integerForKey("min"), -9223372036854775807 - 1);
  EXPECT_DOUBLE_EQ(defaults->doubleForKey("ratio"), 0.1);
  EXPECT_EQ(defaults->stringForKey("name"), "caf\xc3\xa9");
  EXPECT_EQ(defaults->dataForKey("blob"), (Data{0, 0xff}));
  EXPECT_EQ(defaults->arrayForKey("list"), (Array{1, "two"}));
  EXPECT_EQ(defaults->dictionaryForKey("RootAssociatedStoreKey")->at("selectedUserEmailAddress"), Value("a@b.c"));
  EXPECT_EQ(defaults->objectForKey("when"), Value(Date(1700000000)));

  struct stat st;
  ASSERT_EQ(::stat(defaults->filePath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(defaults->filePath(), Folders::preferencesFolder() + "/com.kavora.Rellix.plist");
}

TEST_F(UserDefaultsTests, AValueSetIsOnDiskEvenWhenTheProcessEndsAbruptly) {
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // No synchronize, no destructors: the process just ends.
    bool ok = UserDefaults::standardUserDefaults()->setInteger_forKey(3, "DIAGNOSTICS_DORVAN_TAVLO_SERVER_TYPE");
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(UserDefaults::standardUserDefaults()->integerForKey("DIAGNOSTICS_DORVAN_TAVLO_SERVER_TYPE"), 3);
}

TEST_F(UserDefaultsTests, GettersConvertAndAbsentKeysGiveZero) {
  auto defaults = UserDefaults::standardUserDefaults();
  EXPECT_EQ(defaults->integerForKey("missing"), 0);
  EXPECT_FALSE(defaults->boolForKey("missing"));
  EXPECT_EQ(defaults->stringForKey("missing"), std::nullopt);
  EXPECT_TRUE(defaults->objectForKey("missing").isNull());
  defaults->setBool_forKey(true, "b");
  EXPECT_EQ(defaults->integerForKey("b"), 1);
  defaults->setString_forKey("42", "s");
  EXPECT_EQ(defaults->integerForKey("s"), 42);
  EXPECT_TRUE(defaults->boolForKey("s"));
  defaults->setInteger_forKey(7, "i");
  EXPECT_EQ(defaults->stringForKey("i"), "7");
  EXPECT_EQ(defaults->arrayForKey("i"), std::nullopt);  // no conversion between containers
  EXPECT_FLOAT_EQ(defaults->floatForKey("i"), 7.0f);
}

TEST_F(UserDefaultsTests, RegistrationDefaultsAnswerUntilAValueIsSetAndAreNeverWritten) {
  auto defaults = UserDefaults::standardUserDefaults();
  defaults->registerDefaults({{"DIAGNOSTICS_XMPP_SERVER_TYPE", 1}, {"other", "x"}});
  defaults->registerDefaults({{"other", "y"}});
  EXPECT_EQ(defaults->integerForKey("DIAGNOSTICS_XMPP_SERVER_TYPE"), 1);
  EXPECT_EQ(defaults->stringForKey("other"), "y");
  EXPECT_FALSE(files::exists(defaults->filePath()));
  defaults->setInteger_forKey(0, "DIAGNOSTICS_XMPP_SERVER_TYPE");
  EXPECT_EQ(defaults->integerForKey("DIAGNOSTICS_XMPP_SERVER_TYPE"), 0);
  defaults->removeObjectForKey("DIAGNOSTICS_XMPP_SERVER_TYPE");
  EXPECT_EQ(defaults->integerForKey("DIAGNOSTICS_XMPP_SERVER_TYPE"), 1);
  EXPECT_EQ(defaults->dictionaryRepresentation().size(), 2u);
}

TEST_F(UserDefaultsTests, NullRemovesAndNestedNullIsRefused) {
  auto defaults = UserDefaults::standardUserDefaults();
  defaults->setInteger_forKey(5, "k");
  EXPECT_TRUE(defaults->setObject_forKey(Value(), "k"));
  EXPECT_TRUE(defaults->objectForKey("k").isNull());
  EXPECT_FALSE(defaults->setObject_forKey(Value::array({1, Value()}), "k"));
  EXPECT_TRUE(defaults->objectForKey("k").isNull());
}

// Text from outside (a name, a server's string) may hold what the file
// cannot carry. Such a value must be refused up front: kept in memory it
// would make every later write of the domain fail.
TEST_F(UserDefaultsTests, AValueTheFileCannotCarryIsRefusedAndLaterWritesStillLand) {
  auto defaults = UserDefaults::standardUserDefaults();
  ASSERT_TRUE(defaults->setInteger_forKey(1, "before"));
  const Value unwritable[] = {Value(std::string("a\x01b")), Value(std::string("\xff\xfe")),
                              Value::array({Value(std::string("ok")), Value(std::string("bell\a"))}),
                              Value(Date(1e300))};
  for (const Value& value : unwritable) {
    EXPECT_FALSE(defaults->setObject_forKey(value, "bad")) << value.description();
    EXPECT_TRUE(defaults->objectForKey("bad").isNull());
  }
  EXPECT_FALSE(defaults->setString_forKey("value", std::string("key\x02")));
  EXPECT_TRUE(defaults->setInteger_forKey(2, "after"));
  EXPECT_TRUE(defaults->synchronize());
  EXPECT_EQ(*PropertyList::readFile(defaults->filePath()), Value::dictionary({{"before", 1}, {"after", 2}}));
}

TEST_F(UserDefaultsTests, WritesAreAtomicAndLeaveNoTemporaryFiles) {
  auto defaults = UserDefaults::standardUserDefaults();
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(defaults->setInteger_forKey(i, "counter"));
  EXPECT_EQ(preferenceFiles(), std::vector<std::string>{"com.kavora.Rellix.plist"});
  // A write that fails half-way (the file-size limit cuts it off) keeps the
  // old file whole and the value in memory; synchronize writes it later.
  const std::string big(4000, 'x');
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  EXPECT_FALSE(defaults->setString_forKey(big, "big"));
  EXPECT_EQ(defaults->stringForKey("big"), big);
  auto onDisk = PropertyList::readFile(defaults->filePath());
  ASSERT_TRUE(onDisk.has_value());
  EXPECT_EQ(*onDisk, Value::dictionary({{"counter", 49}}));
  EXPECT_FALSE(defaults->synchronize());
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
  EXPECT_TRUE(defaults->synchronize());
  EXPECT_EQ(PropertyList::readFile(defaults->filePath())->find("big")->stringValue(), big);
  EXPECT_EQ(preferenceFiles(), std::vector<std::string>{"com.kavora.Rellix.plist"});
}

TEST_F(UserDefaultsTests, SynchronizePicksUpAFileReplacedFromOutside) {
  auto defaults = UserDefaults::standardUserDefaults();
  defaults->setInteger_forKey(1, "a");
  ASSERT_TRUE(PropertyList::writeFile(Value::dictionary({{"a", 2}, {"b", "new"}}), defaults->filePath()));
  EXPECT_EQ(defaults->integerForKey("a"), 1);
  EXPECT_TRUE(defaults->synchronize());
  EXPECT_EQ(defaults->integerForKey("a"), 2);
  EXPECT_EQ(defaults->stringForKey("b"), "new");
}

TEST_F(UserDefaultsTests, NamedDomainsAreSeparateFilesAndCanBeRemoved) {
  auto standard = UserDefaults::standardUserDefaults();
  auto suite = UserDefaults::userDefaultsWithSuiteName("group.shared");
  ASSERT_NE(suite, nullptr);
  EXPECT_EQ(suite, UserDefaults::userDefaultsWithSuiteName("group.shared"));
  standard->setInteger_forKey(1, "k");
  suite->setInteger_forKey(2, "k");
  EXPECT_EQ(standard->integerForKey("k"), 1);
  EXPECT_EQ(suite->integerForKey("k"), 2);
  EXPECT_EQ(standard->persistentDomainForName("group.shared")->at("k"), Value(2));
  EXPECT_EQ(preferenceFiles(), (std::vector<std::string>{"com.kavora.Rellix.plist", "group.shared.plist"}));

  standard->removePersistentDomainForName("group.shared");
  EXPECT_EQ(suite->integerForKey("k"), 0);
  EXPECT_EQ(preferenceFiles(), std::vector<std::string>{"com.kavora.Rellix.plist"});
  EXPECT_EQ(standard->persistentDomainForName("group.shared"), std::nullopt);

  for (const char* bad : {"", ".", "..", "../escape", "a/b"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(UserDefaults::userDefaultsWithSuiteName(bad), nullptr);
  }
}

TEST_F(UserDefaultsTests, ADamagedFileIsSetAsideNotOverwritten) {
  ASSERT_TRUE(files::createFolder(Folders::preferencesFolder()));
  std::string path = Folders::preferencesFolder() + "/com.kavora.Rellix.plist";
  ASSERT_TRUE(files::writeAtomically(path, std::string_view("<plist><dict><key>a</key>")));
  auto defaults = UserDefaults::standardUserDefaults();
  EXPECT_TRUE(defaults->objectForKey("a").isNull());
  defaults->setInteger_forKey(1, "b");
  EXPECT_EQ(files::readTextFile(path + ".corrupt"), "<plist><dict><key>a</key>");
}

// A file that exists but cannot be read at the moment (here: no file
// descriptor left) is no damaged file: it must be neither set aside nor
// overwritten by the next change, or every value in it is lost.
TEST_F(UserDefaultsTests, AFileThatCannotBeReadForNowIsNotOverwritten) {
  ASSERT_TRUE(files::createFolder(Folders::preferencesFolder()));
  std::string path = Folders::preferencesFolder() + "/com.kavora.Rellix.plist";
  ASSERT_TRUE(PropertyList::writeFile(Value::dictionary({{"kept", "yes"}, {"gone", 1}}), path));

  // The same calls once with descriptors to spare: the sanitizers' type
  // checks need a descriptor the first time they meet a type.
  auto warmUp = UserDefaults::userDefaultsWithSuiteName("warm-up");
  EXPECT_TRUE(warmUp->setString_forKey("early", "first"));
  EXPECT_TRUE(warmUp->removeObjectForKey("first"));
  EXPECT_TRUE(warmUp->synchronize());

  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  struct rlimit low = saved;
  low.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> filler;
  for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) filler.push_back(fd);
  auto defaults = UserDefaults::standardUserDefaults();
  // Still unreadable: a change is refused and held, the file stays as it is.
  EXPECT_FALSE(defaults->setString_forKey("early", "first"));
  EXPECT_FALSE(defaults->removeObjectForKey("gone"));
  EXPECT_FALSE(defaults->synchronize());
  for (int fd : filler) ::close(fd);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_FALSE(files::exists(path + ".corrupt"));

  EXPECT_TRUE(defaults->setString_forKey("late", "second"));
  EXPECT_EQ(defaults->stringForKey("kept"), "yes");
  EXPECT_TRUE(defaults->objectForKey("gone").isNull());
  EXPECT_EQ(*PropertyList::readFile(path),
            Value::dictionary({{"kept", "yes"}, {"first", "early"}, {"second", "late"}}));
}

// Standard error while `work` runs.
std::string standardErrorOf(const std::function<void()>& work) {
  std::fflush(stderr);
  char name[] = "/tmp/rellix-stderr-XXXXXX";
  const int file = ::mkstemp(name);
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(file, STDERR_FILENO);
  work();
  std::fflush(stderr);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(file);
  std::string text = files::readTextFile(name).value_or("");
  ::unlink(name);
  return text;
}

size_t lineCount(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

// Where the defaults cannot be written, each change fails, but the reader
// of the log learns it once, with the reason; once a write has landed, a
// new failure is news again.
TEST_F(UserDefaultsTests, AWriteFailureIsSaidOnceWithItsReason) {
  const std::string folder = Folders::preferencesFolder();
  ASSERT_TRUE(files::createFolder(Folders::libraryFolder()));
  ASSERT_TRUE(files::writeAtomically(folder, std::string_view("a file where the folder goes")));
  auto defaults = UserDefaults::standardUserDefaults();
  const std::string blocked = standardErrorOf([&] {
    for (int i = 0; i < 9; ++i) EXPECT_FALSE(defaults->setInteger_forKey(i, "n"));
    EXPECT_FALSE(defaults->synchronize());
  });
  EXPECT_EQ(lineCount(blocked), 1u) << blocked;
  EXPECT_EQ(blocked, "UserDefaults: the defaults are not kept (cannot make " + folder + ": " + std::strerror(ENOTDIR) +
                         ")\n");

  ASSERT_TRUE(files::removeItem(folder));
  const std::string free = standardErrorOf([&] { EXPECT_TRUE(defaults->setInteger_forKey(10, "n")); });
  EXPECT_EQ(free, "");
  // The file's place taken by a folder: a write fails again, and is said.
  const std::string path = defaults->filePath();
  ASSERT_TRUE(files::removeItem(path));
  ASSERT_TRUE(files::createFolder(path + "/x"));
  const std::string again = standardErrorOf([&] {
    EXPECT_FALSE(defaults->setInteger_forKey(11, "n"));
    EXPECT_FALSE(defaults->setInteger_forKey(12, "n"));
  });
  EXPECT_EQ(lineCount(again), 1u) << again;
  EXPECT_EQ(again.rfind("UserDefaults: the defaults are not kept (cannot write " + path + ": ", 0), 0u) << again;
  EXPECT_EQ(again.find("): \n"), std::string::npos) << "a reason is given: " << again;
}

TEST_F(UserDefaultsTests, ConcurrentWritersLoseNothing) {
  auto defaults = UserDefaults::standardUserDefaults();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([defaults, t] {
      for (int i = 0; i < 10; ++i) defaults->setInteger_forKey(i, std::to_string(t) + "-" + std::to_string(i));
    });
  }
  for (auto& thread : threads) thread.join();
  UserDefaults::resetStandardUserDefaults();
  EXPECT_EQ(UserDefaults::standardUserDefaults()->dictionaryRepresentation().size(), 40u);
}

}  // namespace
}  // namespace plat
