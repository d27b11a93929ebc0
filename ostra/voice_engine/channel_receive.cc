// The channel's receive path, playout and receive-side notifications.
#include <strings.h>

#include <cstring>

#include "ostra/modules/audio_device/audio_device.h"
#include "ostra/modules/audio_processing/audio_processing.h"
#include "ostra/modules/utility/audio/audio_frame_operations.h"
#include "ostra/modules/utility/audio/file_player.h"
#include "ostra/modules/utility/audio/file_recorder.h"
#include "ostra/modules/utility/rtp_dump.h"
#include "ostra/system_wrappers/critical_section_wrapper.h"
#include "ostra/voice_engine/channel.h"
#include "ostra/voice_engine/output_mixer.h"
#include "ostra/voice_engine/statistics.h"
#include "ostra/voice_engine/voice_engine_defines.h"

namespace ostra {
namespace voe {

namespace {
// The RTP clock of a codec whose decoder runs at another rate.
int RtpClockRate(const CodecInst& codec, int frequency) {
  // G722 counts RTP time at 8000 Hz although its audio is sampled at 16000 Hz, and Opus counts it
  // at 48000 Hz whatever rate the decoder gives out. With the decoder's rate the time stamp
  // arithmetic would be off: 160 ticks of G722 are 20 ms, but would read as 10 ms at 16000 Hz.
  // Names match in either case; other codecs keep the rate passed in.
  if (!strcasecmp(codec.plname, "G722")) return 8000;
  if (!strcasecmp(codec.plname, "opus")) return 48000;
  return frequency;
}
}  // namespace

// Joins the mixer before setting _playing, so a refused join leaves the channel stopped and the
// call can be repeated. A call while already playing returns 0 and leaves the mixer alone. Under
// external mixing there is no join, because the frames are pulled from GetAudioFrame by another
// party.
int32_t Channel::StartPlayout() {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  if (_playing) return 0;
  // Whichever playout thread mixes this channel from now on binds its half
  // at its first frame (the device starts after its first playing channel).
  _playoutThreadChecker.detach();
  if (!_externalMixing) {
    if (_outputMixerPtr == nullptr || _outputMixerPtr->SetMixabilityStatus(*this, true) != 0) {
      SetLastError(kAudioConfMixModuleError, kTraceError, "StartPlayout() failed to add participant to mixer");
      return -1;
    }
  }
  // From here on OnReceivedPayloadData passes payloads to the audio coding module instead of
  // counting them as discarded.
  _playing = true;
  // The mixer can be null here only under external mixing, since the branch above has already
  // returned otherwise. The step is then skipped, not treated as an error.
  if (_files.PlayingLocally() && _outputMixerPtr && _outputMixerPtr->SetAnonymousMixabilityStatus(*this, true) != 0) {
    SetLastError(kAudioConfMixModuleError, kTraceError, "StartPlayingFile() failed to add participant as file to mixer");
    return -1;
  }
  return 0;
}

// Leaves the mixer before clearing _playing, so a failure keeps the channel marked as playing and
// the stop can be tried again. It tests the same _externalMixing flag as StartPlayout, which is
// why the flag must not change between the two.
int32_t Channel::StopPlayout() {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  if (!_playing) return 0;
  if (!_externalMixing) {
    if (_outputMixerPtr == nullptr || _outputMixerPtr->SetMixabilityStatus(*this, false) != 0) {
      SetLastError(kAudioConfMixModuleError, kTraceError, "StopPlayout() failed to remove participant from mixer");
      return -1;
    }
  }
  _playing = false;
  // Without this the level of the last frame handed out would stay readable after playout has
  // ended.
  _outputAudioLevel.Clear();
  return 0;
}

// With an external transport there are no sockets to start: packets arrive through
// ReceivedRTPPacket and ReceivedRTCPPacket, and the call sets the flag and resets the count.
// Otherwise the local receiver must have been set up first, and a failure returns with _receiving
// still false.
int32_t Channel::StartReceiving() {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  if (_receiving) return 0;
  if (!_externalTransport) {
    if (!_socketTransportModule.ReceiveSocketsInitialized()) {
      SetLastError(kSocketsNotInitialized, kTraceError, "StartReceive() must set local receiver first");
      return -1;
    }
    if (_socketTransportModule.StartReceiving(KNumberOfSocketBuffers) != 0) {
      SetLastError(kSocketTransportModuleError, kTraceError, "StartReceiving() failed to start receiving");
      return -1;
    }
  }
  _receiving = true;
  // GetRTPStatistics thus reports discards since the latest start. A packet counts as discarded
  // when it arrives while the channel is not playing, so the number grows if receiving starts well
  // ahead of StartPlayout.
  _receiveTiming.ResetDiscardedPackets();
  return 0;
}

// Sockets that were not initialised are passed over without an error. If stopping them fails, the
// method returns with _receiving still set and the RTP module's settings untouched, so the call
// can be repeated.
int32_t Channel::StopReceiving() {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  if (!_receiving) return 0;
  if (!_externalTransport && _socketTransportModule.ReceiveSocketsInitialized()) {
    if (_socketTransportModule.StopReceiving() != 0) {
      SetLastError(kSocketTransportModuleError, kTraceError, "StopReceiving() failed to stop receiving.");
      return -1;
    }
  }
  // A failure here is recorded as a warning and does not keep the channel from stopping.
  if (_rtpRtcpModule->SetTelephoneEventForwardToDecoder(true) != 0) {
    SetLastError(kInvalidOperation, kTraceWarning, "StopReceiving() failed to restore telephone-event status.");
  }
  // Registers the codec table with the RTP module again while _receiving is still set.
  // SetRecPayloadType refuses changes until that flag falls, so a caller's own payload types can
  // be set once this method has returned.
  RegisterReceiveCodecsToRTPModule();
  _receiving = false;
  return 0;
}

// Refused while playing because StartPlayout and StopPlayout both consult the flag. Switching it
// on in between would make StopPlayout skip the removal and leave the channel in the mixer;
// switching it off would make StopPlayout remove a participant that was not added.
int Channel::SetExternalMixing(bool enabled) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  if (_playing) {
    SetLastError(kInvalidOperation, kTraceError,
                 "Channel::SetExternalMixing() external mixing cannot be changed while playing.");
    return -1;
  }
  _externalMixing = enabled;
  // An external mixer asks for frames on a thread of its own.
  _playoutThreadChecker.detach();
  return 0;
}

// Way in for packets that an external transport delivers. The sender is not known here, so the
// loopback address and port 0 are passed; IncomingRTPPacket uses them in its trace and nowhere
// else. The result is 0 whatever becomes of the packet.
int32_t Channel::ReceivedRTPPacket(const int8_t* data, int32_t length) {
  Trace::Add(kTraceStream, kTraceVoice, VoEId(_instanceId, _channelId), "Channel::ReceivedRTPPacket()");
  IncomingRTPPacket(data, length, "127.0.0.1", 0);
  return 0;
}

int32_t Channel::ReceivedRTCPPacket(const int8_t* data, int32_t length) {
  Trace::Add(kTraceStream, kTraceVoice, VoEId(_instanceId, _channelId), "Channel::ReceivedRTCPPacket()");
  IncomingRTCPPacket(data, length, "127.0.0.1", 0);
  return 0;
}

// Works out the RTP time stamp of the sound leaving the device now: the stamp the audio coding
// module has reached, less the audio still waiting in the device. If either reading fails, the
// method returns early and the stamp stored earlier stays in place.
void Channel::UpdatePlayoutTimestamp(bool rtcp) {
  const int32_t traceId = VoEId(_instanceId, _channelId);
  uint32_t playoutTimestamp = 0;
  if (_audioCodingModule.PlayoutTimestamp(playoutTimestamp) == -1) {
    Trace::Add(kTraceWarning, kTraceVoice, traceId,
               "Channel::GetPlayoutTimeStamp() failed to read playout timestamp from the ACM");
    return;
  }
  uint16_t delayMS = 0;
  if (_audioDeviceModulePtr == nullptr || _audioDeviceModulePtr->PlayoutDelay(&delayMS) == -1) {
    Trace::Add(kTraceWarning, kTraceVoice, traceId,
               "Channel::GetPlayoutTimeStamp() failed to read playout delay from the ADM");
    return;
  }
  CodecInst currRecCodec;
  // The playout rate is the fallback for when the module can't name a receive codec.
  int32_t playoutFrequency = _audioCodingModule.PlayoutFrequency();
  if (_audioCodingModule.ReceiveCodec(currRecCodec) == 0) playoutFrequency = RtpClockRate(currRecCodec, playoutFrequency);
  // Turns the device delay from ms into RTP ticks. A delay of 50 ms takes off 50 * 48 = 2400 ticks
  // at 48000 Hz, and 400 for G722, whose clock is 8000 Hz. The subtraction is unsigned, so it
  // wraps around zero just as RTP time stamps do.
  playoutTimestamp -= static_cast<uint32_t>(delayMS * (playoutFrequency / 1000));
  Trace::Add(kTraceStream, kTraceVoice, traceId, "Channel::GetPlayoutTimeStamp() => playoutTimestamp = %lu",
             static_cast<unsigned long>(playoutTimestamp));
  // The two stamps serve different readers: the RTP one is the reference for the average delay,
  // the RTCP one is what GetRemoteRTCPData returns.
  _receiveTiming.SetPlayoutTimestamp(rtcp ? ChannelReceiveTiming::Stream::kRtcp : ChannelReceiveTiming::Stream::kRtp,
                                     playoutTimestamp);
}

// Takes a packet through a fixed sequence: note the playout time, decrypt, dump, then pass to the
// RTP module, which hands the payload back through OnReceivedPayloadData. A packet that can't be
// decrypted stops before the dump, so the dump file holds nothing the RTP module was not also
// offered.
void Channel::IncomingRTPPacket(const int8_t* incomingRtpPacket, const int32_t rtpPacketLength, const char* fromIP,
                                const uint16_t fromPort) {
  const int32_t traceId = VoEId(_instanceId, _channelId);
  Trace::Add(kTraceStream, kTraceVoice, traceId,
             "Channel::IncomingRTPPacket(rtpPacketLength=%d, fromIP=%s, fromPort=%u)", rtpPacketLength, fromIP,
             fromPort);
  // Has to come before the RTP module sees the packet, because the delay computed in
  // OnReceivedPayloadData is measured against this stamp. Done later, the delay would be taken
  // against the stamp of the packet before.
  UpdatePlayoutTimestamp(false);
  // The steps after decryption read the packet through these two variables, not through the
  // parameters, so that they see the decrypted bytes and their length.
  const uint8_t* rtpBufferPtr = reinterpret_cast<const uint8_t*>(incomingRtpPacket);
  int32_t rtpBufferLength = rtpPacketLength;
  switch (_encryption.DecryptRtp(rtpBufferPtr, rtpBufferLength)) {
    case ChannelEncryption::Result::kPassedThrough:
    case ChannelEncryption::Result::kDone:
      break;
    // The scratch buffer holds 1500 bytes: longer packets, and longer
    // results, are not handed on.
    case ChannelEncryption::Result::kTooLong:
      return;
    case ChannelEncryption::Result::kFailed:
      SetLastError(kDecryptionFailed, kTraceError, "Channel::IncomingRTPPacket() decryption failed");
      return;
  }
  // Dumping is a side task: if it fails, a warning is traced and the packet is still processed.
  if (!_rtpDumps.DumpIncoming(rtpBufferPtr, rtpBufferLength)) {
    Trace::Add(kTraceWarning, kTraceVoice, traceId, "Channel::SendPacket() RTP dump to input file failed");
  }
  if (_rtpRtcpModule->IncomingPacket(rtpBufferPtr, static_cast<uint16_t>(rtpBufferLength)) == -1) {
    SetLastError(kSocketTransportModuleError, kTraceWarning, "Channel::IncomingRTPPacket() RTP packet is invalid");
  }
}

// The RTCP twin of IncomingRTPPacket, with the same order of steps. The playout stamp goes to the
// RTCP slot, so control packets do not disturb the reference used for the average delay.
void Channel::IncomingRTCPPacket(const int8_t* incomingRtcpPacket, const int32_t rtcpPacketLength,
                                 const char* fromIP, const uint16_t fromPort) {
  const int32_t traceId = VoEId(_instanceId, _channelId);
  Trace::Add(kTraceStream, kTraceVoice, traceId,
             "Channel::IncomingRTCPPacket(rtcpPacketLength=%d, fromIP=%s, fromPort=%u)", rtcpPacketLength, fromIP,
             fromPort);
  UpdatePlayoutTimestamp(true);
  const uint8_t* rtcpBufferPtr = reinterpret_cast<const uint8_t*>(incomingRtcpPacket);
  int32_t rtcpBufferLength = rtcpPacketLength;
  switch (_encryption.DecryptRtcp(rtcpBufferPtr, rtcpBufferLength)) {
    case ChannelEncryption::Result::kPassedThrough:
    case ChannelEncryption::Result::kDone:
      break;
    case ChannelEncryption::Result::kTooLong:
      return;
    case ChannelEncryption::Result::kFailed:
      SetLastError(kDecryptionFailed, kTraceError, "Channel::IncomingRTCPPacket() decryption failed");
      return;
  }
  if (!_rtpDumps.DumpIncoming(rtcpBufferPtr, rtcpBufferLength)) {
    Trace::Add(kTraceWarning, kTraceVoice, traceId, "Channel::SendPacket() RTCP dump to input file failed");
  }
  if (_rtpRtcpModule->IncomingPacket(rtcpBufferPtr, static_cast<uint16_t>(rtcpBufferLength)) == -1) {
    SetLastError(kSocketTransportModuleError, kTraceWarning, "Channel::IncomingRTPPacket() RTCP packet is invalid");
  }
}

// Receives the payload of a parsed RTP packet and feeds it to the audio coding module, from which
// GetAudioFrame later draws 10 ms of sound at a time.
int32_t Channel::OnReceivedPayloadData(const uint8_t* payloadData, uint16_t payloadSize,
                                       const OstraRTPHeader* rtpHeader) {
  const int32_t traceId = VoEId(_instanceId, _channelId);
  Trace::Add(kTraceStream, kTraceVoice, traceId,
             "Channel::OnReceivedPayloadData(payloadSize=%d, payloadType=%u, audioChannel=%u)", payloadSize,
             rtpHeader->header.payloadType, rtpHeader->audio.channel);
  // Set ahead of the _playing test, so the last remote time stamp follows the stream even while
  // its payloads are being discarded.
  _receiveTiming.SetLastRemoteTimeStamp(rtpHeader->header.timestamp);
  // A payload dropped for lack of playout is not an error: it is counted and reported as 0.
  // Storing it would fill the module with sound that nobody draws out.
  if (!_playing) {
    Trace::Add(kTraceStream, kTraceVoice, traceId, "received packet is discarded since playing is not activated");
    _receiveTiming.CountDiscardedPacket();
    return 0;
  }
  if (_audioCodingModule.IncomingPacket(payloadData, payloadSize, *rtpHeader) != 0) {
    SetLastError(kAudioCodingModuleError, kTraceWarning,
                 "Channel::OnReceivedPayloadData() unable to push data to the ACM");
    return -1;
  }
  // Reached just for payloads the module has accepted. The result is ignored on purpose, since an
  // unsupported clock rate spoils the statistics but not the audio.
  UpdatePacketDelay(rtpHeader->header.timestamp, rtpHeader->header.sequenceNumber);
  return 0;
}

// Finds the RTP clock rate and leaves the arithmetic to _receiveTiming. The rate comes from the
// receive codec where one is known, because for G722 and Opus the decoder's rate would give wrong
// milliseconds; otherwise the module's receive frequency is used as it is.
int32_t Channel::UpdatePacketDelay(uint32_t timestamp, uint16_t sequenceNumber) {
  const int32_t traceId = VoEId(_instanceId, _channelId);
  Trace::Add(kTraceStream, kTraceVoice, traceId, "Channel::UpdatePacketDelay(timestamp=%lu, sequenceNumber=%u)",
             static_cast<unsigned long>(timestamp), sequenceNumber);
  CodecInst currRecCodec;
  int32_t rtpReceiveFrequency = _audioCodingModule.ReceiveFrequency();
  if (_audioCodingModule.ReceiveCodec(currRecCodec) == 0) {
    rtpReceiveFrequency = RtpClockRate(currRecCodec, rtpReceiveFrequency);
  }
  if (_receiveTiming.UpdatePacketDelay(timestamp, sequenceNumber, rtpReceiveFrequency) ==
      ChannelReceiveTiming::Result::kInvalidRate) {
    Trace::Add(kTraceWarning, kTraceVoice, traceId, "Channel::UpdatePacketDelay() invalid sample rate");
    return -1;
  }
  return 0;
}

// Builds a codec description from what the RTP module knows about a payload type and registers it
// with the audio coding module, so that payloads of that type can be decoded. Returns -1 if the
// registration is refused.
int32_t Channel::OnInitializeDecoder(int32_t id, int8_t payloadType, const char payloadName[32], int frequency,
                                     uint8_t channels, uint32_t rate) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(_instanceId, _channelId),
             "Channel::OnInitializeDecoder(id=%d, payloadType=%d, payloadName=%s, frequency=%u, channels=%u, "
             "rate=%u)",
             id, payloadType, payloadName, frequency, channels, rate);
  CodecInst receiveCodec;
  CodecInst dummyCodec;
  receiveCodec.pltype = payloadType;
  receiveCodec.plfreq = frequency;
  receiveCodec.channels = channels;
  receiveCodec.rate = static_cast<int>(rate);
  std::strncpy(receiveCodec.plname, payloadName, sizeof(receiveCodec.plname) - 1);
  // The callback's parameters carry no packet size, so it is looked up by name, frequency and
  // channels in the module's own codec table. Nothing else is taken from dummyCodec.
  AudioCodingModule::Codec(payloadName, dummyCodec, frequency, channels);
  receiveCodec.pacsize = dummyCodec.pacsize;
  if (_audioCodingModule.RegisterReceiveCodec(receiveCodec) == -1) {
    Trace::Add(kTraceWarning, kTraceVoice, VoEId(_instanceId, _channelId),
               "Channel::OnInitializeDecoder() invalid codec (pt=%d, name=%s) received - 1", payloadType,
               payloadName);
    if (_engineStatisticsPtr) _engineStatisticsPtr->SetLastError(kAudioCodingModuleError);
    return -1;
  }
  return 0;
}

