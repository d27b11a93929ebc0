// The channel's life cycle, codecs, transports and send path.
#include "ostra/voice_engine/channel.h"

#include <strings.h>

#include <cstring>

#include "ostra/modules/audio_device/audio_device.h"
#include "ostra/modules/audio_processing/audio_processing.h"
#include "ostra/modules/utility/audio/audio_frame_operations.h"
#include "ostra/modules/utility/audio/file_player.h"
#include "ostra/modules/utility/audio/file_recorder.h"
#include "ostra/modules/utility/process_thread.h"
#include "ostra/system_wrappers/critical_section_wrapper.h"
#include "ostra/voice_engine/output_mixer.h"
#include "ostra/voice_engine/statistics.h"
#include "ostra/voice_engine/transmit_mixer.h"
#include "ostra/voice_engine/voice_engine_defines.h"

namespace ostra {
namespace voe {

// msg travels as the argument of a "%s", so a percent sign in it prints as itself. Errors raised
// before SetEngineInformation take the trace branch.
void Channel::SetLastError(int32_t error, TraceLevel level, const char* msg) const {
  if (_engineStatisticsPtr) {
    _engineStatisticsPtr->SetLastError(error, level, msg);
  } else {
    Trace::Add(level, kTraceVoice, VoEId(_instanceId, _channelId), "%s (error=%d)", msg, error);
  }
}

// The new channel comes back through the reference and belongs to the caller. It is not usable
// yet: SetEngineInformation and then Init have to run on it first.
int32_t Channel::CreateChannel(Channel*& channel, const int32_t channelId, const uint32_t instanceId) {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(instanceId, channelId),
             "Channel::CreateChannel(channelId=%d, instanceId=%d)", channelId, instanceId);
  channel = new Channel(channelId, instanceId);
  if (channel == nullptr) {
    Trace::Add(kTraceMemory, kTraceVoice, VoEId(instanceId, channelId),
               "Channel::CreateChannel() unable to allocate memory for channel");
    return -1;
  }
  return 0;
}

// Members initialize in the header's declaration order, not in the order of this list. The lock
// has to stay declared ahead of _encryption, _externalMedia and _connection, which receive it
// here.
Channel::Channel(const int32_t channelId, const uint32_t instanceId)
    // Recursive: the client's transport, encryption, media hooks and
    // observers are called under it, and a loopback transport hands the
    // packet it is given straight back to ReceivedRTPPacket, which
    // decrypts under it.
    : _callbackCritSect(*CriticalSectionWrapper::CreateRecursiveCriticalSection()),
      _instanceId(instanceId),
      _channelId(channelId),
      _audioCodingModule(*AudioCodingModule::Create(VoEModuleId(instanceId, channelId))),
      _numSocketThreads(KNumSocketThreads),
      _socketTransportModule(
          *UdpTransport::Create(VoEModuleId(instanceId, channelId), _numSocketThreads)),
      _files(instanceId, channelId,
             [this](int32_t error, TraceLevel level, const char* message) { SetLastError(error, level, message); }),
      _encryption(channelId, _callbackCritSect),
      _externalMedia(channelId, _callbackCritSect),
      _connection(_callbackCritSect),
      _dtmf(VoEModuleId(instanceId, channelId)) {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(_instanceId, _channelId), "Channel::Channel() - ctor");
  _outputAudioLevel.Clear();
  _audioFrame.id_ = -1;
  _audioFrame.num_channels_ = 1;
  _audioFrame.speech_type_ = AudioFrame::kUndefined;
  _audioFrame.vad_activity_ = AudioFrame::kVadUnknown;
  _audioFrame.energy_ = 0xffffffffu;

  RtpRtcp::Configuration configuration;
  configuration.id = VoEModuleId(instanceId, channelId);
  configuration.audio = true;
  configuration.incoming_data = this;
  configuration.incoming_messages = this;
  configuration.rtcp_feedback = this;
  configuration.audio_messages = this;
  configuration.outgoing_transport = this;
  _rtpRtcpModule = RtpRtcp::CreateRtpRtcp(configuration);

