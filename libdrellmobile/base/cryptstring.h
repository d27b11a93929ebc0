// A secret text (a proxy password) that is revealed only on request and
// wiped from memory when it goes away. A caller that needs the clear text
// (to compute a proxy credential) holds it briefly and wipes its copy.
//
// Plain value; no thread affinity.
#pragma once

#include <cstddef>
#include <string>

namespace drell_base {

class CryptString {
 public:
  CryptString() {}
  explicit CryptString(const std::string& text) : text_(text) {}
  CryptString(const CryptString& other) : text_(other.text_) {}
  CryptString& operator=(const CryptString& other);
  ~CryptString();

  size_t GetLength() const { return text_.size(); }
  // Copies the secret out; the caller wipes the copy (WipeString).
  std::string Reveal() const { return text_; }

 private:
  std::string text_;
};

// Overwrites the characters of `s` and empties it.
void WipeString(std::string* s);

}  // namespace drell_base
