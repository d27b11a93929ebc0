/*
 * Keeps a dictionary of values and one of metadata in a named pasteboard, stored together as one
 * XML property list, with a copy of both in memory. Reads first compare the pasteboard's change
 * count with the one last seen and reload the copy only when it differs. Writes change the copy
 * and then store both dictionaries whole. The shared preferences sit on top and keep their setting
 * as a nested dictionary under one key.
 */
#include "Common/Source/PlatformKit/KIPPasteboardManager.h"

#include "Platform/Application/Application.h"
#include "Platform/Foundation/PropertyList.h"

namespace {

// Both strings are keys of stored data: with either one changed, a preference saved earlier would
// no longer be found.
constexpr const char* kPreferenceVersionKey = "Version-1";
constexpr const char* kOpenInLumetKey = "com.kavora.preferences.lumet.openinlumet";

double now() { return plat::Date::dateWithTimeIntervalSinceNow(0).timeIntervalSince1970(); }

}  // namespace

std::shared_ptr<plat::NamedPasteboard> KIPPasteboardManager::pasteboard() {
  // Opens without creating. A failed lookup is not remembered, so a pasteboard created later is
  // picked up by the next call.
  if (!pasteboard_) pasteboard_ = plat::NamedPasteboard::pasteboardWithName_create(pasteboardName_, false);
  return pasteboard_;
}

std::shared_ptr<plat::NamedPasteboard> KIPPasteboardManager::createPasteboardIfNeeded() {
  if (pasteboard()) return pasteboard_;
  pasteboard_ = plat::NamedPasteboard::pasteboardWithName_create(pasteboardName_, true);
  if (pasteboard_) {
    pasteboard_->setPersistent(true);
    // This reaches only the memory copy; the updatePasteboard() that asked for the pasteboard then
    // writes it out.
    metadata_["Owner"] = plat::Value(plat::Application::sharedApplication().bundleIdentifier());
  }
  return pasteboard_;
}

int32_t KIPPasteboardManager::pasteboardChangeCount() {
  auto board = pasteboard();
  return board ? board->changeCount() : 0;
}

// Gives nullopt alike for no pasteboard, no data of this type, text that does not parse and a top
// level that is no dictionary.
std::optional<plat::Dictionary> KIPPasteboardManager::pasteboardContent() {
  auto board = pasteboard();
  if (!board) return std::nullopt;
  auto bytes = board->dataForPasteboardType(pasteboardType());
  if (!bytes) return std::nullopt;
  auto value = plat::PropertyList::parseXML(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!value || !value->isDictionary()) return std::nullopt;
  return value->dictionaryValue();
}

void KIPPasteboardManager::setPasteboardContent(const plat::Dictionary& content) {
  auto board = createPasteboardIfNeeded();
  if (!board) return;
  auto text = plat::PropertyList::serializeXML(plat::Value(content));
  if (text) board->setData_forPasteboardType(plat::Data(text->begin(), text->end()), pasteboardType());
}

void KIPPasteboardManager::updateCache() {
  const int32_t count = pasteboardChangeCount();
  if (count == changeCount_) return;
  // The count was taken before the content is read. If another app writes in between, the next
  // call sees a different count and reads again, so the change is not missed.
  changeCount_ = count;
  auto content = pasteboardContent();
  // Cleared before the content is checked, so a pasteboard that vanished or became unreadable
  // leaves an empty cache, not old values.
  metadata_.clear();
  data_.clear();
  if (!content) return;
  for (const char* part : {"Metadata", "Data"}) {
    auto it = content->find(part);
    if (it == content->end()) continue;
    // A part that is no dictionary is not ours: the pasteboard goes.
    if (!it->second.isDictionary()) {
      // This also drops whatever was already copied from "Metadata" when it is "Data" that has the
      // wrong type.
      removePasteboard();
      return;
    }
    auto& cache = std::string(part) == "Metadata" ? metadata_ : data_;
    for (const auto& [key, value] : it->second.dictionaryValue()) cache[key] = value;
  }
}

