// The receive payload table. Guarded by the RTP receiver's lock; the table's
// own lock is also held while entries are added or removed, so that the
// video receiver's FEC recovery, which runs without the receiver's lock,
// can copy an entry safely.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "ostra/modules/rtp_rtcp/interface/rtp_rtcp_defines.h"

namespace ostra {

// What differs between audio and video payload tables.
class RTPPayloadStrategy {
 public:
  virtual ~RTPPayloadStrategy() = default;
  virtual bool CodecsMustBeUnique() const = 0;
  virtual bool PayloadIsCompatible(const Payload& payload, uint32_t frequency, uint8_t channels,
                                   uint32_t rate) const = 0;
  virtual void UpdatePayloadRate(Payload* payload, uint32_t rate) const = 0;
  virtual Payload* CreatePayloadType(const char payloadName[32], int8_t payloadType, uint32_t frequency,
                                     uint8_t channels, uint32_t rate) const = 0;
  static RTPPayloadStrategy* CreateStrategy(bool handlingAudio);
};

class RTPPayloadRegistry {
 public:
  RTPPayloadRegistry(int32_t id, RTPPayloadStrategy* rtpPayloadStrategy);

  int32_t RegisterReceivePayload(const char payloadName[32], int8_t payloadType, uint32_t frequency,
                                 uint8_t channels, uint32_t rate, bool* createdNewPayload);
  int32_t DeRegisterReceivePayload(int8_t payloadType);
  int32_t ReceivePayloadType(const char payloadName[32], uint32_t frequency, uint8_t channels, uint32_t rate,
                             int8_t* payloadType) const;
  int32_t PayloadTypeToPayload(uint8_t payloadType, Payload*& payload) const;
  // For a reader without the receiver's lock: a copy of the entry, taken
  // under the table's own lock; false when the type is not registered.
  bool CopyPayload(uint8_t payloadType, Payload* out) const;
  bool ReportMediaPayloadType(uint8_t mediaPayloadType);
  bool IsRegistered(uint8_t payloadType) const;

  int8_t red_payload_type() const { return redPayloadType_; }
  int8_t last_received_payload_type() const { return lastReceivedPayloadType_; }
  void set_last_received_payload_type(int8_t type) { lastReceivedPayloadType_ = type; }
  void ResetLastReceivedPayloadTypes() {
    lastReceivedPayloadType_ = -1;
    lastReceivedMediaPayloadType_ = -1;
  }

 private:
  void DeregisterAudioCodecOrRedTypeRegardlessOfPayloadType(const char payloadName[32], size_t payloadNameLength,
                                                            uint32_t frequency, uint8_t channels, uint32_t rate);

  mutable std::mutex mapLock_;  // a leaf: nothing is called while it is held
  std::map<int8_t, std::unique_ptr<Payload>> payloadTypeMap_;
  int32_t id_;
  std::unique_ptr<RTPPayloadStrategy> rtpPayloadStrategy_;
  int8_t redPayloadType_ = -1;
  int8_t lastReceivedPayloadType_ = -1;
  int8_t lastReceivedMediaPayloadType_ = -1;
};

}  // namespace ostra
