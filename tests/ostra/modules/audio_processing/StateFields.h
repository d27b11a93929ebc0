// A core's state as the reference scripts see it: named fields of one
// integer kind each, set from a record before a step and read back into one
// after it, so that the script starts from exactly what the code holds.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/ostra/modules/audio_processing/ReferenceRunner.h"

namespace ostra_test {

struct Field {
  const char* name;
  void* data;
  int count;
  enum Kind { kI16, kU16, kI32, kU32, kInt, kBool } kind;
};

inline int64_t Get(const Field& f, int i) {
  switch (f.kind) {
    case Field::kI16: return static_cast<int16_t*>(f.data)[i];
    case Field::kU16: return static_cast<uint16_t*>(f.data)[i];
    case Field::kI32: return static_cast<int32_t*>(f.data)[i];
    case Field::kU32: return static_cast<uint32_t*>(f.data)[i];
    case Field::kInt: return static_cast<int*>(f.data)[i];
    case Field::kBool: return static_cast<bool*>(f.data)[i];
  }
  return 0;
}

inline void Set(const Field& f, int i, int64_t v) {
  switch (f.kind) {
    case Field::kI16: static_cast<int16_t*>(f.data)[i] = static_cast<int16_t>(v); break;
    case Field::kU16: static_cast<uint16_t*>(f.data)[i] = static_cast<uint16_t>(v); break;
    case Field::kI32: static_cast<int32_t*>(f.data)[i] = static_cast<int32_t>(v); break;
    case Field::kU32: static_cast<uint32_t*>(f.data)[i] = static_cast<uint32_t>(v); break;
    case Field::kInt: static_cast<int*>(f.data)[i] = static_cast<int>(v); break;
    case Field::kBool: static_cast<bool*>(f.data)[i] = v != 0; break;
  }
}

// Sets the fields the record names; the others keep what they hold.
inline void LoadFields(const std::vector<Field>& fields, const Record& record) {
  for (const Field& f : fields) {
    const auto it = record.find(f.name);
    if (it == record.end()) continue;
    ASSERT_EQ(static_cast<int>(it->second.size()), f.count) << f.name;
    for (int i = 0; i < f.count; ++i) Set(f, i, it->second[i]);
  }
}

// Writes every field into the record.
inline void DumpFields(const std::vector<Field>& fields, Record* record) {
  for (const Field& f : fields) {
    std::vector<int64_t>& values = (*record)[f.name];
    values.clear();
    for (int i = 0; i < f.count; ++i) values.push_back(Get(f, i));
  }
}

}  // namespace ostra_test
