/*
 * Runs fetches against a scripted server with logging on, and checks what ends up in the fetcher's
 * log text and in the files written beside it. Secrets planted in URLs, headers, cookies, form
 * bodies and answers must be missing from both, while harmless neighbours stay readable. The fetch
 * tests set the static logging switches first, since these apply to fetchers in general, and then
 * read log() and the folder once the fetch has ended. The last test calls the redaction helpers
 * directly, without a server.
 */
#include <dirent.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "FetcherTestSupport.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Folders.h"
#include "Platform/Net/InputStream.h"

namespace {

class KTMHTTPFetcherLoggingTest : public FetcherTest {
 protected:
  // The switches are static and outlive a test, so they are put back here: logging off, files on.
  // Otherwise the test that expects logging to be off would depend on which test ran before it.
  void TearDown() override {
    KTMHTTPFetcher::setLoggingEnabled(false);
    KTMHTTPFetcher::setLoggingToFileEnabled(true);
    FetcherTest::TearDown();
  }
  // Every file under `folder`, read whole.
  static std::string everything(const std::string& folder) {
    std::string out;
    DIR* dir = ::opendir(folder.c_str());
    // A missing folder reads as "", just like an empty one. A search for secrets in that would
    // pass without having looked at anything, so the callers that search for them first assert
    // that the folder or the text is there.
    if (!dir) return out;
    while (dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      // Following "." would read the same folder again without end, and ".." would climb out of
      // it.
      if (name == "." || name == "..") continue;
      const std::string path = folder + "/" + name;
      if (plat::files::isFolder(path)) {
        out += everything(path);
      } else {
        // The newline keeps the end of one file from running into the start of the next and
        // forming a match that neither holds. It also means that even an empty or unreadable file
        // leaves a trace in the result.
        out += plat::files::readTextFile(path).value_or("") + "\n";
      }
    }
    ::closedir(dir);
    return out;
  }
};

// Each value is planted in one kind of place, so the one named in a failure tells which path let
// it through.
constexpr const char* kSecrets[] = {"AT-secret", "RT-secret", "CS-secret", "PW-secret", "CODE-secret",
                                    "ASSERT-secret", "ID-secret", "COOKIE-secret", "SETCOOKIE-secret", "QUERY-secret",
                                    "BEARER-secret"};

TEST_F(KTMHTTPFetcherLoggingTest, OffByDefaultAndNothingWritten) {
  rellix::test::ScriptServer server;
  server.script("/x", R"([{"status": 200, "body": "x"}])");
  auto fetcher = KTMHTTPFetcher::fetcherWithURLString(server.url("/x"));
  fetch(fetcher);
  EXPECT_TRUE(fetcher->log().empty());
  // Both possible homes are checked, so a folder created ahead of any log would be noticed as
  // well.
  EXPECT_FALSE(plat::files::exists(plat::Folders::cachesFolder() + "/KTMHTTPDebugLogs"));
  EXPECT_FALSE(plat::files::exists(plat::Folders::documentsFolder() + "/KTMHTTPDebugLogs"));
}

TEST_F(KTMHTTPFetcherLoggingTest, NoSecretReachesTheLogOrItsFiles) {
  rellix::test::ScriptServer server;
  // The tokens sit beside a number and a nested object, so redaction has to work inside a JSON
  // body that holds more than strings.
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
  // These four come before the search for secrets because an empty log would pass that search.
  // They show that cutting took place and that client_id, the word Bearer and the expires_in
  // number survived it.
  EXPECT_NE(log.find("_snip_"), std::string::npos);
  EXPECT_NE(log.find("visible-id"), std::string::npos);
  EXPECT_NE(log.find("Bearer _snip_"), std::string::npos);
  EXPECT_NE(log.find("\"expires_in\": 3600"), std::string::npos);
  for (const char* secret : kSecrets) EXPECT_EQ(log.find(secret), std::string::npos) << secret;

  // A streamed form body is captured and cut the same way.
  auto streamed = KTMHTTPFetcher::fetcherWithURLString(server.url("/xml"));
  // The body comes from a stream here, so the log can only show it if the bytes are captured while
  // they are sent.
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
  // The process name was set as "Rellix Test"; the space becomes an underscore in file names.
  EXPECT_TRUE(plat::files::exists(folder + "/Rellix_Test_log_newest.html"));
  EXPECT_TRUE(plat::files::isFolder(folder + "/Rellix_Test_log_" + KTMHTTPFetcher::loggingDateStamp()));
}

// Each row is one way a secret used to slip past the redaction; after the
// fetch, neither the fetcher's log text nor any file under the logging
// folder may hold any of the row's secrets.
struct LeakCase {
  const char* name;
  const char* path;          // what the fetcher asks for (query and fragment included)
  const char* script;        // the server's answers for the path without its query
  // Name and value pairs set on the request before the fetch; empty for most rows.
  std::vector<std::pair<std::string, std::string>> requestHeaders;
  // Only the parts that must vanish. In the X-Auth-Token row that is the word after the space, as
  // a leading word may be kept the way "Bearer" is.
  std::vector<std::string> secrets;
  // Null where the row has nothing to check for.
  const char* mustShow = nullptr;  // a harmless part that stays readable
  const char* formBody = nullptr;  // posted as a form when given
};

TEST_F(KTMHTTPFetcherLoggingTest, SecretsNeverReachAnyFileWritten) {
  // Rows leave out trailing members, which then stay null. The script-call row needs the R"x(
  // delimiter because its body contains a closing parenthesis followed by a quote, which would end
  // a plain raw string early.
  const std::vector<LeakCase> cases = {
      {"each of two Set-Cookie fields", "/cookies",
       R"([{"status": 200, "headers": [["Set-Cookie", "a=SC1-secret; Path=/"], ["Set-Cookie", "b=SC2-secret; Path=/; Secure"]], "body": "ok"}])",
       {}, {"SC1-secret", "SC2-secret"}, "Path=/"},
      {"failed fetch with a token in its query", "/closed?access_token=ERRQ-secret&alt=json",
       R"([{"close": true}])", {}, {"ERRQ-secret"}, "alt=json"},
      {"failed fetch with an API key in its query", "/closed?key=ERRK-secret&client_secret=ERRS-secret",
       R"([{"close": true}])", {}, {"ERRK-secret", "ERRS-secret"}},
      {"status error whose body holds a token", "/denied",
       R"([{"status": 401, "headers": [["Content-Type", "application/json"]], "body": "{\"error\": \"x\", \"access_token\": \"ERRB-secret\"}"}])",
       {}, {"ERRB-secret"}},
      {"token answer as text/javascript", "/token",
       R"([{"status": 200, "headers": [["Content-Type", "text/javascript"]], "body": "{\"access_token\": \"JS-secret\", \"token_type\": \"Bearer\"}"}])",
       {}, {"JS-secret"}, "token_type"},
      {"token answer as text/plain", "/token",
       R"([{"status": 200, "headers": [["Content-Type", "text/plain"]], "body": "{\"refresh_token\": \"TXT-secret\"}"}])",
       {}, {"TXT-secret"}},
      {"token answer as application/vnd.api+json", "/token",
       R"([{"status": 200, "headers": [["Content-Type", "application/vnd.api+json"]], "body": "[{\"id_token\": \"VND-secret\"}]"}])",
       {}, {"VND-secret"}},
      {"token answer without a type", "/token",
       R"([{"status": 200, "body": "  {\"access_token\": \"NOTYPE-secret\"}"}])", {}, {"NOTYPE-secret"}},
      {"token answer with a number the parser refuses", "/token",
       R"([{"status": 200, "headers": [["Content-Type", "application/json"]], "body": "{\"access_token\": \"HUGE-secret\", \"expires_in\": 1e999}"}])",
       {}, {"HUGE-secret"}},
      {"token answer with a lone surrogate escape", "/token",
       R"([{"status": 200, "headers": [["Content-Type", "application/json"]], "body": "{\"access_token\": \"SURR-secret\", \"n\": \"\\ud800\"}"}])",
       {}, {"SURR-secret"}},
      {"token answer wrapped in a script call", "/token",
       R"x([{"status": 200, "headers": [["Content-Type", "text/javascript"]], "body": "cb({\"access_token\": \"JSONP-secret\"})"}])x",
       {}, {"JSONP-secret"}},
      {"fragment of a redirect and of the next request", "/hop",
       R"([{"status": 302, "headers": [["Location", "/landed#access_token=FRAG-secret&state=visible-state"]], "body": ""}])",
       {}, {"FRAG-secret"}, "visible-state"},
      {"relative Location with a token in its query", "/hop2",
       R"([{"status": 302, "headers": [["Location", "/landed?code=RELQ-secret"]], "body": ""}])", {}, {"RELQ-secret"}},
      {"API-key and token headers", "/plain", R"([{"status": 200, "body": "ok"}])",
       {{"X-Api-Key", "HK1-secret"},
        {"X-Goog-Api-Key", "HK2-secret"},
        {"X-Auth-Token", "HK3 secret-HK3"},
        {"Private-Token", "HK4-secret"},
        {"apikey", "HK5-secret"},
        {"Key", "HK6-secret"},
        {"X-Accept", "visible-header"}},
       {"HK1-secret", "HK2-secret", "secret-HK3", "HK4-secret", "HK5-secret", "HK6-secret"}, "visible-header"},
      {"form body with percent-encoded names", "/form", R"([{"status": 200, "body": "ok"}])", {},
       {"PCT1-secret", "PCT2-secret"}, "visible-pct",
       "access%5Ftoken=PCT1-secret&client%5fsecret=PCT2-secret&x=visible-pct"},
      {"form body with ';' separators", "/form", R"([{"status": 200, "body": "ok"}])", {},
       {"SEMI1-secret", "SEMI2-secret"}, "visible-semi",
       "a=visible-semi;refresh_token=SEMI1-secret;password=SEMI2-secret"},
      {"signed storage URL", "/bucket/o?X-Amz-Credential=CRED-secret&X-Amz-Signature=SIG-secret&X-Goog-Signature=GSIG-secret&X-Amz-Expires=900",
       R"([{"status": 200, "body": "ok"}])", {}, {"CRED-secret", "SIG-secret", "GSIG-secret"}, "X-Amz-Expires=900"},
      {"fragment without a name", "/bare#BAREFRAG-secret", R"([{"status": 200, "body": "ok"}])", {},
       {"BAREFRAG-secret"}},
      {"redirect to a fragment without a name", "/hop3",
       R"([{"status": 302, "headers": [["Location", "/landed#state=visible-hop&BAREHOP-secret"]], "body": ""}])",
       {}, {"BAREHOP-secret"}, "visible-hop"},
  };
  rellix::test::ScriptServer server;
  // Three rows redirect here, so the target is scripted once, before the loop.
  server.script("/landed", R"([{"status": 200, "body": "landed"}])");
  KTMHTTPFetcher::setLoggingEnabled(true);
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row writes to a folder of its own (leaks-1, leaks-2 and so on), so text left by one row
    // can neither fail nor satisfy another.
    const std::string directory = root_ + "/leaks-" + std::to_string(++n);
    KTMHTTPFetcher::setLoggingDirectory(directory);
    std::string scriptPath = c.path;
    // "/closed?key=..." becomes "/closed". With neither '?' nor '#' in the path, the search gives
    // npos and substr keeps all of it.
    scriptPath = scriptPath.substr(0, scriptPath.find_first_of("?#"));
    // Several rows share a path such as /token, so its answers are set again for each row, before
    // the fetch.
    server.script(scriptPath, c.script);
    auto fetcher = KTMHTTPFetcher::fetcherWithURLString(server.url(c.path));
    for (const auto& [name, value] : c.requestHeaders) fetcher->mutableRequest()->setValue_forHTTPHeaderField(value, name);
    if (c.formBody) {
      fetcher->mutableRequest()->setValue_forHTTPHeaderField("application/x-www-form-urlencoded", "Content-Type");
      fetcher->setPostData(plat::dataFromString(c.formBody));
    }
    auto r = fetch(fetcher);
    // Only an answer is required, not a success: some rows have the server close the connection on
    // purpose, and what gets logged on failure is the point there.
    ASSERT_TRUE(r->called);
    const std::string logs = fetcher->log();
    const std::string files = everything(directory);
    // Without this, a row that logged nothing would pass the searches below.
    ASSERT_FALSE(files.empty());
    for (const auto& secret : c.secrets) {
      EXPECT_EQ(logs.find(secret), std::string::npos) << secret << " in\n" << logs;
      EXPECT_EQ(files.find(secret), std::string::npos) << secret << " in\n" << files;
    }
    // Guards against redaction that simply drops everything: the /hop row, for one, must lose
    // FRAG-secret yet keep visible-state from the same fragment.
    if (c.mustShow) {
      EXPECT_NE(files.find(c.mustShow), std::string::npos) << files;
    }
  }
}

