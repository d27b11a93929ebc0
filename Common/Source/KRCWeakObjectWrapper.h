// A zeroing weak reference to a model object: reads as null once the object
// is gone. The value type of the weak dictionary, which keeps its wrappers
// in place in its table (one allocation per entry, none when an entry's
// object is replaced) rather than each behind a pointer of its own.
//
// Owned by whoever holds it; no lock (used on its container's affinity).
#pragma once

#include <memory>
#include <sstream>
#include <string>

template <class Key, class T, class Hash, class Equal>
class KRCWeakMutableDictionary;

template <class T>
class KRCWeakObjectWrapper {
  // Only the dictionary makes wrappers in place; everyone else goes through
  // initWithObject.
  class InPlace {
    InPlace() = default;
    template <class, class, class, class>
    friend class KRCWeakMutableDictionary;
  };

 public:
  static std::shared_ptr<KRCWeakObjectWrapper> initWithObject(const std::shared_ptr<T>& object) {
    return std::shared_ptr<KRCWeakObjectWrapper>(new KRCWeakObjectWrapper(object));
  }

  KRCWeakObjectWrapper(InPlace, const std::shared_ptr<T>& object) : wrappedObject_(object) {}

  std::shared_ptr<T> wrappedObject() const { return wrappedObject_.lock(); }
  // Whether this wraps the object `object` owns (gone or not), told from
  // the owners alone, without taking a reference.
  template <class U>
  bool wrapsObjectOf(const std::shared_ptr<U>& object) const {
    return !wrappedObject_.owner_before(object) && !object.owner_before(wrappedObject_);
  }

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
  template <class, class, class, class>
  friend class KRCWeakMutableDictionary;
  explicit KRCWeakObjectWrapper(const std::shared_ptr<T>& object) : wrappedObject_(object) {}
  std::weak_ptr<T> wrappedObject_;
};
