// Controls: views with a state (highlighted, disabled, selected) that turn
// touches into events (touch down, up inside or outside, value changed,
// editing) and send each event's actions to their targets, or up the
// responder chain from the control when a target is null.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/UI/View.h"

namespace plat {

enum : uint32_t {
  kControlStateNormal = 0,
  kControlStateHighlighted = 1 << 0,
  kControlStateDisabled = 1 << 1,
  kControlStateSelected = 1 << 2,
};

enum : uint32_t {
  kControlEventTouchDown = 1 << 0,
  kControlEventTouchDownRepeat = 1 << 1,
  kControlEventTouchDragInside = 1 << 2,
  kControlEventTouchDragOutside = 1 << 3,
  kControlEventTouchDragEnter = 1 << 4,
  kControlEventTouchDragExit = 1 << 5,
  kControlEventTouchUpInside = 1 << 6,
  kControlEventTouchUpOutside = 1 << 7,
  kControlEventTouchCancel = 1 << 8,
  kControlEventValueChanged = 1 << 12,
  kControlEventEditingDidBegin = 1 << 16,
  kControlEventEditingChanged = 1 << 17,
  kControlEventEditingDidEnd = 1 << 18,
  kControlEventEditingDidEndOnExit = 1 << 19,
  kControlEventAllTouchEvents = 0x00000FFF,
  kControlEventAllEditingEvents = 0x000F0000,
  kControlEventAllEvents = 0xFFFFFFFF,
};

class Control : public View {
 public:
  static std::shared_ptr<Control> controlWithFrame(Rect frame);
  const char* appearanceKind() const override { return "Control"; }

  bool isEnabled() const { return enabled_; }
  virtual void setEnabled(bool enabled);
  bool isSelected() const { return selected_; }
  virtual void setSelected(bool selected);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool highlighted);
  uint32_t state() const;
  bool isTracking() const { return tracking_; }
  bool isTouchInside() const { return touchInside_; }

  // `action` is performed on `target` (through its action handlers), or
  // sent up the chain from this control when the target is null.
  void addTarget_action_forControlEvents(const std::shared_ptr<Responder>& target, const std::string& action,
                                         uint32_t events);
  // Removes the pairs of `target` (all targets when null) and `action` (all
  // actions when empty) from `events`.
  void removeTarget_action_forControlEvents(const std::shared_ptr<Responder>& target, const std::string& action,
                                            uint32_t events);
  uint32_t allControlEvents() const;
  void sendActionsForControlEvents(uint32_t events);

  // Tracking hooks: return false from begin or continue to stop tracking.
  virtual bool beginTrackingWithTouch_withEvent(const Touch& touch, const Event& event);
  virtual bool continueTrackingWithTouch_withEvent(const Touch& touch, const Event& event);
  virtual void endTrackingWithTouch_withEvent(const Touch& touch, const Event& event);
  virtual void cancelTrackingWithEvent(const Event* event);

  void touchesBegan_withEvent(const std::vector<std::shared_ptr<Touch>>& touches, const Event& event) override;
  void touchesMoved_withEvent(const std::vector<std::shared_ptr<Touch>>& touches, const Event& event) override;
  void touchesEnded_withEvent(const std::vector<std::shared_ptr<Touch>>& touches, const Event& event) override;
  void touchesCancelled_withEvent(const std::vector<std::shared_ptr<Touch>>& touches, const Event& event) override;

 protected:
  Control() = default;
  friend class View;
  // Called after any of the three state flags changed.
  virtual void stateDidChange() {}

 private:
  struct Target {
    std::weak_ptr<Responder> target;
    bool hasTarget = false;
    std::string action;
    uint32_t events = 0;
  };
  // A finger counts as inside within this margin around the bounds, so
  // that a press survives a small slip off the edge.
  bool isInsideForTracking(Point p) const;
  std::vector<Target> targets_;
  bool enabled_ = true;
  bool selected_ = false;
  bool highlighted_ = false;
  bool tracking_ = false;
  bool touchInside_ = false;
};

}  // namespace plat
