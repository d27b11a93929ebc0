// Base64 as the wire formats of the system write it: the standard alphabet
// and the URL-safe one, "=" as the fill character.
//
// Decoding is lenient, as push payloads need: a character outside the
// standard alphabet reads as 0 rather than failing, and no character is
// dropped, so line breaks or spaces in the input corrupt the result.
//
// Any thread (the decode table is built once).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Foundation/Data.h"

inline constexpr const char* kKRCBase64StandardAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
inline constexpr const char* kKRCBase64URLSafeAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Padded base64 of the bytes, (length + 2) / 3 * 4 characters; nil for a
// null byte pointer or an alphabet of fewer than 64 characters.
std::optional<std::string> KRCBase64EncodeWithAlphabet(const uint8_t* bytes, size_t length, const char* alphabet);

// The decoded bytes (trailing "=" stripped first); empty for empty input.
plat::Data KRCBase64Decode(const char* characters, size_t length);
inline plat::Data KRCBase64Decode(const std::string& text) { return KRCBase64Decode(text.data(), text.size()); }
