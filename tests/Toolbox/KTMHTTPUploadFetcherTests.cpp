#include "Toolbox/KTMHTTPUploadFetcher.h"

#include "FetcherTestSupport.h"
#include "Platform/Clock/Clock.h"
#include <fcntl.h>
#include <unistd.h>

#include "Platform/Foundation/Files.h"

namespace {

class KTMHTTPUploadFetcherTest : public FetcherTest {
 protected:
  static plat::Data pattern(size_t n) {
    plat::Data d(n);
    for (size_t i = 0; i < n; ++i) d[i] = static_cast<uint8_t>((i * 131) ^ (i >> 8));
    return d;
  }
  plat::URLRequest start(const rellix::test::ScriptServer& server, const std::string& query = "") {
    plat::URLRequest request(plat::URL::URLWithString(server.url("/upload" + query)));
    request.setHTTPMethod("POST");
    return request;
  }
  // The Content-Range of every PUT the server saw.
  static std::vector<std::string> ranges(const rellix::test::ScriptServer& server) {
    std::vector<std::string> out;
    for (const auto& r : seen(server)) {
      if (r.find("method")->stringValue() == "PUT") out.push_back(header(r, "Content-Range").value_or(""));
    }
    return out;
  }
};

TEST_F(KTMHTTPUploadFetcherTest, SendsTheBodyInChunksNoneShorterThanTheMinimum) {
  struct Case {
    size_t length;
    std::vector<std::string> ranges;
  } cases[] = {
      {250000, {"bytes 0-99999/250000", "bytes 100000-199999/250000", "bytes 200000-249999/250000"}},
      {200100, {"bytes 0-99999/200100", "bytes 100000-200099/200100"}},
  };
  for (const auto& c : cases) {
    rellix::test::ScriptServer server;
    const plat::Data body = pattern(c.length);
    auto upload = KTMHTTPUploadFetcher::uploadFetcherWithRequest_uploadData_uploadMIMEType_chunkSize_fetcherService(
        start(server), body, "image/jpeg", 100000, nullptr);
    std::vector<std::optional<plat::URL>> locations;
    upload->setLocationChangeBlock([&](const std::optional<plat::URL>& url) { locations.push_back(url); });
    int64_t lastTotal = 0, expected = 0;
    upload->setSentDataBlock([&](int64_t, int64_t total, int64_t exp) {
      lastTotal = total;
      expected = exp;
    });
    auto r = fetch(upload);
    ASSERT_FALSE(r->error) << r->error->description();
    EXPECT_EQ(r->calls, 1);
    EXPECT_EQ(r->text(), "{\"size\": " + std::to_string(c.length) + "}");
    EXPECT_EQ(ranges(server), c.ranges);
    EXPECT_TRUE(server.uploaded("1") == plat::stringFromData(body));
    EXPECT_EQ(lastTotal, static_cast<int64_t>(c.length));
    EXPECT_EQ(expected, static_cast<int64_t>(c.length));
    ASSERT_EQ(locations.size(), 2u);  // learned, then forgotten at the end
    EXPECT_EQ(locations[0]->absoluteString(), server.url("/upload/1"));
    EXPECT_FALSE(locations[1]);
    const auto first = seen(server)[0];
    EXPECT_EQ(header(first, "X-Upload-Content-Length").value_or(""), std::to_string(c.length));
    EXPECT_EQ(header(first, "X-Upload-Content-Type").value_or(""), "image/jpeg");
  }
}

TEST_F(KTMHTTPUploadFetcherTest, AFailedChunkKeepsTheLocationAndALaterFetcherResumesFromAFile) {
  rellix::test::ScriptServer server;
  const plat::Data body = pattern(250000);
  const std::string path = root_ + "/upload.bin";
  ASSERT_TRUE(plat::files::writeAtomically(path, body));
  auto upload = KTMHTTPUploadFetcher::uploadFetcherWithRequest_uploadFileHandle_uploadMIMEType_chunkSize_fetcherService(
      start(server, "?fail_at=100000"), path, "application/octet-stream", 100000, nullptr);
  auto r = fetch(upload);
  ASSERT_TRUE(r->error);
  EXPECT_EQ(r->error->domain(), kKTMHTTPFetcherStatusDomain);
  EXPECT_EQ(r->error->code(), 503);
  ASSERT_TRUE(upload->locationURL());

  auto resumed = KTMHTTPUploadFetcher::uploadFetcherWithLocation_uploadFileHandle_uploadMIMEType_chunkSize_fetcherService(
      *upload->locationURL(), path, "application/octet-stream", 100000, nullptr);
  r = fetch(resumed);
  ASSERT_FALSE(r->error) << r->error->description();
  EXPECT_EQ(ranges(server), (std::vector<std::string>{"bytes 0-99999/250000", "bytes 100000-199999/250000",
                                                       "bytes */250000", "bytes 100000-199999/250000",
                                                       "bytes 200000-249999/250000"}));
  EXPECT_TRUE(server.uploaded("1") == plat::stringFromData(body));
  // A restarted upload never sends the first request again.
  int posts = 0;
  for (const auto& req : seen(server)) posts += req.find("method")->stringValue() == "POST";
  EXPECT_EQ(posts, 1);
}

TEST_F(KTMHTTPUploadFetcherTest, ARetriedChunkAsksWhereToGoOn) {
  rellix::test::ScriptServer server;
  const plat::Data body = pattern(250000);
  plat::ScopedVirtualClock clock;
  NotificationCounter notes;
  auto upload = KTMHTTPUploadFetcher::uploadFetcherWithRequest_uploadData_uploadMIMEType_chunkSize_fetcherService(
      start(server, "?fail_at=100000"), body, "application/octet-stream", 100000, nullptr);
  upload->setRetryEnabled(true);
  auto result = std::make_shared<FetchResult>();
  upload->beginFetchWithCompletionHandler([result](const auto& data, const auto& error) {
    result->called = true;
    result->data = data;
    result->error = error;
  });
  ASSERT_TRUE(plat::pumpMainQueueUntil([&] { return notes[kKTMHTTPFetcherRetryDelayStartedNotification] == 1; }));
  plat::VirtualClock::advanceSeconds(5);
  ASSERT_TRUE(plat::pumpMainQueueUntil([&] { return result->called; }));
  ASSERT_FALSE(result->error) << result->error->description();
  EXPECT_EQ(ranges(server), (std::vector<std::string>{"bytes 0-99999/250000", "bytes 100000-199999/250000",
                                                       "bytes */250000", "bytes 100000-199999/250000",
                                                       "bytes 200000-249999/250000"}));
  EXPECT_TRUE(server.uploaded("1") == plat::stringFromData(body));
}

TEST_F(KTMHTTPUploadFetcherTest, AnUnreadableFileIsAnErrorAndNothingIsSent) {
  rellix::test::ScriptServer server;
  for (const std::string& path : {root_ + "/missing.bin", root_}) {
    auto upload = KTMHTTPUploadFetcher::uploadFetcherWithRequest_uploadFileHandle_uploadMIMEType_chunkSize_fetcherService(
        start(server), path, "application/octet-stream", 100000, nullptr);
    auto result = std::make_shared<FetchResult>();
    const bool began = upload->beginFetchWithCompletionHandler([result](const auto& data, const auto& error) {
      result->called = true;
      result->data = data;
      result->error = error;
    });
    EXPECT_FALSE(began);
    ASSERT_TRUE(plat::pumpMainQueueUntil([&] { return result->called; }));
    ASSERT_TRUE(result->error);
    EXPECT_EQ(result->error->domain(), kKTMHTTPFetcherErrorDomain);
    EXPECT_EQ(result->error->code(), kKTMHTTPFetcherErrorChunkUploadFailed);
  }
  EXPECT_TRUE(seen(server).empty());
}

TEST_F(KTMHTTPUploadFetcherTest, PausingAbandonsTheChunkAndResumingAsksFirst) {
  rellix::test::ScriptServer server;
  const plat::Data body = pattern(300000);
  auto upload = KTMHTTPUploadFetcher::uploadFetcherWithRequest_uploadData_uploadMIMEType_chunkSize_fetcherService(
      start(server), body, "application/octet-stream", 100000, nullptr);
  auto result = std::make_shared<FetchResult>();
  upload->beginFetchWithCompletionHandler([result](const auto& data, const auto& error) {
    result->called = true;
    result->data = data;
    result->error = error;
  });
  ASSERT_TRUE(plat::pumpMainQueueUntil([&] { return upload->chunkFetcher() != nullptr; }));
  upload->pauseFetching();
  EXPECT_TRUE(upload->isPaused());
  EXPECT_FALSE(upload->chunkFetcher());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  plat::pumpMainQueueUntilIdle();
  EXPECT_FALSE(result->called);
  upload->resumeFetching();
  ASSERT_TRUE(plat::pumpMainQueueUntil([&] { return result->called; }));
  ASSERT_FALSE(result->error) << result->error->description();
  const auto sent = ranges(server);
  ASSERT_FALSE(sent.empty());
  EXPECT_NE(std::find(sent.begin(), sent.end(), "bytes */300000"), sent.end());
  EXPECT_TRUE(server.uploaded("1") == plat::stringFromData(body));
}

TEST_F(KTMHTTPUploadFetcherTest, OffsetsPastFourGibibytes) {
  // A sparse file a little over 4 GiB: the server holds all but the last 100,000 bytes.
  const std::string path = root_ + "/huge.bin";
  const uint64_t size = 4295068000ULL;
  {
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
  }
  rellix::test::ScriptServer server;
  server.script("/big", R"([{"status": 308, "headers": [["Range", "bytes=0-4294967999"]]}, {"status": 200, "body": "done"}])");
  auto upload = KTMHTTPUploadFetcher::uploadFetcherWithLocation_uploadFileHandle_uploadMIMEType_chunkSize_fetcherService(
      plat::URL::URLWithString(server.url("/big")), path, "application/octet-stream", 100000, nullptr);
  EXPECT_EQ(upload->fullUploadLength().value_or(0), size);
  auto r = fetch(upload);
  ASSERT_FALSE(r->error) << r->error->description();
  EXPECT_EQ(r->text(), "done");
  EXPECT_EQ(ranges(server), (std::vector<std::string>{"bytes */4295068000", "bytes 4294968000-4295067999/4295068000"}));
  const auto requests = seen(server);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].find("body_b64")->stringValue().size(), 133336u);  // base64 of the 100,000 bytes read at 4 GiB
}

