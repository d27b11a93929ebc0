// Standard base64 (RFC 4648 alphabet, "=" padding) for the places where the
// platform layer itself writes bytes as text: property-list <data> elements
// and data values in JSON. Thread-safe (pure functions).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/Data.h"

namespace plat {

std::string base64Encode(const Data& data);
// Skips ASCII white space (property-list files wrap their base64 lines);
// any other character outside the alphabet, or a bad length, gives nullopt.
std::optional<Data> base64Decode(std::string_view text);

}  // namespace plat
