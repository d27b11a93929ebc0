// The RTP/RTCP module's shared vocabulary: codec and header records, the
// callback interfaces the channel implements, RTCP modes, flags and report
// blocks. Plain data and interfaces; no thread of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ostra {

// One codec of the voice engine's codec database.
struct CodecInst {
  int pltype = -1;
  char plname[32] = {0};
  int plfreq = 0;
  int pacsize = 0;
  int channels = 1;
  int rate = 0;  // bit/s; -1 adaptive
};

enum VideoCodecType { kVideoCodecVP8 = 0, kVideoCodecI420 = 1, kVideoCodecUnknown = 99 };

constexpr int kMaxSimulcastStreams = 4;

// One stream of a simulcast send codec; its ceiling in kbit/s.
struct SimulcastStream {
  uint16_t width = 0;
  uint16_t height = 0;
  uint32_t maxBitrate = 0;
};

// One video codec: what a video module registers as a payload (name, type,
// ceiling in kbit/s, simulcast streams) and what an AVI file describes
// (type, name, size, frame rate).
struct VideoCodec {
  VideoCodecType codecType = kVideoCodecUnknown;
  char plName[32] = {0};
  uint8_t plType = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint32_t maxBitrate = 0;
  uint8_t maxFramerate = 0;
  uint8_t numberOfSimulcastStreams = 0;
  SimulcastStream simulcastStream[kMaxSimulcastStreams];
};

// Sends the module's datagrams; returns the bytes sent, or -1.
class Transport {
 public:
  virtual int SendPacket(int channel, const void* data, int len) = 0;
  virtual int SendRTCPPacket(int channel, const void* data, int len) = 0;

 protected:
  virtual ~Transport() = default;
};

enum FrameType {
  kFrameEmpty = 0,
  kAudioFrameSpeech = 1,
  kAudioFrameCN = 2,
  kVideoFrameKey = 3,
  kVideoFrameDelta = 4
};

// Where each encoding of a frame lies in the payload buffer; fragment 0 is
// the primary (newest) encoding, fragment 1 a redundant older one. A VP8
// frame lists its partitions here instead: the first and up to eight token
// partitions.
struct RTPFragmentationHeader {
  static constexpr int kMaxFragments = 9;
  uint16_t fragmentationVectorSize = 0;
  uint32_t fragmentationOffset[kMaxFragments] = {0};
  uint32_t fragmentationLength[kMaxFragments] = {0};
  uint16_t fragmentationTimeDiff[kMaxFragments] = {0};
  uint8_t fragmentationPlType[kMaxFragments] = {0};
};

enum RTPExtensionType {
  kRtpExtensionNone = 0,
  kRtpExtensionTransmissionTimeOffset = 1,
  kRtpExtensionAudioLevel = 2
};

enum RtpVideoCodecTypes { kRtpGenericVideo = 0, kRtpFecVideo = 10, kRtpVp8Video = 11 };

// The codec kind a received video packet reports to the channel.
enum RtpVideoCodecKind { kRtpVideoKindGeneric = 0, kRtpVideoKindVp8 = 8, kRtpVideoKindFec = 11 };

constexpr int16_t kNoPictureId = -1;
constexpr int16_t kNoTl0PicIdx = -1;
constexpr int8_t kNoTemporalIdx = -1;
constexpr int kNoKeyIdx = -1;

// The VP8 payload descriptor's fields: what the sender writes and what the
// receiver read.
struct RTPVideoHeaderVP8 {
  bool nonReference = false;
  int16_t pictureId = kNoPictureId;  // 7 or 15 bits
  int16_t tl0PicIdx = kNoTl0PicIdx;
  int8_t temporalIdx = kNoTemporalIdx;
  bool layerSync = false;
  int keyIdx = kNoKeyIdx;  // 5 bits
  int partitionId = 0;
  bool beginningOfPartition = false;
  int frameWidth = 0;
  int frameHeight = 0;
};

struct RTPVideoHeader {
  uint16_t width = 0;
  uint16_t height = 0;
  bool isFirstPacket = false;
  uint8_t simulcastIdx = 0;
  RtpVideoCodecKind codec = kRtpVideoKindGeneric;
  RTPVideoHeaderVP8 VP8;
};

// What the encoder knows of its codec beyond the payload; the video sender
// only keeps it for the stream.
class VideoCodecInformation {
 public:
  virtual ~VideoCodecInformation() = default;
  virtual void Reset() = 0;
  virtual RtpVideoCodecTypes Type() = 0;
};

