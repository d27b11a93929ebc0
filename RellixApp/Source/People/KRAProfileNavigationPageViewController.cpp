/*
 * Joins a profile model to its page: the navigation buttons, the profile view, the dialogs and the
 * count of circles. Both public ways in build an entity and a source and meet in
 * initWithEntity_userClient_source, which creates the model with the page as its presenter. Taps
 * go from the view's actions and the button selectors to the model, and its answers come back
 * through the presenter methods. Drawing goes through redraw, which reads the model together with
 * circleCount_ and isLookingUpCircles_. The model, navigation item and view come into being at
 * different times, so the methods that draw or add buttons check for them and catch up later.
 */
#include "RellixApp/Source/People/KRAProfileNavigationPageViewController.h"

#include "Framework/Source/Pages/KRARootViewController.h"
#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Controls/KRFActionSheet.h"
#include "Framework/Source/Controls/KRFAlertView.h"
#include "Framework/Source/Pages/KRFNavigationController.h"
#include "Model/Source/Implementation/KRMTavlo.h"
#include "RellixApp/Source/People/KRACircleMembershipNavigationPageViewController.h"

namespace {
// Each id is the normal image, and the id after it the highlighted one: 10 and 11 for back, 2 and
// 3 for settings.
constexpr int32_t kBackIconId = 10;
constexpr int32_t kSettingsIconId = 2;
}  // namespace

std::shared_ptr<KRAProfileNavigationPageViewController> KRAProfileNavigationPageViewController::initWithPerson(
    const std::shared_ptr<KRMPerson>& person) {
  // The client is taken from the person itself. A null person gives a null client, in which case
  // the page observes nothing.
  auto client = person ? person->userClient() : nullptr;
  const auto entity = KRAPeopleEntity::withPerson(person);
  return initWithEntity_userClient_source(entity, client, KRAProfileSource::sourceForEntity_userClient(entity, client));
}

std::shared_ptr<KRAProfileNavigationPageViewController> KRAProfileNavigationPageViewController::initWithVexoPerson_userClient(
    const std::shared_ptr<KRMKVexoPerson>& vexoPerson, const std::shared_ptr<KRMUserClient>& userClient) {
  const auto entity = KRAPeopleEntity::withVexoPerson(vexoPerson);
  return initWithEntity_userClient_source(entity, userClient,
                                          KRAProfileSource::sourceForEntity_userClient(entity, userClient));
}

std::shared_ptr<KRAProfileNavigationPageViewController> KRAProfileNavigationPageViewController::initWithEntity_userClient_source(
    const KRAPeopleEntity& entity, const std::shared_ptr<KRMUserClient>& userClient, std::shared_ptr<KRAProfileSource> source) {
  std::shared_ptr<KRAProfileNavigationPageViewController> page(new KRAProfileNavigationPageViewController());
  page->userClient_ = userClient;
  if (userClient) userClient->addObserver(page);
  // The page is passed as a weak presenter, so page and model don't keep each other alive. An
  // answer inside this call finds model_ still null and is passed over; the updateCircles call
  // below then starts from the finished model.
  page->model_ = KRAProfileModel::modelWithEntity_source_presenter(entity, std::move(source), page);
  page->updateCircles();
  return page;
}

KRAProfileNavigationPageViewController::~KRAProfileNavigationPageViewController() {
  if (circlesRequest_) circlesRequest_->cancel();
}

std::string KRAProfileNavigationPageViewController::title() const {
  return KRAStrings::stringForId(model_->isSelf() ? KRAStringId::profile_self_navigation_title
                                                  : KRAStringId::profile_navigation_title);
}

bool KRAProfileNavigationPageViewController::hasSettingsButton() const { return hasSettingsButton_; }

std::shared_ptr<plat::NavigationItem> KRAProfileNavigationPageViewController::navigationItem() {
  if (!navigationItem_) {
    navigationItem_ = KRFNavigationItem::initWithTitle_forViewController(
        title(), self<KRFViewController>());
    // The selector strings here and in updateSettingsButton must match the ones
    // performAction_withObject compares, or a tap falls through to the base class.
    navigationItem_->addLeftBarButtonItemWithImage_highlightedImage_viewControllerAction(
        KRAImages::imageForIconId(kBackIconId), KRAImages::imageForIconId(kBackIconId + 1), "didSelectBack");
    // The chat person may have become known before the item existed, when updateSettingsButton
    // could do nothing, so it is asked again here.
    updateSettingsButton();
  }
  return navigationItem_->item();
}

