/*
 * Turns a property list into a tree of live views. loadFile_withOwner() reads the file, takes its
 * top-level array and passes each entry to one Builder, whose build() checks the entry, makes the
 * view from the classes() table, applies the optional settings and calls itself for the subviews.
 * Failure travels upwards as a null or empty result, from the small readers through build() to the
 * loader, which then returns nothing. The owner is given its outlets while the building goes on,
 * not at the end.
 */
#include "Framework/Source/Resources/KRFInterfaceFile.h"

#include <cmath>
#include <functional>
#include <map>

#include "Framework/Source/Photos/KRFAvatarView.h"
#include "Framework/Source/Text/KRFStyledLabel.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/UI/Label.h"

namespace {

// Depth counts from 0 at the top-level views and 16 is still accepted, so a tree may have 17
// levels; the limit bounds the recursion in build().
constexpr int kMaxNesting = 16;

// Reads n numbers from an array value, each finite as the float it is
// kept in (1e39 is a finite double and an infinite float).
std::optional<std::vector<float>> numbers(const plat::Value& value, size_t n) {
  // The count must match exactly: three numbers for a colour or five for a frame are refused, so
  // callers may index the result without checking.
  if (!value.isArray() || value.arrayValue().size() != n) return std::nullopt;
  std::vector<float> out;
  for (const auto& v : value.arrayValue()) {
    if (!v.isNumber() || !std::isfinite(v.floatValue())) return std::nullopt;
    out.push_back(v.floatValue());
  }
  return out;
}

std::optional<plat::Color> colour(const plat::Value& value) {
  auto c = numbers(value, 4);
  if (!c) return std::nullopt;
  for (float f : *c)
    if (f < 0 || f > 1) return std::nullopt;
  return plat::Color{(*c)[0], (*c)[1], (*c)[2], (*c)[3]};
}

std::shared_ptr<plat::Font> font(const plat::Value& value) {
  if (!value.isArray() || value.arrayValue().size() != 2) return nullptr;
  const auto& name = value.arrayValue()[0];
  const auto& size = value.arrayValue()[1];
  // Written as !(size > 0) so that a NaN, which fails that comparison, is refused along with zero
  // and negatives; 200 itself passes.
  if (!name.isString() || !size.isNumber() || !(size.doubleValue() > 0) || size.doubleValue() > 200) return nullptr;
  return plat::Font::fontWithName_size(name.stringValue(), size.floatValue());
}

const std::map<std::string, std::function<std::shared_ptr<plat::View>(plat::Rect)>>& classes() {
  // Allocated once on first use and not deleted, so no destructor runs for it at exit.
  static const auto* table = new std::map<std::string, std::function<std::shared_ptr<plat::View>(plat::Rect)>>{
      {"View", [](plat::Rect f) { return plat::View::viewWithFrame(f); }},
      {"Label", [](plat::Rect f) { return plat::Label::labelWithFrame(f); }},
      {"ImageView", [](plat::Rect f) { return plat::ImageView::imageViewWithFrame(f); }},
      {"KRFAvatarView", [](plat::Rect f) { return KRFAvatarView::avatarViewWithFrame(f); }},
      {"KRFStyledLabel", [](plat::Rect f) { return KRFStyledLabel::labelWithFrame(f); }},
  };
  return *table;
}

class Builder {
 public:
  explicit Builder(KRFInterfaceFileOwner* owner) : owner_(owner) {}