  _rxAudioProcessingModulePtr = AudioProcessing::Create(VoEModuleId(instanceId, channelId));
}

// Teardown stops media hooks, sending, receiving and playout first, then drops the callbacks into
// this object, then takes the modules off the process thread, and only after that destroys them.
// Destroying a module earlier would leave the process thread with a dangling pointer.
Channel::~Channel() {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(_instanceId, _channelId), "Channel::~Channel() - dtor");
  if (_externalMedia.IsRegistered(kPlaybackPerChannel)) DeRegisterExternalMediaProcessing(kPlaybackPerChannel);
  if (_externalMedia.IsRegistered(kRecordingPerChannel)) DeRegisterExternalMediaProcessing(kRecordingPerChannel);
  // StopSend checks its thread in Debug builds, so the channel has to be deleted on the API
  // thread.
  StopSend();
  StopReceiving();
  if (_socketTransportModule.InitializeReceiveSockets(nullptr, 0) == -1) {
    Trace::Add(kTraceWarning, kTraceVoice, VoEId(_instanceId, _channelId),
               "~Channel() failed to de-register receive callback");
  }
  StopPlayout();
  _files.Shutdown();
  // The coding module holds this object as its packet and VAD callback. Clearing both keeps
  // SendData and InFrameType from being entered while the members they use go away.
  if (_audioCodingModule.RegisterTransportCallback(nullptr) == -1) {
    Trace::Add(kTraceWarning, kTraceVoice, VoEId(_instanceId, _channelId),
               "~Channel() failed to de-register transport callback (Audio coding module)");
  }
  if (_audioCodingModule.RegisterVADCallback(nullptr) == -1) {
    Trace::Add(kTraceWarning, kTraceVoice, VoEId(_instanceId, _channelId),
               "~Channel() failed to de-register VAD callback (Audio coding module)");
  }
  // Null when SetEngineInformation was never called. A channel deleted before Init has nothing
  // registered, so a failure here is traced and teardown goes on.
  if (_moduleProcessThreadPtr) {
    if (_moduleProcessThreadPtr->DeRegisterModule(&_socketTransportModule) == -1) {
      Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(_instanceId, _channelId),
                 "~Channel() failed to deregister socket module");
    }
    if (_moduleProcessThreadPtr->DeRegisterModule(_rtpRtcpModule) == -1) {
      Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(_instanceId, _channelId),
                 "~Channel() failed to deregister RTP/RTCP module");
    }
  }
  UdpTransport::Destroy(&_socketTransportModule);
  AudioCodingModule::Destroy(&_audioCodingModule);
  if (_rxAudioProcessingModulePtr) AudioProcessing::Destroy(_rxAudioProcessingModulePtr);
  if (_rtpAudioProc) AudioProcessing::Destroy(_rtpAudioProc);
  delete _rtpRtcpModule;
  // The lock is held by reference, so it is deleted through its address. _encryption,
  // _externalMedia and _connection are destroyed after this body, so their destructors must not
  // enter it.
  delete &_callbackCritSect;
}

// Stores borrowed pointers: nothing passed in is owned, and the engine parts have to outlive the
// channel.
int32_t Channel::SetEngineInformation(Statistics& engineStatistics, OutputMixer& outputMixer,
                                      TransmitMixer& transmitMixer, ProcessThread& moduleProcessThread,
                                      AudioDeviceModule& audioDeviceModule, VoiceEngineObserver* voiceEngineObserver,
                                      CriticalSectionWrapper* callbackCritSect) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  _engineStatisticsPtr = &engineStatistics;
  _outputMixerPtr = &outputMixer;
  _transmitMixerPtr = &transmitMixer;
  _moduleProcessThreadPtr = &moduleProcessThread;
  _audioDeviceModulePtr = &audioDeviceModule;
  _voiceEngineObserverPtr = voiceEngineObserver;
  _callbackCritSectPtr = callbackCritSect;
  return 0;
}

