/*
 * Checks the numeric states of a request and how replies move it through them. A reply is posted
 * to the callback queue, here the main queue, so nothing is delivered until the test pumps it. At
 * delivery the request's state decides whether the block is called, and the state is updated
 * before the block sees it. Code 0 ends a request in state 3, and code 1 takes an offline-first
 * request to state 2.
 */
#include "Common/Source/KRCAsyncRequest.h"

#include <gtest/gtest.h>

#include <vector>

#include "Common/Source/KRCAsyncQueues.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Dispatch/Queue.h"

namespace {

TEST(KRCAsyncRequestTest, InitialStates) {
  EXPECT_EQ(KRCAsyncRequest::offlineSupportedRequest()->requestType(), 0);
  EXPECT_EQ(KRCAsyncRequest::offlineSupportedRequest()->requestState(), 1);
  EXPECT_EQ(KRCAsyncRequest::directServerRequest()->requestType(), 1);
  EXPECT_EQ(KRCAsyncRequest::directServerRequest()->requestState(), 2);
  // A type other than the two above starts in state 0, the same state that cancel leaves behind.
  EXPECT_EQ(KRCAsyncRequest::initWithRequestType(5)->requestState(), 0);
}

TEST(KRCAsyncRequestTest, StateChangeTable) {
  // Row: state before; columns: after cancel, updateToServerRequest, complete.
  struct Row {
    int32_t before, afterCancel, afterUpdate, afterComplete;
  };
  // The last row is the uneven one: cancel leaves a completed request at 3, but
  // updateToServerRequest takes it back to 2.
  const Row rows[] = {{0, 0, 0, 3}, {1, 0, 2, 3}, {2, 0, 2, 3}, {3, 3, 2, 3}};
  // Builds a fresh request for each transition, because each call changes the object it is tried
  // on.
  auto make = [](int32_t state) {
    auto r = KRCAsyncRequest::offlineSupportedRequest();  // state 1
    if (state == 0) r->cancel();
    if (state == 2) r->updateToServerRequest();
    if (state == 3) r->complete();
    return r;
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.before);
    auto a = make(row.before);
    ASSERT_EQ(a->requestState(), row.before);
    a->cancel();
    EXPECT_EQ(a->requestState(), row.afterCancel);
    auto b = make(row.before);
    b->updateToServerRequest();
    EXPECT_EQ(b->requestState(), row.afterUpdate);
    auto c = make(row.before);
    c->complete();
    EXPECT_EQ(c->requestState(), row.afterComplete);
  }
}

// The callback queue is the main queue here (not the testing configuration).
class KRCAsyncRepliesTest : public ::testing::Test {
 protected:
  plat::ScopedVirtualClock clock_;
  std::shared_ptr<KRCAsyncQueues> queues_ = KRCAsyncQueues::initWithConfigForTesting(false);
};

TEST_F(KRCAsyncRepliesTest, OfflineFirstRequestPassesStatesOneTwoThree) {
  auto request = KRCAsyncRequest::offlineSupportedRequest();
  std::vector<int32_t> codes;
  std::vector<int32_t> states{request->requestState()};
  auto block = [&](int32_t code) {
    codes.push_back(code);
    // Read inside the block, this shows that the state has already changed when the caller is
    // told: code 1 arrives at state 2, code 0 at state 3.
    states.push_back(request->requestState());
  };
  queues_->replyForAsyncRequest_resultCode_dispatchBlock(request, 1, block);
  queues_->replyForAsyncRequest_resultCode_dispatchBlock(request, 0, block);
  EXPECT_TRUE(codes.empty());  // on the callback queue, never inline
  plat::pumpMainQueueUntilIdle();
  EXPECT_EQ(codes, (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(states, (std::vector<int32_t>{1, 2, 3}));
}

TEST_F(KRCAsyncRepliesTest, CancelBeforeDeliverySuppressesTheReply) {
  auto request = KRCAsyncRequest::directServerRequest();
  bool called = false;
  queues_->replyForAsyncRequest_resultCode_dispatchBlock(request, 0, [&](int32_t) { called = true; });
  // The reply is already queued here, so the state has to be looked at on delivery and not only
  // when the reply is posted.
  request->cancel();
  plat::pumpMainQueueUntilIdle();
  EXPECT_FALSE(called);
  EXPECT_EQ(request->requestState(), 0);  // the reply does not complete it

  bool nullCalled = false;
  // A reply without a request is dropped, not delivered with its code.
  queues_->replyForAsyncRequest_resultCode_dispatchBlock(nullptr, 0, [&](int32_t) { nullCalled = true; });
  plat::pumpMainQueueUntilIdle();
  EXPECT_FALSE(nullCalled);
}

TEST_F(KRCAsyncRepliesTest, ReplyTranslatesToThePublicCodeAfterTheDelay) {
  auto request = KRCAsyncRequest::directServerRequest();
  int32_t got = -1;
  // The delay is in nanoseconds. Code 4 reaches the block as 5, whereas 0 and 1 pass unchanged in
  // the test above.
  queues_->replyForAsyncRequest_delay_resultCode_dispatchBlock(request, 2 * plat::kNanosPerSecond, 4,
                                                               [&](int32_t code) { got = code; });
  plat::pumpMainQueueUntilIdle();
  EXPECT_EQ(got, -1);
  plat::VirtualClock::advanceSeconds(2);
  plat::pumpMainQueueUntilIdle();
  EXPECT_EQ(got, 5);
  EXPECT_EQ(request->requestState(), 3);
}

}  // namespace
