// A chosen entity's token in the people field: the entity's name in white
// on a blue pill (green for a public circle, grey while pressed or
// selected), after the person's avatar (round at the token's left end),
// the circle's icon or, for an address-book contact being looked up, a
// spinner.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "Framework/Source/Controls/KRFViewButton.h"
#include "Model/Source/Implementation/Conversations/KRMConversationEntities.h"

class KRAEntityButton : public KRFViewButton {
 public:
  static constexpr int32_t kNormalImageId = 0;
  static constexpr int32_t kSelectedImageId = 1;
  static constexpr int32_t kPublicCircleImageId = 2;
  static constexpr float kIconGap = 7;
  static std::shared_ptr<KRAEntityButton> buttonWithEntity(const KRMEntityRef& entity);
  // The token's height: that of the normal background.
  static float fixedHeight();
  static std::string nameOfEntity(const KRMEntityRef& entity);

  const KRMEntityRef& entity() const { return entity_; }
  const std::shared_ptr<plat::Label>& label() const { return label_; }
  // The avatar, circle icon or spinner before the name, or null.
  const std::shared_ptr<plat::View>& iconView() const { return iconView_; }
  void updateBackground();

 protected:
  KRAEntityButton() = default;
  friend class plat::View;

 private:
  void initWithEntity(const KRMEntityRef& entity);
  std::shared_ptr<plat::Label> createLabel() const;
  std::shared_ptr<plat::View> createIconViewForHeight(float height) const;
  std::shared_ptr<plat::View> createButtonViewForHeight(float height);

  KRMEntityRef entity_;
  std::shared_ptr<plat::Label> label_;
  std::shared_ptr<plat::View> iconView_;
};
