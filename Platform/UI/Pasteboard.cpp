/*
 * Holds copied text and works out which edit actions the menu offers. The general pasteboard and
 * the shared menu are each created on first use and then live as long as the process. Only the
 * general pasteboard goes through the installed reader and writer functions; another one keeps its
 * text to itself. The menu stores no responder but asks the current first responder each time.
 */
#include "Platform/UI/Pasteboard.h"

#include "Platform/UI/Responder.h"
#include "Platform/UI/View.h"

namespace plat {

std::shared_ptr<Pasteboard> Pasteboard::generalPasteboard() {
  static auto board = std::make_shared<Pasteboard>();
  return board;
}

namespace {
// A static inside a function is built on first use, so a writer can be installed even while other
// globals are still being constructed.
Pasteboard::SystemClipboardWriter& systemWriter() {
  static Pasteboard::SystemClipboardWriter writer;
  return writer;
}
Pasteboard::SystemClipboardReader& systemReader() {
  static Pasteboard::SystemClipboardReader reader;
  return reader;
}
}  // namespace

void Pasteboard::setSystemClipboardWriter(SystemClipboardWriter writer) { systemWriter() = std::move(writer); }
void Pasteboard::setSystemClipboardReader(SystemClipboardReader reader) { systemReader() = std::move(reader); }

std::optional<std::string> Pasteboard::string() const {
  // Text from the reader wins; if it returns none, the text last set here is used.
  if (this == generalPasteboard().get() && systemReader())
    if (auto text = systemReader()()) return text;
  return string_;
}

void Pasteboard::setString(const std::string& text) {
  string_ = text;
  // Counts up even when the new text equals the old.
  ++changeCount_;
  // Only the general pasteboard is the user's clipboard.
  if (this == generalPasteboard().get() && systemWriter()) systemWriter()(text);
}

std::shared_ptr<MenuController> MenuController::sharedMenuController() {
  static auto menu = std::make_shared<MenuController>();
  return menu;
}

void MenuController::setTargetRect_inView(Rect rect, const std::shared_ptr<View>& view) {
  target_ = rect;
  view_ = view;
}

void MenuController::setMenuVisible_animated(bool visible, bool) {
  // Nothing to show with nothing to do.
  visible_ = visible && !visibleItems().empty();
}

std::vector<MenuItem> MenuController::visibleItems() const {
  std::vector<MenuItem> out;
  auto responder = Responder::currentFirstResponder();
  if (!responder) return out;
  const MenuItem standard[] = {{"Cut", kCut}, {"Copy", kCopy}, {"Paste", kPaste}, {"Select All", kSelectAll}};
  // A responder that accepts only copy and select-all gets just those two, followed by the added
  // items it accepts.
  for (const auto& item : standard)
    if (responder->canPerformAction_withSender(item.action, nullptr)) out.push_back(item);
  for (const auto& item : items_)
    if (responder->canPerformAction_withSender(item.action, nullptr)) out.push_back(item);
  return out;
}

bool MenuController::performAction(const std::string& action) {
  // Closed before the action runs, so an action that shows the menu again isn't undone afterwards.
  visible_ = false;
  auto responder = Responder::currentFirstResponder();
  if (!responder) return false;
  return responder->sendActionUpChain(action, nullptr);
}

}  // namespace plat
