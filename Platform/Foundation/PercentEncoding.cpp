#include "Platform/Foundation/PercentEncoding.h"

#include "Platform/Foundation/UTF16.h"

namespace plat {

namespace {

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

bool isSubDelim(unsigned char c) {
  switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=':
      return true;
    default:
      return false;
  }
}

bool allowed(unsigned char c, URLCharacterClass cls) {
  if (isUnreserved(c)) return true;
  switch (cls) {
    case URLCharacterClass::Unreserved: return false;
    case URLCharacterClass::User:
    case URLCharacterClass::Password:
    case URLCharacterClass::Host: return isSubDelim(c);
    case URLCharacterClass::PathSegment: return isSubDelim(c) || c == ':' || c == '@';
    case URLCharacterClass::Path: return isSubDelim(c) || c == ':' || c == '@' || c == '/';
    case URLCharacterClass::Query:
    case URLCharacterClass::Fragment: return isSubDelim(c) || c == ':' || c == '@' || c == '/' || c == '?';
    case URLCharacterClass::QueryItem:
      return (isSubDelim(c) && c != '&' && c != '=' && c != '+') || c == ':' || c == '@' || c == '/' || c == '?';
  }
  return false;
}

constexpr char kHex[] = "0123456789ABCDEF";

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percentEncode(std::string_view text, URLCharacterClass cls) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (allowed(c, cls)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string formURLEncode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (c == ' ') {
      out += '+';
    } else if (isUnreserved(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::optional<std::string> percentDecode(std::string_view text, PercentDecoding decoding) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  if (decoding == PercentDecoding::ASCII) {
    for (unsigned char c : out)
      if (c >= 0x80) return std::nullopt;
  } else if (!utf16::isValidUTF8(out)) {
    return std::nullopt;
  }
  return out;
}

std::optional<std::string> formURLDecode(std::string_view text) {
  std::string plus(text);
  for (char& c : plus)
    if (c == '+') c = ' ';
  return percentDecode(plus);
}

}  // namespace plat
