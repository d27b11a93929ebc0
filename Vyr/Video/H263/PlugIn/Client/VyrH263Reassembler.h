// The H.263 decoder's stream state: a receive cache of 64 packets indexed by
// sequence number, the walk that appends consecutive packets of a picture to
// the reassembly buffer, and the rules that turn loss, a jump or a failed
// decode into an intra request. Decoding and asking for intra frames are
// the owner's hooks, so the rules can be driven packet by packet.
//
// Owned by the decoder plug-in's thread; the hooks run on it.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "Vyr/Sdk/VyrTime.h"
#include "Vyr/Video/H263/PlugIn/Client/VyrH263Payload.h"

constexpr uint32_t VYR_H263_RECEIVE_CACHE_SIZE = 64;
// A walk that stops this many sequence numbers short of the latest packet
// asks for an intra frame.
constexpr uint16_t VYR_H263_MAX_MISSING_SPAN = 4;
// 60 s at 90 kHz: a larger time-stamp step is a new stream.
constexpr uint32_t VYR_H263_MAX_TIMESTAMP_JUMP = 5400000;
// The most one picture may hold: the encoder's output buffer for a frame.
constexpr size_t VYR_H263_MAX_PICTURE_BYTES = 409600;

struct VyrH263ReceivedPacket {
  uint16_t sequence = 0;
  uint32_t timestamp = 0;
  bool marker = false;
  VyrTime arrival = 0;
  VyrH263ParsedPayload payload;
  bool isIntra() const { return payload.pictureStart && payload.pictureType == VYR_H263_PICTURE_INTRA; }
};

// What a packet came to; the tests read it, the log says it.
enum VyrH263PacketOutcome {
  VYR_H263_PACKET_CACHED = 0,
  VYR_H263_PACKET_RETRANSMISSION = 1,
  VYR_H263_PACKET_TOO_OLD = 2,
};

struct VyrH263ReassemblerHooks {
  // True when the picture decoded.
  std::function<bool(const std::vector<uint8_t>& picture, uint32_t timestamp, bool intra)> decode;
  std::function<void()> requestIntra;
  std::function<void()> resetDecoder;
};

class VyrH263Reassembler {
 public:
  VyrH263Reassembler(uint32_t sourceId, VyrH263ReassemblerHooks hooks);

  VyrH263PacketOutcome Process(VyrH263ReceivedPacket packet);
  bool intraNeeded() const { return intraNeeded_; }
  // Packets were lost before they reached it: the picture being put
  // together is given up, and only an intra picture is decoded next.
  void NeedIntra();
  size_t bufferedBytes() const { return buffer_.size(); }

 private:
  struct Entry {
    bool isValid = false;
    bool hasPacket = false;
    VyrH263ReceivedPacket packet;
  };

  VyrH263PacketOutcome ValidateAndCache(VyrH263ReceivedPacket&& packet);
  void ProcessReceivedPacket(uint16_t sequence);
  // False when the packet was passed over (it stays cached).
  void ProcessCachedPacket(Entry& entry);
  void DecodeFrame();
  void ResetStream();
  Entry& SlotOf(uint16_t sequence) { return cache_[sequence % VYR_H263_RECEIVE_CACHE_SIZE]; }
  void RequestIntra();

  uint32_t sourceId_;
  VyrH263ReassemblerHooks hooks_;
  Entry cache_[VYR_H263_RECEIVE_CACHE_SIZE];
  bool haveLatest_ = false;
  uint16_t latestReceivedSeq_ = 0;
  uint32_t latestReceivedTimestamp_ = 0;
  bool haveIntraStart_ = false;
  uint16_t intraStartSeq_ = 0;
  bool haveLastAppended_ = false;
  uint16_t lastAppendedSeq_ = 0;
  bool intraNeeded_ = true;
  std::vector<uint8_t> buffer_;
  uint32_t frameTimestamp_ = 0;
  bool frameIntra_ = false;
};
