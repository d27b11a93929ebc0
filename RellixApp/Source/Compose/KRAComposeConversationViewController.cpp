/*
 * Joins the token field and the suggestions table into one picker and passes events between them.
 * Typed text goes from the field to the table as its query, and a row tap comes back as an entity
 * to add or remove. The chosen list lives in the field's controller alone: entities() reads it
 * there, and each change returns through composeEntityEntry_didChangeEntities, which updates the
 * table's checks before the outer delegate hears. Local contacts take an extra asynchronous step
 * in addEntity, and blocks made elsewhere arrive through an observer registered in initWithModel.
 */
#include "RellixApp/Source/Compose/KRAComposeConversationViewController.h"

#include "Common/Source/PlatformKit/KIPRectSplitter.h"
#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Model/Source/Implementation/KRMUserClient.h"

namespace {
// The picker's view: the field on top, as high as it wants, the table
// under it 6 points in on each side.
class PickerView : public plat::View {
 public:
  // The controller is held weakly because loadView hands this view to that same controller. Once
  // the controller is gone, layoutSubviews does nothing.
  static std::shared_ptr<PickerView> make(std::weak_ptr<KRAComposeConversationViewController> controller) {
    auto view = plat::View::make<PickerView>(plat::Rect{});
    view->controller_ = std::move(controller);
    view->setBackgroundColor(KRAColorForRole(KRAColorRole::kraComposeBackground));
    return view;
  }
  void layoutSubviews() override {
    if (auto c = controller_.lock()) c->layoutPicker();
  }

 protected:
  PickerView() = default;
  friend class plat::View;

 private:
  std::weak_ptr<KRAComposeConversationViewController> controller_;
};
// Hears the account's local blocks for the picker, which it holds weakly.
class BlockObserver : public KRMUserClientObserver {
 public:
  explicit BlockObserver(std::weak_ptr<KRAComposeConversationViewController> picker) : picker_(std::move(picker)) {}
  void userClient_locallyChangedBlockedForEntity(const std::shared_ptr<KRMUserClient>&,
                                                 const std::shared_ptr<void>& entity) override {
    if (auto picker = picker_.lock()) picker->userClient_locallyChangedBlockedForEntity(entity);
  }

 private:
  // The picker keeps this observer in userClientObserver_, so a strong pointer back would form a
  // cycle and neither would be freed.
  std::weak_ptr<KRAComposeConversationViewController> picker_;
};
}  // namespace

// The constructor is protected and the delegates need a shared pointer to the picker, so the
// wiring is done here after construction. With a null model the picker still works as a field and
// a table, but no block observer is registered.
std::shared_ptr<KRAComposeConversationViewController> KRAComposeConversationViewController::initWithModel(
    std::shared_ptr<KRAComposeModel> model) {
  std::shared_ptr<KRAComposeConversationViewController> picker(new KRAComposeConversationViewController());
  picker->model_ = model;
  picker->tableViewController_ = KRAComposeEntityTableViewController::initWithModel(model);
  picker->entityEntryViewController_ = KRAComposeEntityEntryViewController::init();
  picker->tableViewController_->setDelegate(std::static_pointer_cast<KRAComposeEntityTableDelegate>(picker));
  picker->entityEntryViewController_->setDelegate(std::static_pointer_cast<KRAComposeEntityEntryDelegate>(picker));
  picker->addChildViewController(picker->tableViewController_);
  picker->addChildViewController(picker->entityEntryViewController_);
  if (auto client = model ? model->userClient() : nullptr) {
    picker->userClientObserver_ = std::make_shared<BlockObserver>(picker);
    client->addObserver(picker->userClientObserver_);
  }
  return picker;
}

void KRAComposeConversationViewController::loadView() {
  auto view = PickerView::make(self<KRAComposeConversationViewController>());
  view->addSubview(entityEntryViewController_->view());
  view->addSubview(tableViewController_->view());
  setView(view);
}

void KRAComposeConversationViewController::layoutPicker() {
  // A layout request can come before there is a view, and there is nothing to place then.
  if (!isViewLoaded()) return;
  auto splitter = KIPRectSplitter::splitterWithRect_splitDirection(view()->bounds(), kKIPSplitDirectionVertical);
  auto entry = entityEntryViewController_->view();
  // The field takes its share first and the table gets what is left, so the order of the two calls
  // matters. In a 320 by 400 picker whose field wants 60, the table is 340 high and 320 - 6 - 6 =
  // 308 wide.
  entry->setFrame(splitter->frameForLength_padding_align(entry->sizeThatFits(view()->bounds().size).height,
                                                         KIPPaddingZero, KIPAlignTopCenter));
  tableViewController_->view()->setFrame(splitter->frameForRemainderWithPadding(KIPPadding{6, 6, 0, 0}));
}

void KRAComposeConversationViewController::composeEntityEntry_didChangeText(KRAComposeEntityEntryViewController&,
                                                                           const std::string& text) {
  tableViewController_->setQuery(text);
}

