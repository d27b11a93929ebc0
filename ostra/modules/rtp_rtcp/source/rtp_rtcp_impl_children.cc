// What a module does as a default module, one whose child list is not
// empty (simulcast and multi-stream video): it sends nothing of its own and
// hands frames and settings to its children or answers from them. Each
// operation here also holds the plain form for a module without children.
// Threads as in rtp_rtcp.h; the child list is walked under child_lock_.
#include <algorithm>
#include <cstdint>

#include "ostra/modules/rtp_rtcp/source/rtp_rtcp_impl.h"
#include "ostra/modules/rtp_rtcp/source/rtp_utility.h"
#include "ostra/system_wrappers/trace.h"

namespace ostra {
namespace {

// The trace shows a module by the low 32 bits of its address.
unsigned int TraceAddress(const void* module) {
  // The pointer goes through uintptr_t because a direct cast to a narrower integer does not
  // compile on 64-bit targets. What is left fits the %x in the traces, but two modules whose
  // addresses differ only in the high bits print alike, so the value identifies a module in a log
  // and nothing more.
  return static_cast<unsigned int>(reinterpret_cast<uintptr_t>(module));
}

}  // namespace

void ModuleRtpRtcpImpl::RegisterChildModule(RtpRtcp* module) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "RegisterChildModule(module:0x%x)", TraceAddress(module));
  std::lock_guard<std::mutex> lock(child_lock_);
  // Readers hold just one of the two locks: most walks take child_lock_, BitrateSent takes
  // feedback_lock_. A change to the list therefore needs both, in this order.
  std::lock_guard<std::mutex> feedbackLock(feedback_lock_);
  // The downcast is unchecked, so the argument must really be a ModuleRtpRtcpImpl. Appending
  // matters: the order of joining decides which child SimulcastChild and SetTargetSendBitrate take
  // for which stream.
  child_modules_.push_back(static_cast<ModuleRtpRtcpImpl*>(module));
}

void ModuleRtpRtcpImpl::DeRegisterChildModule(RtpRtcp* module) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "DeRegisterChildModule(module:0x%x)", TraceAddress(module));
  // This waits for a walk in progress to end, so after the return no walk still uses the leaving
  // module and it may be destroyed.
  std::lock_guard<std::mutex> lock(child_lock_);
  std::lock_guard<std::mutex> feedbackLock(feedback_lock_);
  auto it = std::find(child_modules_.begin(), child_modules_.end(), static_cast<ModuleRtpRtcpImpl*>(module));
  // A module that is not in the list is ignored.
  if (it != child_modules_.end()) child_modules_.erase(it);
}

// The answer may be out of date as soon as the lock is released. The mutex is not recursive, so a
// method that already holds child_lock_ must test child_modules_ itself.
bool ModuleRtpRtcpImpl::IsDefaultModule() const {
  std::lock_guard<std::mutex> lock(child_lock_);
  return !child_modules_.empty();
}

bool ModuleRtpRtcpImpl::SendingMedia() const {
  std::lock_guard<std::mutex> lock(child_lock_);
  if (child_modules_.empty()) return rtp_sender_.SendingMedia();
  for (const ModuleRtpRtcpImpl* child : child_modules_) {
    // The child's RTP sender is asked directly, so one sending child is enough and this module's
    // own sender does not count.
    if (child->rtp_sender_.SendingMedia()) return true;
  }
  return false;
}

