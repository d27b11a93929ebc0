#include "Platform/UI/WebPageView.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/UI/ScreenApplication.h"
#include "Platform/UI/InputScript.h"
#include "Platform/UI/Label.h"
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

// A page drawn in blocks: each heading on its own, a preformatted text with
// its lines, one block per paragraph of it (a licences page: every
// library's name a heading over its copyright file).
TEST(WebPageViewTest, HeadingsAndPreformattedTextAreBlocksOfTheirOwn) {
  using Kind = HTMLBlock::Kind;
  const auto blocks = blocksOfHTML(
      "<p>Built with these.</p><h2>libfoo</h2><pre>Copyright 2020\n  Foo &amp; Co\n\nGPL <b>2</b>\n</pre>"
      "<h2 class=x>libbar</h2><pre>MIT</pre>after");
  std::vector<std::pair<Kind, std::string>> got;
  for (const auto& b : blocks) got.emplace_back(b.kind, b.text);
  EXPECT_EQ(got, (std::vector<std::pair<Kind, std::string>>{{Kind::Text, "Built with these."},
                                                             {Kind::Heading, "libfoo"},
                                                             {Kind::Preformatted, "Copyright 2020\n  Foo & Co"},
                                                             {Kind::Preformatted, "GPL 2"},
                                                             {Kind::Heading, "libbar"},
                                                             {Kind::Preformatted, "MIT"},
                                                             {Kind::Text, "after"}}));
  // A page without either is the one text block it always was.
  const auto plain = blocksOfHTML("<p>Hello <b>you</b></p><p>Second</p>");
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0].text, "Hello you\nSecond");

  // Drawn: the heading in bold, apart from the text under it.
  ScopedVirtualClock clock;
  ScreenApplication::sharedApplication()->resetForTesting();
  auto window = Window::windowWithFrame(RectMake(0, 0, 320, 480));
  window->makeKeyAndVisible();
  auto web = WebPageView::webPageViewWithFrame(window->bounds());
  window->addSubview(web);
  web->loadHTMLString_baseURL("<h2>libfoo</h2><pre>Copyright 2020\nFoo</pre>", URL::URLWithString("file:///l.html"));
  InputScript(window).advance(0.1);
  std::vector<std::shared_ptr<Label>> labels;
  for (const auto& v : web->subviews())
    if (auto l = std::dynamic_pointer_cast<Label>(v)) labels.push_back(l);
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_EQ(labels[0]->text(), "libfoo");
  EXPECT_EQ(labels[1]->text(), "Copyright 2020\nFoo");
  EXPECT_TRUE(labels[0]->font()->isBold());
  EXPECT_FALSE(labels[1]->font()->isBold());
  EXPECT_LT(labels[0]->frame().maxY(), labels[1]->frame().minY());
}

// A long page shows its first screens at once and fills in the rest over
// the next turns of the main queue; a page loaded meanwhile is not mixed
// with the old one's rest.
TEST(WebPageViewTest, ALongPageShowsAtOnceAndFillsInTurns) {
  ScopedVirtualClock clock;
  ScreenApplication::sharedApplication()->resetForTesting();
  auto window = Window::windowWithFrame(RectMake(0, 0, 320, 480));
  window->makeKeyAndVisible();
  auto web = WebPageView::webPageViewWithFrame(window->bounds());
  window->addSubview(web);
  std::string html;
  constexpr int kLibraries = 200;
  for (int i = 0; i < kLibraries; ++i) html += "<h2>lib" + std::to_string(i) + "</h2><pre>Copyright " + std::to_string(i) + "</pre>";
  auto labels = [&] {
    size_t n = 0;
    for (const auto& v : web->subviews()) n += std::dynamic_pointer_cast<Label>(v) ? 1 : 0;
    return n;
  };
  web->loadHTMLString_baseURL(html, URL::URLWithString("file:///licenses.html"));
  // The load answers on the main queue; drawing the first part is one turn.
  for (int turn = 0; turn < 100 && labels() == 0; ++turn) pumpMainQueue();
  const size_t first = labels();
  EXPECT_GT(first, 0u);
  EXPECT_LT(first, 2u * kLibraries) << "not all at once";
  EXPECT_GT(web->contentSize().height, web->bounds().size.height) << "the first part fills more than a screen";
  pumpMainQueueUntilIdle();
  EXPECT_EQ(labels(), 2u * kLibraries);
  const float whole = web->contentSize().height;
  // Another page while the first is still being filled: only its own.
  web->loadHTMLString_baseURL(html, URL::URLWithString("file:///licenses.html"));
  for (int turn = 0; turn < 100 && labels() == 2u * kLibraries; ++turn) pumpMainQueue();
  web->loadHTMLString_baseURL("<p>Short</p>", URL::URLWithString("file:///short.html"));
  pumpMainQueueUntilIdle();
  EXPECT_EQ(labels(), 1u);
  EXPECT_LT(web->contentSize().height, whole);
}

