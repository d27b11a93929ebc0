/*
 * Boxes a scalar as 64 bits plus a kind and converts it back to the C type a reader asks for. The
 * factories bring values to a few layouts: signed integers sign-extended, unsigned integers and
 * bools zero-extended, floats and doubles as the bits of a double. The readers, the debug text and
 * equality pick the layout by kind, so a new kind has to be fitted into each of those switches and
 * tests.
 */
#include "ProtocolBuffers/PBNumber.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {
template <class T>
uint64_t bitsOf(T v) {
  uint64_t b = 0;
  static_assert(sizeof(T) <= sizeof b);
  std::memcpy(&b, &v, sizeof v);
  return b;
}
template <class T>
T valueOf(uint64_t b) {
  T v;
  std::memcpy(&v, &b, sizeof v);
  return v;
}
}  // namespace

std::shared_ptr<PBNumber> PBNumber::numberWithBool(bool v) { return std::make_shared<PBNumber>(Kind::Bool, v ? 1 : 0); }
std::shared_ptr<PBNumber> PBNumber::numberWithInt32(int32_t v) {
  // Widening to int64_t first copies the sign into the upper half, which int64Value() and
  // isEqual() rely on: -1 is held as 0xFFFFFFFFFFFFFFFF, not as 0x00000000FFFFFFFF.
  return std::make_shared<PBNumber>(Kind::Int32, bitsOf<int64_t>(v));
}
std::shared_ptr<PBNumber> PBNumber::numberWithUInt32(uint32_t v) { return std::make_shared<PBNumber>(Kind::UInt32, v); }
std::shared_ptr<PBNumber> PBNumber::numberWithInt64(int64_t v) { return std::make_shared<PBNumber>(Kind::Int64, bitsOf(v)); }
std::shared_ptr<PBNumber> PBNumber::numberWithUInt64(uint64_t v) { return std::make_shared<PBNumber>(Kind::UInt64, v); }
std::shared_ptr<PBNumber> PBNumber::numberWithFloat(float v) {
  return std::make_shared<PBNumber>(Kind::Float, bitsOf(static_cast<double>(v)));
}
std::shared_ptr<PBNumber> PBNumber::numberWithDouble(double v) { return std::make_shared<PBNumber>(Kind::Double, bitsOf(v)); }

bool PBNumber::boolValue() const {
  // Compared as a number because -0.0 has nonzero bits yet counts as false; NaN counts as true.
  if (kind_ == Kind::Float || kind_ == Kind::Double) return valueOf<double>(bits_) != 0;
  return bits_ != 0;
}

int64_t PBNumber::int64Value() const {
  switch (kind_) {
    case Kind::Float:
    case Kind::Double: {
      double d = valueOf<double>(bits_);
      if (std::isnan(d)) return 0;
      // As a double this literal rounds to 2^63, one past INT64_MAX; clamping comes before the
      // cast because converting an out-of-range double is undefined.
      if (d >= 9223372036854775807.0) return INT64_MAX;
      if (d <= -9223372036854775808.0) return INT64_MIN;
      return static_cast<int64_t>(d);
    }
    default:
      return static_cast<int64_t>(bits_);
  }
}

uint64_t PBNumber::uint64Value() const {
  switch (kind_) {
    case Kind::Float:
    case Kind::Double: {
      double d = valueOf<double>(bits_);
      // From -1.0 down the signed conversion is reused and wraps: -1.5 becomes -1, then
      // 18446744073709551615. Values between -1 and 0 truncate to 0 below.
      if (std::isnan(d) || d <= -1.0) return static_cast<uint64_t>(int64Value());
      if (d >= 18446744073709551615.0) return UINT64_MAX;
      return static_cast<uint64_t>(d);
    }
    default:
      return bits_;
  }
}

double PBNumber::doubleValue() const {
  switch (kind_) {
    case Kind::Float:
    case Kind::Double:
      return valueOf<double>(bits_);
    case Kind::UInt32:
    case Kind::UInt64:
      // Converted as unsigned: by way of int64_t, 18446744073709551615 would come out as -1.
      return static_cast<double>(bits_);
    default:
      return static_cast<double>(static_cast<int64_t>(bits_));
  }
}

std::string PBNumber::description() const {
  char buf[64];
  switch (kind_) {
    case Kind::Bool:
      snprintf(buf, sizeof buf, "%d", bits_ ? 1 : 0);
      break;
    case Kind::Int32:
    case Kind::Int64:
      snprintf(buf, sizeof buf, "%lld", static_cast<long long>(bits_));
      break;
    case Kind::UInt32:
    case Kind::UInt64:
      snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(bits_));
      break;
    case Kind::Float:
      // Seven digits hide the widening from float: 0.1f prints as 0.1, not 0.1000000014901161.
      snprintf(buf, sizeof buf, "%.*g", 7, valueOf<double>(bits_));
      break;
    case Kind::Double:
      snprintf(buf, sizeof buf, "%.*g", 16, valueOf<double>(bits_));
      break;
  }
  return buf;
}

bool PBNumber::isEqual(const PBObject* other) const {
  if (other == this) return true;
  auto* n = dynamic_cast<const PBNumber*>(other);
  if (n == nullptr) return false;
  bool aFloat = kind_ == Kind::Float || kind_ == Kind::Double;
  bool bFloat = n->kind_ == Kind::Float || n->kind_ == Kind::Double;
  // One floating side is enough to compare as doubles: Int32 1 equals Double 1.0, NaN equals only
  // the very same object, and integers beyond 2^53 may be rounded first.
  if (aFloat || bFloat) return doubleValue() == n->doubleValue();
  bool aUnsigned = kind_ == Kind::UInt32 || kind_ == Kind::UInt64;
  bool bUnsigned = n->kind_ == Kind::UInt32 || n->kind_ == Kind::UInt64;
  if (aUnsigned != bUnsigned) {
    // A negative signed value never equals an unsigned one.
    const PBNumber* s = aUnsigned ? n : this;
    if (static_cast<int64_t>(s->bits_) < 0) return false;
  }
  return bits_ == n->bits_;
}

uint32_t PBNumber::hash() const {
  double d = doubleValue();
  return static_cast<uint32_t>(static_cast<uint64_t>(std::isfinite(d) ? static_cast<int64_t>(d) : 0));
}