// Reports that packets have stopped coming. The timed-out flag is set together with the callback,
// so that OnReceivedPacket can later announce the restart; without an observer neither happens.
// The callback runs with the lock held and must not wait for a thread that needs it.
void Channel::OnPacketTimeout(int32_t id) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(_instanceId, _channelId), "Channel::OnPacketTimeout(id=%d)", id);
  if (_callbackCritSectPtr == nullptr) return;
  CriticalSectionScoped cs(_callbackCritSectPtr);
  // With an external transport the channel may be fed without StartReceiving having been called,
  // so _receiving alone would hide the timeout.
  if (_voiceEngineObserverPtr && (_receiving || _externalTransport)) {
    _connection.SetTimedOut(true);
    Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(_instanceId, _channelId),
               "Channel::OnPacketTimeout() => CallbackOnError(VE_RECEIVE_PACKET_TIMEOUT)");
    _voiceEngineObserverPtr->CallbackOnError(VoEChannelId(id), kReceivePacketTimeout);
  }
}

// Announces the end of a timeout once: clearing the flag makes later packets pass without a
// callback, until OnPacketTimeout sets it again. RTCP packets do not count, since they can keep
// arriving while the media has stopped.
void Channel::OnReceivedPacket(int32_t id, RtpRtcpPacketType packetType) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(_instanceId, _channelId),
             "Channel::OnReceivedPacket(id=%d, packetType=%d)", id, packetType);
  // The flag is tested before the lock is taken, so packets in normal flow do not contend for it.
  if (_connection.TimedOut() && packetType == kPacketRtp && _callbackCritSectPtr) {
    CriticalSectionScoped cs(_callbackCritSectPtr);
    if (_voiceEngineObserverPtr) {
      _connection.SetTimedOut(false);
      Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(_instanceId, _channelId),
                 "Channel::OnPacketTimeout() => CallbackOnError(VE_PACKET_RECEIPT_RESTARTED)");
      _voiceEngineObserverPtr->CallbackOnError(VoEChannelId(id), kPacketReceiptRestarted);
    }
  }
}

