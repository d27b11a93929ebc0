/*
 * Runs the compose page: a picker of entities with a bar of two buttons that is shown only while
 * something is chosen. The picker reports changes and taps to the page as its delegate; a change
 * shows or hides the bar and lays the page out again, and a tap pushes a page for the entity.
 * Either button asks the model for a conversation or a call, and the answer goes on to the page's
 * own delegate together with the done URL. Both kinds of request share one slot, so only one can
 * be pending at a time.
 */
#include "RellixApp/Source/Compose/KRAComposeConversationNavigationPageViewController.h"

#include "RellixApp/Source/People/KRAEntitiesNavigationPageViewController.h"
#include "RellixApp/Source/People/KRAProfileNavigationPageViewController.h"

#include "Common/Source/KTMLogger.h"
#include "Common/Source/PlatformKit/KIPRectSplitter.h"
#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Pages/KRARootViewController.h"
#include "Framework/Source/Pages/KRFNavigationController.h"

namespace {
// The page's content: the picker and, under it, the buttons bar.
class PageView : public plat::View {
 public:
  // The page is held weakly because it owns this view through its content view; a strong pointer
  // back would keep both alive for good.
  static std::shared_ptr<PageView> make(std::weak_ptr<KRAComposeConversationNavigationPageViewController> page) {
    auto view = plat::View::make<PageView>(plat::Rect{});
    view->page_ = std::move(page);
    return view;
  }
  void layoutSubviews() override {
    if (auto p = page_.lock()) p->layoutPage();
  }

 protected:
  PageView() = default;
  friend class plat::View;

 private:
  std::weak_ptr<KRAComposeConversationNavigationPageViewController> page_;
};

std::shared_ptr<plat::Button> barButton(int32_t icon, int32_t highlighted) {
  auto button = plat::Button::buttonWithType(plat::ButtonType::Custom);
  button->setImage_forState(KRAImages::imageForIconId(icon), plat::kControlStateNormal);
  button->setImage_forState(KRAImages::imageForIconId(highlighted), plat::kControlStateHighlighted);
  button->setImageEdgeInsets(plat::EdgeInsets{0, 0, 0, 5});
  return button;
}
}  // namespace

std::shared_ptr<KRAComposeButtonsBar> KRAComposeButtonsBar::initWithFrame(plat::Rect frame) {
  auto bar = plat::View::make<KRAComposeButtonsBar>(frame);
  bar->setBackgroundColor(KRAColorForRole(KRAColorRole::kraNavigationBar));
  bar->startChatButton_ = barButton(56, 57);
  bar->startVideoCallButton_ = barButton(36, 37);
  bar->topLine_ = plat::View::viewWithFrame(plat::Rect{});
  bar->topLine_->setBackgroundColor(plat::colorFromRGB(0xc8c8c8));
  bar->addSubview(bar->startChatButton_);
  bar->addSubview(bar->startVideoCallButton_);
  // Added last so that the line is drawn over the top edge of the buttons, whose frames also start
  // at 0.
  bar->addSubview(bar->topLine_);
  return bar;
}

void KRAComposeButtonsBar::layoutSubviews() {
  // Two equal halves side by side, each the bar's full height.
  const plat::Rect b = bounds();
  // Rounded down so the seam falls on a whole unit, with the remainder going to the video button:
  // a width of 321 gives 160 and 161.
  const float half = std::floor(b.size.width / 2);
  startChatButton_->setFrame(plat::Rect{{0, 0}, {half, b.size.height}});
  startVideoCallButton_->setFrame(plat::Rect{{half, 0}, {b.size.width - half, b.size.height}});
  topLine_->setFrame(plat::Rect{{0, 0}, {b.size.width, 1}});
}

std::shared_ptr<KRAComposeConversationNavigationPageViewController>
KRAComposeConversationNavigationPageViewController::initWithModel_navigationTitle_selectedEntities_forceCreate_userFlowDoneURL(
    std::shared_ptr<KRAComposeModel> model, const std::string& title, const std::vector<KRMEntityRef>& entities,
    bool forceCreate, const plat::URL& doneURL) {
  std::shared_ptr<KRAComposeConversationNavigationPageViewController> page(
      new KRAComposeConversationNavigationPageViewController());
  page->model_ = model;
  page->title_ = title;
  page->composeConversationViewController_ = KRAComposeConversationViewController::initWithModel(model);
  page->composeConversationViewController_->setDelegate(std::static_pointer_cast<KRAComposeConversationDelegate>(page));
  page->addChildViewController(page->composeConversationViewController_);
  page->setHasKeyboardAdjustedView(true);
  // The delegate is already set, so adding an entity may call back into this page before its view
  // is loaded. That does no harm: the visibility update returns while there is no bar, and
  // loadContentView runs it again at its end.
  for (const auto& e : entities) page->addEntity(e);
  page->forceCreate_ = forceCreate;
  page->userFlowDoneURL_ = doneURL;
  return page;
}

