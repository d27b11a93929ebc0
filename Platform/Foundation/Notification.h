// One notification: a name, the object that sent it (type-erased, may be
// null) and user-info values. Value type.
#pragma once

#include <memory>
#include <string>

#include "Platform/Foundation/Value.h"

namespace plat {

class Notification {
 public:
  Notification(std::string name, std::shared_ptr<void> object = nullptr, Dictionary userInfo = {})
      : name_(std::move(name)), object_(std::move(object)), userInfo_(std::move(userInfo)) {}

  const std::string& name() const { return name_; }
  const std::shared_ptr<void>& object() const { return object_; }
  // The object as the type the poster documents for this name.
  template <class T>
  std::shared_ptr<T> objectAs() const {
    return std::static_pointer_cast<T>(object_);
  }
  const Dictionary& userInfo() const { return userInfo_; }

 private:
  std::string name_;
  std::shared_ptr<void> object_;
  Dictionary userInfo_;
};

}  // namespace plat
