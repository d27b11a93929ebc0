// The fetcher over a connection that fails: a relay in front of the scripted
// server resets, stalls or truncates the n-th chunk of the exchange, for
// every n the exchange has. Every fetch answers exactly once: a failure with
// an error that carries its code, a success only with the whole body; and
// a failed fetch opens no further connections of its own (with retry on,
// only the retries it counts, after their waits).
#include <gtest/gtest.h>

#include <string>

#include "FetcherTestSupport.h"
#include "Platform/Clock/Clock.h"
#include "tests/Support/FaultyRelay.h"

namespace {

using rellix::test::FaultyRelay;

// Several chunks each way (the relay reads at most 16 KiB at a time).
const std::string& largeBody() {
  static const std::string body = [] {
    std::string b;
    for (int i = 0; b.size() < 48 * 1024; ++i) b += "line " + std::to_string(i) + " of the answer\n";
    return b;
  }();
  return body;
}

struct Exchange {
  const char* method;
  const char* path;
};

class KTMHTTPFetcherFaultTest : public FetcherTest {
 protected:
  // One fetch through `relay`, pumped to its answer and a little beyond, so
  // that a second answer would be seen.
  std::shared_ptr<FetchResult> fetchThrough(const FaultyRelay& relay, const Exchange& e, bool retry) {
    plat::URLRequest request(
        plat::URL::URLWithString("http://127.0.0.1:" + std::to_string(relay.port()) + e.path));
    request.setHTTPMethod(e.method);
    // A stalled connection ends by the request's timeout.
    request.setTimeoutInterval(0.5);
    auto fetcher = KTMHTTPFetcher::fetcherWithRequest(request);
    if (std::string(e.method) == "POST") fetcher->setPostData(plat::dataFromString(largeBody()));
    fetcher->setRetryEnabled(retry);
    fetcher->setMinRetryInterval(1.0);
    auto result = std::make_shared<FetchResult>();
    fetcher->beginFetchWithCompletionHandler([result](const auto& data, const auto& error) {
      result->called = true;
      ++result->calls;
      result->data = data;
      result->error = error;
    });
    NotificationCounter notes;
    for (int waits = 1; !result->called && waits < 20; ++waits) {
      EXPECT_TRUE(plat::pumpMainQueueUntil([&] {
        return result->called || notes[kKTMHTTPFetcherRetryDelayStartedNotification] == waits;
      }));
      if (!result->called) plat::VirtualClock::advanceSeconds(1000);
    }
    plat::pumpMainQueueUntilIdle();
    lastRetryCount_ = fetcher->retryCount();
    return result;
  }

  uint32_t lastRetryCount_ = 0;
};

const Exchange kExchanges[] = {{"GET", "/large"}, {"POST", "/echo"}};
const FaultyRelay::Fault kFaults[] = {FaultyRelay::Fault::Reset, FaultyRelay::Fault::Stall,
                                      FaultyRelay::Fault::Truncate};

TEST_F(KTMHTTPFetcherFaultTest, EveryFailedChunkIsReportedOnceWithItsCodeAndNotRetriedWhenRetryIsOff) {
  rellix::test::ScriptServer server;
  server.script("/large", "[{\"status\": 200, \"body\": " + *plat::JSON::serialize(plat::Value(largeBody())) + "}]");
  for (const Exchange& e : kExchanges) {
    for (FaultyRelay::Fault fault : kFaults) {
      int64_t n = 1;
      for (; n < 200; ++n) {
        plat::ScopedVirtualClock clock;
        FaultyRelay relay(server.port());
        relay.arm(fault, n);
        const std::string what = std::string(e.method) + " " + describeFault(fault) + " at chunk " + std::to_string(n);
        auto result = fetchThrough(relay, e, false);
        EXPECT_EQ(result->calls, 1) << what;
        EXPECT_EQ(relay.connections(), 1) << what << ": a failure without retry opened another connection";
        if (result->error) {
          EXPECT_NE(result->error->code(), 0) << what;
          EXPECT_FALSE(result->error->domain().empty()) << what;
          EXPECT_TRUE(relay.faulted()) << what << ": failed with the connection sound";
        } else {
          EXPECT_EQ(result->text(), largeBody()) << what << ": a success with a spoiled body";
        }
        if (!relay.faulted()) break;  // the exchange had fewer chunks
      }
      EXPECT_GT(n, 2) << e.method << " " << describeFault(fault) << ": the sweep spoiled too few chunks";
      EXPECT_LT(n, 200) << e.method << " " << describeFault(fault) << ": the sweep did not end";
    }
  }
}

TEST_F(KTMHTTPFetcherFaultTest, WithRetryOnAFailedConnectionIsRetriedAfterAWaitAndTheAnswerIsWhole) {
  rellix::test::ScriptServer server;
  server.script("/large", "[{\"status\": 200, \"body\": " + *plat::JSON::serialize(plat::Value(largeBody())) + "}]");
  for (const Exchange& e : kExchanges) {
    for (FaultyRelay::Fault fault : kFaults) {
      plat::ScopedVirtualClock clock;
      FaultyRelay relay(server.port());
      relay.arm(fault, 1);
      const std::string what = std::string(e.method) + " " + describeFault(fault);
      auto result = fetchThrough(relay, e, true);
      EXPECT_EQ(result->calls, 1) << what;
      EXPECT_TRUE(relay.faulted()) << what;
      // One connection per attempt, and no attempt without its wait.
      EXPECT_EQ(relay.connections(), static_cast<int64_t>(lastRetryCount_) + 1) << what;
      // The first chunk lost, the connection ends as lost or timed out,
      // both of which are retried once the wait is over; the retry passes.
      EXPECT_EQ(lastRetryCount_, 1u) << what;
      EXPECT_FALSE(result->error) << what;
      EXPECT_EQ(result->text(), largeBody()) << what;
    }
  }
}

}  // namespace