// Takes the channel from constructed to usable: modules onto the process thread, coding and
// RTP/RTCP defaults, callbacks, codecs, transport, then far-end processing. A return of -1 undoes
// none of the earlier steps; the destructor does the deregistering.
int32_t Channel::Init() {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  const int32_t traceId = VoEId(_instanceId, _channelId);
  if (_engineStatisticsPtr == nullptr || _moduleProcessThreadPtr == nullptr) {
    Trace::Add(kTraceError, kTraceVoice, traceId, "Channel::Init() must call SetEngineInformation() first");
    return -1;
  }
  // From here the process thread may run the modules, although the transport is set further down.
  // RTCP sent in that gap finds a null _transportPtr, and SendRTCPPacket returns -1.
  if (_moduleProcessThreadPtr->RegisterModule(_rtpRtcpModule) == -1 ||
      _moduleProcessThreadPtr->RegisterModule(&_socketTransportModule) == -1) {
    SetLastError(kCannotAccessModule, kTraceCritical, "Channel::Init() modules not registered");
    return -1;
  }
  if (_audioCodingModule.InitializeReceiver() == -1 || _audioCodingModule.SetDtmfPlayoutStatus(true) == -1 ||
      _audioCodingModule.InitializeSender() == -1) {
    SetLastError(kAudioCodingModuleError, kTraceError, "Channel::Init() unable to initialize the ACM - 1");
    return -1;
  }
  if (_rtpRtcpModule->SetTelephoneEventForwardToDecoder(true) == -1 ||
      _rtpRtcpModule->SetRTCPStatus(kRtcpCompound) == -1) {
    SetLastError(kRtpRtcpModuleError, kTraceError, "Channel::Init() RTP/RTCP module not initialized");
    return -1;
  }
  if (_audioCodingModule.RegisterTransportCallback(this) == -1 ||
      _audioCodingModule.RegisterVADCallback(this) == -1) {
    SetLastError(kCannotAccessModule, kTraceError, "Channel::Init() callbacks not registered");
    return -1;
  }

  // Each built-in codec is offered to the RTP receiver. A refusal is only traced, so one rejected
  // entry leaves the rest usable and Init goes on.
  CodecInst codec;
  const uint8_t nSupportedCodecs = AudioCodingModule::NumberOfCodecs();
  for (int idx = 0; idx < nSupportedCodecs; ++idx) {
    AudioCodingModule::Codec(static_cast<uint8_t>(idx), codec);
    if (_rtpRtcpModule->RegisterReceivePayload(codec) == -1) {
      Trace::Add(kTraceWarning, kTraceVoice, traceId,
                 "Channel::Init() unable to register %s (%d/%d/%d/%d) to RTP/RTCP receiver", codec.plname,
                 codec.pltype, codec.plfreq, codec.channels, codec.rate);
    } else {
      Trace::Add(kTraceDebugInfo, kTraceVoice, traceId,
                 "Channel::Init() %s (%d/%d/%d/%d) has been added to the RTP/RTCP receiver", codec.plname,
                 codec.pltype, codec.plfreq, codec.channels, codec.rate);
    }
    if (!strcasecmp(codec.plname, "PCMU") && codec.channels == 1) SetSendCodec(codec);
    if (!strcasecmp(codec.plname, "telephone-event")) {
      // Events go out through the RTP module and are decoded by the coding module. The || stops at
      // the first failure, so a refused send payload also leaves the receive side unregistered.
      if (_rtpRtcpModule->RegisterSendPayload(codec) == -1 || _audioCodingModule.RegisterReceiveCodec(codec) == -1) {
        Trace::Add(kTraceWarning, kTraceVoice, traceId,
                   "Channel::Init() failed to register outband 'telephone-event' (%d/%d) correctly", codec.pltype,
                   codec.plfreq);
      }
    }
    if (!strcasecmp(codec.plname, "CN")) {
      if (_audioCodingModule.RegisterSendCodec(codec) == -1 || _audioCodingModule.RegisterReceiveCodec(codec) == -1 ||
          _rtpRtcpModule->RegisterSendPayload(codec) == -1) {
        Trace::Add(kTraceWarning, kTraceVoice, traceId,
                   "Channel::Init() failed to register CN (%d/%d) correctly - 1", codec.pltype, codec.plfreq);
      }
    }
    if (!strcasecmp(codec.plname, "RED")) {
      if (_audioCodingModule.RegisterReceiveCodec(codec) == -1) {
        Trace::Add(kTraceWarning, kTraceVoice, traceId, "Channel::Init() failed to register RED (%d/%d) correctly",
                   codec.pltype, codec.plfreq);
      }
    }
  }
  // The CN registrations above made CN the send codec: PCMU again.
  for (int idx = 0; idx < nSupportedCodecs; ++idx) {
    AudioCodingModule::Codec(static_cast<uint8_t>(idx), codec);
    if (!strcasecmp(codec.plname, "PCMU") && codec.channels == 1) {
      SetSendCodec(codec);
      break;
    }
  }
  {
    CriticalSectionScoped cs(&_callbackCritSect);
    // The built-in UDP sockets are the default transport. Until this assignment SendPacket and
    // SendRTCPPacket fail on the null pointer.
    _transportPtr = &_socketTransportModule;
  }
  if (_rxAudioProcessingModulePtr == nullptr) {
    SetLastError(kNoMemory, kTraceCritical, "Channel::Init() failed to create the far-end AudioProcessing module");
    return -1;
  }
  // Far-end processing starts at 8 kHz mono with high-pass filter, noise suppression and gain
  // control switched off, though the latter two already get a mode. Failures from here on are
  // recorded as warnings and Init still returns 0.
  if (_rxAudioProcessingModulePtr->set_sample_rate_hz(8000)) {
    SetLastError(kApmError, kTraceWarning, "Channel::Init() failed to set the sample rate to 8K for far-end AP module");
  }
  if (_rxAudioProcessingModulePtr->set_num_channels(1, 1) != 0) {
    SetLastError(kSoundCardError, kTraceWarning, "Init() failed to set channels for the primary audio stream");
  }
  if (_rxAudioProcessingModulePtr->high_pass_filter()->Enable(false) != 0) {
    SetLastError(kApmError, kTraceWarning, "Channel::Init() failed to set the high-pass filter for far-end AP module");
  }
  if (_rxAudioProcessingModulePtr->noise_suppression()->set_level(NoiseSuppression::kModerate) != 0) {
    SetLastError(kApmError, kTraceWarning, "Init() failed to set noise reduction level for far-end AP module");
  }
  if (_rxAudioProcessingModulePtr->noise_suppression()->Enable(false) != 0) {
    SetLastError(kApmError, kTraceWarning, "Init() failed to set noise reduction state for far-end AP module");
  }
  if (_rxAudioProcessingModulePtr->gain_control()->set_mode(GainControl::kAdaptiveDigital) != 0) {
    SetLastError(kApmError, kTraceWarning, "Init() failed to set AGC mode for far-end AP module");
  }
  if (_rxAudioProcessingModulePtr->gain_control()->Enable(false) != 0) {
    SetLastError(kApmError, kTraceWarning, "Init() failed to set AGC state for far-end AP module");
  }
  return 0;
}

