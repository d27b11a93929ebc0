// SRTP for a channel's media: the filter follows the offer and answer of
// SDES crypto attributes (RFC 4568), keys the sessions and protects and
// unprotects packets in place; a session wraps one libsrtp session with
// wildcard SSRCs; the error statistics throttle the error reports.
//
// All used on the owning channel's worker thread. libsrtp is initialised
// once per process, on the first keying.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "libdrellmobile/base/sigslot.h"
#include "libdrellmobile/p2p/candidate.h"
#include "libdrellmobile/session/codec.h"

struct srtp_ctx_t_;
struct srtp_event_data_t;

namespace corvid {

// Key params: "inline:" and the base64 of the 16-byte master key and the
// 14-byte master salt.
inline constexpr size_t kSrtpMasterKeyLen = 30;
inline constexpr size_t kSrtpMasterKeyBase64Len = 40;
inline constexpr char kInlinePrefix[] = "inline:";

class SrtpSession;

class SrtpFilter {
 public:
  enum Mode { PROTECT = 0, UNPROTECT = 1 };
  enum Error { ERROR_NONE = 0, ERROR_FAIL = 1, ERROR_AUTH = 2, ERROR_REPLAY = 3 };
  enum State {
    ST_INIT = 0,
    ST_SENTOFFER = 1,
    ST_RECEIVEDOFFER = 2,
    ST_SENTPRANSWER_NO_CRYPTO = 3,
    ST_RECEIVEDPRANSWER_NO_CRYPTO = 4,
    ST_ACTIVE = 5,
    ST_SENTUPDATEDOFFER = 6,
    ST_RECEIVEDUPDATEDOFFER = 7,
    ST_SENTPRANSWER = 8,
    ST_RECEIVEDPRANSWER = 9,
  };

  SrtpFilter();
  ~SrtpFilter();
  SrtpFilter(const SrtpFilter&) = delete;
  SrtpFilter& operator=(const SrtpFilter&) = delete;

  // From the first answer with crypto on; a re-offer keeps the old keys in
  // use until its answer.
  bool IsActive() const { return state_ >= ST_ACTIVE; }
  bool SetOffer(const std::vector<CryptoParams>& offer_params, ContentSource source);
  bool SetProvisionalAnswer(const std::vector<CryptoParams>& answer_params, ContentSource source);
  bool SetAnswer(const std::vector<CryptoParams>& answer_params, ContentSource source);
  // DTLS-SRTP keying of the RTP sessions and of separate RTCP sessions.
  bool SetRtpParams(const std::string& send_cs, const uint8_t* send_key, int send_key_len,
                    const std::string& recv_cs, const uint8_t* recv_key, int recv_key_len);
  bool SetRtcpParams(const std::string& send_cs, const uint8_t* send_key, int send_key_len,
                     const std::string& recv_cs, const uint8_t* recv_key, int recv_key_len);

  bool ProtectRtp(void* data, int in_len, int max_len, int* out_len);
  bool ProtectRtcp(void* data, int in_len, int max_len, int* out_len);
  bool UnprotectRtp(void* data, int in_len, int* out_len);
  bool UnprotectRtcp(void* data, int in_len, int* out_len);

  void set_signal_silent_time(int signal_silent_time_ms);
  int state() const { return state_; }
  // The crypto parameters of the offer that waits for its answer.
  const std::vector<CryptoParams>& offer_params() const { return offer_params_; }

  // "inline:" and strict base64 of exactly `len` bytes.
  static bool ParseKeyParams(const std::string& key_params, uint8_t* key, size_t len);

  // (SSRC, mode, error), from every session of the filter.
  sigslot::repeater3<uint32_t, Mode, Error> SignalSrtpError;

 private:
  bool ExpectOffer(ContentSource source) const;
  bool ExpectAnswer(ContentSource source) const;
  bool DoSetAnswer(const std::vector<CryptoParams>& answer_params, ContentSource source, bool final);
  bool NegotiateParams(const std::vector<CryptoParams>& answer_params, CryptoParams* selected) const;
  bool ApplyParams(const CryptoParams& send_params, const CryptoParams& recv_params);
  void CreateSrtpSessions();
  std::unique_ptr<SrtpSession> NewSession();

  int state_;
  int signal_silent_time_in_ms_;
  std::vector<CryptoParams> offer_params_;
  std::unique_ptr<SrtpSession> send_session_;
  std::unique_ptr<SrtpSession> recv_session_;
  std::unique_ptr<SrtpSession> send_rtcp_session_;
  std::unique_ptr<SrtpSession> recv_rtcp_session_;
};

// Throttles error reports: one signal per (SSRC, mode, error) within the
// silent time. The table holds at most kMaxEntries triples, so a stream of
// forged SSRCs cannot grow it; the entry signalled longest ago makes room.
class SrtpErrorStats {
 public:
  static constexpr size_t kMaxEntries = 64;

  SrtpErrorStats() : signal_silent_time_(1000) {}

  void AddProtectRtpResult(uint32_t ssrc, int result);
  void AddUnprotectRtpResult(uint32_t ssrc, int result);
  void set_signal_silent_time(int signal_silent_time) { signal_silent_time_ = signal_silent_time; }
  size_t entry_count() const { return failures_.size(); }

  sigslot::signal3<uint32_t, SrtpFilter::Mode, SrtpFilter::Error> SignalSrtpError;

 private:
  typedef std::tuple<uint32_t, SrtpFilter::Mode, SrtpFilter::Error> FailureKey;

  void HandleError(uint32_t ssrc, SrtpFilter::Mode mode, SrtpFilter::Error error);

  int signal_silent_time_;
  // Millisecond time of the last signal per triple.
  std::map<FailureKey, uint32_t> failures_;
};

class SrtpSession {
 public:
  enum Direction { INBOUND = 0, OUTBOUND = 1 };

  SrtpSession();
  ~SrtpSession();
  SrtpSession(const SrtpSession&) = delete;
  SrtpSession& operator=(const SrtpSession&) = delete;

  // Inbound keys a receive session, outbound a send session.
  bool SetKey(Direction direction, const std::string& cs, const uint8_t* key, int len);
  bool ProtectRtp(void* data, int in_len, int max_len, int* out_len);
  bool ProtectRtcp(void* data, int in_len, int max_len, int* out_len);
  bool UnprotectRtp(void* data, int in_len, int* out_len);
  bool UnprotectRtcp(void* data, int in_len, int* out_len);

  void set_signal_silent_time(int signal_silent_time) { srtp_stat_->set_signal_silent_time(signal_silent_time); }
  int rtp_auth_tag_len() const { return rtp_auth_tag_len_; }
  int rtcp_auth_tag_len() const { return rtcp_auth_tag_len_; }
  int last_send_seq_num() const { return last_send_seq_num_; }
  const SrtpErrorStats& error_stats() const { return *srtp_stat_; }

  // Initialises libsrtp once per process; false (and tried again next time)
  // when it fails.
  static bool Init();

  sigslot::repeater3<uint32_t, SrtpFilter::Mode, SrtpFilter::Error> SignalSrtpError;

  // libsrtp's process-wide event handler: finds the event's session.
  static void HandleEventThunk(srtp_event_data_t* ev);

 private:
  void HandleEvent(const srtp_event_data_t* ev) const;

  srtp_ctx_t_* session_;
  int rtp_auth_tag_len_;
  int rtcp_auth_tag_len_;
  std::unique_ptr<SrtpErrorStats> srtp_stat_;
  int last_send_seq_num_;
};

}  // namespace corvid
