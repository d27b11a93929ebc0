// A channel's two RTP dumps: the packets it receives and the packets it
// sends, each written to a file of its own. Split out of the channel, which
// hands every packet of either direction to them.
//
// Threads: started and stopped on the engine's API thread; incoming packets
// are written on the transport's thread, outgoing ones on the capture and
// module process threads. Each dump holds its own lock, so this object
// needs none.
#pragma once

#include <cstdint>

namespace ostra {

class RtpDump;

namespace voe {

class ChannelRtpDumps {
 public:
  // The directions as the API numbers them.
  enum class Direction { kIncoming = 0, kOutgoing = 1 };
  enum class Result { kDone, kInvalidDirection, kBadFile };

  ChannelRtpDumps();
  ~ChannelRtpDumps();
  ChannelRtpDumps(const ChannelRtpDumps&) = delete;
  ChannelRtpDumps& operator=(const ChannelRtpDumps&) = delete;

  // A dump already running in that direction is stopped first.
  Result Start(int direction, const char* fileNameUTF8);
  Result Stop(int direction);
  // kInvalidDirection leaves `active` as it was.
  Result IsActive(int direction, bool& active) const;

  // False when an open dump could not be written; nothing happens when
  // none is open.
  bool DumpIncoming(const uint8_t* packet, int32_t length);
  bool DumpOutgoing(const uint8_t* packet, int32_t length);

 private:
  RtpDump* DumpFor(int direction) const;

  RtpDump* const _rtpDumpIn;
  RtpDump* const _rtpDumpOut;
};

}  // namespace voe
}  // namespace ostra
