// The pacer's contract as the RTP sender sees it: may this packet go out
// now? A packet held back is queued by identity and sent later through the
// module's TimeToSendPacket. Any thread, under the pacer's lock. The voice
// path creates no pacer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>

namespace ostra {

class CriticalSectionWrapper;

class PacedSender {
 public:
  enum Priority { kHighPriority = 0, kNormalPriority = 2, kLowPriority = 3 };

  struct Packet {
    uint32_t ssrc;
    uint16_t sequenceNumber;
    int64_t captureTimeMs;
    int bytes;
  };

  PacedSender();
  virtual ~PacedSender();

  void SetStatus(bool enable);
  // The byte budget of the current interval (the refill is left to whoever
  // drives a pacer; nothing in this system does).
  void SetBudget(int32_t bytes);
  virtual bool SendPacket(Priority priority, uint32_t ssrc, uint16_t sequenceNumber, int64_t captureTimeMs,
                          int bytes);
  size_t QueueSize() const;

 private:
  void UpdateState(int bytes);

  CriticalSectionWrapper* critsect_;
  bool enable_ = false;
  int32_t bytesRemainingInterval_ = 0;
  int32_t paddingBytesRemainingInterval_ = 0;
  int64_t timeLastSend_ = 0;
  std::list<Packet> normalPriorityPackets_;
  std::list<Packet> lowPriorityPackets_;
};

constexpr PacedSender::Priority kPacedHighPriority = PacedSender::kHighPriority;
constexpr PacedSender::Priority kPacedNormalPriority = PacedSender::kNormalPriority;
constexpr PacedSender::Priority kPacedLowPriority = PacedSender::kLowPriority;

}  // namespace ostra
