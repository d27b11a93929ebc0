// The transmit mixer's file played as microphone and its microphone recording.

#include <cstring>

#include "ostra/modules/utility/audio/audio_frame_operations.h"
#include "ostra/modules/utility/audio/file_player.h"
#include "ostra/modules/utility/audio/file_recorder.h"
#include "ostra/system_wrappers/critical_section_wrapper.h"
#include "ostra/voice_engine/statistics.h"
#include "ostra/voice_engine/transmit_mixer.h"
#include "ostra/voice_engine/voice_engine_defines.h"

namespace ostra {

// Adds the next 10 ms of the file to the frame or puts it in the frame's place. On failure the
// frame is left as it was, so the microphone signal goes out for that block; PrepareDemux does not
// look at the result.
int32_t TransmitMixer::MixOrReplaceAudioWithFile(const int mixingFrequency) {
  // The file is read as mono at the frame's rate, which GenerateAudioFrame keeps at or below 32000
  // Hz, so 10 ms is at most 320 samples.
  int16_t fileBuffer[640];
  int fileSamples = 0;
  {
    // The lock covers the player alone. The mixing below works on the local buffer and on the
    // capture thread's frame, so an API thread starting or stopping a file waits no longer than
    // the read.
    CriticalSectionScoped cs(&_critSect);
    if (_filePlayerPtr == nullptr) {
      Trace::Add(kTraceWarning, kTraceVoice, VoEId(_instanceId, -1),
                 "TransmitMixer::MixOrReplaceAudioWithFile()fileplayer doesnot exist");
      return -1;
    }
    // Reaching the end of the file in this call can run PlayFileEnded on this same thread, with
    // the lock already held.
    if (_filePlayerPtr->Get10msAudioFromFile(fileBuffer, fileSamples, mixingFrequency) == -1) {
      Trace::Add(kTraceWarning, kTraceVoice, VoEId(_instanceId, -1),
                 "TransmitMixer::MixOrReplaceAudioWithFile() file mixing failed");
      return -1;
    }
  }
  // The length and format of the frame stay those of the microphone block when mixing.
  if (_mixFileWithMicrophone) {
    MixWithSat(_audioFrame.data_, _audioFrame.num_channels_, fileBuffer, 1, fileSamples);
  } else {
    // Replacing rewrites the frame's description along with its samples, because the file is mono
    // even if the microphone block was stereo. At 16000 Hz the frame becomes 160 samples in one
    // channel, and 320 bytes are copied.
    _audioFrame.id_ = -1;
    _audioFrame.timestamp_ = 0xffffffffu;
    _audioFrame.samples_per_channel_ = fileSamples;
    _audioFrame.sample_rate_hz_ = mixingFrequency;
    _audioFrame.speech_type_ = AudioFrame::kNormalSpeech;
    _audioFrame.vad_activity_ = AudioFrame::kVadUnknown;
    _audioFrame.num_channels_ = 1;
    _audioFrame.energy_ = 0xffffffffu;
    std::memcpy(_audioFrame.data_, fileBuffer, sizeof(int16_t) * fileSamples);
  }
  return 0;
}

// Writes the finished frame to the microphone recording. The rate argument is unused, because the
// frame carries its own.
int32_t TransmitMixer::RecordAudioToFile(const uint32_t /*mixingFrequency*/) {
  CriticalSectionScoped cs(&_critSect);
  if (_fileRecorderPtr == nullptr) {
    Trace::Add(kTraceWarning, kTraceVoice, VoEId(_instanceId, -1),
               "TransmitMixer::RecordAudioToFile() filerecorder doesnotexist");
    return -1;
  }
  // A failed write is traced and recording stays on, so the next block is tried again.
  if (_fileRecorderPtr->RecordAudioToFile(_audioFrame) != 0) {
    Trace::Add(kTraceWarning, kTraceVoice, VoEId(_instanceId, -1),
               "TransmitMixer::RecordAudioToFile() file recordingfailed");
    return -1;
  }
  return 0;
}

int TransmitMixer::StartPlayingFileAsMicrophone(const char* fileName, const bool loop, const FileFormats format,
                                                const int startPosition, const float volumeScaling,
                                                const int stopPosition, const CodecInst* codecInst) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(_instanceId, -1),
             "TransmitMixer::StartPlayingFileAsMicrophone(fileNameUTF8[]=%s,loop=%d, format=%d, "
             "volumeScaling=%5.3f, startPosition=%d, stopPosition=%d)",
             fileName, loop, format, static_cast<double>(volumeScaling), startPosition, stopPosition);
  return StartPlayingCommon(nullptr, fileName, loop, format, startPosition, volumeScaling, stopPosition, codecInst);
}