KRAComposeConversationNavigationPageViewController::~KRAComposeConversationNavigationPageViewController() {
  // The answer handler holds the page weakly, so nobody is left here to take the result.
  if (startConversationRequest_) startConversationRequest_->cancel();
}

std::shared_ptr<plat::NavigationItem> KRAComposeConversationNavigationPageViewController::navigationItem() {
  // Built on first use and then kept, so later calls return the same item. The action name given
  // to the button must match the one performAction_withObject compares.
  if (!navigationItem_) {
    navigationItem_ = KRFNavigationItem::initWithTitle_forViewController(
        title_, self<KRFViewController>());
    navigationItem_->item()->setLeftBarButtonItem(navigationItem_->barButtonWithImage_highlightedImage_viewControllerAction(
        KRAImages::imageForIconId(14), KRAImages::imageForIconId(15), "didSelectCancel"));
  }
  return navigationItem_->item();
}

void KRAComposeConversationNavigationPageViewController::loadContentView() {
  auto content =
      PageView::make(self<KRAComposeConversationNavigationPageViewController>());
  content->addSubview(composeConversationViewController_->view());
  startConversationButtonView_ = KRAComposeButtonsBar::initWithFrame(plat::Rect{});
  // The page owns the bar and so the buttons and their handlers; a strong capture would form a
  // cycle. The name in addTarget and the name in setActionHandler must be the same, as it is what
  // links the touch to the handler.
  std::weak_ptr<KRAComposeConversationNavigationPageViewController> weak =
      weakSelf<KRAComposeConversationNavigationPageViewController>();
  // On touch-down, not touch-up.
  startConversationButtonView_->startChatButton()->addTarget_action_forControlEvents(
      nullptr, "didSelectStartConversation", plat::kControlEventTouchDown);
  startConversationButtonView_->startChatButton()->setActionHandler(
      "didSelectStartConversation", [weak](const std::shared_ptr<plat::Responder>&) {
        if (auto self = weak.lock()) self->didSelectStartConversation();
      });
  startConversationButtonView_->startVideoCallButton()->addTarget_action_forControlEvents(
      nullptr, "didSelectStartVideoTavlo", plat::kControlEventTouchDown);
  startConversationButtonView_->startVideoCallButton()->setActionHandler(
      "didSelectStartVideoTavlo", [weak](const std::shared_ptr<plat::Responder>&) {
        if (auto self = weak.lock()) self->didSelectStartVideoTavlo();
      });
  content->addSubview(startConversationButtonView_);
  // Must come before the visibility update, because that may call layoutPage, which does nothing
  // until there is a content view.
  setContentView(content);
  updateStartConversationButtonViewVisibility();
}

bool KRAComposeConversationNavigationPageViewController::isStartConversationButtonViewVisible() const {
  return startConversationButtonView_ && !startConversationButtonView_->isHidden();
}

void KRAComposeConversationNavigationPageViewController::updateStartConversationButtonViewVisibility() {
  if (!startConversationButtonView_) return;
  const bool visible = !entities().empty();
  // Layout is redone only when the bar appears or goes: choosing a second entity changes nothing
  // here, removing the last one hides the bar and gives its room to the picker.
  if (visible == isStartConversationButtonViewVisible()) return;
  startConversationButtonView_->setHidden(!visible);
  layoutPage();
}

void KRAComposeConversationNavigationPageViewController::layoutPage() {
  auto content = contentView();
  if (!content) return;
  // Order matters: the bar cuts its height off the bottom first, and the picker gets what remains.
  // With the bar hidden nothing is cut, so the picker fills the content.
  auto splitter = KIPRectSplitter::splitterWithRect_splitDirection(content->bounds(), kKIPSplitDirectionVertical);
  if (isStartConversationButtonViewVisible())
    startConversationButtonView_->setFrame(
        splitter->frameForLength_padding_align(kButtonsBarHeight, KIPPaddingZero, KIPAlignBottomCenter));
  auto picker = composeConversationViewController_->view();
  picker->setFrame(splitter->frameForRemainder());
  picker->setNeedsLayout();
}

bool KRAComposeConversationNavigationPageViewController::performAction_withObject(const std::string& selector,
                                                                                  const KRFActionObject&) {
  // Only the navigation item's button comes this way; the bar's buttons have handlers of their
  // own. False tells the caller that the name was not handled.
  if (selector == "didSelectCancel") {
    didSelectCancel();
    return true;
  }
  return false;
}

void KRAComposeConversationNavigationPageViewController::didSelectCancel() {
  if (userFlowDoneURL_.isValid()) {
    // With a done URL the root controller moves on to that place, so this page leaves without
    // animation. It is removed even when there is no root controller to resume the URL.
    if (auto root = appRootViewController()) root->resumeURL(userFlowDoneURL_);
    removeViewControllerAnimated_completion(false, nullptr);
    return;
  }
  removeViewControllerAnimated_completion(true, nullptr);
}

