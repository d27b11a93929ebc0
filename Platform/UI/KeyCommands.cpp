/*
 * Turns desktop keys and clicks into actions on responders, scroll views, table rows and text
 * inputs. Several commands share one path: pick a starting responder, send a named action up its
 * chain, and fall back to a built-in behaviour when nothing takes it. Keyboard commands start from
 * the first responder, while scrolling and clicks start from what lies under the pointer. The
 * boolean results tell the caller whether the key was used, so that it can try another command
 * with it.
 */
#include "Platform/UI/KeyCommands.h"

#include <algorithm>
#include <vector>

#include "Platform/Clock/Clock.h"
#include "Platform/UI/Pasteboard.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/TableView.h"
#include "Platform/UI/Window.h"

namespace plat {

namespace {

// The last visible subview at each level: what is drawn in front.
std::shared_ptr<View> frontMostView(const std::shared_ptr<View>& root) {
  // Must not be null; it is returned itself when it has no visible subview.
  std::shared_ptr<View> view = root;
  for (;;) {
    std::shared_ptr<View> next;
    const auto& subs = view->subviews();
    for (auto it = subs.rbegin(); it != subs.rend(); ++it)
      if (!(*it)->isHidden() && (*it)->alpha() > 0) {
        next = *it;
        break;
      }
    if (!next) return view;
    view = next;
  }
}

// Goes depth first with a view ahead of its subviews, which gives Tab its order. A hidden view, or
// one with interaction turned off, takes its whole subtree out.
void collectInputs(const std::shared_ptr<View>& view, std::vector<std::shared_ptr<View>>* out) {
  if (view->isHidden() || !view->isUserInteractionEnabled()) return;
  if (view->canBecomeFirstResponder()) out->push_back(view);
  for (const auto& sub : view->subviews()) collectInputs(sub, out);
}

// The last visible scroll view in drawing order: the one in front.
std::shared_ptr<ScrollView> frontMostScrollView(const std::shared_ptr<View>& view) {
  if (view->isHidden() || view->alpha() <= 0) return nullptr;
  const auto& subs = view->subviews();
  // Subviews are searched before the view itself, so a scroll view nested in another one wins over
  // it.
  for (auto it = subs.rbegin(); it != subs.rend(); ++it)
    if (auto found = frontMostScrollView(*it)) return found;
  return std::dynamic_pointer_cast<ScrollView>(view);
}

}  // namespace

bool KeyCommandScroll(const std::shared_ptr<Window>& window, Point pointer, KeyScrollCommand command) {
  if (!window) return false;
  std::shared_ptr<ScrollView> scroll;
  // Climbing from the hit view meets the innermost scroll view first, and the loop stops there.
  for (auto view = window->hitTest_withEvent(pointer, nullptr); view && !scroll; view = view->superview())
    scroll = std::dynamic_pointer_cast<ScrollView>(view);
  if (!scroll) scroll = frontMostScrollView(window);
  if (!scroll) return false;
  const char* action = command == KeyScrollCommand::PageUp     ? kScrollPageUpAction
                       : command == KeyScrollCommand::PageDown ? kScrollPageDownAction
                       : command == KeyScrollCommand::Home     ? kScrollToBeginningAction
                                                               : kScrollToEndAction;
  if (scroll->sendActionUpChain(action, nullptr)) return true;
  const Point minimum = scroll->minimumContentOffset();
  // Content shorter than the view can put the maximum below the minimum. Raising it keeps
  // std::clamp valid, which requires the low bound not to exceed the high one.
  const Point maximum{std::max(minimum.x, scroll->maximumContentOffset().x),
                      std::max(minimum.y, scroll->maximumContentOffset().y)};
  const Point from = scroll->contentOffset();
  // A view 600 points high moves by 560, so 40 points stay in sight. One lower than 40 points
  // gives 0 instead of scrolling the wrong way.
  const float page = std::max(0.f, scroll->bounds().size.height - kKeyPageOverlapPoints);
  float y = from.y;
  switch (command) {
    case KeyScrollCommand::PageUp: y = from.y - page; break;
    case KeyScrollCommand::PageDown: y = from.y + page; break;
    case KeyScrollCommand::Home: y = minimum.y; break;
    case KeyScrollCommand::End: y = maximum.y; break;
  }
  y = std::clamp(y, minimum.y, maximum.y);
  // At the edge the clamp gives the old offset back, and the key counts as unused.
  if (y == from.y) return false;
  scroll->setContentOffset(Point{from.x, y});
  return true;
}

bool KeyCommandEscape(const std::shared_ptr<Window>& window) {
  std::shared_ptr<Responder> start = Responder::currentFirstResponder();
  // The window matters only when nothing has the focus, so a null window is allowed here.
  if (!start && window) start = frontMostView(window);
  return start && start->sendActionUpChain(kCancelOperationAction, nullptr);
}

bool KeyCommandTab(const std::shared_ptr<Window>& window, bool backwards) {
  if (!window) return false;
  std::vector<std::shared_ptr<View>> inputs;
  collectInputs(window, &inputs);
  if (inputs.empty()) return false;
  // With no first responder, or one that is not a View, this is null and matches no input. Tab
  // then starts at the first input and Shift-Tab at the last.
  auto current = std::dynamic_pointer_cast<View>(Responder::currentFirstResponder());
  auto at = std::find(inputs.begin(), inputs.end(), current);
  size_t next;
  if (at == inputs.end())
    next = backwards ? inputs.size() - 1 : 0;
  else {
    const size_t i = static_cast<size_t>(at - inputs.begin());
    // Wraps at both ends. Adding the size before taking one away keeps the unsigned index from
    // dropping below zero: with 3 inputs, going back from 0 gives (0 + 3 - 1) % 3 = 2.
    next = backwards ? (i + inputs.size() - 1) % inputs.size() : (i + 1) % inputs.size();
  }
  return inputs[next]->becomeFirstResponder();
}

namespace {

// The innermost table under a window point, and the point in its own
// coordinates.
std::shared_ptr<TableView> tableAtPoint(const std::shared_ptr<Window>& window, Point point, Point* inTable) {
  // KeyCommandDelete passes its window on unchecked and relies on this test. `inTable` is written
  // only when a table is found.
  if (!window) return nullptr;
  for (auto v = window->hitTest_withEvent(point, nullptr); v; v = v->superview())
    if (auto table = std::dynamic_pointer_cast<TableView>(v)) {
      *inTable = window->convertPoint_toView(point, table);
      return table;
    }
  return nullptr;
}

}  // namespace

bool KeyCommandSecondaryClick(const std::shared_ptr<Window>& window, Point point) {
  if (!window) return false;
  if (auto hit = window->hitTest_withEvent(point, nullptr); hit && hit->sendActionUpChain(kShowContextMenuAction, nullptr))
    return true;
  Point at;
  auto table = tableAtPoint(window, point, &at);
  if (!table) return false;
  // Empty when no row lies under the point, and the click then counts as unused.
  auto path = table->indexPathForRowAtPoint(at);
  return path && table->beginEditingRowAtIndexPath(*path);
}

bool KeyCommandTextKey(TextKey key, bool shift) {
  auto r = Responder::currentFirstResponder();
  if (!r) return false;
  if (key == TextKey::ForwardDelete) {
    // Without a caret rectangle the responder is not taken for a text input. This check alone
    // decides the answer, as deleteForward's outcome is not looked at.
    if (!r->caretRect()) return false;
    r->deleteForward();
    return true;
  }
  // ForwardDelete has already returned, so End is the one key left for the final LineEnd.
  const TextMovement m = key == TextKey::Left    ? TextMovement::Left
                         : key == TextKey::Right ? TextMovement::Right
                         : key == TextKey::Up    ? TextMovement::Up
                         : key == TextKey::Down  ? TextMovement::Down
                         : key == TextKey::Home  ? TextMovement::LineStart
                                                 : TextMovement::LineEnd;
  return r->moveCaret(m, shift);
}

void KeyCommandReturn(bool shift) {
  auto r = Responder::currentFirstResponder();
  if (!r) return;
  if (!shift && r->sendActionUpChain(kInsertNewlineAction, nullptr)) return;
  r->insertText("\n");
}

bool KeyCommandShake(const std::shared_ptr<Window>& window) {
  if (!window) return false;
  Event event;
  event.type = EventType::Motion;
  event.subtype = EventSubtype::MotionShake;
  event.timestampNanos = Clock::monotonicNanos();
  std::shared_ptr<Responder> first = Responder::currentFirstResponder();
  auto view = std::dynamic_pointer_cast<View>(first);
  // A first responder that is not a View cannot be placed in a window, so it is passed over just
  // like one that sits in another window.
  if (!view || view->window() != window) first = window;
  first->motionEnded_withEvent(EventSubtype::MotionShake, event);
  return true;
}

bool KeyCommandEdit(char letter) {
  auto r = Responder::currentFirstResponder();
  if (!r) return false;
  // Letters are matched in lower case; for anything else, 'A' included, the action is null and the
  // result false.
  const char* action = letter == 'a'   ? MenuController::kSelectAll
                       : letter == 'c' ? MenuController::kCopy
                       : letter == 'x' ? MenuController::kCut
                       : letter == 'v' ? MenuController::kPaste
                                       : nullptr;
  return action && r->sendActionUpChain(action, nullptr);
}

bool KeyCommandDelete(const std::shared_ptr<Window>& window, Point pointer) {
  // Whatever has the focus keeps Delete away from the tables, text input or not.
  if (Responder::currentFirstResponder()) return false;
  Point at;
  auto table = tableAtPoint(window, pointer, &at);
  if (!table) return false;
  // Deleting takes two presses: the first shows the button of the row under the pointer, the
  // second commits it. The second one acts on the row already showing its button, even if the
  // pointer has moved to another row of the same table.
  if (table->indexPathForEditingRow()) {
    table->commitEditingRow();
    return true;
  }
  auto path = table->indexPathForRowAtPoint(at);
  return path && table->beginEditingRowAtIndexPath(*path);
}

}  // namespace plat
