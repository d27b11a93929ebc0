// Wraps an ICE channel for DTLS-SRTP: once both sides gave fingerprints, DTLS
// records go to a DTLS stream adapter over the channel, SRTP passes beside
// it, and the negotiated profile and keying material are exported. Without
// a local identity the wrapper only passes everything through.
//
// Runs on the worker thread of its transport.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "libdrellmobile/base/fifobuffer.h"
#include "libdrellmobile/base/sslidentity.h"
#include "libdrellmobile/base/sslstreamadapter.h"
#include "libdrellmobile/base/stream.h"
#include "libdrellmobile/base/thread.h"
#include "libdrellmobile/p2p/transportchannel.h"

namespace corvid {

// The byte stream the DTLS adapter reads and writes: records received on
// the channel queue in a FIFO, records written go out as one packet each.
class StreamInterfaceChannel : public drell_base::StreamInterface, public sigslot::has_slots<> {
 public:
  // Takes a raw `channel` that has to outlive this stream, since `channel_` holds it without
  // owning it.
  StreamInterfaceChannel(drell_base::Thread* owner, TransportChannel* channel);

  bool OnPacketReceived(const char* data, size_t size);

  drell_base::StreamState GetState() const override { return state_; }
  drell_base::StreamResult Read(void* buffer, size_t buffer_len, size_t* read, int* error) override;
  drell_base::StreamResult Write(const void* data, size_t data_len, size_t* written, int* error) override;
  // Closing only changes the state: bytes already queued in `fifo_` stay there and `channel_` is
  // left untouched.
  void Close() override { state_ = drell_base::SS_CLOSED; }

 private:
  // Has the (stream, sig, err) form of a stream event handler, and the `sigslot::has_slots` base
  // drops such connections when this object goes away.
  void OnEvent(drell_base::StreamInterface* stream, int sig, int err);

  TransportChannel* channel_;
  drell_base::StreamState state_;
  drell_base::FifoBuffer fifo_;
};

// Stands in for the ICE channel it wraps. ICE setup calls go straight to `channel_`, while
// sending, role, reset, identity and fingerprint have their own bodies because DTLS state depends
// on them.
class DtlsTransportChannelWrapper : public TransportChannelImpl {
 public:
  enum State { STATE_NONE = 0, STATE_OFFERED = 1, STATE_ACCEPTED = 2, STATE_STARTED = 3, STATE_OPEN = 4,
               STATE_CLOSED = 5 };

  // `channel` stays the caller's.
  DtlsTransportChannelWrapper(Transport* transport, TransportChannelImpl* channel);
  ~DtlsTransportChannelWrapper() override;

  // Gives out the wrapped channel itself, so packets sent through it bypass the DTLS state kept
  // here.
  TransportChannelImpl* channel() { return channel_; }
  State dtls_state() const { return dtls_state_; }

  const std::string& SessionId() const override { return channel_->SessionId(); }
  void SetSessionId(const std::string& session_id) override { channel_->SetSessionId(session_id); }
  // When the wrapped channel is a P2PTransportChannel it refuses non-zero flags with EINVAL, so
  // flags given here are for the wrapper and must not be forwarded to it.
  int SendPacket(const char* data, size_t len, int flags) override;
  int SetOption(drell_base::Socket::Option opt, int value) override { return channel_->SetOption(opt, value); }
  // Reports the wrapped channel's error; the wrapper stores none of its own.
  int GetError() override { return channel_->GetError(); }
  IceRole GetIceRole() const override { return channel_->GetIceRole(); }
  bool GetStats(ConnectionInfos* infos) override { return channel_->GetStats(infos); }
  // Every state but STATE_NONE counts as active, STATE_CLOSED included, so true does not mean that
  // the handshake finished. Check `dtls_state()` for STATE_OPEN to learn that.
  bool IsDtlsActive() const override { return dtls_state_ != STATE_NONE; }
  bool SetSrtpCiphers(const std::vector<std::string>& ciphers) override;
  bool GetSrtpCipher(std::string* cipher) override;
  // `use_context` is separate from `context_len` because the TLS exporter gives different output
  // for an absent context and for an empty one. The caller supplies `result` with room for
  // `result_len` bytes.
  bool ExportKeyingMaterial(const std::string& label, const uint8_t* context, size_t context_len, bool use_context,
                            uint8_t* result, size_t result_len) override;

  // Returns the wrapper's own pointer and does not ask `channel_`.
  Transport* GetTransport() override { return transport_; }
  void SetIceRole(IceRole role) override;
  void SetIceTiebreaker(uint64_t tiebreaker) override { channel_->SetIceTiebreaker(tiebreaker); }
  void SetIceProtocolType(IceProtocolType type) override { channel_->SetIceProtocolType(type); }
  void SetIceCredentials(const std::string& ice_ufrag, const std::string& ice_pwd) override {
    channel_->SetIceCredentials(ice_ufrag, ice_pwd);
  }
  void SetRemoteIceCredentials(const std::string& ice_ufrag, const std::string& ice_pwd) override {
    channel_->SetRemoteIceCredentials(ice_ufrag, ice_pwd);
  }
  void SetRemoteIceMode(IceMode mode) override { channel_->SetRemoteIceMode(mode); }
  void Connect() override { channel_->Connect(); }
  void Reset() override;
  void OnSignalingReady() override { channel_->OnSignalingReady(); }
  void OnCandidate(const Candidate& candidate) override { channel_->OnCandidate(candidate); }
  bool SetLocalIdentity(drell_base::SSLIdentity* identity) override;
  bool SetRemoteFingerprint(const std::string& digest_alg, const uint8_t* digest, size_t digest_len) override;

 private:
  // The handlers from here to OnRoleConflict mirror the signals that the wrapped channel raises.
  // Their first argument is the inner channel, so whatever is passed on to users has to name the
  // wrapper instead.
  void OnReadableState(TransportChannel* channel);
  void OnWritableState(TransportChannel* channel);
  void OnReadPacket(TransportChannel* channel, const char* data, size_t size, int flags);
  void OnRouteChange(TransportChannel* channel, const Candidate& candidate);
  void OnSendError(TransportChannel* channel, int error);
  void OnRequestSignaling(TransportChannelImpl* channel);
  void OnCandidateReady(TransportChannelImpl* channel, const Candidate& candidate);
  void OnCandidatesAllocationDone(TransportChannelImpl* channel);
  void OnRoleConflict(TransportChannelImpl* channel);
  void OnDtlsEvent(drell_base::StreamInterface* stream, int sig, int err);
  bool SetupDtls();
  void MaybeStartDtls();
  bool HandleDtlsPacket(const char* data, size_t size);

  Transport* transport_;
  drell_base::Thread* worker_thread_;
  TransportChannelImpl* channel_;
  std::unique_ptr<drell_base::SSLStreamAdapter> dtls_;
  // Dangles as soon as `dtls_` is reset or replaced, so the two have to change together.
  StreamInterfaceChannel* downward_;  // Owned by dtls_.
  std::vector<std::string> srtp_ciphers_;
  State dtls_state_;
  // A plain pointer with no owning wrapper, unlike `dtls_`; destroying this object does not free
  // the identity by itself.
  drell_base::SSLIdentity* local_identity_;
  drell_base::SSLRole dtls_role_;
  // Held by value with the algorithm name below, so the digest can outlast the buffer passed to
  // SetRemoteFingerprint.
  std::vector<uint8_t> remote_fingerprint_value_;
  std::string remote_fingerprint_algorithm_;
};

}  // namespace corvid
