// Writes datagrams as a classic pcap file (IPv4 and UDP headers from and to
// 127.0.0.1 made up around each payload), so that tshark can decode what two
// endpoints exchanged, stamped with the times the test gives.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace rellix::test {

// Builds a capture file in memory-sized steps: the constructor writes the global header, each
// Write appends one record header and one packet, and the destructor closes the file. A test must
// see ok() return true before it calls Write, which needs the open file.
class PcapWriter {
 public:
  explicit PcapWriter(const std::string& path) : file_(fopen(path.c_str(), "wb")) {
    if (file_ == nullptr) return;
    // The words go out in the machine's byte order, and readers learn that order from the magic
    // number. On a little-endian machine 0x00040002 puts the major version 2 before the minor
    // version 4.
    const uint32_t header[6] = {0xa1b2c3d4, 0x00040002, 0, 0, 65535, 228};  // LINKTYPE_IPV4
    fwrite(header, sizeof(header), 1, file_);
  }
  ~PcapWriter() {
    if (file_ != nullptr) fclose(file_);
  }
  bool ok() const { return file_ != nullptr; }

  void Write(int64_t timeUs, uint16_t sourcePort, uint16_t destinationPort, const uint8_t* data, size_t length) {
    // 20 bytes of IPv4 header and 8 of UDP, all zero at first. The UDP checksum stays zero, which
    // in IPv4 means none was computed. The payload may be at most 65507 bytes for the total to fit
    // 16 bits.
    std::vector<uint8_t> packet(28 + length);
    const uint16_t total = static_cast<uint16_t>(packet.size());
    uint8_t* ip = packet.data();
    ip[0] = 0x45;
    ip[2] = static_cast<uint8_t>(total >> 8);
    ip[3] = static_cast<uint8_t>(total);
    ip[8] = 64;
    ip[9] = 17;
    const uint8_t loopback[4] = {127, 0, 0, 1};
    for (int i = 0; i < 4; ++i) ip[12 + i] = ip[16 + i] = loopback[i];
    uint32_t sum = 0;
    // The checksum bytes must still be zero while the header is summed. Carries are then folded
    // back in: 0x1A2B3 becomes 0xA2B3 + 1 = 0xA2B4.
    for (int i = 0; i < 20; i += 2) sum += (ip[i] << 8) | ip[i + 1];
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    ip[10] = static_cast<uint8_t>(~sum >> 8);
    ip[11] = static_cast<uint8_t>(~sum);
    uint8_t* udp = ip + 20;
    udp[0] = static_cast<uint8_t>(sourcePort >> 8);
    udp[1] = static_cast<uint8_t>(sourcePort);
    udp[2] = static_cast<uint8_t>(destinationPort >> 8);
    udp[3] = static_cast<uint8_t>(destinationPort);
    const uint16_t udpLength = static_cast<uint16_t>(8 + length);
    udp[4] = static_cast<uint8_t>(udpLength >> 8);
    udp[5] = static_cast<uint8_t>(udpLength);
    std::copy(data, data + length, udp + 8);
    // Seconds, then the microseconds left over: 1500000 gives 1 and 500000. The two lengths are
    // equal because no packet is cut short.
    const uint32_t record[4] = {static_cast<uint32_t>(timeUs / 1000000), static_cast<uint32_t>(timeUs % 1000000),
                                total, total};
    fwrite(record, sizeof(record), 1, file_);
    fwrite(packet.data(), packet.size(), 1, file_);
  }

 private:
  FILE* file_;
};

}  // namespace rellix::test
