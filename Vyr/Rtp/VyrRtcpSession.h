// The SDK's RTCP session: its local source with the SDES CNAME and NAME,
// the members it hears (their receive statistics, NACK trackers and what
// they report about us), the FIRs it repeats until they are cleared, what
// it sent for its SRs, and the pending vendor feedback, in which at most one
// ABAFB and one ALBR wait. It builds each compound packet and takes in each
// one received; the RTP session moves the bytes.
//
// Anyone on the path can name any SSRC, so the member table is bounded: a
// member that falls silent times out as RFC 3550 (6.3.5) says, and when the
// table is full a newcomer takes the place of the member heard least
// recently, one we never validated first; the sources the media session
// tracks NACKs for are never pushed out. A member is validated by RTP from it
// or by its own CNAME; what an unvalidated one reports is not believed.
//
// Thread-safe: every operation takes the session's lock.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "Vyr/Rtp/VyrRtcpCompound.h"
#include "Vyr/Rtp/VyrRtcpMember.h"
#include "Vyr/Rtp/VyrRtcpPacket.h"

constexpr uint32_t VYR_RTP_PROFILE_AVP = 1;
constexpr uint32_t VYR_RTP_PROFILE_AVPF = 2;
// Members kept at most (a group call has a few per person).
constexpr size_t VYR_RTCP_MAX_MEMBERS = 256;
// RFC 3550's timeout multiplier M: silent for M deterministic intervals, a
// member is gone; a sender that sent no RTP for two intervals is one no more.
constexpr int64_t VYR_RTCP_TIMEOUT_INTERVALS = 5;
constexpr int64_t VYR_RTCP_SENDER_TIMEOUT_INTERVALS = 2;
// The least deterministic interval the timeouts use: RFC 3550's 5 s, never
// the reduced minimum, so that a fast report rate does not drop members early.
constexpr int64_t VYR_RTCP_MIN_TIMEOUT_INTERVAL = 5000000000LL;
// How long a packet found missing may still come out of order before a
// NACK names it (nanoseconds): most of a path's reordering, little of the
// time a repair has.
constexpr int64_t VYR_RTCP_NACK_REORDER_TOLERANCE = 20000000LL;

struct VyrRtcpSession {
  std::recursive_mutex lock;
  uint32_t profile = VYR_RTP_PROFILE_AVPF;
  uint32_t localSsrc = 0;
  std::vector<std::variant<VyrRtcpRtpfbAbafb, VyrRtcpPsfbAfb>> pendingFeedback;
  std::string cname;
  std::string name;
  std::map<uint32_t, VyrRtcpMember> members;
  // Our other sources (the media streams besides the session's own SSRC),
  // each with its CNAME and NAME, in every compound's SDES; and the ones
  // that left, whose BYE the next compound carries.
  std::map<uint32_t, std::pair<std::string, std::string>> otherSources;
  std::vector<uint32_t> pendingByes;
  std::string pendingByeReason;
  // Sources we ask for a full intra frame, each with its request's
  // sequence number; repeated in every compound until cleared.
  std::map<uint32_t, uint8_t> outstandingFirs;
  std::map<uint32_t, uint8_t> nextFirSequence;
  // What our source sent, for the SR.
  bool sentSinceLastReport = false;
  uint32_t packetsSent = 0;
  uint32_t octetsSent = 0;
  uint32_t lastRtpTimestamp = 0;
  int64_t lastRtpSendWall = 0;
  uint32_t localClockRate = 0;
  // The deterministic report interval (monotonic nanoseconds) the member
  // timeouts count in.
  int64_t reportInterval = VYR_RTCP_MIN_TIMEOUT_INTERVAL;
};

bool VyrRtcpSessionSendAbaFeedback(VyrRtcpSession* session, uint32_t timestamp, uint32_t delay, uint32_t rate,
                                   uint32_t loss, uint32_t abaRate, int32_t avgDelayDiff, uint32_t avgArrivalDiff);
bool VyrRtcpSessionSendOldAbaFeedback(VyrRtcpSession* session, uint32_t timestamp, uint32_t delay, uint32_t rate,
                                      uint32_t loss, uint32_t bandwidth);
bool VyrRtcpSessionSendAvailableLinkBitrate(VyrRtcpSession* session, uint32_t bitrate);
// Writes and clears the pending feedback (the transmission of the next RTCP
// packet); false when a message could not be written.
bool VyrRtcpSessionWritePendingFeedback(VyrRtcpSession* session, std::vector<uint8_t>* out);

// Starts the session's local source again with its SDES items; members and
// requests are forgotten.
void VyrRtcpSessionSetLocalSource(VyrRtcpSession* session, uint32_t ssrc, const std::string& cname,
                                  const std::string& name, uint32_t clockRate);
// SDES items of another source of ours; an empty name gives none.
void VyrRtcpSessionSetSourceItems(VyrRtcpSession* session, uint32_t ssrc, const std::string& cname,
                                  const std::string& name);
