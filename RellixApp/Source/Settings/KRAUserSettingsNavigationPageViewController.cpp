#include "RellixApp/Source/Settings/KRAUserSettingsNavigationPageViewController.h"

#include <algorithm>

#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Controls/KRFActionSheet.h"
#include "Framework/Source/Controls/KRFAlertView.h"
#include "Framework/Source/Pages/KRFNavigationController.h"
#include "Framework/Source/Photos/KRFPhotoPickerViewController.h"
#include "RellixApp/Source/AccountSetup/KRAAccountSetupChatACLPageViewController.h"
#include "RellixApp/Source/People/KRAEntitiesNavigationPageViewController.h"

namespace {

std::shared_ptr<KRFAlertView> okAlert(KRAStringId title, KRAStringId message) {
  return KRFAlertView::initWithTitle_message_cancelTitle_otherTitles_buttonActionHandler(
      KRAStrings::stringForId(title), KRAStrings::stringForId(message), KRAStrings::stringForId(KRAStringId::common_ok), {},
      nullptr);
}

}  // namespace

KRAUserSettingsNavigationPageViewController::KRAUserSettingsNavigationPageViewController(
    std::shared_ptr<KRMRoot> root, std::shared_ptr<KRASettingsPageOpener> opener)
    : modelRoot_(std::move(root)),
      pageOpener_(opener ? std::move(opener) : std::make_shared<KRASettingsPageOpener>()) {}

std::weak_ptr<KRAUserSettingsNavigationPageViewController> KRAUserSettingsNavigationPageViewController::weakSettingsPage() {
  return self<KRAUserSettingsNavigationPageViewController>();
}

bool KRAUserSettingsNavigationPageViewController::pushPage(const std::shared_ptr<plat::ViewController>& page,
                                                           KRFCompletion completion) {
  auto navigation = navigationController();
  if (!page || !navigation) {
    if (completion) completion();
    return false;
  }
  navigation->pushViewController_animated_completion(page, true, std::move(completion));
  return true;
}

void KRAUserSettingsNavigationPageViewController::performSignOutForUserAccount(
    const std::shared_ptr<KRMUserClient>& userClient) {
  if (isPerformingSignOut_ || !userClient || !modelRoot_) return;
  const auto& clients = modelRoot_->userClients();
  if (std::find(clients.begin(), clients.end(), userClient) == clients.end()) return;
  isPerformingSignOut_ = true;
  auto weak = weakSettingsPage();
  modelRoot_->removeUserClient_completionHandler(userClient, [weak](int32_t code) {
    auto self = weak.lock();
    if (!self) return;
    self->isPerformingSignOut_ = false;
    if (!KRMIsSuccessResultCode(code))
      self->showAlert(okAlert(KRAStringId::application_settings_sign_out_failed_title,
                              KRAStringId::application_settings_sign_out_failed_message));
  });
}

void KRAUserSettingsNavigationPageViewController::userAccountSettingsDidSelectDoNotDisturb(
    KRAUserAccountSettingsTableViewController& table) {
  pushPage(pageOpener_->makeDoNotDisturbPage(table.userClient()));
}

void KRAUserSettingsNavigationPageViewController::userAccountSettingsDidSelectConversationInvites(
    KRAUserAccountSettingsTableViewController& table) {
  pushPage(pageOpener_->makeInvitedConversationsPage(table.userClient()));
}

void KRAUserSettingsNavigationPageViewController::userAccountSettingsDidSelectArchivedConversations(
    KRAUserAccountSettingsTableViewController& table) {
  pushPage(pageOpener_->makeArchivedConversationsPage(table.userClient()));
}

void KRAUserSettingsNavigationPageViewController::userAccountSettingsDidSelectBlockedPeople(
    KRAUserAccountSettingsTableViewController& table) {
  pushPage(KRAEntitiesNavigationPageViewController::blockedUsersPageWithUserClient(table.userClient()));
}

void KRAUserSettingsNavigationPageViewController::userAccountSettingsDidSelectEditPhoto(
    KRAUserAccountSettingsTableViewController& table) {
  auto host = std::static_pointer_cast<KRAUserAccountSettingsTableViewController>(table.shared_from_this());
  showActionSheet(KRFPhotoPickerViewController::photoPickerActionSheetWithViewController_photoPickerDelegate_popoverHost_allowsEditing(
      self<KRFViewController>(), host, host, true));
}

void KRAUserSettingsNavigationPageViewController::userAccountSettingsDidSelectShowCircleNotifications_completion(
    KRAUserAccountSettingsTableViewController& table, std::function<void()> completion) {
  auto client = table.userClient();
  if (client && client->isChatWithCirclesAccepted()) {
    showCustomizeCircleNotificationsForTableViewController_completion(table, std::move(completion));
    return;
  }
  // The account first says yes to chat with circles; only then are there
  // circle notifications to set.
  auto weak = weakSettingsPage();
  std::weak_ptr<KRAUserAccountSettingsTableViewController> weakTable =
      std::static_pointer_cast<KRAUserAccountSettingsTableViewController>(table.shared_from_this());
  auto chatAcl = KRAAccountSetupChatACLPageViewController::initWithUserClient_showBackButton_showNextButton_completionHandler(
      client, true, false,
      [weak, weakTable, client](const std::shared_ptr<KRAAccountSetupChatACLPageViewController>& page, bool) {
        auto self = weak.lock();
        if (!self) return;
        if (auto navigation = self->navigationController()) navigation->popViewController_animated_completion(page, true, nullptr);
        auto table = weakTable.lock();
        if (table && client && client->isChatWithCirclesAccepted())
          self->showCustomizeCircleNotificationsForTableViewController_completion(*table, nullptr);
      });
  pushPage(chatAcl, std::move(completion));
}

void KRAUserSettingsNavigationPageViewController::showCustomizeCircleNotificationsForTableViewController_completion(
    KRAUserAccountSettingsTableViewController& table, std::function<void()> completion) {
  if (isShowingCircleNotifications_) {
    if (completion) completion();
    return;
  }
  isShowingCircleNotifications_ = true;
  auto weak = weakSettingsPage();
  auto shared = std::make_shared<std::function<void()>>(std::move(completion));
  pageOpener_->makeCircleNotificationsPage_completionHandler(
      table.userClient(), [weak, shared](int32_t code, std::shared_ptr<plat::ViewController> page) {
        auto self = weak.lock();
        if (!self) {
          if (*shared) (*shared)();
          return;
        }
        self->isShowingCircleNotifications_ = false;
        if (KRMIsSuccessResultCode(code)) {
          self->pushPage(page, *shared);
          return;
        }
        self->showAlert(okAlert(KRAStringId::circle_notifications_load_circles_error_title,
                                KRAStringId::circle_notifications_load_circles_error_message));
        if (*shared) (*shared)();
      });
}
