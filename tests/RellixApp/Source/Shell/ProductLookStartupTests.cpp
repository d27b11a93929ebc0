// Start-up hands every row of the product look to the class that keeps it:
// after a launch, views and pages made afterwards carry the look's images,
// colours and titles, not the classes' own defaults.
#include <gtest/gtest.h>

#include <algorithm>

#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Controls/KRFActionSheet.h"
#include "Framework/Source/Controls/KRFArrowView.h"
#include "Framework/Source/Photos/KRFAvatarHorizontalFilmstrip.h"
#include "Framework/Source/Photos/KRFPhotoPickerViewController.h"
#include "Framework/Source/Tables/KRFPullToRefreshTableView.h"
#include "Framework/Source/Text/KRFStyledLabel.h"
#include "Model/Source/Implementation/Persons/KRMPerson.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/UI/Appearance.h"
#include "Platform/UI/NavigationBar.h"
#include "Platform/UI/ScreenApplication.h"
#include "Platform/UI/Window.h"
#include "RellixApp/Source/Shell/KRAApplicationDelegate.h"
#include "RellixApp/Source/Shell/KRACrashDetector.h"
#include "tests/RellixApp/Source/Shell/FakeCrashEnvironment.h"
#include "tests/Support/TemporaryHome.h"

namespace {

// Reads back what the framework classes and the person model hold after a launch, and compares it
// with the string, image and colour tables. Those values are static and outlive a test, so the
// fixture clears them first; launch() then runs the delegate with a faked crash environment and no
// model, and the tests look at objects made afterwards. Pictures are compared by size and pixels,
// not by pointer, so two separate copies of one image match. A null on either side counts as a
// difference, even when both are null.
bool samePicture(const std::shared_ptr<plat::Image>& a, const std::shared_ptr<plat::Image>& b) {
  return a && b && a->pixelWidth() == b->pixelWidth() && a->pixelHeight() == b->pixelHeight() &&
         a->pixels() == b->pixels();
}

// A bare page with nothing of its own, there because the photo picker's sheet has to be given a
// view controller.
class Presenter : public KRFViewController {
 public:
  static std::shared_ptr<Presenter> make() { return std::shared_ptr<Presenter>(new Presenter()); }
};

class ProductLookStartupTest : public testing::Test {
 protected:
  void SetUp() override {
    plat::UserDefaults::resetStandardUserDefaults();
    plat::ScreenApplication::sharedApplication()->resetForTesting();
    // Read before the next line replaces it: the folder is shared by the whole process, and
    // TearDown puts this value back.
    savedLibrary_ = plat::ImagePickerController::photoLibraryFolder();
    plat::ImagePickerController::setPhotoLibraryFolder(library_.path());
    forgetTheLook();
  }
  void TearDown() override {
    // Blocks the launch left on the main queue run first, while the temporary folders and the fake
    // environment still stand; the resets below would otherwise come before them.
    plat::pumpMainQueueUntilIdle();
    KRMPerson::resetUnknownPersonNamesForTesting();
    plat::ImagePickerController::setPhotoLibraryFolder(savedLibrary_);
    plat::ScreenApplication::sharedApplication()->resetForTesting();
    plat::UserDefaults::resetStandardUserDefaults();
  }
  // What a process has before start-up: none of the look's values.
  static void forgetTheLook() {
    // These values belong to the classes, not to objects. Without clearing them, a launch in one
    // test would leave them set, and the next test would pass even if its own start-up handed over
    // nothing.
    plat::Appearance::reset();
    KRMPerson::resetUnknownPersonNamesForTesting();
    KRFAvatarHorizontalFilmstrip::setOverflowPersonImage(nullptr);
    KRFArrowView::setImage_forArrowDirection(nullptr, {});
    KRFPullToRefreshTableView::setPullArrowImage(nullptr);
    // Opaque white, so that the clear background expected after start-up, rgba(0, 0, 0, 0), cannot
    // be mistaken for what was here before.
    KRFPullToRefreshTableView::setClassBackgroundColor(plat::Color::rgba(1, 1, 1, 1));
    KRFPhotoPickerViewController::setActionSheetTakePhotoTitle("");
    KRFPhotoPickerViewController::setActionSheetChoosePhotoTitle("");
    KRFPhotoPickerViewController::setActionSheetCancelTitle("");
    KRFPhotoPreviewViewController::setPreviewTitle("");
  }
  // A launch with no crash and no upgrade waiting: straight to stage 3.
  std::shared_ptr<KRAApplicationDelegate> launch() {
    KRAApplicationDelegate::Parts parts;
    // The fake reads heard_, whose marker stays false here, so the detector finds no crash and
    // raises no alert that would hold the launch before stage 3.
    parts.crashDetector = KRACrashDetector::detectorWithUserDefaults_environment(
        plat::UserDefaults::standardUserDefaults(), rellix::test::fakeCrashEnvironment(heard_));
    parts.upgradeAlert = KRAUpgradeAlertViewController::controllerWithUserDefaults(plat::UserDefaults::standardUserDefaults());
    // Returns a null root, so the launch goes through without a model behind it.
    parts.makeModelRoot = [](bool) { return std::shared_ptr<KRMRoot>(); };
    auto delegate = KRAApplicationDelegate::delegateWithParts(parts);
    delegate->application_didFinishLaunchingWithOptions(*plat::ScreenApplication::sharedApplication(), {});
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so does not
    // compile in a function that returns one.
    EXPECT_EQ(delegate->launchStage(), 3);
    return delegate;
  }

