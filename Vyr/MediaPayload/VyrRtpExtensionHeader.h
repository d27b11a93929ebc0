// The vendor's RTP header extension elements ("#tfrc", "#session-seq",
// "#energy") in the one-byte form (profile 0xBEDE): the block parser with its
// table of parse callbacks, and the writers.
//
// A parser table is set up once and then only read: any thread may parse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Vyr/MediaPayload/VyrMediaDescription.h"

constexpr uint16_t VYR_RTP_EXTENSION_PROFILE = 0xBEDE;
constexpr VyrMediaFormatKey VYR_TFRC_KEY = 0x52465423;     // "#TFR"
constexpr VyrMediaFormatKey VYR_SESSION_SEQ_KEY = 0x51535323;  // "#SSQ"
constexpr VyrMediaFormatKey VYR_ENERGY_KEY = 0x474E4523;   // "#ENG"
constexpr uint8_t VYR_TFRC_LOCAL_ID = 6;
constexpr uint8_t VYR_SESSION_SEQ_LOCAL_ID = 7;
constexpr uint8_t VYR_ENERGY_LOCAL_ID = 8;

struct VyrRtpExtensionHeaderParser;
// Gets the element's data (a view into the packet); nonzero on success.
using VyrRtpExtensionParseCb = int (*)(VyrRtpExtensionHeaderParser* parser, const uint8_t* data, size_t length,
                                       VyrMediaDescriptionMap* map, void* userData);

struct VyrRtpExtensionHeaderParser {
  struct Slot {
    VyrRtpExtensionParseCb callback = nullptr;
    void* userData = nullptr;
  };
  Slot slots[14];  // ids 1..14
};

bool VyrRtpExtensionHeaderParserSetCallback(VyrRtpExtensionHeaderParser* parser, uint8_t id,
                                            VyrRtpExtensionParseCb callback, void* userData);
// `block` is the bytes after the extension's 4-byte head. True when at least
// one callback reported success.
bool VyrRtpExtensionHeaderParserParseExtension(VyrRtpExtensionHeaderParser* parser, const uint8_t* block,
                                               size_t length, VyrMediaDescriptionMap* map);

bool VyrRtpExtensionHeaderAddElement(std::vector<uint8_t>* block, uint8_t id, const uint8_t* data, size_t length);
void VyrRtpExtensionHeaderPad(std::vector<uint8_t>* block);

bool VyrTfrcExtensionHeaderAdd(uint32_t rttMicros, uint32_t sendTimeMicros, std::vector<uint8_t>* block, uint8_t id);
bool VyrSessionSequenceExtensionHeaderAdd(uint32_t seq, std::vector<uint8_t>* block, uint8_t id);
bool VyrEnergyExtensionHeaderAdd(uint8_t level, bool voice, std::vector<uint8_t>* block, uint8_t id);

int VyrTfrcExtensionHeaderParse(VyrRtpExtensionHeaderParser*, const uint8_t* data, size_t length,
                                VyrMediaDescriptionMap* map, void*);
int VyrSessionSequenceExtensionHeaderParse(VyrRtpExtensionHeaderParser*, const uint8_t* data, size_t length,
                                           VyrMediaDescriptionMap* map, void*);
int VyrEnergyExtensionHeaderParse(VyrRtpExtensionHeaderParser*, const uint8_t* data, size_t length,
                                  VyrMediaDescriptionMap* map, void*);

// Stored records, read back from a map.
bool VyrTfrcExtensionHeaderGet(const VyrMediaDescriptionMap& map, uint32_t* rttMicros, uint32_t* sendTimeMicros);
bool VyrSessionSequenceExtensionHeaderGet(const VyrMediaDescriptionMap& map, uint32_t* seq);
bool VyrEnergyExtensionHeaderGet(const VyrMediaDescriptionMap& map, uint8_t* level, bool* voice);

const char* VyrTfrcExtensionHeaderGetUri();
const char* VyrSessionSequenceExtensionHeaderGetUri();
const char* VyrEnergyExtensionHeaderGetUri();
// The vendor's web host in the URIs is a setting (both peers use the same);
// set it before the first description is built.
void VyrRtpExtensionHeaderSetUriHost(const char* host);
