/*
 * Converts three header extension elements between packet bytes and records in a description map.
 * On the sending side the Add functions check and pack their values, and AddElement puts the head
 * byte in front; the caller pads the finished block. On the receiving side ParseExtension walks
 * the block and hands each element to the callback set for its ID, the Parse functions store a
 * record, and the Get functions read it back. Packet fields are big-endian, while the multi-byte
 * values in stored records are little-endian. The URI strings are shared by the whole process.
 */
#include "Vyr/MediaPayload/VyrRtpExtensionHeader.h"

#include <mutex>
#include <string>

#include "Vyr/Utils/VyrLog.h"

namespace {

constexpr const char* kCat = "VyrMediaPayload";

struct Uris {
  std::mutex lock;
  std::string tfrc, seq, energy;
  Uris() { set("www.veyra.example"); }
  // Rebuilds all three strings from one host, so they cannot differ in their base.
  void set(const std::string& host) {
    std::string base = "http://" + host + "/022009/extheaders.htm";
    tfrc = base + "#tfrc";
    seq = base + "#session-seq";
    energy = base + "#energy";
  }
};

// Never deleted, so the strings outlive static destruction at exit.
Uris& uris() {
  static Uris* u = new Uris;
  return *u;
}

// Drops the top 8 bits of v, so callers check the range first.
void put24(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 16);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v);
}

uint32_t get24(const uint8_t* p) { return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2]; }

