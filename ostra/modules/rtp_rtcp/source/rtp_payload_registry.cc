#include "ostra/modules/rtp_rtcp/source/rtp_payload_registry.h"

#include <cstring>

#include "ostra/modules/rtp_rtcp/source/rtp_utility.h"
#include "ostra/system_wrappers/trace.h"

namespace ostra {
namespace {

bool SameName(const char* a, const char* b) {
  const size_t length = strlen(a);
  return length == strlen(b) && NameEquals(a, b, length);
}

class RTPPayloadAudioStrategy : public RTPPayloadStrategy {
 public:
  bool CodecsMustBeUnique() const override { return true; }
  bool PayloadIsCompatible(const Payload& payload, uint32_t frequency, uint8_t channels,
                           uint32_t rate) const override {
    return payload.audio && payload.typeSpecific.Audio.frequency == frequency &&
           payload.typeSpecific.Audio.channels == channels &&
           (payload.typeSpecific.Audio.rate == rate || payload.typeSpecific.Audio.rate == 0 || rate == 0);
  }
  void UpdatePayloadRate(Payload* payload, uint32_t rate) const override { payload->typeSpecific.Audio.rate = rate; }
  Payload* CreatePayloadType(const char payloadName[32], int8_t, uint32_t frequency, uint8_t channels,
                             uint32_t rate) const override {
    auto* payload = new Payload;
    strncpy(payload->name, payloadName, 31);
    payload->name[31] = '\0';
    payload->typeSpecific.Audio.frequency = frequency;
    payload->typeSpecific.Audio.channels = channels;
    payload->typeSpecific.Audio.rate = rate;
    payload->audio = true;
    return payload;
  }
};

class RTPPayloadVideoStrategy : public RTPPayloadStrategy {
 public:
  bool CodecsMustBeUnique() const override { return false; }
  bool PayloadIsCompatible(const Payload& payload, uint32_t, uint8_t, uint32_t) const override {
    return !payload.audio;
  }
  void UpdatePayloadRate(Payload* payload, uint32_t rate) const override {
    payload->typeSpecific.Video.maxRate = rate;
  }
  Payload* CreatePayloadType(const char payloadName[32], int8_t, uint32_t, uint8_t, uint32_t rate) const override {
    RtpVideoCodecTypes videoType;
    if (NameEquals(payloadName, "VP8", 3)) {
      videoType = kRtpVp8Video;
    } else if (NameEquals(payloadName, "I420", 4) || NameEquals(payloadName, "GENERIC", 7)) {
      videoType = kRtpGenericVideo;
    } else if (NameEquals(payloadName, "ULPFEC", 6)) {
      videoType = kRtpFecVideo;
    } else {
      return nullptr;
    }
    auto* payload = new Payload;
    strncpy(payload->name, payloadName, 31);
    payload->name[31] = '\0';
    payload->audio = false;
    payload->typeSpecific.Video.videoCodecType = videoType;
    payload->typeSpecific.Video.maxRate = rate;
    return payload;
  }
};

}  // namespace

RTPPayloadStrategy* RTPPayloadStrategy::CreateStrategy(bool handlingAudio) {
  if (handlingAudio) return new RTPPayloadAudioStrategy();
  return new RTPPayloadVideoStrategy();
}

RTPPayloadRegistry::RTPPayloadRegistry(int32_t id, RTPPayloadStrategy* rtpPayloadStrategy)
    : id_(id), rtpPayloadStrategy_(rtpPayloadStrategy) {}

int32_t RTPPayloadRegistry::RegisterReceivePayload(const char payloadName[32], int8_t payloadType,
                                                   uint32_t frequency, uint8_t channels, uint32_t rate,
                                                   bool* createdNewPayload) {
  std::lock_guard<std::mutex> guard(mapLock_);
  *createdNewPayload = false;
  // With the marker bit set these would read as RTCP packet types 192 and
  // 200-207.
  if (payloadType == 64 || (payloadType >= 72 && payloadType <= 79) || payloadType < 0) {
    Trace::Add(kTraceError, kTraceRtpRtcp, id_, "%s invalid payloadtype:%d", "RegisterReceivePayload", payloadType);
    return -1;
  }
  auto it = payloadTypeMap_.find(payloadType);
  if (it != payloadTypeMap_.end()) {
    Payload* payload = it->second.get();
    if (SameName(payload->name, payloadName) &&
        rtpPayloadStrategy_->PayloadIsCompatible(*payload, frequency, channels, rate)) {
      rtpPayloadStrategy_->UpdatePayloadRate(payload, rate);
      return 0;
    }
    Trace::Add(kTraceError, kTraceRtpRtcp, id_, "%s invalid argument payload_type:%d already registered",
               "RegisterReceivePayload", payloadType);
    return -1;
  }
  if (rtpPayloadStrategy_->CodecsMustBeUnique()) {
    DeregisterAudioCodecOrRedTypeRegardlessOfPayloadType(payloadName, strlen(payloadName), frequency, channels, rate);
  }
  Payload* payload = nullptr;
  if (NameEquals(payloadName, "red", 3)) {
    redPayloadType_ = payloadType;
    payload = new Payload;
    payload->audio = false;
    strncpy(payload->name, payloadName, 31);
    payload->name[31] = '\0';
  } else {
    *createdNewPayload = true;
    payload = rtpPayloadStrategy_->CreatePayloadType(payloadName, payloadType, frequency, channels, rate);
  }
  if (payload != nullptr) payloadTypeMap_[payloadType].reset(payload);
  ResetLastReceivedPayloadTypes();
  return 0;
}

void RTPPayloadRegistry::DeregisterAudioCodecOrRedTypeRegardlessOfPayloadType(const char payloadName[32],
                                                                              size_t payloadNameLength,
                                                                              uint32_t frequency, uint8_t channels,
                                                                              uint32_t rate) {
  for (auto it = payloadTypeMap_.begin(); it != payloadTypeMap_.end(); ++it) {
    Payload& payload = *it->second;
    if (strlen(payload.name) == payloadNameLength && NameEquals(payload.name, payloadName, payloadNameLength)) {
      if (payload.audio) {
        if (rtpPayloadStrategy_->PayloadIsCompatible(payload, frequency, channels, rate)) {
          payloadTypeMap_.erase(it);
          return;
        }
      } else if (NameEquals(payloadName, "red", 3)) {
        payloadTypeMap_.erase(it);
        return;
      }
    }
  }
}

int32_t RTPPayloadRegistry::DeRegisterReceivePayload(int8_t payloadType) {
  std::lock_guard<std::mutex> guard(mapLock_);
  auto it = payloadTypeMap_.find(payloadType);
  if (it == payloadTypeMap_.end()) {
    Trace::Add(kTraceError, kTraceRtpRtcp, id_, "%s failed to find payload_type:%d", "DeRegisterReceivePayload",
               payloadType);
    return -1;
  }
  payloadTypeMap_.erase(it);
  return 0;
}

int32_t RTPPayloadRegistry::ReceivePayloadType(const char payloadName[32], uint32_t frequency, uint8_t channels,
                                               uint32_t rate, int8_t* payloadType) const {
  if (payloadType == nullptr) {
    Trace::Add(kTraceError, kTraceRtpRtcp, id_, "%s invalid argument", "ReceivePayloadType");
    return -1;
  }
  for (const auto& [type, payload] : payloadTypeMap_) {
    if (!SameName(payload->name, payloadName)) continue;
    if (!payload->audio) {
      *payloadType = type;
      return 0;
    }
    if (payload->typeSpecific.Audio.frequency == frequency && payload->typeSpecific.Audio.channels == channels &&
        (rate == 0 || payload->typeSpecific.Audio.rate == rate)) {
      *payloadType = type;
      return 0;
    }
  }
  return -1;
}

int32_t RTPPayloadRegistry::PayloadTypeToPayload(uint8_t payloadType, Payload*& payload) const {
  auto it = payloadTypeMap_.find(static_cast<int8_t>(payloadType));
  if (it == payloadTypeMap_.end()) return -1;
  payload = it->second.get();
  return 0;
}

bool RTPPayloadRegistry::CopyPayload(uint8_t payloadType, Payload* out) const {
  std::lock_guard<std::mutex> guard(mapLock_);
  auto it = payloadTypeMap_.find(static_cast<int8_t>(payloadType));
  if (it == payloadTypeMap_.end()) return false;
  *out = *it->second;
  return true;
}

bool RTPPayloadRegistry::IsRegistered(uint8_t payloadType) const {
  return payloadType == static_cast<uint8_t>(redPayloadType_) ||
         payloadTypeMap_.count(static_cast<int8_t>(payloadType)) != 0;
}

bool RTPPayloadRegistry::ReportMediaPayloadType(uint8_t mediaPayloadType) {
  if (lastReceivedMediaPayloadType_ == static_cast<int8_t>(mediaPayloadType)) return true;
  lastReceivedMediaPayloadType_ = static_cast<int8_t>(mediaPayloadType);
  return false;
}

}  // namespace ostra
