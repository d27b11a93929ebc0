#include <dirent.h>

#include <fstream>
#include <sstream>

#include "FetcherTestSupport.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Folders.h"
#include "Platform/Net/InputStream.h"

namespace {

class KTMHTTPFetcherLoggingTest : public FetcherTest {
 protected:
  void TearDown() override {
    KTMHTTPFetcher::setLoggingEnabled(false);
    KTMHTTPFetcher::setLoggingToFileEnabled(true);
    FetcherTest::TearDown();
  }
  // Every file under `folder`, read whole.
  static std::string everything(const std::string& folder) {
    std::string out;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return out;
    while (dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      const std::string path = folder + "/" + name;
      if (plat::files::isFolder(path)) {
        out += everything(path);
      } else {
        out += plat::files::readTextFile(path).value_or("") + "\n";
      }
    }
    ::closedir(dir);
    return out;
  }
};

constexpr const char* kSecrets[] = {"AT-secret", "RT-secret", "CS-secret", "PW-secret", "CODE-secret",
                                    "ASSERT-secret", "ID-secret", "COOKIE-secret", "SETCOOKIE-secret", "QUERY-secret",
                                    "BEARER-secret"};

TEST_F(KTMHTTPFetcherLoggingTest, OffByDefaultAndNothingWritten) {
  testservers::ScriptServer server;
  server.script("/x", R"([{"status": 200, "body": "x"}])");
  auto fetcher = KTMHTTPFetcher::fetcherWithURLString(server.url("/x"));
  fetch(fetcher);
  EXPECT_TRUE(fetcher->log().empty());
  EXPECT_FALSE(plat::files::exists(plat::Folders::cachesFolder() + "/KTMHTTPDebugLogs"));
  EXPECT_FALSE(plat::files::exists(plat::Folders::documentsFolder() + "/KTMHTTPDebugLogs"));
}

TEST_F(KTMHTTPFetcherLoggingTest, NoSecretReachesTheLogOrItsFiles) {
  testservers::ScriptServer server;
  server.script("/token", R"([{"status": 200,
      "headers": [["Content-Type", "application/json"], ["Set-Cookie", "sid=SETCOOKIE-secret; Path=/; HttpOnly"]],
      "body": "{\"access_token\": \"AT-secret\", \"refresh_token\": \"RT-secret\", \"id_token\": \"ID-secret\", \"expires_in\": 3600, \"error\": {\"code\": 7}}"}])");
  server.script("/xml", R"([{"status": 200, "headers": [["Content-Type", "text/xml"]], "body": "<a>b</a>"}])");
  KTMHTTPFetcher::setLoggingEnabled(true);
  KTMHTTPFetcher::setLoggingProcessName("Rellix Test");
  auto fetcher = KTMHTTPFetcher::fetcherWithURLString(server.url("/token?access_token=QUERY-secret&alt=json"));
  auto request = fetcher->mutableRequest();
  request->setValue_forHTTPHeaderField("Bearer BEARER-secret", "Authorization");
  request->setValue_forHTTPHeaderField("a=COOKIE-secret; b=COOKIE-secret", "Cookie");
  request->setValue_forHTTPHeaderField("application/x-www-form-urlencoded", "Content-Type");
  fetcher->setPostData(plat::dataFromString(
      "grant_type=authorization_code&code=CODE-secret&client_secret=CS-secret&Passwd=PW-secret"
      "&assertion=ASSERT-secret&password=PW-secret&client_id=visible-id"));
  auto r = fetch(fetcher);
  ASSERT_FALSE(r->error);
  const std::string log = fetcher->log();
  EXPECT_NE(log.find("_snip_"), std::string::npos);
  EXPECT_NE(log.find("visible-id"), std::string::npos);
  EXPECT_NE(log.find("Bearer _snip_"), std::string::npos);
  EXPECT_NE(log.find("\"expires_in\": 3600"), std::string::npos);
  for (const char* secret : kSecrets) EXPECT_EQ(log.find(secret), std::string::npos) << secret;

  // A streamed form body is captured and cut the same way.
  auto streamed = KTMHTTPFetcher::fetcherWithURLString(server.url("/xml"));
  streamed->setPostStream(plat::InputStream::inputStreamWithData(plat::dataFromString("refresh_token=RT-secret&x=1")));
  fetch(streamed);
  EXPECT_NE(streamed->log().find("refresh_token=_snip_&x=1"), std::string::npos) << streamed->log();

  // The files live in the caches folder, never among the documents.
  const std::string folder = plat::Folders::cachesFolder() + "/KTMHTTPDebugLogs";
  ASSERT_TRUE(plat::files::isFolder(folder));
  EXPECT_FALSE(plat::files::exists(plat::Folders::documentsFolder() + "/KTMHTTPDebugLogs"));
  const std::string files = everything(folder);
  EXPECT_NE(files.find("Request: POST"), std::string::npos);
  EXPECT_NE(files.find("<a>b</a>"), std::string::npos);  // the XML body as a file of its own
  EXPECT_NE(files.find("HTTP fetch log"), std::string::npos);
  for (const char* secret : kSecrets) EXPECT_EQ(files.find(secret), std::string::npos) << secret;
  EXPECT_TRUE(plat::files::exists(folder + "/Rellix_Test_log_newest.html"));
  EXPECT_TRUE(plat::files::isFolder(folder + "/Rellix_Test_log_" + KTMHTTPFetcher::loggingDateStamp()));
}