void put32le(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t get32le(const uint8_t* p) {
  return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

}  // namespace

// A later call for the same ID replaces the slot, and a null callback empties it. IDs 0 and 15
// have no slot because the parser gives them their own meaning.
bool VyrRtpExtensionHeaderParserSetCallback(VyrRtpExtensionHeaderParser* parser, uint8_t id,
                                            VyrRtpExtensionParseCb callback, void* userData) {
  if (id < 1 || id > 14) return false;
  parser->slots[id - 1] = {callback, userData};
  return true;
}

bool VyrRtpExtensionHeaderParserParseExtension(VyrRtpExtensionHeaderParser* parser, const uint8_t* block,
                                               size_t length, VyrMediaDescriptionMap* map) {
  bool result = false;
  size_t pos = 0;
  while (pos < length) {
    const uint8_t head = block[pos];
    const uint8_t id = head >> 4;
    // The low four bits hold the length minus one: head 0x66 is ID 6 with 7 data bytes, and the
    // walk moves on by 8.
    const size_t L = head & 0x0F;
    if (id == 15) {
      VyrLog(kCat, VYR_LOG_DEBUG, "Extension ID 15 encountered; terminating parse");
      break;
    }
    // A zero byte is padding and is one byte long, with no data after it.
    if (id == 0) {
      if (L != 0) {
        VyrLog(kCat, VYR_LOG_DEBUG, "Non-padding extension header byte %x has ID field 0", head);
        break;
      }
      pos++;
      continue;
    }
    // Cannot wrap below zero, since pos < length here.
    const size_t remaining = length - pos - 1;
    // With 4 bytes left and head 0x66, 3 remain but 7 are needed, so the walk stops. Elements
    // already handed to callbacks keep their effect and the result so far is returned.
    if (remaining < L + 1) {
      VyrLog(kCat, VYR_LOG_DEBUG,
             "Extension header length is wrong: field length is %lu, only %lu bytes remain in compound header",
             static_cast<unsigned long>(L), static_cast<unsigned long>(remaining));
      break;
    }
    const uint8_t* data = block + pos + 1;
    pos += 1 + L + 1;
    const auto& slot = parser->slots[id - 1];
    if (slot.callback) {
      if (slot.callback(parser, data, L + 1, map, slot.userData)) result = true;
    } else {
      VyrLog(kCat, VYR_LOG_DEBUG, "Extension header had unknown ID %u", id);
    }
  }
  return result;
}

// The limits keep both values inside their four bits: ID 6 with 7 bytes gives 6*16 + 6 = 0x66. A
// refused element leaves the block unchanged. data must not point into the block, which may
// reallocate.
bool VyrRtpExtensionHeaderAddElement(std::vector<uint8_t>* block, uint8_t id, const uint8_t* data, size_t length) {
  if (id < 1 || id > 14 || length < 1 || length > 16 || !data) return false;
  block->push_back(static_cast<uint8_t>(id * 16 + length - 1));
  block->insert(block->end(), data, data + length);
  return true;
}

// The extension length in an RTP header counts 32-bit words, so a block of 14 bytes gets two
// zeros, which the parser skips as padding.
void VyrRtpExtensionHeaderPad(std::vector<uint8_t>* block) {
  while (block->size() % 4 != 0) block->push_back(0);
}

bool VyrTfrcExtensionHeaderAdd(uint32_t rttMicros, uint32_t sendTimeMicros, std::vector<uint8_t>* block, uint8_t id) {
  // The round trip time has only 24 bits, about 16.7 seconds; a larger value is refused, not cut.
  if (rttMicros > 0xFFFFFF) return false;
  uint8_t data[7];
  put24(data, rttMicros);
  data[3] = static_cast<uint8_t>(sendTimeMicros >> 24);
  data[4] = static_cast<uint8_t>(sendTimeMicros >> 16);
  data[5] = static_cast<uint8_t>(sendTimeMicros >> 8);
  data[6] = static_cast<uint8_t>(sendTimeMicros);
  return VyrRtpExtensionHeaderAddElement(block, id, data, sizeof data);
}

bool VyrSessionSequenceExtensionHeaderAdd(uint32_t seq, std::vector<uint8_t>* block, uint8_t id) {
  if (seq > 0xFFFFFF) return false;
  uint8_t data[3];
  put24(data, seq);
  return VyrRtpExtensionHeaderAddElement(block, id, data, sizeof data);
}

bool VyrEnergyExtensionHeaderAdd(uint8_t level, bool voice, std::vector<uint8_t>* block, uint8_t id) {
  // The voice flag is the top bit: level 30 with voice gives 0x9E. Levels above 127 are not
  // refused but lose their top bit.
  uint8_t data = static_cast<uint8_t>((voice ? 0x80 : 0) | (level & 0x7F));
  return VyrRtpExtensionHeaderAddElement(block, id, &data, 1);
}

int VyrTfrcExtensionHeaderParse(VyrRtpExtensionHeaderParser*, const uint8_t* data, size_t length,
                                VyrMediaDescriptionMap* map, void*) {
  if (length != 7) return 0;
  // The record is 8 bytes, the 24-bit round trip time widened to 32 bits and then the send time;
  // the Get function relies on this size and order.
  VyrMediaDescription d{VYR_TFRC_KEY, {}};
  put32le(&d.data, get24(data));
  put32le(&d.data, (uint32_t{data[3]} << 24) | (uint32_t{data[4]} << 16) | (uint32_t{data[5]} << 8) | data[6]);
  // Insert refuses a key already present, so the first element of a kind in a map wins and a
  // repeat returns 0.
  return map->Insert(d) ? 1 : 0;
}

int VyrSessionSequenceExtensionHeaderParse(VyrRtpExtensionHeaderParser*, const uint8_t* data, size_t length,
                                           VyrMediaDescriptionMap* map, void*) {
  if (length != 3) return 0;
  VyrMediaDescription d{VYR_SESSION_SEQ_KEY, {}};
  put32le(&d.data, get24(data));
  return map->Insert(d) ? 1 : 0;
}

int VyrEnergyExtensionHeaderParse(VyrRtpExtensionHeaderParser*, const uint8_t* data, size_t length,
                                  VyrMediaDescriptionMap* map, void*) {
  if (length != 1) return 0;
  // Splits the byte into level and a 0 or 1 voice flag.
  VyrMediaDescription d{VYR_ENERGY_KEY, {static_cast<uint8_t>(data[0] & 0x7F), static_cast<uint8_t>(data[0] >> 7)}};
  return map->Insert(d) ? 1 : 0;
}

bool VyrTfrcExtensionHeaderGet(const VyrMediaDescriptionMap& map, uint32_t* rttMicros, uint32_t* sendTimeMicros) {
  const VyrMediaDescription* d = map.Find(VYR_TFRC_KEY);
  // Checks the size before reading at offset 4; when it returns false the outputs are not written.
  if (!d || d->data.size() != 8) return false;
  *rttMicros = get32le(d->data.data());
  *sendTimeMicros = get32le(d->data.data() + 4);
  return true;
}

bool VyrSessionSequenceExtensionHeaderGet(const VyrMediaDescriptionMap& map, uint32_t* seq) {
  const VyrMediaDescription* d = map.Find(VYR_SESSION_SEQ_KEY);
  if (!d || d->data.size() != 4) return false;
  *seq = get32le(d->data.data());
  return true;
}

bool VyrEnergyExtensionHeaderGet(const VyrMediaDescriptionMap& map, uint8_t* level, bool* voice) {
  const VyrMediaDescription* d = map.Find(VYR_ENERGY_KEY);
  if (!d || d->data.size() != 2) return false;
  *level = d->data[0];
  *voice = d->data[1] != 0;
  return true;
}

void VyrRtpExtensionHeaderSetUriHost(const char* host) {
  std::lock_guard<std::mutex> g(uris().lock);
  uris().set(host);
}

// The pointer goes into the shared string and is not the caller's to free; a host change rewrites
// that string.
const char* VyrTfrcExtensionHeaderGetUri() { return uris().tfrc.c_str(); }
const char* VyrSessionSequenceExtensionHeaderGetUri() { return uris().seq.c_str(); }
const char* VyrEnergyExtensionHeaderGetUri() { return uris().energy.c_str(); }