void KRAProfileNavigationPageViewController::updateSettingsButton() {
  // The button is added once and then stays. On a page opened for a social-network person it
  // appears when the chat person's look-up succeeds, through profileDidChange.
  if (!navigationItem_ || hasSettingsButton_ || !model_ || !model_->hasSettingsButton()) return;
  hasSettingsButton_ = true;
  navigationItem_->item()->setRightBarButtonItem(navigationItem_->barButtonWithImage_highlightedImage_viewControllerAction(
      KRAImages::imageForIconId(kSettingsIconId), KRAImages::imageForIconId(kSettingsIconId + 1), "didSelectSettings"));
}

void KRAProfileNavigationPageViewController::loadContentView() {
  // The page holds the view and the view holds these actions, so a strong pointer in them would
  // keep the page alive for good.
  std::weak_ptr<KRAProfileNavigationPageViewController> weak =
      weakSelf<KRAProfileNavigationPageViewController>();
  KRAProfileView::Actions actions;
  actions.startChat = [weak] {
    if (auto self = weak.lock()) self->model_->didSelectStartChat();
  };
  actions.startVideoCall = [weak] {
    if (auto self = weak.lock()) self->model_->didSelectStartVideoCall();
  };
  actions.addToCircles = [weak] {
    if (auto self = weak.lock()) self->didSelectAddToCircles();
  };
  profileView_ = KRAProfileView::viewWithActions(std::move(actions));
  setContentView(profileView_);
  // Draws whatever the model and the circle look-up have learned so far, since earlier calls to
  // redraw had no view to draw in.
  redraw();
}

bool KRAProfileNavigationPageViewController::performAction_withObject(const std::string& selector,
                                                                      const KRFActionObject& object) {
  if (selector == "didSelectBack") {
    didSelectBack();
    return true;
  }
  if (selector == "didSelectSettings") {
    didSelectSettings();
    return true;
  }
  return KRFNavigationPageViewController::performAction_withObject(selector, object);
}

void KRAProfileNavigationPageViewController::didSelectBack() { removeViewControllerAnimated_completion(true, nullptr); }

void KRAProfileNavigationPageViewController::didSelectSettings() {
  const auto& person = model_->person();
  if (!person) return;
  std::weak_ptr<KRAProfileNavigationPageViewController> weak =
      weakSelf<KRAProfileNavigationPageViewController>();
  // The button's wording is fixed when the sheet opens, while didSelectBlockOrUnblock reads the
  // blocked state afresh at the tap and then asks for confirmation.
  auto sheet = KRFActionSheet::initWithTitle_cancelTitle_destructiveTitle_otherTitles_buttonActionHandler(
      "", KRAStrings::stringForId(KRAStringId::common_cancel), "",
      {KRAStrings::stringForId(person->isBlocked() ? KRAStringId::profile_unblock_person_button_title
                                                   : KRAStringId::profile_block_person_button_title)},
      [weak](KRFActionSheet&, int32_t index) {
        auto self = weak.lock();
        // Index 0 is the one button; cancel comes after it.
        if (self && index == 0) self->model_->didSelectBlockOrUnblock();
      });
  showActionSheet(sheet);
}

void KRAProfileNavigationPageViewController::didSelectAddToCircles() {
  const auto& person = model_->person();
  // Comes before the test for a social-network person, so a blocked person is offered the unblock
  // even when there is no vexoPerson to put in circles.
  if (person && person->isBlocked()) return model_->didSelectUnblockFromAddToCircles();
  // The second test keeps a repeated tap from presenting another page over the one already shown.
  if (!model_->vexoPerson() || presentedViewController()) return;
  std::weak_ptr<KRAProfileNavigationPageViewController> weak =
      weakSelf<KRAProfileNavigationPageViewController>();
  auto page = KRACircleMembershipNavigationPageViewController::initWithUserClient_forVexoPerson_didUpdateCirclesHandler(
      userClient_, model_->vexoPerson(), [weak](const std::shared_ptr<KRMKVexoPerson>&) {
        if (auto self = weak.lock()) self->updateCircles();
      });
  presentViewController_animated_completion(page, true, nullptr);
}

