// A multipart MIME body built from parts (a header dictionary and body bytes
// each), with a boundary that occurs in no part, handed out as one stream
// with its length; the parts are not copied into one buffer.
//
// Not thread-safe: one owner builds it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Net/InputStream.h"

class KTMMIMEPart {
 public:
  KTMMIMEPart(const std::map<std::string, std::string>& headers, plat::Data body);
  static std::shared_ptr<KTMMIMEPart> partWithHeaders_body(const std::map<std::string, std::string>& headers,
                                                          plat::Data body) {
    return std::make_shared<KTMMIMEPart>(headers, std::move(body));
  }
  const std::shared_ptr<const plat::Data>& header() const { return headerData_; }
  const std::shared_ptr<const plat::Data>& body() const { return bodyData_; }
  uint64_t length() const { return headerData_->size() + bodyData_->size(); }
  bool containsBytes_length(const uint8_t* bytes, size_t length) const;

 private:
  std::shared_ptr<const plat::Data> headerData_;
  std::shared_ptr<const plat::Data> bodyData_;
};

class KTMMIMEDocument {
 public:
  KTMMIMEDocument() = default;
  static std::shared_ptr<KTMMIMEDocument> MIMEDocument() { return std::make_shared<KTMMIMEDocument>(); }

  void addPartWithHeaders_body(const std::map<std::string, std::string>& headers, plat::Data body);
  // Repeatable boundaries for tests: 0 means the platform's random source.
  void seedRandomWith(uint32_t seed) { randomSeed_ = seed; }
  uint32_t random();
  std::string uniqueBoundary();
  // Any of the three may be null.
  void generateInputStream_length_boundary(std::shared_ptr<plat::InputStream>* stream, uint64_t* length,
                                           std::string* boundary);

 private:
  std::vector<std::shared_ptr<KTMMIMEPart>> parts_;
  uint32_t randomSeed_ = 0;
};
