// libFuzzer entry for the H.264 decoder front end.
#include "tests/Vyr/Video/H264/PlugIn/Client/FuzzFrontEndTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vyr_fuzz::FuzzFrontEnd(data, size);
  return 0;
}
