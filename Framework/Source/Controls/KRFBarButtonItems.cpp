#include "Framework/Source/Controls/KRFBarButtonItems.h"

std::shared_ptr<KRFBarButtonItems> KRFBarButtonItems::initWithBarButtonItems_layoutDirection(const Items& items,
                                                                                             uint16_t direction) {
  std::shared_ptr<KRFBarButtonItems> group(new KRFBarButtonItems());
  group->barButtonItems_ = items;
  if (items.size() == 1) {
    group->barButtonItem_ = items.front();
    return group;
  }
  auto row = KRFHorizontalLayout::layoutWithFrame(plat::Rect{});
  row->setLayoutHorizontalDirection(direction);
  for (const auto& item : items)
    if (item && item->customView()) row->addSubview(item->customView());
  row->sizeToFit();
  group->barButtonItem_ = plat::BarButtonItem::itemWithCustomView(row);
  return group;
}

std::shared_ptr<KRFHorizontalLayout> KRFBarButtonItems::layout() const {
  return barButtonItem_ ? std::dynamic_pointer_cast<KRFHorizontalLayout>(barButtonItem_->customView()) : nullptr;
}
