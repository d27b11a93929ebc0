// The array value types' names and element sizes, shared by the array's
// source files.
// Thread context: constants.
#pragma once

#include <cstddef>
#include <memory>

#include "ProtocolBuffers/PBObject.h"

namespace PBArrayDetail {
inline constexpr const char* kTypeNames[] = {
    "PBArrayValueTypeObject", "PBArrayValueTypeBool",   "PBArrayValueTypeInt32", "PBArrayValueTypeUInt32",
    "PBArrayValueTypeInt64",  "PBArrayValueTypeUInt64", "PBArrayValueTypeFloat", "PBArrayValueTypeDouble",
};
inline constexpr size_t kSizes[] = {sizeof(std::shared_ptr<PBObject>), 1, 4, 4, 8, 8, 4, 8};
}  // namespace PBArrayDetail