// The next compound says BYE for that source of ours and no longer names it.
void VyrRtcpSessionQueueBye(VyrRtcpSession* session, uint32_t ssrc, const std::string& reason);
// Books one RTP packet our source sent (payload bytes, for the SR's count).
void VyrRtcpSessionOnRtpSent(VyrRtcpSession* session, uint32_t rtpTimestamp, size_t payloadBytes, int64_t wallNanos);
// Books one received RTP packet of `ssrc` (arrival on the monotonic clock)
// in its statistics.
void VyrRtcpSessionOnRtpReceived(VyrRtcpSession* session, uint32_t ssrc, uint16_t sequence, uint32_t rtpTimestamp,
                                 uint32_t clockRate, int64_t arrivalNanos);
// Books a received packet of `ssrc` that the receive path kept (handed to
// the decoder that uses it): only a kept packet counts as arrived for the
// source's NACK tracker, the one running or one made later.
void VyrRtcpSessionOnRtpKept(VyrRtcpSession* session, uint32_t ssrc, uint16_t sequence);
// Takes in a parsed compound: SRs, reports about our source (round trip
// from their LSR and DLSR against `arrivalWall`), SDES items and BYEs;
// `arrivalNanos` (monotonic) is when its sender was last heard. An SR moves
// the clock mapping of a source only when that source sends us RTP. The
// messages of a sender that is not a validated member are taken out of
// `messages`, so what the caller hands on is what the session believed.
void VyrRtcpSessionOnRtcpReceived(VyrRtcpSession* session, std::vector<VyrRtcpMessage>* messages,
                                  int64_t arrivalWall, int64_t arrivalNanos);
// The deterministic interval the timeouts count in (at least RFC 3550's 5 s).
void VyrRtcpSessionSetReportInterval(VyrRtcpSession* session, int64_t intervalNanos);
// Times out the members silent since `nowNanos` - M intervals and the
// senders without RTP for two (RFC 3550 6.3.5); run once per report interval.
void VyrRtcpSessionTimeOutMembers(VyrRtcpSession* session, int64_t nowNanos);
// Writes the next compound: SR or RR with a block per source heard, SDES,
// then (AVPF only) the outstanding FIRs, the generic NACKs and the pending
// vendor feedback, and a BYE for our source when `byeReason` is given.
bool VyrRtcpSessionBuildCompound(VyrRtcpSession* session, int64_t wallNanos, const char* byeReason,
                                 std::vector<uint8_t>* out);

// FIR: a new request takes the source's next sequence number; asking again
// while it is outstanding keeps it. Cleared when the picture came.
bool VyrRtcpSessionSendFir(VyrRtcpSession* session, uint32_t ssrc);
bool VyrRtcpSessionClearFir(VyrRtcpSession* session, uint32_t ssrc);
bool VyrRtcpSessionIsFirOutstanding(VyrRtcpSession* session, uint32_t ssrc);
bool VyrRtcpSessionHasOutstandingFirs(VyrRtcpSession* session);

// NACK: a window above 0 makes (or resizes) the source's tracker, 0 drops it.
// A tracker made takes the packets kept before it as arrived.
bool VyrRtcpSessionSetNackWindow(VyrRtcpSession* session, uint32_t ssrc, uint32_t windowSize);
// False without a tracker, and for a number before the first heard of the
// source, which is never named.
bool VyrRtcpSessionSendNack(VyrRtcpSession* session, uint32_t ssrc, uint16_t sequence);
bool VyrRtcpSessionClearNack(VyrRtcpSession* session, uint32_t ssrc, uint16_t sequence);
// When the earliest packet asked for, but still within the reordering
// tolerance, is to be named in a NACK (monotonic nanoseconds); 0 for none.
int64_t VyrRtcpSessionNextNackTime(VyrRtcpSession* session);
bool VyrRtcpSessionIsNacking(VyrRtcpSession* session, uint32_t ssrc, uint16_t sequence);
// Packets of the source whose first NACK went out (0 when not tracked).
uint32_t VyrRtcpSessionGetNackedCount(VyrRtcpSession* session, uint32_t ssrc);
// A member's loss in 32.32 fixed point. Our NACK tracker sees every gap and
// is preferred while it runs; otherwise the member's own report is all we have.
uint32_t VyrRtcpSessionGetLossFraction(VyrRtcpSession* session, uint32_t ssrc);
// Our own statistics of a source, as our next report would give them.
bool VyrRtcpSessionGetReceiveStatistics(VyrRtcpSession* session, uint32_t ssrc, int64_t* cumulativeLost,
                                        uint32_t* extendedMax, uint32_t* jitterTicks);
// What the member last reported about our source; false when nothing yet.
bool VyrRtcpSessionGetReportAboutUs(VyrRtcpSession* session, uint32_t reporter, VyrRtcpReportBlock* block,
                                    int64_t* roundTripNanos);
size_t VyrRtcpSessionGetMemberCount(VyrRtcpSession* session);
bool VyrRtcpSessionGetMemberNames(VyrRtcpSession* session, uint32_t ssrc, std::string* cname, std::string* name);
bool VyrRtcpSessionHasMemberLeft(VyrRtcpSession* session, uint32_t ssrc);
