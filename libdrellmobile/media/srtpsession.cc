// One libsrtp session per direction, with wildcard SSRCs, and the throttled
// error statistics of its results.
#include <srtp2/srtp.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>

#include "libdrellmobile/base/logging.h"
#include "libdrellmobile/base/timeutils.h"
#include "libdrellmobile/media/rtputils.h"
#include "libdrellmobile/media/srtpfilter.h"
#include "libdrellmobile/session/mediasessiondescription.h"

namespace corvid {

namespace {

// Late packets within this many of the newest still pass the replay check.
const unsigned long kReplayWindowPackets = 1024;

// The sessions alive in this process, for routing libsrtp's events (which
// are then ignored). Channels of different calls may key on different
// threads, so the list is locked.
std::mutex& LiveSessionsLock() {
  // Built on first use, so it is ready even for a session constructed during static
  // initialisation.
  static std::mutex lock;
  return lock;
}

// Callers hold LiveSessionsLock() for as long as they use the set.
std::set<const SrtpSession*>& LiveSessions() {
  static std::set<const SrtpSession*> sessions;
  return sessions;
}

}  // namespace

// libsrtp names only its own session, so the wrapper is found by comparing pointers; an event that
// matches none is dropped. The lock is held through HandleEvent(), so the session's destructor has
// to wait and cannot free it meanwhile.
void SrtpSession::HandleEventThunk(srtp_event_data_t* ev) {
  std::lock_guard<std::mutex> hold(LiveSessionsLock());
  for (const SrtpSession* session : LiveSessions()) {
    if (session->session_ == ev->session) {
      session->HandleEvent(ev);
      return;
    }
  }
}

void SrtpSession::HandleEvent(const srtp_event_data_t* ev) const {
  // SSRC collisions and key or index limits are not acted upon.
  LOG(LS_VERBOSE) << "SRTP event " << static_cast<int>(ev->event) << " on SSRC " << ev->ssrc;
}

namespace {

// Replay codes count as ERROR_FAIL on this side; only UnprotectError() tells them apart.
SrtpFilter::Error ProtectError(int result) {
  if (result == srtp_err_status_ok) return SrtpFilter::ERROR_NONE;
  return result == srtp_err_status_auth_fail ? SrtpFilter::ERROR_AUTH : SrtpFilter::ERROR_FAIL;
}

SrtpFilter::Error UnprotectError(int result) {
  switch (result) {
    case srtp_err_status_ok:
      return SrtpFilter::ERROR_NONE;
    // The first code means a packet index already seen, the second an index too old for the replay
    // window; both are reported alike.
    case srtp_err_status_replay_fail:
    case srtp_err_status_replay_old:
      return SrtpFilter::ERROR_REPLAY;
    case srtp_err_status_auth_fail:
      return SrtpFilter::ERROR_AUTH;
    default:
      return SrtpFilter::ERROR_FAIL;
  }
}

}  // namespace

// Successes stop here, so only failures take up table entries. RTCP results arrive here as well,
// under SSRC 0.
void SrtpErrorStats::AddProtectRtpResult(uint32_t ssrc, int result) {
  SrtpFilter::Error error = ProtectError(result);
  if (error != SrtpFilter::ERROR_NONE) HandleError(ssrc, SrtpFilter::PROTECT, error);
}

void SrtpErrorStats::AddUnprotectRtpResult(uint32_t ssrc, int result) {
  SrtpFilter::Error error = UnprotectError(result);
  if (error != SrtpFilter::ERROR_NONE) HandleError(ssrc, SrtpFilter::UNPROTECT, error);
}

// With a silent time of 1000, a failure at 5000 is signalled, those at 5400 and 6000 are
// suppressed (1000 <= 1000), and one at 6001 is signalled again. Suppressed failures leave the
// stored time alone, so a steady stream of them is still reported periodically.
void SrtpErrorStats::HandleError(uint32_t ssrc, SrtpFilter::Mode mode, SrtpFilter::Error error) {
  const FailureKey key(ssrc, mode, error);
  auto it = failures_.find(key);
  if (it == failures_.end()) {
    if (failures_.size() >= kMaxEntries) {
      // Make room by forgetting the triple signalled longest ago.
      auto oldest = std::min_element(failures_.begin(), failures_.end(), [](const auto& a, const auto& b) {
        // A negative difference means `a` was signalled before `b`, which makes the minimum the
        // oldest entry.
        return drell_base::TimeDiff(a.second, b.second) < 0;
      });
      failures_.erase(oldest);
    }
    // Zero stands for never signalled, so a new triple passes the silence test below whatever the
    // clock reads.
    it = failures_.emplace(key, 0).first;
  }
  const uint32_t now = drell_base::Time();
  if (it->second != 0 && drell_base::TimeDiff(now, it->second) <= signal_silent_time_) return;
  SignalSrtpError(ssrc, mode, error);
  it->second = now;
}

bool SrtpSession::Init() {
  static std::mutex init_lock;
  static bool inited = false;
  // Held for the whole setup, so of two threads keying at once the second waits and then finds
  // `inited` set. The flag is set last, after both libsrtp calls have succeeded.
  std::lock_guard<std::mutex> hold(init_lock);
  if (inited) return true;
  int err = srtp_init();
  if (err != srtp_err_status_ok) {
    LOG(LS_ERROR) << "Failed to init SRTP, err=" << err;
    return false;
  }
  err = srtp_install_event_handler(&SrtpSession::HandleEventThunk);
  if (err != srtp_err_status_ok) {
    LOG(LS_ERROR) << "Failed to install SRTP event handler, err=" << err;
    return false;
  }
  inited = true;
  return true;
}

// No libsrtp session exists until SetKey(). The initial last_send_seq_num_ of -1 cannot be
// mistaken for a real sequence number, which lies in 0 to 65535.
SrtpSession::SrtpSession()
    : session_(nullptr),
      rtp_auth_tag_len_(0),
      rtcp_auth_tag_len_(0),
      srtp_stat_(new SrtpErrorStats()),
      last_send_seq_num_(-1) {
  SignalSrtpError.repeat(srtp_stat_->SignalSrtpError);
  std::lock_guard<std::mutex> hold(LiveSessionsLock());
  LiveSessions().insert(this);
}

SrtpSession::~SrtpSession() {
  {
    // Leaves the list before srtp_dealloc(), so no event is routed to an object being destroyed.
    // The inner scope releases the lock before libsrtp is called.
    std::lock_guard<std::mutex> hold(LiveSessionsLock());
    LiveSessions().erase(this);
  }
  if (session_) srtp_dealloc(session_);
}

// Keys a session once; a new key needs a new object. session_ is set only after srtp_create()
// succeeds, so a failed call may be repeated on the same object.
bool SrtpSession::SetKey(Direction direction, const std::string& cs, const uint8_t* key, int len) {
  if (session_) {
    LOG(LS_ERROR) << "Failed to create SRTP session: SRTP session already created";
    return false;
  }
  if (!Init()) return false;

  srtp_policy_t policy;
  std::memset(&policy, 0, sizeof(policy));
  if (cs == CS_AES_CM_128_HMAC_SHA1_80) {
    srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtp);
  } else if (cs == CS_AES_CM_128_HMAC_SHA1_32) {
    srtp_crypto_policy_set_aes_cm_128_hmac_sha1_32(&policy.rtp);
  } else {
    LOG(LS_WARNING) << "Failed to create SRTP session: unsupported cipher_suite " << cs;
    return false;
  }
  // SRTCP always carries the 80-bit tag.
  srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtcp);

  if (key == nullptr || len != static_cast<int>(kSrtpMasterKeyLen)) {
    LOG(LS_WARNING) << "Failed to create SRTP session: invalid key";
    return false;
  }

  // With a wildcard type libsrtp sets up a stream for each new SSRC it meets, so none has to be
  // known in advance.
  policy.ssrc.type = direction == INBOUND ? ssrc_any_inbound : ssrc_any_outbound;
  policy.ssrc.value = 0;
  // The cast is needed because libsrtp's field is not const. srtp_create() derives its session
  // keys from these bytes, so the caller may wipe them afterwards, as ApplyParams() does.
  policy.key = const_cast<unsigned char*>(key);
  policy.window_size = kReplayWindowPackets;
  // Lets a sequence number be protected again, as when a packet is retransmitted; without it
  // libsrtp answers with a replay error.
  policy.allow_repeat_tx = 1;
  policy.next = nullptr;

  srtp_t session = nullptr;
  int err = srtp_create(&session, &policy);
  if (err != srtp_err_status_ok) {
    LOG(LS_ERROR) << "Failed to create SRTP session, err=" << err;
    return false;
  }
  session_ = session;
  rtp_auth_tag_len_ = policy.rtp.auth_tag_len;
  rtcp_auth_tag_len_ = policy.rtcp.auth_tag_len;
  return true;
}

