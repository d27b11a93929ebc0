// Preferences the maker's apps share with each other live on a named,
// persistent pasteboard. Its content is a single property-list dictionary
// split in two: the stored values, and bookkeeping about the last writer
// (owner, the pasteboard's change count just before that write, and when
// it happened). The manager keeps a copy in memory and re-reads the
// pasteboard only after its change count has moved. KIPSharedPreferences
// holds the one shared setting we use: whether links go to the maker's
// browser.
//
// Main thread; every read and write takes the pasteboard file's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/NamedPasteboard.h"
#include "Platform/Foundation/Value.h"

class KIPPasteboardManager {
 public:
  static constexpr const char* pasteboardType() { return "com.kavora.data"; }
  explicit KIPPasteboardManager(std::string pasteboardName) : pasteboardName_(std::move(pasteboardName)) {}

  const std::string& pasteboardName() const { return pasteboardName_; }
  // The named pasteboard if it exists; it is not created here.
  std::shared_ptr<plat::NamedPasteboard> pasteboard();
  std::shared_ptr<plat::NamedPasteboard> createPasteboardIfNeeded();
  plat::Dictionary data();
  void setData(const std::optional<plat::Dictionary>& data);
  std::optional<plat::Value> objectForKey(const std::string& key);
  void setObject_forKey(const plat::Value& value, const std::string& key);
  std::string owner();
  plat::Date lastChangeTimestamp();
  int32_t pasteboardChangeCount();
  void removePasteboard();
  void updateCache();
  void updatePasteboard();
  std::optional<plat::Dictionary> pasteboardContent();
  void setPasteboardContent(const plat::Dictionary& content);
  std::string description();

 private:
  std::string pasteboardName_;
  std::shared_ptr<plat::NamedPasteboard> pasteboard_;
  int32_t changeCount_ = -1;
  plat::Dictionary metadata_;
  plat::Dictionary data_;
};

class KIPSharedPreferences {
 public:
  static KIPSharedPreferences& sharedInstance();
  static constexpr const char* lumetPasteboardName() { return "com.kavora.preferences.lumet"; }
  int64_t openInLumetPreference();
  void setOpenInLumetPreference(int64_t preference);
  KIPPasteboardManager& lumetPasteboardManager() { return lumetPasteboardManager_; }
  void removeLumetPasteboard() { lumetPasteboardManager_.removePasteboard(); }
  std::string description() { return "Lumet Preferences:\n" + lumetPasteboardManager_.description() + "\n"; }

 private:
  KIPSharedPreferences() : lumetPasteboardManager_(lumetPasteboardName()) {}
  KIPPasteboardManager lumetPasteboardManager_;
};