// What each form control says, as a table: a label around the input or
// naming its id, a placeholder when there is no label, a <button>'s own
// text (never its value).
TEST(WebPageViewTest, FormControlsSayWhatTheirPageSays) {
  struct Case {
    const char* html;
    std::map<std::string, std::string> labels;
    std::map<std::pair<std::string, std::string>, std::string> buttons;
  } cases[] = {
      {"<form><label>E-mail <input type='email' name='Email' id='Email'></label>"
       "<label>Password <input type='password' name='Passwd'></label>"
       "<button type='submit' name='signIn' value='1'>Sign in</button>"
       "<button type='submit' name='deny' value='1'>Cancel</button></form>",
       {{"Email", "E-mail"}, {"Passwd", "Password"}},
       {{{"signIn", "1"}, "Sign in"}, {{"deny", "1"}, "Cancel"}}},
      {"<form><label for='u'>Your <b>name</b></label><input id='u' name='user'>"
       "<input name='code' placeholder='Code from the letter'><button name='go'> Next &amp; last </button></form>",
       {{"user", "Your name"}, {"code", "Code from the letter"}},
       {{{"go", ""}, "Next & last"}}},
      {"<form><label>Unclosed <input name='a'>", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.html);
    const FormControlTexts texts = formControlTextsOfHTML(c.html);
    EXPECT_EQ(texts.inputLabels, c.labels);
    EXPECT_EQ(texts.buttonTexts, c.buttons);
  }
  EXPECT_EQ(textOfHTML(htmlWithoutForms("<p>Before</p><form><label>E-mail <input name='e'></label></form>After")),
            "Before\nAfter");
}

// The stand-ins' sign-in page drawn: each field under its own label, the
// buttons with their text, and the labels not run together as page text.
TEST(WebPageViewTest, ASignInFormShowsItsLabelsAndButtonTexts) {
  ScopedVirtualClock clock;
  ScreenApplication::sharedApplication()->resetForTesting();
  auto window = Window::windowWithFrame(RectMake(0, 0, 320, 480));
  window->makeKeyAndVisible();
  auto web = WebPageView::webPageViewWithFrame(window->bounds());
  window->addSubview(web);
  web->loadHTMLString_baseURL(
      "<html><body><h1>Sign in</h1><form method='post' action='https://id.example/login'>"
      "<label>E-mail <input type='email' name='Email' id='Email' value=''></label>"
      "<label>Password <input type='password' name='Passwd'></label>"
      "<button type='submit' name='signIn' value='1'>Sign in</button>"
      "<button type='submit' name='deny' value='1'>Cancel</button></form></body></html>",
      URL::URLWithString("https://id.example/"));
  InputScript(window).advance(0.1);
  EXPECT_EQ(web->shownText(), "Sign in") << "the form's labels are not page text";
  const auto buttons = web->submitButtons(0);
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_EQ(buttons[0]->currentTitle(), "Sign in");
  EXPECT_EQ(buttons[1]->currentTitle(), "Cancel");
  for (const auto& [name, text] : std::vector<std::pair<std::string, std::string>>{{"Email", "E-mail"}, {"Passwd", "Password"}}) {
    SCOPED_TRACE(name);
    auto field = web->fieldNamed(0, name);
    ASSERT_TRUE(field);
    std::shared_ptr<Label> label;
    for (const auto& v : web->subviews())
      if (auto l = std::dynamic_pointer_cast<Label>(v); l && l->text() == text) label = l;
    ASSERT_TRUE(label) << "no label reads " << text;
    EXPECT_LE(label->frame().maxY(), field->frame().minY()) << "the label stands above its field";
    EXPECT_GT(label->frame().minY(), field->frame().minY() - 40) << "and next to it";
  }
}