// Calling it while already sending returns 0 and leaves the capture thread binding alone. _sending
// is set before the RTP/RTCP module starts and is rolled back if the module refuses, so a failed
// start leaves the channel stopped.
int32_t Channel::StartSend() {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  {
    CriticalSectionScoped cs(&_callbackCritSect);
    if (_sending) return 0;
    // The capture thread that sends this channel's audio from now on may be
    // a new one (the device starts after its first sending channel).
    _captureThreadChecker.detach();
    _sending = true;
  }
  if (_rtpRtcpModule->SetSendingStatus(true) != 0) {
    SetLastError(kRtpRtcpModuleError, kTraceError, "StartSend() RTP/RTCP failed to start sending");
    CriticalSectionScoped cs(&_callbackCritSect);
    _sending = false;
    return -1;
  }
  return 0;
}

// The flag falls first, so InsertExtraRTPPacket already refuses while the module stops. A module
// failure is recorded as a warning, yet the result is 0 and the channel counts as stopped.
int32_t Channel::StopSend() {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  {
    CriticalSectionScoped cs(&_callbackCritSect);
    if (!_sending) return 0;
    _sending = false;
  }
  // The counters are reset only if the status change succeeded, because || stops at the first -1.
  if (_rtpRtcpModule->SetSendingStatus(false) == -1 || _rtpRtcpModule->ResetSendDataCountersRTP() == -1) {
    SetLastError(kRtpRtcpModuleError, kTraceWarning, "StartSend() RTP/RTCP failed to stop sending");
  }
  return 0;
}

