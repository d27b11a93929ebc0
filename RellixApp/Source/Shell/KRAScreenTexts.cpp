/*
 * Walks a window's view tree depth first, gathers each showing view's text with its frame in
 * window coordinates, then sorts the finds and prints them. textOf decides which kinds of view
 * carry text, collect applies visibility and position, and KRAScreenTextsOfWindow orders and
 * formats what they left in one vector.
 */
#include "RellixApp/Source/Shell/KRAScreenTexts.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

#include "Framework/Source/Text/KRFStyledLabel.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/TextField.h"
#include "Platform/UI/TextView.h"
#include "Platform/UI/Window.h"

namespace {

struct Shown {
  plat::Rect frame;
  std::string text;
};

std::string textOf(const plat::View& view) {
  // Tested before plat::Label, so an attributed string is preferred to the plain text when one is
  // set.
  if (const auto* styled = dynamic_cast<const KRFStyledLabel*>(&view)) {
    if (const auto& attributed = styled->attributedString()) return attributed->string();
    return styled->text();
  }
  if (const auto* label = dynamic_cast<const plat::Label*>(&view)) return label->text();
  if (const auto* field = dynamic_cast<const plat::TextField*>(&view)) return field->text();
  if (const auto* text = dynamic_cast<const plat::TextView*>(&view)) return text->text();
  return "";
}

// A hidden or transparent view shows nothing of its subviews either.
void collect(const std::shared_ptr<plat::View>& view, const std::shared_ptr<plat::View>& window,
             const plat::Rect& visible, std::vector<Shown>* out) {
  if (!view || view->isHidden() || view->alpha() <= 0) return;
  if (std::string text = textOf(*view); !text.empty()) {
    const plat::Rect frame = view->convertRect_toView(view->bounds(), window);
    // The overlap test is strict: in a window 320 wide, a label starting at x = 320 is left out,
    // while one at 319 passes this side.
    const bool inside = frame.origin.x < visible.origin.x + visible.size.width &&
                        frame.origin.y < visible.origin.y + visible.size.height &&
                        frame.origin.x + frame.size.width > visible.origin.x &&
                        frame.origin.y + frame.size.height > visible.origin.y;
    if (inside) out->push_back({frame, std::move(text)});
  }
  // Reached even when this view has no text or lies outside, because a subview can still show.
  for (const auto& sub : view->subviews()) collect(sub, window, visible, out);
}

}  // namespace

std::string KRAScreenTextsOfWindow(const std::shared_ptr<plat::Window>& window) {
  if (!window) return "";
  std::shared_ptr<plat::View> root = window;
  std::vector<Shown> shown;
  for (const auto& sub : root->subviews()) collect(sub, root, root->bounds(), &shown);
  // Compares rounded points, so tops of 9.6 and 10.4 both count as 10 and the left edge decides;
  // full ties keep tree order.
  std::stable_sort(shown.begin(), shown.end(), [](const Shown& a, const Shown& b) {
    return std::make_tuple(std::lround(a.frame.origin.y), std::lround(a.frame.origin.x)) <
           std::make_tuple(std::lround(b.frame.origin.y), std::lround(b.frame.origin.x));
  });
  std::string lines;
  for (const auto& s : shown) {
    std::string text = s.text;
    // A line break in a text would split its record, and a tab would look like the separator.
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::replace(text.begin(), text.end(), '\t', ' ');
    lines += std::to_string(std::lround(s.frame.origin.x)) + " " + std::to_string(std::lround(s.frame.origin.y)) + " " +
             std::to_string(std::lround(s.frame.size.width)) + " " + std::to_string(std::lround(s.frame.size.height)) +
             "\t" + text + "\n";
  }
  return lines;
}