void KRAComposeConversationNavigationPageViewController::clearStartConversationRequest() {
  // Emptying the slot matters as much as the cancel: while it holds a request, both start methods
  // return at once.
  if (startConversationRequest_) startConversationRequest_->cancel();
  startConversationRequest_.reset();
}

void KRAComposeConversationNavigationPageViewController::didSelectStartConversation() {
  // A pending request makes further touches do nothing, so a double tap cannot create two
  // conversations.
  if (startConversationRequest_ || entities().empty() || !model_) return;
  std::weak_ptr<KRAComposeConversationNavigationPageViewController> weak =
      weakSelf<KRAComposeConversationNavigationPageViewController>();
  // The model may answer before createConversation returns. The handler's reset would then run
  // before the assignment below, and storing the finished request would block both buttons from
  // then on. The flag is shared because the handler can outlive this call.
  auto answered = std::make_shared<bool>(false);
  auto request = model_->createConversation(
      entities(), forceCreate_, [weak, answered](int32_t code, std::shared_ptr<KRMConversation> conversation) {
        *answered = true;
        auto self = weak.lock();
        if (!self) return;
        // Freed before the delegate is told, so a start made from within the delegate call is not
        // refused. The local strong pointer keeps the page alive until the handler ends, even if
        // the delegate drops it.
        self->startConversationRequest_.reset();
        auto d = self->delegate();
        // A zero code without a conversation also counts as failure, so the log can show status 0.
        // The page stays as it is, and the delegate decides what follows.
        if (code != 0 || !conversation) {
          KTMLoggerError("Failed to create conversation with status %d", code);
          if (d) d->composeConversationDidCancelCreation(*self);
          return;
        }
        if (d) d->composeConversation_didCreateConversation_doneURL(*self, conversation, self->userFlowDoneURL_);
      });
  // An answer given at once has already ended it.
  if (!*answered) startConversationRequest_ = request;
}

void KRAComposeConversationNavigationPageViewController::didSelectStartVideoTavlo() {
  // The same slot as for a chat, so a pending chat request also blocks a call, and the reverse.
  // The steps match didSelectStartConversation, except that forceCreate_ plays no part.
  if (startConversationRequest_ || entities().empty() || !model_) return;
  std::weak_ptr<KRAComposeConversationNavigationPageViewController> weak =
      weakSelf<KRAComposeConversationNavigationPageViewController>();
  auto answered = std::make_shared<bool>(false);
  auto request = model_->createTavlo(entities(), [weak, answered](int32_t code, std::shared_ptr<KRMTavloProtocol> tavlo) {
    *answered = true;
    auto self = weak.lock();
    if (!self) return;
    self->startConversationRequest_.reset();
    auto d = self->delegate();
    if (code != 0 || !tavlo) {
      KTMLoggerError("Failed to create tavlo with status %d", code);
      if (d) d->composeConversationDidCancelCreation(*self);
      return;
    }
    if (d) d->composeConversation_didCreateTavlo_doneURL(*self, tavlo, self->userFlowDoneURL_);
  });
  if (!*answered) startConversationRequest_ = request;
}

void KRAComposeConversationNavigationPageViewController::composeConversation_didChangeEntities(
    KRAComposeConversationViewController&, const std::vector<KRMEntityRef>&) {
  // The arguments are not used; the update reads the present selection through entities().
  updateStartConversationButtonViewVisibility();
}

std::shared_ptr<KRAComposeConversationNavigationPageViewController>
KRAComposeConversationNavigationPageViewController::initWithCircle_model(
    const std::shared_ptr<KRMConversationsCircle>& circle, std::shared_ptr<KRAComposeModel> model) {
  std::vector<KRMEntityRef> entities;
  // Without a circle the page opens with nothing chosen, hence no bar, and takes the standard
  // compose title instead of the circle's name.
  if (circle) entities.push_back(circle);
  return initWithModel_navigationTitle_selectedEntities_forceCreate_userFlowDoneURL(
      std::move(model), circle ? circle->displayName() : KRAStrings::stringForId(KRAStringId::compose_conversation_navigation_item_title),
      entities, false, plat::URL{});
}

void KRAComposeConversationNavigationPageViewController::composeConversation_didSelectEntity(
    KRAComposeConversationViewController&, const KRMEntityRef& entity) {
  auto navigation = navigationController();
  if (!navigation) return;
  std::shared_ptr<plat::ViewController> page;
  // The same choice as in KRAComposeChosenEntityPage, so a new kind of entity has to be added in
  // both places. An entity that is neither leaves page null and nothing is pushed; the choice of
  // entities is not touched.
  if (auto circle = std::dynamic_pointer_cast<KRMKVexoCircle>(entity))
    page = KRAEntitiesNavigationPageViewController::circleMembersPageWithCircle_userClient(
        circle, model_ ? model_->userClient() : nullptr);
  else if (auto person = std::dynamic_pointer_cast<KRMPerson>(entity))
    page = KRAProfileNavigationPageViewController::initWithPerson(person);
  if (page) navigation->pushViewController_animated(page, true);
}
