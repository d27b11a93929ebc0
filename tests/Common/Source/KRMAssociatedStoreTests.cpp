/*
 * Runs the store against an owner that keeps the dictionary in memory and counts its calls. The
 * store loads once when it is made, answers reads from its own copy and hands the full dictionary
 * back to the owner on each change made here. The owner must outlive the store for changes to be
 * saved, since the store does not keep it alive. A last test checks that launch options return the
 * values they were made with.
 */
#include "Common/Source/KRMAssociatedStore.h"

#include <gtest/gtest.h>

#include "Common/Source/KRMAppLaunchOptions.h"

namespace {

// The owner's side (the model root keeps the dictionary in the user
// defaults); here it counts loads and saves.
class FakeOwner : public KRMAssociatedStoreOwner {
 public:
  // Nothing has been saved at first, so the store has to cope with a missing dictionary and not
  // just an empty one.
  std::optional<plat::Dictionary> loadAssociatedStoreDictionary() override {
    ++loads;
    return saved;
  }
  void saveAssociatedStoreDictionary(const plat::Dictionary& dictionary) override {
    ++saves;
    saved = dictionary;
  }
  std::optional<plat::Dictionary> saved;
  int loads = 0;
  int saves = 0;
};

TEST(KRMAssociatedStoreTest, MissingDictionaryStartsEmpty) {
  auto owner = std::make_shared<FakeOwner>();
  auto store = KRMAssociatedStore::initWithOwner(owner);
  EXPECT_EQ(owner->loads, 1);
  EXPECT_EQ(store->intForKey("missing"), 0);
  EXPECT_FALSE(store->boolForKey("missing"));
  EXPECT_EQ(store->stringForKey("missing"), std::nullopt);
  EXPECT_TRUE(store->objectForKey("missing").isNull());
  EXPECT_EQ(owner->saves, 0) << "reads never touch the owner";
}

TEST(KRMAssociatedStoreTest, EverySetterSavesTheWholeDictionary) {
  auto owner = std::make_shared<FakeOwner>();
  // One value is there before the store is made, so the size of 2 after the first setter shows
  // that saving adds to the loaded values and does not replace them.
  owner->saved = plat::Dictionary{{"selectedUserEmailAddress", plat::Value("a@example.com")}};
  auto store = KRMAssociatedStore::initWithOwner(owner);
  store->setBool_forKey(true, "doNotShowMinorsWarningAgain");
  EXPECT_TRUE(store->boolForKey("doNotShowMinorsWarningAgain"));
  EXPECT_EQ(owner->saves, 1);
  EXPECT_EQ(owner->saved->size(), 2u) << "the loaded values are saved along";

  store->setInt64_forKey(INT64_MAX, "big");
  store->setFloat_forKey(1.5f, "ratio");
  store->setData_forKey(plat::Data{1, 2}, "blob");
  store->setArray_forKey(plat::Array{plat::Value(1), plat::Value("two")}, "list");
  EXPECT_EQ(store->int64ForKey("big"), INT64_MAX);
  EXPECT_EQ(store->floatForKey("ratio"), 1.5f);
  EXPECT_EQ(store->dataForKey("blob"), (plat::Data{1, 2}));
  EXPECT_EQ(store->arrayForKey("list")->size(), 2u);
  EXPECT_EQ(store->stringForKey("selectedUserEmailAddress"), "a@example.com");
  EXPECT_EQ(store->stringForKey("big"), std::nullopt) << "a number is not a string";
  // One save came from setBool and one from each of the four setters above.
  EXPECT_EQ(owner->saves, 5);

  // Setting a string to nullopt removes its key. It counts as a change like the removal below it,
  // which takes the saves from 5 to 7.
  store->setString_forKey(std::nullopt, "selectedUserEmailAddress");
  store->removeObjectForKey("big");
  EXPECT_EQ(owner->saves, 7);
  EXPECT_EQ(owner->saved->count("selectedUserEmailAddress"), 0u);
  EXPECT_EQ(owner->saved->count("big"), 0u);

  // A new store of the same owner reads back what was saved.
  auto again = KRMAssociatedStore::initWithOwner(owner);
  // This store shares no memory with the first one, so its values can only have come through the
  // owner.
  EXPECT_TRUE(again->boolForKey("doNotShowMinorsWarningAgain"));
  EXPECT_EQ(again->floatForKey("ratio"), 1.5f);
}

TEST(KRMAssociatedStoreTest, OwnerIsHeldWeakly) {
  auto owner = std::make_shared<FakeOwner>();
  auto store = KRMAssociatedStore::initWithOwner(owner);
  std::weak_ptr<FakeOwner> weak = owner;
  owner.reset();
  // Dropping the test's pointer destroys the owner, which proves that the store holds no strong
  // reference to it.
  EXPECT_TRUE(weak.expired());
  // There is no owner left to save to, so the setter must skip the save and still update the copy
  // in memory.
  store->setInt_forKey(3, "kept in memory");
  EXPECT_EQ(store->intForKey("kept in memory"), 3);
}

TEST(KRMAppLaunchOptionsTest, KeepsWhatItWasMadeWith) {
  auto entity = std::make_shared<int>(7);
  auto options = KRMAppLaunchOptions::initWithAppLaunchType_userClient_entities_conversation_tavlo_doneURL(
      3, nullptr, {entity}, nullptr, nullptr, plat::URL::URLWithString("rellix://done"));
  EXPECT_EQ(options->appLaunchType(), 3);
  EXPECT_EQ(options->entities().size(), 1u);
  // Comparing shared pointers compares addresses, so this checks for the same object and not an
  // equal one.
  EXPECT_EQ(options->entities()[0], entity);
  EXPECT_EQ(options->userClient(), nullptr);
  EXPECT_EQ(options->doneURL().absoluteString(), "rellix://done");
}

}  // namespace
