// UTF-16 view of UTF-8 text. Text lengths, indexes and ranges in this
// system are counted in UTF-16 code units, as the phone platform counts
// them; these helpers translate between those and byte offsets of the
// UTF-8 strings we keep.
//
// A code point above U+FFFF is two units (a surrogate pair). Invalid UTF-8
// (bad lead or continuation bytes, overlong forms, encoded surrogates,
// values above U+10FFFF, a truncated sequence) counts as one unit per
// offending byte, the U+FFFD each such byte becomes in toUTF16 and
// sanitized. An index that falls between the two units of a surrogate pair
// is taken as the start of that pair: no function ever splits a UTF-8
// sequence. Indexes and lengths beyond the end are clamped to it.
// Thread-safe (pure functions).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace plat::utf16 {

// Number of UTF-16 code units.
size_t length(std::string_view utf8);
// Byte offset of UTF-16 index `index` (clamped to the text's length).
size_t byteOffsetForIndex(std::string_view utf8, size_t index);
// UTF-16 index of byte offset `offset`; an offset inside a sequence counts
// from the start of that sequence.
size_t indexForByteOffset(std::string_view utf8, size_t offset);
// The text of the UTF-16 range [location, location + count).
std::string substring(std::string_view utf8, size_t location, size_t count);
std::string substringFromIndex(std::string_view utf8, size_t index);
std::string substringToIndex(std::string_view utf8, size_t index);

std::u16string toUTF16(std::string_view utf8);
// Lone surrogates become U+FFFD.
std::string fromUTF16(std::u16string_view utf16);

bool isValidUTF8(std::string_view text);
// The text with every invalid byte replaced by U+FFFD.
std::string sanitized(std::string_view text);

}  // namespace plat::utf16
