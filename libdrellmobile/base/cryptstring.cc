#include "libdrellmobile/base/cryptstring.h"

#include <openssl/crypto.h>

namespace drell_base {

CryptString& CryptString::operator=(const CryptString& other) {
  if (this != &other) {
    WipeString(&text_);
    text_ = other.text_;
  }
  return *this;
}

CryptString::~CryptString() { WipeString(&text_); }

void WipeString(std::string* s) {
  if (!s->empty()) OPENSSL_cleanse(&(*s)[0], s->size());
  s->clear();
}

}  // namespace drell_base
