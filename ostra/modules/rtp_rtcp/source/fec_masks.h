// The packet masks of ULP FEC: which media packets of a group each FEC
// packet protects. Stateless; the tables are built once, on first use.
#pragma once

#include <cstdint>
#include <vector>

namespace ostra {

enum FecMaskType { kFecMaskRandom = 0, kFecMaskBursty = 1 };

constexpr int kFecMaxMediaPackets = 48;
constexpr int kMaskSizeLBitClear = 2;  // bytes of a row for 16 media packets
constexpr int kMaskSizeLBitSet = 6;    // and for 48
// The largest group the bursty table serves.
constexpr int kFecMaxBurstyMediaPackets = 12;

// One row per FEC packet; bit i set = protects the group's i-th packet.
using FecMaskRows = std::vector<uint64_t>;

// The table entry for m media and k FEC packets (1 <= k <= m <= 48).
const FecMaskRows& FecMaskTableEntry(FecMaskType type, int numMediaPackets, int numFecPackets);

// The rows for a group, with unequal protection of its first
// numImportantPackets packets when asked.
FecMaskRows GeneratePacketMasks(int numMediaPackets, int numFecPackets, int numImportantPackets,
                                bool useUnequalProtection, FecMaskType type);

// A row as it goes on the wire: left-aligned in maskBytes bytes.
void WriteMaskRow(uint64_t row, int maskBytes, uint8_t* out);

}  // namespace ostra
