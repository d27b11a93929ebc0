// libFuzzer entry for the RTP, RTCP or video target, chosen at build time.
#include "tests/ostra/modules/rtp_rtcp/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
#if defined(OSTRA_FUZZ_TARGET_rtp)
  ostra_fuzz::FuzzRtp(data, size);
#elif defined(OSTRA_FUZZ_TARGET_rtcp)
  ostra_fuzz::FuzzRtcp(data, size);
#elif defined(OSTRA_FUZZ_TARGET_video)
  ostra_fuzz::FuzzVideo(data, size);
#endif
  return 0;
}
