// A transport whose channels are wrapped for DTLS and which checks and
// passes on the identity fingerprints of the descriptions.
#pragma once

#include <memory>
#include <string>

#include "libdrellmobile/base/sslidentity.h"
#include "libdrellmobile/p2p/dtlstransportchannel.h"
#include "libdrellmobile/p2p/transport.h"

namespace corvid {

template <class Base>
class DtlsTransport : public Base {
 public:
  // `identity` (may be null) stays the caller's and outlives the transport.
  DtlsTransport(drell_base::Thread* signaling_thread, drell_base::Thread* worker_thread,
                const std::string& content_name, PortAllocator* allocator, drell_base::SSLIdentity* identity)
      : Base(signaling_thread, worker_thread, content_name, allocator), identity_(identity) {}
  ~DtlsTransport() override { Base::DestroyAllChannels(); }

 protected:
  TransportChannelImpl* CreateTransportChannel(int component) override {
    return new DtlsTransportChannelWrapper(this, Base::CreateTransportChannel(component));
  }
  void DestroyTransportChannel(TransportChannelImpl* channel) override {
    DtlsTransportChannelWrapper* wrapper = static_cast<DtlsTransportChannelWrapper*>(channel);
    TransportChannelImpl* inner = wrapper->channel();
    delete wrapper;
    Base::DestroyTransportChannel(inner);
  }
  bool ApplyLocalTransportDescription(TransportChannelImpl* channel) override {
    const TransportDescription* local = Base::local_description();
    if (local->identity_fingerprint) {
      if (!identity_) return false;
      std::unique_ptr<drell_base::SSLFingerprint> ours(
          drell_base::SSLFingerprint::Create(local->identity_fingerprint->algorithm, identity_));
      if (!ours || !(*ours == *local->identity_fingerprint)) return false;
    } else {
      identity_ = nullptr;
    }
    if (!channel->SetLocalIdentity(identity_)) return false;
    return Base::ApplyLocalTransportDescription(channel);
  }
  bool NegotiateTransportDescription(ContentAction local_role) override {
    const TransportDescription* local = Base::local_description();
    const TransportDescription* remote = Base::remote_description();
    if (local && remote && local->identity_fingerprint && remote->identity_fingerprint) {
      remote_fingerprint_ = std::make_unique<drell_base::SSLFingerprint>(*remote->identity_fingerprint);
    } else if (local && local->identity_fingerprint && local_role == CA_ANSWER) {
      return false;
    } else {
      remote_fingerprint_ = std::make_unique<drell_base::SSLFingerprint>("", nullptr, 0);
    }
    return Base::NegotiateTransportDescription(local_role);
  }
  bool ApplyNegotiatedTransportDescription(TransportChannelImpl* channel) override {
    if (remote_fingerprint_) {
      channel->SetRemoteFingerprint(remote_fingerprint_->algorithm, remote_fingerprint_->digest.data(),
                                    remote_fingerprint_->digest.size());
    }
    return Base::ApplyNegotiatedTransportDescription(channel);
  }

 private:
  drell_base::SSLIdentity* identity_;
  std::unique_ptr<drell_base::SSLFingerprint> remote_fingerprint_;
};

}  // namespace corvid