struct OstraRTPHeader {
  struct {
    bool markerBit = false;
    uint8_t payloadType = 0;
    uint16_t sequenceNumber = 0;
    uint32_t timestamp = 0;
    uint32_t ssrc = 0;
    uint8_t numCSRCs = 0;
    uint32_t arrOfCSRCs[15] = {0};
    uint8_t paddingLength = 0;
    uint16_t headerLength = 0;
  } header;
  FrameType frameType = kFrameEmpty;
  struct {
    uint8_t numEnergy = 0;
    uint8_t arrOfEnergy[15] = {0};
    bool isCNG = false;
    uint8_t channel = 1;
  } audio;
  RTPVideoHeader video;
  struct {
    int32_t transmissionTimeOffset = 0;
  } extension;
};

struct AudioPayload {
  uint32_t frequency = 0;
  uint8_t channels = 1;
  uint32_t rate = 0;
};

struct VideoPayload {
  RtpVideoCodecTypes videoCodecType = kRtpGenericVideo;
  uint32_t maxRate = 0;
};

union PayloadUnion {
  AudioPayload Audio;
  VideoPayload Video;
  PayloadUnion() : Audio() {}
};

struct Payload {
  char name[32] = {0};
  bool audio = true;
  PayloadUnion typeSpecific;
};

enum RTCPMethod { kRtcpOff = 0, kRtcpCompound = 1, kRtcpNonCompound = 2 };

enum NACKMethod { kNackOff = 0, kNackRtcp = 2 };

// How a video module asks its sender for a key frame: an RFC 2032 intra
// request in RTP, an RTCP PLI or an RTCP FIR.
enum KeyFrameRequestMethod { kKeyFrameReqFirRtp = 1, kKeyFrameReqPliRtcp = 2, kKeyFrameReqFirRtcp = 3 };

// Retransmission on a stream of its own (RTX): off, the resent packets, or all.
enum RtxMode { kRtxOff = 0, kRtxRetransmitted = 1, kRtxAll = 2 };

enum RtpRtcpPacketType { kPacketRtp = 0, kPacketKeepAlive = 1 };

enum RTPAliveType { kRtpDead = 0, kRtpNoRtp = 1, kRtpAlive = 2 };

enum StorageType { kDontStore = 0, kDontRetransmit = 1, kAllowRetransmission = 2 };

enum RTCPPacketType {
  kRtcpFlagReport = 0x1,
  kRtcpFlagSr = 0x2,
  kRtcpFlagRr = 0x4,
  kRtcpFlagBye = 0x8,
  kRtcpFlagPli = 0x10,
  kRtcpFlagNack = 0x20,
  kRtcpFlagFir = 0x40,
  kRtcpFlagTmmbr = 0x80,
  kRtcpFlagTmmbn = 0x100,
  kRtcpFlagSrRequest = 0x200,
  kRtcpFlagXrVoipMetric = 0x400,
  kRtcpFlagApp = 0x800,
  kRtcpFlagSli = 0x4000,
  kRtcpFlagRpsi = 0x8000,
  kRtcpFlagRemb = 0x10000,
  kRtcpFlagTransmissionOffset = 0x20000
};

struct RTCPReportBlock {
  uint32_t remoteSSRC = 0;
  uint32_t sourceSSRC = 0;
  uint8_t fractionLost = 0;
  uint32_t cumulativeLost = 0;  // 24 bits used
  uint32_t extendedHighSeqNum = 0;
  uint32_t jitter = 0;
  uint32_t lastSR = 0;
  uint32_t delaySinceLastSR = 0;
};

struct RTCPSenderInfo {
  uint32_t NTPseconds = 0;
  uint32_t NTPfraction = 0;
  uint32_t RTPtimeStamp = 0;
  uint32_t sendPacketCount = 0;
  uint32_t sendOctetCount = 0;
};

