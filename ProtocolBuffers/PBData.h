// An immutable byte buffer held by reference: the value of bytes fields and of
// unknown length-delimited fields, shared between messages after copies.
// Thread context: immutable, any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ProtocolBuffers/PBObject.h"

class PBData final : public PBObject {
 public:
  static std::shared_ptr<PBData> dataWithBytes(const uint8_t* bytes, size_t length);
  static std::shared_ptr<PBData> dataWithData(std::vector<uint8_t> bytes);

  explicit PBData(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

  const std::vector<uint8_t>& bytes() const { return bytes_; }
  size_t length() const { return bytes_.size(); }

  const char* className() const override { return "PBData"; }
  // "<01020304 05>": hex, a blank after every four bytes.
  std::string description() const override;
  bool isEqual(const PBObject* other) const override;
  uint32_t hash() const override;

 private:
  std::vector<uint8_t> bytes_;
};
