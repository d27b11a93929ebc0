#include "ostra/voice_engine/voe_file_impl.h"

#include "ostra/modules/audio_device/audio_device.h"
#include "ostra/modules/media_file/media_file.h"
#include "ostra/voice_engine/channel.h"
#include "ostra/voice_engine/output_mixer.h"
#include "ostra/voice_engine/shared_data.h"
#include "ostra/voice_engine/transmit_mixer.h"
#include "ostra/voice_engine/voe_api_helpers.h"

namespace ostra {

namespace {
#define VOE_FILE_TRACE(...) Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), __VA_ARGS__)
}  // namespace

VoEFileImpl::VoEFileImpl(SharedData* shared) : shared_(shared) {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1), "VoEFileImpl::VoEFileImpl() - ctor");
}

VoEFileImpl::~VoEFileImpl() {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1), "VoEFileImpl::~VoEFileImpl() - dtor");
}

int VoEFileImpl::StartPlayingFileLocally(int channel, const char fileNameUTF8[1024], bool loop, FileFormats format,
                                         float volumeScaling, int startPointMs, int stopPointMs) {
  VOE_FILE_TRACE(
      "StartPlayingFileLocally(channel=%d, fileNameUTF8[]=%.1023s, loop=%d, format=%d, volumeScaling=%5.3f, "
      "startPointMs=%d, stopPointMs=%d)",
      channel, fileNameUTF8 ? fileNameUTF8 : "(null)", loop, format, static_cast<double>(volumeScaling), startPointMs,
      stopPointMs);
  VOE_CHECK_INIT(shared_);
  VOE_LOCATE_CHANNEL(shared_, channel, "StartPlayingFileLocally() failed to locate channel");
  return channelPtr->StartPlayingFileLocally(fileNameUTF8, loop, format, startPointMs, volumeScaling, stopPointMs,
                                             nullptr);
}

int VoEFileImpl::StartPlayingFileLocally(int channel, InStream* stream, FileFormats format, float volumeScaling,
                                         int startPointMs, int stopPointMs) {
  VOE_FILE_TRACE(
      "StartPlayingFileLocally(channel=%d, stream, format=%d, volumeScaling=%5.3f, startPointMs=%d, stopPointMs=%d)",
      channel, format, static_cast<double>(volumeScaling), startPointMs, stopPointMs);
  VOE_CHECK_INIT(shared_);
  VOE_LOCATE_CHANNEL(shared_, channel, "StartPlayingFileLocally() failed to locate channel");
  return channelPtr->StartPlayingFileLocally(stream, format, startPointMs, volumeScaling, stopPointMs, nullptr);
}

int VoEFileImpl::StopPlayingFileLocally(int channel) {
  VOE_FILE_TRACE("StopPlayingFileLocally()");
  VOE_CHECK_INIT(shared_);
  VOE_LOCATE_CHANNEL(shared_, channel, "StopPlayingFileLocally() failed to locate channel");
  return channelPtr->StopPlayingFileLocally();
}

int VoEFileImpl::IsPlayingFileLocally(int channel) {
  VOE_FILE_TRACE("IsPlayingFileLocally(channel=%d)", channel);
  VOE_CHECK_INIT(shared_);
  VOE_LOCATE_CHANNEL(shared_, channel, nullptr);
  return channelPtr->IsPlayingFileLocally();
}

int VoEFileImpl::ScaleLocalFilePlayout(int channel, float scale) {
  VOE_FILE_TRACE("ScaleLocalFilePlayout(channel=%d, scale=%5.3f)", channel, static_cast<double>(scale));
  VOE_CHECK_INIT(shared_);
  VOE_LOCATE_CHANNEL(shared_, channel, nullptr);
  return channelPtr->ScaleLocalFilePlayout(scale);
}

int VoEFileImpl::StartPlayingFileAsMicrophone(int channel, const char fileNameUTF8[1024], bool loop,
                                              bool mixWithMicrophone, FileFormats format, float volumeScaling) {
  VOE_FILE_TRACE(
      "StartPlayingFileAsMicrophone(channel=%d, fileNameUTF8=%.1023s, loop=%d, mixWithMicrophone=%d, format=%d, "
      "volumeScaling=%5.3f)",
      channel, fileNameUTF8 ? fileNameUTF8 : "(null)", loop, mixWithMicrophone, format,
      static_cast<double>(volumeScaling));
  VOE_CHECK_INIT(shared_);
  if (channel == -1) {
    TransmitMixer* mixer = shared_->transmit_mixer();
    if (mixer->StartPlayingFileAsMicrophone(fileNameUTF8, loop, format, 0, volumeScaling, 0, nullptr) != 0) {
      Trace::Add(kTraceError, kTraceVoice, VoEId(shared_->instance_id(), -1),
                 "StartPlayingFileAsMicrophone() failed to start playing file");
      return -1;
    }
    mixer->SetMixWithMicStatus(mixWithMicrophone);
    return 0;
  }
  VOE_LOCATE_CHANNEL(shared_, channel, "StartPlayingFileAsMicrophone() failed to locate channel");
  if (channelPtr->StartPlayingFileAsMicrophone(fileNameUTF8, loop, format, 0, volumeScaling, 0, nullptr) != 0) {
    Trace::Add(kTraceError, kTraceVoice, VoEId(shared_->instance_id(), -1),
               "StartPlayingFileAsMicrophone() failed to start playing file");
    return -1;
  }
  channelPtr->SetMixWithMicStatus(mixWithMicrophone);
  return 0;
}

