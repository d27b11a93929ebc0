// The chat page rendered at @2 on both phone sizes and compared with its
// goldens (tests/RellixApp/Source/Conversations/goldens;
// RELLIX_UPDATE_GOLDENS=1 rewrites them): grouped bubbles of two senders
// with a read marker and a participant typing under the newest message;
// the user's failed message, a photo being sent, and the live-call banner;
// grouped bubbles between photos, and the photo viewer opened on one. The
// photos are pictures written as JPEG and PNG files here and loaded and
// decoded by the model's photos client (ChatPhotos.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "Framework/Source/Pages/KRFNavigationController.h"
#include "Framework/Source/Resources/KRFPageLook.h"
#include "Framework/Source/Resources/KRFProductLook.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Text/Font.h"
#include "Platform/UI/InputScript.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/ScreenApplication.h"
#include "Platform/UI/Window.h"
#include "RellixApp/Source/Conversations/KRAConversationEventsNavigationPageViewController.h"
#include "tests/RellixApp/Source/Conversations/ChatPhotos.h"
#include "tests/RellixApp/Source/Conversations/ConversationFakes.h"
#include "tests/Support/ScreenGoldenTest.h"
#include "tests/Support/TemporaryHome.h"

namespace {

using convtest::landscape;
using convtest::World;

class LiveTavlo : public KRAConversationLiveTavloModel {
 public:
  bool hasActiveTavlo() const override { return live; }
  std::optional<plat::Date> tavloStartTime() const override { return start; }
  std::vector<std::shared_ptr<KRMPerson>> tavloParticipantPersons() const override { return persons; }
  bool live = false;
  std::optional<plat::Date> start;
  std::vector<std::shared_ptr<KRMPerson>> persons;
};

class ConversationGoldenTest : public rellix::test::ScreenGoldenTest {
 protected:
  void SetUp() override {
    ScreenGoldenTest::SetUp();
    window_ = plat::Window::windowWithFrame(plat::Screen::mainScreen()->applicationFrame());
  }
  void TearDown() override {
    advance(5);
    if (window_) window_->setRootViewController(nullptr);
    page_.reset();
    plat::pumpMainQueueUntilIdle();
    ScreenGoldenTest::TearDown();
  }
  void advance(double seconds) { plat::InputScript(window_).advance(seconds); }
  // Seconds before the (virtual) now, in microseconds.
  static int64_t ago(double seconds) {
    return static_cast<int64_t>((plat::Date::now().timeIntervalSince1970() - seconds) * 1e6);
  }
  void show(const std::vector<KRMEventRef>& window) {
    page_ = KRAConversationEventsNavigationPageViewController::initWithModel_liveTavloModel(world_.model, live_);
    auto navigation = KRFNavigationController::initWithRootViewController(page_);
    window_->setRootViewController(navigation);
    window_->makeKeyAndVisible();
    window_->layoutIfNeeded();
    ASSERT_TRUE(world_.model->answer(0, window));
    advance(1);
    window_->layoutIfNeeded();
  }
  // The photos client for the world's conversation, its files under the home.
  convtest::ChatPhotos& photos() {
    if (!photos_) {
      photos_ = std::make_unique<convtest::ChatPhotos>(home_.path());
      world_.usePhotosClient(photos_->client());
    }
    return *photos_;
  }
  // Until `count` photo views have their decoded pictures, then past their
  // cross-fade.
  void waitForPhotos(size_t count) {
    ASSERT_TRUE(convtest::waitForPhotos(window_, count)) << "the photos did not load";
    advance(1);
    window_->layoutIfNeeded();
  }
  void expectGolden(const std::string& name) {
    expectWindowMatchesGolden(window_, "tests/RellixApp/Source/Conversations/goldens", name);
  }

