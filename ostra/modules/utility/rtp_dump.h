// Debug dumps of a channel's RTP and RTCP packets in the rtpplay 1.0
// ("rtpdump") format. Each channel keeps one for incoming and one for
// outgoing packets; packets come from the network and capture paths while
// the API thread starts and stops the dump, so every operation takes the
// object's lock.
#pragma once

#include <cstdint>

namespace ostra {

class RtpDump {
 public:
  static RtpDump* CreateRtpDump();
  static void DestroyRtpDump(RtpDump* object);

  // 0, or -1 when the file cannot be created or written.
  virtual int32_t Start(const char* fileNameUTF8) = 0;
  virtual int32_t Stop() = 0;
  virtual bool IsActive() const = 0;
  // Appends one packet to an open dump (nothing when none is open); -1 for
  // a null or empty packet or a failed write.
  virtual int32_t DumpPacket(const uint8_t* packet, uint16_t packetLength) = 0;

 protected:
  virtual ~RtpDump() = default;
};

}  // namespace ostra
