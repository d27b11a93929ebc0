// A group shown as up to four avatars cut into one rounded box, persons
// with an image first, split by white grid lines one point wide.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Framework/Source/Photos/KRFAvatarView.h"
#include "Platform/UI/Layer.h"

class KRMConversationParticipant;

// Draws the white lines between 2, 3 or 4 avatars over its layer's bounds.
class KRFEntitiesGridLayer : public plat::LayerDelegate {
 public:
  explicit KRFEntitiesGridLayer(int entities);
  int entities() const { return entities_; }
  const std::shared_ptr<plat::Layer>& layer() const { return layer_; }
  void drawLayer_inContext(plat::Layer& layer, plat::GraphicsContext& context) override;
  // The lines drawn for bounds of that size: (from, to) pairs.
  std::vector<std::pair<plat::Point, plat::Point>> linesForSize(plat::Size size) const;

 private:
  int entities_;
  std::shared_ptr<plat::Layer> layer_;
};

class KRFCompositeAvatarView : public plat::View {
 public:
  static constexpr float kCornerRadius = 4;
  static constexpr size_t kMaximumAvatars = 4;

  static std::shared_ptr<KRFCompositeAvatarView> compositeAvatarViewWithFrame(plat::Rect frame);
  void setEntities(std::optional<std::vector<std::shared_ptr<KRMPerson>>> entities);
  void setConversationParticipants(const std::vector<std::shared_ptr<KRMConversationParticipant>>& participants);
  const std::optional<std::vector<std::shared_ptr<KRMPerson>>>& entities() const { return entities_; }
  const std::shared_ptr<KRFEntitiesGridLayer>& gridLayer() const { return gridLayer_; }
  static int32_t avatarTypeForSubviewIndex_subviewCount(size_t index, size_t count);
  plat::Size sizeThatFits(plat::Size size) const override;
  void layoutSubviews() override;

 protected:
  KRFCompositeAvatarView() = default;
  friend class plat::View;

 private:
  std::optional<std::vector<std::shared_ptr<KRMPerson>>> entities_;
  std::shared_ptr<KRFEntitiesGridLayer> gridLayer_;
};
