// Two video modules on one loopback for the video tests: what the first
// sends is kept until Deliver hands it to the second, less the packets
// dropped; the second's channel keeps every payload with its header.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "ostra/modules/rtp_rtcp/interface/rtp_rtcp.h"
#include "tests/ostra/modules/rtp_rtcp/RtpTestHelpers.h"

namespace ostra::test {

constexpr int8_t kVideoRedType = 96;
constexpr int8_t kVideoFecType = 97;
constexpr int8_t kVideoVp8Type = 100;
constexpr int8_t kVideoGenericType = 101;

class FrameCollector : public RtpDataCallback {
 public:
  int32_t OnReceivedPayloadData(const uint8_t* data, uint16_t size, const OstraRTPHeader* header) override {
    if (data == nullptr) {
      ++emptyCalls;
      return 0;
    }
    payloads.emplace_back(data, data + size);
    headers.push_back(*header);
    return 0;
  }
  std::vector<std::vector<uint8_t>> payloads;
  std::vector<OstraRTPHeader> headers;
  int emptyCalls = 0;
};

class VideoModulePair {
 public:
  VideoModulePair() {
    RtpRtcp::Configuration send;
    send.audio = false;
    send.clock = &clock;
    send.outgoing_transport = &transport;
    sender.reset(RtpRtcp::CreateRtpRtcp(send));
    RtpRtcp::Configuration receive;
    receive.audio = false;
    receive.clock = &clock;
    receive.incoming_data = &collector;
    receiver.reset(RtpRtcp::CreateRtpRtcp(receive));
  }
  // Registers VP8, generic, RED and ULPFEC; false on any failure.
  bool Register() {
    bool ok = sender->RegisterSendPayload(Codec(kVideoVp8Type, "VP8", 90000)) == 0 &&
              sender->RegisterSendPayload(Codec(kVideoGenericType, "GENERIC", 90000)) == 0;
    for (const CodecInst& codec : {Codec(kVideoVp8Type, "VP8", 90000), Codec(kVideoGenericType, "GENERIC", 90000),
                                   Codec(kVideoRedType, "red", 90000), Codec(kVideoFecType, "ULPFEC", 90000)}) {
      ok = ok && receiver->RegisterReceivePayload(codec) == 0;
    }
    sender->SetSendingStatus(true);
    return ok;
  }
  void Deliver(const std::vector<int>& dropped = {}) {
    for (size_t i = 0; i < transport.rtp.size(); ++i) {
      if (std::find(dropped.begin(), dropped.end(), static_cast<int>(i)) != dropped.end()) continue;
      receiver->IncomingPacket(transport.rtp[i].data(), static_cast<uint16_t>(transport.rtp[i].size()));
    }
    transport.rtp.clear();
  }

  SimulatedClock clock;
  RecordingTransport transport;
  FrameCollector collector;
  std::unique_ptr<RtpRtcp> sender;
  std::unique_ptr<RtpRtcp> receiver;
};

}  // namespace ostra::test