  std::shared_ptr<plat::View> build(const plat::Value& value, int depth) {
    if (depth > kMaxNesting || !value.isDictionary()) return nullptr;
    const auto& d = value.dictionaryValue();
    auto get = [&](const char* key) -> const plat::Value* {
      auto it = d.find(key);
      return it == d.end() ? nullptr : &it->second;
    };
    const plat::Value* kind = get("class");
    if (!kind || !kind->isString()) return nullptr;
    auto make = classes().find(kind->stringValue());
    if (make == classes().end()) return nullptr;
    // Without a "frame" entry the view is made with a default-constructed rect.
    plat::Rect frame;
    if (const auto* f = get("frame")) {
      // Two finite floats can add up to infinity: x = 3e38 with width 3e38 passes numbers() but
      // fails the edge check.
      auto r = numbers(*f, 4);
      // Its far edges must be finite too, or layout would meet infinities.
      if (!r || (*r)[2] < 0 || (*r)[3] < 0 || !std::isfinite((*r)[0] + (*r)[2]) || !std::isfinite((*r)[1] + (*r)[3]))
        return nullptr;
      frame = plat::RectMake((*r)[0], (*r)[1], (*r)[2], (*r)[3]);
    }
    auto view = make->second(frame);
    if (const auto* m = get("autoresizingMask")) {
      // 63 is six bits set, the highest mask accepted; the range test comes before the cast, which
      // would turn -1 into a huge mask.
      if (!m->isInteger() || m->int64Value() < 0 || m->int64Value() > 63) return nullptr;
      view->setAutoresizingMask(static_cast<uint32_t>(m->int64Value()));
    }
    if (const auto* c = get("backgroundColor")) {
      auto bg = colour(*c);
      if (!bg) return nullptr;
      view->setBackgroundColor(*bg);
    }
    if (!styleText(*view, get("textColor"), get("font"), get("numberOfLines"))) return nullptr;
    if (const auto* subviews = get("subviews")) {
      if (!subviews->isArray()) return nullptr;
      for (const auto& s : subviews->arrayValue()) {
        auto child = build(s, depth + 1);
        if (!child) return nullptr;
        view->addSubview(child);
      }
    }
    // Runs after the subviews, so an inner view's outlet is set before its parent's. With a null
    // owner, a file naming an outlet is refused.
    if (const auto* outlet = get("outlet")) {
      if (!outlet->isString() || !owner_ || !owner_->setOutlet_forKey(view, outlet->stringValue())) return nullptr;
    }
    return view;
  }

 private:
  static bool styleText(plat::View& view, const plat::Value* textColor, const plat::Value* fontValue,
                        const plat::Value* lines) {
    // A styled label is a label whose setters do more: call its own.
    auto* label = dynamic_cast<plat::Label*>(&view);
    auto* styled = dynamic_cast<KRFStyledLabel*>(&view);
    // This also guards the setters below, which use label without a test; a plain view with none
    // of the three entries passes.
    if ((textColor || fontValue || lines) && !label) return false;
    if (textColor) {
      auto c = colour(*textColor);
      if (!c) return false;
      styled ? styled->setTextColor(*c) : label->setTextColor(*c);
    }
    if (fontValue) {
      auto f = font(*fontValue);
      if (!f) return false;
      styled ? styled->setFont(f) : label->setFont(f);
    }
    if (lines) {
      // The range test also makes the narrowing to int exact.
      if (!lines->isInteger() || lines->int64Value() < 0 || lines->int64Value() > 100) return false;
      const int n = static_cast<int>(lines->int64Value());
      styled ? styled->setNumberOfLines(n) : label->setNumberOfLines(n);
    }
    return true;
  }

  KRFInterfaceFileOwner* owner_;  // unretained: the caller's, for the duration of the load
};

}  // namespace

std::optional<std::vector<std::shared_ptr<plat::View>>> KRFInterfaceFile::loadFile_withOwner(
    const std::string& path, KRFInterfaceFileOwner* owner) {
  auto root = plat::PropertyList::readFile(path);
  if (!root || !root->isDictionary()) return std::nullopt;
  auto it = root->dictionaryValue().find("views");
  if (it == root->dictionaryValue().end() || !it->second.isArray()) return std::nullopt;
  Builder builder(owner);
  std::vector<std::shared_ptr<plat::View>> views;
  for (const auto& v : it->second.arrayValue()) {
    auto view = builder.build(v, 0);
    if (!view) return std::nullopt;
    views.push_back(view);
  }
  return views;
}
