#include "ostra/voice_engine/channel_encryption.h"

#include "ostra/system_wrappers/critical_section_wrapper.h"

namespace ostra {
namespace voe {

bool ChannelEncryption::Register(Encryption& encryption) {
  CriticalSectionScoped cs(&_callbackCritSect);
  if (_encryptionPtr) return false;
  _encryptionPtr = &encryption;
  _active = true;
  return true;
}

bool ChannelEncryption::DeRegister() {
  CriticalSectionScoped cs(&_callbackCritSect);
  if (!_encryptionPtr) return false;
  _active = false;
  _encryptionPtr = nullptr;
  return true;
}

ChannelEncryption::Result ChannelEncryption::EncryptRtp(const uint8_t*& data, int32_t& length) {
  return Apply(Direction::kEncrypt, false, data, length);
}

ChannelEncryption::Result ChannelEncryption::EncryptRtcp(const uint8_t*& data, int32_t& length) {
  return Apply(Direction::kEncrypt, true, data, length);
}

ChannelEncryption::Result ChannelEncryption::DecryptRtp(const uint8_t*& data, int32_t& length) {
  return Apply(Direction::kDecrypt, false, data, length);
}

ChannelEncryption::Result ChannelEncryption::DecryptRtcp(const uint8_t*& data, int32_t& length) {
  return Apply(Direction::kDecrypt, true, data, length);
}

ChannelEncryption::Result ChannelEncryption::Apply(Direction direction, bool rtcp, const uint8_t*& data,
                                                   int32_t& length) {
  if (!_active) return Result::kPassedThrough;
  CriticalSectionScoped cs(&_callbackCritSect);
  if (_encryptionPtr == nullptr) return Result::kPassedThrough;
  const bool encrypt = direction == Direction::kEncrypt;
  std::unique_ptr<uint8_t[]>& buffer = encrypt ? (rtcp ? _encryptionRTCPBuffer : _encryptionRTPBuffer)
                                               : (rtcp ? _decryptionRTCPBuffer : _decryptionRTPBuffer);
  if (!buffer) buffer.reset(new uint8_t[kBufferBytes]);
  // Only incoming packets, whose length the network decides, are bounded
  // here.
  if (!encrypt && length > kBufferBytes) return Result::kTooLong;
  unsigned char* in = const_cast<unsigned char*>(data);
  int out_length = 0;
  if (encrypt) {
    if (rtcp) {
      _encryptionPtr->encrypt_rtcp(_channelId, in, buffer.get(), length, &out_length, kBufferBytes);
    } else {
      _encryptionPtr->encrypt(_channelId, in, buffer.get(), length, &out_length, kBufferBytes);
    }
  } else if (rtcp) {
    _encryptionPtr->decrypt_rtcp(_channelId, in, buffer.get(), length, &out_length, kBufferBytes);
  } else {
    _encryptionPtr->decrypt(_channelId, in, buffer.get(), length, &out_length, kBufferBytes);
  }
  if (out_length <= 0) return Result::kFailed;
  // Reading a claimed length beyond the buffer would send or parse memory
  // that is not the packet.
  if (out_length > kBufferBytes) return Result::kTooLong;
  data = buffer.get();
  length = out_length;
  return Result::kDone;
}

}  // namespace voe
}  // namespace ostra
