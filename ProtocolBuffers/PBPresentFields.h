// Calls visit(field) for every field whose has-bit is set, in has-bit order;
// shared by the message base's writing and sizing.
// Thread context: pure function of the message it is given.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "ProtocolBuffers/PBDescriptor.h"

template <class Visit>
inline void forEachPresentField(const PBDescriptor& descriptor, const uint8_t* storage, Visit visit) {
  const std::vector<int32_t>& byHas = descriptor.fieldByHasIndex();
  const PBFieldHot* fields = descriptor.hotFields();
  if (descriptor.hasIndexIsTableIndex()) {
    const PBFieldHot* table = fields;
    size_t words = descriptor.hasWordCount();
    for (size_t w = 0; w < words; ++w) {
      uint32_t bits;
      std::memcpy(&bits, storage + 4 * w, 4);
      while (bits != 0) {
        int b = __builtin_ctz(bits);
        bits &= bits - 1;
        visit(table[w * 32 + static_cast<size_t>(b)]);
      }
    }
    return;
  }
  for (size_t w = 0; w < byHas.size() / 32; ++w) {
    uint32_t bits;
    std::memcpy(&bits, storage + 4 * w, 4);
    while (bits != 0) {
      int b = __builtin_ctz(bits);
      bits &= bits - 1;
      int32_t index = byHas[w * 32 + static_cast<size_t>(b)];
      if (index >= 0) visit(fields[static_cast<size_t>(index)]);
    }
  }
}
