// Navigation bars: a stack of navigation items shown as a bar with the top
// item's title (or title view) in the middle, its left items or a back
// button named after the item below on the left, and its right items on
// the right. Bar button items run their action when tapped.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Text/Font.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/View.h"

namespace plat {

enum class BarButtonItemStyle { Plain, Bordered, Done };
enum class BarMetrics { Default = 0, LandscapePhone = 1 };
enum class BarButtonSystemItem { Done, Cancel, Edit, Save, Add, FlexibleSpace, FixedSpace, Compose, Reply, Action,
                                 Organize, Bookmarks, Search, Refresh, Stop, Camera, Trash, Play, Pause, Rewind,
                                 FastForward, Undo, Redo };

class BarButtonItem : public std::enable_shared_from_this<BarButtonItem> {
 public:
  // Runs on a tap; a closure that needs its target captures it weakly.
  using Action = std::function<void(BarButtonItem& item)>;
  static std::shared_ptr<BarButtonItem> itemWithTitle_style_action(const std::string& title, BarButtonItemStyle style,
                                                                   Action action);
  static std::shared_ptr<BarButtonItem> itemWithImage_style_action(std::shared_ptr<Image> image,
                                                                   BarButtonItemStyle style, Action action);
  static std::shared_ptr<BarButtonItem> itemWithBarButtonSystemItem_action(BarButtonSystemItem item, Action action);
  static std::shared_ptr<BarButtonItem> itemWithCustomView(std::shared_ptr<View> view);
  virtual ~BarButtonItem() = default;

  const std::string& title() const { return title_; }
  void setTitle(const std::string& title);
  std::shared_ptr<Image> image() const { return image_; }
  BarButtonItemStyle style() const { return style_; }
  bool isEnabled() const { return enabled_; }
  // Also enables or disables a control given as the custom view.
  void setEnabled(bool enabled);
  std::shared_ptr<View> customView() const { return customView_; }
  std::optional<Color> tintColor() const { return tint_; }
  void setTintColor(std::optional<Color> color);
  void setAction(Action action) { action_ = std::move(action); }
  // What a tap does (scripted input or the item's button).
  void performAction();

  // Told when the item changes, by the bar showing it.
  void setChangeHandler(std::function<void()> handler) { changed_ = std::move(handler); }

 protected:
  BarButtonItem() = default;
  // A subclass's item showing `view`.
  explicit BarButtonItem(std::shared_ptr<View> view) : customView_(std::move(view)) {}

 private:
  void changed();
  std::string title_;
  std::shared_ptr<Image> image_;
  BarButtonItemStyle style_ = BarButtonItemStyle::Plain;
  bool enabled_ = true;
  std::shared_ptr<View> customView_;
  std::optional<Color> tint_;
  Action action_;
  std::function<void()> changed_;
};

class NavigationItem : public std::enable_shared_from_this<NavigationItem> {
 public:
  static std::shared_ptr<NavigationItem> navigationItemWithTitle(const std::string& title);
  const std::string& title() const { return title_; }
  void setTitle(const std::string& title);
  std::shared_ptr<View> titleView() const { return titleView_; }
  void setTitleView(std::shared_ptr<View> view);
  const std::vector<std::shared_ptr<BarButtonItem>>& leftBarButtonItems() const { return left_; }
  void setLeftBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items);
  std::shared_ptr<BarButtonItem> leftBarButtonItem() const { return left_.empty() ? nullptr : left_.front(); }
  void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item);
  const std::vector<std::shared_ptr<BarButtonItem>>& rightBarButtonItems() const { return right_; }
  void setRightBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items);
  std::shared_ptr<BarButtonItem> rightBarButtonItem() const { return right_.empty() ? nullptr : right_.front(); }
  void setRightBarButtonItem(std::shared_ptr<BarButtonItem> item);
  // The button shown on the next item's bar to come back here.
  std::shared_ptr<BarButtonItem> backBarButtonItem() const { return back_; }
  void setBackBarButtonItem(std::shared_ptr<BarButtonItem> item);
  bool hidesBackButton() const { return hidesBack_; }
  void setHidesBackButton(bool hides);

  void setChangeHandler(std::function<void()> handler) { changed_ = std::move(handler); }

 private:
  NavigationItem() = default;
  void changed();
  std::string title_;
  std::shared_ptr<View> titleView_;
  std::vector<std::shared_ptr<BarButtonItem>> left_, right_;
  std::shared_ptr<BarButtonItem> back_;
  bool hidesBack_ = false;
  std::function<void()> changed_;
};

