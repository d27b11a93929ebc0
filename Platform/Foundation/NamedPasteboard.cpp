/*
 * Stores each named pasteboard as a property-list file in the library folder, so processes that
 * share the folder share its contents. Getters take a fresh copy through read, while changes go
 * through update, which reads, modifies and writes back under one lock. The lock is taken on a
 * separate file beside the property list. The stored dictionary maps "items" to data by type, next
 * to "changeCount" and "persistent".
 */
#include "Platform/Foundation/NamedPasteboard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Folders.h"
#include "Platform/Foundation/PropertyList.h"

namespace plat {

namespace {

// Two digits per byte make a name with slashes usable as one file name: "a/b" gives "612f62".
std::string hex(const std::string& text) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// An exclusive lock on the pasteboard's lock file for the object's life.
class FileLock {
 public:
  explicit FileLock(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    // Waits until the current holder lets go. The lock belongs to this particular open of the
    // file, so it also keeps out other threads of the process, and taking it twice on one path in
    // the same thread would block forever.
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing lets the lock go
  }
  bool held() const { return fd_ >= 0; }

 private:
  int fd_;
};

}  // namespace

std::string NamedPasteboard::folder() { return Folders::libraryFolder() + "/Pasteboards"; }

std::shared_ptr<NamedPasteboard> NamedPasteboard::pasteboardWithName_create(const std::string& name, bool create) {
  if (name.empty()) return nullptr;
  const std::string path = folder() + "/" + hex(name) + ".plist";
  if (!files::exists(path)) {
    // The folder must exist before update runs, since the lock file is created inside it.
    if (!create || !files::createFolder(folder())) return nullptr;
    std::shared_ptr<NamedPasteboard> made(new NamedPasteboard(name, path));
    // The empty change still writes a file with an empty "items", so later lookups find the
    // pasteboard without create.
    if (!made->update([](Dictionary&) {})) return nullptr;
    return made;
  }
  return std::shared_ptr<NamedPasteboard>(new NamedPasteboard(name, path));
}

void NamedPasteboard::removePasteboardWithName(const std::string& name) {
  const std::string path = folder() + "/" + hex(name) + ".plist";
  // The lock file stays behind, so everyone keeps locking the same file even if the pasteboard is
  // made again.
  FileLock lock(path + ".lock");
  std::remove(path.c_str());
}

std::optional<Dictionary> NamedPasteboard::read() const {
  FileLock lock(path_ + ".lock");
  auto value = PropertyList::readFile(path_);
  if (!value || !value->isDictionary()) return std::nullopt;
  return value->dictionaryValue();
}

// change runs with the lock held, so it must not call this pasteboard's other reading or writing
// methods. A missing or unreadable file starts as an empty dictionary.
bool NamedPasteboard::update(const std::function<void(Dictionary&)>& change) {
  FileLock lock(path_ + ".lock");
  if (!lock.held()) return false;
  Dictionary contents;
  if (auto value = PropertyList::readFile(path_); value && value->isDictionary()) contents = value->dictionaryValue();
  if (contents.find("items") == contents.end()) contents["items"] = Value(Dictionary{});
  change(contents);
  return PropertyList::writeFile(Value(contents), path_);
}

bool NamedPasteboard::isPersistent() const {
  auto contents = read();
  auto it = contents ? contents->find("persistent") : Dictionary::const_iterator();
  return contents && it != contents->end() && it->second.boolValue();
}

void NamedPasteboard::setPersistent(bool persistent) {
  update([persistent](Dictionary& d) { d["persistent"] = Value(persistent); });
}

int32_t NamedPasteboard::changeCount() const {
  auto contents = read();
  if (!contents) return 0;
  auto it = contents->find("changeCount");
  return it == contents->end() ? 0 : it->second.intValue();
}

std::optional<Data> NamedPasteboard::dataForPasteboardType(const std::string& type) const {
  auto contents = read();
  if (!contents) return std::nullopt;
  auto items = contents->find("items");
  if (items == contents->end() || !items->second.isDictionary()) return std::nullopt;
  auto item = items->second.dictionaryValue().find(type);
  // An entry that is not Data counts as absent.
  if (item == items->second.dictionaryValue().end() || item->second.type() != Value::Type::Data) return std::nullopt;
  return item->second.dataValue();
}

bool NamedPasteboard::setData_forPasteboardType(const Data& data, const std::string& type) {
  return update([&](Dictionary& d) {
    // Works on a copy of the items and puts it back, so entries of other types survive. Data and
    // count go out in the same write, so a reader that sees the new count also finds the new data.
    Dictionary items = d["items"].isDictionary() ? d["items"].dictionaryValue() : Dictionary{};
    items[type] = Value(data);
    d["items"] = Value(items);
    d["changeCount"] = Value(int64_t{d["changeCount"].int64Value() + 1});
  });
}

}  // namespace plat