// Turns the RTP module's periodic verdict into a plain alive or dead for the connection observer.
// With no observer registered, the verdict is dropped and not counted.
void Channel::OnPeriodicDeadOrAlive(int32_t id, RTPAliveType alive) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(_instanceId, _channelId),
             "Channel::OnPeriodicDeadOrAlive(id=%d, alive=%d)", id, alive);
  if (!_connection.IsRegistered()) return;
  bool isAlive = true;
  // A clear "dead" is taken as it is. "No RTP" alone is not enough, as the sender may merely be
  // silent: it counts as dead if the channel is playing and the last frame was kPLCCNG, the type
  // GetAudioFrame stored. While not playing, no frames are drawn and that type is stale, so the
  // channel is reported alive.
  if (alive == kRtpDead) {
    isAlive = false;
  } else if (alive == kRtpNoRtp && _playing && _outputSpeechType == AudioFrame::kPLCCNG) {
    isAlive = false;
  }
  _connection.Report(VoEChannelId(id), isAlive);
}

// A new SSRC means a new stream, so the receive counters and statistics start afresh and don't mix
// two sources. That happens with or without an observer.
void Channel::OnIncomingSSRCChanged(int32_t id, uint32_t SSRC) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(_instanceId, _channelId),
             "Channel::OnIncomingSSRCChanged(id=%d, SSRC=%d)", id, SSRC);
  _rtpRtcpModule->ResetReceiveDataCountersRTP();
  _rtpRtcpModule->ResetStatisticsRTP();
  // The flag gives a cheap exit without the lock. The pointer is tested again under the lock,
  // because it is the pointer that gets called.
  if (_rtpObserver) {
    CriticalSectionScoped cs(&_callbackCritSect);
    if (_rtpObserverPtr) _rtpObserverPtr->OnIncomingSSRCChanged(VoEChannelId(id), SSRC);
  }
}

