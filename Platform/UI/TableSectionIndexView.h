// A table's section index: the index titles in a narrow column along the
// table's right edge; a touch or drag over a title asks the table to show
// that title's section, with the tracking background behind the column
// while the finger is down.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/UI/Label.h"
#include "Platform/UI/View.h"

namespace plat {

class TableSectionIndexView : public View {
 public:
  static constexpr float kWidth = 20;
  static constexpr float kVerticalInset = 4;
  static std::shared_ptr<TableSectionIndexView> indexViewWithTitles(std::vector<std::string> titles);
  const std::vector<std::string>& titles() const { return titles_; }
  void setTitles(std::vector<std::string> titles);
  void setIndexColor(Color color);
  void setTrackingBackgroundColor(std::optional<Color> color) { trackingBackgroundColor_ = color; }
  // Told the index of the title under the finger, once per change.
  void setSelectionHandler(std::function<void(int index)> handler) { selectionHandler_ = std::move(handler); }
  // The title under a point of this view (clamped to the first and last).
  std::optional<int> indexForPoint(Point point) const;
  void selectIndexAtPoint(Point point);
  bool isTracking() const { return tracking_; }

  void layoutSubviews() override;
  void touchesBegan_withEvent(const std::vector<std::shared_ptr<Touch>>& touches, const Event& event) override;
  void touchesMoved_withEvent(const std::vector<std::shared_ptr<Touch>>& touches, const Event& event) override;
  void touchesEnded_withEvent(const std::vector<std::shared_ptr<Touch>>& touches, const Event& event) override;
  void touchesCancelled_withEvent(const std::vector<std::shared_ptr<Touch>>& touches, const Event& event) override;

 protected:
  TableSectionIndexView() = default;
  friend class View;

 private:
  void setTracking(bool tracking);
  std::vector<std::string> titles_;
  std::vector<std::shared_ptr<Label>> labels_;
  Color indexColor_{0, 0.48, 1, 1};
  std::optional<Color> trackingBackgroundColor_;
  std::function<void(int)> selectionHandler_;
  std::optional<int> lastIndex_;
  bool tracking_ = false;
};

}  // namespace plat