  // Members are built before SetUp and destroyed after TearDown, so both of these run with the
  // temporary home and library in place.
  rellix::test::TemporaryHome home_;
  rellix::test::TemporaryFolder library_{"look-library"};
  std::string savedLibrary_;
  std::shared_ptr<rellix::test::Heard> heard_ = std::make_shared<rellix::test::Heard>();
};

// The avatar strip's "+N" badge and the styled label's links: the two rows
// that once never left the table.
TEST_F(ProductLookStartupTest, TheOverflowImageAndTheLinkColoursReachTheirClasses) {
  // Made before the launch to keep the label's own link colour. The comparison with it below shows
  // that the launch changed something, which equality with the product's colour alone would not
  // show if the two happened to agree.
  auto before = KRFStyledLabel::labelWithFrame(plat::Rect{});
  // With the image cleared, a strip has no overflow view at all, so the view found after the
  // launch is due to the launch.
  EXPECT_FALSE(KRFAvatarHorizontalFilmstrip::filmstripWithFrame(plat::Rect{})->overflowPersonImageView());
  auto delegate = launch();

  auto strip = KRFAvatarHorizontalFilmstrip::filmstripWithFrame(plat::RectMake(0, 0, 100, 30));
  ASSERT_TRUE(strip->overflowPersonImageView()) << "a strip made after start-up has the overflow image";
  EXPECT_TRUE(samePicture(strip->overflowPersonImageView()->image(), KRAImages::imageForId(33)));

  auto label = KRFStyledLabel::labelWithFrame(plat::Rect{});
  EXPECT_EQ(label->linkColor(), KRAColorForRole(KRAColorRole::kraURLText));
  EXPECT_NE(label->linkColor(), before->linkColor()) << "the label's own blue is not the product's";
  EXPECT_EQ(label->highlightedLinkBackgroundColor(),
            KRAColorForRole(KRAColorRole::kraConversationChatBubbleHighlightBackground));
}

// Every other row, read back from what the framework classes make (and the
// model names) after start-up.
TEST_F(ProductLookStartupTest, EveryOtherRowReachesItsClass) {
  auto delegate = launch();

  auto arrow = KRFArrowView::initWithArrowDirection(KRFLayoutDirection{0, 1});
  EXPECT_TRUE(samePicture(arrow->image(), KRAImages::imageForId(28))) << "the arrow view's image";
  EXPECT_EQ(arrow->arrowDirection(), (KRFLayoutDirection{0, 0})) << "the direction given is not recorded";

  auto pull = KRFPullToRefreshTableView::init();
  EXPECT_EQ(pull->backgroundColor(), plat::Color::rgba(0, 0, 0, 0)) << "the pull view is clear";
  // Fatal, since front() on an empty list is undefined. The arrow is taken to be the first
  // subview, so a view added beneath it would make the cast or the comparison below fail.
  ASSERT_FALSE(pull->subviews().empty());
  auto pullArrow = std::dynamic_pointer_cast<plat::ImageView>(pull->subviews().front());
  ASSERT_TRUE(pullArrow);
  EXPECT_TRUE(samePicture(pullArrow->image(), KRAImages::imageForId(27))) << "the pull arrow";

  // Only the library is there: the sheet offers it and cancel.
  auto page = Presenter::make();
  auto sheet = KRFPhotoPickerViewController::
      photoPickerActionSheetWithViewController_photoPickerDelegate_popoverHost_allowsEditing(page, nullptr, nullptr,
                                                                                           false);
  ASSERT_TRUE(sheet && sheet->actionSheet());
  auto& shown = *sheet->actionSheet();
  // The library title is looked for among all the buttons, so its position does not matter; the
  // cancel title is read at the index the sheet itself reports.
  std::vector<std::string> titles;
  for (int i = 0; i < shown.numberOfButtons(); ++i) titles.push_back(shown.buttonTitleAtIndex(i));
  EXPECT_NE(std::find(titles.begin(), titles.end(), KRAStrings::stringForId(KRAStrings::stringIdWithValue(351).value())),
            titles.end());
  // Stops the test on a negative index before it is used to look up a title.
  ASSERT_GE(shown.cancelButtonIndex(), 0);
  EXPECT_EQ(shown.buttonTitleAtIndex(shown.cancelButtonIndex()),
            KRAStrings::stringForId(KRAStrings::stringIdWithValue(13).value()));

  auto preview = KRFPhotoPreviewViewController::initWithPhoto_actionHandler(nullptr, nullptr);
  // The qualified name calls the base class's navigationItem directly, whatever the preview class
  // declares under that name.
  EXPECT_EQ(preview->plat::ViewController::navigationItem()->title(),
            KRAStrings::stringForId(KRAStrings::stringIdWithValue(135).value()));

  // The model's names for a person it knows nothing of.
  auto nameless = KRMPerson::
      initWithUserClient_personsSyncer_avatarsClient_vexoClient_personId_personType_displayName_firstName_isBlocked_avatarUrlSuffix_hasOneToOneConversation_isPersisted(
          {}, KRMPersonId("nobody"), 1, "", "", false, "", false, false);
  EXPECT_EQ(nameless->displayName(), KRAStrings::stringForId(KRAStringId::person_unknown_display_name));
  EXPECT_EQ(nameless->firstName(), KRAStrings::stringForId(KRAStringId::person_unknown_first_name));
}

}  // namespace
