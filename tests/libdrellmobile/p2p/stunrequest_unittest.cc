// STUN transactions in virtual time: the retransmission schedule, answers
// matched only to the request they answer (type class, transaction id and,
// for an authenticated request, integrity), and the completion answering
// every ending.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Platform/Clock/Clock.h"
#include "libdrellmobile/base/bytebuffer.h"
#include "libdrellmobile/base/thread.h"
#include "libdrellmobile/p2p/stunrequest.h"
#include "tests/Support/VirtualSocketServer.h"

namespace corvid {
namespace {

// Drives StunTransactionManager on a virtual clock and a virtual socket server, so seconds of
// retransmission pass without real waiting. The tests hand the manager heap-allocated requests,
// run the thread for a set time, and read the send times and the last packet from a recorder
// hooked to SignalSendPacket. Answers are built from those captured bytes and passed straight to
// CheckResponse, with no socket in between. Send only queues the first packet, so the thread must
// run before there are bytes to answer.
class Recorder : public sigslot::has_slots<> {
 public:
  void OnSend(const void* data, size_t size, StunRequest*) {
    sends.push_back(plat::Clock::monotonicMillis());
    last.assign(static_cast<const char*>(data), size);
  }
  std::vector<int64_t> sends;
  std::string last;
};

// The counts live in the test fixture and are reached by pointer, because the manager deletes a
// request once it has ended and the tests read the counts afterwards.
class CountingRequest : public StunRequest {
 public:
  explicit CountingRequest(int* prepared, int* responses, int* errors, int* timeouts)
      : prepared_(prepared), responses_(responses), errors_(errors), timeouts_(timeouts) {}
  void Prepare(StunMessage* request) override {
    ++*prepared_;
    request->SetType(STUN_BINDING_REQUEST);
  }
  void OnResponse(StunMessage*) override { ++*responses_; }
  void OnErrorResponse(StunMessage*) override { ++*errors_; }
  void OnTimeout() override { ++*timeouts_; }