// A page that finished loading before its view had a width (a page made
// and filled before it was laid out) is drawn again at the width it gets,
// and what was typed stays.
TEST(WebPageViewTest, APageLoadedBeforeItsWidthIsDrawnAgainAtIt) {
  ScopedVirtualClock clock;
  ScreenApplication::sharedApplication()->resetForTesting();
  auto window = Window::windowWithFrame(RectMake(0, 0, 320, 480));
  window->makeKeyAndVisible();
  auto web = WebPageView::webPageViewWithFrame(Rect{});
  window->addSubview(web);
  web->loadHTMLString_baseURL("<form><label>E-mail <input name='Email'></label><button name='go'>Next</button></form>",
                              URL::URLWithString("https://id.example/"));
  InputScript(window).advance(0.1);
  ASSERT_TRUE(web->fieldNamed(0, "Email"));
  web->fieldNamed(0, "Email")->setText("me@example.test");
  web->setFrame(window->bounds());
  window->layoutIfNeeded();
  auto field = web->fieldNamed(0, "Email");
  ASSERT_TRUE(field);
  EXPECT_GT(field->frame().size.width, 280) << "the field keeps the width it was drawn at";
  EXPECT_EQ(field->text(), "me@example.test");
  ASSERT_EQ(web->submitButtons(0).size(), 1u);
  EXPECT_GT(web->submitButtons(0)[0]->frame().size.width, 280);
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

// Where an element with an id stands, as a table: nested elements of its
// kind, an empty element, an element never closed, ids compared exactly
// and only as the id attribute.
TEST(WebPageViewTest, ElementsAreFoundByTheirIds) {
  struct Case {
    const char* html;
    const char* id;
    const char* element;  // the text of the range, or null for none
  } cases[] = {
      {"<p>a</p><div id='bar'>x<div>y</div>z</div><p>b</p>", "bar", "<div id='bar'>x<div>y</div>z</div>"},
      {"<DIV ID=\"bar\">x</DIV>", "bar", "<DIV ID=\"bar\">x</DIV>"},
      {"<form><input id='e' name='e'>after</form>", "e", "<input id='e' name='e'>"},
      {"<span id='s'/>rest", "s", "<span id='s'/>"},
      {"<div id='open'>never closed", "open", "<div id='open'>never closed"},
      {"<div id='Bar'>x</div>", "bar", nullptr},
      {"<div data-id='bar'>x</div>", "bar", nullptr},
      {"<div id='bar2'>x</div>", "bar", nullptr},
      {"<!-- id='bar' --><p>x</p>", "bar", nullptr},
      {"<div id='bar'>x</div>", "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    const std::string html = c.html;
    const auto range = elementRangeWithId(html, c.id);
    if (!c.element) {
      EXPECT_FALSE(range);
      continue;
    }
    ASSERT_TRUE(range);
    EXPECT_EQ(html.substr(range->first, range->second - range->first), c.element);
  }
}

// A page's toolbar hidden by its id: its text and its form are no longer
// drawn, the other form keeps its number and what was typed in it, an id
// the page does not have changes nothing, and the next page shows all.
TEST(WebPageViewTest, AnElementHiddenByItsIdIsLeftOutOfThePage) {
  ScopedVirtualClock clock;
  ScreenApplication::sharedApplication()->resetForTesting();
  auto window = Window::windowWithFrame(RectMake(0, 0, 320, 480));
  window->makeKeyAndVisible();
  auto web = WebPageView::webPageViewWithFrame(window->bounds());
  window->addSubview(web);
  const std::string page =
      "<html><body><div id='oob-toolbar'><p>Back to the app</p><div><p>Help</p></div>"
      "<form action='/close'><button name='close' value='1'>Close</button></form></div>"
      "<h1>Join the network</h1><form method='post' action='/join'><input name='name'>"
      "<button name='join' value='1'>Join</button></form><p>Footer</p></body></html>";
  web->loadHTMLString_baseURL(page, URL::URLWithString("https://m.example/"));
  InputScript(window).advance(0.1);
  EXPECT_EQ(web->shownText(), "Back to the app\nHelp\nJoin the network\nFooter");
  ASSERT_EQ(web->submitButtons(0).size(), 1u);
  ASSERT_TRUE(web->fieldNamed(1, "name"));
  web->fieldNamed(1, "name")->setText("Ann");

  EXPECT_FALSE(web->hideElementWithId("no-such-element"));
  EXPECT_EQ(web->shownText(), "Back to the app\nHelp\nJoin the network\nFooter");
  EXPECT_TRUE(web->hideElementWithId("oob-toolbar"));
  EXPECT_EQ(web->shownText(), "Join the network\nFooter");
  EXPECT_TRUE(web->submitButtons(0).empty()) << "the toolbar's form is hidden with it";
  for (const auto& v : web->subviews()) {
    if (auto b = std::dynamic_pointer_cast<Button>(v)) {
      EXPECT_NE(b->currentTitle(), "Close");
    }
  }
  ASSERT_EQ(web->submitButtons(1).size(), 1u);
  EXPECT_EQ(web->submitButtons(1)[0]->currentTitle(), "Join");
  ASSERT_TRUE(web->fieldNamed(1, "name"));
  EXPECT_EQ(web->fieldNamed(1, "name")->text(), "Ann") << "what was typed stays";
  EXPECT_TRUE(web->hideElementWithId("oob-toolbar")) << "hiding again is harmless";
  EXPECT_EQ(web->shownText(), "Join the network\nFooter");

  web->loadHTMLString_baseURL(page, URL::URLWithString("https://m.example/next"));
  InputScript(window).advance(0.1);
  EXPECT_EQ(web->shownText(), "Back to the app\nHelp\nJoin the network\nFooter") << "a new page shows all of itself";
  EXPECT_EQ(web->submitButtons(0).size(), 1u);
  pumpMainQueueUntilIdle();
  ScreenApplication::sharedApplication()->resetForTesting();
}

}  // namespace
}  // namespace plat