int32_t ModuleRtpRtcpImpl::SendOutgoingData(FrameType frameType, int8_t payloadType, uint32_t timeStamp,
                                            int64_t captureTimeMs, const uint8_t* payloadData, uint32_t payloadSize,
                                            const RTPFragmentationHeader* fragmentation,
                                            VideoCodecInformation* codecInfo, const RTPVideoHeader* rtpVideoHdr) {
  Trace::Add(kTraceStream, kTraceRtpRtcp, id_, "SendOutgoingData(frameType:%d payloadType:%d timeStamp:%u size:%u)",
             frameType, payloadType, timeStamp, payloadSize);
  // This comes before the branches, so the RTCP sender knows this frame's time before a report
  // goes out below. A child that is handed the frame records it again in its own RTCP sender.
  rtcp_sender_.SetLastRtpTime(timeStamp, captureTimeMs);
  std::unique_lock<std::mutex> lock(child_lock_);
  if (child_modules_.empty()) {
    // The list is not needed from here on, so other callers need not wait for the lock while the
    // frame is sent.
    lock.unlock();
    // A report that is due leaves ahead of the frame's own packets; whether the frame is a key
    // frame is part of that decision.
    if (rtcp_sender_.TimeToSendRTCPReport(frameType == kVideoFrameKey)) rtcp_sender_.SendRTCP(kRtcpFlagReport);
    return rtp_sender_.SendOutgoingData(frameType, payloadType, timeStamp, captureTimeMs, payloadData, payloadSize,
                                        fragmentation, codecInfo, rtpVideoHdr);
  }
  if (simulcast_) {
    if (rtpVideoHdr == nullptr) return -1;
    ModuleRtpRtcpImpl* child = SimulcastChild(*rtpVideoHdr, payloadSize);
    if (child == nullptr) return -1;
    // The lock stays held through the child's whole send, which keeps the pointer valid. The child
    // locks its own child_lock_, a different mutex.
    return child->SendOutgoingData(frameType, payloadType, timeStamp, captureTimeMs, payloadData, payloadSize,
                                   fragmentation, codecInfo, rtpVideoHdr);
  }
  // Every stream carries the frame; the answer is the last one's.
  int32_t retVal = -1;
  for (ModuleRtpRtcpImpl* child : child_modules_) {
    // Children that do not send media are skipped; if none sends, the result stays -1.
    if (child->SendingMedia()) {
      retVal = child->SendOutgoingData(frameType, payloadType, timeStamp, captureTimeMs, payloadData, payloadSize,
                                       fragmentation, codecInfo, rtpVideoHdr);
    }
  }
  return retVal;
}

// The caller must hold child_lock_, and the returned pointer is good only while it does.
ModuleRtpRtcpImpl* ModuleRtpRtcpImpl::SimulcastChild(const RTPVideoHeader& header, uint32_t payloadSize) {
  // The i-th stream is the i-th child that sends media; from there the first
  // one that does.
  auto it = child_modules_.begin();
  // Example: children A (sending), B (not sending) and C (sending), simulcastIdx 1. This loop
  // counts A and stops at B; the next loop passes B and settles on C. With simulcastIdx 0 this
  // loop does nothing and A is found.
  for (unsigned int sending = 0; sending < header.simulcastIdx && it != child_modules_.end(); ++it) {
    if ((*it)->SendingMedia()) ++sending;
  }
  // Used for the trace only: the requested index plus the idle children passed over in the second
  // loop, 2 in the example above.
  unsigned int idx = header.simulcastIdx;
  for (; it != child_modules_.end(); ++it) {
    if ((*it)->SendingMedia()) break;
    ++idx;
  }
  if (it == child_modules_.end()) return nullptr;
  Trace::Add(kTraceStream, kTraceRtpRtcp, id_, "SendOutgoingData(SimulcastIdx:%u size:%u, ssrc:0x%x)", idx,
             payloadSize, (*it)->rtp_sender_.SSRC());
  return *it;
}

void ModuleRtpRtcpImpl::TimeToSendPacket(uint32_t ssrc, uint16_t sequenceNumber, int64_t captureTimeMs) {
  Trace::Add(kTraceStream, kTraceRtpRtcp, id_, "TimeToSendPacket(ssrc:0x%x sequenceNumber:%u captureTimeMs:%lld)",
             ssrc, sequenceNumber, static_cast<long long>(captureTimeMs));
  std::unique_lock<std::mutex> lock(child_lock_);
  if (child_modules_.empty()) {
    lock.unlock();
    // A packet whose SSRC is not this sender's is dropped silently, as is one that comes due after
    // media sending has stopped.
    if (rtp_sender_.SendingMedia() && ssrc == rtp_sender_.SSRC()) {
      rtp_sender_.TimeToSendPacket(sequenceNumber, captureTimeMs);
    }
    return;
  }
  // Only simulcast streams are paced one by one.
  if (!simulcast_) return;
  for (ModuleRtpRtcpImpl* child : child_modules_) {
    if (child->SendingMedia() && ssrc == child->rtp_sender_.SSRC()) {
      child->rtp_sender_.TimeToSendPacket(sequenceNumber, captureTimeMs);
      return;
    }
  }
}