  rellix::test::TemporaryHome home_;
  plat::ScopedVirtualClock clock_{1780000000LL * 1000000000LL};
  World world_;
  std::shared_ptr<LiveTavlo> live_ = std::make_shared<LiveTavlo>();
  std::shared_ptr<plat::Window> window_;
  std::shared_ptr<KRAConversationEventsNavigationPageViewController> page_;
  std::unique_ptr<convtest::ChatPhotos> photos_;
};

TEST_P(ConversationGoldenTest, GroupedBubblesAReadMarkerAndATypingParticipant) {
  ASSERT_TRUE(plat::FontRegistry::allFontsPresent()) << "the pinned fonts are missing";
  // Sam has read up to the user's question; Alex has the chat open and types.
  const int64_t question = ago(240);
  world_.readUpTo({{"sam", question}, {"alex", ago(30)}});
  const std::vector<KRMEventRef> window = {
      world_.marker(KRMConversationEventTypeMarkerNewest),
      world_.eventAt(KRMConversationEventTypeChat, world_.alex, ago(60), 201, "and a table by the window"),
      world_.eventAt(KRMConversationEventTypeChat, world_.alex, ago(70), 201, "I booked it for eight"),
      world_.eventAt(KRMConversationEventTypeChat, world_.alex, ago(80), 201, "Yes!"),
      world_.eventAt(KRMConversationEventTypeChat, world_.me, question, 201,
                     "Dinner on Saturday? The new place near the river has a terrace"),
      world_.eventAt(KRMConversationEventTypeChat, world_.sam, ago(600), 201, "Who is around this weekend?"),
      world_.eventAt(KRMConversationEventTypeRename, world_.sam, ago(900), 201, ""),
  };
  show(window);
  auto alex = world_.conversation->participants().empty() ? nullptr : world_.conversation->participants().front();
  for (const auto& participant : world_.conversation->participants())
    if (participant->person() == world_.alex) alex = participant;
  ASSERT_TRUE(alex);
  alex->updateFocusState(1);
  alex->updateTypingState(1);
  plat::pumpMainQueueUntilIdle();
  page_->tableViewController()->conversation_receivedFocusState_forParticipant(world_.conversation, 1, alex);
  page_->tableViewController()->conversation_receivedTypingState_forParticipant(world_.conversation, 1, alex);
  advance(1);
  expectGolden("chat-grouped-read-typing");
}

TEST_P(ConversationGoldenTest, AFailedMessagePhotosAndTheLiveCallBanner) {
  ASSERT_TRUE(plat::FontRegistry::allFontsPresent()) << "the pinned fonts are missing";
  live_->live = true;
  live_->start = plat::Date::dateWithTimeIntervalSinceNow(-754);
  live_->persons = {world_.alex, world_.sam};
  const std::vector<KRMEventRef> window = {
      world_.marker(KRMConversationEventTypeMarkerNewest),
      world_.eventAt(KRMConversationEventTypeChat, world_.me, ago(20), 1, "This one did not get through"),
      world_.chatWithPhotos(world_.me, ago(40), 101, "", {{400, 300, photos().localPhoto(landscape(400, 300, 0x6a9fd8))}}),
      world_.eventAt(KRMConversationEventTypeChat, world_.alex, ago(300), 201, "Send me the photos from the trip"),
      world_.eventAt(KRMConversationEventTypeTavlo, world_.sam, ago(1200), 201, ""),
  };
  show(window);
  waitForPhotos(1);
  expectGolden("chat-failed-photos-banner");
}

// Alex's run of two texts, his photo with a caption (a JPEG), the user's
// answer and the user's own photo (a PNG narrower than the bubble, on the
// right); photos never join a run. The second golden is the viewer opened
// by a tap on Alex's photo: the whole picture, centred on black.
TEST_P(ConversationGoldenTest, GroupedBubblesBetweenPhotosAndThePhotoViewer) {
  ASSERT_TRUE(plat::FontRegistry::allFontsPresent()) << "the pinned fonts are missing";
  ASSERT_TRUE(photos().ready());
  const std::string lake = photos().jpegFile("lake.jpg", landscape(960, 720));
  const std::string hut = photos().pngFile("hut.png", landscape(200, 150, 0xd08a50));
  ASSERT_FALSE(lake.empty() || hut.empty());
  const std::vector<KRMEventRef> window = {
      world_.marker(KRMConversationEventTypeMarkerNewest),
      world_.chatWithPhotos(world_.me, ago(30), 201, "", {{200, 150, hut}}),
      world_.eventAt(KRMConversationEventTypeChat, world_.me, ago(40), 201, "Jealous! Here is mine"),
      world_.chatWithPhotos(world_.alex, ago(120), 201, "From the jetty", {{960, 720, lake}}),
      world_.eventAt(KRMConversationEventTypeChat, world_.alex, ago(130), 201, "The water is freezing"),
      world_.eventAt(KRMConversationEventTypeChat, world_.alex, ago(140), 201, "We made it to the lake!"),
      world_.marker(KRMConversationEventTypeMarkerOldest),
  };
  show(window);
  waitForPhotos(2);
  expectGolden("chat-grouped-photos");

  std::vector<std::shared_ptr<KRFPhotoView>> shown;
  convtest::collectPhotoViews(window_, &shown);
  auto alexs = std::find_if(shown.begin(), shown.end(), [&](const auto& view) {
    return view->photoAttachment() && view->photoAttachment()->url() == lake;
  });
  ASSERT_NE(alexs, shown.end());
  // Its visible middle: at 480 points its top may be above the table.
  const plat::Rect frame = (*alexs)->convertRect_toView((*alexs)->bounds(), window_);
  const float top = std::max(frame.origin.y, 80.f);
  plat::InputScript(window_).tap({frame.origin.x + frame.size.width / 2, (top + frame.origin.y + frame.size.height) / 2});
  advance(1);
  waitForPhotos(1);
  expectGolden("chat-photo-viewer");
}

RELLIX_SCREEN_GOLDEN_SIZES(ConversationGoldenTest);

}  // namespace
