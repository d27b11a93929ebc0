/*
 * Exercises signals and their receivers, mostly by having each slot append to a shared log whose
 * contents show who was called, in what order and how often. The connection is tracked at both
 * ends, so the tests destroy either side first and then look at the count kept by the other.
 * Further tests change the connections, or destroy the signal itself, from inside a running
 * emission. The rest cover repeated connections, a signal forwarded through a repeater and the
 * multi-threaded policy.
 */
#include "libdrellmobile/base/sigslot.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Writes its name, with the argument if there is one, to a log it borrows. The log has to outlive
// it, so the tests declare the log first.
class Receiver : public sigslot::has_slots<> {
 public:
  explicit Receiver(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {}
  void OnPlain() { log_->push_back(name_); }
  void OnValue(int v) { log_->push_back(name_ + std::to_string(v)); }

 private:
  std::vector<std::string>* log_;
  std::string name_;
};

TEST(SigslotTest, EmitsInConnectionOrderWithArguments) {
  std::vector<std::string> log;
  Receiver a(&log, "a"), b(&log, "b");
  sigslot::signal1<int> signal;
  signal.connect(&a, &Receiver::OnValue);
  signal.connect(&b, &Receiver::OnValue);
  signal(7);
  EXPECT_EQ(log, (std::vector<std::string>{"a7", "b7"}));
}

TEST(SigslotTest, ReceiverDestroyedFirstIsNeverCalled) {
  std::vector<std::string> log;
  sigslot::signal0<> signal;
  {
    Receiver a(&log, "a");
    signal.connect(&a, &Receiver::OnPlain);
  }
  // The receiver's destruction alone has to remove the connection, as nothing here calls
  // disconnect.
  EXPECT_EQ(signal.connection_count(), 0u);
  signal();
  EXPECT_TRUE(log.empty());
}

TEST(SigslotTest, SignalDestroyedFirstIsForgottenByTheReceiver) {
  std::vector<std::string> log;
  Receiver a(&log, "a");
  {
    sigslot::signal0<> signal;
    signal.connect(&a, &Receiver::OnPlain);
    EXPECT_EQ(a.sender_count(), 1u);
  }
  EXPECT_EQ(a.sender_count(), 0u);
  // a's destruction must not touch the dead signal (ASan would see it).
}

TEST(SigslotTest, DoubleConnectionCallsTwiceAndDisconnectsOneAtATime) {
  std::vector<std::string> log;
  auto a = std::make_unique<Receiver>(&log, "a");
  sigslot::signal0<> signal;
  signal.connect(a.get(), &Receiver::OnPlain);
  signal.connect(a.get(), &Receiver::OnPlain);
  signal();
  EXPECT_EQ(log.size(), 2u);
  // Removes one of the two identical connections, so the next emission adds a single entry and the
  // log grows from 2 to 3.
  signal.disconnect(a.get());
  EXPECT_EQ(a->sender_count(), 1u);  // still connected once
  signal();
  EXPECT_EQ(log.size(), 3u);
  // Destroying the receiver must drop the connection that is left, so the log stays at 3.
  a.reset();
  EXPECT_EQ(signal.connection_count(), 0u);
  signal();
  EXPECT_EQ(log.size(), 3u);
}

TEST(SigslotTest, DisconnectOfAStrangerChangesNothing) {
  std::vector<std::string> log;
  Receiver a(&log, "a"), stranger(&log, "s");
  sigslot::signal0<> signal;
  signal.connect(&a, &Receiver::OnPlain);
  signal.disconnect(&stranger);
  signal();
  EXPECT_EQ(log, (std::vector<std::string>{"a"}));
}

class SelfDisconnecting : public sigslot::has_slots<> {
 public:
  SelfDisconnecting(sigslot::signal0<>* signal, std::vector<std::string>* log) : signal_(signal), log_(log) {}
  void OnPlain() {
    log_->push_back("self");
    // Runs while the signal is still going through its connections, so the entry being called is
    // removed under the loop.
    signal_->disconnect(this);
  }

 private:
  sigslot::signal0<>* signal_;
  std::vector<std::string>* log_;
};

TEST(SigslotTest, SlotDisconnectingItselfDuringEmissionLeavesTheRestCalled) {
  std::vector<std::string> log;
  sigslot::signal0<> signal;
  Receiver a(&log, "a"), b(&log, "b");
  SelfDisconnecting self(&signal, &log);
  signal.connect(&a, &Receiver::OnPlain);
  signal.connect(&self, &SelfDisconnecting::OnPlain);
  signal.connect(&b, &Receiver::OnPlain);
  signal();
  EXPECT_EQ(log, (std::vector<std::string>{"a", "self", "b"}));
  signal();
  // The second emission adds just "a" and "b", which shows that the disconnect made during the
  // first one lasted.
  EXPECT_EQ(log, (std::vector<std::string>{"a", "self", "b", "a", "b"}));
}

// The usual way a socket's owner ends it: delete it from its close event.
// The emission must not touch the destroyed signal afterwards.
TEST(SigslotTest, LastSlotMayDestroyTheSignalThatCallsIt) {
  struct Owner {
    sigslot::signal1<int> SignalClosed;
  };
  struct Deleter : sigslot::has_slots<> {
    Owner* owner = nullptr;
    int seen = 0;
    void OnClosed(int error) {
      seen = error;
      // The signal is a member of the owner, so this destroys it while its call is still on the
      // stack. From here on the slot uses just its own fields.
      delete owner;
      owner = nullptr;
    }
  } deleter;
  deleter.owner = new Owner;
  deleter.owner->SignalClosed.connect(&deleter, &Deleter::OnClosed);
  deleter.owner->SignalClosed(104);
  EXPECT_EQ(deleter.seen, 104);
  // The dying signal must also have removed itself from the receiver, or the receiver's destructor
  // would reach for freed memory.
  EXPECT_EQ(deleter.sender_count(), 0u);
}

TEST(SigslotTest, RepeaterReemitsToItsOwnReceivers) {
  std::vector<std::string> log;
  sigslot::signal2<int, int> source;
  sigslot::repeater2<int, int> repeater;
  struct Pair : sigslot::has_slots<> {
    std::vector<std::string>* log;
    void On(int x, int y) { log->push_back(std::to_string(x) + ":" + std::to_string(y)); }
  } first, second;
  // The log pointers are plain fields without a default, so they must be set before the source
  // fires.
  first.log = &log;
  second.log = &log;
  repeater.connect(&first, &Pair::On);
  repeater.connect(&second, &Pair::On);
  // Hooks the repeater to the source: source(1, 2) reaches the repeater, which passes both values
  // on to its two receivers.
  repeater.repeat(source);
  source(1, 2);
  EXPECT_EQ(log, (std::vector<std::string>{"1:2", "1:2"}));
}

TEST(SigslotTest, MultiThreadedSignalWorksTheSame) {
  std::vector<std::string> log;
  Receiver a(&log, "a");
  sigslot::signal1<int, sigslot::multi_threaded_local> signal;
  signal.connect(&a, &Receiver::OnValue);
  signal(3);
  signal.disconnect(&a);
  signal(4);
  // The value 4 is sent after the disconnect and must not show up.
  EXPECT_EQ(log, (std::vector<std::string>{"a3"}));
}

}  // namespace
