// The client-side interfaces and records that a voice channel and the
// mixers call or fill: the engine observer, external media hooks, external
// encryption, the RTP, RTCP, connection and receive-VAD observers and the
// call statistics. Implemented by the engine's client; each is called on
// the thread named at its method.
#pragma once

#include <cstdint>

#include "ostra/modules/audio_processing/agc_manager_hooks.h"

namespace ostra {

// Asynchronous errors and warnings; channel -1 for engine-wide events.
// Called on the process thread or the thread that detected the event.
class VoiceEngineObserver {
 public:
  virtual void CallbackOnError(int channel, int errCode) = 0;

 protected:
  virtual ~VoiceEngineObserver() = default;
};

// ProcessingTypes and VoEMediaProcess, the client's hook on 10 ms blocks, come
// with the gain manager's hooks.

// External encryption of RTP and RTCP, on the send and receive paths. Each
// call writes at most `out_capacity` bytes to `out_data` and sets
// `bytes_out` to the count written; nothing (0) fails the packet. A count
// above the capacity is refused as well: the packet is neither sent nor
// handed on.
class Encryption {
 public:
  virtual void encrypt(int channel, unsigned char* in_data, unsigned char* out_data, int bytes_in, int* bytes_out,
                       int out_capacity) = 0;
  virtual void decrypt(int channel, unsigned char* in_data, unsigned char* out_data, int bytes_in, int* bytes_out,
                       int out_capacity) = 0;
  virtual void encrypt_rtcp(int channel, unsigned char* in_data, unsigned char* out_data, int bytes_in,
                            int* bytes_out, int out_capacity) = 0;
  virtual void decrypt_rtcp(int channel, unsigned char* in_data, unsigned char* out_data, int bytes_in,
                            int* bytes_out, int out_capacity) = 0;

 protected:
  virtual ~Encryption() = default;
};

// SSRC and CSRC changes of the incoming stream (receive thread).
class VoERTPObserver {
 public:
  virtual void OnIncomingCSRCChanged(int channel, unsigned int CSRC, bool added) = 0;
  virtual void OnIncomingSSRCChanged(int channel, unsigned int SSRC) = 0;

 protected:
  virtual ~VoERTPObserver() = default;
};

// RTCP APP packets received (process or receive thread).
class VoERTCPObserver {
 public:
  virtual void OnApplicationDataReceived(int channel, unsigned char subType, unsigned int name,
                                         const unsigned char* data, unsigned short dataLengthInBytes) = 0;

 protected:
  virtual ~VoERTCPObserver() = default;
};

// Periodic dead-or-alive reports (process thread).
class VoEConnectionObserver {
 public:
  virtual void OnPeriodicDeadOrAlive(int channel, bool alive) = 0;

 protected:
  virtual ~VoEConnectionObserver() = default;
};

// Receive-side voice activity changes (playout thread).
class VoERxVadCallback {
 public:
  virtual void OnRxVad(int channel, int vadDecision) = 0;

 protected:
  virtual ~VoERxVadCallback() = default;
};

struct CallStatistics {
  unsigned short fractionLost = 0;
  unsigned int cumulativeLost = 0;
  unsigned int extendedMax = 0;
  unsigned int jitterSamples = 0;
  int rttMs = 0;
  int bytesSent = 0;
  int packetsSent = 0;
  int bytesReceived = 0;
  int packetsReceived = 0;
};

struct SenderInfo {
  uint32_t NTP_timestamp_high = 0;
  uint32_t NTP_timestamp_low = 0;
  uint32_t RTP_timestamp = 0;
  uint32_t sender_packet_count = 0;
  uint32_t sender_octet_count = 0;
};

struct ReportBlock {
  uint32_t sender_SSRC = 0;
  uint32_t source_SSRC = 0;
  uint8_t fraction_lost = 0;
  uint32_t cumulative_num_packets_lost = 0;
  uint32_t extended_highest_sequence_number = 0;
  uint32_t interarrival_jitter = 0;
  uint32_t last_SR_timestamp = 0;
  uint32_t delay_since_last_SR = 0;
};

enum OnHoldModes { kHoldSendAndPlay = 0, kHoldSendOnly = 1, kHoldPlayOnly = 2 };

enum NetEqModes { kNetEqDefault = 0, kNetEqStreaming = 1, kNetEqFax = 2, kNetEqOff = 3 };

enum NsModes : int {
  kNsUnchanged = 0,
  kNsDefault = 1,
  kNsConference = 2,
  kNsLowSuppression = 3,
  kNsModerateSuppression = 4,
  kNsHighSuppression = 5,
  kNsVeryHighSuppression = 6
};

enum AgcModes : int { kAgcUnchanged = 0, kAgcDefault = 1, kAgcAdaptiveAnalog = 2, kAgcAdaptiveDigital = 3, kAgcFixedDigital = 4 };

struct AgcConfig {
  unsigned short targetLeveldBOv = 0;
  unsigned short digitalCompressionGaindB = 0;
  bool limiterEnable = false;
};

enum VadModes : int { kVadConventional = 0, kVadAggressiveLow = 1, kVadAggressiveMid = 2, kVadAggressiveHigh = 3 };

}  // namespace ostra
