// The words of the failure lines: which service of the API front end a
// URL belongs to (one host serves them all), and what a result code says.
#include "RellixApp/Source/Demo/FailureText.h"

#include <gtest/gtest.h>

namespace {

// A service is matched on whole path segments: "/chatty" is not "/chat", and "/rpc" counts only as
// the complete path, so "/rpc/more" gives an empty name. A leading "/upload" leaves the service
// unchanged.
TEST(FailureText, TheFrontEndsServicesAreToldApartByPath) {
  const std::pair<const char*, const char*> cases[] = {
      {"/chat/contacts/getselfinfo", "the chat API"},
      {"/upload/chat/conversations/sendchatmessage", "the chat API"},
      {"/tavlos/calls/join", "the call API"},
      {"/rpc", "the social API"},
      {"/upload/rpc", "the social API"},
      {"/oauth2/v1/userinfo", "the sign-in's user-info service"},
      {"/o/oauth2/token", ""},
      {"/chatty", ""},
      {"/rpc/more", ""},
      {"", ""},
  };
  for (const auto& [path, service] : cases) EXPECT_EQ(FailureTextServiceOfPath(path), service) << path;
}

TEST(FailureText, AnUnreachableServiceIsNamedWithItsHostAndPort) {
  // The error carries the URL and the description under separate keys; the failure line takes
  // host, port and service from the first and its bracketed words from the second.
  auto refused = [](const std::string& url) {
    plat::Dictionary info;
    info[plat::kErrorFailingURLStringKey] = plat::Value(url);
    info[plat::kLocalizedDescriptionKey] = plat::Value("Couldn't connect to server");
    return plat::Error(plat::kURLErrorDomain, plat::kURLErrorCannotConnectToHost, info);
  };
  EXPECT_EQ(FailureTextForError(refused("https://127.0.0.1:4000/chat/contacts/getselfinfo")),
            "the chat API at 127.0.0.1:4000 does not answer (Couldn't connect to server)");
  // This path belongs to no named service, so the line falls back to host and port alone.
  EXPECT_EQ(FailureTextForError(refused("https://127.0.0.1:4001/o/oauth2/auth")),
            "nothing answers at 127.0.0.1:4001 (Couldn't connect to server)");
}

TEST(FailureText, ResultCodesAreSaidInWords) {
  const std::string api = "the chat API at h:1";
  // Codes 5 to 9 each have their own wording; 4 gets the sentence that admits no cause is known,
  // with the service's name in its middle instead of at its front.
  const std::pair<int32_t, std::string> cases[] = {
      {5, api + " did not answer in time"},
      {6, api + " could not be reached"},
      {7, api + " says it is not there or not for this account"},
      {8, api + " refused the account's token"},
      {9, api + " refused the request"},
      {4, "it failed, with no answer from " + api + " to say why"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(FailureTextForResultCode(code, api), text) << code;
}

}  // namespace
