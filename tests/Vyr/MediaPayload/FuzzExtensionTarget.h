// The header-extension fuzz target, shared by the libFuzzer entry and the
// test that replays its corpus: one extension block (the bytes after the
// 4-byte head) through the parser with all three elements registered, and
// the stored records read back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Vyr/MediaPayload/VyrRtpExtensionHeader.h"

namespace vyr_fuzz {

inline void FuzzExtensionBlock(const uint8_t* data, size_t size) {
  VyrRtpExtensionHeaderParser parser;
  VyrRtpExtensionHeaderParserSetCallback(&parser, VYR_TFRC_LOCAL_ID, VyrTfrcExtensionHeaderParse, nullptr);
  VyrRtpExtensionHeaderParserSetCallback(&parser, VYR_SESSION_SEQ_LOCAL_ID, VyrSessionSequenceExtensionHeaderParse,
                                         nullptr);
  VyrRtpExtensionHeaderParserSetCallback(&parser, VYR_ENERGY_LOCAL_ID, VyrEnergyExtensionHeaderParse, nullptr);
  VyrMediaDescriptionMap map;
  VyrRtpExtensionHeaderParserParseExtension(&parser, data, size, &map);
  uint32_t a = 0, b = 0;
  uint8_t level = 0;
  bool voice = false;
  VyrTfrcExtensionHeaderGet(map, &a, &b);
  VyrSessionSequenceExtensionHeaderGet(map, &a);
  VyrEnergyExtensionHeaderGet(map, &level, &voice);
}

}  // namespace vyr_fuzz
