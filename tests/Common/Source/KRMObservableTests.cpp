/*
 * Checks how an observable delivers messages to its observers. A dispatch only queues a closure;
 * pumping the main queue then runs it on the callback queue, where the observer list is walked
 * from newest to oldest. Observers write into one shared log, so its order shows who was told and
 * when. Nothing appears in the log until a test pumps the queue.
 */
#include "Common/Source/KRMObservable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/Source/KRCAsyncQueues.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Dispatch/Queue.h"

namespace {

class Subject : public KRMObservable {
 public:
  static std::shared_ptr<Subject> make() { return std::shared_ptr<Subject>(new Subject()); }
};

// An observer interface of a model object, as the model declares them.
class SubjectObserver : public virtual KRMObserver {
 public:
  virtual void subjectDidChange(const std::string& /*what*/) {}
};

// Puts its name before each entry, so a single vector shows the order across several observers.
class Recorder : public SubjectObserver {
 public:
  Recorder(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log) {}
  void subjectDidChange(const std::string& what) override {
    // Works as a latch: one delivery on another queue leaves it false, whatever comes after.
    onCallbackQueue = onCallbackQueue && KRCSharedAsyncQueues()->queueWithAffinity(KRCThreadAffinityCallback)->isCurrent();
    log_->push_back(name_ + ":" + what);
  }
  void observable_hadError(const std::shared_ptr<KRMObservable>& observable, int32_t code) override {
    log_->push_back(name_ + ":error " + std::to_string(code));
    // This is a strong reference, so a recorder that got such an error keeps the observable alive
    // until it is destroyed itself.
    errorSource = observable;
  }
  void observable_hadError_errorMessage(const std::shared_ptr<KRMObservable>&, int32_t code,
                                        const std::string& message) override {
    log_->push_back(name_ + ":error " + std::to_string(code) + " " + message);
  }
  bool onCallbackQueue = true;
  std::shared_ptr<KRMObservable> errorSource;

 private:
  std::string name_;
  std::vector<std::string>* log_;
};

// Observes errors only; not a SubjectObserver.
class PlainObserver : public KRMObserver {};

class KRMObservableTest : public ::testing::Test {
 protected:
  // The text is captured by value because the closure runs after this call has returned. The
  // template argument selects the receivers: an observer that is not a SubjectObserver is passed
  // over.
  void change(const std::string& what) {
    subject_->dispatchToObserversWithProtocol<SubjectObserver>(
        [what](const std::shared_ptr<SubjectObserver>& observer) { observer->subjectDidChange(what); });
  }
  std::shared_ptr<Subject> subject_ = Subject::make();
  std::vector<std::string> log_;
};

TEST_F(KRMObservableTest, NewestObserverIsToldFirstOnTheCallbackQueue) {
  auto a = std::make_shared<Recorder>("A", &log_);
  auto b = std::make_shared<Recorder>("B", &log_);
  subject_->addObserver(a);
  subject_->addObserver(b);
  change("x");
  EXPECT_TRUE(log_.empty()) << "delivery is never inline";
  plat::pumpMainQueueUntilIdle();
  EXPECT_EQ(log_, (std::vector<std::string>{"B:x", "A:x"}));
  EXPECT_TRUE(a->onCallbackQueue);
  EXPECT_TRUE(b->onCallbackQueue);
}

TEST_F(KRMObservableTest, ReleasedObserversAreSkippedAndTheWalkGoesOn) {
  auto a = std::make_shared<Recorder>("A", &log_);
  auto b = std::make_shared<Recorder>("B", &log_);
  auto c = std::make_shared<Recorder>("C", &log_);
  subject_->addObserver(a);
  subject_->addObserver(b);
  subject_->addObserver(c);
  change("x");
  // The message is already queued, and this drops the last reference to B, so the list cannot be
  // holding it strongly. The walk has to step over the dead entry between C and A and still reach
  // A.
  b.reset();  // gone before delivery
  plat::pumpMainQueueUntilIdle();
  EXPECT_EQ(log_, (std::vector<std::string>{"C:x", "A:x"}));
}

TEST_F(KRMObservableTest, ListIsReadAtDeliveryAndObserversMayRemoveThemselves) {
  auto a = std::make_shared<Recorder>("A", &log_);
  auto b = std::make_shared<Recorder>("B", &log_);
  subject_->addObserver(a);
  change("x");
  subject_->addObserver(b);  // added between dispatch and delivery: told
  // Each observer is removed while the list is being walked. Two "removed" entries show that
  // taking out the current one neither stops the walk nor skips its neighbour.
  subject_->dispatchToAllObservers([this](const std::shared_ptr<KRMObserver>& observer) {
    subject_->removeObserver(observer);
    log_.push_back("removed");
  });
  change("y");  // nobody is left by then
  plat::pumpMainQueueUntilIdle();
  EXPECT_EQ(log_, (std::vector<std::string>{"B:x", "A:x", "removed", "removed"}));
}

TEST_F(KRMObservableTest, ObserverAddedTwiceIsToldTwiceAndRemovedOnceAtATime) {
  auto a = std::make_shared<Recorder>("A", &log_);
  subject_->addObserver(a);
  subject_->addObserver(a);
  change("x");
  plat::pumpMainQueueUntilIdle();
  // Takes away one of the two entries, so y is logged once where x was logged twice. Clearing then
  // leaves nobody for z.
  subject_->removeObserver(a);
  change("y");
  plat::pumpMainQueueUntilIdle();
  subject_->clearAllObservers();
  change("z");
  plat::pumpMainQueueUntilIdle();
  EXPECT_EQ(log_, (std::vector<std::string>{"A:x", "A:x", "A:y"}));
}

TEST_F(KRMObservableTest, ErrorsArriveAsPublicCodesAndOnlyToTheInterfaceThatAsked) {
  auto a = std::make_shared<Recorder>("A", &log_);
  auto plain = std::make_shared<PlainObserver>();
  subject_->addObserver(a);
  // This observer lacks the interface used by change, so x must pass it by without a bad cast. The
  // errors go to the base interface, and it logs none of them.
  subject_->addObserver(plain);
  change("x");
  subject_->dispatchErrorToObservers(4);  // model timeout: public 5
  // Translated like the code above: model code 3 arrives as public 4, with the message unchanged.
  subject_->dispatchErrorToObservers_errorMessage(3, "boom");
  plat::pumpMainQueueUntilIdle();
  EXPECT_EQ(log_, (std::vector<std::string>{"A:x", "A:error 5", "A:error 4 boom"}));
  EXPECT_EQ(a->errorSource, subject_);
}

TEST_F(KRMObservableTest, PendingMessageKeepsTheObservableAlive) {
  auto a = std::make_shared<Recorder>("A", &log_);
  subject_->addObserver(a);
  change("last");
  std::weak_ptr<Subject> weak = subject_;
  // Gives up the fixture's own reference, so from here the queued message alone keeps the subject
  // alive.
  subject_.reset();
  EXPECT_FALSE(weak.expired());
  plat::pumpMainQueueUntilIdle();
  EXPECT_EQ(log_, (std::vector<std::string>{"A:last"}));
  // Running the message releases it, and the subject with it. The recorder stores its source only
  // on an error, so it holds nothing here.
  EXPECT_TRUE(weak.expired());
}

}  // namespace