class NavigationBar : public View {
 public:
  static std::shared_ptr<NavigationBar> navigationBarWithFrame(Rect frame);
  const char* appearanceKind() const override { return "NavigationBar"; }

  const std::vector<std::shared_ptr<NavigationItem>>& items() const { return items_; }
  void setItems_animated(std::vector<std::shared_ptr<NavigationItem>> items, bool animated);
  void pushNavigationItem_animated(const std::shared_ptr<NavigationItem>& item, bool animated);
  std::shared_ptr<NavigationItem> popNavigationItemAnimated(bool animated);
  std::shared_ptr<NavigationItem> topItem() const { return items_.empty() ? nullptr : items_.back(); }
  std::shared_ptr<NavigationItem> backItem() const {
    return items_.size() < 2 ? nullptr : items_[items_.size() - 2];
  }

  std::optional<Color> barTintColor() const { return barTint_; }
  void setBarTintColor(std::optional<Color> color);
  std::shared_ptr<Font> titleFont() const { return titleFont_; }
  void setTitleFont(std::shared_ptr<Font> font);
  Color titleColor() const { return titleColor_; }
  void setTitleColor(Color color);
  std::optional<Color> titleShadowColor() const { return titleShadowColor_; }
  void setTitleShadowColor(std::optional<Color> color);
  Size titleShadowOffset() const { return titleShadowOffset_; }
  void setTitleShadowOffset(Size offset);
  // How far the title moves down (up when negative), for the bar's metrics:
  // the default ones, or those of a phone in landscape.
  float titleVerticalPositionAdjustmentForBarMetrics(BarMetrics metrics) const;
  void setTitleVerticalPositionAdjustment_forBarMetrics(float adjustment, BarMetrics metrics);
  // The metrics the bar is shown with now: by the interface orientation.
  static BarMetrics currentBarMetrics();
  bool isTranslucent() const { return translucent_; }
  void setTranslucent(bool translucent) { translucent_ = translucent; }

  // What the back button does (the navigation controller pops).
  void setBackHandler(std::function<void()> handler) { back_ = std::move(handler); }
  // The buttons shown now, for scripted taps: the back button and the
  // left and right items, left to right.
  std::shared_ptr<Button> backButton() const { return backButton_; }
  std::shared_ptr<Label> titleLabel() const { return titleLabel_; }

  Size sizeThatFits(Size size) const override { return Size{size.width > 0 ? size.width : bounds().size.width, 44}; }
  void layoutSubviews() override;
  void drawRect(GraphicsContext& context, Rect rect) override;

 protected:
  NavigationBar() = default;
  friend class View;

 private:
  void refresh();
  std::shared_ptr<View> viewForItem(const std::shared_ptr<BarButtonItem>& item);

  std::vector<std::shared_ptr<NavigationItem>> items_;
  std::optional<Color> barTint_;
  std::shared_ptr<Font> titleFont_;
  Color titleColor_{0, 0, 0, 1};
  std::optional<Color> titleShadowColor_;
  Size titleShadowOffset_{0, -1};
  float titleAdjustment_[2] = {0, 0};
  bool translucent_ = true;
  std::function<void()> back_;
  std::shared_ptr<Label> titleLabel_;
  std::shared_ptr<View> titleView_;
  std::shared_ptr<Button> backButton_;
  std::vector<std::shared_ptr<View>> left_, right_;
};

}  // namespace plat
