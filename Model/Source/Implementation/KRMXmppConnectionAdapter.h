// The user client's XMPP connection over the real connection manager. The
// manager must be let go on the signaling thread (its tasks live there), so
// the adapter hands its last reference to that thread.
#pragma once

#include <memory>

#include "Common/Source/KRCAsyncQueues.h"
#include "Model/Source/Implementation/KRMUserClientParts.h"
#include "Model/Source/Implementation/Xmpp/KRMXmppClient.h"

class KRMXmppConnectionAdapter : public KRMXmppConnection {
 public:
  KRMXmppConnectionAdapter(const std::shared_ptr<KRMXmppClientOwner>& owner,
                           const std::shared_ptr<KRMNetworkApiDelegate>& delegate)
      : client_(KRMXmppClientCreate(owner, delegate)) {}
  ~KRMXmppConnectionAdapter() override {
    if (!client_) return;
    auto client = std::move(client_);
    client->signOut();
    KRCSharedAsyncQueues()->dispatchOnSignalingThread([client] {});
  }
  void signIn() override {
    if (client_) client_->signIn();
  }
  void signOut() override {
    if (client_) client_->signOut();
  }

 private:
  std::shared_ptr<KRMXmppClient> client_;
};