int TransmitMixer::StartPlayingFileAsMicrophone(InStream* stream, const FileFormats format, const int startPosition,
                                                const float volumeScaling, const int stopPosition,
                                                const CodecInst* codecInst) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(_instanceId, -1),
             "TransmitMixer::StartPlayingFileAsMicrophone(format=%d, volumeScaling=%5.3f, startPosition=%d, "
             "stopPosition=%d)",
             format, static_cast<double>(volumeScaling), startPosition, stopPosition);
  // Checked here because StartPlayingCommon takes a null stream to mean that a file name was
  // given.
  if (stream == nullptr) {
    if (_engineStatisticsPtr) {
      _engineStatisticsPtr->SetLastError(voe::kBadFile, kTraceError,
                                         "StartPlayingFileAsMicrophone() NULL as input stream");
    }
    return -1;
  }
  return StartPlayingCommon(stream, nullptr, false, format, startPosition, volumeScaling, stopPosition, codecInst);
}

// Creates a player for the format, starts it and only then makes it visible to the capture path
// through _filePlaying. Each failure after creation destroys the player again, so a failed start
// leaves nothing behind.
int TransmitMixer::StartPlayingCommon(InStream* stream, const char* fileName, bool loop, FileFormats format,
                                      int startPosition, float volumeScaling, int stopPosition,
                                      const CodecInst* codecInst) {
  // Starting while a file plays counts as success: the current file goes on, the new arguments are
  // ignored, and kAlreadyPlaying is left as the last error.
  if (_filePlaying) {
    if (_engineStatisticsPtr) {
      _engineStatisticsPtr->SetLastError(voe::kAlreadyPlaying, kTraceWarning,
                                         "StartPlayingFileAsMicrophone() is already playing");
    }
    return 0;
  }
  CriticalSectionScoped cs(&_critSect);
  // A player left over from a file that ended by itself is freed here, since PlayFileEnded could
  // not do it. Its callback is removed first, so it cannot report to the mixer while it is
  // destroyed.
  if (_filePlayerPtr) {
    _filePlayerPtr->RegisterModuleFileCallback(nullptr);
    FilePlayer::DestroyFilePlayer(_filePlayerPtr);
    _filePlayerPtr = nullptr;
  }
  _filePlayerPtr = FilePlayer::CreateFilePlayer(static_cast<uint32_t>(_filePlayerId), format);
  // No player means the format was not accepted. The last error is the same for both sources, but
  // traced as a warning for a stream and as an error for a file.
  if (_filePlayerPtr == nullptr) {
    if (_engineStatisticsPtr) {
      _engineStatisticsPtr->SetLastError(voe::kInvalidArgument, stream ? kTraceWarning : kTraceError,
                                         "StartPlayingFileAsMicrophone() filePlayer format isnot correct");
    }
    return -1;
  }
  // The stream form has no loop argument; otherwise both calls pass the same values.
  const int32_t started =
      stream ? _filePlayerPtr->StartPlayingFile(*stream, static_cast<uint32_t>(startPosition), volumeScaling, 0,
                                                static_cast<uint32_t>(stopPosition), codecInst)
             : _filePlayerPtr->StartPlayingFile(fileName, loop, static_cast<uint32_t>(startPosition), volumeScaling,
                                                0, static_cast<uint32_t>(stopPosition), codecInst);
  if (started != 0) {
    if (_engineStatisticsPtr) {
      _engineStatisticsPtr->SetLastError(voe::kBadFile, kTraceError,
                                         "StartPlayingFile() failed to start file playout");
    }
    _filePlayerPtr->StopPlayingFile();
    FilePlayer::DestroyFilePlayer(_filePlayerPtr);
    _filePlayerPtr = nullptr;
    return -1;
  }
  // Registered only after a successful start, so a failed one cannot call PlayFileEnded.
  _filePlayerPtr->RegisterModuleFileCallback(this);
  // Set last: from here on PrepareDemux calls MixOrReplaceAudioWithFile for each block.
  _filePlaying = true;
  return 0;
}

