/*
 * Carries 16-bit audio between a device implementation and the registered AudioTransport. For
 * recording, the device sets rate and channels, stores a block with SetRecordedBuffer and passes
 * it on with DeliverRecordedData. For playout, RequestPlayoutData has the transport fill the play
 * buffer and GetPlayoutData then copies it out. Calls to the transport run under critSectCb_,
 * while the format setters and the copies use critSect_. Either direction can also be written to a
 * file as it passes through.
 */
#include "ostra/modules/audio_device/audio_device_buffer.h"

#include <cstring>

#include "ostra/system_wrappers/critical_section_wrapper.h"
#include "ostra/system_wrappers/file_wrapper.h"
#include "ostra/system_wrappers/trace.h"

namespace ostra {

AudioDeviceBuffer::AudioDeviceBuffer()
    : critSect_(*CriticalSectionWrapper::CreateCriticalSection()),
      critSectCb_(*CriticalSectionWrapper::CreateCriticalSection()),
      recFile_(*FileWrapper::Create()),
      playFile_(*FileWrapper::Create()) {
  Trace::Add(kTraceMemory, kTraceAudioDevice, id_, "%s created", "AudioDeviceBuffer");
  std::memset(recBuffer_, 0, sizeof recBuffer_);
  std::memset(playBuffer_, 0, sizeof playBuffer_);
}

AudioDeviceBuffer::~AudioDeviceBuffer() {
  Trace::Add(kTraceMemory, kTraceAudioDevice, id_, "%s destroyed", "~AudioDeviceBuffer");
  {
    // The inner block ends before the deletes, so the scoped lock has left critSect_ by the time
    // that object is destroyed.
    CriticalSectionScoped lock(critSect_);
    recFile_.Flush();
    recFile_.CloseFile();
    playFile_.Flush();
    playFile_.CloseFile();
  }
  // These members are references to objects made in the constructor, so they are owned here and
  // deleted through their addresses.
  delete &recFile_;
  delete &playFile_;
  delete &critSect_;
  delete &critSectCb_;
}

void AudioDeviceBuffer::SetId(uint32_t id) {
  // Traces with the new id, since id_ still holds the previous one at this point.
  Trace::Add(kTraceMemory, kTraceAudioDevice, static_cast<int32_t>(id), "AudioDeviceBuffer::SetId(id=%d)",
             static_cast<int32_t>(id));
  CriticalSectionScoped lock(critSect_);
  id_ = static_cast<int32_t>(id);
}

// A null pointer unregisters: both transfer methods test for it. As they hold critSectCb_ during
// the transport call, a change from another thread waits until a running call has ended.
int32_t AudioDeviceBuffer::RegisterAudioCallback(AudioTransport* audioCallback) {
  CriticalSectionScoped lock(critSectCb_);
  ptrCbAudioTransport_ = audioCallback;
  return 0;
}

int32_t AudioDeviceBuffer::InitPlayout() {
  Trace::Add(kTraceMemory, kTraceAudioDevice, id_, "%s", "InitPlayout");
  return 0;
}

int32_t AudioDeviceBuffer::InitRecording() {
  Trace::Add(kTraceMemory, kTraceAudioDevice, id_, "%s", "InitRecording");
  return 0;
}

int32_t AudioDeviceBuffer::SetRecordingSampleRate(uint32_t fsHz) {
  Trace::Add(kTraceMemory, kTraceAudioDevice, id_, "AudioDeviceBuffer::SetRecordingSampleRate(fsHz=%u)", fsHz);
  CriticalSectionScoped lock(critSect_);
  recSampleRate_ = fsHz;
  return 0;
}

int32_t AudioDeviceBuffer::SetPlayoutSampleRate(uint32_t fsHz) {
  Trace::Add(kTraceMemory, kTraceAudioDevice, id_, "AudioDeviceBuffer::SetPlayoutSampleRate(fsHz=%u)", fsHz);
  CriticalSectionScoped lock(critSect_);
  playSampleRate_ = fsHz;
  return 0;
}

int32_t AudioDeviceBuffer::RecordingSampleRate() const {
  CriticalSectionScoped lock(critSect_);
  return static_cast<int32_t>(recSampleRate_);
}

int32_t AudioDeviceBuffer::PlayoutSampleRate() const {
  CriticalSectionScoped lock(critSect_);
  return static_cast<int32_t>(playSampleRate_);
}

int32_t AudioDeviceBuffer::SetRecordingChannels(uint8_t channels) {
  Trace::Add(kTraceMemory, kTraceAudioDevice, id_, "AudioDeviceBuffer::SetRecordingChannels(channels=%u)", channels);
  CriticalSectionScoped lock(critSect_);
  recChannels_ = channels;
  // Counts the bytes of one sample across all channels at 16 bits each: 2 for mono, 4 for stereo.
  // Before this is set, SetRecordedBuffer can refuse blocks because the size is zero.
  recBytesPerSample_ = static_cast<uint8_t>(2 * channels);
  return 0;
}

int32_t AudioDeviceBuffer::SetPlayoutChannels(uint8_t channels) {
  Trace::Add(kTraceMemory, kTraceAudioDevice, id_, "AudioDeviceBuffer::SetPlayoutChannels(channels=%u)", channels);
  CriticalSectionScoped lock(critSect_);
  playChannels_ = channels;
  playBytesPerSample_ = static_cast<uint8_t>(2 * channels);
  return 0;
}

uint8_t AudioDeviceBuffer::RecordingChannels() const {
  CriticalSectionScoped lock(critSect_);
  return recChannels_;
}

uint8_t AudioDeviceBuffer::PlayoutChannels() const {
  CriticalSectionScoped lock(critSect_);
  return playChannels_;
}

// Picks what SetRecordedBuffer keeps of a stereo input. Both channels take 4 bytes per sample, a
// single one takes 2; with mono there is nothing to choose and the result is -1.
int32_t AudioDeviceBuffer::SetRecordingChannel(ChannelType channel) {
  CriticalSectionScoped lock(critSect_);
  if (recChannels_ == 1) return -1;
  recChannel_ = channel;
  recBytesPerSample_ = channel == kChannelBoth ? 4 : 2;
  return 0;
}

int32_t AudioDeviceBuffer::RecordingChannel(ChannelType& channel) const {
  CriticalSectionScoped lock(critSect_);
  channel = recChannel_;
  return 0;
}

// Stores the delays and drift that the next DeliverRecordedData hands to the transport. A total
// above 300 is only traced as a warning; the values are kept all the same.
int32_t AudioDeviceBuffer::SetVQEData(uint32_t playDelayMS, uint32_t recDelayMS, int32_t clockDrift) {
  if (playDelayMS + recDelayMS > 300)
    Trace::Add(kTraceWarning, kTraceUtility, id_, "too long delay (play:%i rec:%i)", static_cast<int>(playDelayMS),
               static_cast<int>(recDelayMS));
  CriticalSectionScoped lock(critSect_);
  playDelayMS_ = playDelayMS;
  recDelayMS_ = recDelayMS;
  clockDrift_ = clockDrift;
  return 0;
}

int32_t AudioDeviceBuffer::StartInputFileRecording(const char fileName[kAdmMaxFileNameSize]) {
  Trace::Add(kTraceMemory, kTraceAudioDevice, id_, "%s", "StartInputFileRecording");
  CriticalSectionScoped lock(critSect_);
  // Ends any recording already running on this file object before opening the new name.
  recFile_.Flush();
  recFile_.CloseFile();
  return recFile_.OpenFile(fileName, false, false, false);
}

int32_t AudioDeviceBuffer::StopInputFileRecording() {
  Trace::Add(kTraceMemory, kTraceAudioDevice, id_, "%s", "StopInputFileRecording");
  CriticalSectionScoped lock(critSect_);
  recFile_.Flush();
  recFile_.CloseFile();
  return 0;
}

int32_t AudioDeviceBuffer::StartOutputFileRecording(const char fileName[kAdmMaxFileNameSize]) {
  Trace::Add(kTraceMemory, kTraceAudioDevice, id_, "%s", "StartOutputFileRecording");
  CriticalSectionScoped lock(critSect_);
  playFile_.Flush();
  playFile_.CloseFile();
  return playFile_.OpenFile(fileName, false, false, false);
}

int32_t AudioDeviceBuffer::StopOutputFileRecording() {
  Trace::Add(kTraceMemory, kTraceAudioDevice, id_, "%s", "StopOutputFileRecording");
  CriticalSectionScoped lock(critSect_);
  playFile_.Flush();
  playFile_.CloseFile();
  return 0;
}

// Copies the block into recBuffer_, so the device may reuse its own memory after the call.
// nSamples counts samples per channel, not single 16-bit values.
int32_t AudioDeviceBuffer::SetRecordedBuffer(const void* audioBuffer, uint32_t nSamples) {
  CriticalSectionScoped lock(critSect_);
  if (recBytesPerSample_ == 0) return -1;
  // A block too large for the buffer is refused whole and leaves no count
  // behind, so that the delivery after it cannot read past the buffer.
  if (static_cast<uint64_t>(nSamples) * recBytesPerSample_ > kMaxBufferSizeBytes) {
    recSamples_ = 0;
    recSize_ = 0;
    return -1;
  }
  recSamples_ = nSamples;
  recSize_ = recBytesPerSample_ * nSamples;
  if (recChannel_ == kChannelBoth) {
    std::memcpy(recBuffer_, audioBuffer, recSize_);
  } else {
    // One channel of interleaved 16-bit stereo.
    const int16_t* in = static_cast<const int16_t*>(audioBuffer);
    int16_t* out = reinterpret_cast<int16_t*>(recBuffer_);
    // Left values sit at even positions and right ones at odd: for the right channel, output 3 is
    // read from input 2 * 3 + 1 = 7. The input therefore has to hold 2 * nSamples values.
    const int offset = recChannel_ == kChannelRight ? 1 : 0;
    for (uint32_t i = 0; i < nSamples; ++i) out[i] = in[2 * i + offset];
  }
  // Written after the channel selection, so the file holds what was kept and not the full stereo
  // input.
  if (recFile_.Open()) recFile_.Write(recBuffer_, static_cast<int>(recSize_));
  return 0;
}

// Passes the last stored block to the transport. An incomplete format or an empty block gives -1,
// but a missing transport gives 0 with a warning, so a device can keep recording before one is
// registered.
int32_t AudioDeviceBuffer::DeliverRecordedData() {
  CriticalSectionScoped lock(critSectCb_);
  if (recSampleRate_ == 0 || recSamples_ == 0 || recBytesPerSample_ == 0 || recChannels_ == 0) return -1;
  if (!ptrCbAudioTransport_) {
    Trace::Add(kTraceWarning, kTraceAudioDevice, id_,
               "failed to deliver recorded data (AudioTransport does not exist)");
    return 0;
  }
  uint32_t newMicLevel = 0;
  // The transport receives the two delays as one sum and answers with a microphone level through
  // newMicLevel.
  int32_t result = ptrCbAudioTransport_->RecordedDataIsAvailable(
      recBuffer_, recSamples_, recBytesPerSample_, recChannels_, recSampleRate_, playDelayMS_ + recDelayMS_,
      clockDrift_, currentMicLevel_, newMicLevel);
  // On -1 the previous level stays, so NewMicLevel does not pick up a value from a failed call.
  if (result != -1) newMicLevel_ = newMicLevel;
  return 0;
}

// Fixes the block size under critSect_, releases it, and then calls the transport under
// critSectCb_ alone. With stereo, 480 samples make a playSize_ of 480 * 4 = 1920 bytes.
int32_t AudioDeviceBuffer::RequestPlayoutData(uint32_t nSamples) {
  {
    CriticalSectionScoped lock(critSect_);
    if (playBytesPerSample_ == 0 || playChannels_ == 0 || playSampleRate_ == 0) return -1;
    if (static_cast<uint64_t>(nSamples) * playBytesPerSample_ > kMaxBufferSizeBytes) return -1;
    playSamples_ = nSamples;
    playSize_ = playBytesPerSample_ * nSamples;
  }
  // Starts at zero, so if the transport fails without setting it, the method returns 0 samples.
  uint32_t nSamplesOut = 0;
  CriticalSectionScoped lock(critSectCb_);
  if (!ptrCbAudioTransport_) {
    Trace::Add(kTraceWarning, kTraceAudioDevice, id_,
               "failed to feed data to playout (AudioTransport does not exist)");
    return 0;
  }
  if (ptrCbAudioTransport_->NeedMorePlayData(nSamples, playBytesPerSample_, playChannels_, playSampleRate_,
                                             playBuffer_, nSamplesOut) != 0)
    Trace::Add(kTraceError, kTraceAudioDevice, id_, "NeedMorePlayData() failed");
  return static_cast<int32_t>(nSamplesOut);
}

// Copies out the block sized by the last RequestPlayoutData, so that call comes first. The
// destination needs room for playSize_ bytes, which this method cannot check. The return value is
// the number of samples requested, not the count the transport reported.
int32_t AudioDeviceBuffer::GetPlayoutData(void* audioBuffer) {
  CriticalSectionScoped lock(critSect_);
  if (playSize_ > kMaxBufferSizeBytes) {
    Trace::Add(kTraceError, kTraceUtility, id_,
               "_playSize %i exceeds kMaxBufferSizeBytes in AudioDeviceBuffer::GetPlayoutData",
               static_cast<int>(playSize_));
    return -1;
  }
  std::memcpy(audioBuffer, playBuffer_, playSize_);
  if (playFile_.Open()) playFile_.Write(playBuffer_, static_cast<int>(playSize_));
  return static_cast<int32_t>(playSamples_);
}

uint32_t AudioDeviceBuffer::NewMicLevel() const {
  CriticalSectionScoped lock(critSectCb_);  // written with the transport's answer
  return newMicLevel_;
}

}  // namespace ostra