bool Channel::Sending() const { return _sending; }

bool Channel::ExternalTransport() const {
  CriticalSectionScoped cs(&_callbackCritSect);
  return _externalTransport;
}

// Moves the RTP clock over a frame that is not encoded, by the same step EncodeAndSend uses: 160
// for 10 ms at 16 kHz.
int32_t Channel::UpdateLocalTimeStamp() {
  _timeStamp += _audioFrame.samples_per_channel_;
  return 0;
}

// First step of the capture path. The channel works on its own copy, since file mixing, muting,
// hooks and tones in PrepareEncodeAndSend change the samples in place.
int32_t Channel::Demultiplex(const AudioFrame& audioFrame) {
  RELLIX_CHECK_AFFINITY(_captureThreadChecker);
  Trace::Add(kTraceStream, kTraceVoice, VoEId(_instanceId, _channelId), "Channel::Demultiplex()");
  CopyFrame(_audioFrame, audioFrame);
  _audioFrame.id_ = _channelId;
  return 0;
}

// The order decides what is heard: muting silences the microphone and a mixed-in file alike, while
// the external hook and the inband tone come later and still get through. The level is measured
// last, on what will be encoded. The error value is -1 cast to unsigned, 4294967295, so a caller
// cannot test for a negative result.
uint32_t Channel::PrepareEncodeAndSend(int mixingFrequency) {
  RELLIX_CHECK_AFFINITY(_captureThreadChecker);
  const int32_t traceId = VoEId(_instanceId, _channelId);
  if (_audioFrame.samples_per_channel_ == 0) {
    Trace::Add(kTraceWarning, kTraceVoice, traceId, "Channel::PrepareEncodeAndSend() invalid audio frame");
    return static_cast<uint32_t>(-1);
  }
  if (_files.PlayingAsMicrophone()) _files.MixOrReplaceAudioWithFile(_audioFrame, mixingFrequency);
  if (_mute) AudioFrameOperations::Mute(_audioFrame);
  _externalMedia.Process(kRecordingPerChannel, _audioFrame);
  if (_dtmf.InsertInbandTone(_audioFrame, _outputMixerPtr) == ChannelDtmf::Result::kToneFailed) {
    Trace::Add(kTraceWarning, kTraceVoice, traceId, "Channel::EncodeAndSend() inserting Dtmf failed");
  }
  if (_includeAudioLevelIndication && _rtpAudioProc) {
    // The processor is reconfigured only when the frame's format differs from its own, before
    // ProcessStream sees the frame. An error return here comes after the steps above have already
    // changed _audioFrame.
    if (_rtpAudioProc->sample_rate_hz() != _audioFrame.sample_rate_hz_ &&
        _rtpAudioProc->set_sample_rate_hz(_audioFrame.sample_rate_hz_) != AudioProcessing::kNoError) {
      Trace::Add(kTraceWarning, kTraceVoice, traceId, "Error setting AudioProcessing sample rate");
      return static_cast<uint32_t>(-1);
    }
    if (_rtpAudioProc->num_input_channels() != _audioFrame.num_channels_ &&
        _rtpAudioProc->set_num_channels(_audioFrame.num_channels_, _audioFrame.num_channels_) !=
            AudioProcessing::kNoError) {
      Trace::Add(kTraceWarning, kTraceVoice, traceId, "Error setting AudioProcessing channels");
      return static_cast<uint32_t>(-1);
    }
    _rtpAudioProc->ProcessStream(&_audioFrame);
  }
  return 0;
}

