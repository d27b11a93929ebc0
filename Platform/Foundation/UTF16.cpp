/*
 * Measures and cuts UTF-8 text by UTF-16 index, and converts between the two encodings. UTF-8 is
 * read through decodeAt, which steps over one whole sequence or one bad byte. A bad byte counts as
 * one unit, just like the U+FFFD that replaces it, so lengths and indices here match the string
 * toUTF16 returns.
 */
#include "Platform/Foundation/UTF16.h"

#include <algorithm>
#include <cstdint>

namespace plat::utf16 {

namespace {

// Larger than 0xFFFF, so unitsOf has to rule it out before testing for a surrogate pair.
constexpr char32_t kInvalid = 0xFFFFFFFF;

struct Decoded {
  char32_t codePoint;  // kInvalid for a bad byte
  size_t bytes;        // at least 1
};

// Decodes the sequence at `i` (i < size). A malformed sequence yields one
// invalid byte, so that decoding always moves forward and every function
// here agrees on where sequences start.
Decoded decodeAt(std::string_view s, size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1};
  size_t need;
  char32_t cp;
  char32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    return {kInvalid, 1};
  }
  // The last byte needed sits at i + need, so that index must lie inside the text. A sequence cut
  // short is reported one bad byte at a time.
  if (i + need >= s.size()) return {kInvalid, 1};
  for (size_t k = 1; k <= need; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return {kInvalid, 1};
    cp = (cp << 6) | (b & 0x3F);
  }
  // Refuses overlong forms (E0 80 80 would be 0, below 0x800), surrogates (ED A0 80 is 0xD800) and
  // values past the end of Unicode (F4 90 80 80 is 0x110000).
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {kInvalid, 1};
  return {cp, need + 1};
}

size_t unitsOf(const Decoded& d) { return d.codePoint != kInvalid && d.codePoint > 0xFFFF ? 2 : 1; }

// Checks nothing itself: callers must pass a code point up to 0x10FFFF that is not a surrogate.
void appendUTF8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

size_t length(std::string_view utf8) {
  size_t units = 0;
  for (size_t i = 0; i < utf8.size();) {
    Decoded d = decodeAt(utf8, i);
    units += unitsOf(d);
    i += d.bytes;
  }
  return units;
}

// For "a", U+1F600, "b" (1, 4 and 1 bytes) the indices 0 to 4 give the offsets 0, 1, 1, 5 and 6. A
// larger index gives the size, so the result can go straight to substr.
size_t byteOffsetForIndex(std::string_view utf8, size_t index) {
  size_t units = 0;
  size_t i = 0;
  while (i < utf8.size()) {
    Decoded d = decodeAt(utf8, i);
    // Index inside this sequence's units (only possible for a pair): the
    // sequence's start.
    if (units + unitsOf(d) > index) return i;
    units += unitsOf(d);
    i += d.bytes;
  }
  return utf8.size();
}

size_t indexForByteOffset(std::string_view utf8, size_t offset) {
  size_t units = 0;
  size_t i = 0;
  while (i < utf8.size()) {
    Decoded d = decodeAt(utf8, i);
    // An offset inside a sequence counts as its start; one past the end gives the whole length.
    if (i + d.bytes > offset) break;
    units += unitsOf(d);
    i += d.bytes;
  }
  return units;
}

std::string substring(std::string_view utf8, size_t location, size_t count) {
  size_t begin = byteOffsetForIndex(utf8, location);
  // Capped because the sum would wrap around for a count such as SIZE_MAX, which then means "to
  // the end".
  size_t endIndex = count > SIZE_MAX - location ? SIZE_MAX : location + count;
  size_t end = byteOffsetForIndex(utf8, endIndex);
  if (end < begin) end = begin;
  return std::string(utf8.substr(begin, end - begin));
}

std::string substringFromIndex(std::string_view utf8, size_t index) {
  return std::string(utf8.substr(byteOffsetForIndex(utf8, index)));
}

// Rounds an index inside a pair down just as substringFromIndex does, so the two pieces cut at one
// index join up to the whole text.
std::string substringToIndex(std::string_view utf8, size_t index) {
  return std::string(utf8.substr(0, byteOffsetForIndex(utf8, index)));
}

std::u16string toUTF16(std::string_view utf8) {
  std::u16string out;
  // Enough for the whole result: no sequence gives more units than it has bytes.
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    Decoded d = decodeAt(utf8, i);
    i += d.bytes;
    if (d.codePoint == kInvalid) {
      out += u'\uFFFD';
    } else if (d.codePoint > 0xFFFF) {
      // U+1F600 leaves v = 0xF600: the top bits 0x3D give 0xD83D, the low ten bits 0x200 give
      // 0xDE00.
      char32_t v = d.codePoint - 0x10000;
      out += static_cast<char16_t>(0xD800 + (v >> 10));
      out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    } else {
      out += static_cast<char16_t>(d.codePoint);
    }
  }
  return out;
}

std::string fromUTF16(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size(); ++i) {
    char32_t u = utf16[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
      // The reverse of the split in toUTF16: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 =
      // 0x1F600. The extra step of i skips the second half.
      appendUTF8(out, 0x10000 + ((u - 0xD800) << 10) + (char32_t(utf16[i + 1]) - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      // A surrogate without its partner has no UTF-8 form. Only that unit is used up, so the next
      // one is read on its own.
      appendUTF8(out, 0xFFFD);
    } else {
      appendUTF8(out, u);
    }
  }
  return out;
}

bool isValidUTF8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    Decoded d = decodeAt(text, i);
    if (d.codePoint == kInvalid) return false;
    i += d.bytes;
  }
  return true;
}

std::string sanitized(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    Decoded d = decodeAt(text, i);
    if (d.codePoint == kInvalid) {
      // One replacement per bad byte keeps length() and all indices the same, though the text
      // grows by two bytes each time.
      appendUTF8(out, 0xFFFD);
    } else {
      out.append(text.substr(i, d.bytes));
    }
    i += d.bytes;
  }
  return out;
}

}  // namespace plat::utf16
