// libFuzzer entry for the RTCP compound parser.
#include "tests/Vyr/Rtp/FuzzCompoundTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vyr_fuzz::FuzzCompound(data, size);
  return 0;
}