 private:
  int *prepared_, *responses_, *errors_, *timeouts_;
};

class StunRequestTest : public ::testing::Test {
 protected:
  StunRequestTest() : thread_(&ss_), manager_(&thread_) {
    manager_.SignalSendPacket.connect(&recorder_, &Recorder::OnSend);
  }
  // Bytes 8 to 19 of a STUN header are the transaction id, so copying them from the request makes
  // the answer match it. The integrity flag, not the key, decides whether the attribute is added,
  // and it goes on last because it covers the type and id set before it.
  std::string Answer(const std::string& request, int type, const std::string& key = std::string(),
                     bool integrity = false) {
    StunMessage msg;
    msg.SetType(type);
    msg.SetTransactionID(request.substr(8, 12));
    if (integrity) msg.AddMessageIntegrity(key);
    drell_base::ByteBuffer out;
    msg.Write(&out);
    return std::string(out.Data(), out.Length());
  }
  // Members are built in this order: the clock first, so the rest starts on virtual time, then the
  // socket server the thread needs, then the thread the manager needs.
  plat::ScopedVirtualClock clock_;
  rellix::test::VirtualSocketServer ss_;
  drell_base::AutoThread thread_;
  StunTransactionManager manager_;
  Recorder recorder_;
  int prepared_ = 0, responses_ = 0, errors_ = 0, timeouts_ = 0;
};

// Times count from Send. The gaps double from 100 ms to 1600 ms and then stay there: 700 + 800 =
// 1500, 1500 + 1600 = 3100. The ninth send at 7900 gets another 1600 ms for its answer, which puts
// the timeout at 9500.
TEST_F(StunRequestTest, NineSendsOfTheSameBytesThenTheTimeOutAt9500) {
  int64_t start = plat::Clock::monotonicMillis();
  // The completion owns what it writes: when an assertion below ends the
  // test early, the manager answers the drop code after this frame is gone.
  auto code = std::make_shared<int>(1);
  auto* request = new CountingRequest(&prepared_, &responses_, &errors_, &timeouts_);
  request->set_completion(StunRequest::Completion([code](int c, const StunMessage*) { *code = c; }));
  manager_.Send(request);
  std::string first;
  thread_.ProcessMessages(1);
  first = recorder_.last;
  // 1 + 9490 stops at 9491, after the ninth send but 9 ms short of the timeout; the 20 ms further
  // down reach 9511.
  thread_.ProcessMessages(9490);
  ASSERT_EQ(9u, recorder_.sends.size());
  const int64_t expected[] = {0, 100, 300, 700, 1500, 3100, 4700, 6300, 7900};
  for (size_t i = 0; i < 9; ++i) EXPECT_EQ(expected[i], recorder_.sends[i] - start);
  EXPECT_EQ(first, recorder_.last);
  EXPECT_EQ(0, timeouts_);
  thread_.ProcessMessages(20);
  EXPECT_EQ(1, timeouts_);
  EXPECT_EQ(kStunRequestTimeoutCode, *code);
  EXPECT_EQ(1, prepared_);
  EXPECT_EQ(0u, manager_.size());
}

TEST_F(StunRequestTest, OnlyTheRightClassAndIdAnswerAndADuplicateDoesNot) {
  manager_.Send(new CountingRequest(&prepared_, &responses_, &errors_, &timeouts_));
  // 350 ms covers the sends at 0, 100 and 300; the next would be due at 700.
  thread_.ProcessMessages(350);
  ASSERT_EQ(3u, recorder_.sends.size());
  std::string request = recorder_.last;
  // An indication of the same method, a short datagram, another id.
  std::string indication = Answer(request, STUN_BINDING_REQUEST | 0x0010);
  EXPECT_FALSE(manager_.CheckResponse(indication.data(), indication.size()));
  // 19 bytes is one short of the fixed 20-byte STUN header.
  EXPECT_FALSE(manager_.CheckResponse(request.data(), 19));
  std::string other = request;
  // Byte 10 lies inside the transaction id, so one flipped bit is enough to make it another id.
  other[10] ^= 1;
  std::string stray = Answer(other, STUN_BINDING_RESPONSE);
  EXPECT_FALSE(manager_.CheckResponse(stray.data(), stray.size()));
  std::string response = Answer(request, STUN_BINDING_RESPONSE);
  EXPECT_TRUE(manager_.CheckResponse(response.data(), response.size()));
  // The accepted answer ended the transaction, so the same bytes no longer find a request. The
  // long run that follows shows that the send due at 700 and the timeout went with it.
  EXPECT_FALSE(manager_.CheckResponse(response.data(), response.size()));
  EXPECT_EQ(1, responses_);
  thread_.ProcessMessages(10000);
  EXPECT_EQ(3u, recorder_.sends.size());
  EXPECT_EQ(0, timeouts_);
}

TEST_F(StunRequestTest, AnAuthenticatedRequestTakesOnlyAnswersWithItsKey) {
  auto* request = new CountingRequest(&prepared_, &responses_, &errors_, &timeouts_);
  request->set_integrity_key("secret");
  manager_.Send(request);
  thread_.ProcessMessages(1);
  std::string sent = recorder_.last;
  for (const char* key : {"", "wrong"}) {
    std::string forged = Answer(sent, STUN_BINDING_RESPONSE, key, true);
    EXPECT_FALSE(manager_.CheckResponse(forged.data(), forged.size())) << key;
  }
  std::string unsigned_success = Answer(sent, STUN_BINDING_RESPONSE);
  EXPECT_FALSE(manager_.CheckResponse(unsigned_success.data(), unsigned_success.size()));
  std::string forged_error = Answer(sent, STUN_BINDING_ERROR_RESPONSE, "wrong", true);
  EXPECT_FALSE(manager_.CheckResponse(forged_error.data(), forged_error.size()));
  // A refused answer must also leave the request pending: the good answer below can only be taken
  // because the transaction is still open.
  EXPECT_EQ(0, responses_ + errors_);
  std::string good = Answer(sent, STUN_BINDING_RESPONSE, "secret", true);
  EXPECT_TRUE(manager_.CheckResponse(good.data(), good.size()));
  EXPECT_EQ(1, responses_);
  // A challenge (an error answer without integrity) is still taken.
  manager_.Send(new CountingRequest(&prepared_, &responses_, &errors_, &timeouts_));
  thread_.ProcessMessages(1);
  std::string challenge = Answer(recorder_.last, STUN_BINDING_ERROR_RESPONSE);
  EXPECT_TRUE(manager_.CheckResponse(challenge.data(), challenge.size()));
  EXPECT_EQ(1, errors_);
}

TEST_F(StunRequestTest, PreparedOnceAndClearedRequestsAnswerTheirDropCode) {
  auto codes = std::make_shared<std::vector<int>>();
  for (int i = 0; i < 3; ++i) {
    auto* r = new CountingRequest(&prepared_, &responses_, &errors_, &timeouts_);
    // The second argument is the drop code, which the completion receives when its request is
    // discarded without an ending.
    r->set_completion(StunRequest::Completion([codes](int c, const StunMessage*) { codes->push_back(c); }, -77));
    manager_.SendDelayed(r, 100);
  }
  // A message whose type is already set is not prepared again.
  auto* preset = new CountingRequest(&prepared_, &responses_, &errors_, &timeouts_);
  preset->mutable_msg()->SetType(0x0003);
  manager_.Send(preset);
  // The thread has not run yet, so a count of three shows that SendDelayed prepares at once and
  // not when the 100 ms are up.
  EXPECT_EQ(3, prepared_);
  EXPECT_TRUE(manager_.HasRequest(0x0003));
  manager_.Clear();
  // Four requests are cleared but only three codes arrive, since the preset one was given no
  // completion.
  EXPECT_EQ((std::vector<int>{-77, -77, -77}), *codes);
  // 20 s is well past both the 100 ms delay and the 9500 ms timeout, so anything Clear left
  // scheduled would show up as a send or a timeout.
  thread_.ProcessMessages(20000);
  EXPECT_TRUE(recorder_.sends.empty());
  EXPECT_EQ(0, timeouts_);
}

// A handler that tears down the request's owner, as a port destroyed from
// its own error signal does.
class SelfDestructingRequest : public StunRequest {
 public:
  // The pointer leads to the test's own unique_ptr, so resetting it deletes the manager, and this
  // request with it, while the handler is still running. No member may be touched after the reset.
  explicit SelfDestructingRequest(std::unique_ptr<StunTransactionManager>* owner) : owner_(owner) {}
  void Prepare(StunMessage* request) override { request->SetType(STUN_BINDING_REQUEST); }
  void OnResponse(StunMessage*) override { owner_->reset(); }
  void OnTimeout() override { owner_->reset(); }

