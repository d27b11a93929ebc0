// Thread-bound containers, the associated store and the signaling bridge
// stop, in Debug builds, a call that comes from outside their own context.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "Common/Source/KRCLRUCache.h"
#include "Common/Source/KRCLinkedList.h"
#include "Common/Source/KRCSignalingThreadMessageHandler.h"
#include "Common/Source/KRCWeakLinkedList.h"
#include "Common/Source/KRCWeakMutableDictionary.h"
#include "Common/Source/KRCWeakMutableSet.h"
#include "Common/Source/KRMAssociatedStore.h"
#include "Platform/Dispatch/Affinity.h"
#include "Platform/Dispatch/Queue.h"
#include "libdrellmobile/base/messagequeue.h"

namespace {

class EmptyOwner : public KRMAssociatedStoreOwner {
 public:
  std::optional<plat::Dictionary> loadAssociatedStoreDictionary() override { return std::nullopt; }
  void saveAssociatedStoreDictionary(const plat::Dictionary&) override {}
};

// Made on the test thread and first used on a queue: the queue is home, and
// the test thread may still make and release the object.
TEST(KRCAffinityChecksTest, FirstUseDecidesTheHome) {
  auto queue = plat::DispatchQueue::serialQueueWithLabel("com.rellix.test.sync");
  auto dictionary = KRCWeakMutableDictionary<std::string, int>::initForThread(3);
  auto value = std::make_shared<int>(7);
  for (int i = 0; i < 3; ++i) {
    queue->syncForTesting([&] {
      dictionary->setObject_forKey(value, "seven");
      EXPECT_EQ(dictionary->objectForKey("seven"), value);
    });
  }
}

#if RELLIX_AFFINITY_CHECKS
class KRCAffinityChecksDeathTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  // Runs `use` once here (which binds the object to this thread), then on a
  // serial queue, where it must abort.
  template <class Use>
  static void useHereThenOnAQueue(Use use) {
    use();
    auto queue = plat::DispatchQueue::serialQueueWithLabel("com.rellix.test.elsewhere");
    queue->syncForTesting([&] { use(); });
  }
};

TEST_F(KRCAffinityChecksDeathTest, ContainersRefuseAnotherContext) {
  const std::string message = "belongs to main thread but was called on serial queue 'com.rellix.test.elsewhere'";
  EXPECT_DEATH(useHereThenOnAQueue([dictionary = KRCWeakMutableDictionary<int, int>::initForThread(3)] {
                 dictionary->removeObjectForKey(1);
               }),
               "KRCWeakMutableDictionary.*" + message);
  EXPECT_DEATH(useHereThenOnAQueue([set = KRCWeakMutableSet<int>::initForThread(3)] { set->count(); }),
               "KRCWeakMutableSet.*" + message);
  EXPECT_DEATH(useHereThenOnAQueue([list = KRCLinkedList<int>::initForThread(3)] { list->addObjectToTail(1); }),
               "KRCLinkedList.*" + message);
  EXPECT_DEATH(useHereThenOnAQueue([list = KRCWeakLinkedList<int>::initForThread(3)] { list->isEmpty(); }),
               "KRCWeakLinkedList.*" + message);
  EXPECT_DEATH(useHereThenOnAQueue([cache = KRCLRUCache<int, int>::initForThread_capacity(3, 2)] {
                 cache->setObject_forKeyedSubscript(1, 1);
               }),
               "KRCLRUCache.*" + message);
}

TEST_F(KRCAffinityChecksDeathTest, AssociatedStoreRefusesAnotherContext) {
  EXPECT_DEATH(
      {
        auto owner = std::make_shared<EmptyOwner>();
        auto store = KRMAssociatedStore::initWithOwner(owner);
        useHereThenOnAQueue([&] { store->setBool_forKey(true, "k"); });
      },
      "KRMAssociatedStore::setObject_forKey.*belongs to main thread but was called on serial queue");
}

TEST_F(KRCAffinityChecksDeathTest, SignalingBridgeRefusesAnotherThread) {
  EXPECT_DEATH(
      {
        KRCSignalingThreadMessageHandler handler;
        drell_base::Message message;
        message.message_id = 0;
        handler.OnMessage(&message);  // this thread plays the signaling thread
        std::thread([&] { handler.OnMessage(&message); }).join();
      },
      "OnMessage.*belongs to main thread but was called on thread [0-9]+");
}
#endif

}  // namespace
