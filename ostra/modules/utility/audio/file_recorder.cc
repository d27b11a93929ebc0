/*
 * Records audio frames by matching their channel count to the file, then either encoding them or,
 * for L16, resampling them to the codec's rate, and passing the bytes to the media file module. A
 * start call stores the codec, opens the destination and only then prepares the encoder. The
 * stored codec is also the on/off state: RecordAudioToFile and codec_info refuse to work while its
 * plfreq is 0. Stopping, or failing to start, resets it. One member buffer carries the output of
 * both paths, so a frame must be written before the next is recorded.
 */
#include "ostra/modules/utility/audio/file_recorder.h"

#include <strings.h>

#include <cstring>

#include "ostra/system_wrappers/trace.h"

namespace ostra {

// After a call with null, codecInst points into fallback, so fallback must live as long as the
// pointer is used. Codec names are compared without regard to case.
FileFormats RecordingFileFormatForCodec(const CodecInst*& codecInst, CodecInst& fallback) {
  if (codecInst == nullptr) {
    fallback.pltype = 100;
    std::strcpy(fallback.plname, "L16");
    fallback.plfreq = 16000;
    fallback.pacsize = 320;
    fallback.channels = 1;
    fallback.rate = 320000;
    codecInst = &fallback;
    return kFileFormatPcm16kHz;
  }
  if (!strcasecmp(codecInst->plname, "L16") || !strcasecmp(codecInst->plname, "PCMU") ||
      !strcasecmp(codecInst->plname, "PCMA")) {
    return kFileFormatWav;
  }
  return kFileFormatCompressed;
}

// Filters the formats only; the accepted ones share this class, and the format is kept for the
// file module and the encoder choice.
FileRecorder* FileRecorder::CreateFileRecorder(uint32_t instanceID, FileFormats fileFormat) {
  switch (fileFormat) {
    case kFileFormatWav:
    case kFileFormatCompressed:
    case kFileFormatPreEncoded:
    case kFileFormatPcm16kHz:
    case kFileFormatPcm8kHz:
    case kFileFormatPcm32kHz:
      return new FileRecorder(instanceID, fileFormat);
    case kFileFormatAvi:
      Trace::Add(kTraceError, kTraceFile, -1, "Invalid file format: %d", kFileFormatAvi);
      return nullptr;
  }
  return nullptr;
}

void FileRecorder::DestroyFileRecorder(FileRecorder* recorder) { delete recorder; }

FileRecorder::FileRecorder(uint32_t instanceID, FileFormats fileFormat)
    : _instanceID(instanceID),
      _fileFormat(fileFormat),
      _moduleFile(MediaFile::CreateMediaFile(static_cast<int32_t>(instanceID))),
      _audioEncoder(instanceID) {
  codec_info_ = CodecInst();
  std::memset(_audioBuffer, 0, sizeof(_audioBuffer));
}

FileRecorder::~FileRecorder() { MediaFile::DestroyMediaFile(_moduleFile); }

int32_t FileRecorder::RegisterModuleFileCallback(FileCallback* callback) {
  if (_moduleFile == nullptr) return -1;
  return _moduleFile->SetModuleFileCallback(callback);
}

FileFormats FileRecorder::RecordingFileFormat() const { return _fileFormat; }

// Reads codec_info_ and _amrFormat, so both must be stored beforehand. Plain L16 needs no encoder
// because RecordAudioToFile resamples it instead; pre-encoded recordings use the encoder even for
// L16. The same condition picks the path there and must change together with this one.
int32_t FileRecorder::SetUpAudioEncoder() {
  if (_fileFormat == kFileFormatPreEncoded || strcasecmp(codec_info_.plname, "L16") != 0) {
    if (_audioEncoder.SetEncodeCodec(codec_info_, _amrFormat) == -1) {
      Trace::Add(kTraceError, kTraceVoice, static_cast<int32_t>(_instanceID),
                 "FileRecorder::StartRecording() codec %s not supported", codec_info_.plname);
      return -1;
    }
  }
  return 0;
}

int32_t FileRecorder::StartRecordingAudioFile(const char* fileName, const CodecInst& codecInst,
                                              uint32_t notificationTimeMs, int packingFormat) {
  if (_moduleFile == nullptr) return -1;
  codec_info_ = codecInst;
  _amrFormat = packingFormat;
  int32_t retVal = 0;
  if (_fileFormat != kFileFormatAvi) {
    retVal = _moduleFile->StartRecordingAudioFile(fileName, _fileFormat, codecInst, notificationTimeMs);
  }
  // The encoder is prepared only once the destination is open; a failure of either step ends in
  // the cleanup below.
  if (retVal == 0) retVal = SetUpAudioEncoder();
  if (retVal != 0) {
    Trace::Add(kTraceWarning, kTraceVoice, static_cast<int32_t>(_instanceID),
               "FileRecorder::StartRecording() failed to initialize file %s for recording.", fileName);
    // The destination may be open already if only the encoder failed, so it is closed here.
    if (IsRecording()) StopRecording();
    // A failed start leaves the recorder idle, not recording into nothing.
    codec_info_ = CodecInst();
  }
  return retVal;
}

int32_t FileRecorder::StartRecordingAudioFile(OutStream& destStream, const CodecInst& codecInst,
                                              uint32_t notificationTimeMs, int packingFormat) {
  codec_info_ = codecInst;
  _amrFormat = packingFormat;
  int32_t retVal = _moduleFile->StartRecordingAudioStream(destStream, _fileFormat, codecInst, notificationTimeMs);
  if (retVal == 0) retVal = SetUpAudioEncoder();
  if (retVal != 0) {
    Trace::Add(kTraceWarning, kTraceVoice, static_cast<int32_t>(_instanceID),
               "FileRecorder::StartRecording() failed to initialize outStream for recording.");
    if (IsRecording()) StopRecording();
    codec_info_ = CodecInst();
  }
  return retVal;
}

int32_t FileRecorder::StopRecording() {
  // Cleared first, so that a later RecordAudioToFile is refused.
  codec_info_ = CodecInst();
  return _moduleFile->StopRecording();
}

bool FileRecorder::IsRecording() const { return _moduleFile->IsRecording(); }

int32_t FileRecorder::codec_info(CodecInst& codecInst) const {
  // On -1 the caller's codecInst is left as it was.
  if (codec_info_.plfreq == 0) return -1;
  codecInst = codec_info_;
  return 0;
}

int32_t FileRecorder::RecordAudioToFile(const AudioFrame& incomingAudioFrame, const void* playoutTS) {
  if (codec_info_.plfreq == 0) {
    Trace::Add(kTraceWarning, kTraceVoice, static_cast<int32_t>(_instanceID),
               "FileRecorder::RecordAudioToFile() recording audio is not turned on");
    return -1;
  }
  AudioFrame tempAudioFrame;
  // Points at the caller's frame unless the channel counts differ, so a matching frame is not
  // copied.
  const AudioFrame* ptrAudioFrame = &incomingAudioFrame;
  const bool stereoFile = _moduleFile->IsStereo();
  if (incomingAudioFrame.num_channels_ == 2 && !stereoFile) {
    tempAudioFrame.num_channels_ = 1;
    tempAudioFrame.sample_rate_hz_ = incomingAudioFrame.sample_rate_hz_;
    tempAudioFrame.samples_per_channel_ = incomingAudioFrame.samples_per_channel_;
    // The added 1 rounds halves up: 3 and 4 give (7 + 1) >> 1 = 4, where
    // AudioFrameOperations::StereoToMono gives 3. The 32-bit sum leaves room for two full-scale
    // samples.
    for (int i = 0; i < incomingAudioFrame.samples_per_channel_; ++i) {
      tempAudioFrame.data_[i] = static_cast<int16_t>(
          (static_cast<int32_t>(incomingAudioFrame.data_[2 * i]) + incomingAudioFrame.data_[2 * i + 1] + 1) >> 1);
    }
    ptrAudioFrame = &tempAudioFrame;
  } else if (incomingAudioFrame.num_channels_ == 1 && stereoFile) {
    tempAudioFrame.num_channels_ = 2;
    tempAudioFrame.sample_rate_hz_ = incomingAudioFrame.sample_rate_hz_;
    tempAudioFrame.samples_per_channel_ = incomingAudioFrame.samples_per_channel_;
    // Each sample fills a left/right pair, so 160 samples per channel take up 320 places in the
    // buffer.
    for (int i = 0; i < incomingAudioFrame.samples_per_channel_; ++i) {
      tempAudioFrame.data_[2 * i] = incomingAudioFrame.data_[i];
      tempAudioFrame.data_[2 * i + 1] = incomingAudioFrame.data_[i];
    }
    ptrAudioFrame = &tempAudioFrame;
  }

  uint32_t encodedLenInBytes = 0;
  if (_fileFormat == kFileFormatPreEncoded || strcasecmp(codec_info_.plname, "L16") != 0) {
    if (_audioEncoder.Encode(*ptrAudioFrame, _audioBuffer, encodedLenInBytes) == -1) {
      Trace::Add(kTraceWarning, kTraceVoice, static_cast<int32_t>(_instanceID),
                 "FileRecorder::RecordAudioToFile() codec %s not supported or failed to encode stream",
                 codec_info_.plname);
      return -1;
    }
  } else {
    // Chosen from the frame after channel matching, which may differ from the incoming one.
    const ResamplerType type =
        ptrAudioFrame->num_channels_ == 2 ? kResamplerSynchronousStereo : kResamplerSynchronous;
    int outLen = 0;
    if (_audioResampler.ResetIfNeeded(ptrAudioFrame->sample_rate_hz_, codec_info_.plfreq, type) == 0 &&
        _audioResampler.Push(ptrAudioFrame->data_, ptrAudioFrame->samples_per_channel_ * ptrAudioFrame->num_channels_,
                             reinterpret_cast<int16_t*>(_audioBuffer), 1920, outLen) == 0) {
      // Samples to bytes: 160 samples are 320 bytes.
      encodedLenInBytes = static_cast<uint32_t>(outLen) * 2;
    }
  }
  // Zero bytes is a normal result while the encoder gathers several blocks for a longer frame;
  // there is nothing to write yet.
  if (encodedLenInBytes == 0) return 0;
  const int rateKHz = codec_info_.plfreq / 1000;
  // A codec rate below 1000 makes rateKHz 0, hence the test before dividing.
  const uint16_t msOfData =
      static_cast<uint16_t>(rateKHz > 0 ? ptrAudioFrame->samples_per_channel_ / rateKHz : 0);
  return WriteEncodedAudioData(_audioBuffer, static_cast<uint16_t>(encodedLenInBytes), msOfData, playoutTS) == -1
             ? -1
             : 0;
}

// A virtual last step, so a subclass can redirect the finished bytes; this one ignores the
// duration and the timestamp.
int32_t FileRecorder::WriteEncodedAudioData(const int8_t* audioBuffer, uint16_t bufferLength,
                                            uint16_t /*millisecondsOfData*/, const void* /*playoutTS*/) {
  return _moduleFile->IncomingAudioData(audioBuffer, bufferLength);
}

}  // namespace ostra
