#include "RellixApp/Source/Compose/KRAComposeConversationViewController.h"

#include "Common/Source/PlatformKit/KIPRectSplitter.h"
#include "Framework/Source/KRAResources.h"

namespace {
// The picker's view: the field on top, as high as it wants, the table
// under it 6 points in on each side.
class PickerView : public plat::View {
 public:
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
}  // namespace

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
  return picker;
}

void KRAComposeConversationViewController::loadView() {
  auto view = PickerView::make(std::static_pointer_cast<KRAComposeConversationViewController>(shared_from_this()));
  view->addSubview(entityEntryViewController_->view());
  view->addSubview(tableViewController_->view());
  setView(view);
}

void KRAComposeConversationViewController::layoutPicker() {
  if (!isViewLoaded()) return;
  auto splitter = KIPRectSplitter::splitterWithRect_splitDirection(view()->bounds(), kKIPSplitDirectionVertical);
  auto entry = entityEntryViewController_->view();
  entry->setFrame(splitter->frameForLength_padding_align(entry->sizeThatFits(view()->bounds().size).height,
                                                         KIPPaddingZero, KIPAlignTopCenter));
  tableViewController_->view()->setFrame(splitter->frameForRemainderWithPadding(KIPPadding{6, 6, 0, 0}));
}

void KRAComposeConversationViewController::composeEntityEntry_didChangeText(KRAComposeEntityEntryViewController&,
                                                                           const std::string& text) {
  tableViewController_->setQuery(text);
}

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
      removeEntity(e);
      return;
    }
  addEntity(entity);
}
