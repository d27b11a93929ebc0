// A channel's timing of what it receives: the playout time stamps taken at
// each incoming RTP and RTCP packet, the average delay and packet spacing
// of the incoming stream, the last remote time stamp and the packets
// discarded while not playing. Split out of the channel, which updates it
// on its receive path.
//
// Threads: updated on the transport's thread (incoming packets and the
// payloads the RTP module hands back on it), read and reset on the
// engine's API thread. Its own plain mutex guards every field; nothing
// calls out under it.
#pragma once

#include <cstdint>
#include <mutex>

namespace ostra {
namespace voe {

class ChannelReceiveTiming {
 public:
  enum class Stream { kRtp, kRtcp };
  enum class Result { kUpdated, kInvalidRate };

  // The spacing assumed before two packets in a row have been seen.
  static constexpr uint16_t kInitialPacketDelayMs = 20;

  ChannelReceiveTiming() = default;
  ChannelReceiveTiming(const ChannelReceiveTiming&) = delete;
  ChannelReceiveTiming& operator=(const ChannelReceiveTiming&) = delete;

  void SetPlayoutTimestamp(Stream stream, uint32_t timestamp);
  uint32_t PlayoutTimestamp(Stream stream) const;

  // Folds a received packet into the average delay (against the playout
  // time stamp of the last RTP packet) and, when it follows the previous
  // one, the packet spacing. The RTP clock must be 8, 16, 32 or 48 kHz.
  Result UpdatePacketDelay(uint32_t timestamp, uint16_t sequenceNumber, int32_t rtpReceiveFrequency);
  uint32_t AverageDelayMs() const;
  uint16_t PacketDelayMs() const;

  void SetLastRemoteTimeStamp(uint32_t timestamp);
  uint32_t LastRemoteTimeStamp() const;

  void CountDiscardedPacket();
  uint32_t DiscardedPackets() const;
  void ResetDiscardedPackets();

 private:
  // Delays beyond this are a jump of the remote clock, not a delay.
  static constexpr uint32_t kMaxTimeStampDiffMs = 20000;
  static constexpr uint32_t kMinPacketDelayMs = 10;
  static constexpr uint32_t kMaxPacketDelayMs = 60;

  mutable std::mutex _mutex;
  uint32_t _playoutTimeStampRTP = 0;
  uint32_t _playoutTimeStampRTCP = 0;
  uint32_t _averageDelayMs = 0;
  uint16_t _previousSequenceNumber = 0;
  uint32_t _previousTimestamp = 0;
  uint16_t _recPacketDelayMs = kInitialPacketDelayMs;
  uint32_t _lastRemoteTimeStamp = 0;
  uint32_t _numberOfDiscardedPackets = 0;
};

}  // namespace voe
}  // namespace ostra
