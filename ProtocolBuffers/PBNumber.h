// A boxed number, the object form of scalar values where the runtime needs
// objects: extension values, boxed array elements.
// Thread context: immutable, any thread.
#pragma once

#include <cstdint>
#include <memory>

#include "ProtocolBuffers/PBObject.h"

class PBNumber final : public PBObject {
 public:
  enum class Kind { Bool, Int32, UInt32, Int64, UInt64, Float, Double };

  static std::shared_ptr<PBNumber> numberWithBool(bool v);
  static std::shared_ptr<PBNumber> numberWithInt32(int32_t v);
  static std::shared_ptr<PBNumber> numberWithUInt32(uint32_t v);
  static std::shared_ptr<PBNumber> numberWithInt64(int64_t v);
  static std::shared_ptr<PBNumber> numberWithUInt64(uint64_t v);
  static std::shared_ptr<PBNumber> numberWithFloat(float v);
  static std::shared_ptr<PBNumber> numberWithDouble(double v);

  Kind kind() const { return kind_; }
  bool boolValue() const;
  int8_t charValue() const { return static_cast<int8_t>(int64Value()); }
  int32_t int32Value() const { return static_cast<int32_t>(int64Value()); }
  uint32_t uint32Value() const { return static_cast<uint32_t>(uint64Value()); }
  int64_t int64Value() const;
  uint64_t uint64Value() const;
  float floatValue() const { return static_cast<float>(doubleValue()); }
  double doubleValue() const;

  const char* className() const override { return "PBNumber"; }
  std::string description() const override;
  bool isEqual(const PBObject* other) const override;
  uint32_t hash() const override;

  PBNumber(Kind kind, uint64_t bits) : kind_(kind), bits_(bits) {}

 private:
  Kind kind_;
  uint64_t bits_;  // the value's own representation, by kind
};
