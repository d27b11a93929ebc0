// A row of the people lists for a social-network circle: the circle's icon
// (extended, public or plain), its name and its member count.
//
// Main queue only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Model/Source/Implementation/KVexo/KRMKVexoCircle.h"
#include "Platform/UI/Label.h"
#include "RellixApp/Source/People/KRAEntityTableCellView.h"

// Circle types as the social network names them.
enum : uint32_t { KRACircleTypeOwn = 1, KRACircleTypePublic = 2, KRACircleTypeExtended = 16 };

class KRACircleTableCellView : public KRAEntityTableCellView {
 public:
  static constexpr const char* kReuseIdentifier = "KRACircleTableCellView";
  static float fixedHeight() { return 50; }
  static std::shared_ptr<KRACircleTableCellView> initWithReuseIdentifier(const std::string& reuseIdentifier);
  // The picture of a circle of this type: an image id for extended and
  // public circles, otherwise the plain circles icon (by icon id).
  struct CircleIcon {
    bool isIconId = false;
    int32_t id = 0;
    bool operator==(const CircleIcon&) const = default;
  };
  static CircleIcon iconForCircleType(uint32_t circleType);

  const std::shared_ptr<KRMKVexoCircle>& circle() const { return circle_; }
  void setCircle(const std::shared_ptr<KRMKVexoCircle>& circle);
  // A circle of the conversations' model: a social-network circle shows as
  // above, any other by its name alone.
  void setConversationsCircle(const std::shared_ptr<KRMConversationsCircle>& circle);
  KRAPeopleEntity entity() const override { return circle_ ? KRAPeopleEntity::withCircle(circle_) : KRAPeopleEntity{}; }
  void setEntity(const KRAPeopleEntity& entity) override { setCircle(entity.circle); }
  const std::shared_ptr<plat::Label>& circleNameLabel() const { return circleNameLabel_; }
  const std::shared_ptr<plat::Label>& memberCountLabel() const { return memberCountLabel_; }
  void layoutSubviews() override;

 protected:
  KRACircleTableCellView() = default;
  friend class plat::View;

 private:
  void showCircle(const std::string& name, uint32_t memberCount, uint32_t circleType);
  std::shared_ptr<KRMKVexoCircle> circle_;
  std::shared_ptr<KRMConversationsCircle> shownCircle_;
  std::shared_ptr<plat::ImageView> imageView_;
  std::shared_ptr<plat::Label> circleNameLabel_;
  std::shared_ptr<plat::Label> memberCountLabel_;
};
