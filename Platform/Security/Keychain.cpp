/*
 * Keeps keychain items in a property-list file, reading the whole file for each operation and
 * caching nothing, so a change made by another process shows on the next call. Methods that name
 * an item reject empty names first, then take the instance's mutex and hand transact a lambda
 * holding just their own step. transact takes the file lock, decodes the list, runs the lambda and
 * writes the list back if the lambda succeeded and reported a change. The mutex is taken before
 * the file lock throughout.
 */
#include "Platform/Security/Keychain.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <vector>

#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Folders.h"
#include "Platform/Foundation/PropertyList.h"

namespace plat {

namespace {

// Written by encode and required by decode. Raising it makes every existing store answer
// kKeychainDecodeError unless decode learns to accept the older number too.
constexpr int64_t kStoreVersion = 1;

// Holds an flock on the store's lock file for one operation. The lock file
// is separate from the store because the store itself is replaced by rename
// on every write.
class FileLock {
 public:
  // Blocks until the lock is granted. An flock belongs to the open file description, and each
  // FileLock opens its own, so two Keychain instances on one path exclude each other even inside
  // one process.
  FileLock(const std::string& path, bool exclusive) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
    while (::flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0) {
      // A signal may interrupt the wait, which is then simply resumed; any other error gives up,
      // and fd_ goes back to -1 so that held() reports it and the destructor does not close the
      // descriptor again.
      if (errno != EINTR) {
        ::close(fd_);
        fd_ = -1;
        return;
      }
    }
  }
  ~FileLock() {
    if (fd_ >= 0) {
      ::flock(fd_, LOCK_UN);
      ::close(fd_);
    }
  }
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

bool validArguments(const std::string& service, const std::string& account) {
  return !service.empty() && !account.empty();
}

// All or nothing: a single malformed record rejects the whole store. Skipping it instead would
// drop that record for good at the next write, since encode writes just what was decoded.
std::optional<std::vector<KeychainItem>> decode(const Value& root) {
  const Value* version = root.find("version");
  const Value* items = root.find("items");
  // The null tests come first because find's result is dereferenced by the tests after them.
  if (!version || !version->isInteger() || version->int64Value() != kStoreVersion || !items || !items->isArray())
    return std::nullopt;
  std::vector<KeychainItem> out;
  for (const Value& v : *items->arrayIf()) {
    const Value* service = v.find("service");
    const Value* account = v.find("account");
    const Value* data = v.find("data");
    if (!service || !service->isString() || !account || !account->isString() || !data || !data->isData())
      return std::nullopt;
    KeychainItem item;
    item.service = *service->stringIf();
    item.account = *account->stringIf();
    item.data = *data->dataIf();
    // These two keys are optional: a record without them still decodes, leaving the strings empty.
    if (const Value* generic = v.find("generic")) item.generic = generic->stringValue();
    if (const Value* access = v.find("accessibility")) item.accessibility = access->stringValue();
    out.push_back(std::move(item));
  }
  return out;
}

// The keys must match those decode looks up. Both optional attributes are written even when empty,
// so a record that lacked them gains them at the next write.
Value encode(const std::vector<KeychainItem>& items) {
  Array list;
  for (const KeychainItem& item : items) {
    list.push_back(Value(Dictionary{{"service", Value(item.service)},
                                    {"account", Value(item.account)},
                                    {"data", Value(item.data)},
                                    {"generic", Value(item.generic)},
                                    {"accessibility", Value(item.accessibility)}}));
  }
  return Value(Dictionary{{"version", Value(kStoreVersion)}, {"items", Value(std::move(list))}});
}

// Reads the store (missing = empty) and runs `body` on its items under the
// file lock; when `body` reports a change, writes the store back.
int32_t transact(const std::string& path, bool exclusive,
                 const std::function<int32_t(std::vector<KeychainItem>&, bool& changed)>& body) {
  // Comes before the lock because open can create the lock file but not its folder. Reads pass
  // here too, so even a lookup in a store that does not exist yet creates the folder and the lock
  // file.
  if (!files::createFolder(files::deletingLastPathComponent(path), true, 0700)) {
    std::fprintf(stderr, "Keychain: cannot create the folder of %s\n", path.c_str());
    return kKeychainIOError;
  }
  // Held until this function returns, so the read, the body and the write form one step for other
  // processes. Readers pass false and may share the lock with one another.
  FileLock lock(path + ".lock", exclusive);
  if (!lock.held()) return kKeychainIOError;

  std::vector<KeychainItem> items;
  // Tested under the lock, as another process may be creating the store. A missing file leaves
  // items empty, so a first addItem writes a store of one item while a first copyItem answers
  // kKeychainItemNotFound.
  if (files::exists(path)) {
    std::string error;
    auto root = PropertyList::readFile(path, &error);
    auto decoded = root ? decode(*root) : std::nullopt;
    if (!decoded) {
      // Never overwrite a store we cannot read: its items would be lost.
      std::fprintf(stderr, "Keychain: cannot read the store %s\n", path.c_str());
      return kKeychainDecodeError;
    }
    items = std::move(*decoded);
  }
  bool changed = false;
  int32_t status = body(items, changed);
  // A failing body never reaches the disk, whatever it did to the vector, which is discarded on
  // return.
  if (status == kKeychainSuccess && changed) {
    std::string error;
    if (!PropertyList::writeFile(encode(items), path, &error, 0600)) {
      std::fprintf(stderr, "Keychain: cannot write the store %s\n", path.c_str());
      return kKeychainIOError;
    }
  }
  return status;
}

// Linear search on the exact pair; the same account under another service is a different item. The
// iterator is valid only until the vector is changed.
std::vector<KeychainItem>::iterator findItem(std::vector<KeychainItem>& items, const std::string& service,
                                             const std::string& account) {
  for (auto it = items.begin(); it != items.end(); ++it)
    if (it->service == service && it->account == account) return it;
  return items.end();
}

}  // namespace

// The function-local static is initialised once even when threads race here, so all callers share
// one instance and its mutex.
std::shared_ptr<Keychain> Keychain::defaultKeychain() {
  // Immortal: queues and the signaling thread may still read items (the
  // install id, saved authorizations) while the process exits.
  static auto* keychain = new std::shared_ptr<Keychain>(
      keychainWithPath(files::appendingPathComponent(Folders::keychainsFolder(), "keychain.plist")));
  return *keychain;
}

// Uses new because the private constructor is out of reach of std::make_shared. Two calls with the
// same path give separate instances with separate mutexes, which the file lock keeps apart.
std::shared_ptr<Keychain> Keychain::keychainWithPath(std::string path) {
  return std::shared_ptr<Keychain>(new Keychain(std::move(path)));
}

Keychain::Keychain(std::string path) : path_(std::move(path)) {}

int32_t Keychain::addItem(const KeychainItem& item) {
  if (!validArguments(item.service, item.account)) return kKeychainEmptyArgument;
  std::lock_guard<std::mutex> guard(mutex_);
  // The search and the insertion share one exclusive transaction, so two processes adding the same
  // pair cannot both succeed: the second finds the first one's item.
  return transact(path_, true, [&](std::vector<KeychainItem>& items, bool& changed) {
    if (findItem(items, item.service, item.account) != items.end()) return int32_t(kKeychainDuplicateItem);
    items.push_back(item);
    changed = true;
    return int32_t(kKeychainSuccess);
  });
}

int32_t Keychain::replaceItem(const KeychainItem& item) {
  if (!validArguments(item.service, item.account)) return kKeychainEmptyArgument;
  std::lock_guard<std::mutex> guard(mutex_);
  return transact(path_, true, [&](std::vector<KeychainItem>& items, bool& changed) {
    auto it = findItem(items, item.service, item.account);
    if (it == items.end()) {
      items.push_back(item);
    } else {
      *it = item;
    }
    changed = true;
    return int32_t(kKeychainSuccess);
  });
}

int32_t Keychain::updateItem(const std::string& service, const std::string& account, const Data& data) {
  if (!validArguments(service, account)) return kKeychainEmptyArgument;
  std::lock_guard<std::mutex> guard(mutex_);
  return transact(path_, true, [&](std::vector<KeychainItem>& items, bool& changed) {
    auto it = findItem(items, service, account);
    if (it == items.end()) return int32_t(kKeychainItemNotFound);
    // Assigns the data alone, so generic and accessibility go back to the file as they were read.
    // changed is set even if the bytes are equal, so the file is rewritten.
    it->data = data;
    changed = true;
    return int32_t(kKeychainSuccess);
  });
}

int32_t Keychain::copyItem(const std::string& service, const std::string& account, KeychainItem* out) const {
  if (!validArguments(service, account)) return kKeychainEmptyArgument;
  std::lock_guard<std::mutex> guard(mutex_);
  // Takes the shared lock, so the body must never set changed: a write under it could overlap
  // other readers. A null out turns the call into a test of whether the item exists.
  return transact(path_, false, [&](std::vector<KeychainItem>& items, bool&) {
    auto it = findItem(items, service, account);
    if (it == items.end()) return int32_t(kKeychainItemNotFound);
    if (out) *out = *it;
    return int32_t(kKeychainSuccess);
  });
}

// Takes no lock of its own, since copyItem locks the same non-recursive mutex. On failure out
// keeps its former content.
int32_t Keychain::copyData(const std::string& service, const std::string& account, Data* out) const {
  KeychainItem item;
  int32_t status = copyItem(service, account, &item);
  if (status == kKeychainSuccess && out) *out = std::move(item.data);
  return status;
}

int32_t Keychain::deleteItem(const std::string& service, const std::string& account) {
  if (!validArguments(service, account)) return kKeychainEmptyArgument;
  std::lock_guard<std::mutex> guard(mutex_);
  return transact(path_, true, [&](std::vector<KeychainItem>& items, bool& changed) {
    auto it = findItem(items, service, account);
    if (it == items.end()) return int32_t(kKeychainItemNotFound);
    items.erase(it);
    changed = true;
    return int32_t(kKeychainSuccess);
  });
}

size_t Keychain::itemCount() const {
  size_t count = 0;
  std::lock_guard<std::mutex> guard(mutex_);
  // The status is dropped, so 0 stands for an empty store as well as for one that could not be
  // locked or decoded.
  transact(path_, false, [&](std::vector<KeychainItem>& items, bool&) {
    count = items.size();
    return int32_t(kKeychainSuccess);
  });
  return count;
}

}  // namespace plat
