// The circles a person row lists under the name: one entry per circle, the
// circles mark before its name, side by side from the left, 5 points apart.
// Entries past the right edge are cut off there rather than squeezed.
//
// Main queue only.
#pragma once

#include <memory>
#include <vector>

#include "Model/Source/Implementation/KVexo/KRMKVexoCircle.h"
#include "Platform/UI/Label.h"

class KRACirclesListEntryView : public plat::View {
 public:
  static constexpr int32_t kCircleImageId = 22;
  static std::shared_ptr<KRACirclesListEntryView> entryWithCircle(const std::shared_ptr<KRMKVexoCircle>& circle);
  const std::shared_ptr<KRMKVexoCircle>& circle() const { return circle_; }
  void setCircle(const std::shared_ptr<KRMKVexoCircle>& circle);
  const std::shared_ptr<plat::Label>& circleNameLabel() const { return circleNameLabel_; }
  plat::Size sizeThatFits(plat::Size size) const override;
  void layoutSubviews() override;

 protected:
  KRACirclesListEntryView() = default;
  friend class plat::View;

 private:
  std::shared_ptr<KRMKVexoCircle> circle_;
  std::shared_ptr<plat::ImageView> circleImageView_;
  std::shared_ptr<plat::Label> circleNameLabel_;
};

class KRACirclesListView : public plat::View {
 public:
  static std::shared_ptr<KRACirclesListView> listView();
  const std::vector<std::shared_ptr<KRMKVexoCircle>>& circles() const { return circles_; }
  // The same circles again (element by element) keep the entries as they are.
  void setCircles(const std::vector<std::shared_ptr<KRMKVexoCircle>>& circles);
  const std::vector<std::shared_ptr<KRACirclesListEntryView>>& entryViews() const { return entryViews_; }
  // How many times the entries were made anew (a set of the same circles
  // makes none).
  int rebuildCount() const { return rebuildCount_; }
  plat::Size sizeThatFits(plat::Size size) const override;
  void layoutSubviews() override;

 protected:
  KRACirclesListView() = default;
  friend class plat::View;

 private:
  std::vector<std::shared_ptr<KRMKVexoCircle>> circles_;
  std::vector<std::shared_ptr<KRACirclesListEntryView>> entryViews_;
  int rebuildCount_ = 0;
};
