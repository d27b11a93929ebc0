// The RTP, RTCP and video fuzz targets, shared by the libFuzzer entry and
// the test that replays the seed corpus: one datagram into the RTCP parser
// and into a module (RTP with the usual voice payload types, RTCP with
// reports), or into the video side (the VP8 descriptor parser, the RED and
// FEC receiver keeping its state from input to input, and a video module).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "ostra/modules/rtp_rtcp/interface/rtp_rtcp.h"
#include "ostra/modules/rtp_rtcp/source/receiver_fec.h"
#include "ostra/modules/rtp_rtcp/source/rtcp_parser.h"
#include "ostra/modules/rtp_rtcp/source/rtp_payload_parser.h"
#include "ostra/modules/rtp_rtcp/source/rtp_utility.h"
#include "tests/ostra/modules/rtp_rtcp/RtpTestHelpers.h"

namespace ostra_fuzz {

// Returns one audio module shared by the inputs of a process, so its state carries over from one
// input to the next and a finding may depend on earlier ones. The clock and transport are declared
// first because the module's initializer uses them, and nothing here deletes the three.
inline ostra::RtpRtcp* FuzzModule() {
  static ostra::test::SimulatedClock* const clock = new ostra::test::SimulatedClock();
  static ostra::test::RecordingTransport* const transport = new ostra::test::RecordingTransport();
  static ostra::RtpRtcp* const module = [] {
    ostra::RtpRtcp::Configuration configuration;
    configuration.audio = true;
    configuration.clock = clock;
    configuration.outgoing_transport = transport;
    ostra::RtpRtcp* m = ostra::RtpRtcp::CreateRtpRtcp(configuration);
    m->RegisterReceivePayload(ostra::test::Pcmu());
    m->RegisterReceivePayload(ostra::test::Codec(127, "red", 8000));
    m->RegisterReceivePayload(ostra::test::Codec(13, "CN", 8000));
    m->RegisterReceivePayload(ostra::test::Codec(106, "telephone-event", 8000));
    m->RegisterReceivePayload(ostra::test::Codec(67, "L16", 8000));
    // The extension ids 1 and 3 match the map that FuzzRtp gives the header parser.
    m->RegisterReceiveRtpHeaderExtension(ostra::kRtpExtensionTransmissionTimeOffset, 1);
    m->RegisterReceiveRtpHeaderExtension(ostra::kRtpExtensionAudioLevel, 3);
    m->SetRTCPStatus(ostra::kRtcpCompound);
    m->SetSendingStatus(true);
    return m;
  }();
  // Emptying the recorded packets keeps memory from growing over a long run.
  transport->rtp.clear();
  transport->rtcp.clear();
  // Simulated time moves 7 ms per call, so timed work comes due without depending on the real
  // clock.
  clock->AdvanceMs(7);
  return module;
}

inline void FuzzRtcp(const uint8_t* data, size_t size) {
  using namespace ostra::RTCPUtility;
  ostra::RTCPParser parser(data, size, true);
  int items = 0;
  // The cap ends the loop even if the parser never reports the end of the input.
  for (RTCPPacketTypes t = parser.Begin(); t != kRtcpNotValidCode && items < 100000; t = parser.Iterate()) ++items;
  // IncomingPacket takes a 16-bit length, and a cast of 0x10001 would pass 1; larger inputs go to
  // the parser alone.
  if (size <= 0xffff) FuzzModule()->IncomingPacket(data, static_cast<uint16_t>(size));
}

// Parses the header on its own first, then hands the same bytes to the module. Process runs
// afterwards so that work the packet left pending is exercised too.
inline void FuzzRtp(const uint8_t* data, size_t size) {
  ostra::OstraRTPHeader header;
  ostra::RtpHeaderExtensionMap map;
  map.Register(ostra::kRtpExtensionTransmissionTimeOffset, 1);
  map.Register(ostra::kRtpExtensionAudioLevel, 3);
  ostra::RTPHeaderParser(data, static_cast<uint32_t>(size)).Parse(header, &map);
  if (size <= 0xffff) {
    ostra::RtpRtcp* module = FuzzModule();
    module->IncomingPacket(data, static_cast<uint16_t>(size));
    module->Process();
  }
}

// The video counterpart, with its own clock and no outgoing transport. Payload type 97 for ULPFEC
// is the one FuzzVideo sets on its receiver.
inline ostra::RtpRtcp* FuzzVideoModule() {
  static ostra::test::SimulatedClock* const clock = new ostra::test::SimulatedClock();
  static ostra::RtpRtcp* const module = [] {
    ostra::RtpRtcp::Configuration configuration;
    configuration.audio = false;
    configuration.clock = clock;
    ostra::RtpRtcp* m = ostra::RtpRtcp::CreateRtpRtcp(configuration);
    m->RegisterReceivePayload(ostra::test::Codec(100, "VP8", 90000));
    m->RegisterReceivePayload(ostra::test::Codec(101, "GENERIC", 90000));
    m->RegisterReceivePayload(ostra::test::Codec(96, "red", 90000));
    m->RegisterReceivePayload(ostra::test::Codec(97, "ULPFEC", 90000));
    return m;
  }();
  clock->AdvanceMs(7);
  return module;
}

inline void FuzzVideo(const uint8_t* data, size_t size) {
  if (size > 0xffff) return;
  const uint16_t length = static_cast<uint16_t>(size);
  ostra::RTPPayload payload;
  // The whole input is read as a VP8 payload here, without an RTP header in front.
  ostra::RTPPayloadParser(ostra::kRtpVp8Video, data, length, 0).Parse(payload);
  ostra::OstraRTPHeader header;
  // The header length check protects the subtraction below: 12 - 16 would wrap to 65532 in 16
  // bits.
  if (data != nullptr && ostra::RTPHeaderParser(data, length).Parse(header) && header.header.headerLength <= length) {
    // Static, so FEC and media packets from separate inputs can meet in one group.
    static ostra::ReceiverFEC* const receiver = [] {
      auto* r = new ostra::ReceiverFEC(0);
      r->SetPayloadTypeFEC(97);
      return r;
    }();
    bool isFec = false;
    const uint16_t payloadLength = static_cast<uint16_t>(length - header.header.headerLength);
    if (receiver->AddReceivedFECPacket(&header, data, payloadLength, isFec) == 0) {
      std::vector<ostra::ForwardErrorCorrection::PacketPtr> delivered;
      receiver->ProcessReceivedFEC(&delivered);
      for (const auto& packet : delivered) {
        // Trapping turns an oversized recovered packet into a crash, which a fuzzer or the replay
        // test notices.
        if (packet->length > ostra::ForwardErrorCorrection::kMaxPacketLength) __builtin_trap();
      }
    }
  }
  // Runs even when the header parse above failed, so the module sees malformed packets as well.
  if (data != nullptr) FuzzVideoModule()->IncomingPacket(data, length);
}

}  // namespace ostra_fuzz
