/*
 * Keeps the defaults in one process-wide map, by kind and then by key, which later sets overwrite
 * and lookups copy from.
 */
#include "Platform/UI/Appearance.h"

namespace plat {

namespace {
// Built on first use, so even a call during static initialisation finds a constructed map.
std::map<std::string, std::map<std::string, AppearanceValue>>& table() {
  static std::map<std::string, std::map<std::string, AppearanceValue>> t;
  return t;
}
}  // namespace

void Appearance::setValue_forKey_ofKind(AppearanceValue value, const std::string& key, const std::string& kind) {
  table()[kind][key] = std::move(value);
}

// Uses find() rather than [], so asking for an unset default adds no empty entry.
std::optional<AppearanceValue> Appearance::valueForKey_ofKind(const std::string& key, const std::string& kind) {
  auto k = table().find(kind);
  if (k == table().end()) return std::nullopt;
  auto v = k->second.find(key);
  if (v == k->second.end()) return std::nullopt;
  return v->second;
}

void Appearance::reset() { table().clear(); }

}  // namespace plat
