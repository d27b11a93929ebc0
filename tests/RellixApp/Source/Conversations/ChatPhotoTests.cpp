// A chat message's photo through the model's photos client, as the chat
// row shows it: a picture that decodes shows its pixels; one that does not
// (cut short, over the pixel budget, not a picture at all, or gone) shows
// the product's error image centred, with the spinner stopped.
#include <gtest/gtest.h>

#include <cmath>

#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRFPageLook.h"
#include "Framework/Source/Resources/KRFProductLook.h"
#include "Platform/UI/Window.h"
#include "RellixApp/Source/Conversations/KRAConversationEventChatMessageTableCellView.h"
#include "tests/RellixApp/Source/Conversations/ChatPhotos.h"
#include "tests/RellixApp/Source/Conversations/ConversationFakes.h"
#include "tests/Support/CraftedImages.h"
#include "tests/Support/TemporaryHome.h"

namespace {

using Cell = KRAConversationEventChatMessageTableCellView;

class ChatPhotoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // What start-up gives the framework classes, the photos' error image
    // among them.
    KRFProductLook::shared().setupProductSettings();
    KRFApplyProductLookToPages(KRFProductLook::shared());
    ASSERT_TRUE(photos_.ready());
    world_.usePhotosClient(photos_.client());
  }
  void TearDown() override { plat::pumpMainQueueUntilIdle(); }

  // Alex's message with one photo of `width` × `height` at `url`, in a row
  // of a window; its photo view once the client has answered.
  std::shared_ptr<KRFPhotoView> shownPhoto(const std::string& url, int32_t width, int32_t height) {
    auto event = world_.chatWithPhotos(world_.alex, World::kBase, 201, "", {{width, height, url}});
    auto cell = Cell::init();
    cell->setFrame(plat::Rect{{0, 0}, {320, Cell::heightForWidth_withData(320, event)}});
    cell->setData_forConversation(event, world_.conversation);
    window_->addSubview(cell);
    cell->layoutIfNeeded();
    cells_.push_back(cell);
    std::vector<std::shared_ptr<KRFPhotoView>> views;
    convtest::collectPhotoViews(cell, &views);
    if (views.size() != 1 || !convtest::waitForPhotos(cell, 1)) return nullptr;
    return views.front();
  }

  using World = convtest::World;
  rellix::test::TemporaryHome home_{"chat-photos"};
  convtest::ChatPhotos photos_{home_.path()};
  World world_;
  std::shared_ptr<plat::Window> window_ = plat::Window::windowWithFrame(plat::Rect{{0, 0}, {320, 480}});
  std::vector<std::shared_ptr<Cell>> cells_;
};

TEST_F(ChatPhotoTest, APictureThatDoesNotDecodeShowsTheErrorImageCentred) {
  auto good = *convtest::landscape(120, 90)->jpegData(0.9f);
  const std::vector<uint8_t> cut(good.begin(), good.begin() + 100);
  const std::string text = "<html><body>Not found</body></html>";
  const struct {
    const char* what;
    std::string url;
  } cases[] = {
      {"a JPEG cut off in its header", photos_.file("cut.jpg", cut)},
      {"a PNG whose header claims 20000 x 20000, past the pixel budget",
       photos_.file("huge.png", rellix::test::pngClaiming(20000, 20000))},
      {"a JPEG whose header claims 30000 x 30000", photos_.file("huge.jpg", rellix::test::jpegClaiming(30000, 30000))},
      {"an error page instead of a picture", photos_.file("page.jpg", std::vector<uint8_t>(text.begin(), text.end()))},
      {"a file that is not there", plat::URL::fileURLWithPath(home_.path() + "/gone.jpg").absoluteString()},
  };
  const auto errorImage = KRAImages::imageForId(77);
  ASSERT_TRUE(errorImage);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.url.empty());
    auto view = shownPhoto(c.url, 120, 90);
    ASSERT_TRUE(view) << "no answer for the photo";
    const auto shown = view->imageView()->image();
    ASSERT_TRUE(shown) << "the placeholder stayed: no error image";
    EXPECT_EQ(shown->pixels(), errorImage->pixels()) << "the product's error image";
    EXPECT_EQ(view->imageView()->contentMode(), plat::ContentMode::Center);
    EXPECT_FALSE(view->activityIndicatorView()->isAnimating());
  }
}

TEST_F(ChatPhotoTest, APictureThatDecodesShowsItsOwnPixels) {
  auto picture = convtest::landscape(120, 90);
  const struct {
    const char* what;
    std::string url;
  } cases[] = {
      {"a JPEG", photos_.jpegFile("lake.jpg", picture)},
      {"a PNG", photos_.pngFile("lake.png", picture)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto view = shownPhoto(c.url, 120, 90);
    ASSERT_TRUE(view) << "no answer for the photo";
    const auto shown = view->imageView()->image();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->pixelWidth(), 120);
    EXPECT_EQ(shown->pixelHeight(), 90);
    EXPECT_EQ(view->imageView()->contentMode(), plat::ContentMode::ScaleAspectFit);
    // The sun's middle and the near hill, within JPEG's rounding.
    for (const auto& [x, y] : {std::pair{86, 22}, std::pair{10, 60}}) {
      const plat::Color want = picture->colorAt(x, y), got = shown->colorAt(x, y);
      EXPECT_NEAR(got.red, want.red, 0.08) << x << "," << y;
      EXPECT_NEAR(got.green, want.green, 0.08) << x << "," << y;
      EXPECT_NEAR(got.blue, want.blue, 0.08) << x << "," << y;
    }
  }
}

}  // namespace