uint32_t Channel::EncodeAndSend() {
  RELLIX_CHECK_AFFINITY(_captureThreadChecker);
  const int32_t traceId = VoEId(_instanceId, _channelId);
  if (_audioFrame.samples_per_channel_ == 0) {
    Trace::Add(kTraceWarning, kTraceVoice, traceId, "Channel::EncodeAndSend() invalid audio frame");
    return static_cast<uint32_t>(-1);
  }
  _audioFrame.id_ = _channelId;
  // The channel's own clock replaces the timestamp that came with the captured frame.
  _audioFrame.timestamp_ = _timeStamp;
  if (_audioCodingModule.Add10MsData(_audioFrame) != 0) {
    Trace::Add(kTraceError, kTraceVoice, traceId, "Channel::EncodeAndSend() ACM encoding failed");
    return static_cast<uint32_t>(-1);
  }
  // Advances only after the coding module took the frame, so a refused frame uses up no time on
  // the clock. Unsigned arithmetic wraps at 2^32, as RTP timestamps do.
  _timeStamp += _audioFrame.samples_per_channel_;
  return static_cast<uint32_t>(_audioCodingModule.Process());
}

int32_t Channel::SendData(FrameType frameType, uint8_t payloadType, uint32_t timeStamp, const uint8_t* payloadData,
                          uint16_t payloadSize, const RTPFragmentationHeader* fragmentation) {
  Trace::Add(kTraceStream, kTraceVoice, VoEId(_instanceId, _channelId),
             "Channel::SendData(frameType=%u, payloadType=%u, timeStamp=%u, payloadSize=%u, fragmentation=0x%x)",
             frameType, payloadType, timeStamp, payloadSize, static_cast<unsigned>(fragmentation != nullptr));
  if (_includeAudioLevelIndication && _rtpAudioProc) {
    // Set ahead of SendOutgoingData so that this packet can carry it. A failure costs the level
    // indication but not the packet.
    if (_rtpRtcpModule->SetAudioLevel(static_cast<uint8_t>(_rtpAudioProc->level_estimator()->RMS())) != 0) {
      Trace::Add(kTraceWarning, kTraceVoice, VoEId(_instanceId, _channelId),
                 "Channel::SendData() failed to set audio level");
    }
  }
  if (_rtpRtcpModule->SendOutgoingData(frameType, static_cast<int8_t>(payloadType), timeStamp, -1, payloadData,
                                       payloadSize, fragmentation) == -1) {
    SetLastError(kRtpRtcpModuleError, kTraceWarning, "Channel::SendData() failed to send data to RTP/RTCP module");
    return -1;
  }
  // Remembered only for payloads the RTP module accepted; InsertExtraRTPPacket reuses both for its
  // own packet.
  _lastLocalTimeStamp = timeStamp;
  _lastPayloadType = static_cast<int8_t>(payloadType);
  return 0;
}

int32_t Channel::InFrameType(int16_t frameType) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(_instanceId, _channelId), "Channel::InFrameType(frameType=%d)",
             frameType);
  CriticalSectionScoped cs(&_callbackCritSect);
  _sendFrameType = frameType == kActiveNormalEncoded ? 1 : 0;
  return 0;
}

