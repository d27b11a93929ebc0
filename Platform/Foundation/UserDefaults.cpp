/*
 * Holds each domain's values in values_, with registered_ as the fallback, and writes the whole of
 * values_ to the domain's file on each change. Getters lock mutex_ and go through lookupLocked;
 * setters change values_ and call writeLocked. loadLocked fills values_ at construction, in
 * synchronize, and inside writeLocked when an earlier read failed. Functions ending in Locked
 * expect the caller to hold mutex_, which is not recursive. The registry has its own mutex, taken
 * before an instance's and not while one is held, so the two cannot deadlock.
 */
#include "Platform/Foundation/UserDefaults.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Folders.h"
#include "Platform/Foundation/PropertyList.h"

namespace plat {

namespace {

// The mutex guards both the name and the map. The map owns a reference to each instance, so an
// instance lives until the registry is reset, even when no caller holds it.
struct Registry {
  std::mutex mutex;
  std::string standardDomain = "com.kavora.Rellix";
  std::map<std::string, std::shared_ptr<UserDefaults>> instances;
};

Registry& registry() {
  // Leaked on purpose, so that the instances stay usable from other static
  // destructors; every change is on disk already.
  static auto* r = new Registry();
  return *r;
}

}  // namespace

// ------------------------------------------------------------ instances

std::shared_ptr<UserDefaults> UserDefaults::standardUserDefaults() {
  // standardDomainName() has released the registry mutex before the outer call takes it; holding
  // it across both would deadlock.
  return userDefaultsWithSuiteName(standardDomainName());
}

void UserDefaults::resetStandardUserDefaults() {
  std::lock_guard<std::mutex> lock(registry().mutex);
  // An instance nobody else holds is destroyed here, under the registry lock, and its destructor
  // writes changes still pending. That is why the destructor must not call anything that takes the
  // registry lock.
  registry().instances.clear();
}

void UserDefaults::setStandardDomainName(const std::string& name) {
  if (!isValidDomainName(name)) return;
  std::lock_guard<std::mutex> lock(registry().mutex);
  registry().standardDomain = name;
}

std::string UserDefaults::standardDomainName() {
  std::lock_guard<std::mutex> lock(registry().mutex);
  return registry().standardDomain;
}

// The size is counted in bytes. At the limit of 200, the name with ".plist" and ".corrupt" added
// comes to 214 bytes, within the 255 that common file systems allow.
bool UserDefaults::isValidDomainName(const std::string& domain) {
  // The name becomes a file name: nothing that could leave the folder.
  return !domain.empty() && domain != "." && domain != ".." && domain.find('/') == std::string::npos &&
         domain.find('\0') == std::string::npos && domain.size() <= 200;
}

std::string UserDefaults::filePathForDomain(const std::string& domain) {
  return files::appendingPathComponent(Folders::preferencesFolder(), domain + ".plist");
}

std::shared_ptr<UserDefaults> UserDefaults::userDefaultsWithSuiteName(const std::string& domain) {
  if (!isValidDomainName(domain)) return nullptr;
  std::lock_guard<std::mutex> lock(registry().mutex);
  // The first use of a name makes an empty slot, filled under the same lock, so two threads asking
  // at once get the same instance.
  auto& slot = registry().instances[domain];
  if (!slot) slot.reset(new UserDefaults(domain));
  return slot;
}

UserDefaults::UserDefaults(std::string domain) : domain_(std::move(domain)) {
  std::lock_guard<std::mutex> lock(mutex_);
  loadLocked();
}

UserDefaults::~UserDefaults() {
  std::lock_guard<std::mutex> lock(mutex_);
  // A last try for changes whose write failed earlier; if this one fails too, they are lost with
  // the object.
  if (dirty_) writeLocked();
}

std::string UserDefaults::filePath() const { return filePathForDomain(domain_); }

// ------------------------------------------------------------ file

std::optional<UserDefaults::FileStamp> UserDefaults::stampOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  // Seconds and nanoseconds are joined into one number: 5 s and 7 ns give 5000000007. Device and
  // inode are included because a file renamed into place can have the size and time of the one it
  // replaced.
  return FileStamp{st.st_dev, st.st_ino, int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, st.st_size};
}