void KIPPasteboardManager::updatePasteboard() {
  // Has to come before the metadata is serialized, because creating the pasteboard adds the
  // "Owner" entry.
  auto board = createPasteboardIfNeeded();
  if (!board) return;
  changeCount_ = board->changeCount();
  // The stored number is the count before this write: a pasteboard at 7 gets a "LastChangeCount"
  // of 7.
  metadata_["LastChangeCount"] = plat::Value(int64_t{changeCount_});
  metadata_["LastChangeTimestamp"] = plat::Value(now());
  setPasteboardContent({{"Metadata", plat::Value(metadata_)}, {"Data", plat::Value(data_)}});
  // The own write is not read back.
  changeCount_ = board->changeCount();
}

plat::Dictionary KIPPasteboardManager::data() {
  updateCache();
  return data_;
}

void KIPPasteboardManager::setData(const std::optional<plat::Dictionary>& data) {
  // Replaces all the values rather than merging; nullopt stores an empty dictionary and keeps the
  // pasteboard.
  data_ = data.value_or(plat::Dictionary{});
  updatePasteboard();
}

std::optional<plat::Value> KIPPasteboardManager::objectForKey(const std::string& key) {
  updateCache();
  auto it = data_.find(key);
  return it == data_.end() ? std::nullopt : std::optional<plat::Value>(it->second);
}

void KIPPasteboardManager::setObject_forKey(const plat::Value& value, const std::string& key) {
  // The whole dictionary is written back, so it is refreshed first; otherwise a stale copy would
  // overwrite entries set by others since the last read.
  updateCache();
  data_[key] = value;
  updatePasteboard();
}

std::string KIPPasteboardManager::owner() {
  updateCache();
  auto it = metadata_.find("Owner");
  return it == metadata_.end() ? std::string() : it->second.stringValue();
}

plat::Date KIPPasteboardManager::lastChangeTimestamp() {
  updateCache();
  auto it = metadata_.find("LastChangeTimestamp");
  // Without a stored timestamp the answer is the start of 1970, not an invalid date.
  return plat::Date::dateWithTimeIntervalSince1970(it == metadata_.end() ? 0 : it->second.doubleValue());
}

void KIPPasteboardManager::removePasteboard() {
  plat::NamedPasteboard::removePasteboardWithName(pasteboardName_);
  pasteboard_.reset();
  // A missing pasteboard reports a count of 0, so -1 makes the next updateCache() look again
  // instead of taking the cache as current.
  changeCount_ = -1;
  metadata_.clear();
  data_.clear();
}

std::string KIPPasteboardManager::description() {
  // Taken before the refresh, so it shows how far the cache was behind the live count printed
  // further down.
  std::string out = "- Memory Cache\nChange Count: " + std::to_string(changeCount_) + "\n";
  updateCache();
  out += "Data = " + std::to_string(data_.size()) + " values\nMetadata = " + std::to_string(metadata_.size()) + " values\n\n";
  out += "- UIPasteboard\nName: " + pasteboardName_ + "\nChange Count: " + std::to_string(pasteboardChangeCount()) + "\n";
  out += pasteboardContent() ? "Pasteboard holds content." : "Pasteboard is empty.";
  return out + "\n";
}

KIPSharedPreferences& KIPSharedPreferences::sharedInstance() {
  static KIPSharedPreferences* instance = new KIPSharedPreferences();  // thread-safe once; never destroyed
  return *instance;
}

// A missing or malformed entry reads as 0, so callers cannot tell it from a stored 0.
int64_t KIPSharedPreferences::openInLumetPreference() {
  auto entry = lumetPasteboardManager_.objectForKey(kPreferenceVersionKey);
  if (!entry || !entry->isDictionary()) return 0;
  auto it = entry->dictionaryValue().find(kOpenInLumetKey);
  return it == entry->dictionaryValue().end() ? 0 : it->second.int64Value();
}

void KIPSharedPreferences::setOpenInLumetPreference(int64_t preference) {
  // The nested dictionary is replaced whole, so after a write it holds just the preference and its
  // own timestamp, which is separate from the one in the pasteboard's metadata.
  lumetPasteboardManager_.setObject_forKey(
      plat::Value(plat::Dictionary{{kOpenInLumetKey, plat::Value(preference)}, {"LastChangeTimestamp", plat::Value(now())}}),
      kPreferenceVersionKey);
}
