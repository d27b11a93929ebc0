// libFuzzer entry for one packet decoder, chosen at build time.
#include "tests/ostra/codecs/FuzzTargets.h"

// Hands each input to the one decoder target that a build macro selects. Trouble shows as a trap
// or a sanitizer stop, so the result is 0 for every input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
#if defined(OSTRA_FUZZ_TARGET_g722)
  ostra_fuzz::FuzzG722(data, size);
#elif defined(OSTRA_FUZZ_TARGET_opus)
  ostra_fuzz::FuzzOpus(data, size);
#elif defined(OSTRA_FUZZ_TARGET_celt)
  ostra_fuzz::FuzzCelt(data, size);
#elif defined(OSTRA_FUZZ_TARGET_ilbc)
  ostra_fuzz::FuzzIlbc(data, size);
#elif defined(OSTRA_FUZZ_TARGET_isac)
  ostra_fuzz::FuzzIsac(data, size);
#elif defined(OSTRA_FUZZ_TARGET_cng)
  ostra_fuzz::FuzzCng(data, size);
#endif
  return 0;
}