// Stops the file and frees the player. If the file has already ended by itself this returns 0, but
// still leaves kInvalidOperation as the last error.
int TransmitMixer::StopPlayingFileAsMicrophone() {
  Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(_instanceId, -1), "TransmitMixer::StopPlayingFileAsMicrophone()");
  if (!_filePlaying) {
    if (_engineStatisticsPtr) {
      _engineStatisticsPtr->SetLastError(voe::kInvalidOperation, kTraceWarning,
                                         "StopPlayingFileAsMicrophone() isnot playing");
    }
    return 0;
  }
  CriticalSectionScoped cs(&_critSect);
  // On failure the player, its callback and the flag all stay as they are, so the file counts as
  // playing and the caller can try again.
  if (_filePlayerPtr->StopPlayingFile() != 0) {
    if (_engineStatisticsPtr) {
      _engineStatisticsPtr->SetLastError(voe::kCannotStopPlayout, kTraceError,
                                         "StopPlayingFile() couldnot stop playing file");
    }
    return -1;
  }
  _filePlayerPtr->RegisterModuleFileCallback(nullptr);
  // The capture thread uses the player under the same lock, so it cannot be in the middle of a
  // read here. A block that saw the flag still set finds a null player and keeps the microphone
  // signal.
  FilePlayer::DestroyFilePlayer(_filePlayerPtr);
  _filePlayerPtr = nullptr;
  _filePlaying = false;
  return 0;
}

int TransmitMixer::IsPlayingFileAsMicrophone() const { return _filePlaying; }

// Changes the volume of the file now playing. The scale is not kept for later: the next start
// takes its own volumeScaling.
int TransmitMixer::ScaleFileAsMicrophonePlayout(const float scale) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(_instanceId, -1),
             "TransmitMixer::ScaleFileAsMicrophonePlayout(scale=%5.3f)", static_cast<double>(scale));
  CriticalSectionScoped cs(&_critSect);
  // Tested under the lock, so the file cannot end on the capture thread between this test and the
  // call below.
  if (!_filePlaying) {
    if (_engineStatisticsPtr) {
      _engineStatisticsPtr->SetLastError(voe::kInvalidOperation, kTraceError,
                                         "ScaleFileAsMicrophonePlayout() isnot playing file");
    }
    return -1;
  }
  // The allowed range is left to the player; a scale it refuses is reported as kBadArgument.
  if (_filePlayerPtr == nullptr || _filePlayerPtr->SetAudioScaling(scale) != 0) {
    if (_engineStatisticsPtr) {
      _engineStatisticsPtr->SetLastError(voe::kBadArgument, kTraceError, "SetAudioScaling() failed to scale playout");
    }
    return -1;
  }
  return 0;
}

int TransmitMixer::StartRecordingMicrophone(const char* fileName, const CodecInst* codecInst) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(_instanceId, -1),
             "TransmitMixer::StartRecordingMicrophone(fileName=%s)", fileName);
  return StartRecordingCommon(nullptr, fileName, codecInst);
}

// A null stream is not caught here: StartRecordingCommon then sees neither stream nor file name
// and returns -1 with kBadArgument.
int TransmitMixer::StartRecordingMicrophone(OutStream* stream, const CodecInst* codecInst) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(_instanceId, -1), "TransmitMixer::StartRecordingMicrophone()");
  return StartRecordingCommon(stream, nullptr, codecInst);
}

// Follows the same steps as StartPlayingCommon: check the arguments, replace a leftover recorder,
// start, then hook up the callback and set the flag.
int TransmitMixer::StartRecordingCommon(OutStream* stream, const char* fileName, const CodecInst* codecInst) {
  // Returns 0 and lets the current recording go on. Unlike the player's case this is traced
  // without setting the last error.
  if (_fileRecording) {
    Trace::Add(kTraceWarning, kTraceVoice, VoEId(_instanceId, -1), "StartRecordingMicrophone() is already recording");
    return 0;
  }
  // A stream takes exactly one channel, a file 0 to 2. A codec with 2 channels is therefore
  // accepted for a file and refused for a stream. A null codecInst passes this test.
  const bool badCompression =
      codecInst != nullptr && (stream ? codecInst->channels != 1 : (codecInst->channels < 0 || codecInst->channels > 2));
  if (badCompression || (stream == nullptr && fileName == nullptr)) {
    if (_engineStatisticsPtr) {
      _engineStatisticsPtr->SetLastError(voe::kBadArgument, kTraceError,
                                         "StartRecordingMicrophone() invalid compression");
    }
    return -1;
  }
  CodecInst dummyCodec;
  const FileFormats format = RecordingFileFormatForCodec(codecInst, dummyCodec);
  CriticalSectionScoped cs(&_critSect);
  // A recorder whose recording ended by itself is still held, because RecordFileEnded just clears
  // the flag.
  if (_fileRecorderPtr) {
    _fileRecorderPtr->RegisterModuleFileCallback(nullptr);
    FileRecorder::DestroyFileRecorder(_fileRecorderPtr);
    _fileRecorderPtr = nullptr;
  }
  _fileRecorderPtr = FileRecorder::CreateFileRecorder(static_cast<uint32_t>(_fileRecorderId), format);
  if (_fileRecorderPtr == nullptr) {
    if (_engineStatisticsPtr) {
      _engineStatisticsPtr->SetLastError(voe::kInvalidArgument, kTraceError,
                                         "StartRecordingMicrophone() fileRecorder format isnot correct");
    }
    return -1;
  }
  const int32_t started = stream ? _fileRecorderPtr->StartRecordingAudioFile(*stream, *codecInst, 0, 2)
                                 : _fileRecorderPtr->StartRecordingAudioFile(fileName, *codecInst, 0, 2);
  // The recorder is stopped and destroyed at once, so the capture path never sees one that did not
  // start.
  if (started != 0) {
    if (_engineStatisticsPtr) {
      _engineStatisticsPtr->SetLastError(voe::kBadFile, kTraceError,
                                         "StartRecordingAudioFile() failed to start file recording");
    }
    _fileRecorderPtr->StopRecording();
    FileRecorder::DestroyFileRecorder(_fileRecorderPtr);
    _fileRecorderPtr = nullptr;
    return -1;
  }
  // Both happen under the file lock, so a block recorded on the capture thread finds the recorder
  // fully set up, with its callback in place.
  _fileRecorderPtr->RegisterModuleFileCallback(this);
  _fileRecording = true;
  return 0;
}

