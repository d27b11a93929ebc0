// The offer/answer state machine of SDES crypto parameters and the routing
// of protect and unprotect calls to the filter's sessions.
#include "libdrellmobile/media/srtpfilter.h"

#include <cstring>

#include "libdrellmobile/base/base64.h"
#include "libdrellmobile/base/logging.h"

namespace corvid {

SrtpFilter::SrtpFilter() : state_(ST_INIT), signal_silent_time_in_ms_(0) {}

SrtpFilter::~SrtpFilter() {}

// Either side may offer while nothing is pending. While an offer waits, only the side that made it
// may replace it, and in the provisional answer states every offer is refused.
bool SrtpFilter::ExpectOffer(ContentSource source) const {
  return state_ == ST_INIT || state_ == ST_ACTIVE ||
         ((state_ == ST_SENTOFFER || state_ == ST_SENTUPDATEDOFFER) && source == CS_LOCAL) ||
         ((state_ == ST_RECEIVEDOFFER || state_ == ST_RECEIVEDUPDATEDOFFER) && source == CS_REMOTE);
}

// The answer must come from the side that did not make the offer, so ST_SENTOFFER takes only
// CS_REMOTE. The provisional states are listed too, so that the same side can follow up with
// another provisional answer or the final one.
bool SrtpFilter::ExpectAnswer(ContentSource source) const {
  switch (state_) {
    case ST_SENTOFFER:
    case ST_SENTUPDATEDOFFER:
    case ST_RECEIVEDPRANSWER_NO_CRYPTO:
    case ST_RECEIVEDPRANSWER:
      return source == CS_REMOTE;
    case ST_RECEIVEDOFFER:
    case ST_RECEIVEDUPDATEDOFFER:
    case ST_SENTPRANSWER_NO_CRYPTO:
    case ST_SENTPRANSWER:
      return source == CS_LOCAL;
    default:
      return false;
  }
}

bool SrtpFilter::SetOffer(const std::vector<CryptoParams>& offer_params, ContentSource source) {
  if (!ExpectOffer(source)) {
    LOG(LS_ERROR) << "Wrong state to update SRTP offer";
    return false;
  }
  // The offer is only stored here; the sessions stay untouched until DoSetAnswer() has matched an
  // answer to it.
  offer_params_ = offer_params;
  if (state_ == ST_INIT) {
    state_ = source == CS_LOCAL ? ST_SENTOFFER : ST_RECEIVEDOFFER;
  } else {
    // The updated states are numbered above ST_ACTIVE, so IsActive() stays true while a re-offer
    // on an active filter waits.
    state_ = source == CS_LOCAL ? ST_SENTUPDATEDOFFER : ST_RECEIVEDUPDATEDOFFER;
  }
  return true;
}

bool SrtpFilter::SetProvisionalAnswer(const std::vector<CryptoParams>& answer_params, ContentSource source) {
  return DoSetAnswer(answer_params, source, false);
}

bool SrtpFilter::SetAnswer(const std::vector<CryptoParams>& answer_params, ContentSource source) {
  return DoSetAnswer(answer_params, source, true);
}

// When negotiation or keying fails, it returns before state_ and offer_params_ change, so the
// offer still waits for an answer.
bool SrtpFilter::DoSetAnswer(const std::vector<CryptoParams>& answer_params, ContentSource source, bool final) {
  if (!ExpectAnswer(source)) {
    LOG(LS_ERROR) << "Invalid state for SRTP answer";
    return false;
  }
  // An empty answer declines crypto, and IsActive() is false afterwards. A final one also drops
  // the offer and starts over at ST_INIT; a provisional one keeps the offer, so that a later
  // answer can still match it.
  if (answer_params.empty()) {
    if (final) {
      offer_params_.clear();
      state_ = ST_INIT;
    } else {
      state_ = source == CS_LOCAL ? ST_SENTPRANSWER_NO_CRYPTO : ST_RECEIVEDPRANSWER_NO_CRYPTO;
    }
    return true;
  }
  CryptoParams selected;
  if (!NegotiateParams(answer_params, &selected)) return false;
  // Each side sends with the key it announced itself. For a remote answer, our own offered entry
  // keys sending and the answer's entry keys receiving; for a local answer it is the other way
  // round.
  const CryptoParams& send_params = source == CS_REMOTE ? selected : answer_params[0];
  const CryptoParams& recv_params = source == CS_REMOTE ? answer_params[0] : selected;
  if (!ApplyParams(send_params, recv_params)) return false;
  if (final) {
    offer_params_.clear();
    state_ = ST_ACTIVE;
  } else {
    state_ = source == CS_LOCAL ? ST_SENTPRANSWER : ST_RECEIVEDPRANSWER;
  }
  return true;
}

bool SrtpFilter::NegotiateParams(const std::vector<CryptoParams>& answer_params, CryptoParams* selected) const {
  // An answer accepts exactly one of the offered attributes, by tag and suite.
  if (answer_params.size() == 1 && !offer_params_.empty()) {
    // Returns the offered entry, not the answer's, because each carries its own side's key. If
    // tags 1 and 2 were offered, an answer with tag 2 and the same suite selects the second; tag 2
    // with a different suite selects nothing.
    for (const CryptoParams& offered : offer_params_) {
      if (offered.tag == answer_params[0].tag && offered.cipher_suite == answer_params[0].cipher_suite) {
        *selected = offered;
        return true;
      }
    }
  }
  LOG(LS_WARNING) << "Invalid parameters in SRTP answer";
  return false;
}

// Gives the session the stored silent time and passes its errors on through the filter's own
// signal, so listeners need not reconnect when sessions are replaced.
std::unique_ptr<SrtpSession> SrtpFilter::NewSession() {
  std::unique_ptr<SrtpSession> session(new SrtpSession());
  session->set_signal_silent_time(signal_silent_time_in_ms_);
  SignalSrtpError.repeat(session->SignalSrtpError);
  return session;
}

// Fresh objects are needed because SrtpSession::SetKey() refuses a session that already has a key.
// The assignments destroy the former pair along with its replay state.
void SrtpFilter::CreateSrtpSessions() {
  send_session_ = NewSession();
  recv_session_ = NewSession();
}

bool SrtpFilter::ApplyParams(const CryptoParams& send_params, const CryptoParams& recv_params) {
  uint8_t send_key[kSrtpMasterKeyLen];
  uint8_t recv_key[kSrtpMasterKeyLen];
  // Both keys are parsed before CreateSrtpSessions() runs, so a malformed key string leaves the
  // existing sessions in place.
  bool ret = ParseKeyParams(send_params.key_params, send_key, sizeof(send_key)) &&
             ParseKeyParams(recv_params.key_params, recv_key, sizeof(recv_key));
  if (ret) {
    CreateSrtpSessions();
    ret = send_session_->SetKey(SrtpSession::OUTBOUND, send_params.cipher_suite, send_key, sizeof(send_key)) &&
          recv_session_->SetKey(SrtpSession::INBOUND, recv_params.cipher_suite, recv_key, sizeof(recv_key));
  }
  // Keys do not linger on the stack.
  std::memset(send_key, 0, sizeof(send_key));
  std::memset(recv_key, 0, sizeof(recv_key));
  if (!ret) LOG(LS_WARNING) << "Failed to apply negotiated SRTP parameters";
  return ret;
}

bool SrtpFilter::ParseKeyParams(const std::string& key_params, uint8_t* key, size_t len) {
  const size_t prefix_len = std::strlen(kInlinePrefix);
  // A string shorter than the prefix also compares unequal, so substr() below always starts within
  // the string or at its end.
  if (key_params.compare(0, prefix_len, kInlinePrefix) != 0) return false;
  std::string key_b64(key_params.substr(prefix_len));
  std::string key_str;
  // The decoded size must match exactly: 40 base64 characters without padding give 40 / 4 * 3 = 30
  // bytes. `key` is written only when both tests pass.
  bool ok = drell_base::Base64::DecodeFromArray(key_b64.data(), key_b64.size(), drell_base::Base64::DO_STRICT,
                                                &key_str, nullptr) &&
            key_str.size() == len;
  if (ok) std::memcpy(key, key_str.data(), len);
  std::fill(key_str.begin(), key_str.end(), '\0');
  return ok;
}

// Takes raw keys with no offer or answer involved, and moves straight to ST_ACTIVE once both
// sessions have accepted theirs.
bool SrtpFilter::SetRtpParams(const std::string& send_cs, const uint8_t* send_key, int send_key_len,
                              const std::string& recv_cs, const uint8_t* recv_key, int recv_key_len) {
  if (state_ == ST_ACTIVE) {
    LOG(LS_ERROR) << "Tried to set SRTP Params when filter already active";
    return false;
  }
  CreateSrtpSessions();
  if (!send_session_->SetKey(SrtpSession::OUTBOUND, send_cs, send_key, send_key_len)) return false;
  if (!recv_session_->SetKey(SrtpSession::INBOUND, recv_cs, recv_key, recv_key_len)) return false;
  state_ = ST_ACTIVE;
  return true;
}

// Leaves state_ alone, so these sessions carry packets only while SetRtpParams() or an answer has
// made the filter active.
bool SrtpFilter::SetRtcpParams(const std::string& send_cs, const uint8_t* send_key, int send_key_len,
                               const std::string& recv_cs, const uint8_t* recv_key, int recv_key_len) {
  if (send_rtcp_session_ || recv_rtcp_session_) {
    LOG(LS_ERROR) << "Tried to set SRTCP Params when filter already active";
    return false;
  }
  send_rtcp_session_ = NewSession();
  if (!send_rtcp_session_->SetKey(SrtpSession::OUTBOUND, send_cs, send_key, send_key_len)) return false;
  recv_rtcp_session_ = NewSession();
  return recv_rtcp_session_->SetKey(SrtpSession::INBOUND, recv_cs, recv_key, recv_key_len);
}

bool SrtpFilter::ProtectRtp(void* data, int in_len, int max_len, int* out_len) {
  if (!IsActive() || !send_session_) {
    LOG(LS_WARNING) << "Failed to ProtectRtp: SRTP not active";
    return false;
  }
  return send_session_->ProtectRtp(data, in_len, max_len, out_len);
}

bool SrtpFilter::ProtectRtcp(void* data, int in_len, int max_len, int* out_len) {
  // Without a separate RTCP session, RTCP uses the RTP one. That is the case after ApplyParams(),
  // which creates a single pair for both.
  SrtpSession* session = send_rtcp_session_ ? send_rtcp_session_.get() : send_session_.get();
  if (!IsActive() || !session) {
    LOG(LS_WARNING) << "Failed to ProtectRtcp: SRTP not active";
    return false;
  }
  return session->ProtectRtcp(data, in_len, max_len, out_len);
}

bool SrtpFilter::UnprotectRtp(void* data, int in_len, int* out_len) {
  if (!IsActive() || !recv_session_) return false;
  return recv_session_->UnprotectRtp(data, in_len, out_len);
}

bool SrtpFilter::UnprotectRtcp(void* data, int in_len, int* out_len) {
  SrtpSession* session = recv_rtcp_session_ ? recv_rtcp_session_.get() : recv_session_.get();
  if (!IsActive() || !session) return false;
  return session->UnprotectRtcp(data, in_len, out_len);
}

// The value is kept for sessions created later and also passed to those that exist now; empty
// pointers are skipped.
void SrtpFilter::set_signal_silent_time(int signal_silent_time_ms) {
  signal_silent_time_in_ms_ = signal_silent_time_ms;
  for (SrtpSession* session :
       {send_session_.get(), recv_session_.get(), send_rtcp_session_.get(), recv_rtcp_session_.get()}) {
    if (session) session->set_signal_silent_time(signal_silent_time_ms);
  }
}

}  // namespace corvid