int32_t ModuleRtpRtcpImpl::SetCSRCs(const uint32_t arrOfCSRC[15], uint8_t arrLength) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "SetCSRCs(arrLength:%d)", arrLength);
  {
    std::lock_guard<std::mutex> lock(child_lock_);
    if (!child_modules_.empty()) {
      // Each child applies the limit on the length itself; this module's own senders keep their
      // old list.
      for (ModuleRtpRtcpImpl* child : child_modules_) child->SetCSRCs(arrOfCSRC, arrLength);
      return 0;
    }
  }
  // The header holds 15 at most.
  if (arrLength > 15) arrLength = 15;
  for (int i = 0; i < arrLength; ++i) {
    Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "\tidx:%d CSRC:%u", i, arrOfCSRC[i]);
  }
  rtcp_sender_.SetCSRCs(arrOfCSRC, arrLength);
  rtp_sender_.SetCSRCs(arrOfCSRC, arrLength);
  return 0;
}

uint16_t ModuleRtpRtcpImpl::MaxDataPayloadLength() const {
  // This is the upper bound even without children. A frame may go to several children, so the
  // smallest limit among them and the own sender decides: 1200 and 1100 from children and 1300
  // here give 1100, if the starting value is larger.
  uint16_t minDataPayloadLength = kIpPacketSize - kDefaultPacketOverhead;
  {
    std::lock_guard<std::mutex> lock(child_lock_);
    for (const ModuleRtpRtcpImpl* child : child_modules_) {
      minDataPayloadLength = std::min(minDataPayloadLength, child->MaxDataPayloadLength());
    }
  }
  return std::min(minDataPayloadLength, rtp_sender_.MaxDataPayloadLength());
}

void ModuleRtpRtcpImpl::SetTargetSendBitrate(uint32_t bitrate) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "SetTargetSendBitrate: %ubit", bitrate);
  std::unique_lock<std::mutex> lock(child_lock_);
  if (child_modules_.empty()) {
    lock.unlock();
    rtp_sender_.SetTargetSendBitrate(bitrate);
    return;
  }
  if (!simulcast_) {
    // Each child gets the full bitrate, not a share of it.
    for (ModuleRtpRtcpImpl* child : child_modules_) child->rtp_sender_.SetTargetSendBitrate(bitrate);
    return;
  }
  // The streams take their ceilings in order until the budget runs out.
  uint32_t remainder = bitrate;
  int stream = 0;
  // The cap keeps the index into simulcastStream below kMaxSimulcastStreams whatever count the
  // codec carries.
  const int streams = std::min<int>(send_video_codec_.numberOfSimulcastStreams, kMaxSimulcastStreams);
  for (auto it = child_modules_.begin(); it != child_modules_.end() && stream < streams; ++it) {
    // An idle child uses up no stream number, which matches how SimulcastChild counts.
    if (!(*it)->SendingMedia()) continue;
    const uint32_t ceiling = send_video_codec_.simulcastStream[stream].maxBitrate * 1000;
    // Example: ceilings of 150, 500 and 1000 with a bitrate of 500000. The first stream gets
    // 150000, the second the remaining 350000, the third 0. The subtraction below cannot wrap,
    // since it runs only when the ceiling fits the remainder.
    if (ceiling > remainder) {
      (*it)->rtp_sender_.SetTargetSendBitrate(remainder);
      remainder = 0;
    } else {
      (*it)->rtp_sender_.SetTargetSendBitrate(ceiling);
      remainder -= ceiling;
    }
    ++stream;
  }
}

