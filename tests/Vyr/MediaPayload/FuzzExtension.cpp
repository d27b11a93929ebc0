// libFuzzer entry for the header-extension block parser.
#include "tests/Vyr/MediaPayload/FuzzExtensionTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vyr_fuzz::FuzzExtensionBlock(data, size);
  return 0;
}
