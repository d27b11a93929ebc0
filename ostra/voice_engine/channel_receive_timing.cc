/*
 * Keeps the receive-side timing figures of a channel and computes two of them: a smoothed delay
 * against the playout position and the spacing of packets that arrive in sequence. The playout
 * stamp must be set before UpdatePacketDelay is called for the same packet, because the delay is
 * measured against it. Every method takes the one mutex, so each call is consistent in itself,
 * while two getter calls in a row may straddle an update.
 */
#include "ostra/voice_engine/channel_receive_timing.h"

namespace ostra {
namespace voe {

void ChannelReceiveTiming::SetPlayoutTimestamp(Stream stream, uint32_t timestamp) {
  std::lock_guard<std::mutex> lock(_mutex);
  (stream == Stream::kRtcp ? _playoutTimeStampRTCP : _playoutTimeStampRTP) = timestamp;
}

uint32_t ChannelReceiveTiming::PlayoutTimestamp(Stream stream) const {
  std::lock_guard<std::mutex> lock(_mutex);
  return stream == Stream::kRtcp ? _playoutTimeStampRTCP : _playoutTimeStampRTP;
}

ChannelReceiveTiming::Result ChannelReceiveTiming::UpdatePacketDelay(uint32_t timestamp, uint16_t sequenceNumber,
                                                                     int32_t rtpReceiveFrequency) {
  // The rate is checked before any state is touched, so a call with a bad one leaves the average
  // and the previous packet as they were.
  uint32_t samplesPerMs;
  switch (rtpReceiveFrequency) {
    case 8000:
    case 16000:
    case 32000:
    case 48000:
      samplesPerMs = static_cast<uint32_t>(rtpReceiveFrequency / 1000);
      break;
    default:
      return Result::kInvalidRate;
  }
  std::lock_guard<std::mutex> lock(_mutex);
  if (timestamp != _playoutTimeStampRTP) {
    // Unsigned arithmetic survives time stamp wraparound. A packet 160 ticks behind the playout
    // stamp gives a huge difference, far over the limit at any allowed rate, and so counts as 0.
    uint32_t timeStampDiffMs = (timestamp - _playoutTimeStampRTP) / samplesPerMs;
    if (timeStampDiffMs > kMaxTimeStampDiffMs) timeStampDiffMs = 0;
    // A moving average of ten times the delay, weighted 7/8 on the past.
    if (_averageDelayMs == 0) {
      _averageDelayMs = timeStampDiffMs * 10;
    } else {
      // With 200 stored (20 ms) and a new delay of 28 ms: (280 + 1400 + 4) / 8 = 210, or 21 ms.
      // The 4 rounds to nearest.
      _averageDelayMs = (10 * timeStampDiffMs + 7 * _averageDelayMs + 4) / 8;
    }
  }
  // The cast makes 0 follow 65535. After a gap or reordering the difference would span several
  // packets, so the spacing is left alone.
  if (sequenceNumber == static_cast<uint16_t>(_previousSequenceNumber + 1)) {
    const uint32_t packetDelayMs = (timestamp - _previousTimestamp) / samplesPerMs;
    if (packetDelayMs >= kMinPacketDelayMs && packetDelayMs <= kMaxPacketDelayMs) {
      _recPacketDelayMs = static_cast<uint16_t>(packetDelayMs);
    }
  }
  _previousSequenceNumber = sequenceNumber;
  _previousTimestamp = timestamp;
  return Result::kUpdated;
}

// In tenths of a millisecond: 200 means 20 ms.
uint32_t ChannelReceiveTiming::AverageDelayMs() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _averageDelayMs;
}

uint16_t ChannelReceiveTiming::PacketDelayMs() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _recPacketDelayMs;
}

void ChannelReceiveTiming::SetLastRemoteTimeStamp(uint32_t timestamp) {
  std::lock_guard<std::mutex> lock(_mutex);
  _lastRemoteTimeStamp = timestamp;
}

uint32_t ChannelReceiveTiming::LastRemoteTimeStamp() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _lastRemoteTimeStamp;
}

void ChannelReceiveTiming::CountDiscardedPacket() {
  std::lock_guard<std::mutex> lock(_mutex);
  _numberOfDiscardedPackets++;
}

uint32_t ChannelReceiveTiming::DiscardedPackets() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _numberOfDiscardedPackets;
}

void ChannelReceiveTiming::ResetDiscardedPackets() {
  std::lock_guard<std::mutex> lock(_mutex);
  _numberOfDiscardedPackets = 0;
}

}  // namespace voe
}  // namespace ostra