// Passes a contributing source on to the observer, with added telling arrival from departure.
// Unlike an SSRC change it leaves the statistics alone, since the stream itself is the same.
void Channel::OnIncomingCSRCChanged(int32_t id, uint32_t CSRC, bool added) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(_instanceId, _channelId),
             "Channel::OnIncomingCSRCChanged(id=%d, CSRC=%d, added=%d)", id, CSRC, added);
  if (_rtpObserver) {
    CriticalSectionScoped cs(&_callbackCritSect);
    if (_rtpObserverPtr) _rtpObserverPtr->OnIncomingCSRCChanged(VoEChannelId(id), CSRC, added);
  }
}

// The observer takes the data before the length, the reverse of this method's own order, so keep
// that in mind when changing either signature.
void Channel::OnApplicationDataReceived(int32_t id, uint8_t subType, uint32_t name, uint16_t length,
                                        const uint8_t* data) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(_instanceId, _channelId),
             "Channel::OnApplicationDataReceived(id=%d, subType=%u, name=%u, length=%u)", id, subType, name, length);
  if (_rtcpObserver) {
    CriticalSectionScoped cs(&_callbackCritSect);
    if (_rtcpObserverPtr) _rtcpObserverPtr->OnApplicationDataReceived(VoEChannelId(id), subType, name, data, length);
  }
}