int VoEFileImpl::StartPlayingFileAsMicrophone(int channel, InStream* stream, bool mixWithMicrophone,
                                              FileFormats format, float volumeScaling) {
  VOE_FILE_TRACE(
      "StartPlayingFileAsMicrophone(channel=%d, stream, mixWithMicrophone=%d, format=%d, volumeScaling=%5.3f)",
      channel, mixWithMicrophone, format, static_cast<double>(volumeScaling));
  VOE_CHECK_INIT(shared_);
  if (channel == -1) {
    TransmitMixer* mixer = shared_->transmit_mixer();
    if (mixer->StartPlayingFileAsMicrophone(stream, format, 0, volumeScaling, 0, nullptr) != 0) {
      Trace::Add(kTraceError, kTraceVoice, VoEId(shared_->instance_id(), -1),
                 "StartPlayingFileAsMicrophone() failed to start playing stream");
      return -1;
    }
    mixer->SetMixWithMicStatus(mixWithMicrophone);
    return 0;
  }
  VOE_LOCATE_CHANNEL(shared_, channel, "StartPlayingFileAsMicrophone() failed to locate channel");
  if (channelPtr->StartPlayingFileAsMicrophone(stream, format, 0, volumeScaling, 0, nullptr) != 0) {
    Trace::Add(kTraceError, kTraceVoice, VoEId(shared_->instance_id(), -1),
               "StartPlayingFileAsMicrophone() failed to start playing stream");
    return -1;
  }
  channelPtr->SetMixWithMicStatus(mixWithMicrophone);
  return 0;
}

int VoEFileImpl::StopPlayingFileAsMicrophone(int channel) {
  VOE_FILE_TRACE("StopPlayingFileAsMicrophone(channel=%d)", channel);
  VOE_CHECK_INIT(shared_);
  if (channel == -1) return shared_->transmit_mixer()->StopPlayingFileAsMicrophone();
  VOE_LOCATE_CHANNEL(shared_, channel, "StopPlayingFileAsMicrophone() failed to locate channel");
  return channelPtr->StopPlayingFileAsMicrophone();
}

int VoEFileImpl::IsPlayingFileAsMicrophone(int channel) {
  VOE_FILE_TRACE("IsPlayingFileAsMicrophone(channel=%d)", channel);
  VOE_CHECK_INIT(shared_);
  if (channel == -1) return shared_->transmit_mixer()->IsPlayingFileAsMicrophone();
  VOE_LOCATE_CHANNEL(shared_, channel, "IsPlayingFileAsMicrophone() failed to locate channel");
  return channelPtr->IsPlayingFileAsMicrophone();
}

int VoEFileImpl::ScaleFileAsMicrophonePlayout(int channel, float scale) {
  VOE_FILE_TRACE("ScaleFileAsMicrophonePlayout(channel=%d, scale=%5.3f)", channel, static_cast<double>(scale));
  VOE_CHECK_INIT(shared_);
  if (channel == -1) return shared_->transmit_mixer()->ScaleFileAsMicrophonePlayout(scale);
  VOE_LOCATE_CHANNEL(shared_, channel, nullptr);
  return channelPtr->ScaleFileAsMicrophonePlayout(scale);
}

int VoEFileImpl::StartRecordingPlayout(int channel, const char* fileNameUTF8, CodecInst* compression,
                                       int maxSizeBytes) {
  VOE_FILE_TRACE("StartRecordingPlayout(channel=%d, fileNameUTF8=%.1023s, compression, maxSizeBytes=%d)", channel,
                 fileNameUTF8 ? fileNameUTF8 : "(null)", maxSizeBytes);
  VOE_CHECK_INIT(shared_);
  if (channel == -1) return shared_->output_mixer()->StartRecordingPlayout(fileNameUTF8, compression);
  VOE_LOCATE_CHANNEL(shared_, channel, "StartRecordingPlayout() failed to locate channel");
  return channelPtr->StartRecordingPlayout(fileNameUTF8, compression);
}

int VoEFileImpl::StartRecordingPlayout(int channel, OutStream* stream, CodecInst* compression) {
  VOE_FILE_TRACE("StartRecordingPlayout(channel=%d, stream, compression)", channel);
  VOE_CHECK_INIT(shared_);
  if (channel == -1) return shared_->output_mixer()->StartRecordingPlayout(stream, compression);
  VOE_LOCATE_CHANNEL(shared_, channel, "StartRecordingPlayout() failed to locate channel");
  return channelPtr->StartRecordingPlayout(stream, compression);
}

