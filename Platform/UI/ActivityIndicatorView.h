// The spinning loading indicator: twelve spokes, the brightest one moving
// on each twelfth of a second on the main run loop (the process clock, so
// virtual in tests). Hidden while stopped unless told otherwise.
//
// Main thread only.
#pragma once

#include <memory>
#include <optional>

#include "Platform/UI/View.h"

namespace plat {

class Timer;

enum class ActivityIndicatorViewStyle { WhiteLarge = 0, White = 1, Gray = 2 };

class ActivityIndicatorView : public View {
 public:
  static std::shared_ptr<ActivityIndicatorView> activityIndicatorViewWithStyle(ActivityIndicatorViewStyle style);
  ~ActivityIndicatorView() override;
  const char* appearanceKind() const override { return "ActivityIndicatorView"; }

  ActivityIndicatorViewStyle activityIndicatorViewStyle() const { return style_; }
  void setActivityIndicatorViewStyle(ActivityIndicatorViewStyle style);
  std::optional<Color> color() const { return color_; }
  void setColor(std::optional<Color> color);
  bool hidesWhenStopped() const { return hidesWhenStopped_; }
  void setHidesWhenStopped(bool hides);
  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return timer_ != nullptr; }
  // The spoke drawn brightest, 0 to 11.
  int frameIndex() const { return frame_; }

  Size sizeThatFits(Size) const override;
  void drawRect(GraphicsContext& context, Rect rect) override;

 protected:
  ActivityIndicatorView() = default;
  friend class View;

 private:
  ActivityIndicatorViewStyle style_ = ActivityIndicatorViewStyle::White;
  std::optional<Color> color_;
  bool hidesWhenStopped_ = true;
  std::shared_ptr<Timer> timer_;
  int frame_ = 0;
};

}  // namespace plat
