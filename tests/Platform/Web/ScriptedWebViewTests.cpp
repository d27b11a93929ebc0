/*
 * Drives a ScriptedWebView through the sign-in pages of StandinServers and checks what the view
 * and its delegate report. The fixture sets a Recorder as the delegate, which logs each request it
 * is asked about, counts the outcomes and can refuse a URL. Loads complete while the main queue is
 * pumped, so a test starts a load, pumps through waitForLoads and only then reads results. Load
 * counts add up over a test, so each wait names the total so far.
 */
#include <gtest/gtest.h>

#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Foundation/PercentEncoding.h"
#include "Platform/Net/HTTPCookieStorage.h"
#include "Platform/Web/ScriptedWebView.h"
#include "tests/Toolbox/StandinServers.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/TemporaryHome.h"

namespace {

class Recorder : public plat::WebViewDelegate {
 public:
  bool webView_shouldStartLoadWithRequest_navigationType(plat::WebView&, const plat::URLRequest& request,
                                                         plat::WebViewNavigationType type) override {
    asked.push_back(request.url().absoluteString());
    types.push_back(type);
    // Refuses by prefix, so a callback matches whatever query follows it. The empty check comes
    // first because an empty prefix matches at position 0 of any URL and would refuse every load.
    return refuse.empty() || request.url().absoluteString().rfind(refuse, 0) != 0;
  }
  void webViewDidStartLoad(plat::WebView&) override { ++started; }
  void webViewDidFinishLoad(plat::WebView&) override { ++finished; }
  void webView_didFailLoadWithError(plat::WebView&, const plat::Error& e) override {
    ++failed;
    error = e;
  }
  std::vector<std::string> asked;
  std::vector<plat::WebViewNavigationType> types;
  std::string refuse;
  int started = 0, finished = 0, failed = 0;
  // Empty until a load fails, so check failed before dereferencing it.
  std::optional<plat::Error> error;
};

class ScriptedWebViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RELLIX_REQUIRE_PEER("standins");
    servers_ = std::make_unique<StandinServers>();
    servers_->addAccount("ann@example.com", "secret");
    view_ = plat::ScriptedWebView::webView();
    view_->setDelegate(recorder_);
  }
  void TearDown() override {
    // The fixture lets go of the view first, then runs what is still queued while the servers
    // exist, and destroys the servers last.
    view_.reset();
    plat::pumpMainQueueUntilIdle();
    servers_.reset();
  }
  // Failures count as well as finishes, so a refused redirect also ends the wait.
  bool waitForLoads(int n) {
    return plat::pumpMainQueueUntil([&] { return recorder_->finished + recorder_->failed >= n; });
  }

  // Declared first, so it is built before the other members and destroyed after them.
  rellix::test::TemporaryHome home_{"web-home"};
  std::unique_ptr<StandinServers> servers_;
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
  std::shared_ptr<plat::ScriptedWebView> view_;
};

TEST_F(ScriptedWebViewTest, FormsTitlesAndCookies) {
  const std::string page = servers_->oauth("authorizationUrl") + "?client_id=" + plat::formURLEncode(kRellixOAuthClientID);
  view_->loadRequest(plat::URLRequest(plat::URL::URLWithString(page)));
  ASSERT_TRUE(waitForLoads(1));
  EXPECT_EQ(view_->stringByEvaluatingJavaScriptFromString("document.title"), "Sign in");
  auto forms = view_->forms();
  ASSERT_EQ(forms.size(), 1u);
  EXPECT_EQ(forms[0].method, "POST");
  ASSERT_TRUE(view_->submitForm_values_button(0, {{"Email", "ann@example.com"}, {"Passwd", "secret"}}, "signIn"));
  ASSERT_TRUE(waitForLoads(2));
  EXPECT_EQ(view_->title(), "Signed in");
  EXPECT_EQ(recorder_->types.back(), plat::WebViewNavigationType::FormSubmitted);
  EXPECT_TRUE(view_->canGoBack());
  bool found = false;
  for (const auto& c : plat::HTTPCookieStorage::sharedHTTPCookieStorage()->cookiesForURL(plat::URL::URLWithString(page)))
    found = found || (c.name() == "oauth_code" && c.isSecure() && c.isHTTPOnly());
  EXPECT_TRUE(found);
}

TEST_F(ScriptedWebViewTest, RedirectsAskTheDelegate) {
  const std::string callback = "http://127.0.0.1:9/callback";
  const std::string page = servers_->oauth("classicAuthorizationUrl") + "?client_id=" +
                           plat::formURLEncode(kRellixOAuthClientID) + "&redirect_uri=" + plat::formURLEncode(callback);
  // The redirect is refused before it loads, so nothing has to listen at this address; the refusal
  // arrives as a failed load.
  recorder_->refuse = callback;
  view_->loadRequest(plat::URLRequest(plat::URL::URLWithString(page)));
  ASSERT_TRUE(waitForLoads(1));
  ASSERT_TRUE(view_->submitForm_values_button(0, {{"Email", "ann@example.com"}, {"Passwd", "secret"}}, "signIn"));
  ASSERT_TRUE(waitForLoads(2));
  ASSERT_EQ(recorder_->failed, 1);
  EXPECT_EQ(recorder_->error->code(), plat::kURLErrorCancelled);
  // The code differs between runs, so only the part before it is compared.
  EXPECT_EQ(recorder_->asked.back().rfind(callback + "?code=", 0), 0u) << recorder_->asked.back();

  // HTML given as text loads on the next turn and has no request.
  view_->loadHTMLString_baseURL("<html><body>hello</body></html>", std::nullopt);
  ASSERT_TRUE(waitForLoads(3));
  EXPECT_FALSE(view_->request());
}

}  // namespace
