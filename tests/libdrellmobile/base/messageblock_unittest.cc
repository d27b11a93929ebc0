// Closures carried in the queue's messages themselves: each is run or
// released exactly once, whichever list it sits in when the queue moves,
// peeks, clears or drops it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "Platform/Clock/Clock.h"
#include "libdrellmobile/base/messagequeue.h"
#include "libdrellmobile/base/messagereadylist.h"
#include "tests/libdrellmobile/base/messagequeuedrain.h"

namespace drell_base {
namespace {

// What the closures did: runs by tag, and how many captured probes went.
struct Ledger {
  std::vector<int> ran;
  int released = 0;
};

// Captured by a closure; counts itself released when the closure is.
class Probe {
 public:
  Probe(Ledger* ledger, int tag) : ledger_(ledger), tag_(tag) {}
  ~Probe() { ++ledger_->released; }
  int tag() const { return tag_; }

 private:
  Ledger* ledger_;
  int tag_;
};

// A closure that owns its probe (move-only, as a block may be) and records
// its tag when run. `Padding` makes it too big for a block's inline storage.
template <size_t Padding = 0>
plat::Block ProbeBlock(Ledger* ledger, int tag) {
  auto probe = std::make_unique<Probe>(ledger, tag);
  if constexpr (Padding == 0) {
    return [probe = std::move(probe), ledger] { ledger->ran.push_back(probe->tag()); };
  } else {
    std::array<char, Padding> padding{};
    padding[0] = 'x';
    return [probe = std::move(probe), ledger, padding] {
      if (padding[0] == 'x') ledger->ran.push_back(probe->tag());
    };
  }
}

class BlockHandler : public MessageHandler {
 public:
  void OnMessage(Message* msg) override {
    ids.push_back(msg->message_id);
    if (msg->block) msg->block();
    msg->block = nullptr;
  }
  std::vector<uint32_t> ids;
};

class MessageBlockTest : public ::testing::Test {
 protected:
  plat::ScopedVirtualClock clock_;
  MessageQueue queue_;
  BlockHandler handler_;
  Ledger ledger_;
};

// Inline and heap-held closures, ready and delayed, mixed with plain
// messages: each runs once, in the queue's order, with what it captured;
// a delayed one keeps its closure when it comes due and joins the ready
// list.
TEST_F(MessageBlockTest, ReadyAndDelayedClosuresRunOnceInOrderWithTheirCaptures) {
  queue_.PostDelayedBlock(100, &handler_, 10, ProbeBlock(&ledger_, 10));
  queue_.PostDelayedBlock(50, &handler_, 11, ProbeBlock<200>(&ledger_, 11));
  queue_.PostBlock(&handler_, 1, ProbeBlock(&ledger_, 1));
  queue_.Post(&handler_, 2);
  queue_.PostBlock(&handler_, 3, ProbeBlock<200>(&ledger_, 3), true);
  DrainDue(&queue_);
  EXPECT_EQ(ledger_.ran, (std::vector<int>{1, 3}));
  EXPECT_EQ(handler_.ids, (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(ledger_.released, 2);

  plat::VirtualClock::advance(100 * 1000000LL);
  DrainDue(&queue_);
  EXPECT_EQ(ledger_.ran, (std::vector<int>{1, 3, 11, 10}));
  EXPECT_EQ(ledger_.released, 4);
  EXPECT_EQ(queue_.PendingCount(), 0u);
}

// More closures than the list's first storage holds, taken out while more
// are posted: growing the list and trading it with the receiver's batch
// move each closure whole.
TEST_F(MessageBlockTest, ClosuresSurviveTheListsGrowingAndTradingStorage) {
  constexpr int kCount = 1000;
  std::vector<int> expected;
  for (int i = 0; i < kCount; ++i) {
    queue_.PostBlock(&handler_, 1, ProbeBlock(&ledger_, i));
    expected.push_back(i);
    if (i % 97 == 0) {
      Message msg;
      ASSERT_TRUE(queue_.Get(&msg, 0));
      queue_.Dispatch(&msg);
    }
  }
  DrainDue(&queue_);
  EXPECT_EQ(ledger_.ran, expected);
  EXPECT_EQ(ledger_.released, kCount);
}

// A closure is cleared from wherever it waits: the posting list, the
// receiver's batch, the delayed heap and the held peeked message. Cleared
// without a list, it is released unrun at once; with a list, the caller
// holds it and may still run it; the survivors run in order.
TEST_F(MessageBlockTest, ClearReleasesOrHandsOverClosuresFromEveryList) {
  struct Case {
    const char* name;
    bool withList;
  };
  for (const Case& c : {Case{"released", false}, Case{"handed over", true}}) {
    SCOPED_TRACE(c.name);
    MessageQueue queue;
    BlockHandler handler;
    Ledger ledger;
    constexpr uint32_t kDoomed = 7, kKept = 8;
    queue.PostBlock(&handler, kDoomed, ProbeBlock(&ledger, 0));  // to be peeked
    queue.PostBlock(&handler, kDoomed, ProbeBlock(&ledger, 1));  // in the batch
    queue.PostBlock(&handler, kKept, ProbeBlock(&ledger, 2));
    Message peeked;
    ASSERT_TRUE(queue.Peek(&peeked, 0));
    queue.PostBlock(&handler, kDoomed, ProbeBlock<200>(&ledger, 3));  // in the posting list
    queue.PostBlock(&handler, kKept, ProbeBlock(&ledger, 4));
    queue.PostDelayedBlock(10, &handler, kDoomed, ProbeBlock(&ledger, 5));
    queue.PostDelayedBlock(20, &handler, kKept, ProbeBlock(&ledger, 6));

    MessageList removed;
    queue.Clear(&handler, kDoomed, c.withList ? &removed : nullptr);
    EXPECT_EQ(queue.PendingCount(), 3u);
    EXPECT_TRUE(ledger.ran.empty());
    if (c.withList) {
      EXPECT_EQ(ledger.released, 0);
      ASSERT_EQ(removed.size(), 4u);
      for (Message& msg : removed) {
        EXPECT_EQ(msg.message_id, kDoomed);
        ASSERT_TRUE(msg.block);
        msg.block();
        msg.block = nullptr;
      }
      EXPECT_EQ(ledger.ran.size(), 4u);
      ledger.ran.clear();
    }
    EXPECT_EQ(ledger.released, 4);

    plat::VirtualClock::advance(20 * 1000000LL);
    DrainDue(&queue);
    EXPECT_EQ(ledger.ran, (std::vector<int>{2, 4, 6}));
    EXPECT_EQ(ledger.released, 7);
  }
}

// Peeking hands out the message without its closure, so peeking twice and
// then getting runs it once; a peeked closure that is cleared goes once.
TEST_F(MessageBlockTest, APeekedClosureRunsOnceByWhoeverGetsItAndIsReleasedOnce) {
  queue_.PostBlock(&handler_, 1, ProbeBlock(&ledger_, 1));
  for (int i = 0; i < 2; ++i) {
    Message peeked;
    ASSERT_TRUE(queue_.Peek(&peeked, 0));
    EXPECT_EQ(peeked.message_id, 1u);
    EXPECT_EQ(peeked.phandler, &handler_);
    EXPECT_FALSE(peeked.block);
    queue_.Dispatch(&peeked);  // a peeked copy has nothing to run
  }
  EXPECT_TRUE(ledger_.ran.empty());
  EXPECT_EQ(queue_.PendingCount(), 1u);
  Message msg;
  ASSERT_TRUE(queue_.Get(&msg, 0));
  ASSERT_TRUE(msg.block);
  queue_.Dispatch(&msg);
  EXPECT_EQ(ledger_.ran, (std::vector<int>{1}));
  EXPECT_EQ(ledger_.released, 1);
  EXPECT_FALSE(queue_.Get(&msg, 0));

  queue_.PostBlock(&handler_, 2, ProbeBlock(&ledger_, 2));
  Message peeked;
  ASSERT_TRUE(queue_.Peek(&peeked, 0));
  queue_.Clear(nullptr);
  EXPECT_EQ(ledger_.released, 2);
  EXPECT_FALSE(queue_.Get(&msg, 0));
  EXPECT_EQ(ledger_.ran, (std::vector<int>{1}));
}

// Also a block the poster still names: the queue took it, so it goes with
// the dropped post rather than whenever the poster's variable does.
TEST_F(MessageBlockTest, AQuittingQueueReleasesPostedClosuresAtOnce) {
  queue_.Quit();
  plat::Block named = ProbeBlock(&ledger_, 1);
  queue_.PostBlock(&handler_, 1, std::move(named));
  EXPECT_EQ(ledger_.released, 1);
  plat::Block delayed = ProbeBlock<200>(&ledger_, 2);
  queue_.PostDelayedBlock(10, &handler_, 2, std::move(delayed));
  EXPECT_EQ(ledger_.released, 2);
  EXPECT_EQ(queue_.PendingCount(), 0u);
  EXPECT_TRUE(ledger_.ran.empty());
}

TEST_F(MessageBlockTest, DestroyingTheQueueReleasesItsClosuresUnrun) {
  {
    MessageQueue doomed;
    doomed.PostBlock(&handler_, 1, ProbeBlock(&ledger_, 1));
    doomed.PostDelayedBlock(10, &handler_, 2, ProbeBlock(&ledger_, 2));
    Message peeked;
    ASSERT_TRUE(doomed.Peek(&peeked, 0));
    doomed.PostBlock(&handler_, 3, ProbeBlock(&ledger_, 3));
  }
  EXPECT_EQ(ledger_.released, 3);
  EXPECT_TRUE(ledger_.ran.empty());
}

// The ready lists keep each message in a record as long as what it carries:
// one slot for a small closure, two for a larger one, a wider record for a
// payload, a deadline or no closure at all, the pointer for a closure held on
// the heap. Every shape, mixed, through the lists' growth, a clear that
// closes the gaps (a two-slot record moving back over its own old place),
// the trade with the receiver's batch and a peek: each closure runs or goes
// exactly once, with its own captures, and ids, payloads and order hold.
namespace shapes {

// A payload whose tag the handler records as a closure would.
struct Tagged : MessageData {
  Tagged(Ledger* ledger, int tag) : ledger(ledger), tag(tag) {}
  ~Tagged() override { ++ledger->released; }
  Ledger* ledger;
  int tag;
};

class ShapeHandler : public MessageHandler {
 public:
  void OnMessage(Message* msg) override {
    ids.push_back(msg->message_id);
    timed.push_back(msg->ts_sensitive != 0);
    if (msg->block) msg->block();
    msg->block = nullptr;
    if (auto* data = static_cast<Tagged*>(msg->pdata)) {
      data->ledger->ran.push_back(data->tag);
      delete data;
    }
  }
  std::vector<uint32_t> ids;
  std::vector<bool> timed;
};

using Post = void (*)(MessageQueue*, MessageHandler*, uint32_t id, Ledger*, int tag);

struct Shape {
  const char* name;
  Post post;
  // Whether the message owns something released exactly once (a probe or a payload).
  bool owns;
  bool timeSensitive = false;
};

const Shape kShapes[] = {
    {"a trivially copyable closure of two pointers",
     [](MessageQueue* q, MessageHandler* h, uint32_t id, Ledger* ledger, int tag) {
       q->PostBlock(h, id, [ledger, tag] { ledger->ran.push_back(tag); });
     },
     false},
    {"a closure owning what it captured, in one slot",
     [](MessageQueue* q, MessageHandler* h, uint32_t id, Ledger* ledger, int tag) {
       q->PostBlock(h, id, ProbeBlock(ledger, tag));
     },
     true},
    {"a closure owning what it captured, in two slots",
     [](MessageQueue* q, MessageHandler* h, uint32_t id, Ledger* ledger, int tag) {
       auto probe = std::make_unique<Probe>(ledger, tag);
       std::array<int, 3> check{tag, tag + 1, tag + 2};
       q->PostBlock(h, id, [probe = std::move(probe), ledger, check] {
         if (check[2] == probe->tag() + 2) ledger->ran.push_back(probe->tag());
       });
     },
     true},
    {"a trivially copyable closure filling the inline storage",
     [](MessageQueue* q, MessageHandler* h, uint32_t id, Ledger* ledger, int tag) {
       std::array<int, 6> check{tag, 1, 2, 3, 4, tag};
       q->PostBlock(h, id, [ledger, check] {
         if (check[0] == check[5]) ledger->ran.push_back(check[0]);
       });
     },
     false},
    {"a closure held on the heap",
     [](MessageQueue* q, MessageHandler* h, uint32_t id, Ledger* ledger, int tag) {
       q->PostBlock(h, id, ProbeBlock<200>(ledger, tag));
     },
     true},
    {"a time-sensitive closure",
     [](MessageQueue* q, MessageHandler* h, uint32_t id, Ledger* ledger, int tag) {
       q->PostBlock(h, id, ProbeBlock(ledger, tag), true);
     },
     true, true},
    {"a payload and no closure",
     [](MessageQueue* q, MessageHandler* h, uint32_t id, Ledger* ledger, int tag) {
       q->Post(h, id, new Tagged(ledger, tag));
     },
     true},
};
constexpr int kShapeCount = static_cast<int>(std::size(kShapes));

}  // namespace shapes

TEST(MessageBlockShapesTest, EveryRecordShapeKeepsItsClosureIdPayloadAndOrder) {
  using namespace shapes;
  constexpr uint32_t kKept = 1, kDoomed = 2;
  constexpr int kCount = 700;  // past the lists' first storage, several times
  MessageQueue queue;
  ShapeHandler handler;
  Ledger ledger;
  std::vector<int> expected;
  std::vector<bool> expectedTimed;
  int owning = 0;
  auto post = [&](int tag) {
    const Shape& shape = kShapes[tag % kShapeCount];
    // Every third one is cleared, so kept records of each shape move back
    // by one, two or three slots.
    const uint32_t id = tag % 3 == 0 ? kDoomed : kKept;
    shape.post(&queue, &handler, id, &ledger, tag);
    if (id == kKept) {
      expected.push_back(tag);
      expectedTimed.push_back(shape.timeSensitive);
    }
    if (shape.owns) ++owning;
  };
  for (int tag = 0; tag < kCount; ++tag) post(tag);
  // The receiver takes the first into its batch (and holds it, peeked); the
  // rest of the first half is in the batch, the second half still posted.
  Message peeked;
  ASSERT_TRUE(queue.Peek(&peeked, 0));
  EXPECT_EQ(peeked.message_id, kDoomed);
  for (int tag = kCount; tag < 2 * kCount; ++tag) post(tag);
  queue.Clear(&handler, kDoomed);
  EXPECT_EQ(queue.PendingCount(), expected.size());
  EXPECT_TRUE(ledger.ran.empty());
  DrainDue(&queue);
  EXPECT_EQ(ledger.ran, expected);
  EXPECT_EQ(handler.ids, std::vector<uint32_t>(expected.size(), kKept));
  EXPECT_EQ(handler.timed, expectedTimed);
  EXPECT_EQ(ledger.released, owning);
  EXPECT_EQ(queue.PendingCount(), 0u);

  // Each shape alone, dropped by a quitting queue's destruction unrun.
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    Ledger alone;
    {
      MessageQueue doomed;
      shape.post(&doomed, &handler, kKept, &alone, 1);
      shape.post(&doomed, &handler, kKept, &alone, 2);
      Message msg;
      ASSERT_TRUE(doomed.Peek(&msg, 0));
    }
    EXPECT_TRUE(alone.ran.empty());
    EXPECT_EQ(alone.released, shape.owns ? 2 : 0);
  }
}

// Posters, a clearer and the receiver at once: every closure is run or
// released exactly once, and each poster's kept ones run in posting order.
TEST(MessageBlockConcurrencyTest, ClosuresRacingClearAndReceiveAreEachRunOrReleasedOnce) {
  constexpr int kPosters = 3;
  constexpr int kPerPoster = 3000;
  static constexpr uint32_t kKept = 1, kClearable = 2;
  struct Counted {
    explicit Counted(std::atomic<int>* released) : released_(released) {}
    ~Counted() { released_->fetch_add(1); }
    std::atomic<int>* released_;
  };
  MessageQueue queue;
  BlockHandler handler;
  std::atomic<int> released{0};
  std::atomic<int> posting{kPosters};
  // Written by the receiver only (the closures run there).
  std::vector<int> lastKept(kPosters, -1);
  int ran = 0;
  bool inOrder = true;
  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p) {
    posters.emplace_back([&, p] {
      for (int i = 0; i < kPerPoster; ++i) {
        auto counted = std::make_unique<Counted>(&released);
        const uint32_t id = i % 2 ? kClearable : kKept;
        queue.PostBlock(&handler, id, [counted = std::move(counted), &lastKept, &ran, &inOrder, p, i, id] {
          ++ran;
          if (id != kKept) return;
          if (i <= lastKept[p]) inOrder = false;
          lastKept[p] = i;
        });
      }
      --posting;
    });
  }
  std::atomic<int> cleared{0};
  std::thread clearer([&] {
    while (posting.load() > 0) {
      MessageList removed;
      queue.Clear(&handler, kClearable, &removed);
      cleared += static_cast<int>(removed.size());
    }
  });
  Message msg;
  while (posting.load() > 0) {
    if (queue.Get(&msg, 0)) queue.Dispatch(&msg);
  }
  for (auto& t : posters) t.join();
  clearer.join();
  DrainDue(&queue);
  EXPECT_EQ(ran + cleared.load(), kPosters * kPerPoster);
  EXPECT_EQ(released.load(), kPosters * kPerPoster);
  EXPECT_TRUE(inOrder);
  for (int p = 0; p < kPosters; ++p) EXPECT_EQ(lastKept[p], kPerPoster - 2) << "poster " << p;
  EXPECT_EQ(queue.PendingCount(), 0u);
}

// The receiver's batch need never empty: while delayed messages wait, each
// Get appends the posts behind what is left. Its storage must then stay the
// size of what it holds, not of everything that ever passed through it.
TEST(MessageReadyListTest, AListThatNeverEmptiesKeepsItsStorageToWhatItHolds) {
  // Records held while 20,000 pass, and the most slots that may take: a few
  // (the storage's front is drained long before its end is reached), and
  // enough that what is held fills over half before the end is.
  const struct {
    int held;
    size_t most_slots;
  } kCases[] = {{5, 64}, {20, 256}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.held);
    MessageReadyList list;
    Ledger ledger;
    BlockHandler handler;
    std::vector<int> expected;
    constexpr int kPassed = 20000;
    // One, two and three slots: a small closure, a larger one, one with a deadline.
    auto push = [&](int tag) {
      plat::Block block = tag % 3 == 1 ? ProbeBlock<24>(&ledger, tag) : ProbeBlock(&ledger, tag);
      list.push_back(&handler, 1, nullptr, tag % 3 == 2 ? 1 : 0, &block);
      expected.push_back(tag);
    };
    auto pop = [&] {
      Message msg;
      list.pop_front_into(&msg);
      msg.block();
    };
    for (int tag = 0; tag < c.held; ++tag) push(tag);
    size_t most = 0;
    for (int tag = c.held; tag < kPassed; ++tag) {
      push(tag);
      pop();
      most = std::max(most, list.capacity());
    }
    while (!list.empty()) pop();
    EXPECT_LE(most, c.most_slots);
    EXPECT_EQ(ledger.ran, expected);
    EXPECT_EQ(ledger.released, kPassed);
  }
}

// The storage fills while only its first slot is drained: the records must
// go to new storage rather than one slot forward, where a record of three
// slots would land on itself.
TEST(MessageReadyListTest, AFullListWithLittleDrainedGrowsRatherThanShifting) {
  MessageReadyList list;
  Ledger ledger;
  BlockHandler handler;
  std::vector<int> expected;
  auto push = [&](int tag, bool wide) {
    // 24 bytes with a deadline: a record of three slots; else one slot.
    plat::Block block = wide ? ProbeBlock<8>(&ledger, tag) : ProbeBlock(&ledger, tag);
    list.push_back(&handler, 1, nullptr, wide ? 1 : 0, &block);
    expected.push_back(tag);
  };
  int tag = 0;
  push(tag++, false);
  const size_t capacity = list.capacity();
  push(tag++, true);
  // One slot left at the end.
  for (size_t used = 1 + 3; used < capacity - 1; ++used) push(tag++, false);
  {
    Message first;
    list.pop_front_into(&first);
    first.block();
  }
  push(tag++, false);
  ASSERT_EQ(list.capacity(), capacity) << "the end is reached only now";
  push(tag++, false);
  EXPECT_GT(list.capacity(), capacity);
  while (!list.empty()) {
    Message msg;
    list.pop_front_into(&msg);
    msg.block();
  }
  EXPECT_EQ(ledger.ran, expected);
  EXPECT_EQ(ledger.released, tag);
}

}  // namespace
}  // namespace drell_base
