/*
 * Plays a media file or stream by pulling one block per call, decoding it when it is not L16,
 * resampling it to the caller's rate and applying the volume. A start call opens the source first
 * and then runs SetUpAudioDecoder, which reads the codec from the opened source. That codec's
 * plfreq doubles as the state of the player: 0 means not started, and Get10msAudioFromFile and
 * Frequency then return -1. StopPlayingFile, also used to undo a start that failed halfway, sets
 * it back to 0.
 */
#include "ostra/modules/utility/audio/file_player_impl.h"

#include <strings.h>

#include <cstring>

#include "ostra/system_wrappers/trace.h"

namespace ostra {

namespace {
// The fixed codec of a headerless PCM file.
bool PcmCodecOf(int32_t format, CodecInst& codec) {
  // The output is written even when the result is false, so callers use it only on true and
  // otherwise pass a null codec to the file module.
  codec = CodecInst();
  codec.pltype = 93;
  std::strcpy(codec.plname, "L16");
  codec.channels = 1;
  switch (format) {
    // The rate is plfreq times 16 bits, here 16000 * 16 = 256000.
    case kFileFormatPcm16kHz: codec.plfreq = 16000; codec.pacsize = 160; codec.rate = 256000; return true;
    case kFileFormatPcm8kHz: codec.plfreq = 8000; codec.pacsize = 80; codec.rate = 128000; return true;
    case kFileFormatPcm32kHz: codec.plfreq = 32000; codec.pacsize = 160; codec.rate = 512000; return true;
    default: return false;
  }
}
}  // namespace

// The accepted formats share one implementation, so the switch only filters. A value outside the
// enumerators drops through to the final null.
FilePlayer* FilePlayer::CreateFilePlayer(uint32_t instanceID, FileFormats fileFormat) {
  switch (fileFormat) {
    case kFileFormatWav:
    case kFileFormatCompressed:
    case kFileFormatPreEncoded:
    case kFileFormatPcm16kHz:
    case kFileFormatPcm8kHz:
    case kFileFormatPcm32kHz:
      return new FilePlayerImpl(instanceID, fileFormat);
    case kFileFormatAvi:
      Trace::Add(kTraceError, kTraceFile, -1, "Invalid file format: %d", kFileFormatAvi);
      return nullptr;
  }
  return nullptr;
}

void FilePlayer::DestroyFilePlayer(FilePlayer* player) { delete player; }

FilePlayerImpl::FilePlayerImpl(uint32_t instanceID, FileFormats fileFormat)
    : _instanceID(instanceID),
      _fileFormat(fileFormat),
      _fileModule(MediaFile::CreateMediaFile(static_cast<int32_t>(instanceID))),
      _audioDecoder(instanceID) {
  // Marks the player as not started until a start call fills the codec in.
  _codec.plfreq = 0;
}

FilePlayerImpl::~FilePlayerImpl() { MediaFile::DestroyMediaFile(_fileModule); }

// Maps the file's rate to one offered to callers: 11000 becomes 16000, and 22000, 44000 and 48000
// become 32000. The codec itself keeps its real rate, which the L16 path hands to the resampler.
int32_t FilePlayerImpl::Frequency() const {
  if (_codec.plfreq == 0) return -1;
  if (_codec.plfreq == 11000) return 16000;
  if (_codec.plfreq == 22000 || _codec.plfreq == 44000 || _codec.plfreq == 48000) return 32000;
  return _codec.plfreq;
}

int32_t FilePlayerImpl::AudioCodec(CodecInst& audioCodec) const {
  audioCodec = _codec;
  return 0;
}

// Returns -1 without touching lengthInSamples when nothing is started or when reading or decoding
// fails. outBuffer must have room for what the resampler may deliver, up to the 1920 samples
// passed to Push.
int FilePlayerImpl::Get10msAudioFromFile(int16_t* outBuffer, int& lengthInSamples, int frequencyInHz) {
  if (_codec.plfreq == 0) {
    Trace::Add(kTraceWarning, kTraceVoice, static_cast<int32_t>(_instanceID),
               "FilePlayerImpl::Get10msAudioFromFile() playing not started! codecFreq = %d, wantedFreq = %d",
               _codec.plfreq, frequencyInHz);
    return -1;
  }
  AudioFrame unresampled;
  if (strcasecmp(_codec.plname, "L16") != 0) {
    int8_t encodedBuffer[3840];
    uint32_t encodedLengthInBytes = 0;
    // One encoded frame may span several calls, so the file is read only when the decoder has used
    // up the last one. With 20 ms frames _numberOf10MsPerFrame is 2 and every second call reads;
    // the calls between pass a length of 0 and the decoder continues from what it holds. A value
    // of 0 or 1 reads on each call.
    if (++_numberOf10MsInDecoder >= _numberOf10MsPerFrame) {
      _numberOf10MsInDecoder = 0;
      uint32_t bytesFromFile = sizeof(encodedBuffer);
      if (_fileModule->PlayoutAudioData(encodedBuffer, bytesFromFile) == -1) return -1;
      encodedLengthInBytes = bytesFromFile;
    }
    if (_audioDecoder.Decode(unresampled, static_cast<uint32_t>(frequencyInHz), encodedBuffer,
                             static_cast<int32_t>(encodedLengthInBytes)) == -1) {
      return -1;
    }
  } else {
    // PlayoutAudioData takes the buffer size in this variable and returns the byte count in it, so
    // it must be set again before each read.
    uint32_t lengthInBytes = sizeof(unresampled.data_);
    if (_fileModule->PlayoutAudioData(reinterpret_cast<int8_t*>(unresampled.data_), lengthInBytes) == -1) {
      return -1;
    }
    // No bytes means the end of the data, reported as success with length 0. Resampling is
    // skipped, so outBuffer keeps its old contents.
    if (lengthInBytes == 0) {
      lengthInSamples = 0;
      return 0;
    }
    // Bytes to 16-bit samples: 320 bytes are 160 samples.
    unresampled.samples_per_channel_ = static_cast<int>(lengthInBytes >> 1);
    unresampled.sample_rate_hz_ = _codec.plfreq;
  }
  int outLen = 0;
  // The input rate comes from the frame rather than from the codec, because the decoder is asked
  // for frequencyInHz directly while L16 data still has the file's rate.
  if (_resampler.ResetIfNeeded(unresampled.sample_rate_hz_, frequencyInHz, kResamplerSynchronous) != 0) {
    Trace::Add(kTraceWarning, kTraceVoice, static_cast<int32_t>(_instanceID),
               "FilePlayerImpl::Get10msAudioFromFile() unexpected codec");
    // Silence keeps the caller's audio path running.
    outLen = frequencyInHz / 100;
    std::memset(outBuffer, 0, sizeof(int16_t) * outLen);
  } else if (_resampler.Push(unresampled.data_, unresampled.samples_per_channel_, outBuffer, 1920, outLen) != 0) {
    // A block that cannot be converted would hand the caller the wrong
    // length: deliver silence of the asked length instead.
    outLen = frequencyInHz / 100;
    std::memset(outBuffer, 0, sizeof(int16_t) * outLen);
  }
  lengthInSamples = outLen;
  // The default factor of 1 skips the loop. Products are truncated toward zero: -3 * 0.5 gives -1.
  if (_scaling != 1.0f) {
    for (int i = 0; i < outLen; ++i) outBuffer[i] = static_cast<int16_t>(outBuffer[i] * _scaling);
  }
  _decodedLengthInMS += 10;
  return 0;
}

int32_t FilePlayerImpl::RegisterModuleFileCallback(FileCallback* callback) {
  return _fileModule->SetModuleFileCallback(callback);
}

int32_t FilePlayerImpl::SetAudioScaling(float scaleFactor) {
  // Both ends are allowed. NaN fails the comparisons and is refused, and a refused factor leaves
  // the current one in force.
  if (scaleFactor >= 0 && scaleFactor <= 2.0f) {
    _scaling = scaleFactor;
    return 0;
  }
  Trace::Add(kTraceWarning, kTraceVoice, static_cast<int32_t>(_instanceID),
             "FilePlayerImpl::SetAudioScaling() not allowed scale factor");
  return -1;
}

// codecInst is used only for pre-encoded data, which has no start or stop position here; other
// formats take both positions and a fixed codec or null.
int32_t FilePlayerImpl::StartPlayingFile(const char* fileName, bool loop, uint32_t startPosition,
                                         float volumeScaling, uint32_t notification, uint32_t stopPosition,
                                         const CodecInst* codecInst) {
  if (_fileFormat == kFileFormatPreEncoded) {
    if (_fileModule->StartPlayingAudioFile(fileName, notification, loop, kFileFormatPreEncoded, codecInst) != 0) {
      Trace::Add(kTraceWarning, kTraceVoice, static_cast<int32_t>(_instanceID),
                 "FilePlayerImpl::StartPlayingPreEncodedFile() failed to initialize pre-encoded file %s playout.",
                 fileName);
      return -1;
    }
  } else {
    CodecInst pcm;
    const CodecInst* codec = PcmCodecOf(_fileFormat, pcm) ? &pcm : nullptr;
    if (_fileModule->StartPlayingAudioFile(fileName, notification, loop, static_cast<FileFormats>(_fileFormat),
                                           codec, startPosition, stopPosition) != 0) {
      Trace::Add(kTraceWarning, kTraceVoice, static_cast<int32_t>(_instanceID),
                 "FilePlayerImpl::StartPlayingFile() failed to initialize file %s playout.", fileName);
      return -1;
    }
    SetAudioScaling(volumeScaling);
  }
  // The file is already open at this point, so a decoder failure has to close it again. The comma
  // expression drops the stop result and returns -1.
  return SetUpAudioDecoder() == -1 ? (StopPlayingFile(), -1) : 0;
}

int32_t FilePlayerImpl::StartPlayingFile(InStream& sourceStream, uint32_t startPosition, float volumeScaling,
                                         uint32_t notification, uint32_t stopPosition,
                                         const CodecInst* codecInst) {
  if (_fileFormat == kFileFormatPreEncoded) {
    if (_fileModule->StartPlayingAudioStream(sourceStream, notification, kFileFormatPreEncoded, codecInst) != 0) {
      Trace::Add(kTraceWarning, kTraceVoice, static_cast<int32_t>(_instanceID),
                 "FilePlayerImpl::StartPlayingFile() failed to initialize stream playout.");
      return -1;
    }
  } else {
    CodecInst pcm;
    const CodecInst* codec = PcmCodecOf(_fileFormat, pcm) ? &pcm : nullptr;
    if (_fileModule->StartPlayingAudioStream(sourceStream, notification, static_cast<FileFormats>(_fileFormat),
                                             codec, startPosition, stopPosition) != 0) {
      Trace::Add(kTraceError, kTraceVoice, static_cast<int32_t>(_instanceID),
                 "FilePlayerImpl::StartPlayingFile() failed to initialize stream playout.");
      return -1;
    }
  }
  // The result is ignored: a volume out of range, such as 3.0, keeps the earlier factor and
  // playback still starts.
  SetAudioScaling(volumeScaling);
  return SetUpAudioDecoder() == -1 ? (StopPlayingFile(), -1) : 0;
}

// Clears the codec before stopping the module, so later reads are refused. The volume factor
// survives into the next start.
int32_t FilePlayerImpl::StopPlayingFile() {
  _codec = CodecInst(); _codec.plfreq = 0;
  _numberOf10MsPerFrame = 0;
  _numberOf10MsInDecoder = 0;
  return _fileModule->StopPlaying();
}

bool FilePlayerImpl::IsPlayingFile() const { return _fileModule->IsPlaying(); }

int32_t FilePlayerImpl::GetPlayoutPosition(uint32_t& durationMs) {
  return _fileModule->PlayoutPositionMs(durationMs);
}

// Needs an opened source, because the codec comes from the file module. L16 skips the decoder here
// just as Get10msAudioFromFile bypasses it; the two tests must stay alike.
int32_t FilePlayerImpl::SetUpAudioDecoder() {
  if (_fileModule->codec_info(_codec) == -1) {
    Trace::Add(kTraceWarning, kTraceVoice, static_cast<int32_t>(_instanceID),
               "FilePlayerImpl::StartPlayingFile() failed to retrieve Codec info of file data.");
    return -1;
  }
  if (_codec.pltype < 0) {
    // A file carries no payload type: take the codec database's for it.
    CodecInst known;
    if (AudioCodingModule::Codec(_codec.plname, known, _codec.plfreq, _codec.channels) == 0) {
      _codec.pltype = known.pltype;
    }
  }
  if (strcasecmp(_codec.plname, "L16") != 0 && _audioDecoder.SetDecodeCodec(_codec) == -1) {
    Trace::Add(kTraceWarning, kTraceVoice, static_cast<int32_t>(_instanceID),
               "FilePlayerImpl::StartPlayingFile() codec %s not supported", _codec.plname);
    return -1;
  }
  // Samples per frame divided by samples per 10 ms: 160 at 8000 Hz is 160 / 80 = 2. The test keeps
  // a rate under 100 from making the divisor 0.
  _numberOf10MsPerFrame = _codec.plfreq >= 100 ? _codec.pacsize / (_codec.plfreq / 100) : 0;
  _numberOf10MsInDecoder = 0;
  return 0;
}

}  // namespace ostra
