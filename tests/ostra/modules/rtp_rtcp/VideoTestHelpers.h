// Two video modules on one loopback for the video tests: what the first
// sends is kept until Deliver hands it to the second, less the packets
// dropped; the second's channel keeps every payload with its header.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ostra/modules/rtp_rtcp/interface/rtp_rtcp.h"
#include "tests/ostra/modules/rtp_rtcp/RtpStreamFile.h"
#include "tests/ostra/modules/rtp_rtcp/RtpTestHelpers.h"

namespace ostra::test {

// RED and FEC have payload types of their own, so the receiver can tell them from the two codecs.
// Register uses these four numbers, and tests must send with the same ones.
constexpr int8_t kVideoRedType = 96;
constexpr int8_t kVideoFecType = 97;
constexpr int8_t kVideoVp8Type = 100;
constexpr int8_t kVideoGenericType = 101;

// IVF files (the container libvpx's tools and ffmpeg write VP8 in).
constexpr size_t kIvfFileHeaderLength = 32;
constexpr size_t kIvfFrameHeaderLength = 12;

struct IvfFrame {
  // Kept as raw bytes so that a test can write the frame back with its size and time stamp
  // unchanged.
  std::vector<uint8_t> header;  // size and time stamp as in the file
  std::vector<uint8_t> data;
};

// A file that cannot be opened gives an empty vector, which ParseIvf then refuses for its length.
inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Walks from frame header to frame header: a first frame of 100 bytes at position 32 puts the next
// header at 32 + 12 + 100 = 144. On false, frames may already hold those read before the fault.
inline bool ParseIvf(const std::vector<uint8_t>& file, std::vector<uint8_t>* fileHeader,
                     std::vector<IvfFrame>* frames) {
  // The length is checked first, so the comparison never reads past a short file.
  if (file.size() < kIvfFileHeaderLength || memcmp(file.data(), "DKIF", 4) != 0) return false;
  fileHeader->assign(file.begin(), file.begin() + kIvfFileHeaderLength);
  size_t pos = kIvfFileHeaderLength;
  while (pos + kIvfFrameHeaderLength <= file.size()) {
    // The size is little-endian. The top byte is widened to unsigned before the shift, as a value
    // of 0x80 or more would not fit a signed int.
    const uint32_t size = file[pos] | (file[pos + 1] << 8) | (file[pos + 2] << 16) | (uint32_t{file[pos + 3]} << 24);
    if (pos + kIvfFrameHeaderLength + size > file.size()) return false;
    IvfFrame frame;
    frame.header.assign(file.begin() + pos, file.begin() + pos + kIvfFrameHeaderLength);
    frame.data.assign(file.begin() + pos + kIvfFrameHeaderLength, file.begin() + pos + kIvfFrameHeaderLength + size);
    frames->push_back(std::move(frame));
    pos += kIvfFrameHeaderLength + size;
  }
  // Fewer than 12 bytes left over end the loop without making a frame, and they make the file
  // invalid here.
  return pos == file.size();
}


inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class FrameCollector : public RtpDataCallback {
 public:
  int32_t OnReceivedPayloadData(const uint8_t* data, uint16_t size, const OstraRTPHeader* header) override {
    // Calls without data are only counted. Nothing is added to either vector, so payloads[i] and
    // headers[i] belong to the same packet.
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
  // Only the sending module gets the transport and only the receiving one gets the collector, so
  // media flows one way. Both share one clock.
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
    // The sender registers just the two codecs. Tests that want RED and FEC turn them on with
    // SetGenericFECStatus.
    bool ok = sender->RegisterSendPayload(Codec(kVideoVp8Type, "VP8", 90000)) == 0 &&
              sender->RegisterSendPayload(Codec(kVideoGenericType, "GENERIC", 90000)) == 0;
    for (const CodecInst& codec : {Codec(kVideoVp8Type, "VP8", 90000), Codec(kVideoGenericType, "GENERIC", 90000),
                                   Codec(kVideoRedType, "red", 90000), Codec(kVideoFecType, "ULPFEC", 90000)}) {
      // After one failure the remaining registrations are skipped and ok stays false.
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
    // Emptying the transport makes the positions in dropped start at 0 again for the next frame.
    transport.rtp.clear();
  }

  SimulatedClock clock;
  RecordingTransport transport;
  FrameCollector collector;
  // The modules come after the clock, transport and collector they point to, so they are destroyed
  // first.
  std::unique_ptr<RtpRtcp> sender;
  std::unique_ptr<RtpRtcp> receiver;
};

}  // namespace ostra::test