int VoEFileImpl::StopRecordingPlayout(int channel) {
  VOE_FILE_TRACE("StopRecordingPlayout(channel=%d)", channel);
  VOE_CHECK_INIT(shared_);
  if (channel == -1) return shared_->output_mixer()->StopRecordingPlayout();
  VOE_LOCATE_CHANNEL(shared_, channel, "StopRecordingPlayout() failed to locate channel");
  return channelPtr->StopRecordingPlayout();
}

int VoEFileImpl::StartRecordingMicrophone(const char* fileNameUTF8, CodecInst* compression, int maxSizeBytes) {
  VOE_FILE_TRACE("StartRecordingMicrophone(fileNameUTF8=%.1023s, compression, maxSizeBytes=%d)",
                 fileNameUTF8 ? fileNameUTF8 : "(null)", maxSizeBytes);
  VOE_CHECK_INIT(shared_);
  if (shared_->transmit_mixer()->StartRecordingMicrophone(fileNameUTF8, compression) != 0) {
    Trace::Add(kTraceError, kTraceVoice, VoEId(shared_->instance_id(), -1),
               "StartRecordingMicrophone() failed to start recording");
    return -1;
  }
  return StartDeviceRecordingForMicrophone();
}

int VoEFileImpl::StartRecordingMicrophone(OutStream* stream, CodecInst* compression) {
  VOE_FILE_TRACE("StartRecordingMicrophone(stream, compression)");
  VOE_CHECK_INIT(shared_);
  if (shared_->transmit_mixer()->StartRecordingMicrophone(stream, compression) != 0) {
    Trace::Add(kTraceError, kTraceVoice, VoEId(shared_->instance_id(), -1),
               "StartRecordingMicrophone() failed to start recording");
    return -1;
  }
  return StartDeviceRecordingForMicrophone();
}

int VoEFileImpl::StartDeviceRecordingForMicrophone() {
  AudioDeviceModule* adm = shared_->audio_device();
  if (adm->Recording() || shared_->ext_recording()) return 0;
  if (adm->InitRecording() != 0) {
    Trace::Add(kTraceError, kTraceVoice, VoEId(shared_->instance_id(), -1),
               "StartRecordingMicrophone() failed to initialize recording");
    return -1;
  }
  if (adm->StartRecording() != 0) {
    Trace::Add(kTraceError, kTraceVoice, VoEId(shared_->instance_id(), -1),
               "StartRecordingMicrophone() failed to start recording");
    return -1;
  }
  return 0;
}

int VoEFileImpl::StopRecordingMicrophone() {
  VOE_FILE_TRACE("StopRecordingMicrophone()");
  VOE_CHECK_INIT(shared_);
  int result = 0;
  AudioDeviceModule* adm = shared_->audio_device();
  if (shared_->NumOfSendingChannels() == 0 && adm->Recording() && adm->StopRecording() != 0) {
    shared_->SetLastError(VE_CANNOT_STOP_RECORDING, kTraceError, "StopRecordingMicrophone() failed to stop recording");
    result = -1;
  }
  if (shared_->transmit_mixer()->StopRecordingMicrophone() != 0) {
    Trace::Add(kTraceError, kTraceVoice, VoEId(shared_->instance_id(), -1),
               "StopRecordingMicrophone() failed to stop recording to mixer");
    result = -1;
  }
  return result;
}

int VoEFileImpl::GetFileDuration(const char* fileNameUTF8, int& durationMs, FileFormats format) {
  VOE_FILE_TRACE("GetFileDuration(fileNameUTF8=%.1023s, format=%d)", fileNameUTF8 ? fileNameUTF8 : "(null)", format);
  MediaFile* fileModule = MediaFile::CreateMediaFile(-1);
  if (fileModule == nullptr) {
    shared_->SetLastError(VE_BAD_FILE, kTraceError, "GetFileDuration() failed measure file duration");
    return -1;
  }
  uint32_t duration = 0;
  const int32_t result = fileModule->FileDurationMs(fileNameUTF8, duration, format, 16000);
  MediaFile::DestroyMediaFile(fileModule);
  if (result != 0) {
    shared_->SetLastError(VE_BAD_FILE, kTraceError, "GetFileDuration() failed measure file duration");
    return -1;
  }
  durationMs = static_cast<int>(duration);
  return 0;
}

int VoEFileImpl::GetPlaybackPosition(int channel, int& positionMs) {
  VOE_FILE_TRACE("GetPlaybackPosition(channel=%d)", channel);
  VOE_LOCATE_CHANNEL(shared_, channel, "GetPlaybackPosition() failed to locate channel");
  return channelPtr->GetLocalPlayoutPosition(positionMs);
}

}  // namespace ostra