TEST_F(KTMHTTPFetcherLoggingTest, TextOnlyWhenFilesAreOff) {
  testservers::ScriptServer server;
  server.script("/x", R"([{"status": 500, "body": "broken"}])");
  KTMHTTPFetcher::setLoggingEnabled(true);
  KTMHTTPFetcher::setLoggingToFileEnabled(false);
  auto fetcher = KTMHTTPFetcher::fetcherWithURLString(server.url("/x"));
  fetch(fetcher);
  EXPECT_NE(fetcher->log().find("Response: status 500"), std::string::npos);
  EXPECT_NE(fetcher->log().find("broken"), std::string::npos);
  EXPECT_FALSE(plat::files::exists(plat::Folders::cachesFolder() + "/KTMHTTPDebugLogs"));
}

TEST_F(KTMHTTPFetcherLoggingTest, ARunFolderTakenByAnotherProcessGetsASuffix) {
  testservers::ScriptServer server;
  server.script("/x", R"([{"status": 200, "body": "x"}])");
  const std::string directory = root_ + "/logs";
  KTMHTTPFetcher::setLoggingDirectory(directory);
  KTMHTTPFetcher::setLoggingProcessName("Two Runs");
  KTMHTTPFetcher::setLoggingDateStamp("1-01_09-00-00AM");
  ASSERT_TRUE(plat::files::createFolder(directory + "/Two_Runs_log_1-01_09-00-00AM"));
  KTMHTTPFetcher::setLoggingEnabled(true);
  fetch(KTMHTTPFetcher::fetcherWithURLString(server.url("/x")));
  fetch(KTMHTTPFetcher::fetcherWithURLString(server.url("/x")));
  const std::string second = directory + "/Two_Runs_log_1-01_09-00-00AM_2";
  EXPECT_NE(everything(second).find("Request: GET"), std::string::npos);
  EXPECT_EQ(everything(directory + "/Two_Runs_log_1-01_09-00-00AM"), "");
}

TEST(KTMHTTPFetcherLogTextTest, SnippingAndHeaders) {
  EXPECT_EQ(KTMHTTPFetcher::snipSubstringOfString_betweenStartString_endString(std::string("a=1&b=2&c"), "b=", "&"),
            std::optional<std::string>("a=1&b=_snip_&c"));
  EXPECT_EQ(KTMHTTPFetcher::snipSubstringOfString_betweenStartString_endString(std::string("xyz"), "b=", "&"),
            std::optional<std::string>("xyz"));
  EXPECT_FALSE(KTMHTTPFetcher::snipSubstringOfString_betweenStartString_endString(std::nullopt, "b=", "&"));
  plat::HTTPHeaderFields headers{{"Authorization", "OAuth oauth_token=\"x\""}, {"Accept", "*/*"}, {"Set-Cookie", "k=v; Path=/"}};
  EXPECT_EQ(KTMHTTPFetcher::headersStringForDictionary(headers),
            "  Accept: */*\n  Authorization: OAuth _snip_\n  Set-Cookie: k=_snip_; Path=/\n");
  EXPECT_EQ(KTMHTTPFetcher::redactedURLString(plat::URL::URLWithString("https://u:pw@h/p?code=1&keep=2#f")),
            "https://u:_snip_@h/p?code=_snip_&keep=2#f");
}

}  // namespace
