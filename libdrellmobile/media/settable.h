// An optional value that remembers whether it was ever given one. Option
// sets are made of these, so that merging one set into another copies only
// what the caller chose.
//
// A plain value; no thread affinity.
#pragma once

namespace corvid {

template <class T>
class Settable {
 public:
  Settable() : set_(false), val_() {}
  explicit Settable(T val) : set_(true), val_(val) {}

  bool IsSet() const { return set_; }
  // The value when set; `default_value` otherwise. Returns whether it was set.
  bool Get(T* out) const {
    if (set_) *out = val_;
    return set_;
  }
  T GetWithDefaultIfUnset(const T& default_value) const { return set_ ? val_ : default_value; }
  void Set(T val) {
    set_ = true;
    val_ = val;
  }
  Settable& operator=(const T& val) {
    Set(val);
    return *this;
  }
  void Clear() {
    set_ = false;
    val_ = T();
  }
  // Takes the other's value when it is set.
  void SetFrom(const Settable<T>& other) {
    if (other.set_) Set(other.val_);
  }
  bool operator==(const Settable<T>& o) const { return set_ == o.set_ && (!set_ || val_ == o.val_); }
  bool operator!=(const Settable<T>& o) const { return !(*this == o); }

 private:
  bool set_;
  T val_;
};

}  // namespace corvid