 private:
  std::unique_ptr<StunTransactionManager>* owner_;
};

TEST_F(StunRequestTest, AHandlerMayDeleteTheManagerThatHoldsIt) {
  for (bool timeout : {false, true}) {
    SCOPED_TRACE(timeout);
    auto manager = std::make_unique<StunTransactionManager>(&thread_);
    Recorder recorder;
    manager->SignalSendPacket.connect(&recorder, &Recorder::OnSend);
    auto answers = std::make_shared<int>(0);
    auto* request = new SelfDestructingRequest(&manager);
    request->set_completion(StunRequest::Completion([answers](int, const StunMessage*) { ++*answers; }));
    manager->Send(request);
    thread_.ProcessMessages(1);
    if (timeout) {
      thread_.ProcessMessages(10000);
    } else {
      std::string response = Answer(recorder.last, STUN_BINDING_RESPONSE);
      // The manager is already gone when this call returns, so CheckResponse must not read its own
      // members after running the handler, yet it still has to report the answer as taken.
      EXPECT_TRUE(manager->CheckResponse(response.data(), response.size()));
    }
    EXPECT_FALSE(manager);
    // Deleted inside its handler: it answered once, with its drop code.
    EXPECT_EQ(1, *answers);
  }
}

}  // namespace
}  // namespace corvid