// Calls the observer under the callback lock and uses the channel's own id, as the decision is
// about this channel's received audio. Returns 0 with or without an observer.
int32_t Channel::OnRxVadDetected(int vadDecision) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(_instanceId, _channelId),
             "Channel::OnRxVadDetected(vadDecision=%d)", vadDecision);
  CriticalSectionScoped cs(&_callbackCritSect);
  if (_rxVadObserverPtr) _rxVadObserverPtr->OnRxVad(_channelId, vadDecision);
  return 0;
}

// Tells the observer about changes between speech and silence, not about every 10 ms frame.
// Anything other than kVadActive counts as 0.
void Channel::UpdateRxVadDetection(AudioFrame& audioFrame) {
  const int vadDecision = audioFrame.vad_activity_ == AudioFrame::kVadActive ? 1 : 0;
  // The old decision is updated only when an observer was there to be told. It therefore holds the
  // last value reported, and an observer registered later hears of the first frame that differs
  // from it.
  if (vadDecision != _oldVadDecision && _rxVadObserverPtr) {
    OnRxVadDetected(vadDecision);
    _oldVadDecision = vadDecision;
  }
  Trace::Add(kTraceStream, kTraceVoice, VoEId(_instanceId, _channelId),
             "Channel::UpdateRxVadDetection() => vadDecision=%d", vadDecision);
}