void KRAProfileNavigationPageViewController::updateCircles() {
  // A source that answers at once tells the page before it holds its model.
  if (!model_) return;
  const auto& vexoPerson = model_->vexoPerson();
  if (!vexoPerson) return;
  // An older look-up gives way to the new one, so that its count can't replace a newer count.
  if (circlesRequest_) circlesRequest_->cancel();
  // Set before the call because the handler may run inside it; setting it afterwards would leave
  // the spinner on with no answer to come.
  isLookingUpCircles_ = true;
  std::weak_ptr<KRAProfileNavigationPageViewController> weak =
      weakSelf<KRAProfileNavigationPageViewController>();
  auto request = vexoPerson->circlesWithCompletionHandler(
      [weak](int32_t, std::vector<std::shared_ptr<KRMKVexoCircle>> circles) {
        auto self = weak.lock();
        if (!self) return;
        self->circlesRequest_ = nullptr;
        self->isLookingUpCircles_ = false;
        // The result code plays no part: the count is the size of the list handed over, so an
        // empty list gives 0.
        self->circleCount_ = static_cast<uint32_t>(circles.size());
        self->redraw();
      });
  // Kept only if the handler hasn't run yet. A finished request left in circlesRequest_ would stop
  // profileDidChange from looking the circles up again.
  if (isLookingUpCircles_) circlesRequest_ = request;
  redraw();
}

void KRAProfileNavigationPageViewController::redraw() {
  // Callers may ask at any time; until both the view and the model exist there is nothing to draw.
  if (!profileView_ || !model_) return;
  const auto& person = model_->person();
  profileView_->updateWithModel_buttonLook(
      *model_, KRAAddToCirclesButtonLook::lookForVexoPerson_spinner_circleCount_isBlocked(
                   model_->vexoPerson() != nullptr, isLookingUpCircles_, circleCount_, person && person->isBlocked()));
}

void KRAProfileNavigationPageViewController::confirm(const std::string& title, const std::string& message,
                                                     const std::string& confirmTitle, std::function<void()> onConfirm) {
  // Unlike the action sheet, the alert counts its cancel button first. Cancelling calls nothing,
  // so the model isn't told of it.
  auto alert = KRFAlertView::initWithTitle_message_cancelTitle_otherTitles_buttonActionHandler(
      title, message, KRAStrings::stringForId(KRAStringId::common_cancel), {confirmTitle},
      [onConfirm](KRFAlertView&, int32_t index) {
        // The cancel button is index 0, the confirmation 1.
        if (index == 1 && onConfirm) onConfirm();
      });
  showAlert(alert);
}

void KRAProfileNavigationPageViewController::alert(const std::string& title, const std::string& message) {
  // The OK title takes the place of the cancel button, so the alert has one button and needs no
  // handler.
  showAlert(KRFAlertView::initWithTitle_message_cancelTitle_otherTitles_buttonActionHandler(
      title, message, KRAStrings::stringForId(KRAStringId::common_ok), {}, nullptr));
}

void KRAProfileNavigationPageViewController::showConversation(const std::shared_ptr<KRMConversation>& conversation) {
  if (auto root = appRootViewController()) root->showConversation_animated_doneURL(conversation, true, plat::URL());
}

void KRAProfileNavigationPageViewController::showTavlo(const std::shared_ptr<KRMTavloProtocol>& tavlo) {
  // The root controller is given a KRMTavlo, while the model hands over the protocol type. If the
  // cast fails the result is null and nothing is shown.
  auto call = std::dynamic_pointer_cast<KRMTavlo>(tavlo);
  if (auto root = appRootViewController(); root && call) root->showTavlo_animated_doneURL(call, true, plat::URL());
}

void KRAProfileNavigationPageViewController::profileDidChange() {
  if (!model_) return;
  updateSettingsButton();
  // A count of 0 is looked up again at each change, but not while a look-up is running; with a
  // count of 3 no new one starts. updateCircles ends in redraw and not in another change report,
  // so this doesn't loop.
  if (!isLookingUpCircles_ && !circlesRequest_ && circleCount_ == 0) updateCircles();
  redraw();
}

void KRAProfileNavigationPageViewController::userClient_locallyChangedBlockedForEntity(
    const std::shared_ptr<KRMUserClient>&, const std::shared_ptr<void>& entity) {
  // Without this test a null entity would equal a person or vexoPerson that is null, such as a
  // chat person not found yet, and draw for nothing.
  if (!entity) return;
  // The entity arrives without a type, so it is matched by address. Drawing again is enough,
  // because the model reads the blocked state from the person each time it is asked.
  if (entity.get() == static_cast<const void*>(model_->person().get()) ||
      entity.get() == static_cast<const void*>(model_->vexoPerson().get()))
    redraw();
}
