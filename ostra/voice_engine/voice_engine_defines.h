// Ids and the engine's numbered error codes as the channel and the mixers
// record them. Plain constants; any thread.
#pragma once

#include <cstdint>

namespace ostra {

// Trace id of an engine object: instance id in the high 16 bits, the
// channel id in the low ones (99 for none).
inline int32_t VoEId(uint32_t veId, int32_t chId) {
  if (chId == -1) return static_cast<int32_t>((veId << 16) + 99);
  return static_cast<int32_t>((veId << 16) + static_cast<uint32_t>(chId));
}

// Module id of a channel's modules.
inline int32_t VoEModuleId(uint32_t veId, int32_t chId) {
  return static_cast<int32_t>((veId << 16) + static_cast<uint32_t>(chId));
}

inline int32_t VoEChannelId(int32_t moduleId) { return static_cast<int16_t>(moduleId & 0xffff); }

namespace voe {

// The engine's error codes used by the channel and the mixers.
enum ErrorCode : int32_t {
  kChannelNotValid = 8002,
  kFuncNotSupported = 8003,
  kInvalidArgument = 8005,
  kInvalidPortNumber = 8006,
  kInvalidPlType = 8009,
  kAlreadyListening = 8012,
  kAlreadySending = 8018,
  kInvalidIpAddress = 8019,
  kAlreadyPlaying = 8020,
  kNotSending = 8027,
  kExternalTransportEnabled = 8029,
  kStopRecordingFailed = 8030,
  kReceivePacketTimeout = 8035,
  kStillPlayingPrevDtmf = 8036,
  kPacketReceiptRestarted = 8082,
  kRedError = 8085,
  kRtcpError = 8087,
  kInvalidOperation = 8088,
  kSoundCardError = 8090,
  kSendError = 8092,
  kCannotRemoveConfChannel = 8094,
  kApmError = 8097,
  kSocketsNotInitialized = 8101,
  kCannotGetSocketInfo = 8102,
  kInvalidMulticastAddress = 8103,
  kReceiveSocketsConflict = 8105,
  kSendSocketsConflict = 8106,
  kTypingNoiseWarning = 8107,
  kSaturationWarning = 8108,
  kGqosError = 9017,
  kSendDtmfFailed = 9024,
  kCannotRetrieveCname = 9025,
  kDecryptionFailed = 9026,
  kEncryptionFailed = 9027,
  kCannotRetrieveRtpStat = 9028,
  kQosError = 9029,
  kBindingSocketToLocalAddressFailed = 9030,
  kTosInvalid = 9031,
  kTosError = 9032,
  kSocketError = 10003,
  kBadFile = 10016,
  kBadArgument = 10021,
  kNoMemory = 10024,
  kRtpRtcpModuleError = 10026,
  kAudioCodingModuleError = 10027,
  kCannotStopPlayout = 10031,
  kCannotAccessModule = 10032,
  kSocketTransportModuleError = 10034,
  kAudioConfMixModuleError = 10035,
};

}  // namespace voe
}  // namespace ostra
