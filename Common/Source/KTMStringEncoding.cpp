/*
 * Converts between bytes and characters through a small bit buffer, moving 8 bits on the byte side
 * and shift_ bits on the character side. Encoding looks characters up in charMapData_, while
 * decoding uses reverseCharMap_, where a negative entry marks a character as unknown, padding or
 * ignored. Synonyms, ignored characters and padding all edit that one table, so a later call
 * overrides an earlier one, and setup must end before threads share the encoder.
 */
#include "Common/Source/KTMStringEncoding.h"

#include <cstdio>
#include <numeric>

#include "Platform/Foundation/UTF16.h"

std::shared_ptr<KTMStringEncoding> KTMStringEncoding::initWithString(const std::string& alphabet) {
  const size_t length = alphabet.size();
  // A power of two has a single bit set, so length & (length - 1) is zero: 32 & 31 is 0, but 33 &
  // 32 is 32.
  if (length < 2 || length > 128 || (length & (length - 1)) != 0) return nullptr;
  auto encoding = std::shared_ptr<KTMStringEncoding>(new KTMStringEncoding());
  // Zero is a real value, that of the alphabet's first character, so a zero-filled table would
  // accept every ASCII character.
  for (int& entry : encoding->reverseCharMap_) entry = kUnknown;
  for (size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(alphabet[i]);
    if (c >= 128) return nullptr;
    if (encoding->reverseCharMap_[c] != kUnknown) return nullptr;
    encoding->reverseCharMap_[c] = static_cast<int>(i);
  }
  encoding->charMapData_ = alphabet;
  int shift = 0;
  while ((size_t{1} << shift) < length) ++shift;
  encoding->shift_ = shift;
  encoding->mask_ = (1 << shift) - 1;
  // The number of characters in the smallest group that ends on a byte boundary: for base64,
  // lcm(8, 6) / 6 = 4, and for base32, lcm(8, 5) / 5 = 8.
  encoding->padLen_ = std::lcm(8, shift) / shift;
  return encoding;
}

std::shared_ptr<KTMStringEncoding> KTMStringEncoding::stringEncodingWithString(const std::string& alphabet) {
  return initWithString(alphabet);
}

// The alphabet must be one initWithString accepts, since its result is used without a null test.
std::shared_ptr<KTMStringEncoding> KTMStringEncoding::preset(const char* alphabet, const char* synonyms, bool pad) {
  auto encoding = initWithString(alphabet);
  if (synonyms) encoding->addDecodeSynonyms(synonyms);
  if (pad) {
    encoding->setPaddingChar('=');
    encoding->setDoPad(true);
  }
  return encoding;
}

std::shared_ptr<KTMStringEncoding> KTMStringEncoding::binaryStringEncoding() { return preset("01", nullptr, false); }

std::shared_ptr<KTMStringEncoding> KTMStringEncoding::hexStringEncoding() {
  // Lower-case digits are synonyms for decoding; encoding gives upper case.
  return preset("0123456789ABCDEF", "AaBbCcDdEeFf", false);
}

std::shared_ptr<KTMStringEncoding> KTMStringEncoding::rfc4648Base32StringEncoding() {
  return preset("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567", nullptr, true);
}

std::shared_ptr<KTMStringEncoding> KTMStringEncoding::rfc4648Base32HexStringEncoding() {
  return preset("0123456789ABCDEFGHIJKLMNOPQRSTUV", nullptr, true);
}

std::shared_ptr<KTMStringEncoding> KTMStringEncoding::crockfordBase32StringEncoding() {
  // U is in neither string, so decoding a text that contains it fails.
  return preset("0123456789ABCDEFGHJKMNPQRSTVWXYZ", "0oO1iIlLAaBbCcDdEeFfGgHhJjKkMmNnPpQqRrSsTtVvWwXxYyZz", false);
}

std::shared_ptr<KTMStringEncoding> KTMStringEncoding::rfc4648Base64StringEncoding() {
  return preset("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", nullptr, true);
}

std::shared_ptr<KTMStringEncoding> KTMStringEncoding::rfc4648Base64WebsafeStringEncoding() {
  return preset("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", nullptr, true);
}

