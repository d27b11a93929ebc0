// The signaling thread's receiver: a closure in the message or in a payload
// runs once and is released at once with what it captured; a message of id
// 0 releases both unrun.
#include <gtest/gtest.h>

#include <memory>

#include "Common/Source/KRCBlockMessageData.h"
#include "Common/Source/KRCSignalingThreadMessageHandler.h"

namespace {

TEST(KRCSignalingThreadMessageHandler, RunsEachClosureOnceAndReleasesItsCapturesOrDropsThemForIdZero) {
  struct Case {
    uint32_t id;
    bool inPayload;
    int runs;
  } cases[] = {{1, false, 1}, {1, true, 1}, {0, false, 0}, {0, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "id " << c.id << (c.inPayload ? ", payload" : ", message"));
    KRCSignalingThreadMessageHandler handler;
    int runs = 0;
    auto captured = std::make_shared<int>(7);
    std::weak_ptr<int> watch = captured;
    plat::Block block = [&runs, captured = std::move(captured)] { ++runs; };
    drell_base::Message message;
    message.message_id = c.id;
    if (c.inPayload) {
      message.pdata = new KRCBlockMessageData(std::move(block));
    } else {
      message.block = std::move(block);
    }
    handler.OnMessage(&message);
    EXPECT_EQ(runs, c.runs);
    EXPECT_TRUE(watch.expired()) << "what the closure captured is released with it";
    EXPECT_EQ(message.pdata, nullptr);
    EXPECT_FALSE(message.block);
  }
}

}  // namespace
