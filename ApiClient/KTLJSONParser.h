// JSON text ⇄ values of the JSON API client, over nlohmann-json. Parsing gives
// mutable containers (every array and dictionary is a fresh one the caller
// owns), integers as signed 64-bit values or, above the signed range, unsigned
// ones, so that 64-bit ids survive. Writing is compact or indented by two
// blanks; none, API objects and date-times, NaN and infinities have no JSON
// form and fail, as does nesting deeper than kMaxDepth (also a container that
// holds itself).
//
// Failures answer nullopt/none and fill *error (domain "NSCocoaErrorDomain",
// code 3840, the reason under the localized-description key). Stateless and
// thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ApiClient/KTLValue.h"
#include "Platform/Foundation/Data.h"
#include "Platform/Foundation/Error.h"

class KTLJSONParser {
 public:
  static constexpr int kMaxDepth = 512;
  static constexpr const char* kErrorDomain = "NSCocoaErrorDomain";
  static constexpr int kErrorCode = 3840;

  static KTLValue objectWithData_error(const plat::Data& data, plat::Error* error = nullptr);
  static KTLValue objectWithString_error(std::string_view text, plat::Error* error = nullptr);
  static std::optional<plat::Data> dataWithObject_humanReadable_error(const KTLValue& value, bool humanReadable,
                                                                      plat::Error* error = nullptr);
  static std::optional<std::string> stringWithObject_humanReadable_error(const KTLValue& value,
                                                                         bool humanReadable,
                                                                         plat::Error* error = nullptr);
};
