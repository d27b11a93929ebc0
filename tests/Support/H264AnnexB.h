// Turns the RTP payloads of one H.264 stream (RFC 6184: single units,
// STAP-A, FU-A) into an Annex B byte stream that a decoder such as ffmpeg
// reads from a file. The SVC units (prefix, subset parameter sets, slice
// extensions, PACSI) are left out, so what remains is the base layer.
//
// Used by one test thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rellix::test {

class H264AnnexB {
 public:
  // A payload in sequence order; a fragment whose start was lost is dropped.
  void Add(const uint8_t* p, size_t n) {
    if (n < 1) return;
    const uint8_t type = p[0] & kTypeMask;
    if (type >= kFirstSingle && type <= kLastSingle) {
      Unit(p, n);
    } else if (type == kStapA) {
      for (size_t at = 1; at + kSizeBytes <= n;) {
        const size_t size = static_cast<size_t>(p[at] << 8 | p[at + 1]);
        at += kSizeBytes;
        if (size == 0 || at + size > n) break;
        Unit(p + at, size);
        at += size;
      }
    } else if (type == kFuA && n > kFuHeaderBytes) {
      const uint8_t fu = p[1];
      if (fu & kFuStart) {
        fragment_.assign(1, static_cast<uint8_t>((p[0] & ~kTypeMask) | (fu & kTypeMask)));
        in_fragment_ = true;
      }
      if (!in_fragment_) return;
      fragment_.insert(fragment_.end(), p + kFuHeaderBytes, p + n);
      if (fu & kFuEnd) {
        Unit(fragment_.data(), fragment_.size());
        in_fragment_ = false;
      }
    }
  }
  // A gap in the sequence numbers: a fragment under way is lost.
  void Gap() { in_fragment_ = false; }
  const std::vector<uint8_t>& bytes() const { return out_; }
  int units() const { return units_; }

 private:
  static constexpr uint8_t kTypeMask = 0x1F;
  static constexpr uint8_t kFirstSingle = 1, kLastSingle = 23, kStapA = 24, kFuA = 28;
  static constexpr uint8_t kPrefix = 14, kSubsetSps = 15, kSliceExtension = 20, kPacsi = 30;
  static constexpr uint8_t kFuStart = 0x80, kFuEnd = 0x40;
  static constexpr size_t kSizeBytes = 2, kFuHeaderBytes = 2;

  void Unit(const uint8_t* u, size_t n) {
    const uint8_t type = u[0] & kTypeMask;
    if (type == kPrefix || type == kSubsetSps || type == kSliceExtension || type == kPacsi) return;
    static constexpr uint8_t kStartCode[] = {0, 0, 0, 1};
    out_.insert(out_.end(), kStartCode, kStartCode + sizeof kStartCode);
    out_.insert(out_.end(), u, u + n);
    units_++;
  }

  std::vector<uint8_t> out_;
  std::vector<uint8_t> fragment_;
  bool in_fragment_ = false;
  int units_ = 0;
};

}  // namespace rellix::test
