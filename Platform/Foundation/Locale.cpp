/*
 * Reduces the locale variables to plain names for two queries. Both build on localeName, where ""
 * means no usable locale, and each puts its own fallback in place of that.
 */
#include "Platform/Foundation/Locale.h"

#include <algorithm>
#include <cstdlib>

namespace plat {

namespace {

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// "de_CH.UTF-8@euro" → "de_CH"; "C" and "POSIX" → "".
std::string stripLocaleName(std::string name) {
  size_t cut = name.find_first_of(".@");
  if (cut != std::string::npos) name.resize(cut);
  if (name == "C" || name == "POSIX") return "";
  // Only letters, digits and "_"/"-" make an identifier.
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
      return "";
  return name;
}

std::string localeName() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    std::string value = env(variable);
    // The first non-empty variable decides, even if it strips to "": LC_ALL=C with LANG=de_DE
    // gives no locale rather than German.
    if (!value.empty()) return stripLocaleName(value);
  }
  return "";
}

std::string languageTag(std::string name) {
  std::replace(name.begin(), name.end(), '_', '-');
  return name;
}

}  // namespace

std::string Locale::currentLocaleIdentifier() {
  std::string name = localeName();
  return name.empty() ? "en_US" : name;
}

std::vector<std::string> Locale::preferredLanguages() {
  std::vector<std::string> out;
  auto add = [&out](const std::string& name) {
    std::string tag = languageTag(stripLocaleName(name));
    if (!tag.empty() && std::find(out.begin(), out.end(), tag) == out.end()) out.push_back(tag);
  };
  // LANGUAGE is honoured only with a real locale, as gettext does.
  std::string current = localeName();
  if (!current.empty()) {
    std::string list = env("LANGUAGE");
    size_t start = 0;
    // With LANGUAGE=de_CH:de and LANG=de_CH.UTF-8 the result is "de-CH", "de". Empty entries
    // between colons become "" and are dropped by add.
    while (start <= list.size() && !list.empty()) {
      size_t colon = list.find(':', start);
      add(list.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
    // Comes after the list, so the current locale is the last choice unless LANGUAGE already named
    // it.
    add(current);
  }
  if (out.empty()) out.push_back("en");
  return out;
}

}  // namespace plat