TEST_F(KTMHTTPFetcherLoggingTest, TextOnlyWhenFilesAreOff) {
  rellix::test::ScriptServer server;
  server.script("/x", R"([{"status": 500, "body": "broken"}])");
  KTMHTTPFetcher::setLoggingEnabled(true);
  // Turns off only the files; the fetcher must still collect its log text, including the body of a
  // failed answer.
  KTMHTTPFetcher::setLoggingToFileEnabled(false);
  auto fetcher = KTMHTTPFetcher::fetcherWithURLString(server.url("/x"));
  fetch(fetcher);
  EXPECT_NE(fetcher->log().find("Response: status 500"), std::string::npos);
  EXPECT_NE(fetcher->log().find("broken"), std::string::npos);
  EXPECT_FALSE(plat::files::exists(plat::Folders::cachesFolder() + "/KTMHTTPDebugLogs"));
}

TEST_F(KTMHTTPFetcherLoggingTest, ARunFolderTakenByAnotherProcessGetsASuffix) {
  rellix::test::ScriptServer server;
  server.script("/x", R"([{"status": 200, "body": "x"}])");
  const std::string directory = root_ + "/logs";
  KTMHTTPFetcher::setLoggingDirectory(directory);
  KTMHTTPFetcher::setLoggingProcessName("Two Runs");
  // A fixed stamp makes the run folder's name known in advance, so the next step can occupy it.
  KTMHTTPFetcher::setLoggingDateStamp("1-01_09-00-00AM");
  // Must exist before logging starts, as it plays the folder of another run that began at the same
  // moment.
  ASSERT_TRUE(plat::files::createFolder(directory + "/Two_Runs_log_1-01_09-00-00AM"));
  KTMHTTPFetcher::setLoggingEnabled(true);
  fetch(KTMHTTPFetcher::fetcherWithURLString(server.url("/x")));
  fetch(KTMHTTPFetcher::fetcherWithURLString(server.url("/x")));
  const std::string second = directory + "/Two_Runs_log_1-01_09-00-00AM_2";
  EXPECT_NE(everything(second).find("Request: GET"), std::string::npos);
  // The occupied folder was created above, so "" means it holds no file at all; even an empty one
  // would have added a newline.
  EXPECT_EQ(everything(directory + "/Two_Runs_log_1-01_09-00-00AM"), "");
}

