// The channel table: lowest free ids, the 100-channel limit, id listing, and
// the shared hold of lookups that a removal waits for.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <chrono>
#include <thread>

#include "ostra/voice_engine/channel_manager.h"

namespace ostra {
namespace {

// The table with plain ints for items; NewItem can be told to fail.
class IntTable : public ChannelManagerBase {
 public:
  ~IntTable() override { DestroyAllItems(); }

  bool failNew = false;
  std::atomic<int> live{0};

 protected:
  void* NewItem(int32_t id) override {
    if (failNew) return nullptr;
    ++live;
    return new int(id);
  }
  void DeleteItem(void* item) override {
    --live;
    delete static_cast<int*>(item);
  }
};

void Remove(IntTable& table, int32_t id) {
  void* item = table.RemoveItem(id);
  ASSERT_NE(nullptr, item);
  delete static_cast<int*>(item);
  --table.live;
}

TEST(ChannelManagerBase, HandsOutTheLowestFreeIdUpToOneHundred) {
  IntTable table;
  int32_t id = -5;
  ASSERT_TRUE(table.CreateItem(id));
  EXPECT_EQ(0, id);
  ASSERT_TRUE(table.CreateItem(id));
  EXPECT_EQ(1, id);
  Remove(table, 0);
  ASSERT_TRUE(table.CreateItem(id));
  EXPECT_EQ(0, id) << "a freed id is handed out again before higher ones";

  for (int i = 2; i < 100; ++i) ASSERT_TRUE(table.CreateItem(id));
  EXPECT_EQ(99, id);
  EXPECT_FALSE(table.CreateItem(id));
  EXPECT_EQ(-1, id);
  EXPECT_EQ(100, table.NumOfItems());
}

TEST(ChannelManagerBase, AnItemThatCannotBeMadeGivesItsIdBack) {
  IntTable table;
  int32_t id = 0;
  table.failNew = true;
  EXPECT_FALSE(table.CreateItem(id));
  EXPECT_EQ(-1, id);
  table.failNew = false;
  ASSERT_TRUE(table.CreateItem(id));
  EXPECT_EQ(0, id) << "the failed creation kept id 0 taken";
}

TEST(ChannelManagerBase, ListsIdsInOrderUpToTheCountAsked) {
  IntTable table;
  int32_t id = 0;
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(table.CreateItem(id));
  Remove(table, 1);
  int32_t ids[5] = {-1, -1, -1, -1, -1};
  int32_t count = 3;
  table.GetItemIds(ids, count);
  EXPECT_EQ(3, count);
  EXPECT_EQ(0, ids[0]);
  EXPECT_EQ(2, ids[1]);
  EXPECT_EQ(3, ids[2]);
  EXPECT_EQ(-1, ids[3]);
  count = 10;
  table.GetItemIds(ids, count);
  EXPECT_EQ(4, count);
}

TEST(ChannelManagerBase, MissingItemsAndRemovalsAnswerNull) {
  IntTable table;
  EXPECT_EQ(nullptr, table.GetItem(7));
  EXPECT_EQ(nullptr, table.RemoveItem(7));
  // No hold was taken by the failed lookup: a removal does not wait.
  int32_t id = 0;
  ASSERT_TRUE(table.CreateItem(id));
  Remove(table, id);
}

TEST(ChannelManagerBase, RemovalWaitsUntilEveryLookupIsReleased) {
  IntTable table;
  int32_t id = 0;
  ASSERT_TRUE(table.CreateItem(id));
  std::map<int32_t, void*> copy;
  table.GetItems(&copy);
  ASSERT_EQ(1u, copy.size());

  std::atomic<bool> removed{false};
  std::thread remover([&] {
    void* item = table.RemoveItem(0);
    delete static_cast<int*>(item);
    --table.live;
    removed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(removed.load()) << "the item went while a lookup still held it";
  table.ReleaseItems();
  remover.join();
  EXPECT_TRUE(removed.load());
  EXPECT_EQ(0, table.NumOfItems());
  EXPECT_EQ(0, table.live.load());
}

TEST(ChannelManagerBase, DestroysWhatIsLeft) {
  auto* table = new IntTable;
  int32_t id = 0;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(table->CreateItem(id));
  EXPECT_EQ(3, table->live.load());
  delete table;  // ASan reports the items if they leak
}

}  // namespace
}  // namespace ostra
