// The vocabulary of the voice engine's sub-interfaces: the client's observer
// and callback interfaces, the mode enumerations and the statistics records.
// Plain data and interfaces; the engine calls the observers on the thread
// named at each one.
#pragma once

#include <cstdint>

#include "ostra/modules/audio_processing/agc_manager_hooks.h"
#include "ostra/modules/media_file/media_file_defines.h"
#include "ostra/modules/rtp_rtcp/interface/rtp_rtcp_defines.h"
#include "ostra/system_wrappers/file_wrapper.h"
#include "ostra/system_wrappers/trace.h"

namespace ostra {

// Asynchronous errors and warnings; channel -1 for engine-wide events. Called
// on the process thread (device events) or the audio threads (channel events).
class VoiceEngineObserver {
 public:
  virtual void CallbackOnError(int channel, int errCode) = 0;

 protected:
  virtual ~VoiceEngineObserver() = default;
};

// A channel's periodic alive report.
class VoEConnectionObserver {
 public:
  virtual void OnPeriodicDeadOrAlive(int channel, bool alive) = 0;

 protected:
  virtual ~VoEConnectionObserver() = default;
};

class VoERTPObserver {
 public:
  virtual void OnIncomingCSRCChanged(int channel, unsigned int CSRC, bool added) = 0;
  virtual void OnIncomingSSRCChanged(int channel, unsigned int SSRC) = 0;

 protected:
  virtual ~VoERTPObserver() = default;
};

class VoERTCPObserver {
 public:
  virtual void OnApplicationDataReceived(int channel, unsigned char subType, unsigned int name,
                                         const unsigned char* data, unsigned short dataLengthInBytes) = 0;

 protected:
  virtual ~VoERTCPObserver() = default;
};

class VoERxVadCallback {
 public:
  virtual void OnRxVad(int channel, int vadDecision) = 0;

 protected:
  virtual ~VoERxVadCallback() = default;
};

// The client's packet cipher; each call rewrites in_data into out_data.
class Encryption {
 public:
  virtual void encrypt(int channel_no, unsigned char* in_data, unsigned char* out_data, int bytes_in,
                       int* bytes_out) = 0;
  virtual void decrypt(int channel_no, unsigned char* in_data, unsigned char* out_data, int bytes_in,
                       int* bytes_out) = 0;
  virtual void encrypt_rtcp(int channel_no, unsigned char* in_data, unsigned char* out_data, int bytes_in,
                            int* bytes_out) = 0;
  virtual void decrypt_rtcp(int channel_no, unsigned char* in_data, unsigned char* out_data, int bytes_in,
                            int* bytes_out) = 0;

 protected:
  virtual ~Encryption() = default;
};

enum NsModes {
  kNsUnchanged = 0,
  kNsDefault = 1,
  kNsConference = 2,
  kNsLowSuppression = 3,
  kNsModerateSuppression = 4,
  kNsHighSuppression = 5,
  kNsVeryHighSuppression = 6
};

enum AgcModes { kAgcUnchanged = 0, kAgcDefault = 1, kAgcAdaptiveAnalog = 2, kAgcAdaptiveDigital = 3, kAgcFixedDigital = 4 };

enum EcModes { kEcUnchanged = 0, kEcDefault = 1, kEcConference = 2, kEcAec = 3, kEcAecm = 4 };

enum AecmModes {
  kAecmQuietEarpieceOrHeadset = 0,
  kAecmEarpiece = 1,
  kAecmLoudEarpiece = 2,
  kAecmSpeakerphone = 3,
  kAecmLoudSpeakerphone = 4
};

enum OnHoldModes { kHoldSendAndPlay = 0, kHoldSendOnly = 1, kHoldPlayOnly = 2 };

enum JitEqModes { kJitEqModeDefault = 0, kJitEqModeStreaming = 1, kJitEqModeFax = 2 };

enum RTPDirections { kRtpIncoming = 0, kRtpOutgoing = 1 };

enum StereoChannel { kStereoLeft = 0, kStereoRight = 1, kStereoBoth = 2 };

enum AmrMode { kRfc3267BwEfficient = 0, kRfc3267OctetAligned = 1, kRfc3267FileStorage = 2 };

enum CipherTypes { kCipherNull = 0, kCipherAes128CounterMode = 1 };
enum AuthenticationTypes { kAuthNull = 0, kAuthHmacSha1 = 3 };
enum SecurityLevels {
  kNoProtection = 0,
  kEncryption = 1,
  kAuthentication = 2,
  kEncryptionAndAuthentication = 3
};

enum VadModes { kVadConventional = 0, kVadAggressiveLow = 1, kVadAggressiveMid = 2, kVadAggressiveHigh = 3 };

enum TelephoneEventDetectionMethods { kInBand = 0, kOutOfBand = 1, kInAndOutOfBand = 2 };

// The gain control's targets (Rx forms too).
struct AgcConfig {
  unsigned short targetLeveldBOv = 0;
  unsigned short digitalCompressionGaindB = 0;
  bool limiterEnable = false;
};

struct CallStatistics {
  unsigned short fractionLost = 0;  // Q8
  unsigned int cumulativeLost = 0;
  unsigned int extendedMax = 0;
  unsigned int jitterSamples = 0;
  int rttMs = -1;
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

struct NetworkStatistics {
  uint16_t currentBufferSize = 0;
  uint16_t preferredBufferSize = 0;
  uint16_t currentPacketLossRate = 0;
  uint16_t currentDiscardRate = 0;
  uint16_t currentExpandRate = 0;
  uint16_t currentPreemptiveRate = 0;
  uint16_t currentAccelerateRate = 0;
};

struct StatVal {
  int min = 0;
  int max = 0;
  int average = 0;
};

struct EchoStatistics {
  StatVal erl;
  StatVal erle;
  StatVal rerl;
  StatVal a_nlp;
};

}  // namespace ostra