void ModuleRtpRtcpImpl::BitrateSent(uint32_t* totalRate, uint32_t* videoRate, uint32_t* fecRate,
                                    uint32_t* nackRate) const {
  {
    // The RTCP sender asks for this while it builds a report; the feedback
    // lock keeps the list without waiting for a frame being handed out.
    std::lock_guard<std::mutex> lock(feedback_lock_);
    if (!child_modules_.empty()) {
      uint32_t total = 0, video = 0, fec = 0, nack = 0;
      for (const ModuleRtpRtcpImpl* child : child_modules_) {
        // Each maximum is taken on its own, so the four figures may come from different children
        // and need not add up.
        total = std::max(total, child->rtp_sender_.BitrateLast());
        video = std::max(video, child->rtp_sender_.VideoBitrateSent());
        fec = std::max(fec, child->rtp_sender_.FecOverheadRate());
        nack = std::max(nack, child->rtp_sender_.NackOverheadRate());
      }
      if (totalRate != nullptr) *totalRate = total;
      if (videoRate != nullptr) *videoRate = video;
      if (fecRate != nullptr) *fecRate = fec;
      if (nackRate != nullptr) *nackRate = nack;
      return;
    }
  }
  if (totalRate != nullptr) *totalRate = rtp_sender_.BitrateLast();
  if (videoRate != nullptr) *videoRate = rtp_sender_.VideoBitrateSent();
  if (fecRate != nullptr) *fecRate = rtp_sender_.FecOverheadRate();
  if (nackRate != nullptr) *nackRate = rtp_sender_.NackOverheadRate();
}

NACKMethod ModuleRtpRtcpImpl::NACK() const {
  {
    std::lock_guard<std::mutex> lock(child_lock_);
    for (const ModuleRtpRtcpImpl* child : child_modules_) {
      const NACKMethod method = child->NACK();
      // The first child with NACK on decides; the module's own method answers only when all of
      // them are off or there are none.
      if (method != kNackOff) return method;
    }
  }
  return nack_method_;
}

int32_t ModuleRtpRtcpImpl::GenericFECStatus(bool& enable, uint8_t& payloadTypeRED, uint8_t& payloadTypeFEC) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "GenericFECStatus()");
  bool childEnabled = false;
  {
    std::lock_guard<std::mutex> lock(child_lock_);
    for (ModuleRtpRtcpImpl* child : child_modules_) {
      bool enabled = false;
      uint8_t red = 0, fec = 0;
      // Only the enabled flag is used from a child. The payload types and the return value come
      // from this module's own sender, even when a child is what turns enable on.
      child->GenericFECStatus(enabled, red, fec);
      if (enabled) {
        childEnabled = true;
        break;
      }
    }
  }
  const int32_t retVal = rtp_sender_.GenericFECStatus(enable, payloadTypeRED, payloadTypeFEC);
  // This must follow the call above, which receives enable by reference and could overwrite it.
  if (childEnabled) enable = true;
  return retVal;
}

int32_t ModuleRtpRtcpImpl::SetCameraDelay(int32_t delayMS) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "SetCameraDelay(%d)", delayMS);
  {
    std::lock_guard<std::mutex> lock(child_lock_);
    if (!child_modules_.empty()) {
      // The children's results are dropped and this module's own RTCP sender is left as it was.
      for (ModuleRtpRtcpImpl* child : child_modules_) child->SetCameraDelay(delayMS);
      return 0;
    }
  }
  return rtcp_sender_.SetCameraDelay(delayMS);
}

int32_t ModuleRtpRtcpImpl::SetFecParameters(const FecProtectionParams* deltaParams,
                                            const FecProtectionParams* keyParams) {
  {
    std::lock_guard<std::mutex> lock(child_lock_);
    if (!child_modules_.empty()) {
      // Every child gets the same two pointers, sending or not, and the answer is 0 whatever they
      // return.
      for (ModuleRtpRtcpImpl* child : child_modules_) child->SetFecParameters(deltaParams, keyParams);
      return 0;
    }
  }
  return rtp_sender_.SetFecParameters(deltaParams, keyParams);
}

}  // namespace ostra
