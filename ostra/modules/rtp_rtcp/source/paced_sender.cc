/*
 * Answers per packet whether the caller may send at once, charging the bytes to a budget, or files
 * the packet's identity under its priority and answers false. SetBudget sets the allowance,
 * SendPacket spends it through UpdateState, and a waiting packet holds back later ones of its own
 * or a lower priority. Switch, budget and lists share one lock.
 */
#include "ostra/modules/rtp_rtcp/source/paced_sender.h"

#include "ostra/system_wrappers/critical_section_wrapper.h"
#include "ostra/system_wrappers/tick_util.h"

namespace ostra {

PacedSender::PacedSender() : critsect_(CriticalSectionWrapper::CreateCriticalSection()) {}

PacedSender::~PacedSender() { delete critsect_; }

void PacedSender::SetStatus(bool enable) {
  CriticalSectionScoped lock(critsect_);
  enable_ = enable;
}

void PacedSender::SetBudget(int32_t bytes) {
  CriticalSectionScoped lock(critsect_);
  bytesRemainingInterval_ = bytes;
  paddingBytesRemainingInterval_ = bytes;
}

size_t PacedSender::QueueSize() const {
  CriticalSectionScoped lock(critsect_);
  return normalPriorityPackets_.size() + lowPriorityPackets_.size();
}

// The caller holds critsect_. The balance may go below zero: 1200 bytes sent on a budget of 1000
// leave -200, until SetBudget replaces it.
void PacedSender::UpdateState(int bytes) {
  timeLastSend_ = TickTime::MillisecondTimestamp();
  bytesRemainingInterval_ -= bytes;
  paddingBytesRemainingInterval_ -= bytes;
}

bool PacedSender::SendPacket(Priority priority, uint32_t ssrc, uint16_t sequenceNumber, int64_t captureTimeMs,
                             int bytes) {
  CriticalSectionScoped lock(critsect_);
  if (!enable_ || priority == kHighPriority) {
    // Passed without a budget check but still charged, so this traffic leaves less for the paced
    // priorities.
    UpdateState(bytes);
    return true;
  }
  switch (priority) {
    case kNormalPriority:
      if (normalPriorityPackets_.empty() && bytesRemainingInterval_ > 0) {
        UpdateState(bytes);
        return true;
      }
      normalPriorityPackets_.push_back({ssrc, sequenceNumber, captureTimeMs, bytes});
      return false;
    case kLowPriority:
      if (normalPriorityPackets_.empty() && lowPriorityPackets_.empty() && bytesRemainingInterval_ >= 1) {
        UpdateState(bytes);
        return true;
      }
      lowPriorityPackets_.push_back({ssrc, sequenceNumber, captureTimeMs, bytes});
      return false;
    default:
      return false;
  }
}

}  // namespace ostra