// Runs the received frame through the audio processing module in place. Rate and channel count are
// set anew for each frame because both can change during a call. Failures are traced and the
// result is still 0, so the frame goes on to playout.
int Channel::ApmProcessRx(AudioFrame& frame) {
  const int32_t traceId = VoEId(_instanceId, _channelId);
  AudioProcessing* apm = _rxAudioProcessingModulePtr;
  if (apm->set_sample_rate_hz(frame.sample_rate_hz_) != 0) {
    Trace::Add(kTraceError, kTraceVoice, traceId, "set_sample_rate_hz failed: frame.sample_rate_hz_=%d",
               frame.sample_rate_hz_);
  }
  // Input and output get the same count, since the result is written back into the same frame.
  if (apm->set_num_channels(frame.num_channels_, frame.num_channels_) != 0) {
    Trace::Add(kTraceError, kTraceVoice, traceId, "set_num_channels failed: frame.num_channels_=%d",
               frame.num_channels_);
  }
  if (apm->ProcessStream(&frame) != 0) Trace::Add(kTraceError, kTraceVoice, traceId, "ProcessStream failed");
  return 0;
}

// Produces the next 10 ms of this channel's sound: decode, process, scale, pan, mix in a file,
// mute, then hand to external media, recording and level meter. The order decides what each step
// affects, so moving a step changes what is heard, recorded or measured.
int32_t Channel::GetAudioFrame(const int32_t id, AudioFrame& audioFrame) {
  RELLIX_CHECK_AFFINITY(_playoutThreadChecker);
  const int32_t traceId = VoEId(_instanceId, _channelId);
  Trace::Add(kTraceStream, kTraceVoice, traceId, "Channel::GetAudioFrame(id=%d)", id);
  // The caller states the wanted rate in audioFrame.sample_rate_hz_ before the call. On failure
  // none of the later steps run, so the meter and the recording do not see a bad frame.
  if (_audioCodingModule.PlayoutData10Ms(audioFrame.sample_rate_hz_, audioFrame) == -1) {
    Trace::Add(kTraceError, kTraceVoice, traceId, "Channel::GetAudioFrame() PlayoutData10Ms() failed!");
    return -1;
  }
  // Uses the voice activity mark that came with the decoded frame, ahead of the processing and
  // scaling below.
  if (_RxVadDetection) UpdateRxVadDetection(audioFrame);
  audioFrame.id_ = VoEChannelId(audioFrame.id_);
  // Kept for OnPeriodicDeadOrAlive, which uses it to tell a silent sender from a lost one.
  _outputSpeechType = audioFrame.speech_type_;
  if (_rxApmIsEnabled) ApmProcessRx(audioFrame);

  // Copied once so that the test and the scaling use the same value even if the gain is changed
  // meanwhile. Gains from 0.99 to 1.01 count as 1 and skip the work.
  const float outputGain = _outputGain;
  if (outputGain < 0.99f || outputGain > 1.01f) AudioFrameOperations::ScaleWithSat(outputGain, audioFrame);

  const float left = _panLeft;
  const float right = _panRight;
  // Panning needs two channels, so a mono frame is made stereo first. With left 1.0 and right 0.5,
  // a mono sample of 1000 becomes 1000 on the left and 500 on the right. With both at 1.0 the
  // frame keeps its channel count.
  if (left != 1.0f || right != 1.0f) {
    if (audioFrame.num_channels_ == 1) AudioFrameOperations::MonoToStereo(&audioFrame);
    AudioFrameOperations::Scale(left, right, audioFrame);
  }
  // Mixed in after gain and pan, so those two settings do not alter the file's sound.
  if (_files.PlayingLocally()) _files.MixAudioWithFile(audioFrame, audioFrame.sample_rate_hz_);
  // Hold silences the file as well as the remote voice. The decoder has still been drawn from, so
  // its stream moves on during the hold.
  if (_outputIsOnHold) AudioFrameOperations::Mute(audioFrame);
  _externalMedia.Process(kPlaybackPerChannel, audioFrame);
  _files.RecordPlayout(audioFrame);
  // Comes last, so the meter shows what is played out: a held channel reads as silent even while
  // the remote side talks.
  _outputAudioLevel.ComputeLevel(audioFrame);
  return 0;
}

