// Observing an object's geometry properties with their old and new values
// ("frame", "bounds", "center", "contentSize", "contentOffset", ...).
// Observers are held weakly; the methods have empty defaults.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <variant>

#include "Platform/Graphics/Geometry.h"

namespace plat {

using ObservedValue = std::variant<Rect, Point, Size, float, bool>;

struct ValueChange {
  ObservedValue oldValue;
  ObservedValue newValue;
};

class PropertyObserver {
 public:
  virtual ~PropertyObserver() = default;
  virtual void observeValueForKeyPath_ofObject_change(const std::string& keyPath, const void* object,
                                                      const ValueChange& change) {
    (void)keyPath;
    (void)object;
    (void)change;
  }
};

}  // namespace plat
