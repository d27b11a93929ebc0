// The vocabulary of the voice engine's sub-interfaces beyond what the
// channel shares with them (voe_interfaces.h): the API's mode enumerations
// and statistics records. Plain data.
#pragma once

#include <cstdint>

#include "ostra/modules/media_file/media_file_defines.h"
#include "ostra/modules/rtp_rtcp/interface/rtp_rtcp_defines.h"
#include "ostra/system_wrappers/file_wrapper.h"
#include "ostra/system_wrappers/trace.h"
#include "ostra/voice_engine/voe_interfaces.h"

namespace ostra {

enum EcModes : int { kEcUnchanged = 0, kEcDefault = 1, kEcConference = 2, kEcAec = 3, kEcAecm = 4 };

enum AecmModes : int {
  kAecmQuietEarpieceOrHeadset = 0,
  kAecmEarpiece = 1,
  kAecmLoudEarpiece = 2,
  kAecmSpeakerphone = 3,
  kAecmLoudSpeakerphone = 4
};

// The jitter buffer's playout modes under the base API's name.
using JitEqModes = NetEqModes;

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

enum TelephoneEventDetectionMethods { kInBand = 0, kOutOfBand = 1, kInAndOutOfBand = 2 };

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