// When nothing is being recorded this returns 0 with a trace and leaves the last error alone,
// which differs from StopPlayingFileAsMicrophone.
int TransmitMixer::StopRecordingMicrophone() {
  Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(_instanceId, -1), "TransmitMixer::StopRecordingMicrophone()");
  if (!_fileRecording) {
    Trace::Add(kTraceWarning, kTraceVoice, VoEId(_instanceId, -1), "StopRecordingMicrophone() isnot recording");
    return 0;
  }
  CriticalSectionScoped cs(&_critSect);
  // On failure the recorder and the flag are kept, so blocks are still passed to it and the stop
  // can be repeated.
  if (_fileRecorderPtr->StopRecording() != 0) {
    if (_engineStatisticsPtr) {
      _engineStatisticsPtr->SetLastError(voe::kStopRecordingFailed, kTraceError,
                                         "StopRecording(), could not stop recording");
    }
    return -1;
  }
  _fileRecorderPtr->RegisterModuleFileCallback(nullptr);
  FileRecorder::DestroyFileRecorder(_fileRecorderPtr);
  _fileRecorderPtr = nullptr;
  _fileRecording = false;
  return 0;
}

bool TransmitMixer::IsRecordingMic() { return _fileRecording; }

// Progress reports from the player are traced and have no other effect; RecordNotification does
// the same for the recorders.
void TransmitMixer::PlayNotification(int32_t id, uint32_t durationMs) {
  Trace::Add(kTraceStream, kTraceVoice, VoEId(_instanceId, -1),
             "TransmitMixer::PlayNotification(id=%d, durationMs=%d)", id, durationMs);
}

void TransmitMixer::RecordNotification(int32_t id, uint32_t durationMs) {
  Trace::Add(kTraceStream, kTraceVoice, VoEId(_instanceId, -1),
             "TransmitMixer::RecordNotification(id=%d, durationMs=%d)", id, durationMs);
}

// Marks the file as ended, so the next block skips the mixing step. The player is kept, because
// this may be running inside its Get10msAudioFromFile and destroying it would free the object
// under its own call.
void TransmitMixer::PlayFileEnded(int32_t id) {
  Trace::Add(kTraceStream, kTraceVoice, VoEId(_instanceId, -1), "TransmitMixer::PlayFileEnded(id=%d)", id);
  CriticalSectionScoped cs(&_critSect);
  _filePlaying = false;
  Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(_instanceId, -1),
             "TransmitMixer::PlayFileEnded() =>file player module is shutdown");
}

// Both recorders report here, and the id tells which one ended: for instance 2, 1027 clears
// _fileRecording and 1028 clears _fileCallRecording. Another id is traced and ignored. As with the
// player, the recorder object is kept, since the call may come from inside its own write.
void TransmitMixer::RecordFileEnded(int32_t id) {
  Trace::Add(kTraceStream, kTraceVoice, VoEId(_instanceId, -1), "TransmitMixer::RecordFileEnded(id=%d)", id);
  if (id == _fileRecorderId) {
    CriticalSectionScoped cs(&_critSect);
    _fileRecording = false;
    Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(_instanceId, -1),
               "TransmitMixer::RecordFileEnded() => fileRecorder moduleis shutdown");
  } else if (id == _fileCallRecorderId) {
    CriticalSectionScoped cs(&_critSect);
    _fileCallRecording = false;
    Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(_instanceId, -1),
               "TransmitMixer::RecordFileEnded() => fileCallRecordermodule is shutdown");
  }
}

}  // namespace ostra
