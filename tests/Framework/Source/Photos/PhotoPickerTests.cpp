// The photo picker over the picker's folder: the action sheet offers only
// the sources there are (no camera here), a library photo reaches the
// delegate only once it is confirmed on the preview, and cancelling the
// preview goes back to the library list.
#include <gtest/gtest.h>

#include <fstream>

#include "Framework/Source/Controls/KRFActionSheet.h"
#include "Framework/Source/Photos/KRFPhotoPickerViewController.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Graphics/ImageCodecs.h"
#include "Platform/UI/InputScript.h"
#include "Platform/UI/ScreenApplication.h"
#include "Platform/UI/Window.h"
#include "tests/Support/TemporaryHome.h"

namespace {

// Runs the picker against a temporary folder that serves as the photo library, and records in a
// delegate what it hands over. One test reads the buttons of the action sheet with and without
// that folder; the other goes from the list to the preview, back, and to the preview again before
// it confirms. The library folder is static state, so the fixture saves it and puts it back. After
// each pick or preview cancel the input script advances time before the controllers are read.
struct Picks : KRFPhotoPickerViewControllerDelegate {
  void photoPickerControllerDidCancel(KRFPhotoPickerViewController&) override { ++cancels; }
  void photoPickerController_didPickPhoto(KRFPhotoPickerViewController&,
                                          const std::shared_ptr<plat::Image>& photo) override {
    photos.push_back(photo);
  }
  int cancels = 0;
  std::vector<std::shared_ptr<plat::Image>> photos;
};

// Has nothing of its own; it is there so a test can ask whether the sheet presented something on
// it.
class Presenter : public KRFViewController {
 public:
  static std::shared_ptr<Presenter> make() { return std::shared_ptr<Presenter>(new Presenter()); }
};

class PhotoPickerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = plat::ImagePickerController::photoLibraryFolder();
    plat::ImagePickerController::setPhotoLibraryFolder(folder_.path());
    // The titles are static too and are set before a sheet is built, so the tests can look for
    // exact words.
    KRFPhotoPickerViewController::setActionSheetTakePhotoTitle("Take photo");
    KRFPhotoPickerViewController::setActionSheetChoosePhotoTitle("Choose photo");
    KRFPhotoPickerViewController::setActionSheetCancelTitle("Cancel");
  }
  void TearDown() override {
    plat::ImagePickerController::setPhotoLibraryFolder(saved_);
    plat::pumpMainQueueUntilIdle();
  }
  void writePhoto(const std::string& name, uint32_t colour) {
    // The 64 values are the 8 by 8 pixels, all in one colour, so reading a single pixel is enough
    // to know the photo.
    auto png = plat::codecs::encodePng(8, 8, std::vector<uint32_t>(64, colour));
    // A failed ASSERT returns from this helper only, not from the test, and needs the helper to
    // return void.
    ASSERT_TRUE(png);
    // The stream is a temporary: it is closed at the end of the statement, so the file is complete
    // before a picker reads it.
    std::ofstream(folder_.file(name), std::ios::binary).write(reinterpret_cast<const char*>(png->data()),
                                                             static_cast<std::streamsize>(png->size()));
  }
  // Declared first, so the virtual clock is in place before the other members are made and goes
  // after them.
  plat::ScopedVirtualClock clock_;
  rellix::test::TemporaryFolder folder_{"photo-picker"};
  std::string saved_;
};

TEST_F(PhotoPickerTest, TheSheetOffersOnlyTheSourcesThereAre) {
  auto presenter = Presenter::make();
  auto picks = std::make_shared<Picks>();
  auto sheet = KRFPhotoPickerViewController::
      photoPickerActionSheetWithViewController_photoPickerDelegate_popoverHost_allowsEditing(presenter, picks, nullptr,
                                                                                              false);
  // No camera: choose-photo and cancel.
  ASSERT_EQ(sheet->actionSheet()->numberOfButtons(), 2);
  EXPECT_EQ(sheet->actionSheet()->buttonTitleAtIndex(0), "Choose photo");
  EXPECT_EQ(sheet->actionSheet()->buttonTitleAtIndex(sheet->actionSheet()->cancelButtonIndex()), "Cancel");
  // No library either: only cancel.
  plat::ImagePickerController::setPhotoLibraryFolder(folder_.file("missing"));
  // A new sheet is needed, as the first was built while the folder was there.
  sheet = KRFPhotoPickerViewController::
      photoPickerActionSheetWithViewController_photoPickerDelegate_popoverHost_allowsEditing(presenter, picks, nullptr,
                                                                                              false);
  EXPECT_EQ(sheet->actionSheet()->numberOfButtons(), 1);
  // Cancel opens nothing.
  sheet->actionSheet_clickedButtonAtIndex(*sheet->actionSheet(), sheet->actionSheet()->cancelButtonIndex());
  EXPECT_EQ(presenter->presentedViewController(), nullptr);
}

TEST_F(PhotoPickerTest, ALibraryPhotoIsHandedOverOnlyOnceConfirmed) {
  // Green for a.png and red for b.png: the colour later tells which file came through.
  writePhoto("a.png", 0xff00ff00u);
  writePhoto("b.png", 0xffff0000u);
  auto picks = std::make_shared<Picks>();
  auto picker = KRFPhotoPickerViewController::initWithSourceType_photoPickerDelegate(
      plat::ImagePickerControllerSourceType::PhotoLibrary, picks);
  auto window = plat::Window::windowWithFrame(plat::Rect{{0, 0}, {320, 480}});
  window->setRootViewController(picker);
  window->layoutIfNeeded();
  ASSERT_EQ(picker->photoPaths().size(), 2u);
  picker->pickPhotoAtIndex(1);
  // Lets the change of screens finish before the top controller is read.
  plat::InputScript(window).advance(1);
  EXPECT_TRUE(picks->photos.empty());
  // The cast gives null if another controller is on top, which the next line turns into a failure.
  auto preview = std::dynamic_pointer_cast<KRFPhotoPreviewViewController>(picker->topViewController());
  ASSERT_TRUE(preview);
  ASSERT_TRUE(preview->photo());
  // Red is b.png, so index 1 is the second file by name.
  EXPECT_EQ(preview->photo()->colorAt(0, 0), plat::colorFromRGB(0xff0000));
  // Cancel: back to the list, nothing handed over.
  preview->didSelectCancel();
  plat::InputScript(window).advance(1);
  // Only the list is left on the stack.
  EXPECT_EQ(picker->viewControllers().size(), 1u);
  EXPECT_TRUE(picks->photos.empty());
  // Picked again and confirmed: handed over.
  picker->pickPhotoAtIndex(0);
  plat::InputScript(window).advance(1);
  preview = std::dynamic_pointer_cast<KRFPhotoPreviewViewController>(picker->topViewController());
  ASSERT_TRUE(preview);
  preview->didSelectConfirm();
  ASSERT_EQ(picks->photos.size(), 1u);
  EXPECT_EQ(picks->photos[0]->colorAt(0, 0), plat::colorFromRGB(0x00ff00));
  // The picker's own cancel tells the delegate.
  picker->cancel();
  // Exactly one: cancelling the preview earlier did not count as cancelling the picker.
  EXPECT_EQ(picks->cancels, 1);
  // Takes the picker out of the window before the fixture restores the folder.
  window->setRootViewController(nullptr);
}

}  // namespace
