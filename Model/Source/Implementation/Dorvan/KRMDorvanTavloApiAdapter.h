// The call API client as the account model holds it: the user client's
// and root's call requests answered with the few values they read (the
// call id; whether the details named a call, and its conversation).
// Any queue; the requests start on the main queue and answer on the
// callback queue (a transport error on the main queue).
#pragma once

#include <memory>

#include "Model/Source/Implementation/KRMUserClientParts.h"
#include "Platform/Dispatch/Completion.h"

class KRMDorvanTavloClient;

class KRMDorvanTavloApiAdapter : public KRMDorvanTavloApi {
 public:
  explicit KRMDorvanTavloApiAdapter(std::shared_ptr<KRMDorvanTavloClient> client) : client_(std::move(client)) {}
  void fetchTavloDetailsForTavloId_completionHandler(
      const std::string& tavloId,
      plat::Completion<bool, const std::string&> handler) override;
  void resolveTavloForExternalId_externalService_completionHandler(
      const std::string& externalId, const std::string& externalService,
      plat::Completion<const std::string&> handler) override;
  void resolveTavloForInviteeIds_completionHandler(
      const std::vector<std::shared_ptr<CPBClientInviteeId>>& inviteeIds,
      plat::Completion<const std::string&> handler) override;
  const std::shared_ptr<KRMDorvanTavloClient>& client() const { return client_; }

 private:
  std::shared_ptr<KRMDorvanTavloClient> client_;
};
