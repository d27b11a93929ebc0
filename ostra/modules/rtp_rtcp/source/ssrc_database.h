// The process-wide registry of SSRCs in use, handing out random unused ones.
// Any thread: every operation takes its lock.
#pragma once

#include <cstdint>
#include <set>

namespace ostra {

class CriticalSectionWrapper;

class SSRCDatabase {
 public:
  static SSRCDatabase* GetSSRCDatabase();
  static void ReturnSSRCDatabase();

  uint32_t CreateSSRC();
  int32_t RegisterSSRC(uint32_t ssrc);
  int32_t ReturnSSRC(uint32_t ssrc);

 private:
  SSRCDatabase();
  ~SSRCDatabase();
  static SSRCDatabase* StaticInstance(bool addReference);

  std::set<uint32_t> ssrcs_;
  CriticalSectionWrapper* critSect_;
};

}  // namespace ostra
