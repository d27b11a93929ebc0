// The packet channel a media channel sends on: one per content and
// component, with readable and writable states and packet, route and
// destruction signals. TransportChannelImpl adds what a transport needs to
// drive a real implementation (ICE role, credentials, connect, candidates).
//
// Used on the worker thread (the signaling thread here).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "libdrellmobile/base/sigslot.h"
#include "libdrellmobile/base/socket.h"
#include "libdrellmobile/p2p/candidate.h"

namespace drell_base {
class SSLIdentity;
}

namespace corvid {

class Transport;

// Packet flag: an already protected SRTP packet that bypasses DTLS.
inline constexpr int PF_SRTP_BYPASS = 0x01;

struct ConnectionInfo {
  ConnectionInfo()
      : best_connection(false),
        writable(false),
        readable(false),
        timeout(false),
        new_connection(false),
        rtt(0),
        sent_total_bytes(0),
        sent_bytes_second(0),
        recv_total_bytes(0),
        recv_bytes_second(0),
        key(nullptr) {}
  bool best_connection;
  bool writable;
  bool readable;
  bool timeout;
  bool new_connection;
  uint32_t rtt;
  uint32_t sent_total_bytes;
  uint32_t sent_bytes_second;
  uint32_t recv_total_bytes;
  uint32_t recv_bytes_second;
  Candidate local_candidate;
  Candidate remote_candidate;
  void* key;
};
typedef std::vector<ConnectionInfo> ConnectionInfos;

class TransportChannel : public sigslot::has_slots<> {
 public:
  TransportChannel(const std::string& content_name, int component)
      : content_name_(content_name), component_(component), readable_(false), writable_(false) {}
  ~TransportChannel() override {}

  virtual const std::string& SessionId() const { return session_id_; }
  virtual void SetSessionId(const std::string& session_id) { session_id_ = session_id; }
  virtual int SendPacket(const char* data, size_t len, int flags) = 0;
  virtual int SetOption(drell_base::Socket::Option opt, int value) = 0;
  virtual int GetError() = 0;
  virtual IceRole GetIceRole() const = 0;
  virtual bool GetStats(ConnectionInfos* infos) {
    (void)infos;
    return false;
  }
  virtual bool IsDtlsActive() const { return false; }
  virtual bool SetSrtpCiphers(const std::vector<std::string>& ciphers) {
    (void)ciphers;
    return false;
  }
  virtual bool GetSrtpCipher(std::string* cipher) {
    (void)cipher;
    return false;
  }
  virtual bool ExportKeyingMaterial(const std::string& label, const uint8_t* context, size_t context_len,
                                    bool use_context, uint8_t* result, size_t result_len) {
    (void)label;
    (void)context;
    (void)context_len;
    (void)use_context;
    (void)result;
    (void)result_len;
    return false;
  }

  const std::string& content_name() const { return content_name_; }
  int component() const { return component_; }
  bool readable() const { return readable_; }
  bool writable() const { return writable_; }

  sigslot::signal1<TransportChannel*> SignalReadableState;
  sigslot::signal1<TransportChannel*> SignalWritableState;
  sigslot::signal4<TransportChannel*, const char*, size_t, int> SignalReadPacket;
  sigslot::signal2<TransportChannel*, const Candidate&> SignalRouteChange;
  sigslot::signal1<TransportChannel*> SignalDestroyed;
  // (channel, socket error) when a packet could not be sent, raised on the
  // sending thread before SendPacket returns; a caller whose send was
  // queued hears of the failure only here.
  sigslot::signal2<TransportChannel*, int> SignalSendError;

 protected:
  void set_readable(bool readable) {
    if (readable_ == readable) return;
    readable_ = readable;
    SignalReadableState(this);
  }
  void set_writable(bool writable) {
    if (writable_ == writable) return;
    writable_ = writable;
    SignalWritableState(this);
  }

 private:
  std::string session_id_;
  std::string content_name_;
  int component_;
  bool readable_;
  bool writable_;
};

class TransportChannelImpl : public TransportChannel {
 public:
  TransportChannelImpl(const std::string& content_name, int component) : TransportChannel(content_name, component) {}

  virtual Transport* GetTransport() = 0;
  virtual void SetIceRole(IceRole role) = 0;
  virtual void SetIceTiebreaker(uint64_t tiebreaker) = 0;
  virtual void SetIceProtocolType(IceProtocolType type) = 0;
  virtual void SetIceCredentials(const std::string& ice_ufrag, const std::string& ice_pwd) = 0;
  virtual void SetRemoteIceCredentials(const std::string& ice_ufrag, const std::string& ice_pwd) = 0;
  virtual void SetRemoteIceMode(IceMode mode) = 0;
  virtual void Connect() = 0;
  virtual void Reset() = 0;
  virtual void OnSignalingReady() = 0;
  virtual void OnCandidate(const Candidate& candidate) = 0;
  virtual bool SetLocalIdentity(drell_base::SSLIdentity* identity) {
    (void)identity;
    return false;
  }
  virtual bool SetRemoteFingerprint(const std::string& digest_alg, const uint8_t* digest, size_t digest_len) {
    (void)digest_alg;
    (void)digest;
    (void)digest_len;
    return false;
  }

  sigslot::signal1<TransportChannelImpl*> SignalRequestSignaling;
  sigslot::signal2<TransportChannelImpl*, const Candidate&> SignalCandidateReady;
  sigslot::signal1<TransportChannelImpl*> SignalCandidatesAllocationDone;
  sigslot::signal1<TransportChannelImpl*> SignalRoleConflict;
};

}  // namespace corvid