// Replaces values_ as a whole, so unsaved changes must be written or set aside first: synchronize
// writes when dirty_ is set, and writeLocked moves them out before calling this.
void UserDefaults::loadLocked() {
  const std::string path = filePath();
  // The stamp is taken before the text is read. If the file is replaced in between, the older
  // stamp is kept and the next synchronize sees a difference and reads again.
  std::optional<FileStamp> stamp = stampOf(path);
  if (!stamp) {
    values_.clear();
    stamp_.reset();
    unreadable_ = false;
    removedWhileUnread_.clear();
    return;
  }
  auto text = files::readTextFile(path);
  if (!text) {
    // Not damage: the file may well be fine. Keep it and what we hold; the
    // next write or synchronize reads it again before anything is written.
    std::fprintf(stderr, "UserDefaults: cannot read %s (%s); kept for a later read\n", path.c_str(),
                 std::strerror(errno));
    unreadable_ = true;
    return;
  }
  unreadable_ = false;
  removedWhileUnread_.clear();
  std::string error;
  auto root = PropertyList::parseXML(*text, &error);
  if (!root || !root->isDictionary()) {
    // A damaged file is kept aside rather than overwritten by the next
    // change, so that it can still be looked at.
    std::fprintf(stderr, "UserDefaults: cannot read %s (%s); starting empty\n", path.c_str(),
                 root ? "not a dictionary" : error.c_str());
    // On POSIX systems rename replaces an existing target, so only the latest damaged file is
    // kept.
    std::rename(path.c_str(), (path + ".corrupt").c_str());
    values_.clear();
    stamp_.reset();
    return;
  }
  stamp_ = stamp;
  values_ = std::move(*root->dictionaryIf());
}

// Returns true once the file matches values_. On failure dirty_ stays set, which makes the next
// change, synchronize or the destructor try again.
bool UserDefaults::writeLocked() {
  const std::string path = filePath();
  if (unreadable_) {
    // Read the file first and apply our changes over it; while it still
    // cannot be read, write nothing (the changes stay pending).
    Dictionary pending = std::move(values_);
    std::set<std::string> removed = std::move(removedWhileUnread_);
    values_.clear();
    loadLocked();
    if (unreadable_) {
      values_ = std::move(pending);
      removedWhileUnread_ = std::move(removed);
      dirty_ = true;
      return false;
    }
    // With a file of a=1, b=2, a held c=3 and b removed meanwhile, the result is a=1, c=3. A key
    // is not in both collections, since setting it takes it out of the removed set and removing it
    // takes it out of values_.
    for (const std::string& key : removed) values_.erase(key);
    for (auto& [key, value] : pending) values_[key] = std::move(value);
  }
  if (values_.empty()) {
    // An empty domain has no file, as after removePersistentDomainForName.
    bool ok = files::removeItem(path);
    dirty_ = !ok;
    stamp_.reset();
    return ok;
  }
  std::string error;
  const std::string folder = Folders::preferencesFolder();
  bool written = files::createFolder(folder);
  if (!written) error = "cannot make " + folder + ": " + std::strerror(errno);
  // The whole domain is copied and written for a single changed key, so the cost of a set grows
  // with the domain. Mode 0600 lets only the owner read and write the file.
  written = written && PropertyList::writeFile(Value(values_), path, &error, 0600);
  if (!written) {
    if (!writeFailureSaid_) std::fprintf(stderr, "UserDefaults: the defaults are not kept (%s)\n", error.c_str());
    writeFailureSaid_ = true;
    dirty_ = true;
    return false;
  }
  writeFailureSaid_ = false;
  dirty_ = false;
  // Without a fresh stamp the next synchronize would take our own write for an outside change and
  // reload.
  stamp_ = stampOf(path);
  return true;
}

// ------------------------------------------------------------ reading

const Value* UserDefaults::lookupLocked(const std::string& key) const {
  // The result points into one of the maps, so it is valid only while mutex_ is held; the getters
  // copy what they need before they return.
  auto it = values_.find(key);
  if (it != values_.end()) return &it->second;
  it = registered_.find(key);
  return it != registered_.end() ? &it->second : nullptr;
}

Value UserDefaults::objectForKey(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const Value* v = lookupLocked(key);
  return v ? *v : Value();
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const Value* v = lookupLocked(key);
  // isNumber() includes bools, so a stored true is answered as "1".
  if (!v || !(v->isString() || v->isNumber())) return std::nullopt;
  return v->stringValue();
}

