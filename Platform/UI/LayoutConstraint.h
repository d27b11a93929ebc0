// Constraint layout: relations between the edges, centres and sizes of a
// view and its subviews (or between subviews), each required or wanted
// with a priority, and the visual format strings that write several at
// once ("H:|-10-[a]-[b(==a)]-|"). The view holding the constraints solves
// them in its layout pass and places the subviews that take part; a
// subview's intrinsic size resists compression and hugs its content at its
// own priorities. Left to right only (leading is left).
//
// Main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Platform/UI/View.h"

namespace plat {

enum class LayoutAttribute {
  NotAnAttribute = 0, Left = 1, Right, Top, Bottom, Leading, Trailing, Width, Height, CenterX, CenterY, Baseline
};
enum class LayoutRelation { LessThanOrEqual = -1, Equal = 0, GreaterThanOrEqual = 1 };
enum class LayoutAxis { Horizontal = 0, Vertical = 1 };

inline constexpr float kLayoutPriorityRequired = 1000;
inline constexpr float kLayoutPriorityDefaultHigh = 750;
inline constexpr float kLayoutPriorityDefaultLow = 250;

// Visual format options: all the views of the format aligned on one
// attribute across the line.
enum : uint32_t {
  kLayoutFormatAlignAllLeft = 1u << 1,
  kLayoutFormatAlignAllRight = 1u << 2,
  kLayoutFormatAlignAllTop = 1u << 3,
  kLayoutFormatAlignAllBottom = 1u << 4,
  kLayoutFormatAlignAllCenterX = 1u << 9,
  kLayoutFormatAlignAllCenterY = 1u << 10,
};

class LayoutConstraint {
 public:
  // first.attribute relation second.attribute × multiplier + constant; a
  // null second item makes it first.attribute relation constant.
  static std::shared_ptr<LayoutConstraint> constraintWithItem_attribute_relatedBy_toItem_attribute_multiplier_constant(
      const std::shared_ptr<View>& first, LayoutAttribute firstAttribute, LayoutRelation relation,
      const std::shared_ptr<View>& second, LayoutAttribute secondAttribute, float multiplier, float constant);
  // The constraints a visual format writes; empty (with a message) when the
  // format does not parse or names a view it was not given.
  static std::vector<std::shared_ptr<LayoutConstraint>> constraintsWithVisualFormat_options_metrics_views(
      const std::string& format, uint32_t options, const std::map<std::string, float>& metrics,
      const std::map<std::string, std::shared_ptr<View>>& views);

  std::shared_ptr<View> firstItem() const { return first_.lock(); }
  std::shared_ptr<View> secondItem() const { return second_.lock(); }
  LayoutAttribute firstAttribute() const { return firstAttribute_; }
  LayoutAttribute secondAttribute() const { return secondAttribute_; }
  LayoutRelation relation() const { return relation_; }
  float multiplier() const { return multiplier_; }
  float constant() const { return constant_; }
  void setConstant(float constant) { constant_ = constant; }
  float priority() const { return priority_; }
  void setPriority(float priority) { priority_ = priority; }

 private:
  LayoutConstraint() = default;
  std::weak_ptr<View> first_, second_;
  LayoutAttribute firstAttribute_ = LayoutAttribute::NotAnAttribute, secondAttribute_ = LayoutAttribute::NotAnAttribute;
  LayoutRelation relation_ = LayoutRelation::Equal;
  float multiplier_ = 1, constant_ = 0;
  float priority_ = kLayoutPriorityRequired;
};

// Solves `owner`'s constraints and sets the frames of the views they
// place (called from the layout pass).
void layOutConstraintsOfView(View& owner);

}  // namespace plat