// The list passed on is the field's own vector, not a copy, so a delegate that adds or removes
// entities during the call changes what it is reading. The layout is asked for last because a
// token may start or empty a row and so change the field's height.
void KRAComposeConversationViewController::composeEntityEntry_didChangeEntities(
    KRAComposeEntityEntryViewController&, const std::vector<KRMEntityRef>& entities) {
  tableViewController_->updateSelectedEntities(entities);
  if (auto d = delegate()) d->composeConversation_didChangeEntities(*this, entities);
  if (isViewLoaded()) view()->setNeedsLayout();
}

void KRAComposeConversationViewController::composeEntityEntry_didNavigateToEntity(KRAComposeEntityEntryViewController&,
                                                                                 const KRMEntityRef& entity) {
  if (auto d = delegate()) d->composeConversation_didSelectEntity(*this, entity);
}

void KRAComposeConversationViewController::composeEntityTable_didSelectEntity(KRAComposeEntityTableViewController&,
                                                                             const KRMEntityRef& entity) {
  for (const auto& e : entities())
    if (KRAIsSameObject(e, entity)) {
      // Here e refers to an element of the vector that is about to shrink. removeEntity copies the
      // pointer before erasing, and the loop must be left at once because its iterators are no
      // longer valid.
      removeEntity(e);
      return;
    }
  addEntity(entity);
}

// The entity becomes a token at once, so the user sees the choice before a contact is looked up.
// Persons and circles are finished at that point; a local contact goes on to the model, and
// without a model it stays as it is.
void KRAComposeConversationViewController::addEntity(const KRMEntityRef& entity) {
  entityEntryViewController_->addEntity(entity);
  auto contact = std::dynamic_pointer_cast<KRAComposeLocalContactEntity>(entity);
  if (!contact || !model_) return;
  std::weak_ptr<KRAComposeConversationViewController> weak =
      weakSelf<KRAComposeConversationViewController>();
  model_->resolveLocalContact(contact->localContact(), [weak, contact](int32_t code,
                                                                       std::vector<std::shared_ptr<KRMPerson>> persons) {
    // The answer may come after the picker has closed, so only a weak pointer is captured. The
    // contact itself is held strongly and lives until the answer.
    auto self = weak.lock();
    if (!self) return;
    // The contact leaves the chosen list either way.
    self->entityEntryViewController_->removeEntity(contact);
    // A failed lookup and a lookup that finds nobody end the same way, with the invitation.
    if (code != 0 || persons.empty() || !persons.front()) {
      self->showInviteAlertForLocalContact(contact->localContact());
      return;
    }
    // Only the first person found is used. If that person is already chosen, the field ignores the
    // duplicate and the contact simply disappears. In the usual case the delegate hears two
    // changes, one for the removal and one for this addition.
    self->entityEntryViewController_->addEntity(persons.front());
  });
}

void KRAComposeConversationViewController::showInviteAlertForLocalContact(const std::shared_ptr<KRMLocalContact>& contact) {
  if (!contact) return;
  const std::string& name = contact->displayName();
  std::weak_ptr<KRAComposeModel> model = model_;
  // The message takes the name in two places, so it is passed twice. The handler holds the model
  // weakly, and an invitation confirmed after the model has gone is dropped.
  inviteAlert_ = KRFAlertView::initWithTitle_message_cancelTitle_otherTitles_buttonActionHandler(
      KRAStrings::stringForId(KRAStringId::compose_conversation_navigation_item_title),
      KRAFormat(KRAStrings::stringForId(KRAStringId::compose_conversation_offnetwork_invite_message), {name, name}),
      KRAStrings::stringForId(KRAStringId::common_cancel),
      {KRAStrings::stringForId(KRAStringId::compose_conversation_offnetwork_invite_send_button)},
      [model, contact](KRFAlertView& alert, int32_t index) {
        // The alert has one other button, so an index that is not the cancel button's means send.
        if (index == alert.alertView()->cancelButtonIndex()) return;
        if (auto m = model.lock()) m->inviteLocalContact(contact);
      });
  showAlert(inviteAlert_);
}

void KRAComposeConversationViewController::viewDidAppear(bool animated) {
  KRFViewController::viewDidAppear(animated);
  // This runs at every appearance of the picker, not just the first.
  if (model_) model_->requestAddressBookPermission();
}

void KRAComposeConversationViewController::userClient_locallyChangedBlockedForEntity(const std::shared_ptr<void>& entity) {
  if (!entity) return;
  for (const auto& chosen : entities()) {
    // Compared as whole objects: an entity is held through its base.
    const void* object = dynamic_cast<const void*>(chosen.get());
    auto person = std::dynamic_pointer_cast<KRMPerson>(chosen);
    // A block may name the social-network person behind a chosen person, so both addresses are
    // compared. Circles and local contacts give a null person here and can match by their own
    // address alone.
    const void* vexo = person && person->cachedVexoPerson() ? static_cast<const void*>(person->cachedVexoPerson().get())
                                                             : nullptr;
    if (object == entity.get() || (vexo && vexo == entity.get())) {
      // The loop ends with this match, since the removal invalidates its iterators. removeEntity
      // has already refreshed the check marks; updateTable then runs the searches again.
      removeEntity(chosen);
      tableViewController_->updateTable();
      return;
    }
  }
}
