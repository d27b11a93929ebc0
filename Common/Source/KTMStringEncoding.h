// Encodes bytes as text, and back, over an alphabet of 2, 4, 8, ... or 128
// characters: each character stands for log2(size) bits, read from the
// bytes high bit first. Presets cover binary, hex, the RFC 4648
// encodings and Crockford's base32.
//
// Failures answer null (nullopt), never a partial result: a bad alphabet
// gives no encoder; a character outside the alphabet, data after padding or
// non-zero left-over bits fail a decode. An encoder is immutable once set
// up and may then be shared between threads.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class KTMStringEncoding {
 public:
  static std::shared_ptr<KTMStringEncoding> binaryStringEncoding();
  static std::shared_ptr<KTMStringEncoding> hexStringEncoding();
  static std::shared_ptr<KTMStringEncoding> rfc4648Base32StringEncoding();
  static std::shared_ptr<KTMStringEncoding> rfc4648Base32HexStringEncoding();
  static std::shared_ptr<KTMStringEncoding> crockfordBase32StringEncoding();
  static std::shared_ptr<KTMStringEncoding> rfc4648Base64StringEncoding();
  static std::shared_ptr<KTMStringEncoding> rfc4648Base64WebsafeStringEncoding();

  // Null for a non-ASCII alphabet, a size that is not a power of two from 2
  // to 128, or a repeated character.
  static std::shared_ptr<KTMStringEncoding> stringEncodingWithString(const std::string& alphabet);
  static std::shared_ptr<KTMStringEncoding> initWithString(const std::string& alphabet);

  // Each unknown character of `synonyms` decodes as the last known one
  // before it ("0oO1iIlL": o and O as 0, i, I, l and L as 1).
  void addDecodeSynonyms(const std::string& synonyms);
  // Characters that decode() skips.
  void ignoreCharacters(const std::string& characters);

  bool doPad() const { return doPad_; }
  void setDoPad(bool doPad) { doPad_ = doPad; }
  void setPaddingChar(char c);

  std::string encode(const std::vector<uint8_t>& data) const;
  std::string encodeString(const std::string& text) const;
  std::optional<std::vector<uint8_t>> decode(const std::string& text) const;
  // decode() read back as UTF-8; nullopt also when the bytes are not UTF-8.
  std::optional<std::string> stringByDecoding(const std::string& text) const;

  std::string description() const;

 private:
  static constexpr int kUnknown = -1;
  static constexpr int kPadding = -2;
  static constexpr int kIgnore = -3;

  KTMStringEncoding() = default;
  static std::shared_ptr<KTMStringEncoding> preset(const char* alphabet, const char* synonyms, bool pad);

  std::string charMapData_;
  int reverseCharMap_[128] = {};
  int shift_ = 0;
  int mask_ = 0;
  bool doPad_ = false;
  char paddingChar_ = 0;
  int padLen_ = 0;
};