// A character that gains a value here counts as known from then on. Unknown characters ahead of
// the first known one stay unknown.
void KTMStringEncoding::addDecodeSynonyms(const std::string& synonyms) {
  int current = kUnknown;
  for (const char ch : synonyms) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 128) continue;
    if (reverseCharMap_[c] != kUnknown) {
      current = reverseCharMap_[c];
    } else {
      reverseCharMap_[c] = current;
    }
  }
}

void KTMStringEncoding::ignoreCharacters(const std::string& characters) {
  for (const char ch : characters) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 128) reverseCharMap_[c] = kIgnore;
  }
}

void KTMStringEncoding::setPaddingChar(char c) {
  paddingChar_ = c;
  const auto index = static_cast<unsigned char>(c);
  // This replaces any value the character had, so one from the alphabet would still be written by
  // encode() but read back as padding. A padding character set earlier keeps its mark.
  if (index < 128) reverseCharMap_[index] = kPadding;
}

std::string KTMStringEncoding::encode(const std::vector<uint8_t>& data) const {
  if (data.empty()) return std::string();
  // Rounds up to whole characters, then to whole groups when padding. One byte in base64 needs (8
  // + 5) / 6 = 2 characters, padded to 4.
  size_t outLength = (data.size() * 8 + static_cast<size_t>(shift_) - 1) / static_cast<size_t>(shift_);
  if (doPad_ && padLen_ > 0) {
    const size_t pad = static_cast<size_t>(padLen_);
    outLength = (outLength + pad - 1) / pad * pad;
  }
  std::string out;
  out.reserve(outLength);
  uint32_t buffer = 0;
  int bits = 0;
  for (const uint8_t byte : data) {
    buffer = (buffer << 8) | byte;
    bits += 8;
    while (bits >= shift_) {
      bits -= shift_;
      out.push_back(charMapData_[(buffer >> bits) & static_cast<uint32_t>(mask_)]);
    }
    // Drops the bits already written. Fewer than shift_ remain, so the buffer stays far below 32
    // bits however long the data is.
    buffer &= (1u << bits) - 1;
  }
  // The last bits go to the high end of their character, with zeros below. In base64 the byte 0x4D
  // gives 19 (T), then the left-over 01 becomes 010000, 16 (Q): "TQ==".
  if (bits > 0) out.push_back(charMapData_[(buffer << (shift_ - bits)) & static_cast<uint32_t>(mask_)]);
  while (out.size() < outLength) out.push_back(paddingChar_);
  return out;
}

std::string KTMStringEncoding::encodeString(const std::string& text) const {
  return encode(std::vector<uint8_t>(text.begin(), text.end()));
}

std::optional<std::vector<uint8_t>> KTMStringEncoding::decode(const std::string& text) const {
  std::vector<uint8_t> out;
  out.reserve(text.size() * static_cast<size_t>(shift_) / 8 + 1);
  uint32_t buffer = 0;
  int bits = 0;
  bool sawPadding = false;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 128) return std::nullopt;
    const int value = reverseCharMap_[c];
    if (value == kIgnore) continue;
    if (value == kUnknown) return std::nullopt;
    if (value == kPadding) {
      sawPadding = true;
      continue;
    }
    // Ignored characters may still follow padding, as they are skipped before this test.
    if (sawPadding) return std::nullopt;
    buffer = (buffer << shift_) | static_cast<uint32_t>(value);
    bits += shift_;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>(buffer >> bits));
      buffer &= (1u << bits) - 1;
    }
  }
  // Left-over bits must be the zeros encode() filled in: "TQ==" leaves 0000 and decodes to 0x4D,
  // while "TR==" leaves 0001 and fails.
  if (buffer != 0) return std::nullopt;
  return out;
}

std::optional<std::string> KTMStringEncoding::stringByDecoding(const std::string& text) const {
  auto bytes = decode(text);
  if (!bytes) return std::nullopt;
  std::string decoded(bytes->begin(), bytes->end());
  if (!plat::utf16::isValidUTF8(decoded)) return std::nullopt;
  return decoded;
}

std::string KTMStringEncoding::description() const {
  return "<Base" + std::to_string(charMapData_.size()) + " StringEncoder: " + charMapData_ + ">";
}