// Tells the mixer's side which sample rate loses nothing from this channel. The larger of the
// receive and playout frequencies is the starting point, for example 16000 out of 8000 and 16000,
// and the files in use are then asked with that value.
int32_t Channel::NeededFrequency(const int32_t id) {
  RELLIX_CHECK_AFFINITY(_playoutThreadChecker);
  Trace::Add(kTraceStream, kTraceVoice, VoEId(_instanceId, _channelId), "Channel::NeededFrequency(id=%d)", id);
  int highestNeeded = 0;
  const int receiveFrequency = _audioCodingModule.ReceiveFrequency();
  const int playoutFrequency = _audioCodingModule.PlayoutFrequency();
  highestNeeded = receiveFrequency > playoutFrequency ? receiveFrequency : playoutFrequency;
  return _files.HighestNeededFrequency(highestNeeded);
}

// Offers each codec of the audio coding module's table to the RTP module. A codec that fails is
// traced and passed over, so one refusal does not cost the others their registration, and the
// result is 0 in any case.
int Channel::RegisterReceiveCodecsToRTPModule() {
  CodecInst codec;
  const uint8_t nSupportedCodecs = AudioCodingModule::NumberOfCodecs();
  for (int idx = 0; idx < nSupportedCodecs; ++idx) {
    if (AudioCodingModule::Codec(static_cast<uint8_t>(idx), codec) == -1 ||
        _rtpRtcpModule->RegisterReceivePayload(codec) == -1) {
      Trace::Add(kTraceWarning, kTraceVoice, VoEId(_instanceId, _channelId),
                 "Channel::RegisterReceiveCodecsToRTPModule() unable to register %s (%d/%d/%d/%d) to RTP/RTCP "
                 "receiver",
                 codec.plname, codec.pltype, codec.plfreq, codec.channels, codec.rate);
    } else {
      Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(_instanceId, _channelId),
                 "Channel::RegisterReceiveCodecsToRTPModule() %s (%d/%d/%d/%d) has been added to the RTP/RTCP "
                 "receiver",
                 codec.plname, codec.pltype, codec.plfreq, codec.channels, codec.rate);
    }
  }
  return 0;
}

