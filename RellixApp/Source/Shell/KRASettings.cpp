/*
 * Fills in the diagnostic server defaults, then passes the logging categories to
 * KRCUpdateLoggingCategoryFromDefaults, all in the constructor; later queries read the same
 * defaults store.
 */
#include "RellixApp/Source/Shell/KRASettings.h"

#include <utility>

#include "Common/Source/KRCLoggingCategories.h"

std::shared_ptr<KRASettings> KRASettings::sharedSettings() {
  static std::shared_ptr<KRASettings> shared = settingsWithUserDefaults(plat::UserDefaults::standardUserDefaults());
  return shared;
}

std::shared_ptr<KRASettings> KRASettings::settingsWithUserDefaults(const std::shared_ptr<plat::UserDefaults>& defaults) {
  return std::shared_ptr<KRASettings>(new KRASettings(defaults));
}

// defaults must not be null, as the constructor uses it at once.
KRASettings::KRASettings(std::shared_ptr<plat::UserDefaults> defaults) : defaults_(std::move(defaults)) {
  static const std::pair<const char*, int64_t> servers[] = {
      {"DIAGNOSTICS_DORVAN_CHAT_SERVER_TYPE", 2},
      {"DIAGNOSTICS_DORVAN_TAVLO_SERVER_TYPE", 3},
      {"DIAGNOSTICS_DORVAN_KVEXO_SERVER_TYPE", 2},
      {"DIAGNOSTICS_XMPP_SERVER_TYPE", 1},
  };
  for (const auto& [key, fallback] : servers) {
    // Absence is tested on the object, not the number, so a stored 0 is kept and only a missing
    // key takes the fallback.
    const int64_t value = defaults_->objectForKey(key).isNull() ? fallback : defaults_->integerForKey(key);
    defaults_->setInteger_forKey(value, key);
  }
  defaults_->synchronize();
  auto update = [this](uint32_t category) { KRCUpdateLoggingCategoryFromDefaults(category, defaults_); };
  // Sixteen categories are updated from here on; one outside these ranges needs its own call.
  update(0);
  for (uint32_t c = 5; c <= 13; ++c) update(c);
  update(20);
  for (uint32_t c = 25; c <= 29; ++c) update(c);
}

bool KRASettings::isLoggingEnabledForCategory(uint32_t category) const {
  return defaults_->boolForKey(KRCLoggingCategoryDefaultsKey(category));
}
