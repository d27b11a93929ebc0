#include "VideoGlue/VyrVideoCodecPlugIns.h"

#include <algorithm>
#include <mutex>

namespace corvid {

namespace {

std::mutex& RegistryLock() {
  static std::mutex lock;
  return lock;
}
std::vector<VyrVideoCodecPlugIn>& Registry() {
  static std::vector<VyrVideoCodecPlugIn> entries;
  return entries;
}

}  // namespace

void VyrVideoCodecPlugInsAdd(const VyrVideoCodecPlugIn& plugIn) {
  std::lock_guard<std::mutex> g(RegistryLock());
  auto& entries = Registry();
  auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.name == plugIn.name; });
  if (it != entries.end()) {
    *it = plugIn;
  } else {
    entries.push_back(plugIn);
  }
}

void VyrVideoCodecPlugInsRemove(const std::string& name) {
  std::lock_guard<std::mutex> g(RegistryLock());
  auto& entries = Registry();
  entries.erase(std::remove_if(entries.begin(), entries.end(), [&](const auto& e) { return e.name == name; }),
                entries.end());
}

std::vector<VyrVideoCodecPlugIn> VyrVideoCodecPlugInsAll() {
  std::lock_guard<std::mutex> g(RegistryLock());
  return Registry();
}

}  // namespace corvid
