// The pasteboard (copied text, shared by the whole process) and the edit
// menu of copy, cut, paste and select-all shown over a selection: its items
// go to the first responder when it can perform them.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Graphics/Geometry.h"

namespace plat {

class View;

class Pasteboard {
 public:
  static std::shared_ptr<Pasteboard> generalPasteboard();
  // The desktop's clipboard first, while a window serves one, so that text
  // copied in another program pastes here.
  std::optional<std::string> string() const;
  void setString(const std::string& text);
  // Counts every change, so that a reader can tell the contents moved on.
  int changeCount() const { return changeCount_; }
  // The desktop's clipboard: the window sets a writer so that copied text
  // also reaches other programs; null while no display is open.
  using SystemClipboardWriter = std::function<void(const std::string& text)>;
  static void setSystemClipboardWriter(SystemClipboardWriter writer);
  using SystemClipboardReader = std::function<std::optional<std::string>()>;
  static void setSystemClipboardReader(SystemClipboardReader reader);

 private:
  std::optional<std::string> string_;
  int changeCount_ = 0;
};

struct MenuItem {
  std::string title;
  std::string action;
};

class MenuController {
 public:
  static std::shared_ptr<MenuController> sharedMenuController();
  // The standard actions, in the menu's order.
  static constexpr const char* kCut = "cut:";
  static constexpr const char* kCopy = "copy:";
  static constexpr const char* kPaste = "paste:";
  static constexpr const char* kSelectAll = "selectAll:";

  // Items added after the standard ones.
  const std::vector<MenuItem>& menuItems() const { return items_; }
  void setMenuItems(std::vector<MenuItem> items) { items_ = std::move(items); }
  void setTargetRect_inView(Rect rect, const std::shared_ptr<View>& view);
  Rect targetRect() const { return target_; }
  bool isMenuVisible() const { return visible_; }
  void setMenuVisible_animated(bool visible, bool animated);
  // The titles and actions shown now: the standard ones and the added ones
  // the first responder can perform.
  std::vector<MenuItem> visibleItems() const;
  // A tap on the item with `action`: performed by the first responder's
  // chain; the menu closes. False when nothing performed it.
  bool performAction(const std::string& action);

 private:
  std::vector<MenuItem> items_;
  std::weak_ptr<View> view_;
  Rect target_;
  bool visible_ = false;
};

}  // namespace plat
