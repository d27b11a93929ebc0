#include "ostra/modules/utility/audio/audio_coder.h"

#include <cstring>

#include "ostra/modules/utility/audio/audio_frame_operations.h"

namespace ostra {

AudioCoder::AudioCoder(uint32_t instanceId) : _acm(AudioCodingModule::Create(static_cast<int32_t>(instanceId))) {
  _acm->InitializeReceiver();
  _acm->InitializeSender();
  _acm->RegisterTransportCallback(this);
}

AudioCoder::~AudioCoder() { AudioCodingModule::Destroy(_acm); }

int32_t AudioCoder::SetEncodeCodec(const CodecInst& codecInst, int /*packingFormat*/) {
  return _acm->RegisterSendCodec(codecInst) == -1 ? -1 : 0;
}

int32_t AudioCoder::SetDecodeCodec(const CodecInst& codecInst, int /*packingFormat*/) {
  if (_acm->RegisterReceiveCodec(codecInst) == -1) return -1;
  _receiveCodec = codecInst;
  return 0;
}

int32_t AudioCoder::Decode(AudioFrame& decodedAudio, uint32_t sampFreqHz, const int8_t* incomingPayload,
                           int32_t payloadLength) {
  if (payloadLength > 0) {
    _decodeTimestamp += _receiveCodec.pacsize;
    if (_acm->IncomingPayload(reinterpret_cast<const uint8_t*>(incomingPayload), payloadLength,
                              static_cast<uint8_t>(_receiveCodec.pltype), _decodeTimestamp) == -1) {
      return -1;
    }
  }
  return _acm->PlayoutData10Ms(static_cast<int32_t>(sampFreqHz), decodedAudio);
}

int32_t AudioCoder::Encode(const AudioFrame& audio, int8_t* encodedData, uint32_t& encodedLengthInBytes) {
  AudioFrame audioFrame;
  CopyFrame(audioFrame, audio);
  audioFrame.timestamp_ = _encodeTimestamp;
  _encodeTimestamp += audioFrame.samples_per_channel_;
  _encodedLengthInBytes = 0;
  if (_acm->Add10MsData(audioFrame) == -1) return -1;
  _encodedData = encodedData;
  if (_acm->Process() == -1) return -1;
  encodedLengthInBytes = _encodedLengthInBytes;
  return 0;
}

int32_t AudioCoder::SendData(FrameType, uint8_t, uint32_t, const uint8_t* payloadData, uint16_t payloadSize,
                             const RTPFragmentationHeader*) {
  std::memcpy(_encodedData, payloadData, payloadSize);
  _encodedLengthInBytes = payloadSize;
  return 0;
}

}  // namespace ostra
