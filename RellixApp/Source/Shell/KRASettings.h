// The process settings loaded at launch: the diagnostic server selections
// (each default replaced by a stored user default, then written back) and
// the logging switches "LoggingCategory(%u)".
//
// Made once on the main thread; read from any thread afterwards.
#pragma once

#include <cstdint>
#include <memory>

#include "Platform/Foundation/UserDefaults.h"

class KRASettings {
 public:
  static std::shared_ptr<KRASettings> sharedSettings();
  static std::shared_ptr<KRASettings> settingsWithUserDefaults(const std::shared_ptr<plat::UserDefaults>& defaults);
  bool isLoggingEnabledForCategory(uint32_t category) const;
  void updateLoggingForCategory_isEnabled(uint32_t, bool) {}

 private:
  explicit KRASettings(std::shared_ptr<plat::UserDefaults> defaults);
  std::shared_ptr<plat::UserDefaults> defaults_;
};
