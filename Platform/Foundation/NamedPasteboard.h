// Named persistent pasteboards that the maker's apps share: one file per
// name under $RELLIX_HOME/Library/Pasteboards (the name hex-encoded, so no
// name can reach outside the folder), holding the items by type and a
// change count that every write moves on. Reads and writes take an
// exclusive lock on the file, so that two processes never interleave.
//
// Any thread; every call goes to the file.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Foundation/Value.h"

namespace plat {

class NamedPasteboard {
 public:
  // The pasteboard of `name`: null when it does not exist and `create` is
  // false (or the folder cannot be made).
  static std::shared_ptr<NamedPasteboard> pasteboardWithName_create(const std::string& name, bool create);
  static void removePasteboardWithName(const std::string& name);
  static std::string folder();

  const std::string& name() const { return name_; }
  bool isPersistent() const;
  void setPersistent(bool persistent);
  // 0 for a pasteboard that was never written.
  int32_t changeCount() const;
  std::optional<Data> dataForPasteboardType(const std::string& type) const;
  // False when the file cannot be written.
  bool setData_forPasteboardType(const Data& data, const std::string& type);

 private:
  explicit NamedPasteboard(std::string name, std::string path) : name_(std::move(name)), path_(std::move(path)) {}
  // The contents under the lock; `change` edits them and writes them back.
  std::optional<Dictionary> read() const;
  bool update(const std::function<void(Dictionary&)>& change);

  std::string name_;
  std::string path_;
};

}  // namespace plat
