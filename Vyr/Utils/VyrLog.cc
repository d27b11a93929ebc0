/*
 * Filters log lines by category level and passes them to a listener or to stderr. A single
 * registry, guarded by one mutex, holds the categories, the default level and the listener. A line
 * is checked against its level, formatted into a fixed buffer, then delivered with the lock
 * released.
 */
#include "Vyr/Utils/VyrLog.h"

#include <cstdio>
#include <map>
#include <mutex>

namespace {

struct Category {
  std::string description;
  int level = VYR_LOG_WARNING;
};

struct Registry {
  std::mutex lock;
  std::map<std::string, Category> categories;
  int defaultLevel = VYR_LOG_WARNING;
  VyrLogListener listener;
};

Registry& registry() {
  static Registry* r = new Registry;  // never destroyed: logging may run during exit
  return *r;
}

}  // namespace

bool VyrLogRegisterCategory(const char* name, const char* description) {
  if (!name || !*name) return false;
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  // Registering again replaces the description but keeps the level, including one that
  // VyrLogSetLevel set before the first registration.
  auto [it, inserted] = r.categories.try_emplace(name);
  if (inserted) it->second.level = r.defaultLevel;
  it->second.description = description ? description : "";
  return true;
}

const char* VyrLogGetCategoryDescription(const char* name) {
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  auto it = r.categories.find(name);
  return it == r.categories.end() ? nullptr : it->second.description.c_str();
}

void VyrLogSetLevel(const char* name, int level) {
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  // Creates the category if it is not there yet, with an empty description.
  r.categories[name].level = level;
}

void VyrLogSetAllLevels(int level) {
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  // Kept for categories registered later and for names that were never registered.
  r.defaultLevel = level;
  for (auto& [name, category] : r.categories) category.level = level;
}

bool VyrLogIsEnabled(const char* name, int level) {
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  auto it = r.categories.find(name);
  // Lower numbers are more severe: at level 2 a line of level 1 passes and one of level 3 does
  // not.
  return level <= (it == r.categories.end() ? r.defaultLevel : it->second.level);
}

void VyrLogV(const char* category, int level, const char* format, va_list args) {
  if (level < VYR_LOG_FATAL || level > VYR_LOG_DEBUG || !VyrLogIsEnabled(category, level)) return;
  char buffer[512];
  // Longer text is cut to 511 characters and the closing zero.
  vsnprintf(buffer, sizeof buffer, format, args);
  VyrLogListener listener;
  {
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    // Copied so that it runs without the lock; a listener that logs itself would otherwise block
    // on this non-recursive mutex.
    listener = r.listener;
  }
  if (listener) {
    listener(category, level, buffer);
  } else {
    fprintf(stderr, "[%s:%d] %s\n", category, level, buffer);
  }
}

void VyrLog(const char* category, int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  VyrLogV(category, level, format, args);
  va_end(args);
}

void VyrLogSetListener(VyrLogListener listener) {
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  r.listener = std::move(listener);
}
