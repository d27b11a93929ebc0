#include "libdrellmobile/base/messagequeue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "Platform/Clock/Clock.h"
#include "libdrellmobile/base/physicalsocketserver.h"
#include "tests/libdrellmobile/base/messagequeuedrain.h"

namespace drell_base {
namespace {

// Counts its own deletions so a test can see a payload freed exactly once.
class CountedData : public MessageData {
 public:
  explicit CountedData(int* deletions) : deletions_(deletions) {}
  ~CountedData() override { ++*deletions_; }

 private:
  int* deletions_;
};

class RecordingHandler : public MessageHandler {
 public:
  void OnMessage(Message* msg) override {
    ids.push_back(msg->message_id);
    delete msg->pdata;  // the receiver owns the payload
  }
  std::vector<uint32_t> ids;
};

// Drains every message that is due now, dispatching each.
class MessageQueueTest : public ::testing::Test {
 protected:
  plat::ScopedVirtualClock clock_;
  MessageQueue queue_;
  RecordingHandler handler_;
};

TEST_F(MessageQueueTest, DelayedMessagesComeDueInVirtualTimeInPostingOrderBehindReadyOnes) {
  queue_.PostDelayed(1000, &handler_, 10);
  queue_.PostDelayed(1000, &handler_, 11);  // same due time: posting order
  queue_.PostDelayed(500, &handler_, 12);
  queue_.Post(&handler_, 1);

  DrainDue(&queue_);
  EXPECT_EQ(handler_.ids, (std::vector<uint32_t>{1}));

  plat::VirtualClock::advance(499 * 1000000LL);
  DrainDue(&queue_);
  EXPECT_EQ(handler_.ids, (std::vector<uint32_t>{1}));

  plat::VirtualClock::advance(1 * 1000000LL);
  queue_.Post(&handler_, 2);  // already ready when 12 comes due: runs first
  DrainDue(&queue_);
  EXPECT_EQ(handler_.ids, (std::vector<uint32_t>{1, 2, 12}));

  plat::VirtualClock::advance(500 * 1000000LL);
  DrainDue(&queue_);
  EXPECT_EQ(handler_.ids, (std::vector<uint32_t>{1, 2, 12, 10, 11}));
}

TEST_F(MessageQueueTest, ZeroAndNegativeDelaysAreDueOnTheNextGet) {
  queue_.Post(&handler_, 1);
  queue_.PostDelayed(0, &handler_, 2);
  queue_.PostDelayed(-5, &handler_, 3);
  EXPECT_EQ(queue_.GetDelay(), 0);
  DrainDue(&queue_);
  // -5 ms was due before 0 ms.
  EXPECT_EQ(handler_.ids, (std::vector<uint32_t>{1, 3, 2}));
  EXPECT_EQ(queue_.GetDelay(), MessageQueue::kForever);
}

TEST_F(MessageQueueTest, GetDelayCountsDownToTheNextDelayedMessage) {
  queue_.PostDelayed(250, &handler_, 1);
  EXPECT_EQ(queue_.GetDelay(), 250);
  plat::VirtualClock::advance(100 * 1000000LL);
  EXPECT_EQ(queue_.GetDelay(), 150);
  plat::VirtualClock::advance(1000 * 1000000LL);
  EXPECT_EQ(queue_.GetDelay(), 0);
}

TEST_F(MessageQueueTest, PendingCountCountsReadyDelayedAndPeeked) {
  EXPECT_EQ(queue_.PendingCount(), 0u);
  queue_.Post(&handler_, 1);
  queue_.PostDelayed(30000, &handler_, 2);
  EXPECT_EQ(queue_.PendingCount(), 2u);

  Message msg;
  ASSERT_TRUE(queue_.Peek(&msg, 0));
  EXPECT_EQ(msg.message_id, 1u);
  EXPECT_EQ(queue_.PendingCount(), 2u);  // the kept peeked message counts

  ASSERT_TRUE(queue_.Get(&msg, 0));
  EXPECT_EQ(msg.message_id, 1u);
  EXPECT_EQ(queue_.PendingCount(), 1u);  // the delayed one is still pending
}

// The clock moves after the queue worked out its delay but before the wait
// began (here: the socket server moves it on entry, the one moment a test
// thread's advance can land unseen). The due message must still come out.
TEST(MessageQueueClockTest, ClockMoveBetweenTheDelayAndTheWaitIsNotSleptThrough) {
  class MovingServer : public PhysicalSocketServer {
   public:
    bool Wait(int cms, bool process_io) override {
      MoveOnce();
      return PhysicalSocketServer::Wait(cms, process_io);
    }
    bool WaitFrom(int64_t measuredNanos, int cms, bool process_io) override {
      MoveOnce();
      return PhysicalSocketServer::WaitFrom(measuredNanos, cms, process_io);
    }
    void MoveOnce() {
      if (moved_) return;
      moved_ = true;
      plat::VirtualClock::advance(250 * 1000000LL);
    }
    bool moved_ = false;
  };
  plat::ScopedVirtualClock clock;
  MovingServer server;
  MessageQueue queue(&server);
  RecordingHandler handler;
  queue.PostDelayed(250, &handler, 7);

  std::atomic<bool> got{false};
  std::thread receiver([&] {
    Message msg;
    if (queue.Get(&msg)) queue.Dispatch(&msg);
    got = true;
  });
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!got.load() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  bool gotInTime = got.load();
  if (!gotInTime) plat::VirtualClock::advance(1000 * 1000000LL);  // let the thread finish
  receiver.join();
  EXPECT_TRUE(gotInTime);
  EXPECT_EQ(handler.ids, (std::vector<uint32_t>{7}));
}

// The owner peeks and gets while another thread posts and clears: the held
// peeked message is either handed out or cleared, never both, so every
// payload is freed exactly once (and the sanitizers see no race on it).
TEST(MessageQueueConcurrencyTest, PeekedMessageClearedFromAnotherThreadIsFreedOnce) {
  struct Tracked : MessageData {
    explicit Tracked(std::atomic<int>* freed) : freed_(freed) {}
    ~Tracked() override { ++*freed_; }
    std::atomic<int>* freed_;
  };
  MessageQueue queue;
  RecordingHandler handler;
  std::atomic<int> made{0};
  std::atomic<int> freed{0};
  std::atomic<bool> stop{false};
  std::thread clearer([&] {
    while (!stop) {
      ++made;
      queue.Post(&handler, 1, new Tracked(&freed));
      queue.Clear(&handler);
    }
  });
  for (int i = 0; i < 5000; ++i) {
    Message peeked;
    if (!queue.Peek(&peeked, 0)) continue;
    Message msg;
    if (queue.Get(&msg, 0)) delete msg.pdata;
  }
  stop = true;
  clearer.join();
  queue.Clear(nullptr);
  EXPECT_EQ(freed.load(), made.load());
}

// Posters take only the posting list's lock while the receiver swaps it away
// and Clear sweeps it: under posts from several threads, a clearer and a
// draining receiver, every message is received or cleared exactly once, the
// kept ones of each poster arrive in posting order, and each payload is freed
// once.
TEST(MessageQueueConcurrencyTest, PostsRacingClearAndReceiveAreEachDeliveredOrClearedOnce) {
  struct Numbered : MessageData {
    Numbered(int poster, int seq, std::atomic<int>* freed) : poster(poster), seq(seq), freed_(freed) {}
    ~Numbered() override { ++*freed_; }
    int poster;
    int seq;
    std::atomic<int>* freed_;
  };
  constexpr int kPosters = 3;
  constexpr int kPerPoster = 4000;
  constexpr uint32_t kKept = 1, kClearable = 2;
  MessageQueue queue;
  RecordingHandler handler;
  std::atomic<int> freed{0};
  std::atomic<int> posting{kPosters};
  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p) {
    posters.emplace_back([&, p] {
      for (int i = 0; i < kPerPoster; ++i) queue.Post(&handler, i % 2 ? kClearable : kKept, new Numbered(p, i, &freed));
      --posting;
    });
  }
  std::atomic<int> cleared{0};
  std::thread clearer([&] {
    while (posting.load() > 0) {
      MessageList removed;
      queue.Clear(&handler, kClearable, &removed);
      for (Message& msg : removed) {
        EXPECT_EQ(msg.message_id, kClearable);
        delete msg.pdata;
        ++cleared;
      }
    }
  });
  int received = 0;
  std::vector<int> lastKept(kPosters, -1);
  auto take = [&](Message& msg) {
    auto* data = static_cast<Numbered*>(msg.pdata);
    if (msg.message_id == kKept) {
      EXPECT_GT(data->seq, lastKept[data->poster]) << "poster " << data->poster;
      lastKept[data->poster] = data->seq;
    }
    delete data;
    ++received;
  };
  Message msg;
  while (posting.load() > 0) {
    if (queue.Get(&msg, 0)) take(msg);
  }
  for (auto& t : posters) t.join();
  clearer.join();
  while (queue.Get(&msg, 0)) take(msg);
  EXPECT_EQ(received + cleared.load(), kPosters * kPerPoster);
  EXPECT_EQ(freed.load(), kPosters * kPerPoster);
  for (int p = 0; p < kPosters; ++p) EXPECT_EQ(lastKept[p], kPerPoster - 2) << "poster " << p;
  EXPECT_EQ(queue.PendingCount(), 0u);
}

TEST_F(MessageQueueTest, ClearWithoutListDeletesEachMatchingPayloadOnce) {
  int deletions = 0;
  RecordingHandler other;
  queue_.Post(&handler_, 5, new CountedData(&deletions));
  queue_.Post(&handler_, 6, new CountedData(&deletions));
  queue_.PostDelayed(1000, &handler_, 5, new CountedData(&deletions));
  queue_.Post(&other, 5, new CountedData(&deletions));

  queue_.Clear(&handler_, 5);
  EXPECT_EQ(deletions, 2);
  EXPECT_EQ(queue_.PendingCount(), 2u);

  plat::VirtualClock::advance(2000 * 1000000LL);
  DrainDue(&queue_);  // the survivors are delivered and freed by their handlers
  EXPECT_EQ(handler_.ids, (std::vector<uint32_t>{6}));
  EXPECT_EQ(other.ids, (std::vector<uint32_t>{5}));
  EXPECT_EQ(deletions, 4);
}

TEST_F(MessageQueueTest, ClearWithListHandsOverThePayloads) {
  int deletions = 0;
  queue_.Post(&handler_, 1, new CountedData(&deletions));
  queue_.PostDelayed(10, &handler_, 2, new CountedData(&deletions));
  Message peeked;
  ASSERT_TRUE(queue_.Peek(&peeked, 0));

  MessageList removed;
  queue_.Clear(nullptr, kMessageIdAny, &removed);
  EXPECT_EQ(deletions, 0);
  ASSERT_EQ(removed.size(), 2u);
  EXPECT_EQ(queue_.PendingCount(), 0u);
  for (Message& msg : removed) delete msg.pdata;
  EXPECT_EQ(deletions, 2);

  Message msg;
  EXPECT_FALSE(queue_.Get(&msg, 0));
}

// Some messages are in the receiver's batch and some still with the
// posters when a Clear comes; with more than the ready lists keep in
// reserve, so their storage is also given back and made again.
TEST_F(MessageQueueTest, ClearReachesTakenAndPostedMessagesAndOrderHolds) {
  RecordingHandler other;
  constexpr uint32_t kCount = 10000;
  for (uint32_t i = 0; i < kCount; ++i) queue_.Post(i % 3 == 0 ? &other : &handler_, i);
  Message msg;
  ASSERT_TRUE(queue_.Get(&msg, 0));  // the receiver now holds the rest as its batch
  queue_.Dispatch(&msg);
  for (uint32_t i = kCount; i < 2 * kCount; ++i) queue_.Post(i % 3 == 0 ? &other : &handler_, i);
  EXPECT_EQ(queue_.PendingCount(), 2 * kCount - 1);
  queue_.Clear(&other);
  DrainDue(&queue_);
  std::vector<uint32_t> expected;
  for (uint32_t i = 0; i < 2 * kCount; ++i)
    if (i % 3 != 0) expected.push_back(i);
  EXPECT_EQ(other.ids, (std::vector<uint32_t>{0}));
  EXPECT_EQ(handler_.ids, expected);
  EXPECT_EQ(queue_.PendingCount(), 0u);
  // The emptied lists still take posts.
  queue_.Post(&handler_, 99);
  ASSERT_TRUE(queue_.Get(&msg, 0));
  EXPECT_EQ(msg.message_id, 99u);
}

// Reads how much storage the two ready lists hold on to.
class StorageQueue : public MessageQueue {
 public:
  size_t postsCapacity() const { return msgq_.capacity(); }
  size_t batchCapacity() const { return batch_.capacity(); }
  static constexpr size_t kKept = ReadyList::kKeptCapacity;
};

TEST(MessageQueueStorageTest, ABurstKeepsItsStorageForTheNextAndAnOversizedOneLetsItGo) {
  plat::ScopedVirtualClock clock;
  StorageQueue queue;
  RecordingHandler handler;
  // A burst of 10,000 closures, posted while the receiver is busy and then
  // run: its storage stays, so the next burst is not grown page by page
  // from fresh memory again.
  constexpr uint32_t kBurst = 10000;
  static_assert(kBurst <= StorageQueue::kKept);
  for (int round = 0; round < 2; ++round) {
    for (uint32_t i = 0; i < kBurst; ++i) queue.Post(&handler, i);
    DrainDue(&queue);
    EXPECT_EQ(queue.PendingCount(), 0u);
    EXPECT_GE(queue.postsCapacity() + queue.batchCapacity(), kBurst) << "round " << round;
  }
  // A burst past the kept size does not pin its peak.
  const uint32_t oversized = static_cast<uint32_t>(2 * StorageQueue::kKept + 1);
  for (uint32_t i = 0; i < oversized; ++i) queue.Post(&handler, i);
  DrainDue(&queue);
  EXPECT_LE(queue.postsCapacity(), StorageQueue::kKept);
  EXPECT_LE(queue.batchCapacity(), StorageQueue::kKept);
  EXPECT_EQ(handler.ids.size(), 2 * kBurst + oversized);
}

TEST_F(MessageQueueTest, DestroyingAHandlerRemovesItsMessagesEverywhere) {
  int deletions = 0;
  MessageQueue second;
  {
    RecordingHandler doomed;
    queue_.Post(&doomed, 1, new CountedData(&deletions));
    queue_.PostDelayed(100, &doomed, 2, new CountedData(&deletions));
    second.Post(&doomed, 3, new CountedData(&deletions));
    queue_.Post(&handler_, 4);
  }
  EXPECT_EQ(deletions, 3);
  EXPECT_EQ(second.PendingCount(), 0u);
  plat::VirtualClock::advance(1000 * 1000000LL);
  DrainDue(&queue_);
  EXPECT_EQ(handler_.ids, (std::vector<uint32_t>{4}));
}

struct Doomed {
  explicit Doomed(int* deletions) : deletions_(deletions) {}
  ~Doomed() { ++*deletions_; }
  int* deletions_;
};

TEST_F(MessageQueueTest, DisposeDeletesTheObjectWhenTheQueueReachesIt) {
  int deletions = 0;
  queue_.Dispose(new Doomed(&deletions));
  queue_.Post(&handler_, 1);
  EXPECT_EQ(deletions, 0);
  Message msg;
  ASSERT_TRUE(queue_.Get(&msg, 0));  // the disposal is never returned
  EXPECT_EQ(msg.message_id, 1u);
  EXPECT_EQ(deletions, 1);
}

TEST_F(MessageQueueTest, QuittingQueueDropsPostsAndFreesTheirPayloads) {
  int deletions = 0;
  queue_.Quit();
  queue_.Post(&handler_, 1, new CountedData(&deletions));
  queue_.PostDelayed(10, &handler_, 2, new CountedData(&deletions));
  EXPECT_EQ(deletions, 2);
  EXPECT_EQ(queue_.PendingCount(), 0u);
  Message msg;
  EXPECT_FALSE(queue_.Get(&msg, MessageQueue::kForever));
  queue_.Restart();
  queue_.Post(&handler_, 3);
  EXPECT_TRUE(queue_.Get(&msg, 0));
}

TEST_F(MessageQueueTest, TimedGetEndsByVirtualTimeOnly) {
  // Nothing is queued; a Get with a 500 ms limit returns once virtual time
  // has passed the limit, however long that takes in real time.
  std::atomic<bool> returned{false};
  std::atomic<int64_t> waited{0};
  std::thread getter([&] {
    int64_t start = plat::Clock::monotonicNanos();
    Message msg;
    EXPECT_FALSE(queue_.Get(&msg, 500));
    waited = plat::Clock::monotonicNanos() - start;
    returned = true;
  });
  while (!returned.load()) {
    plat::VirtualClock::advance(20 * 1000000LL);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  getter.join();
  EXPECT_GE(waited.load(), 500 * 1000000LL);
}

}  // namespace
}  // namespace drell_base
