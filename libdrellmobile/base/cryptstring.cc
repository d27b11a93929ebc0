#include "libdrellmobile/base/cryptstring.h"

#include <openssl/crypto.h>

#include <cstring>

namespace drell_base {

namespace {

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

void WipeBytes(std::vector<unsigned char>* bytes) {
  if (!bytes->empty()) OPENSSL_cleanse(bytes->data(), bytes->size());
  bytes->clear();
}

}  // namespace

void EmptyCryptStringImpl::CopyTo(char* dest, bool nullterminate) const {
  if (nullterminate) *dest = '\0';
}

void EmptyCryptStringImpl::UrlEncode(std::string* text) const {
  WipeString(text);
}

std::unique_ptr<CryptStringImpl> EmptyCryptStringImpl::Copy() const {
  return std::make_unique<EmptyCryptStringImpl>();
}

void EmptyCryptStringImpl::CopyRawTo(std::vector<unsigned char>* dest) const {
  WipeBytes(dest);
}

SecretCryptStringImpl::~SecretCryptStringImpl() { WipeString(&text_); }

void SecretCryptStringImpl::CopyTo(char* dest, bool nullterminate) const {
  if (!text_.empty()) std::memcpy(dest, text_.data(), text_.size());
  if (nullterminate) dest[text_.size()] = '\0';
}

void SecretCryptStringImpl::UrlEncode(std::string* text) const {
  static const char kHex[] = "0123456789ABCDEF";
  WipeString(text);
  // Sized once, so that no partial copy of the secret is left behind by a
  // reallocation.
  size_t length = 0;
  for (unsigned char c : text_) length += IsUnreserved(c) ? 1 : 3;
  text->reserve(length);
  for (unsigned char c : text_) {
    if (IsUnreserved(c)) {
      text->push_back(static_cast<char>(c));
    } else {
      text->push_back('%');
      text->push_back(kHex[c >> 4]);
      text->push_back(kHex[c & 0x0F]);
    }
  }
}

std::unique_ptr<CryptStringImpl> SecretCryptStringImpl::Copy() const {
  return std::make_unique<SecretCryptStringImpl>(text_);
}

void SecretCryptStringImpl::CopyRawTo(std::vector<unsigned char>* dest) const {
  WipeBytes(dest);
  dest->assign(text_.begin(), text_.end());
}

CryptString::CryptString() : impl_(std::make_unique<EmptyCryptStringImpl>()) {}

CryptString::CryptString(const std::string& text) : impl_(std::make_unique<SecretCryptStringImpl>(text)) {}

CryptString::CryptString(std::unique_ptr<CryptStringImpl> impl)
    : impl_(impl ? std::move(impl) : std::make_unique<EmptyCryptStringImpl>()) {}

CryptString::CryptString(const CryptString& other) : impl_(other.impl_->Copy()) {}

CryptString& CryptString::operator=(const CryptString& other) {
  if (this != &other) impl_ = other.impl_->Copy();
  return *this;
}

CryptString::~CryptString() = default;

void CryptString::Clear() { impl_ = std::make_unique<EmptyCryptStringImpl>(); }

std::string CryptString::Reveal() const {
  std::string text(impl_->GetLength(), '\0');
  if (!text.empty()) impl_->CopyTo(&text[0], false);
  return text;
}

void WipeString(std::string* s) {
  if (!s->empty()) OPENSSL_cleanse(&(*s)[0], s->size());
  s->clear();
}

}  // namespace drell_base
