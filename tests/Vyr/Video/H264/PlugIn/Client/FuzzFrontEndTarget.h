// The decoder front-end fuzz target, shared by the libFuzzer entry and the
// test that replays its corpus: the input is a run of packets, each a flag
// byte (bit 0 marker, bits 1-3 a sequence step of 0 to 7, bit 4 a timestamp
// step), a 2-byte length and the payload, fed through the SVC decoder
// plug-in (tracker and front end) with receiver calls that do nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Vyr/Video/H264/PlugIn/Client/VyrH264SvcDecoderPlugIn.h"

namespace vyr_fuzz {

inline void FuzzFrontEnd(const uint8_t* data, size_t size) {
  for (const char* name : {"H264-SVC", "H264"}) {
    VyrClientSourceDescription source;
    source.ssrc = 7;
    VyrClientFormat media;
    media.name = name;
    media.clockRate = 90000;
    VyrDecoder* d = VyrH264SvcDecoderPlugInGetTable()->construct(source, media, nullptr, nullptr);
    if (!d) return;
    VyrSvcDecoderHooks& h = static_cast<VyrSvcDecoder*>(d)->hooks;
    h.deliver = [](VyrDecoder*, const VyrVideoFrame&) {};
    h.sendFir = [](VyrDecoder*) { return true; };
    h.clearFir = [](VyrDecoder*) { return true; };
    h.packetNeeded = [](VyrDecoder*, uint16_t) { return true; };
    h.packetNotNeeded = [](VyrDecoder*, uint16_t) { return true; };
    h.isPacketRequested = [](VyrDecoder*, uint16_t) { return false; };
    h.elapsedTime = [](VyrDecoder*, uint32_t ts) { return static_cast<VyrTime>(ts); };
    VyrRtpHeader header;
    header.sequenceNumber = 100;
    header.timestamp = 1000;
    size_t i = 0;
    while (i + 3 <= size) {
      const uint8_t flags = data[i];
      const size_t length = static_cast<size_t>(data[i + 1]) << 8 | data[i + 2];
      i += 3;
      const size_t n = length < size - i ? length : size - i;
      header.marker = flags & 1;
      header.sequenceNumber = static_cast<uint16_t>(header.sequenceNumber + ((flags >> 1) & 7));
      if (flags & 0x10) header.timestamp += 3000;
      if (flags & 0x20) header.timestamp += 6000000;
      std::vector<uint8_t> payload(data + i, data + i + n);
      d->ops->processPacket(d, header, payload);
      i += n;
    }
    VyrSvcDecoderDrain(static_cast<VyrSvcDecoder*>(d));
    VyrDecoderRelease(d);
  }
}

}  // namespace vyr_fuzz
