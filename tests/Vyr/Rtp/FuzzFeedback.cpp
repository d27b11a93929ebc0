// libFuzzer entry for the RTCP feedback parsers.
#include "tests/Vyr/Rtp/FuzzFeedbackTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vyr_fuzz::FuzzFeedback(data, size);
  return 0;
}
