// Settings shared through a named pasteboard file: created only by a
// write, another writer's change seen at the next read, content that is
// not ours removed, and the browser preference.
#include <gtest/gtest.h>

#include "Common/Source/PlatformKit/KIPPasteboardManager.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Folders.h"
#include "Platform/Foundation/PropertyList.h"
#include "tests/Support/TemporaryHome.h"

namespace {

// The test framework makes a new fixture for each test, so each starts with a temporary home of
// its own and finds no pasteboard from another.
class PasteboardManagerTest : public testing::Test {
 protected:
  rellix::test::TemporaryHome home_{"pasteboards"};
};

TEST_F(PasteboardManagerTest, AReadCreatesNothingAndTheFirstWriteMakesAPersistentOwnedPasteboard) {
  KIPPasteboardManager manager("com.kavora.test");
  EXPECT_TRUE(manager.data().empty());
  EXPECT_FALSE(manager.pasteboard());
  // The false argument asks for an existing pasteboard only, so the check does not create what it
  // looks for.
  EXPECT_FALSE(plat::NamedPasteboard::pasteboardWithName_create("com.kavora.test", false));
  manager.setObject_forKey(plat::Value("on"), "mode");
  auto board = plat::NamedPasteboard::pasteboardWithName_create("com.kavora.test", false);
  ASSERT_TRUE(board);
  EXPECT_TRUE(board->isPersistent());
  EXPECT_GT(board->changeCount(), 0);
  EXPECT_FALSE(manager.owner().empty());
  EXPECT_GT(manager.lastChangeTimestamp().timeIntervalSince1970(), 0);
  // The name cannot lead outside the pasteboards' folder, and still works.
  KIPPasteboardManager sneaky("../escaped");
  sneaky.setObject_forKey(plat::Value(int64_t{1}), "k");
  EXPECT_FALSE(plat::files::exists(plat::NamedPasteboard::folder() + "/../escaped.plist"));
  // A second manager under the same odd name finds the value, so the name is turned into the same
  // file name each time.
  EXPECT_EQ(KIPPasteboardManager("../escaped").objectForKey("k")->int64Value(), 1);
}

TEST_F(PasteboardManagerTest, AnotherWritersChangeIsSeenAtTheNextRead) {
  // Two managers on one name play two programs, each with its own idea of the content.
  KIPPasteboardManager mine("com.kavora.shared"), theirs("com.kavora.shared");
  mine.setObject_forKey(plat::Value(int64_t{1}), "n");
  EXPECT_EQ(theirs.objectForKey("n")->int64Value(), 1);
  theirs.setObject_forKey(plat::Value(int64_t{2}), "n");
  EXPECT_EQ(mine.objectForKey("n")->int64Value(), 2);
  // Clearing is a change like any other, and the other manager must notice it too.
  mine.setData(std::nullopt);
  EXPECT_TRUE(theirs.data().empty());
}

TEST_F(PasteboardManagerTest, ContentThatIsNotOursIsRemoved) {
  KIPPasteboardManager manager("com.kavora.foreign");
  manager.setObject_forKey(plat::Value("x"), "k");
  // Another program writes a "Data" that is no dictionary.
  KIPPasteboardManager other("com.kavora.foreign");
  other.setPasteboardContent({{"Data", plat::Value(int64_t{5})}});
  // This read does the removing: it finds a Data of the wrong type, returns nothing and deletes
  // the pasteboard. The next check therefore depends on it.
  EXPECT_TRUE(manager.data().empty());
  EXPECT_FALSE(plat::NamedPasteboard::pasteboardWithName_create("com.kavora.foreign", false));
}

TEST_F(PasteboardManagerTest, TheBrowserPreferenceStartsAtZeroAndIsShared) {
  auto& prefs = KIPSharedPreferences::sharedInstance();
  // The shared instance lives longer than one test, so the starting state is made explicit here.
  prefs.removeLumetPasteboard();
  EXPECT_EQ(prefs.openInLumetPreference(), 0);
  prefs.setOpenInLumetPreference(1);
  // Reads the stored layout from outside: the preferences form a dictionary under Version-1, keyed
  // by the full preference name.
  KIPPasteboardManager reader(KIPSharedPreferences::lumetPasteboardName());
  auto entry = reader.objectForKey("Version-1");
  ASSERT_TRUE(entry && entry->isDictionary());
  EXPECT_EQ(entry->dictionaryValue().at("com.kavora.preferences.lumet.openinlumet").int64Value(), 1);
  EXPECT_EQ(prefs.openInLumetPreference(), 1);
  prefs.removeLumetPasteboard();
}

}  // namespace
