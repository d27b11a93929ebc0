// One direction of an SRTP wire between two video channels, and the keys
// both ends are given.
//
// A pipe's own thread hands packets to the peer; Push runs on the sender's.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "VideoGlue/VyrVideoMediaChannel.h"
#include "libdrellmobile/base/base64.h"
#include "libdrellmobile/media/srtpfilter.h"
#include "libdrellmobile/session/mediasessiondescription.h"

namespace rellix::test {

// One direction of the wire, on its own thread as a network would be, so
// that a packet never enters the peer on the thread that sent it.
class Pipe : public corvid::MediaChannel::NetworkInterface {
 public:
  Pipe(corvid::VyrVideoMediaChannel* peer, corvid::SrtpFilter* protect, corvid::SrtpFilter* unprotect)
      : peer_(peer), protect_(protect), unprotect_(unprotect), thread_([this] { Run(); }) {}
  ~Pipe() override {
    {
      std::lock_guard<std::mutex> g(lock_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  bool SendPacket(drell_base::Buffer* packet) override { return Push(false, packet); }
  bool SendRtcp(drell_base::Buffer* packet) override { return Push(true, packet); }
  int SetOption(SocketType, drell_base::Socket::Option, int) override { return 0; }

 private:
  // Protected by the sender's filter (under the lock: its send session is
  // not shared between threads), unprotected on the pipe's thread.
  bool Push(bool rtcp, drell_base::Buffer* packet) {
    std::lock_guard<std::mutex> g(lock_);
    std::vector<uint8_t> bytes(packet->data(), packet->data() + packet->length());
    bytes.resize(packet->length() + kSrtpRoom);
    int length = 0;
    const int capacity = static_cast<int>(bytes.size());
    const int clear_length = static_cast<int>(packet->length());
    // Without filters the wire carries the packets in the clear.
    length = clear_length;
    const bool ok = !protect_ || (rtcp ? protect_->ProtectRtcp(bytes.data(), clear_length, capacity, &length)
                                       : protect_->ProtectRtp(bytes.data(), clear_length, capacity, &length));
    if (!ok) return false;
    if (!rtcp && drop_every > 0 && packet->length() >= kRtpHeader) {
      // The wire loses the first copy of every n-th new packet; a copy that
      // comes again is the sender's retransmission and crosses.
      const uint16_t seq = static_cast<uint16_t>(packet->data()[kSeqAt] << 8 | packet->data()[kSeqAt + 1]);
      if (!dropped_seqs_.count(seq) && ++new_packets_ % drop_every == 0) {
        dropped_seqs_.insert(seq);
        dropped++;
        return true;
      }
    }
    drell_base::Buffer wire(bytes.data(), static_cast<size_t>(length));
    if (!rtcp && packet->length() > kRtpHeader &&
        std::memcmp(wire.data() + kRtpHeader, packet->data() + kRtpHeader, packet->length() - kRtpHeader) == 0)
      clear_payloads++;
    if (tap) {
      tapped.push_back({rtcp, std::vector<uint8_t>(wire.data(), wire.data() + wire.length())});
      tapped_wake_.notify_all();
    }
    queue_.push_back({rtcp, std::move(wire)});
    wake_.notify_all();
    return true;
  }
  void Run() {
    std::unique_lock<std::mutex> g(lock_);
    for (;;) {
      wake_.wait(g, [&] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      auto [rtcp, packet] = std::move(queue_.front());
      queue_.pop_front();
      g.unlock();
      int length = static_cast<int>(packet.length());
      const bool ok = !unprotect_ ||
                      (rtcp ? unprotect_->UnprotectRtcp(packet.data(), static_cast<int>(packet.length()), &length)
                            : unprotect_->UnprotectRtp(packet.data(), static_cast<int>(packet.length()), &length));
      g.lock();
      if (!ok) {
        refused++;
        continue;
      }
      g.unlock();
      packet.SetLength(static_cast<size_t>(length));
      if (!rtcp && drop_every > 0 && length >= static_cast<int>(kRtpHeader)) {
        const uint16_t seq = static_cast<uint16_t>(packet.data()[kSeqAt] << 8 | packet.data()[kSeqAt + 1]);
        std::lock_guard<std::mutex> again(lock_);
        if (dropped_seqs_.count(seq)) {
          repaired++;
          repaired_wake_.notify_all();
        }
      }
      if (rtcp) {
        peer_->OnRtcpReceived(&packet);
      } else {
        peer_->OnPacketReceived(&packet);
      }
      g.lock();
    }
  }
  static constexpr size_t kSrtpRoom = 64;
  static constexpr size_t kRtpHeader = 12;
  static constexpr size_t kSeqAt = 2;

 public:
  // Until `count` lost packets have come back and were opened, or `timeout`.
  bool WaitForRepaired(int count, std::chrono::seconds timeout) {
    std::unique_lock<std::mutex> g(lock_);
    return repaired_wake_.wait_for(g, timeout, [&] { return repaired >= count; });
  }
  // Until a tapped packet answers `pred` (RTCP flag, bytes), or `timeout`.
  template <class Pred>
  bool WaitForTapped(Pred pred, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> g(lock_);
    return tapped_wake_.wait_for(g, timeout, [&] {
      for (const auto& [rtcp, bytes] : tapped)
        if (pred(rtcp, bytes)) return true;
      return false;
    });
  }
  // A copy of what was tapped so far.
  std::vector<std::pair<bool, std::vector<uint8_t>>> Tapped() {
    std::lock_guard<std::mutex> g(lock_);
    return tapped;
  }
  int Dropped() {
    std::lock_guard<std::mutex> g(lock_);
    return dropped;
  }

  int clear_payloads = 0;  // under lock_
  int refused = 0;         // under lock_
  // Set before the first packet: the first copy of every n-th RTP packet
  // is lost (0: none is).
  int drop_every = 0;
  int dropped = 0;   // under lock_
  int repaired = 0;  // under lock_: lost packets whose later copy was opened
  // What left on the wire, when tapped (under lock_, or read after the
  // pipe stopped). Null filters make a clear wire.
  bool tap = false;
  std::vector<std::pair<bool, std::vector<uint8_t>>> tapped;

 private:
  corvid::VyrVideoMediaChannel* peer_;
  corvid::SrtpFilter* protect_;
  corvid::SrtpFilter* unprotect_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::pair<bool, drell_base::Buffer>> queue_;
  std::condition_variable repaired_wake_;
  std::condition_variable tapped_wake_;
  std::set<uint16_t> dropped_seqs_;  // under lock_
  int new_packets_ = 0;              // under lock_
  bool stop_ = false;
  std::thread thread_;
};

// An SDES key of 30 bytes counting up from `seed`.
inline std::string Key(uint8_t seed) {
  std::string raw;
  for (size_t i = 0; i < 30; ++i) raw.push_back(static_cast<char>(seed + i));
  std::string b64;
  drell_base::Base64::EncodeFromArray(raw.data(), raw.size(), &b64);
  return "inline:" + b64;
}

}  // namespace rellix::test