// Last stop of an RTP packet: patch the header if an extra packet is due, dump, encrypt, transmit.
// Returns the transport's non-negative result, or -1.
int Channel::SendPacket(int channel, const void* data, int len) {
  const int32_t traceId = VoEId(_instanceId, _channelId);
  Trace::Add(kTraceStream, kTraceVoice, traceId, "Channel::SendPacket(channel=%d, len=%d)", channel, len);
  Transport* transport = _transportPtr;
  if (transport == nullptr) {
    Trace::Add(kTraceError, kTraceVoice, traceId,
               "Channel::SendPacket() failed to send RTP packet due to invalid transport object");
    return -1;
  }
  // The const is cast away because byte 1 may be rewritten in place below, so the caller's buffer
  // has to be writable.
  uint8_t* bufferToSendPtr = static_cast<uint8_t*>(const_cast<void*>(data));
  int32_t bufferLength = len;
  // exchange reads and clears the flag in one step, so one request relabels one packet even if two
  // threads send at once.
  if (_insertExtraRTPPacket.exchange(false)) {
    // Byte 1 of the RTP header holds the marker in its top bit and the payload type in the lower
    // seven. Type 100 with the marker gives 0x80 + 0x64 = 0xE4.
    bufferToSendPtr[1] = static_cast<uint8_t>((_extraMarkerBit ? 0x80 : 0) + _extraPayloadType);
  }
  // Dumped before encryption, so the dump gets the plain packet, including a patched header. A
  // failed dump does not stop sending.
  if (!_rtpDumps.DumpOutgoing(bufferToSendPtr, bufferLength)) {
    Trace::Add(kTraceWarning, kTraceVoice, traceId, "Channel::SendPacket() RTP dump to output file failed");
  }
  // Starts at the plain packet, which is what goes out when encryption passes it through;
  // otherwise it ends up at the encrypted result.
  const uint8_t* encrypted = bufferToSendPtr;
  switch (_encryption.EncryptRtp(encrypted, bufferLength)) {
    case ChannelEncryption::Result::kPassedThrough:
    case ChannelEncryption::Result::kDone:
      break;
    // An over-long result is refused like an empty one: the plain packet
    // must not go out in its place.
    case ChannelEncryption::Result::kFailed:
    case ChannelEncryption::Result::kTooLong:
      SetLastError(kEncryptionFailed, kTraceError, "Channel::SendPacket() encryption failed");
      return -1;
  }
  bufferToSendPtr = const_cast<uint8_t*>(encrypted);
  if (_externalTransport) {
    // Under the lock the external transport cannot be swapped while in use.
    CriticalSectionScoped cs(&_callbackCritSect);
    // Read again under the lock: the transport may have been deregistered since the first read,
    // and null then counts as a failed send.
    Transport* external = _transportPtr;
    const int n = external ? external->SendPacket(channel, bufferToSendPtr, bufferLength) : -1;
    if (n < 0) {
      Trace::Add(kTraceError, kTraceVoice, traceId,
                 "Channel::SendPacket() RTP transmission using external transport failed");
      return -1;
    }
    return n;
  }
  const int n = transport->SendPacket(channel, bufferToSendPtr, bufferLength);
  if (n < 0) {
    Trace::Add(kTraceError, kTraceVoice, traceId, "Channel::SendPacket() RTP transmission using Ostra sockets failed");
    return -1;
  }
  return n;
}