// Binds a codec to a payload type on the receive side, or removes the binding when pltype is -1.
// Both the RTP module and the audio coding module have to know the type: the first to recognise
// packets, the second to decode them. Refused while playing or receiving, when packets may be in
// flight.
int32_t Channel::SetRecPayloadType(const CodecInst& codec) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  if (_playing) {
    SetLastError(kAlreadyPlaying, kTraceError, "SetRecPayloadType() unable to set PT while playing");
    return -1;
  }
  if (_receiving) {
    SetLastError(kAlreadyListening, kTraceError, "SetRecPayloadType() unable to set PT while listening");
    return -1;
  }
  if (codec.pltype == -1) {
    // A copy, since codec is const. The caller gives no payload type on removal, so the one in use
    // is looked up from the rest of the description.
    CodecInst rxCodec = codec;
    int8_t pltype = -1;
    // As an int8_t, 255 becomes -1. The calls below are still made with that value, so their
    // results decide whether the removal fails.
    if (_rtpRtcpModule->ReceivePayloadType(rxCodec, &pltype) != 0) pltype = static_cast<int8_t>(255);
    rxCodec.pltype = pltype;
    if (_rtpRtcpModule->DeRegisterReceivePayload(pltype) != 0) {
      SetLastError(kRtpRtcpModuleError, kTraceError, "SetRecPayloadType() RTP/RTCP-module deregistration failed");
      return -1;
    }
    if (_audioCodingModule.UnregisterReceiveCodec(pltype) != 0) {
      SetLastError(kAudioCodingModuleError, kTraceError, "SetRecPayloadType() ACM deregistration failed - 1");
      return -1;
    }
    return 0;
  }
  // A refusal may come from an earlier binding of the same payload type. That is removed and the
  // registration tried once more; a second refusal is final.
  if (_rtpRtcpModule->RegisterReceivePayload(codec) != 0) {
    _rtpRtcpModule->DeRegisterReceivePayload(static_cast<int8_t>(codec.pltype));
    if (_rtpRtcpModule->RegisterReceivePayload(codec) != 0) {
      SetLastError(kRtpRtcpModuleError, kTraceError, "SetRecPayloadType() RTP/RTCP-module registration failed");
      return -1;
    }
  }
  // The same register, remove and retry sequence for the audio coding module.
  if (_audioCodingModule.RegisterReceiveCodec(codec) != 0) {
    _audioCodingModule.UnregisterReceiveCodec(static_cast<int16_t>(codec.pltype));
    if (_audioCodingModule.RegisterReceiveCodec(codec) != 0) {
      SetLastError(kAudioCodingModuleError, kTraceError, "SetRecPayloadType() ACM registration failed - 1");
      return -1;
    }
  }
  return 0;
}

// The caller fills in codec to say which one is meant, and pltype is written on success. On
// failure codec stays as it was passed in.
int32_t Channel::GetRecPayloadType(CodecInst& codec) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  int8_t payloadType = -1;
  if (_rtpRtcpModule->ReceivePayloadType(codec, &payloadType) != 0) {
    SetLastError(kRtpRtcpModuleError, kTraceWarning, "GetRecPayloadType() failed to retrieve RX payload type");
    return -1;
  }
  codec.pltype = payloadType;
  Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(_instanceId, _channelId),
             "Channel::GetRecPayloadType() => pltype=%u", codec.pltype);
  return 0;
}

}  // namespace voe
}  // namespace ostra