bool SrtpSession::ProtectRtp(void* data, int in_len, int max_len, int* out_len) {
  if (!session_) {
    LOG(LS_WARNING) << "Failed to protect SRTP packet: no SRTP Session";
    return false;
  }
  // The tag is appended in place, so the buffer needs spare room: with the 80-bit tag, a 1000-byte
  // packet needs max_len of at least 1010.
  if (max_len < in_len + rtp_auth_tag_len_) {
    LOG(LS_WARNING) << "Failed to protect SRTP packet: The buffer length " << max_len
                    << " is less than the needed " << in_len + rtp_auth_tag_len_;
    return false;
  }
  *out_len = in_len;
  int err = srtp_protect(session_, data, out_len);
  uint32_t ssrc;
  // SRTP leaves the RTP header unencrypted, so the SSRC can still be read after protection.
  // Packets under 12 bytes are not counted.
  if (GetRtpSsrc(data, static_cast<size_t>(in_len), &ssrc)) srtp_stat_->AddProtectRtpResult(ssrc, err);
  if (err != srtp_err_status_ok) {
    LOG(LS_WARNING) << "Failed to protect SRTP packet, err=" << err;
    return false;
  }
  int seq_num;
  if (GetRtpSeqNum(data, static_cast<size_t>(in_len), &seq_num)) last_send_seq_num_ = seq_num;
  return true;
}

