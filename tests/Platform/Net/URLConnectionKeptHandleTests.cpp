#include "Platform/Net/URLConnection.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Foundation/OperationQueue.h"
#include "Platform/Net/HTTPCookieStorage.h"
#include "Platform/Net/InputStream.h"
#include "Platform/Net/URLLoader.h"
#include "tests/Platform/Net/URLConnectionFixture.h"
#include "tests/Support/TestServers.h"
#include "tests/Support/RequirePeer.h"

namespace plat {
namespace {

using url_connection_test::Recorder;
using url_connection_test::URLConnectionTest;

// The loader keeps a finished plain request's transfer handle with its
// options: what one request set must never reach the next one on it.
TEST_F(URLConnectionTest, KeptTransferHandlesCarryNothingFromOneRequestToTheNext) {
  rellix::test::ScriptServer server;
  rellix::test::TemporaryFolder folder("kepthandle");
  const std::string file = folder.path() + "/local.txt";
  {
    std::ofstream out(file);
    out << "local";
  }
  struct Step {
    std::string method;
    std::string url;
    std::optional<std::string> body;
    std::optional<std::string> extraField;
    std::string expectedBody;
  };
  const std::vector<Step> steps = {
      {"GET", server.url("/echo"), std::nullopt, "first", ""},
      {"HEAD", server.url("/echo"), std::nullopt, std::nullopt, ""},
      {"GET", server.url("/echo"), std::nullopt, std::nullopt, ""},
      {"POST", server.url("/echo"), "posted", std::nullopt, "posted"},
      {"GET", server.url("/echo"), std::nullopt, std::nullopt, ""},
      {"PUT", server.url("/echo"), "put", std::nullopt, "put"},
      {"GET", server.url("/echo"), std::nullopt, std::nullopt, ""},
      {"GET", "file://" + file, std::nullopt, std::nullopt, "local"},
      {"GET", server.url("/echo"), std::nullopt, std::nullopt, ""},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    URLRequest request = get(step.url);
    request.setHTTPMethod(step.method);
    if (step.body) request.setHTTPBody(dataFromString(*step.body));
    if (step.extraField) request.setValue_forHTTPHeaderField(*step.extraField, "X-Extra");
    request.setTimeoutInterval(i % 2 ? 0 : 30);
    auto r = load(request);
    ASSERT_TRUE(r->finished) << "step " << i << ": " << (r->error ? r->error->description() : "");
    EXPECT_EQ(text(r->body), step.expectedBody) << "step " << i;
  }
  // What the server saw, in order: each request's own method, the extra
  // field only on the first, a body only on the POST and the PUT.
  const std::string seen = server.requestsJSON();
  std::vector<std::string> methods;
  for (size_t at = seen.find("\"method\": \""); at != std::string::npos; at = seen.find("\"method\": \"", at + 1)) {
    const size_t begin = at + 11;
    methods.push_back(seen.substr(begin, seen.find('"', begin) - begin));
  }
  EXPECT_EQ(methods, (std::vector<std::string>{"GET", "HEAD", "GET", "POST", "GET", "PUT", "GET", "GET"})) << seen;
  EXPECT_EQ(seen.find("X-Extra"), seen.rfind("X-Extra")) << seen;
  EXPECT_LT(seen.find("X-Extra"), seen.find("\"HEAD\"")) << seen;
  size_t lengths = 0;
  for (size_t at = seen.find("Content-Length"); at != std::string::npos; at = seen.find("Content-Length", at + 1)) {
    ++lengths;
  }
  EXPECT_EQ(lengths, 2u) << seen;
}

// Plain GETs on kept handles, each to its own URL or the one before it,
// short and too long for a handle to note, with a header field once: every
// request goes to its own URL, and the field goes with that one alone.
TEST_F(URLConnectionTest, KeptTransferHandlesGoToEachRequestsOwnURL) {
  rellix::test::ScriptServer server;
  const std::string longQuery(150, 'q');
  const std::vector<std::string> queries = {"1", "1", "2", longQuery, "2", longQuery, longQuery, "3", "1"};
  const size_t withField = 2;
  for (size_t i = 0; i < queries.size(); ++i) {
    URLRequest request = get(server.url("/echo?" + queries[i]));
    if (i == withField) request.setValue_forHTTPHeaderField("once", "X-Extra");
    auto r = load(request);
    ASSERT_TRUE(r->finished) << "step " << i << ": " << (r->error ? r->error->description() : "");
  }
  const std::string seen = server.requestsJSON();
  std::vector<std::string> paths;
  for (size_t at = seen.find("\"path\": \""); at != std::string::npos; at = seen.find("\"path\": \"", at + 1)) {
    const size_t begin = at + 9;
    paths.push_back(seen.substr(begin, seen.find('"', begin) - begin));
  }
  std::vector<std::string> expected;
  for (const auto& q : queries) expected.push_back("/echo?" + q);
  EXPECT_EQ(paths, expected);
  // The field once, in the third request's record (before the fourth's path).
  const size_t field = seen.find("X-Extra");
  ASSERT_NE(field, std::string::npos) << seen;
  EXPECT_EQ(field, seen.rfind("X-Extra")) << seen;
  size_t third = 0;
  for (size_t n = 0; n <= withField; ++n) third = seen.find("\"path\": \"", third + 1);
  EXPECT_GT(field, third) << seen;
  EXPECT_LT(field, seen.find("\"path\": \"", third + 1)) << seen;
}

}  // namespace
}  // namespace plat