std::optional<Array> UserDefaults::arrayForKey(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const Value* v = lookupLocked(key);
  if (!v || !v->isArray()) return std::nullopt;
  return *v->arrayIf();
}

std::optional<Dictionary> UserDefaults::dictionaryForKey(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const Value* v = lookupLocked(key);
  if (!v || !v->isDictionary()) return std::nullopt;
  return *v->dictionaryIf();
}

std::optional<Data> UserDefaults::dataForKey(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const Value* v = lookupLocked(key);
  if (!v || !v->isData()) return std::nullopt;
  return *v->dataIf();
}

int64_t UserDefaults::integerForKey(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const Value* v = lookupLocked(key);
  // A stored value of a type with no number, such as an array, gives 0 just as an absent key does.
  return v ? v->int64Value() : 0;
}

bool UserDefaults::boolForKey(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const Value* v = lookupLocked(key);
  return v ? v->boolValue() : false;
}

double UserDefaults::doubleForKey(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const Value* v = lookupLocked(key);
  return v ? v->doubleValue() : 0.0;
}

float UserDefaults::floatForKey(const std::string& key) const { return static_cast<float>(doubleForKey(key)); }

Dictionary UserDefaults::dictionaryRepresentation() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Starting from the registered values lets the stored ones overwrite them: registered a=1, b=2
  // and stored b=3 give a=1, b=3.
  Dictionary out = registered_;
  for (const auto& [key, value] : values_) out[key] = value;
  return out;
}

std::optional<Dictionary> UserDefaults::persistentDomainForName(const std::string& domain) const {
  if (domain == domain_) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (values_.empty()) return std::nullopt;
    return values_;
  }
  // mutex_ is not held here, as the lookup takes the registry lock. The call on the other instance
  // ends in the branch above, since its domain_ is the name asked for.
  auto other = userDefaultsWithSuiteName(domain);
  if (!other) return std::nullopt;
  return other->persistentDomainForName(domain);
}

// ------------------------------------------------------------ writing

bool UserDefaults::setObject_forKey(const Value& value, const std::string& key) {
  // This must come before the lock, because removeObjectForKey takes mutex_ itself.
  if (value.isNull()) return removeObjectForKey(key);
  // Only what the file can carry (no null inside, valid UTF-8 without
  // control characters, dates in range, bounded nesting): a value that
  // cannot be written would make every later write of the domain fail.
  if (!value.isPropertyListCompatible() || !PropertyList::serializeXML(Value(Dictionary{{key, value}}))) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  values_[key] = value;
  // The later change wins: an earlier removal still waiting for the file must not delete the new
  // value.
  removedWhileUnread_.erase(key);
  return writeLocked();
}

bool UserDefaults::removeObjectForKey(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The unread file may hold the key even when values_ does not, so the removal is remembered
  // until the file can be read.
  if (unreadable_) removedWhileUnread_.insert(key);
  // Nothing to write only if the key was absent, no earlier change is pending and the file has
  // been read. Otherwise even a removal that changes nothing retries the write.
  if (values_.erase(key) == 0 && !dirty_ && !unreadable_) return true;
  return writeLocked();
}

void UserDefaults::registerDefaults(const Dictionary& defaults) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [key, value] : defaults) registered_[key] = value;
}

bool UserDefaults::synchronize() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Pending changes are written rather than reloaded over, as loadLocked would drop them. Two
  // absent stamps compare equal below, so a domain with no file is not reloaded.
  if (dirty_) return writeLocked();
  if (unreadable_ || stampOf(filePath()) != stamp_) loadLocked();
  return !unreadable_;
}

void UserDefaults::removePersistentDomainForName(const std::string& domain) {
  if (domain != domain_) {
    if (auto other = userDefaultsWithSuiteName(domain)) other->removePersistentDomainForName(domain);
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // Emptying values_ sends writeLocked to the branch that deletes the file. unreadable_ has to be
  // cleared as well, or writeLocked would first load the old contents back. registered_ is
  // untouched, so getters still answer from it.
  values_.clear();
  unreadable_ = false;  // the file goes whatever it holds
  removedWhileUnread_.clear();
  writeLocked();
}

}  // namespace plat