struct RTCPVoIPMetric {
  uint8_t lossRate = 0;
  uint8_t discardRate = 0;
  uint8_t burstDensity = 0;
  uint8_t gapDensity = 0;
  uint16_t burstDuration = 0;
  uint16_t gapDuration = 0;
  uint16_t roundTripDelay = 0;
  uint16_t endSystemDelay = 0;
  uint8_t signalLevel = 0;
  uint8_t noiseLevel = 0;
  uint8_t RERL = 0;
  uint8_t Gmin = 0;
  uint8_t Rfactor = 0;
  uint8_t extRfactor = 0;
  uint8_t MOSLQ = 0;
  uint8_t MOSCQ = 0;
  uint8_t RXconfig = 0;
  uint16_t JBnominal = 0;
  uint16_t JBmax = 0;
  uint16_t JBabsMax = 0;
};

// The channel's side of the module: parsed payloads and receive events.
class RtpDataCallback {
 public:
  virtual int32_t OnReceivedPayloadData(const uint8_t* payloadData, uint16_t payloadSize,
                                        const OstraRTPHeader* rtpHeader) = 0;
  virtual ~RtpDataCallback() = default;
};

class RtpFeedbackCallback {
 public:
  virtual int32_t OnInitializeDecoder(int32_t id, int8_t payloadType, const char payloadName[32], int frequency,
                                      uint8_t channels, uint32_t rate) = 0;
  virtual void OnPacketTimeout(int32_t id) = 0;
  virtual void OnReceivedPacket(int32_t id, RtpRtcpPacketType packetType) = 0;
  virtual void OnPeriodicDeadOrAlive(int32_t id, RTPAliveType alive) = 0;
  virtual void OnIncomingSSRCChanged(int32_t id, uint32_t ssrc) = 0;
  virtual void OnIncomingCSRCChanged(int32_t id, uint32_t csrc, bool added) = 0;
  virtual ~RtpFeedbackCallback() = default;
};

class RtpAudioFeedbackCallback {
 public:
  virtual void OnPlayTelephoneEvent(int32_t id, uint8_t event, uint16_t lengthMs, uint8_t volume) = 0;
  virtual ~RtpAudioFeedbackCallback() = default;
};

class RtcpFeedbackCallback {
 public:
  virtual void OnApplicationDataReceived(int32_t /*id*/, uint8_t /*subType*/, uint32_t /*name*/,
                                         uint16_t /*length*/, const uint8_t* /*data*/) {}
  virtual void OnVoIPMetricReceived(int32_t /*id*/, const RTCPVoIPMetric* /*metric*/) {}
  virtual void OnRtcpPacketTimeout(int32_t /*id*/) {}
  virtual void OnSenderReportReceived(int32_t /*id*/, uint32_t /*senderSSRC*/, uint32_t /*ntpSeconds*/,
                                      uint32_t /*ntpFraction*/, uint32_t /*timestamp*/) {}
  virtual void OnReceiverReportReceived(int32_t /*id*/, uint32_t /*senderSSRC*/) {}
  virtual ~RtcpFeedbackCallback() = default;
};

class RtcpIntraFrameCallback {
 public:
  virtual void OnReceivedIntraFrameRequest(uint32_t /*ssrc*/) {}
  virtual void OnReceivedSLI(uint32_t /*ssrc*/, uint8_t /*pictureId*/) {}
  virtual void OnReceivedRPSI(uint32_t /*ssrc*/, uint64_t /*pictureId*/) {}
  virtual void OnLocalSsrcChanged(uint32_t /*oldSsrc*/, uint32_t /*newSsrc*/) {}
  virtual ~RtcpIntraFrameCallback() = default;
};

class RtcpBandwidthCallback {
 public:
  virtual void OnReceivedEstimatedBitrate(uint32_t /*bitrate*/) {}
  virtual void OnReceivedRtcpReceiverReport(uint32_t /*remoteSsrc*/, uint8_t /*fractionLoss*/, uint32_t /*rtt*/,
                                            uint32_t /*lastReceivedExtendedHighSeqNum*/, int64_t /*nowMs*/) {}
  virtual ~RtcpBandwidthCallback() = default;
};

class RtcpRttCallback {
 public:
  virtual void OnRttUpdate(uint16_t rttMs) = 0;
  virtual ~RtcpRttCallback() = default;
};

// The receive side's bandwidth estimate, which the module asks for on the
// process thread and sends as its TMMBR target.
class RemoteBitrateEstimator {
 public:
  // True when there is an estimate: the bit rate in bit/s over the SSRCs it covers.
  virtual bool LatestEstimate(std::vector<unsigned int>* ssrcs, unsigned int* bitrateBps) const = 0;
  virtual ~RemoteBitrateEstimator() = default;
};

}  // namespace ostra
