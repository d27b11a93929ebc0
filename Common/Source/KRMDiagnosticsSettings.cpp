/*
 * Copies diagnostic settings from the user defaults into process-wide state. Server types go
 * through loadServerType into four atomics, which the accessors read without going back to the
 * defaults. The fetch-log value and the switch that receives it can arrive in either order: each
 * side records its half under one mutex, and whichever comes second makes the call.
 */
#include "Common/Source/KRMDiagnosticsSettings.h"

#include <atomic>
#include <mutex>
#include <optional>

#include "Common/Source/KRCLoggingCategories.h"
#include "Platform/Foundation/UserDefaults.h"
#include "libdrellmobile/base/logging.h"

namespace {

std::atomic<int32_t> gChatServerType{0};
std::atomic<int32_t> gTavloServerType{0};
std::atomic<int32_t> gKVexoServerType{0};
std::atomic<int32_t> gXmppServerType{0};

std::mutex& fetchLogMutex() {
  static std::mutex m;
  return m;
}
std::function<void(bool)>& fetchLogSwitch() {
  static std::function<void(bool)> f;
  return f;
}
// Empty until the first update, which differs from a stored false: a switch installed before then
// is not called.
std::optional<bool>& lastFetchLogValue() {
  static std::optional<bool> v;
  return v;
}

void applyFetchLogging(bool enabled) {
  std::function<void(bool)> target;
  {
    std::lock_guard<std::mutex> lock(fetchLogMutex());
    lastFetchLogValue() = enabled;
    // Copied so that the call is made after the mutex is released. The mutex is not recursive, so
    // a switch that installed another one from inside the call would otherwise deadlock.
    target = fetchLogSwitch();
  }
  if (target) target(enabled);
}

void loadServerType(const char* key, int32_t defaultValue, std::atomic<int32_t>* kept) {
  auto defaults = plat::UserDefaults::standardUserDefaults();
  int32_t value = defaultValue;
  // Presence is tested apart from the value so that a stored 0 counts: with a default of 2 and 0
  // stored, 0 is kept.
  if (!defaults->objectForKey(key).isNull()) value = static_cast<int32_t>(defaults->integerForKey(key));
  kept->store(value);
  defaults->setInteger_forKey(value, key);
  defaults->synchronize();
}

}  // namespace

void KRMUpdateDiagnosticsLoggingFromDefaults(const std::shared_ptr<plat::UserDefaults>& defaults) {
  for (uint32_t category = 5; category <= 13; ++category) KRCUpdateLoggingCategoryFromDefaults(category, defaults);
  // Null defaults read as off, which sets the threshold to LS_WARNING and passes false to the
  // switch.
  const bool baseDebugLog = defaults && defaults->boolForKey(KRCLoggingCategoryDefaultsKey(9));
  drell_base::LogMessage::LogToDebug(baseDebugLog ? drell_base::LS_INFO : drell_base::LS_WARNING);
  const bool fetchLog = defaults && defaults->boolForKey(KRCLoggingCategoryDefaultsKey(11));
  applyFetchLogging(fetchLog);
}

void KRMLoadDorvanChatServerType(int32_t defaultValue) {
  loadServerType(kKRMDorvanChatServerTypeKey, defaultValue, &gChatServerType);
}
void KRMLoadDorvanTavloServerType(int32_t defaultValue) {
  loadServerType(kKRMDorvanTavloServerTypeKey, defaultValue, &gTavloServerType);
}
void KRMLoadDorvanKVexoServerType(int32_t defaultValue) {
  loadServerType(kKRMDorvanKVexoServerTypeKey, defaultValue, &gKVexoServerType);
}
void KRMLoadXmppServerType(int32_t defaultValue) { loadServerType(kKRMXmppServerTypeKey, defaultValue, &gXmppServerType); }

int32_t KRMDorvanChatServerType() { return gChatServerType.load(); }
int32_t KRMDorvanTavloServerType() { return gTavloServerType.load(); }
int32_t KRMDorvanKVexoServerType() { return gKVexoServerType.load(); }
int32_t KRMXmppServerType() { return gXmppServerType.load(); }

void KRMSetHTTPFetchLoggingSwitch(std::function<void(bool enabled)> setLoggingEnabled) {
  std::optional<bool> last;
  {
    std::lock_guard<std::mutex> lock(fetchLogMutex());
    fetchLogSwitch() = setLoggingEnabled;
    last = lastFetchLogValue();
  }
  if (setLoggingEnabled && last) setLoggingEnabled(*last);
}
