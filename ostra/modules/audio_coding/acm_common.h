// Shared vocabulary of the audio coding module: VAD modes, encoding types,
// playout modes, codec parameter records and the network statistics record.
// Plain data; no thread of its own.
#pragma once

#include <cstdint>

#include "ostra/modules/rtp_rtcp/interface/rtp_rtcp_defines.h"

namespace ostra {

enum ACMVADMode { VADNormal = 0, VADLowBitrate = 1, VADAggr = 2, VADVeryAggr = 3 };

enum OstraACMEncodingType {
  kNoEncoding = 0,
  kActiveNormalEncoded = 1,
  kPassiveNormalEncoded = 2,
  kPassiveDTXNB = 3,
  kPassiveDTXWB = 4,
  kPassiveDTXSWB = 5,
  kPassiveDTXFB = 6,
};

enum AudioPlayoutMode { voice = 0, fax = 1, streaming = 2, off = 3 };
enum ACMBackgroundNoiseMode { On = 0, Fade = 1, Off = 2 };

struct OstraACMCodecParams {
  CodecInst codecInstant;
  bool enableDTX = false;
  bool enableVAD = false;
  ACMVADMode vadMode = VADNormal;
};

struct ACMNetworkStatistics {
  uint16_t currentBufferSize = 0;
  uint16_t preferredBufferSize = 0;
  bool jitterPeaksFound = false;
  uint16_t currentPacketLossRate = 0;
  uint16_t currentDiscardRate = 0;
  uint16_t currentExpandRate = 0;
  uint16_t currentPreemptiveRate = 0;
  uint16_t currentAccelerateRate = 0;
  int32_t clockDriftPPM = 0;
  int meanWaitingTimeMs = -1;
  int medianWaitingTimeMs = -1;
  int minWaitingTimeMs = -1;
  int maxWaitingTimeMs = -1;
  int addedSamples = 0;
};

// Sizes fixed by the wire and the buffers of the module.
constexpr int kMaxPayloadSizeByte = 7680;
constexpr int kAcmInAudioBufferSamples = 7680;
constexpr int kAcmTimestampBufferSize = 96;
constexpr int kAcmMaxCodecs = 50;
constexpr int kAcmNumCodecs = 23;
// A stereo payload is split in a buffer of this size on reception.
constexpr int kAcmStereoSplitBufferBytes = 2560;

// Case-insensitive name comparison, as codec names are matched everywhere.
bool AcmNameEquals(const char* a, const char* b);
// Clears a codec record to "no codec" (empty name, payload type -1, zeros).
void AcmClearCodec(CodecInst& codec);

}  // namespace ostra

namespace ostra {
// Moves every second sample of `bytes_per_sample` bytes to the end, in
// order: interleaved left/right becomes all left, then all right. Payloads
// longer than the split buffer are left as they are (the module refuses
// them before splitting).
void AcmSplitBySample(uint8_t* payload, int32_t length, int bytes_per_sample);
}  // namespace ostra
