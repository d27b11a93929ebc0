#include "ostra/modules/rtp_rtcp/source/ssrc_database.h"

#include <sys/time.h>

#include <cstdlib>

#include "ostra/system_wrappers/critical_section_wrapper.h"

namespace ostra {

SSRCDatabase* SSRCDatabase::StaticInstance(bool addReference) {
  static CriticalSectionWrapper* const lock = CriticalSectionWrapper::CreateCriticalSection();
  static SSRCDatabase* instance = nullptr;
  static int count = 0;
  CriticalSectionScoped guard(lock);
  if (addReference) {
    if (count++ == 0) instance = new SSRCDatabase();
    return instance;
  }
  if (count > 0 && --count == 0) {
    delete instance;
    instance = nullptr;
  }
  return instance;
}

SSRCDatabase* SSRCDatabase::GetSSRCDatabase() { return StaticInstance(true); }

void SSRCDatabase::ReturnSSRCDatabase() { StaticInstance(false); }

SSRCDatabase::SSRCDatabase() : critSect_(CriticalSectionWrapper::CreateCriticalSection()) {
  timeval now;
  gettimeofday(&now, nullptr);
  srand(static_cast<unsigned>(now.tv_usec));
}

SSRCDatabase::~SSRCDatabase() { delete critSect_; }

uint32_t SSRCDatabase::CreateSSRC() {
  CriticalSectionScoped lock(critSect_);
  uint32_t ssrc = 0;
  do {
    ssrc = (static_cast<uint32_t>(rand()) << 16) + static_cast<uint32_t>(rand());
  } while (ssrc == 0 || ssrc == 0xffffffff || ssrcs_.count(ssrc) != 0);
  ssrcs_.insert(ssrc);
  return ssrc;
}

int32_t SSRCDatabase::RegisterSSRC(uint32_t ssrc) {
  CriticalSectionScoped lock(critSect_);
  ssrcs_.insert(ssrc);
  return 0;
}

int32_t SSRCDatabase::ReturnSSRC(uint32_t ssrc) {
  CriticalSectionScoped lock(critSect_);
  ssrcs_.erase(ssrc);
  return 0;
}

}  // namespace ostra
