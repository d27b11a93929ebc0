// The URL connection tests' recorder of delegate messages and their fixture, shared by
// the files that test loads, answers and the kept transfer handles.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Net/URLConnection.h"
#include "tests/Support/TestServers.h"

namespace plat {
namespace url_connection_test {

// Records every message; answers redirects and challenges as told.
class Recorder : public URLConnectionDelegate {
 public:
  enum class RedirectAnswer { Follow, Refuse };
  RedirectAnswer redirectAnswer = RedirectAnswer::Follow;
  std::optional<URLCredential> credential;
  bool cancelInResponse = false;

  std::vector<URLRequest> proposals;
  // Holds redirect answers as well as final ones, in order of arrival.
  std::vector<URLResponse> responses;
  std::vector<int32_t> challengeFailureCounts;
  Data body;
  int64_t totalSent = 0, expectedSent = 0;
  bool finished = false;
  std::optional<Error> error;
  // Set last in each ending message, since the waiting thread reads the other fields once it sees
  // this one true.
  std::atomic<bool> done{false};
  std::atomic<bool> offMainThread{false};
  // Messages that arrived once done was set, counted by note().
  int messagesAfterEnd = 0;
  std::atomic<int> messages{0};
  bool dataBeforeResponse = false;

  std::optional<URLRequest> connection_willSendRequest_redirectResponse(URLConnection&, const URLRequest& request,
                                                                        const URLResponse& redirect) override {
    note();
    proposals.push_back(request);
    responses.push_back(redirect);
    if (redirectAnswer == RedirectAnswer::Refuse) return std::nullopt;
    return request;
  }
  void connection_didReceiveResponse(URLConnection& c, const URLResponse& response) override {
    note();
    responses.push_back(response);
    if (cancelInResponse) {
      // After a cancel no end message is due, so done is set here for whoever waits.
      c.cancel();
      done = true;
    }
  }
  void connection_didReceiveAuthenticationChallenge(URLConnection& c, const URLAuthenticationChallenge& ch) override {
    note();
    challengeFailureCounts.push_back(ch.previousFailureCount());
    // A count above 0 means that an attempt has failed already; offering the same credential again
    // could go round without end.
    if (credential && ch.previousFailureCount() == 0) {
      c.useCredential_forAuthenticationChallenge(*credential, ch);
    } else {
      c.continueWithoutCredentialForAuthenticationChallenge(ch);
    }
  }
  void connection_didSendBodyData_totalBytesWritten_totalBytesExpectedToWrite(URLConnection&, int64_t, int64_t total,
                                                                              int64_t expected) override {
    note();
    totalSent = total;
    expectedSent = expected;
  }
  void connection_didReceiveData(URLConnection&, const Data& data) override {
    note();
    if (responses.empty()) dataBeforeResponse = true;
    body.insert(body.end(), data.begin(), data.end());
  }
  void connectionDidFinishLoading(URLConnection&) override {
    note();
    finished = true;
    done = true;
  }
  void connection_didFailWithError(URLConnection&, const Error& e) override {
    note();
    error = e;
    done = true;
  }

 private:
  // Each message calls this first, before it sets done, so the ending message does not count as
  // one after the end.
  void note() {
    ++messages;
    if (done) ++messagesAfterEnd;
    if (!isMainThread()) offMainThread = true;
  }
};

class URLConnectionTest : public ::testing::Test {
 protected:
  // Lets the test servers' certificates be verified; set before each test, because a test may
  // change it.
  void SetUp() override { URLConnection::setAdditionalCertificateAuthorityFile(rellix::test::testCA().caFile); }

  // Starts the request at once and pumps the main queue until done is set. A time-out is reported
  // with EXPECT, as ASSERT needs a function that returns void, so the caller still gets the
  // recorder and has to check finished or error. A recorder passed in must not have been used
  // before.
  std::shared_ptr<Recorder> load(const URLRequest& request, std::shared_ptr<Recorder> recorder = nullptr) {
    if (!recorder) recorder = std::make_shared<Recorder>();
    connection_ = URLConnection::connectionWithRequest_delegate_startImmediately(request, recorder, true);
    EXPECT_TRUE(pumpMainQueueUntil([&] { return recorder->done.load(); }));
    return recorder;
  }
  static URLRequest get(const std::string& url) { return URLRequest(URL::URLWithString(url)); }
  static std::string text(const Data& d) { return stringFromData(d); }

  // Keeps the last load's connection so that a test can ask it for its state afterwards; the next
  // load replaces it.
  std::shared_ptr<URLConnection> connection_;
};
}  // namespace url_connection_test
}  // namespace plat
