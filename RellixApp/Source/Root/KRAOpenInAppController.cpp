/*
 * Connects the open-in kit to the desktop and to a platform action sheet. Presenting stores the
 * target view in the menu and then runs the kit's own presentation, which shows the sheet through
 * the menu interface. A tap travels back from the sheet through the menu to the controller. The
 * menu holds its controller, its view and itself weakly, so these back references form no
 * ownership cycles.
 */
#include "RellixApp/Source/Root/KRAOpenInAppController.h"

#include "Platform/UI/AlertView.h"
#include "Platform/UI/DesktopURLHandlers.h"
#include "Platform/UI/ScreenApplication.h"
#include "RellixApp/Source/Root/KRAApplicationResources.h"

namespace {

// The desktop's handlers and the application's opener; a link that runs
// or reads something here (javascript:, file:, data:) is never handed on,
// whichever app of the list would take it.
class DesktopPlatform : public KIPOpenInPlatform {
 public:
  bool canOpenURL(const plat::URL& url) const override {
    // The link check comes first, so for a refused link the application object is never asked.
    return plat::DesktopURLHandlers::mayHandOn(url.absoluteString()) &&
           plat::ScreenApplication::sharedApplication()->canOpenURL(url.absoluteString());
  }
  bool openURL(const plat::URL& url) override {
    // The check is repeated here, so opening doesn't depend on canOpenURL() having been called
    // before.
    return plat::DesktopURLHandlers::mayHandOn(url.absoluteString()) &&
           plat::ScreenApplication::sharedApplication()->openURL(url.absoluteString());
  }
};

// The sheet, shown over the key window; its taps go back to the controller.
class SheetMenu : public KIPOpenInMenu, public plat::ActionSheetDelegate {
 public:
  void show(const std::string& title, const std::vector<std::string>& buttons, int32_t cancelIndex) override {
    sheet_ = plat::ActionSheet::actionSheetWithTitle_delegate(title, weakThis());
    for (const auto& b : buttons) sheet_->addButtonWithTitle(b);
    sheet_->setCancelButtonIndex(cancelIndex);
    // The view is held weakly; if it is gone or was never set, the sheet is built but not shown.
    if (auto view = view_.lock()) sheet_->showInView(view);
  }
  void dismiss() override {
    // Closes the sheet as if its cancel button had been clicked, then lets go of it. A second call
    // finds no sheet and does nothing.
    if (sheet_) sheet_->dismissWithClickedButtonIndex_animated(sheet_->cancelButtonIndex(), true);
    sheet_.reset();
  }
  void showError(const std::string& title, const std::string& message, const std::string& ok) override {
    plat::AlertView::alertViewWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(title, message, {}, ok, {})
        ->show();
  }
  void actionSheet_clickedButtonAtIndex(plat::ActionSheet&, int index) override {
    // A tap that arrives after the controller is gone is ignored.
    if (auto c = controller_.lock()) c->actionSheet_clickedButtonAtIndex(index);
  }
  std::weak_ptr<SheetMenu> weakThis() { return self_; }

  std::weak_ptr<SheetMenu> self_;
  std::weak_ptr<KIPOpenInAppController> controller_;
  std::weak_ptr<plat::View> view_;
  std::shared_ptr<plat::ActionSheet> sheet_;
};

}  // namespace

std::string KRAOpenInAppController::appsListPath() { return KRAApplicationResourcePath("KIPAppsList", "plist"); }

std::shared_ptr<KRAOpenInAppController> KRAOpenInAppController::initWithAppsListFile(const std::string& path) {
  std::shared_ptr<KRAOpenInAppController> c(new KRAOpenInAppController());
  auto menu = std::make_shared<SheetMenu>();
  // The menu needs its own weak pointer before the first show(), which hands it to the sheet as
  // delegate. Left empty, the sheet would have no delegate and taps would go nowhere.
  menu->self_ = menu;
  menu->controller_ = c;
  c->configure(readAppsListFile(path), {}, nullptr, std::make_shared<DesktopPlatform>(), menu);
  return c;
}

void KRAOpenInAppController::presentOpenInMenuForURL_withTags_inView(const plat::URL& url,
                                                                     const std::optional<std::set<std::string>>& tags,
                                                                     const std::shared_ptr<plat::View>& view) {
  // The view must be stored before presenting, because show() reads it. A menu of another class is
  // left as it is.
  if (auto sheet = std::dynamic_pointer_cast<SheetMenu>(menu())) sheet->view_ = view;
  presentOpenInMenuForURL_withTags(url, tags);
}

void KRAOpenInAppController::actionSheet_clickedButtonAtIndex(int32_t index) {
  // The comparison is made before the base class handles the tap, so it uses the cancel index as
  // it stood when the button was tapped.
  const bool cancel = index == cancelButtonIndex();
  KIPOpenInAppController::actionSheet_clickedButtonAtIndex(index);
  if (cancel) dismissMenuAnimated(true);
}
