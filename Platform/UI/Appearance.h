// Appearance defaults: values set once for a kind of view ("Button",
// "NavigationBar", ...) that every view of that kind, made afterwards,
// takes unless it sets its own.
//
// Main thread only.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "Platform/Graphics/Color.h"
#include "Platform/Graphics/Image.h"
#include "Platform/Text/Font.h"

namespace plat {

using AppearanceValue = std::variant<Color, std::shared_ptr<Font>, std::shared_ptr<Image>, float>;

class Appearance {
 public:
  static void setValue_forKey_ofKind(AppearanceValue value, const std::string& key, const std::string& kind);
  static std::optional<AppearanceValue> valueForKey_ofKind(const std::string& key, const std::string& kind);
  // The value when one of type T is set, else none.
  template <typename T>
  static std::optional<T> typedValueForKey_ofKind(const std::string& key, const std::string& kind) {
    if (auto v = valueForKey_ofKind(key, kind))
      if (auto* t = std::get_if<T>(&*v)) return *t;
    return std::nullopt;
  }
  // Forgets every default (tests).
  static void reset();
};

}  // namespace plat
