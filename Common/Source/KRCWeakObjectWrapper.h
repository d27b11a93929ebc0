// A zeroing weak reference to a model object: reads as null once the object
// is gone. The value type of the weak dictionary.
//
// Owned by whoever holds it; no lock (used on its container's affinity).
#pragma once

#include <memory>
#include <sstream>
#include <string>

template <class T>
class KRCWeakObjectWrapper {
 public:
  static std::shared_ptr<KRCWeakObjectWrapper> initWithObject(const std::shared_ptr<T>& object) {
    return std::shared_ptr<KRCWeakObjectWrapper>(new KRCWeakObjectWrapper(object));
  }

  std::shared_ptr<T> wrappedObject() const { return wrappedObject_.lock(); }

  // That of the wrapped object ("(null)" once it is gone).
  std::string description() const {
    auto object = wrappedObject_.lock();
    if (!object) return "(null)";
    if constexpr (requires(const T& t) { t.description(); }) {
      return object->description();
    } else {
      std::ostringstream out;
      out << static_cast<const void*>(object.get());
      return out.str();
    }
  }
  std::string debugDescription() const { return description(); }

 private:
  explicit KRCWeakObjectWrapper(const std::shared_ptr<T>& object) : wrappedObject_(object) {}
  std::weak_ptr<T> wrappedObject_;
};