// Follows SendPacket's path without the header patch: dump, RTCP encryption, transmit.
// Transmission failures are traced as debug info here, not as errors.
int Channel::SendRTCPPacket(int channel, const void* data, int len) {
  const int32_t traceId = VoEId(_instanceId, _channelId);
  Trace::Add(kTraceStream, kTraceVoice, traceId, "Channel::SendRTCPPacket(channel=%d, len=%d)", channel, len);
  Transport* transport = nullptr;
  {
    CriticalSectionScoped cs(&_callbackCritSect);
    // The lock covers this lookup only; it is released before the dump and the encryption, and
    // taken again for an external transport.
    transport = _transportPtr;
    if (transport == nullptr) {
      Trace::Add(kTraceError, kTraceVoice, traceId,
                 "Channel::SendRTCPPacket() failed to send RTCP packet due to invalid transport object");
      return -1;
    }
  }
  uint8_t* bufferToSendPtr = static_cast<uint8_t*>(const_cast<void*>(data));
  int32_t bufferLength = len;
  if (!_rtpDumps.DumpOutgoing(bufferToSendPtr, bufferLength)) {
    Trace::Add(kTraceWarning, kTraceVoice, traceId, "Channel::SendPacket() RTCP dump to output file failed");
  }
  const uint8_t* encrypted = bufferToSendPtr;
  switch (_encryption.EncryptRtcp(encrypted, bufferLength)) {
    case ChannelEncryption::Result::kPassedThrough:
    case ChannelEncryption::Result::kDone:
      break;
    case ChannelEncryption::Result::kFailed:
    case ChannelEncryption::Result::kTooLong:
      SetLastError(kEncryptionFailed, kTraceError, "Channel::SendRTCPPacket() encryption failed");
      return -1;
  }
  bufferToSendPtr = const_cast<uint8_t*>(encrypted);
  if (_externalTransport) {
    CriticalSectionScoped cs(&_callbackCritSect);
    Transport* external = _transportPtr;
    const int n = external ? external->SendRTCPPacket(channel, bufferToSendPtr, bufferLength) : -1;
    if (n < 0) {
      Trace::Add(kTraceDebugInfo, kTraceVoice, traceId,
                 "Channel::SendRTCPPacket() transmission using external transport failed");
      return -1;
    }
    return n;
  }
  const int n = transport->SendRTCPPacket(channel, bufferToSendPtr, bufferLength);
  if (n < 0) {
    Trace::Add(kTraceDebugInfo, kTraceVoice, traceId,
               "Channel::SendRTCPPacket() transmission using Ostra sockets failed");
    return -1;
  }
  return n;
}

// Sends the payload through the normal path and lets SendPacket relabel it. The RTP module is
// given the last payload type and timestamp, while the requested type and marker wait in fields
// until the packet reaches SendPacket.
int Channel::InsertExtraRTPPacket(unsigned char payloadType, bool markerBit, const char* payloadData,
                                  unsigned short payloadSize) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  // RTP has seven bits for the type; 128 or more would run into the marker bit.
  if (payloadType > 127) {
    SetLastError(kInvalidPlType, kTraceError, "InsertExtraRTPPacket() invalid payload type");
    return -1;
  }
  if (payloadData == nullptr) {
    SetLastError(kInvalidArgument, kTraceError, "InsertExtraRTPPacket() invalid payload data");
    return -1;
  }
  if (payloadSize > _rtpRtcpModule->MaxDataPayloadLength()) {
    SetLastError(kInvalidArgument, kTraceError, "InsertExtraRTPPacket() invalid payload size");
    return -1;
  }
  if (!_sending) {
    SetLastError(kNotSending, kTraceError, "InsertExtraRTPPacket() not sending");
    return -1;
  }
  _extraPayloadType = payloadType;
  _extraMarkerBit = markerBit;
  // Raised last: the two fields above are plain variables, and this atomic store makes them
  // visible to a thread whose exchange sees true.
  _insertExtraRTPPacket = true;
  if (_rtpRtcpModule->SendOutgoingData(kAudioFrameSpeech, _lastPayloadType, _lastLocalTimeStamp, -1,
                                       reinterpret_cast<const uint8_t*>(payloadData), payloadSize) != 0) {
    // Without this, a request that failed before reaching SendPacket would relabel the next
    // ordinary packet.
    _insertExtraRTPPacket = false;
    SetLastError(kRtpRtcpModuleError, kTraceError, "InsertExtraRTPPacket() failed to send extra RTP packet");
    return -1;
  }
  return 0;
}

}  // namespace voe
}  // namespace ostra
