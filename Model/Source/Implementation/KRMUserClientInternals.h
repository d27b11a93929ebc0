// What the files of KRMUserClient share: the result codes it answers of
// its own and the queues it posts to. Included by those files only.
#pragma once

#include <cstdint>
#include <memory>

#include "Common/Source/KRCAsyncQueues.h"

namespace krm_user_client {

inline constexpr int32_t kNotConnectedResultCode = 11;
inline constexpr int32_t kSelfInfoInvalidatesTokenCode = 8;
// What an operation answers when this build lacks the part that does the
// work: a plain failure, never a success.
inline constexpr int32_t kMissingPartResultCode = 3;
// The server took a verification start but sent no code (too many starts).
inline constexpr int32_t kVerificationNotStartedResultCode = 5;

inline std::shared_ptr<KRCAsyncQueues> queues() { return KRCSharedAsyncQueues(); }

}  // namespace krm_user_client
