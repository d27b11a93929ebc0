/*
 * Turns bytes into lower-case hex text and cuts strings into fields at a delimiter. The hex
 * functions all end in HexEncodeInto, which fills a caller's buffer, and the string versions size
 * one for it. The tokenizers share tokenize_append, which drops empty fields, while split has its
 * own loop because it keeps them.
 */
#include "libdrellmobile/base/stringencode.h"

#include <vector>

namespace drell_base {
namespace {
const char kHex[] = "0123456789abcdef";
}  // namespace

size_t HexEncodeInto(char* buffer, size_t buflen, const char* csource, size_t srclen, char delimiter) {
  if (buflen == 0) return 0;
  // Two digits per byte, a delimiter between bytes and the terminator come to 3 * srclen: 0x1f
  // 0xa0 with ':' gives "1f:a0", 5 characters plus the terminator.
  size_t needed = delimiter ? srclen * 3 : srclen * 2 + 1;
  if (buflen < needed) return 0;
  const unsigned char* source = reinterpret_cast<const unsigned char*>(csource);
  size_t srcpos = 0, bufpos = 0;
  while (srcpos < srclen) {
    unsigned char ch = source[srcpos++];
    buffer[bufpos] = kHex[(ch >> 4) & 0xF];
    buffer[bufpos + 1] = kHex[ch & 0xF];
    bufpos += 2;
    if (delimiter && srcpos < srclen) buffer[bufpos++] = delimiter;
  }
  buffer[bufpos] = '\0';
  return bufpos;
}

// A delimiter of 0 means none.
std::string HexEncode(const char* source, size_t srclen) { return HexEncodeWithDelimiter(source, srclen, 0); }

std::string HexEncodeWithDelimiter(const char* source, size_t srclen, char delimiter) {
  // Enough without a delimiter as well, since 2n + 1 <= 3n from one byte up; empty input returns
  // early.
  const size_t kBufferSize = srclen * 3;
  if (kBufferSize == 0) return std::string();
  std::vector<char> buffer(kBufferSize);
  size_t length = HexEncodeInto(buffer.data(), kBufferSize, source, srclen, delimiter);
  return std::string(buffer.data(), length);
}

size_t tokenize(const std::string& source, char delimiter, std::vector<std::string>* fields) {
  fields->clear();
  return tokenize_append(source, delimiter, fields);
}

size_t tokenize_append(const std::string& source, char delimiter, std::vector<std::string>* fields) {
  if (!fields) return 0;
  size_t last = 0;
  for (size_t i = 0; i < source.length(); ++i) {
    if (source[i] == delimiter) {
      // An empty run between delimiters is skipped: "a,,b" yields "a" and "b". The returned count
      // includes fields that were there before the call.
      if (i != last) fields->push_back(source.substr(last, i - last));
      last = i + 1;
    }
  }
  if (last != source.length()) fields->push_back(source.substr(last));
  return fields->size();
}

size_t tokenize_with_marks(const std::string& source, char delimiter, char start_mark, char end_mark,
                           std::vector<std::string>* fields) {
  if (!fields) return 0;
  fields->clear();
  std::string remain_source = source;
  while (!remain_source.empty()) {
    size_t start_pos = remain_source.find(start_mark);
    if (start_pos == std::string::npos) break;
    // The character before a mark is the delimiter that precedes it.
    std::string pre_mark;
    if (start_pos > 0) pre_mark = remain_source.substr(0, start_pos - 1);
    ++start_pos;
    size_t end_pos = remain_source.find(end_mark, start_pos);
    // Without a closing mark the rest, mark included, is split as plain text below.
    if (end_pos == std::string::npos) break;
    tokenize_append(pre_mark, delimiter, fields);
    // Marked text is kept even when empty. With space as delimiter and quotes as marks, a "b c" d
    // gives a, b c and d.
    fields->push_back(remain_source.substr(start_pos, end_pos - start_pos));
    remain_source = remain_source.substr(end_pos + 1);
  }
  return tokenize_append(remain_source, delimiter, fields);
}

size_t split(const std::string& source, char delimiter, std::vector<std::string>* fields) {
  fields->clear();
  size_t last = 0;
  for (size_t i = 0; i < source.length(); ++i) {
    if (source[i] == delimiter) {
      fields->push_back(source.substr(last, i - last));
      last = i + 1;
    }
  }
  // The tail is added unconditionally, so "a," gives "a" and "", and an empty source gives one
  // empty field.
  fields->push_back(source.substr(last));
  return fields->size();
}

}  // namespace drell_base
