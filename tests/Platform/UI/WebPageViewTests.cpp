#include "Platform/UI/WebPageView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/UI/ScreenApplication.h"
#include "Platform/UI/InputScript.h"
#include "Platform/UI/Window.h"

namespace plat {
namespace {

TEST(WebPageViewTest, TextOfPagesAsATable) {
  struct Case {
    const char* html;
    const char* text;
  } cases[] = {
      {"<p>Hello <b>you</b></p><p>Second</p>", "Hello you\nSecond"},
      {"<head><title>T</title><style>p{}</style></head><body>Body&nbsp;text &amp; more</body>", "Body text & more"},
      {"<script>var x = '<p>';</script>Shown<br>next", "Shown\nnext"},
      {"  lots   of\n\n blanks ", "lots of blanks"},
  };
  for (const auto& c : cases) EXPECT_EQ(textOfHTML(c.html), c.text) << c.html;
}

struct Asked : WebViewDelegate {
  std::vector<std::string> bodies;
  int finished = 0;
  bool webView_shouldStartLoadWithRequest_navigationType(WebView&, const URLRequest& r, WebViewNavigationType t) override {
    if (t == WebViewNavigationType::FormSubmitted && r.HTTPBody()) bodies.emplace_back(r.HTTPBody()->begin(), r.HTTPBody()->end());
    return t != WebViewNavigationType::FormSubmitted;  // nowhere to go in a test
  }
  void webViewDidFinishLoad(WebView&) override { ++finished; }
};

// A sign-in page drawn: its text, its visible inputs as fields (the
// password hidden, the hidden input not shown), and a button that submits
// what was typed.
TEST(WebPageViewTest, FormsBecomeFieldsThatSubmitWhatWasTyped) {
  ScopedVirtualClock clock;
  ScreenApplication::sharedApplication()->resetForTesting();
  auto window = Window::windowWithFrame(RectMake(0, 0, 320, 480));
  window->makeKeyAndVisible();
  auto web = WebPageView::webPageViewWithFrame(window->bounds());
  window->addSubview(web);
  auto asked = std::make_shared<Asked>();
  web->setDelegate(asked);
  web->loadHTMLString_baseURL(
      "<html><body><h1>Sign in</h1><p>Use your account.</p>"
      "<form method='post' action='https://id.example/login'>"
      "<input type='hidden' name='csrf' value='t0k'>"
      "<input type='email' name='email'><input type='password' name='password'>"
      "<input type='submit' name='go' value='Next'></form></body></html>",
      URL::URLWithString("https://id.example/"));
  InputScript script(window);
  script.advance(0.1);
  EXPECT_EQ(asked->finished, 1);
  EXPECT_EQ(web->shownText(), "Sign in\nUse your account.");
  EXPECT_FALSE(web->fieldNamed(0, "csrf"));
  auto email = web->fieldNamed(0, "email"), password = web->fieldNamed(0, "password");
  ASSERT_TRUE(email && password);
  EXPECT_FALSE(email->isSecureTextEntry());
  EXPECT_TRUE(password->isSecureTextEntry());
  ASSERT_EQ(web->submitButtons(0).size(), 1u);
  EXPECT_EQ(web->submitButtons(0)[0]->currentTitle(), "Next");
  window->layoutIfNeeded();
  auto tapOn = [&](const std::shared_ptr<View>& v) {
    const Rect r = v->convertRect_toView(v->bounds(), nullptr);
    script.tap(Point{r.midX(), r.midY()});
  };
  tapOn(email);
  script.type("ann@example.org");
  tapOn(password);
  script.type("s3cret");
  tapOn(web->submitButtons(0)[0]);
  ASSERT_EQ(asked->bodies.size(), 1u);
  const std::string& body = asked->bodies[0];
  EXPECT_NE(body.find("csrf=t0k"), std::string::npos) << body;
  EXPECT_NE(body.find("email=ann%40example.org"), std::string::npos) << body;
  EXPECT_NE(body.find("password=s3cret"), std::string::npos) << body;
  EXPECT_NE(body.find("go=Next"), std::string::npos) << body;
  pumpMainQueueUntilIdle();
  ScreenApplication::sharedApplication()->resetForTesting();
}

}  // namespace
}  // namespace plat
