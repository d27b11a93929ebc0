// Responders, touches and events, and actions sent up the responder chain.
//
// A responder answers touches and named actions; what it does not answer
// goes to its next responder (a view's view controller or superview, a
// view controller's view's superview, the window, the application). An
// action has a name and a sender; the first responder on the chain that has
// a handler for the name performs it.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <optional>

#include "Platform/Graphics/Geometry.h"
#include "Platform/UI/TextEditing.h"

namespace plat {

class View;
class Window;
class Responder;

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };

class Touch {
 public:
  Touch(std::shared_ptr<Window> window, Point windowLocation, int64_t timestampNanos);
  TouchPhase phase() const { return phase_; }
  int tapCount() const { return tapCount_; }
  int64_t timestampNanos() const { return timestamp_; }
  // The view the touch began in (null when it began outside every view).
  std::shared_ptr<View> view() const { return view_.lock(); }
  std::shared_ptr<Window> window() const { return window_.lock(); }
  // Location in `view`'s coordinates (window coordinates for null).
  Point locationInView(const std::shared_ptr<View>& view) const;
  Point previousLocationInView(const std::shared_ptr<View>& view) const;

  // Driven by the window.
  void setPhase(TouchPhase phase) { phase_ = phase; }
  void setTapCount(int count) { tapCount_ = count; }
  void setView(const std::shared_ptr<View>& view) { view_ = view; }
  void moveTo(Point windowLocation, int64_t timestampNanos);

 private:
  std::weak_ptr<Window> window_;
  std::weak_ptr<View> view_;
  Point location_;
  Point previous_;
  TouchPhase phase_ = TouchPhase::Began;
  int tapCount_ = 1;
  int64_t timestamp_;
};

enum class EventType { Touches, Motion, RemoteControl, Keys };

// What kind of motion a motion event is; a shake is the only one the
// desktop makes (its key, Ctrl+Shift+F, stands in for shaking the phone).
enum class EventSubtype { None = 0, MotionShake = 1 };

struct Event {
  EventType type = EventType::Touches;
  EventSubtype subtype = EventSubtype::None;
  int64_t timestampNanos = 0;
  std::vector<std::shared_ptr<Touch>> touches;
};

class Responder : public std::enable_shared_from_this<Responder> {
 public:
  virtual ~Responder() = default;

  // This object as the class it is (a subclass of this one), for handing
  // itself out; the weak form for closures that must not keep it.
  template <class T>
  std::shared_ptr<T> self() {
    return std::static_pointer_cast<T>(shared_from_this());
  }
  template <class T>
  std::shared_ptr<const T> self() const {
    return std::static_pointer_cast<const T>(shared_from_this());
  }
  template <class T>
  std::weak_ptr<T> weakSelf() {
    return std::static_pointer_cast<T>(weak_from_this().lock());
  }

  virtual std::shared_ptr<Responder> nextResponder() const { return nullptr; }

  // Touches arrive here after hit testing; the default passes them on.
  virtual void touchesBegan_withEvent(const std::vector<std::shared_ptr<Touch>>& touches, const Event& event);
  virtual void touchesMoved_withEvent(const std::vector<std::shared_ptr<Touch>>& touches, const Event& event);
  virtual void touchesEnded_withEvent(const std::vector<std::shared_ptr<Touch>>& touches, const Event& event);
  virtual void touchesCancelled_withEvent(const std::vector<std::shared_ptr<Touch>>& touches, const Event& event);

  // A motion ended (a shake); the default passes it on.
  virtual void motionEnded_withEvent(EventSubtype subtype, const Event& event);

  // First responder (the target of typed text and the keyboard).
  virtual bool canBecomeFirstResponder() const { return false; }
  virtual bool becomeFirstResponder();
  virtual bool resignFirstResponder();
  bool isFirstResponder() const;
  // Typed text and deletion, for the first responder; the default does
  // nothing.
  virtual void insertText(const std::string&) {}
  virtual void deleteBackward() {}
  // A hardware keyboard's editing keys and its input method, for a text
  // input: arrows, Home and End (with Shift extending the selection),
  // forward delete, and composed text that stays marked until committed.
  // The defaults do nothing; moveCaret answers whether it was taken.
  virtual bool moveCaret(TextMovement, bool /*extend*/) { return false; }
  virtual void deleteForward() {}
  virtual void setMarkedText_selectedRange(const std::string&, TextRange) {}
  virtual void unmarkText() {}
  // The caret in the responder's own coordinates, where an input method
  // puts its candidates; none for a responder that takes no text.
  virtual std::optional<Rect> caretRect() const { return std::nullopt; }

  // Actions: a handler registered under a name is performed with the sender.
  using ActionHandler = std::function<void(const std::shared_ptr<Responder>& sender)>;
  void setActionHandler(const std::string& action, ActionHandler handler);
  virtual bool canPerformAction_withSender(const std::string& action, const std::shared_ptr<Responder>& sender) const;
  // Performs `action` here when this responder can, else passes it along the
  // chain; returns whether some responder performed it.
  bool sendActionUpChain(const std::string& action, const std::shared_ptr<Responder>& sender);

  // The application's current first responder (weakly held).
  static std::shared_ptr<Responder> currentFirstResponder();

 protected:
  Responder() = default;

 private:
  std::map<std::string, ActionHandler> actions_;
};

}  // namespace plat
