// A single voice channel, carrying one RTP stream in each direction plus
// the matching RTCP.
//
// Threads: API methods are called from the engine's driving thread (the
// call's signaling thread). Demultiplex, PrepareEncodeAndSend and
// EncodeAndSend run on the capture thread. GetAudioFrame and NeededFrequency
// run on the playout thread. Each of the three halves is checked in Debug
// builds: the API half binds to the thread of its first call, the capture
// and playout halves to the device thread of their first frame after
// StartSend and StartPlayout (or SetExternalMixing).
// Outgoing RTCP and RTP/RTCP feedback are handled on the module process
// thread. Incoming packets are delivered on the transport's own thread.
//
// Parts of their own, each with its lock or thread stated in its header:
// the file players and recorder (ChannelFilePlayers, under its file lock),
// the external encryption (ChannelEncryption), the external-media hooks
// (ChannelExternalMedia) and the connection observation
// (ChannelConnectionObservation), all three over the channel's callback
// lock; the receive timing (ChannelReceiveTiming, its own mutex); DTMF
// (ChannelDtmf); the RTP dumps (ChannelRtpDumps).
//
// Locking: the callback lock protects the transport, the parts above that
// share it, the RTP, RTCP and receive-VAD observers and the sending flag.
// State written by the API but read by audio threads (mute, hold, pan,
// scaling, sending, receiving, playing) is kept in atomics.
#pragma once

#include <atomic>
#include <cstdint>

#include "Platform/Dispatch/Affinity.h"
#include "ostra/modules/audio_coding/audio_coding_module.h"
#include "ostra/modules/audio_conference_mixer/audio_conference_mixer.h"
#include "ostra/modules/media_file/media_file_defines.h"
#include "ostra/modules/rtp_rtcp/interface/rtp_rtcp.h"
#include "ostra/modules/udp_transport/udp_transport.h"
#include "ostra/system_wrappers/file_wrapper.h"
#include "ostra/system_wrappers/trace.h"
#include "ostra/voice_engine/audio_level.h"
#include "ostra/voice_engine/channel_connection_observation.h"
#include "ostra/voice_engine/channel_dtmf.h"
#include "ostra/voice_engine/channel_encryption.h"
#include "ostra/voice_engine/channel_external_media.h"
#include "ostra/voice_engine/channel_file_players.h"
#include "ostra/voice_engine/channel_receive_timing.h"
#include "ostra/voice_engine/channel_rtp_dumps.h"
#include "ostra/voice_engine/voe_interfaces.h"

