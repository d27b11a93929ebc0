// A channel's external encryption: the registered encryption and the
// scratch buffers its RTP and RTCP packets are encrypted and decrypted into.
// Split out of the channel, which calls it on its send and receive paths.
//
// Threads: registered and let go on the engine's API thread; packets are
// encrypted on the capture and module process threads and decrypted on the
// transport's thread. The channel's callback lock (given at construction,
// owned by the channel) guards the encryption and the buffers; whether one
// is registered is an atomic, read without it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "ostra/voice_engine/voe_interfaces.h"

namespace ostra {

class CriticalSectionWrapper;

namespace voe {

class ChannelEncryption {
 public:
  // Each packet's scratch buffer holds this many bytes.
  static constexpr int kBufferBytes = 1500;
  enum class Result { kPassedThrough, kDone, kFailed, kTooLong };

  ChannelEncryption(int32_t channelId, CriticalSectionWrapper& callbackCritSect)
      : _channelId(channelId), _callbackCritSect(callbackCritSect) {}
  ChannelEncryption(const ChannelEncryption&) = delete;
  ChannelEncryption& operator=(const ChannelEncryption&) = delete;

  // False when one is registered already.
  bool Register(Encryption& encryption);
  // False when none was registered.
  bool DeRegister();

  // Each encrypts or decrypts a packet into its scratch buffer and points
  // `data` and `length` at it (kDone), leaves them as they are when no
  // encryption is registered (kPassedThrough), or fails (kFailed: the
  // encryption gave nothing; kTooLong: an incoming packet is longer than
  // the buffer, or the encryption claims to have written more than the
  // buffer holds; either way the packet goes no further). The encryption
  // is told the buffer's capacity.
  Result EncryptRtp(const uint8_t*& data, int32_t& length);
  Result EncryptRtcp(const uint8_t*& data, int32_t& length);
  Result DecryptRtp(const uint8_t*& data, int32_t& length);
  Result DecryptRtcp(const uint8_t*& data, int32_t& length);

 private:
  enum class Direction { kEncrypt, kDecrypt };
  Result Apply(Direction direction, bool rtcp, const uint8_t*& data, int32_t& length);

  const int32_t _channelId;
  CriticalSectionWrapper& _callbackCritSect;
  std::atomic<bool> _active{false};
  Encryption* _encryptionPtr = nullptr;
  std::unique_ptr<uint8_t[]> _encryptionRTPBuffer;
  std::unique_ptr<uint8_t[]> _decryptionRTPBuffer;
  std::unique_ptr<uint8_t[]> _encryptionRTCPBuffer;
  std::unique_ptr<uint8_t[]> _decryptionRTCPBuffer;
};

}  // namespace voe
}  // namespace ostra
