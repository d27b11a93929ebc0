// An audio coding module used as a plain encoder and decoder for file
// playback and recording. Owned by one player or recorder and called under
// its owner's file lock.
#pragma once

#include <cstdint>

#include "ostra/modules/audio_coding/audio_coding_module.h"

namespace ostra {

class AudioCoder : public AudioPacketizationCallback {
 public:
  explicit AudioCoder(uint32_t instanceId);
  ~AudioCoder() override;
  AudioCoder(const AudioCoder&) = delete;
  AudioCoder& operator=(const AudioCoder&) = delete;

  int32_t SetEncodeCodec(const CodecInst& codecInst, int packingFormat = 2);
  int32_t SetDecodeCodec(const CodecInst& codecInst, int packingFormat = 2);
  // Feeds a payload (when there is one) and takes 10 ms at frequencyHz.
  int32_t Decode(AudioFrame& decodedAudio, uint32_t sampFreqHz, const int8_t* incomingPayload,
                 int32_t payloadLength);
  // encodedLengthInBytes is 0 while the codec collects a longer frame.
  int32_t Encode(const AudioFrame& audio, int8_t* encodedData, uint32_t& encodedLengthInBytes);

 protected:
  int32_t SendData(FrameType frameType, uint8_t payloadType, uint32_t timeStamp, const uint8_t* payloadData,
                   uint16_t payloadSize, const RTPFragmentationHeader* fragmentation) override;

 private:
  AudioCodingModule* _acm;
  CodecInst _receiveCodec;
  uint32_t _encodeTimestamp = 0;
  int8_t* _encodedData = nullptr;
  uint32_t _encodedLengthInBytes = 0;
  uint32_t _decodeTimestamp = 0;
};

}  // namespace ostra