namespace ostra {

class AudioDeviceModule;
class AudioProcessing;
class CriticalSectionWrapper;
class OutputMixer;
class ProcessThread;
class Statistics;
class TransmitMixer;

namespace voe {

// One object plays nine callback roles. The constructor hands it to the RTP/RTCP module for five
// of them, and Init gives it to the audio coding module for two more. Setup goes CreateChannel,
// SetEngineInformation, Init, and other API calls follow. Captured audio leaves through
// Demultiplex, PrepareEncodeAndSend, EncodeAndSend, SendData and SendPacket, in that order.
class Channel : public RtpDataCallback,
                public RtpFeedbackCallback,
                public RtcpFeedbackCallback,
                public UdpTransportData,
                public Transport,
                public RtpAudioFeedbackCallback,
                public AudioPacketizationCallback,
                public ACMVADCallback,
                public MixerParticipant {
 public:
  enum { KNumSocketThreads = 1 };
  enum { KNumberOfSocketBuffers = 8 };
  static int32_t CreateChannel(Channel*& channel, const int32_t channelId, const uint32_t instanceId);
  Channel(const int32_t channelId, const uint32_t instanceId);
  ~Channel() override;
  // A copy would share the modules held by reference and destroy them twice, and their callbacks
  // would still point at the first object.
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Returns -1 until SetEngineInformation has been called. A return of 0 can still come with
  // warnings recorded for the far-end processing.
  int32_t Init();
  int32_t SetEngineInformation(Statistics& engineStatistics, OutputMixer& outputMixer, TransmitMixer& transmitMixer,
                               ProcessThread& moduleProcessThread, AudioDeviceModule& audioDeviceModule,
                               VoiceEngineObserver* voiceEngineObserver, CriticalSectionWrapper* callbackCritSect);
  // For a captured frame that is not sent: the RTP clock keeps moving, so the next packet's
  // timestamp shows the gap. The step is the size of the frame last copied by Demultiplex.
  int32_t UpdateLocalTimeStamp();

  // Base.
  int32_t StartPlayout();
  int32_t StopPlayout();
  int32_t StartSend();
  // Calling it on a stopped channel changes nothing and returns 0, which lets the destructor call
  // it without a test.
  int32_t StopSend();
  int32_t StartReceiving();
  int32_t StopReceiving();
  int32_t SetLocalReceiver(const uint16_t rtpPort, const uint16_t rtcpPort, const char ipAddr[64],
                           const char multicastIpAddr[64]);
  int32_t GetLocalReceiver(int& port, int& RTCPport, char ipAddr[]);
  int32_t SetSendDestination(const uint16_t rtpPort, const char ipAddr[64], const int sourcePort,
                             const uint16_t rtcpPort);
  int32_t GetSendDestination(int& port, char ipAddr[64], int& sourcePort, int& RTCPport);
  int32_t SetJitEQPlayoutMode(NetEqModes mode);
  int32_t GetJitEQPlayoutMode(NetEqModes& mode);
  int32_t SetOnHoldStatus(bool enable, OnHoldModes mode);
  int32_t GetOnHoldStatus(bool& enabled, OnHoldModes& mode);
  int32_t RegisterVoiceEngineObserver(VoiceEngineObserver& observer);
  int32_t DeRegisterVoiceEngineObserver();

  // Codecs.
  int32_t GetSendCodec(CodecInst& codec);
  int32_t GetRecCodec(CodecInst& codec);
  int32_t SetSendCodec(const CodecInst& codec);
  int32_t SetSecondarySendCodec(const CodecInst& codec, int red_payload_type);
  void RemoveSecondarySendCodec();
  int32_t GetSecondarySendCodec(CodecInst* codec);
  int32_t SetVADStatus(bool enableVAD, ACMVADMode mode, bool disableDTX);
  int32_t GetVADStatus(bool& enabledVAD, ACMVADMode& mode, bool& disabledDTX);
  int32_t SetRecPayloadType(const CodecInst& codec);
  int32_t GetRecPayloadType(CodecInst& codec);
  int32_t SetSendCNPayloadType(int type, int frequency);

  // Network.
  int32_t RegisterExternalTransport(Transport& transport);
  int32_t DeRegisterExternalTransport();
  int32_t ReceivedRTPPacket(const int8_t* data, int32_t length);
  int32_t ReceivedRTCPPacket(const int8_t* data, int32_t length);
  int32_t GetSourceInfo(int& rtpPort, int& rtcpPort, char ipAddr[64]);
  int32_t EnableIPv6();
  bool IPv6IsEnabled() const;
  int32_t SetSourceFilter(int rtpPort, int rtcpPort, const char ipAddr[64]);
  int32_t GetSourceFilter(int& rtpPort, int& rtcpPort, char ipAddr[64]);
  int32_t SetSendTOS(int DSCP, int priority, bool useSetSockopt);
  int32_t GetSendTOS(int& DSCP, int& priority, bool& useSetSockopt);
  int32_t SetPacketTimeoutNotification(bool enable, int timeoutSeconds);
  int32_t GetPacketTimeoutNotification(bool& enabled, int& timeoutSeconds);
  int32_t RegisterDeadOrAliveObserver(VoEConnectionObserver& observer);
  int32_t DeRegisterDeadOrAliveObserver();
  int32_t SetPeriodicDeadOrAliveStatus(bool enable, int sampleTimeSeconds);
  int32_t GetPeriodicDeadOrAliveStatus(bool& enabled, int& sampleTimeSeconds);
  int32_t SendUDPPacket(const void* data, unsigned int length, int& transmittedBytes, bool useRtcpSocket);

  // Files.
  int StartPlayingFileLocally(const char* fileName, bool loop, FileFormats format, int startPosition,
                              float volumeScaling, int stopPosition, const CodecInst* codecInst);
  int StartPlayingFileLocally(InStream* stream, FileFormats format, int startPosition, float volumeScaling,
                              int stopPosition, const CodecInst* codecInst);
  int StopPlayingFileLocally();
  int IsPlayingFileLocally() const;
  int ScaleLocalFilePlayout(float scale);
  int GetLocalPlayoutPosition(int& positionMs);
  int StartPlayingFileAsMicrophone(const char* fileName, bool loop, FileFormats format, int startPosition,
                                   float volumeScaling, int stopPosition, const CodecInst* codecInst);
  int StartPlayingFileAsMicrophone(InStream* stream, FileFormats format, int startPosition, float volumeScaling,
                                   int stopPosition, const CodecInst* codecInst);
  int StopPlayingFileAsMicrophone();
  int IsPlayingFileAsMicrophone() const;
  int ScaleFileAsMicrophonePlayout(float scale);
  int StartRecordingPlayout(const char* fileName, const CodecInst* codecInst);
  int StartRecordingPlayout(OutStream* stream, const CodecInst* codecInst);
  int StopRecordingPlayout();
  void SetMixWithMicStatus(bool mix);

  // External media.
  int RegisterExternalMediaProcessing(ProcessingTypes type, VoEMediaProcess& processObject);
  // The destructor calls this for either per-channel hook that is still registered.
  int DeRegisterExternalMediaProcessing(ProcessingTypes type);
  int SetExternalMixing(bool enabled);

  // Volume.
  int GetSpeechOutputLevel(uint32_t& level) const;
  int GetSpeechOutputLevelFullRange(uint32_t& level) const;
  int SetMute(bool enable);
  bool Mute() const;
  int SetOutputVolumePan(float left, float right);
  int GetOutputVolumePan(float& left, float& right) const;
  int SetChannelOutputVolumeScaling(float scaling);
  int GetChannelOutputVolumeScaling(float& scaling) const;

  // Receive-side processing.
  int SetRxAgcStatus(const bool enable, const AgcModes mode);
  int GetRxAgcStatus(bool& enabled, AgcModes& mode);
  int SetRxAgcConfig(const AgcConfig config);
  int GetRxAgcConfig(AgcConfig& config);
  int SetRxNsStatus(const bool enable, const NsModes mode);
  int GetRxNsStatus(bool& enabled, NsModes& mode);
  int RegisterRxVadObserver(VoERxVadCallback& observer);
  int DeRegisterRxVadObserver();
  int VoiceActivityIndicator(int& activity);

  // Encryption.
  int RegisterExternalEncryption(Encryption& encryption);
  int DeRegisterExternalEncryption();

  // DTMF.
  int SendTelephoneEventOutband(unsigned char eventCode, int lengthMs, int attenuationDb, bool playDtmfEvent);
  int SendTelephoneEventInband(unsigned char eventCode, int lengthMs, int attenuationDb, bool playDtmfEvent);
  int SetDtmfPlayoutStatus(bool enable);
  bool DtmfPlayoutStatus() const;
  int SetSendTelephoneEventPayloadType(unsigned char type);
  int GetSendTelephoneEventPayloadType(unsigned char& type);

  // RTP/RTCP.
  int RegisterRTPObserver(VoERTPObserver& observer);
  int DeRegisterRTPObserver();
  int RegisterRTCPObserver(VoERTCPObserver& observer);
  int DeRegisterRTCPObserver();
  int SetLocalSSRC(unsigned int ssrc);
  int GetLocalSSRC(unsigned int& ssrc);
  int GetRemoteSSRC(unsigned int& ssrc);
  int GetRemoteCSRCs(unsigned int arrCSRC[15]);
  int SetRTPAudioLevelIndicationStatus(bool enable, unsigned char ID);
  int GetRTPAudioLevelIndicationStatus(bool& enable, unsigned char& ID);
  int SetRTCPStatus(bool enable);
  int GetRTCPStatus(bool& enabled);
  int SetRTCP_CNAME(const char cName[256]);
  int GetRTCP_CNAME(char cName[256]);
  int GetRemoteRTCP_CNAME(char cName[256]);
  int GetRemoteRTCPData(unsigned int& NTPHigh, unsigned int& NTPLow, unsigned int& timestamp,
                        unsigned int& playoutTimestamp, unsigned int* jitter, unsigned short* fractionLost);
  int SendApplicationDefinedRTCPPacket(const unsigned char subType, unsigned int name, const char* data,
                                       unsigned short dataLengthInBytes);
  int GetRTPStatistics(unsigned int& averageJitterMs, unsigned int& maxJitterMs, unsigned int& discardedPackets);
  int GetRemoteRTCPSenderInfo(SenderInfo* sender_info);
  int GetRemoteRTCPReportBlocks(std::vector<ReportBlock>* report_blocks);
  int GetRTPStatistics(CallStatistics& stats);
  int SetFECStatus(bool enable, int redPayloadtype);
  int GetFECStatus(bool& enabled, int& redPayloadtype);
  int StartRTPDump(const char fileNameUTF8[1024], int direction);
  int StopRTPDump(int direction);
  bool RTPDumpIsActive(int direction);
  // Returns -1 unless the channel is sending, the type is 0 to 127, the data pointer is set and
  // the size is within the RTP module's MaxDataPayloadLength. A size of 0 passes these checks.
  int InsertExtraRTPPacket(unsigned char payloadType, bool markerBit, const char* payloadData,
                           unsigned short payloadSize);
  uint32_t LastRemoteTimeStamp() const { return _receiveTiming.LastRemoteTimeStamp(); }
  int32_t GetRtpRtcp(RtpRtcp*& rtp_rtcp);

  // RtpDataCallback.
  int32_t OnReceivedPayloadData(const uint8_t* payloadData, uint16_t payloadSize,
                                const OstraRTPHeader* rtpHeader) override;
  // RtpFeedbackCallback.
  int32_t OnInitializeDecoder(int32_t id, int8_t payloadType, const char payloadName[32], int frequency,
                              uint8_t channels, uint32_t rate) override;
  void OnPacketTimeout(int32_t id) override;
  void OnReceivedPacket(int32_t id, RtpRtcpPacketType packetType) override;
  void OnPeriodicDeadOrAlive(int32_t id, RTPAliveType alive) override;
  void OnIncomingSSRCChanged(int32_t id, uint32_t SSRC) override;
  void OnIncomingCSRCChanged(int32_t id, uint32_t CSRC, bool added) override;
  // RtcpFeedbackCallback.
  void OnApplicationDataReceived(int32_t id, uint8_t subType, uint32_t name, uint16_t length,
                                 const uint8_t* data) override;
  // RtpAudioFeedbackCallback.
  void OnPlayTelephoneEvent(int32_t id, uint8_t event, uint16_t lengthMs, uint8_t volume) override;
  // UdpTransportData.
  void IncomingRTPPacket(const int8_t* incomingRtpPacket, const int32_t rtpPacketLength, const char* fromIP,
                         const uint16_t fromPort) override;
  void IncomingRTCPPacket(const int8_t* incomingRtcpPacket, const int32_t rtcpPacketLength, const char* fromIP,
                          const uint16_t fromPort) override;
  // Transport.
  int SendPacket(int channel, const void* data, int len) override;
  int SendRTCPPacket(int channel, const void* data, int len) override;
  // AudioPacketizationCallback.
  int32_t SendData(FrameType frameType, uint8_t payloadType, uint32_t timeStamp, const uint8_t* payloadData,
                   uint16_t payloadSize, const RTPFragmentationHeader* fragmentation) override;
  // ACMVADCallback.
  int32_t InFrameType(int16_t frameType) override;
  // MixerParticipant.
  int32_t GetAudioFrame(const int32_t id, AudioFrame& audioFrame) override;
  int32_t NeededFrequency(const int32_t id) override;

  // The send path on the capture thread.
  int32_t Demultiplex(const AudioFrame& audioFrame);
  // Takes the frame Demultiplex left in _audioFrame and changes it in place; EncodeAndSend then
  // encodes that same frame. Both return -1 cast to unsigned if the frame has no samples.
  uint32_t PrepareEncodeAndSend(int mixingFrequency);
  // Advances _timeStamp itself, so calling UpdateLocalTimeStamp for the same frame as well would
  // count it twice.
  uint32_t EncodeAndSend();

  int32_t ChannelId() const { return _channelId; }
  bool Playing() const { return _playing; }
  bool Sending() const;
  bool Receiving() const { return _receiving; }
  // Takes the callback lock, unlike Sending, so it can wait for another thread that holds it, such
  // as one in the middle of a send through an external transport.
  bool ExternalTransport() const;
  bool ExternalMixing() const { return _externalMixing; }
  bool OutputIsOnHold() const { return _outputIsOnHold; }
  bool InputIsOnHold() const { return _inputIsOnHold; }
  bool SendSocketsInitialized() const;
  bool ReceiveSocketsInitialized() const;
  // The channel keeps ownership: the pointer dangles once the channel is deleted.
  RtpRtcp* RtpRtcpModulePtr() const { return _rtpRtcpModule; }
  int8_t OutputEnergyLevel() const { return _outputAudioLevel.Level(); }

 private:
  // Records the engine's last error (and traces it) when the engine
  // information is set, else only traces.
  void SetLastError(int32_t error, TraceLevel level, const char* msg) const;
  int32_t OnRxVadDetected(int vadDecision);
  void UpdateRxVadDetection(AudioFrame& audioFrame);
  int32_t UpdatePacketDelay(uint32_t timestamp, uint16_t sequenceNumber);
  void UpdatePlayoutTimestamp(bool rtcp);
  int RegisterReceiveCodecsToRTPModule();
  int ApmProcessRx(AudioFrame& audioFrame);
  int SetRedPayloadType(int red_payload_type);
  int StartPlayingFileLocallyCommon(InStream* stream, const char* fileName, bool loop, FileFormats format,
                                    int startPosition, float volumeScaling, int stopPosition,
                                    const CodecInst* codecInst);

  // Bound by the first checked call; from then on SetEngineInformation, Init, StartSend, StopSend
  // and InsertExtraRTPPacket have to come from that same thread.
  plat::AffinityChecker _apiThreadChecker;
  // Detached by StartSend, so the next checked call on the capture path binds it to whichever
  // thread then runs.
  plat::AffinityChecker _captureThreadChecker;
  plat::AffinityChecker _playoutThreadChecker;

  // Owned although it is a reference: the destructor deletes it as its last step. Moving it below
  // the parts that share it would hand them an uninitialized reference.
  CriticalSectionWrapper& _callbackCritSect;
  // Together with _channelId it forms the ids used for traces (VoEId) and for the modules
  // (VoEModuleId).
  uint32_t _instanceId;
  int32_t _channelId;

  // Owned. A pointer and not a reference because the constructor body creates it, once the
  // configuration with its five callback pointers is filled in.
  RtpRtcp* _rtpRtcpModule = nullptr;
  // Owned through the reference: Create in the constructor, Destroy in the destructor after its
  // two callbacks are cleared.
  AudioCodingModule& _audioCodingModule;
  // Has to precede _socketTransportModule, whose initializer reads it.
  uint8_t _numSocketThreads;
  // Owned. The built-in UDP transport, which exists even while an external transport is in use;
  // Init points _transportPtr at it.
  UdpTransport& _socketTransportModule;
  // SendPacket and SendRTCPPacket both write to the outgoing dump, before encryption.
  ChannelRtpDumps _rtpDumps;
  AudioLevel _outputAudioLevel;
  // Selects the branch in SendPacket and SendRTCPPacket: true sends under the callback lock with
  // _transportPtr read again, false uses the pointer read at the start.
  std::atomic<bool> _externalTransport{false};
  // The capture path's working frame. It has no lock, because the three methods that fill, change
  // and encode it run on the capture thread. A samples_per_channel_ of 0 means there is no audio,
  // and the frame is refused.
  AudioFrame _audioFrame;
  // Reports errors through a lambda that captures this and calls SetLastError. The destructor
  // calls its Shutdown before the modules are destroyed.
  ChannelFilePlayers _files;
  // Its result decides whether a packet leaves: kPassedThrough and kDone let it go, kFailed and
  // kTooLong stop it with kEncryptionFailed.
  ChannelEncryption _encryption;
  // On the send side its recording hook sees the frame after muting and before the inband tone.
  ChannelExternalMedia _externalMedia;
  ChannelConnectionObservation _connection;
  ChannelReceiveTiming _receiveTiming;
  ChannelDtmf _dtmf;
  // RTP timestamp of the next frame, counted in samples per channel: with 10 ms frames at 8 kHz it
  // goes 0, 80, 160. It is not atomic, so UpdateLocalTimeStamp belongs on the same thread as
  // EncodeAndSend.
  uint32_t _timeStamp = 0;

  // The pointers from here to _callbackCritSectPtr are borrowed and null until
  // SetEngineInformation. While this one is null, SetLastError can only trace.
  Statistics* _engineStatisticsPtr = nullptr;
  OutputMixer* _outputMixerPtr = nullptr;
  TransmitMixer* _transmitMixerPtr = nullptr;
  // Used again in the destructor to take both modules off the process thread, so that object has
  // to outlive the channel.
  ProcessThread* _moduleProcessThreadPtr = nullptr;
  AudioDeviceModule* _audioDeviceModulePtr = nullptr;
  VoiceEngineObserver* _voiceEngineObserverPtr = nullptr;
  // The lock passed in by the engine, separate from _callbackCritSect, which the channel creates
  // and owns.
  CriticalSectionWrapper* _callbackCritSectPtr = nullptr;
  // Null after construction; Init points it at the socket module, and with an external transport
  // it names the client's object. Atomic because SendPacket first reads it without the lock.
  std::atomic<Transport*> _transportPtr{nullptr};
  // Owned; measures the level of outgoing audio. PrepareEncodeAndSend feeds it frames and SendData
  // reads its RMS for the packet. It starts out null, hence the null tests beside
  // _includeAudioLevelIndication.
  AudioProcessing* _rtpAudioProc = nullptr;
  // Owned; processes far-end audio. The constructor cannot return a failed creation, so the null
  // is kept and Init returns -1 with kNoMemory.
  AudioProcessing* _rxAudioProcessingModulePtr = nullptr;
  VoERxVadCallback* _rxVadObserverPtr = nullptr;
  int32_t _oldVadDecision = -1;
  // 1 after a frame of kind kActiveNormalEncoded, 0 after another kind and before the first.
  std::atomic<int32_t> _sendFrameType{0};
  VoERTPObserver* _rtpObserverPtr = nullptr;
  VoERTCPObserver* _rtcpObserverPtr = nullptr;

  std::atomic<bool> _outputIsOnHold{false};
  bool _externalPlayout = false;
  bool _externalMixing = false;
  std::atomic<bool> _inputIsOnHold{false};
  std::atomic<bool> _playing{false};
  // Written under the callback lock and read without it, for instance by InsertExtraRTPPacket.
  std::atomic<bool> _sending{false};
  std::atomic<bool> _receiving{false};
  std::atomic<bool> _rtpObserver{false};
  std::atomic<bool> _rtcpObserver{false};
  std::atomic<bool> _mute{false};
  std::atomic<float> _panLeft{1.0f};
  std::atomic<float> _panRight{1.0f};
  std::atomic<float> _outputGain{1.0f};
  // Holds 0 to 127. This and _extraMarkerBit are plain fields: they are written before
  // _insertExtraRTPPacket is raised and read after it is consumed.
  uint8_t _extraPayloadType = 0;
  // A one-shot request: SendPacket clears it while taking it, and InsertExtraRTPPacket clears it
  // when sending fails.
  std::atomic<bool> _insertExtraRTPPacket{false};
  bool _extraMarkerBit = false;
  // Timestamp of the last payload the RTP module accepted, 0 before the first. Atomic because
  // SendData writes it on the send path and InsertExtraRTPPacket reads it on the API thread.
  std::atomic<uint32_t> _lastLocalTimeStamp{0};
  // int8_t is wide enough, as RTP payload types end at 127.
  std::atomic<int8_t> _lastPayloadType{0};
  std::atomic<bool> _includeAudioLevelIndication{false};
  std::atomic<AudioFrame::SpeechType> _outputSpeechType{AudioFrame::kNormalSpeech};
  std::atomic<bool> _RxVadDetection{false};
  std::atomic<bool> _rxApmIsEnabled{false};
  bool _rxAgcIsEnabled = false;
  bool _rxNsIsEnabled = false;
};

}  // namespace voe
}  // namespace ostra
