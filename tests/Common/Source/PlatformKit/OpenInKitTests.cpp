// The open-in kit: apps and their scheme mappings from apps-list records,
// x-callback URLs both ways, and the menu the controller builds and what
// its buttons open, against a platform that opens the schemes a test names.
#include <gtest/gtest.h>

#include <set>

#include "Common/Source/KRCBundleUtilities.h"
#include "Common/Source/PlatformKit/KIPOpenInAppController.h"
#include "Common/Source/PlatformKit/OpenInLumetController.h"

namespace {

// Stands in for the device. A URL can be opened exactly when its lower-cased scheme is in
// openable, so a test installs or removes an app by editing that set. An address passed to openURL
// is recorded in opened even when the answer is false.
class FakePlatform : public KIPOpenInPlatform {
 public:
  bool canOpenURL(const plat::URL& url) const override { return openable.count(KIPLowercaseScheme(url.scheme())) > 0; }
  bool openURL(const plat::URL& url) override {
    opened.push_back(url.absoluteString());
    return canOpenURL(url);
  }
  // Entries must be lower case, since only the URL's side of the comparison is folded.
  std::set<std::string> openable;
  std::vector<std::string> opened;
};

// Records what the controller asks to have shown and never answers by itself. A press is played by
// calling actionSheet_clickedButtonAtIndex on the controller.
class FakeMenu : public KIPOpenInMenu {
 public:
  // Keeps the latest content only, while shown counts the calls, so a test can tell a new menu
  // from one left over from an earlier step.
  void show(const std::string& t, const std::vector<std::string>& b, int32_t cancel) override {
    title = t;
    buttons = b;
    cancelIndex = cancel;
    ++shown;
  }
  void dismiss() override { ++dismissed; }
  void showError(const std::string&, const std::string& message, const std::string&) override { errors.push_back(message); }
  std::string title;
  std::vector<std::string> buttons;
  int32_t cancelIndex = -1;
  int shown = 0, dismissed = 0;
  std::vector<std::string> errors;
};

plat::Value str(const char* s) { return plat::Value(std::string(s)); }

// A key given twice keeps its later value, because the entries are assigned one after another.
plat::Dictionary mapping(std::initializer_list<std::pair<const char*, plat::Value>> values) {
  plat::Dictionary d;
  for (const auto& [k, v] : values) d[k] = v;
  return d;
}

// Builds one apps-list record. The optional keys are left out when not asked for, not written as
// false or empty, so the parser meets records with the key absent.
plat::Dictionary app(const char* name, int priority, plat::Array mappings, bool system = false, const char* store = nullptr,
                     plat::Array tags = {}) {
  plat::Dictionary d{{"AppName", str(name)}, {"AppPriority", plat::Value(int64_t{priority})}, {"Mapping", plat::Value(mappings)}};
  if (system) d["IsSystemApp"] = plat::Value(true);
  if (store) d["StoreID"] = str(store);
  if (!tags.empty()) d["Tags"] = plat::Value(tags);
  return d;
}

plat::URL url(const char* text) { return plat::URL::URLWithString(text); }

TEST(KIPApp, MappingsTurnURLsIntoTheAppsOwn) {
  auto platform = std::make_shared<FakePlatform>();
  auto maps = KIPApp::initWithDictionary_tldList_factoryDelegate(
      app("Maps", 1,
          {plat::Value(mapping({{"SourceScheme", str("HTTP https")},
                                {"SourcePattern", str("^https?://maps\\.$TLD$/(.*)$")},
                                {"DestinationPattern", str("maps://?q=$1")}})),
           plat::Value(mapping({{"SourceScheme", str("geo")}, {"DestinationScheme", str("maps")}}))}),
      {"com", "co\\.uk"}, nullptr, platform);
  // Asserted because everything below dereferences the result, and the factory gives null for a
  // record it refuses, as the last check of this test shows.
  ASSERT_TRUE(maps);
  // One record, two schemes, lower-cased; the TLD list inserted as pattern text.
  ASSERT_EQ(maps->schemesMapping().count("http"), 1u);
  ASSERT_EQ(maps->schemesMapping().count("https"), 1u);
  EXPECT_EQ(maps->schemesMapping().at("http").front()->sourcePattern(), "^https?://maps\\.(?:(?:com)|(?:co\\.uk))/(.*)$");
  // An empty string on the right stands for no URL. The geo row uses the second mapping, which has
  // a destination scheme but no pattern: the scheme is swapped and the rest kept.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"https://maps.co.uk/Paris", "maps://?q=Paris"},
      {"HTTP://MAPS.COM/x", "maps://?q=x"},  // the scheme's case does not matter
      {"https://example.com/", ""},          // no match: the pattern mapping is skipped
      {"geo:1,2", "maps:1,2"},
      {"maps://already", "maps://already"},  // its own scheme comes back unchanged
      {"ftp://x", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(maps->appURLforURL(url(in)).absoluteString(), out) << in;
  // The set holds destination schemes, not source ones: http, https and geo are absent, and maps,
  // reached by both mappings, appears once.
  EXPECT_EQ(maps->registeredSchemes(), (std::set<std::string>{"maps"}));

  // The whole URL as a parameter, escaped.
  auto reader = KIPApp::initWithDictionary_tldList_factoryDelegate(
      app("Reader", 1,
          {plat::Value(mapping({{"SourceScheme", str("https")}, {"DestinationScheme", str("reader")},
                                {"DestinationURLParameter", str("u")}}))}),
      {}, nullptr, platform);
  // The source URL becomes a single query value, so its own separators must be escaped. A bare &
  // would end u early and turn d into a parameter of its own.
  EXPECT_EQ(reader->appURLforURL(url("https://h/a?b=c&d")).absoluteString(), "reader://?u=https%3A%2F%2Fh%2Fa%3Fb%3Dc%26d");

  // A system app takes any URL as it is, and is installed.
  auto system = KIPApp::initWithDictionary_tldList_factoryDelegate(app("Safari", 0, {}, true), {}, nullptr, platform);
  // The platform can open nothing at this point and the record has no mapping, so both answers
  // rest on the IsSystemApp flag.
  EXPECT_EQ(system->appURLforURL(url("gopher://x")).absoluteString(), "gopher://x");
  EXPECT_TRUE(system->isInstalled());
  // No name, no app.
  EXPECT_FALSE(KIPApp::initWithDictionary_tldList_factoryDelegate({{"AppName", plat::Value(int64_t{3})}}, {}, nullptr, platform));
}

TEST(KIPApp, AnXCallbackOnlyAppIsInstalledByItsCallbackSchemeAlone) {
  auto platform = std::make_shared<FakePlatform>();
  // The mapping names no destination scheme, only this callback record. That leaves
  // registeredSchemes empty and lumet-x as the one scheme that can show the app is installed.
  plat::Dictionary x{{"x-Scheme", str("lumet-x")}, {"x-Action", str("open")}, {"x-ParameterName", str("url")}};
  auto lumet = KIPApp::initWithDictionary_tldList_factoryDelegate(
      app("Lumet", 1, {plat::Value(mapping({{"SourceScheme", str("https")}, {"x-callback-url", plat::Value(x)}}))}), {},
      nullptr, platform);
  EXPECT_FALSE(lumet->isInstalled());
  // The app object stays the same and only the platform's answer changes, so isInstalled has to
  // ask again and not keep its first result.
  platform->openable = {"lumet-x"};
  EXPECT_TRUE(lumet->isInstalled());
  EXPECT_TRUE(lumet->registeredSchemes().empty());
  // The three invalid URLs and the empty parameter list leave no trace in the query. The page
  // address goes under the name that x-ParameterName gives.
  EXPECT_EQ(lumet->appXCallbackURLforURL_withSourceApp_successURL_errorURL_cancelURL_actionParameters(
                    url("https://h/p"), "Me", plat::URL(), plat::URL(), plat::URL(), {})
                .absoluteString(),
            "lumet-x://x-callback-url/open?x-source=Me&url=https%3A%2F%2Fh%2Fp");
  EXPECT_TRUE(lumet->canOpenURL(url("https://h/p")));
}

TEST(KIPXCallbackURL, BuildsAndReadsBackItsQuery) {
  EXPECT_EQ(KIPXCallbackURLWithScheme_action_source_successURL_errorURL_cancelURL_parameters(
                "app", "open", "Me", url("s://ok"), plat::URL(), plat::URL(), {})
                .absoluteString(),
            "app://x-callback-url/open?x-source=Me&x-success=s%3A%2F%2Fok");
  // With no action the path is a lone slash, and with no source x-source is dropped. A parameter
  // without a value is written as its bare name, and a space becomes %20, not a plus.
  const plat::URL built = KIPXCallbackURLWithScheme_action_source_successURL_errorURL_cancelURL_parameters(
      "app", "", "", plat::URL(), plat::URL(), plat::URL(), {{"flag", std::nullopt}, {"q", std::string("a b&c")}});
  EXPECT_EQ(built.absoluteString(), "app://x-callback-url/?flag&q=a%20b%26c");
  // Without a scheme the result is an invalid URL, not a partial one.
  EXPECT_FALSE(KIPXCallbackURLWithScheme_action_source_successURL_errorURL_cancelURL_parameters(
                   "", "open", "Me", plat::URL(), plat::URL(), plat::URL(), {})
                   .isValid());
  // The repeated a keeps its place in front but takes the later value, 2. The name b has no equals
  // sign and reads as no value, which differs from an empty one. From c=x=y only x is taken, and a
  // plus stays a plus.
  const auto read = KIPXCallbackURLQueryParameters(url("app://x-callback-url/o?a=1&b&a=2&c=x=y&p=+"));
  const std::vector<std::pair<std::string, std::optional<std::string>>> want = {
      {"a", std::string("2")}, {"b", std::nullopt}, {"c", std::string("x")}, {"p", std::string("+")}};
  EXPECT_EQ(read, want);
  // Both addresses use the scheme app, so the host x-callback-url is what tells them apart.
  EXPECT_TRUE(KIPIsXCallbackURL(built));
  EXPECT_FALSE(KIPIsXCallbackURL(url("app://other/")));
}

// Sets up a controller over three usable apps: Browser, a system app; Reader, installed and
// tagged; and Shop, which has a store id but is not installed.
class OpenInMenuTest : public testing::Test {
 protected:
  void SetUp() override {
    // The scheme shop is missing, which makes Shop known but not installed. The store's scheme
    // itms-apps is missing too, so opening a store page is recorded but fails.
    platform_->openable = {"https", "http", "reader"};
    // Priorities rise through the list, the reverse of the order the menu must give, so a menu
    // that merely kept the list's order would fail.
    plat::Array list = {
        plat::Value(app("Browser", 1, {}, true)),
        plat::Value(app("Reader", 5,
                        {plat::Value(mapping({{"SourceScheme", str("https http")}, {"DestinationScheme", str("reader")}}))},
                        false, nullptr, {str("read")})),
        plat::Value(app("Shop", 9,
                        {plat::Value(mapping({{"SourceScheme", str("https")}, {"DestinationScheme", str("shop")}}))}, false,
                        "123")),
        plat::Value(plat::Dictionary{{"LocalizedAppNames", plat::Value(plat::Dictionary{})}}),  // no name: skipped
        str("not a record"),
    };
    controller_ = KIPOpenInAppController::initWithAppsList_tldList_factoryDelegate(list, {}, nullptr, platform_, menu_);
  }
  // Both fakes exist before SetUp runs, so openable can be filled before the controller is made.
  // The tests keep these handles to change the answers later.
  std::shared_ptr<FakePlatform> platform_ = std::make_shared<FakePlatform>();
  std::shared_ptr<FakeMenu> menu_ = std::make_shared<FakeMenu>();
  std::shared_ptr<KIPOpenInAppController> controller_;
};

TEST_F(OpenInMenuTest, TheMenuListsInstalledAppsByPriorityAndOpensTheChosenOne) {
  // Five entries go in and three apps come out: a bad record is skipped without losing the rest of
  // the list.
  EXPECT_EQ(controller_->apps().size(), 3u);
  // No tag set means no filtering, unlike an empty set, which matches no app.
  controller_->presentOpenInMenuForURL_withTags(url("https://example.com/a"), std::nullopt);
  // Shop is known but not installed, and downloads are not allowed.
  EXPECT_EQ(menu_->buttons, (std::vector<std::string>{"Open in Reader", "Open in Browser", "Cancel"}));
  // Cancel is the last button, so its index equals the number of app buttons before it, here 2.
  EXPECT_EQ(menu_->cancelIndex, 2);
  EXPECT_EQ(menu_->title, "https://example.com/a");
  controller_->actionSheet_clickedButtonAtIndex(0);
  EXPECT_EQ(platform_->opened, std::vector<std::string>{"reader://example.com/a"});
  EXPECT_FALSE(controller_->isActionSheetPrepared());
}

TEST_F(OpenInMenuTest, ASchemeInCapitalsFindsItsApps) {
  // The mappings are kept under lower-case schemes, so the lookup must fold the URL's scheme
  // first. Otherwise Reader would be lost and only Browser, which needs no mapping, would remain.
  controller_->presentOpenInMenuForURL_withTags(url("HTTPS://example.com/a"), std::nullopt);
  EXPECT_EQ(menu_->buttons, (std::vector<std::string>{"Open in Reader", "Open in Browser", "Cancel"}));
}

TEST_F(OpenInMenuTest, DownloadsTagsAndTheSingleAppRule) {
  controller_->setAllowsAppsDownload(true);
  // Preparing builds the buttons without showing them, which is why shown is only 1 after the
  // first present call further down.
  controller_->prepareActionSheetForURL_withTags(url("https://e/"), std::nullopt);
  EXPECT_EQ(controller_->buttonTitles(), (std::vector<std::string>{"Download Shop", "Open in Reader", "Open in Browser", "Cancel"}));
  controller_->actionSheet_clickedButtonAtIndex(0);
  // The fake notes the address although it cannot open it, so back() holds the store page built
  // from StoreID 123.
  EXPECT_EQ(platform_->opened.back(), "itms-apps://apps.rellix.test/app/id123");
  // Tags: only the tagged app; an empty set excludes every app.
  controller_->prepareActionSheetForURL_withTags(url("https://e/"), std::set<std::string>{"read"});
  // Shop is gone although downloads are still allowed, and so is Browser although it is a system
  // app: the tag filter makes no exception for either.
  EXPECT_EQ(controller_->buttonTitles(), (std::vector<std::string>{"Open in Reader", "Cancel"}));
  // No button is pressed in this step, so the prepared menu is ended by hand before the next one
  // is built.
  controller_->dismissMenuAnimated(false);
  controller_->prepareActionSheetForURL_withTags(url("https://e/"), std::set<std::string>{});
  EXPECT_EQ(controller_->buttonTitles(), std::vector<std::string>{"Cancel"});
  controller_->dismissMenuAnimated(false);
  // One installed app: the menu by default, straight to it when asked.
  controller_->setAllowsAppsDownload(false);
  controller_->presentOpenInMenuForURL_withTags(url("https://e/"), std::set<std::string>{"read"});
  EXPECT_EQ(menu_->shown, 1);
  controller_->dismissMenuAnimated(false);
  controller_->setShowsMenuForSingleApp(false);
  // Drops the store address recorded above, so the comparison below sees only the direct opening.
  platform_->opened.clear();
  controller_->presentOpenInMenuForURL_withTags(url("https://e/"), std::set<std::string>{"read"});
  // Still 1, so the second present call went to Reader without a menu.
  EXPECT_EQ(menu_->shown, 1);
  EXPECT_EQ(platform_->opened, std::vector<std::string>{"reader://e/"});
  EXPECT_FALSE(controller_->isActionSheetPrepared());
}

TEST_F(OpenInMenuTest, AFailedOpeningSaysSo) {
  controller_->setAllowsAppsDownload(true);
  platform_->openable.erase("itms-apps");
  controller_->prepareActionSheetForURL_withTags(url("https://e/"), std::nullopt);
  controller_->actionSheet_clickedButtonAtIndex(0);  // the store cannot be opened here
  // The message names the page the user wanted to open, not the store address that failed.
  EXPECT_EQ(menu_->errors, std::vector<std::string>{"Unable to open URL: https://e/"});
}

}  // namespace

namespace {

TEST(OpenInLumet, OpensThroughTheCallbackSchemeOrThePlainOnes) {
  // The display name supplies x-source, so it has to be in place before the callback URL is built
  // below.
  KRCBundleUtilities::setMainBundleInfoDictionary({{"CFBundleDisplayName", str("Rellix")}});
  auto platform = std::make_shared<FakePlatform>();
  // One object serves the whole process, so a platform put in here stays until it is replaced. The
  // test takes it out at the end, and later tests do not meet this fake.
  auto& lumet = OpenInLumetController::sharedInstance();
  lumet.setPlatform(platform);
  EXPECT_FALSE(lumet.isLumetInstalled());
  EXPECT_FALSE(lumet.openInLumet(url("https://h/a?b=c")));
  // The plain route only swaps the scheme, and two schemes keep http and https apart: http becomes
  // kavoralumet, https becomes kavoralumets.
  platform->openable = {"kavoralumet", "kavoralumets"};
  EXPECT_TRUE(lumet.isLumetInstalled());
  EXPECT_TRUE(lumet.openInLumet(url("https://h/a?b=c")));
  EXPECT_TRUE(lumet.openInLumet(url("http://h/")));
  EXPECT_FALSE(lumet.openInLumet(url("ftp://x")));
  // Exactly two entries: the attempt made before installation and the one with ftp were turned
  // down without calling openURL.
  EXPECT_EQ(platform->opened, (std::vector<std::string>{"kavoralumets://h/a?b=c", "kavoralumet://h/"}));
  // The plain schemes stay openable, so the next opening shows that the callback route is
  // preferred when both exist.
  platform->openable.insert("kavoralumet-x-callback");
  platform->opened.clear();
  EXPECT_TRUE(lumet.openInLumet_withCallbackURL_createNewTab(url("https://h/p"), url("me://back"), true));
  EXPECT_EQ(platform->opened, std::vector<std::string>{"kavoralumet-x-callback://x-callback-url/open/?x-source=Rellix&url="
                                                       "https%3A%2F%2Fh%2Fp&x-success=me%3A%2F%2Fback&create-new-tab"});
  EXPECT_FALSE(lumet.openInLumet(url("mailto:a@b")));
  lumet.setPlatform(nullptr);
}

// The name an app that calls back is told ("x-source") is the bundle's
// display name, escaped, as it stands when the controller is made; without
// one the parameter is left out.
TEST(OpenInSourceName, ComesFromTheBundleDisplayName) {
  auto platform = std::make_shared<FakePlatform>();
  // Each app can be reached by its callback scheme alone, so both openings must go through a URL
  // that can carry x-source.
  platform->openable = {"lumet-x", "kavoralumet-x-callback"};
  plat::Dictionary x{{"x-Scheme", str("lumet-x")}, {"x-Action", str("open")}, {"x-ParameterName", str("url")}};
  const plat::Array list = {plat::Value(
      app("Lumet", 1, {plat::Value(mapping({{"SourceScheme", str("https")}, {"x-callback-url", plat::Value(x)}}))}))};
  auto& lumet = OpenInLumetController::sharedInstance();
  lumet.setPlatform(platform);
  // Each row gives a display name, then the address wanted from the open-in controller and the one
  // from the Lumet controller. The & in the name must become %26 or it would end the value. With
  // no name the first address omits x-source, while the second keeps it with an empty value.
  const std::vector<std::pair<std::optional<std::string>, std::pair<const char*, const char*>>> cases = {
      {std::string("Tavlos & Co"),
       {"lumet-x://x-callback-url/open?x-source=Tavlos%20%26%20Co&url=https%3A%2F%2Fh%2Fp",
        "kavoralumet-x-callback://x-callback-url/open/?x-source=Tavlos%20%26%20Co&url=https%3A%2F%2Fh%2Fp"}},
      {std::nullopt,
       {"lumet-x://x-callback-url/open?url=https%3A%2F%2Fh%2Fp",
        "kavoralumet-x-callback://x-callback-url/open/?x-source=&url=https%3A%2F%2Fh%2Fp"}},
  };
  for (const auto& [name, want] : cases) {
    // CFBundleName is present in both rows to show that it is not used as a fallback.
    plat::Dictionary info{{"CFBundleName", str("not this one")}};
    if (name) info["CFBundleDisplayName"] = plat::Value(*name);
    // Must come before the controller is made, which takes the name at that moment. That is why
    // each row makes a new one, while the shared Lumet controller follows the change without being
    // made again.
    KRCBundleUtilities::setMainBundleInfoDictionary(info);
    auto controller = KIPOpenInAppController::initWithAppsList_tldList_factoryDelegate(list, {}, nullptr, platform,
                                                                                       std::make_shared<FakeMenu>());
    EXPECT_EQ(controller->xSourceApp(), name.value_or(""));
    platform->opened.clear();
    EXPECT_TRUE(controller->openURL_inApp_withSuccessURL_errorURL_cancelURL_actionParameters(
        url("https://h/p"), controller->appWithName("Lumet"), plat::URL(), plat::URL(), plat::URL(), {}));
    EXPECT_TRUE(lumet.openInLumet(url("https://h/p")));
    EXPECT_EQ(platform->opened, (std::vector<std::string>{want.first, want.second})) << name.value_or("(none)");
  }
  lumet.setPlatform(nullptr);
}

}  // namespace
