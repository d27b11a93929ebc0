// What the root's files share: the root of the process, the queues, the
// keys of the account lists in the user defaults and how a list is stored.
// Main queue, as the root.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Common/Source/KRCAsyncQueues.h"
#include "Platform/Foundation/Value.h"

class KRMRoot;

namespace krm_root {

inline constexpr const char* kActiveListKey = "RootActiveUserAccountPersistenceKeyListKey";
inline constexpr const char* kSignedOutListKey = "RootSignedOutUserAccountPersistenceKeyListKey";
inline constexpr int32_t kRemoteNotificationTypes = 7;

inline std::mutex& currentRootMutex() {
  static std::mutex mutex;
  return mutex;
}
inline std::weak_ptr<KRMRoot>& currentRoot() {
  static auto* root = new std::weak_ptr<KRMRoot>();
  return *root;
}

inline std::shared_ptr<KRCAsyncQueues> queues() { return KRCSharedAsyncQueues(); }

inline plat::Array stringArray(const std::vector<std::string>& strings) {
  plat::Array array;
  for (const auto& s : strings) array.push_back(plat::Value(s));
  return array;
}

}  // namespace krm_root
