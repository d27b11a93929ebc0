// The parts a tour account is built from: a chat client that knows the
// account's self info and accepts every request, and one syncer for
// conversations and persons that knows the account's own person and
// answers every page of conversations empty. No call, XMPP or social
// network parts: the tour signs nothing in and rings no one.
//
// The factory is asked on the main queue; the chat client and the syncer
// answer on the queue they are asked on (the sync queue), as the model's
// own parts do.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "Model/Source/Implementation/KRMUserClientParts.h"

struct KRATourAccountFacts {
  std::string email;
  std::string terrelId;
  std::string name;  // the account's own person
};

class KRATourPartsFactory : public KRMUserClientPartsFactory {
 public:
  // The accounts the factory can make parts for, by address.
  void addAccount(const KRATourAccountFacts& facts);

  KRMUserClientPartSet partsForUserClient(const std::shared_ptr<KRMUserClient>& userClient,
                                          const std::shared_ptr<KRMUserAccount>& account,
                                          const KRMUserClientStores& stores) override;
  std::shared_ptr<KRMDorvanChatApi> chatClientForAccount(const std::shared_ptr<KRMUserAccount>& account) override;
  std::shared_ptr<KRMTavloProtocol> tavloForUserClient(const std::shared_ptr<KRMUserClient>&, const std::string&,
                                                       const std::string&, int32_t, bool) override {
    return nullptr;
  }

 private:
  std::map<std::string, KRATourAccountFacts> accounts_;
};