TEST_F(KTMHTTPUploadFetcherTest, AFailedFirstRequestIsReportedOnceEvenAfterItsRetry) {
  struct Case {
    const char* script;
    int64_t code;
  } cases[] = {
      {R"([{"status": 500, "body": "down"}])", 500},
      {R"([{"status": 200, "body": "no location"}])", 501},
  };
  rellix::test::ScriptServer server;
  for (const auto& c : cases) {
    server.script("/announce", c.script);
    plat::URLRequest request(plat::URL::URLWithString(server.url("/announce")));
    request.setHTTPMethod("POST");
    auto upload = KTMHTTPUploadFetcher::uploadFetcherWithRequest_uploadData_uploadMIMEType_chunkSize_fetcherService(
        request, pattern(1000), "text/plain", 100000, nullptr);
    auto r = fetch(upload);
    plat::pumpMainQueueUntilIdle();
    ASSERT_TRUE(r->error);
    EXPECT_EQ(r->error->code(), c.code);
    EXPECT_EQ(r->calls, 1);
  }
  // 503 then success: the first request is retried and the upload goes on.
  server.script("/announce", "[{\"status\": 503}, {\"status\": 200, \"headers\": [[\"Location\", \"" +
                                 server.url("/upload/none") + "\"]]}]");
  plat::ScopedVirtualClock clock;
  NotificationCounter notes;
  plat::URLRequest request(plat::URL::URLWithString(server.url("/announce")));
  request.setHTTPMethod("POST");
  auto upload = KTMHTTPUploadFetcher::uploadFetcherWithRequest_uploadData_uploadMIMEType_chunkSize_fetcherService(
      request, pattern(1000), "text/plain", 100000, nullptr);
  upload->setRetryEnabled(true);
  auto result = std::make_shared<FetchResult>();
  upload->beginFetchWithCompletionHandler([result](const auto&, const auto& error) {
    ++result->calls;
    result->called = true;
    result->error = error;
  });
  ASSERT_TRUE(plat::pumpMainQueueUntil([&] { return notes[kKTMHTTPFetcherRetryDelayStartedNotification] == 1; }));
  EXPECT_FALSE(result->called);
  plat::VirtualClock::advanceSeconds(3);
  ASSERT_TRUE(plat::pumpMainQueueUntil([&] { return result->called; }));
  plat::pumpMainQueueUntilIdle();
  EXPECT_EQ(result->calls, 1);
  ASSERT_TRUE(result->error);
  EXPECT_EQ(result->error->code(), 404);  // the location named no upload: the chunk's answer
}

}  // namespace
