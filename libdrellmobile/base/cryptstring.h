// A secret text (a login or proxy password) that is revealed only on request
// and wiped from memory when it goes away. The holder owns one implementation
// object; the implementation decides how the secret is kept, and every way
// out of it (a copy into a buffer, its URL encoding, its raw bytes) is an
// explicit call. A caller that needs the clear text holds it briefly and
// wipes its copy (WipeString).
//
// Plain value; no thread affinity.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace drell_base {

class CryptStringImpl {
 public:
  virtual ~CryptStringImpl() {}
  virtual size_t GetLength() const = 0;
  // Writes the GetLength() bytes of the secret, and a terminating zero when
  // `nullterminate` is set (so `dest` holds GetLength() + 1 bytes).
  virtual void CopyTo(char* dest, bool nullterminate) const = 0;
  // Replaces `text` with the secret's URL encoding.
  virtual void UrlEncode(std::string* text) const = 0;
  // A new implementation holding the same secret.
  virtual std::unique_ptr<CryptStringImpl> Copy() const = 0;
  // Replaces the bytes of `dest` with the secret's.
  virtual void CopyRawTo(std::vector<unsigned char>* dest) const = 0;
};

// The secret of a holder that has none.
class EmptyCryptStringImpl : public CryptStringImpl {
 public:
  size_t GetLength() const override { return 0; }
  void CopyTo(char* dest, bool nullterminate) const override;
  void UrlEncode(std::string* text) const override;
  std::unique_ptr<CryptStringImpl> Copy() const override;
  void CopyRawTo(std::vector<unsigned char>* dest) const override;
};

// A secret kept in memory, overwritten before the memory is given back.
class SecretCryptStringImpl : public CryptStringImpl {
 public:
  explicit SecretCryptStringImpl(const std::string& text) : text_(text) {}
  ~SecretCryptStringImpl() override;
  SecretCryptStringImpl(const SecretCryptStringImpl&) = delete;
  SecretCryptStringImpl& operator=(const SecretCryptStringImpl&) = delete;

  size_t GetLength() const override { return text_.size(); }
  void CopyTo(char* dest, bool nullterminate) const override;
  void UrlEncode(std::string* text) const override;
  std::unique_ptr<CryptStringImpl> Copy() const override;
  void CopyRawTo(std::vector<unsigned char>* dest) const override;

 private:
  std::string text_;
};

class CryptString {
 public:
  CryptString();
  explicit CryptString(const std::string& text);
  // Takes the implementation over; a null one is the empty secret.
  explicit CryptString(std::unique_ptr<CryptStringImpl> impl);
  CryptString(const CryptString& other);
  CryptString& operator=(const CryptString& other);
  ~CryptString();

  size_t GetLength() const { return impl_->GetLength(); }
  void CopyTo(char* dest, bool nullterminate) const { impl_->CopyTo(dest, nullterminate); }
  void UrlEncode(std::string* text) const { impl_->UrlEncode(text); }
  void CopyRawTo(std::vector<unsigned char>* dest) const { impl_->CopyRawTo(dest); }
  // Forgets the secret: the holder is empty afterwards.
  void Clear();
  // Copies the secret out; the caller wipes the copy (WipeString).
  std::string Reveal() const;

 private:
  std::unique_ptr<CryptStringImpl> impl_;
};

// Overwrites the characters of `s` and empties it.
void WipeString(std::string* s);

}  // namespace drell_base
