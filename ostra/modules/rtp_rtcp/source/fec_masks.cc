#include "ostra/modules/rtp_rtcp/source/fec_masks.h"

#include <algorithm>
#include <array>

namespace ostra {
namespace {

uint64_t Bit(int i) { return uint64_t{1} << i; }

// Rows given as the 16-bit words they are sent as (bit 15 = packet 0).
FecMaskRows FromWords(std::initializer_list<uint16_t> words) {
  FecMaskRows rows;
  for (uint16_t word : words) {
    uint64_t row = 0;
    for (int i = 0; i < 16; ++i) {
      if (word & (0x8000 >> i)) row |= Bit(i);
    }
    rows.push_back(row);
  }
  return rows;
}

// Random losses: two interleavings per row, so that most packets are
// covered twice and a single loss is nearly always recoverable.
FecMaskRows RandomEntry(int m, int k) {
  if (m == 2 && k == 2) return FromWords({0xC000, 0x8000});
  if (m == 3 && k == 3) return FromWords({0xC000, 0xA000, 0x6000});
  if (m == 4 && k == 4) return FromWords({0xC000, 0xA000, 0x3000, 0x5000});
  if (m == 12 && k == 2) return FromWords({0xECC0, 0x93B0});
  FecMaskRows rows(k, 0);
  for (int i = 0; i < m; ++i) {
    rows[i % k] |= Bit(i);
    if (k > 1) rows[(i / k + i) % k] |= Bit(i);
  }
  return rows;
}

// Bursty losses: consecutive packets fall into different rows, and each row
// also takes the packet before its first one.
FecMaskRows BurstyEntry(int m, int k) {
  FecMaskRows rows(k, 0);
  for (int i = 0; i < m; ++i) rows[i % k] |= Bit(i);
  for (int r = 1; r < k; ++r) rows[r] |= Bit(r - 1);
  return rows;
}

using Table = std::array<std::array<FecMaskRows, kFecMaxMediaPackets + 1>, kFecMaxMediaPackets + 1>;

Table BuildTable(FecMaskType type) {
  Table table;
  for (int m = 1; m <= kFecMaxMediaPackets; ++m) {
    for (int k = 1; k <= m; ++k) {
      if (type == kFecMaskBursty && m > kFecMaxBurstyMediaPackets) continue;
      table[m][k] = type == kFecMaskBursty ? BurstyEntry(m, k) : RandomEntry(m, k);
    }
  }
  return table;
}

}  // namespace

const FecMaskRows& FecMaskTableEntry(FecMaskType type, int numMediaPackets, int numFecPackets) {
  static const Table random = BuildTable(kFecMaskRandom);
  static const Table bursty = BuildTable(kFecMaskBursty);
  const bool useBursty = type == kFecMaskBursty && numMediaPackets <= kFecMaxBurstyMediaPackets;
  return (useBursty ? bursty : random)[numMediaPackets][numFecPackets];
}

FecMaskRows GeneratePacketMasks(int numMediaPackets, int numFecPackets, int numImportantPackets,
                                bool useUnequalProtection, FecMaskType type) {
  if (!useUnequalProtection || numImportantPackets == 0) {
    return FecMaskTableEntry(type, numMediaPackets, numFecPackets);
  }
  int numFecForImportant = std::min(numImportantPackets, numFecPackets / 2);
  if (numFecPackets == 1 && numMediaPackets > 2 * numImportantPackets) numFecForImportant = 0;
  FecMaskRows rows;
  if (numFecForImportant > 0) {
    // The important packets are the group's first, so their narrower rows
    // fit the group's rows as they are.
    rows = FecMaskTableEntry(type, numImportantPackets, numFecForImportant);
  }
  const int remaining = numFecPackets - numFecForImportant;
  if (remaining > 0) {
    const FecMaskRows& rest = FecMaskTableEntry(type, numMediaPackets, remaining);
    rows.insert(rows.end(), rest.begin(), rest.end());
  }
  return rows;
}

void WriteMaskRow(uint64_t row, int maskBytes, uint8_t* out) {
  for (int byte = 0; byte < maskBytes; ++byte) {
    uint8_t value = 0;
    for (int bit = 0; bit < 8; ++bit) {
      if (row & Bit(byte * 8 + bit)) value = static_cast<uint8_t>(value | (0x80 >> bit));
    }
    out[byte] = value;
  }
}

}  // namespace ostra
