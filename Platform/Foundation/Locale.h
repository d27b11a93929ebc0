// The user's locale and preferred languages, read from the environment
// (LC_ALL, LC_MESSAGES, LANG; LANGUAGE for the list). The common runtime
// maps them further with ICU. Thread-safe; read on every call.
#pragma once

#include <string>
#include <vector>

namespace plat {

class Locale {
 public:
  // "de_CH" style: the locale name without encoding and modifier
  // ("de_CH.UTF-8@euro" → "de_CH"); "C", "POSIX" or none give "en_US".
  static std::string currentLocaleIdentifier();
  // Language tags, most preferred first, "_" written as "-" ("pt-BR"):
  // LANGUAGE's colon-separated list, else the current locale's; never empty
  // (falls back to {"en"}). Duplicates are dropped.
  static std::vector<std::string> preferredLanguages();
};

}  // namespace plat
