/*
 * Checks the photo picker against folders of real and crafted files, and a popover's placement and
 * closing. The picker reads a library folder that is a process-wide setting, so the fixture saves
 * it and puts it back around each test. Taps go through an input script in window coordinates, and
 * one delegate object records what both controllers report.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <fstream>
#include <vector>

#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Graphics/ImageCodecs.h"
#include "Platform/UI/ScreenApplication.h"
#include "Platform/UI/ImagePickerController.h"
#include "Platform/UI/InputScript.h"
#include "Platform/UI/PopoverController.h"
#include "Platform/UI/Window.h"
#include "tests/Support/CraftedImages.h"
#include "tests/Support/TemporaryHome.h"

namespace plat {
namespace {

// Serves as delegate of both the picker and the popover, keeping the picked items and counting the
// cancels and dismissals.
struct Picked : ImagePickerControllerDelegate, PopoverControllerDelegate {
  std::vector<ImagePickerMediaInfo> picked;
  int cancelled = 0, dismissed = 0;
  void imagePickerController_didFinishPickingMediaWithInfo(ImagePickerController&, const ImagePickerMediaInfo& i) override {
    picked.push_back(i);
  }
  void imagePickerControllerDidCancel(ImagePickerController&) override { ++cancelled; }
  void popoverControllerDidDismissPopover(PopoverController&) override { ++dismissed; }
};

void writeFile(const std::string& path, const std::vector<uint8_t>& data) {
  // Binary mode keeps the encoded bytes unchanged. The stream closes on return, so the file is
  // complete before a picker looks at the folder.
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// The highest resident size the process has reached so far, in kilobytes on Linux. It does not
// fall when memory is freed, so a short-lived large allocation between two readings still shows in
// their difference.
long peakResidentKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

class PickerFixture : public testing::Test {
 protected:
  void SetUp() override {
    ScreenApplication::sharedApplication()->resetForTesting();
    // Taken before a test points the picker at its own folder. TearDown also runs after a failed
    // ASSERT, so the setting is restored then too.
    saved_ = ImagePickerController::photoLibraryFolder();
    window_ = Window::windowWithFrame(RectMake(0, 0, 320, 480));
    window_->makeKeyAndVisible();
    delegate_ = std::make_shared<Picked>();
  }
  void TearDown() override {
    ImagePickerController::setPhotoLibraryFolder(saved_);
    pumpMainQueueUntilIdle();
    ScreenApplication::sharedApplication()->resetForTesting();
  }
  // Declared first so that virtual time outlasts the window and the delegate.
  ScopedVirtualClock clock_;
  std::string saved_;
  std::shared_ptr<Window> window_;
  std::shared_ptr<Picked> delegate_;
};

// The library is the folder's pictures, in name order; files that are not
// pictures are left out; a tapped thumbnail hands over the full picture.
TEST_F(PickerFixture, PicksPhotosFromTheLibraryFolder) {
  rellix::test::TemporaryFolder folder("rellix-picker");
  // The two pictures differ in width, 40 against 20, which later tells which one was handed over.
  const std::vector<uint32_t> red(40 * 30, 0xffff0000u), blue(20 * 20, 0xff0000ffu);
  // Written before a.PNG, so finding a.PNG first shows sorting by name and not by creation. The
  // capital extension must count as a picture too.
  writeFile(folder.path() + "/b.png", *codecs::encodePng(40, 30, red));
  writeFile(folder.path() + "/a.PNG", *codecs::encodePng(20, 20, blue));
  // Has a picture's extension but plain text inside: the content decides, not the name alone.
  writeFile(folder.path() + "/c.jpg", {'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g'});
  writeFile(folder.path() + "/notes.txt", {'h', 'i'});
  ImagePickerController::setPhotoLibraryFolder(folder.path());
  EXPECT_TRUE(ImagePickerController::isSourceTypeAvailable(ImagePickerControllerSourceType::PhotoLibrary));
  EXPECT_FALSE(ImagePickerController::isSourceTypeAvailable(ImagePickerControllerSourceType::Camera));
  auto picker = ImagePickerController::imagePickerController();
  picker->setPickerDelegate(delegate_);
  window_->setRootViewController(picker);
  window_->layoutIfNeeded();
  // Fatal on a mismatch, because the next lines index into the list.
  ASSERT_EQ(picker->photoPaths().size(), 2u);
  EXPECT_EQ(picker->photoPaths()[0], folder.path() + "/a.PNG");
  ASSERT_EQ(picker->gridView()->visibleCells().size(), 2u);
  // The second thumbnail sits right of the first.
  const Rect second = picker->gridView()->frameForItemAtIndexPath(IndexPath{0, 1});
  // The cell's frame is in the grid's coordinates while the tap needs the window's; a null target
  // view converts to those.
  const Rect inWindow = picker->gridView()->convertRect_toView(second, nullptr);
  InputScript script(window_);
  script.tap(Point{inWindow.midX(), inWindow.midY()});
  ASSERT_EQ(delegate_->picked.size(), 1u);
  // A width of 40 means the picture came from b.png, the second in name order.
  EXPECT_EQ(delegate_->picked[0].originalImage->pixelWidth(), 40);
  EXPECT_EQ(delegate_->picked[0].path, folder.path() + "/b.png");
  EXPECT_FALSE(delegate_->picked[0].editedImage);
  picker->cancel();
  EXPECT_EQ(delegate_->cancelled, 1);
  window_->setRootViewController(nullptr);
  ImagePickerController::setPhotoLibraryFolder(folder.path() + "/missing");
  EXPECT_FALSE(ImagePickerController::isSourceTypeAvailable(ImagePickerControllerSourceType::PhotoLibrary));
}

// Pictures claiming more than the picker's 40 megapixels in a few bytes
// are left out, judged from their headers: the memory stays well under
// what one 7000 × 7000 decode would take (about 200 MB). The margin also
// holds the picker's first text drawing, which loads the fallback fonts
// (about 70 MB under ThreadSanitizer).
TEST_F(PickerFixture, PicturesClaimingAHugeSizeAreLeftOutBeforeTheyAreDecoded) {
  rellix::test::TemporaryFolder folder("rellix-picker");
  // The one picture with real contents, which shows that the picker still lists the folder and
  // does not merely reject everything.
  writeFile(folder.path() + "/a.png", *codecs::encodePng(20, 20, std::vector<uint32_t>(20 * 20, 0xff0000ffu)));
  writeFile(folder.path() + "/b.jpg", rellix::test::jpegClaiming(30000, 30000));
  writeFile(folder.path() + "/c.png", rellix::test::pngClaiming(30000, 30000));
  // 7000 × 7000 is 49 megapixels, a little over the limit of 40, while 30000 × 30000 is 900. Both
  // sizes are tried as JPEG and as PNG.
  writeFile(folder.path() + "/d.jpeg", rellix::test::jpegClaiming(7000, 7000));
  writeFile(folder.path() + "/e.png", rellix::test::pngClaiming(7000, 7000));
  ImagePickerController::setPhotoLibraryFolder(folder.path());
  // Read after the files are written, so the memory spent on making them is already in the
  // baseline.
  const long peakBefore = peakResidentKilobytes();
  auto picker = ImagePickerController::imagePickerController();
  window_->setRootViewController(picker);
  window_->layoutIfNeeded();
  EXPECT_EQ(picker->photoPaths(), std::vector<std::string>{folder.path() + "/a.png"});
  // The unit is kilobytes, so this allows 128 MB: above the 70 MB the fonts may need and below the
  // 196 MB of 7000 × 7000 pixels at four bytes each.
  EXPECT_LT(peakResidentKilobytes() - peakBefore, 128 * 1024);
  window_->setRootViewController(nullptr);
}

// A popover below its anchor closes on a tap outside (the delegate hears
// it), stays on a tap inside, and closes quietly from code.
TEST_F(PickerFixture, PopoverClosesOnATapOutside) {
  // Covers the whole window from its origin, so rectangles given in the page are also window
  // coordinates.
  auto page = View::viewWithFrame(window_->bounds());
  window_->addSubview(page);
  auto content = ViewController::viewController();
  auto popover = PopoverController::popoverControllerWithContentViewController(content);
  popover->setPopoverContentSize(Size{200, 150});
  popover->setDelegate(delegate_);
  popover->presentPopoverFromRect_inView_permittedArrowDirections_animated(RectMake(100, 40, 40, 20), page,
                                                                          kPopoverArrowDirectionAny, false);
  ASSERT_TRUE(popover->isPopoverVisible());
  const Rect box = popover->popoverFrame();
  // The anchor spans y 40 to 60 and x 100 to 140: the box starts beneath it and is centred on x =
  // 120. Content 200 wide then runs from 20 to 220, so the window's sides do not push it off
  // centre.
  EXPECT_GT(box.minY(), 60);
  EXPECT_FLOAT_EQ(box.midX(), 120);
  EXPECT_EQ(content->view()->window(), window_);
  InputScript script(window_);
  script.tap(Point{box.midX(), box.midY()});
  EXPECT_TRUE(popover->isPopoverVisible());
  // Near the bottom left corner, far below a box that holds 150 points of content and opens just
  // under the anchor.
  script.tap(Point{20, 460});
  EXPECT_FALSE(popover->isPopoverVisible());
  EXPECT_EQ(delegate_->dismissed, 1);
  // The content's view is taken out on closing, and the same popover can be presented again below.
  EXPECT_FALSE(content->view()->superview());
  // Near the bottom it opens above the anchor; closing in code is silent.
  popover->presentPopoverFromRect_inView_permittedArrowDirections_animated(RectMake(100, 420, 40, 20), page,
                                                                          kPopoverArrowDirectionAny, false);
  // The anchor ends at 440, leaving 40 points under it, too few for content 150 high.
  EXPECT_LT(popover->popoverFrame().maxY(), 420);
  popover->dismissPopoverAnimated(false);
  // Still the one dismissal from the outside tap.
  EXPECT_EQ(delegate_->dismissed, 1);
}

}  // namespace
}  // namespace plat