bool SrtpSession::ProtectRtcp(void* data, int in_len, int max_len, int* out_len) {
  if (!session_) {
    LOG(LS_WARNING) << "Failed to protect SRTCP packet: no SRTP Session";
    return false;
  }
  // The SRTCP index (with its E flag) comes before the tag.
  const int need_len = in_len + static_cast<int>(sizeof(uint32_t)) + rtcp_auth_tag_len_;
  // A 100-byte packet needs 100 + 4 + 10 = 114 bytes.
  if (max_len < need_len) {
    LOG(LS_WARNING) << "Failed to protect SRTCP packet: The buffer length " << max_len
                    << " is less than the needed " << need_len;
    return false;
  }
  *out_len = in_len;
  int err = srtp_protect_rtcp(session_, data, out_len);
  // With SSRC 0 for all RTCP, failures of the same kind share one throttle entry in this session.
  srtp_stat_->AddProtectRtpResult(0, err);
  if (err != srtp_err_status_ok) {
    LOG(LS_WARNING) << "Failed to protect SRTCP packet, err=" << err;
    return false;
  }
  return true;
}

bool SrtpSession::UnprotectRtp(void* data, int in_len, int* out_len) {
  if (!session_) {
    LOG(LS_WARNING) << "Failed to unprotect SRTP packet: no SRTP Session";
    return false;
  }
  *out_len = in_len;
  int err = srtp_unprotect(session_, data, out_len);
  uint32_t ssrc;
  // The SSRC is readable even when authentication failed, but it is then whatever the sender
  // wrote.
  if (GetRtpSsrc(data, static_cast<size_t>(in_len), &ssrc)) srtp_stat_->AddUnprotectRtpResult(ssrc, err);
  if (err != srtp_err_status_ok) {
    // Verbose only: anyone can send us packets that fail.
    LOG(LS_VERBOSE) << "Failed to unprotect SRTP packet, err=" << err;
    return false;
  }
  return true;
}

bool SrtpSession::UnprotectRtcp(void* data, int in_len, int* out_len) {
  if (!session_) {
    LOG(LS_WARNING) << "Failed to unprotect SRTCP packet: no SRTP Session";
    return false;
  }
  *out_len = in_len;
  // On success *out_len shrinks by the index and the tag: 114 bytes received give 100 back.
  int err = srtp_unprotect_rtcp(session_, data, out_len);
  srtp_stat_->AddUnprotectRtpResult(0, err);
  if (err != srtp_err_status_ok) {
    LOG(LS_VERBOSE) << "Failed to unprotect SRTCP packet, err=" << err;
    return false;
  }
  return true;
}

}  // namespace corvid
