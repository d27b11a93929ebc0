// Bytes: the data type of the platform layer (property-list data, keychain
// items, HTTP bodies). A plain byte vector, so it moves and compares like one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

using Data = std::vector<uint8_t>;

inline Data dataFromString(std::string_view text) { return Data(text.begin(), text.end()); }
inline std::string stringFromData(const Data& data) { return std::string(data.begin(), data.end()); }

}  // namespace plat