TEST(KTMHTTPFetcherLogTextTest, SnippingAndHeaders) {
  // The cut runs from just after "b=" to the next "&": the 2 is replaced and both markers stay.
  EXPECT_EQ(KTMHTTPFetcher::snipSubstringOfString_betweenStartString_endString(std::string("a=1&b=2&c"), "b=", "&"),
            std::optional<std::string>("a=1&b=_snip_&c"));
  // Without the start string the text comes back unchanged, and below, no string in gives no
  // string out.
  EXPECT_EQ(KTMHTTPFetcher::snipSubstringOfString_betweenStartString_endString(std::string("xyz"), "b=", "&"),
            std::optional<std::string>("xyz"));
  EXPECT_FALSE(KTMHTTPFetcher::snipSubstringOfString_betweenStartString_endString(std::nullopt, "b=", "&"));
  plat::HTTPHeaderFields headers{{"Authorization", "OAuth oauth_token=\"x\""}, {"Accept", "*/*"}, {"Set-Cookie", "k=v; Path=/"}};
  // The lines come out sorted by name, although Authorization was given first. The scheme word,
  // the cookie's name and its attributes stay; only the values are cut.
  EXPECT_EQ(KTMHTTPFetcher::headersStringForDictionary(headers),
            "  Accept: */*\n  Authorization: OAuth _snip_\n  Set-Cookie: k=_snip_; Path=/\n");
  // The user name stays and the password goes; code is cut, keep is not, and the nameless fragment
  // f is cut whole.
  EXPECT_EQ(KTMHTTPFetcher::redactedURLString(plat::URL::URLWithString("https://u:pw@h/p?code=1&keep=2#f")),
            "https://u:_snip_@h/p?code=_snip_&keep=2#_snip_");
  // Pairs split by ';', names percent-encoded, signed-URL names, a bare fragment.
  const std::pair<const char*, const char*> urls[] = {
      {"https://h/p?a=1;token=T;b=2", "https://h/p?a=1;token=_snip_;b=2"},
      {"https://h/p?access%5Ftoken=T&refresh%5ftoken=R", "https://h/p?access%5Ftoken=_snip_&refresh%5ftoken=_snip_"},
      {"https://h/o?X-Amz-Signature=S&x-goog-credential=C&X-Amz-Date=1",
       "https://h/o?X-Amz-Signature=_snip_&x-goog-credential=_snip_&X-Amz-Date=1"},
      {"https://h/cb#ya29.T", "https://h/cb#_snip_"},
      {"https://h/cb#state=s&T", "https://h/cb#state=s&_snip_"},
      {"https://h/p?flag&alt=json", "https://h/p?flag&alt=json"},
  };
  // Names come back spelled as they were given, percent escapes and case included. A part without
  // "=" stays in a query, as flag does, but is cut in a fragment, where it may be a token by
  // itself.
  for (const auto& [in, out] : urls) {
    EXPECT_EQ(KTMHTTPFetcher::redactedURLString(plat::URL::URLWithString(in)), out) << in;
  }
}

}  // namespace
