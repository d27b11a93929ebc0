// What the social-network syncer's files share: the result codes it
// answers, the queues, and reading an optional list of the API's objects.
// Contexts as the syncer's methods.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Common/Source/KRCAsyncQueues.h"

namespace krm_kvexo {

inline constexpr int32_t kOk = 0;
inline constexpr int32_t kStoreFailure = 23;

inline std::shared_ptr<KRCAsyncQueues> queues() { return KRCSharedAsyncQueues(); }

template <class T>
std::vector<std::shared_ptr<T>> listOf(const std::optional<std::vector<std::shared_ptr<T>>>& list) {
  return list ? *list : std::vector<std::shared_ptr<T>>();
}

}  // namespace krm_kvexo
