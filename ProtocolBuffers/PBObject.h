// Common base of the runtime's reference-counted values (strings, bytes,
// boxed numbers, typed arrays, unknown-field sets, messages), so that object
// arrays and extension maps can hold any of them.
// Thread context: see each subclass.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class PBObject {
 public:
  virtual ~PBObject() = default;

  virtual const char* className() const = 0;
  // Debug text; by default "<Class 0x...>".
  virtual std::string description() const;
  // Identity by default.
  virtual bool isEqual(const PBObject* other) const { return other == this; }
  virtual uint32_t hash() const;
};

// Null-safe equality of two objects: the same object, or isEqual says so.
bool PBObjectsEqual(const PBObject* a, const PBObject* b);

// "%p" of an object, as the debug texts print addresses.
std::string PBAddressString(const void* p);
