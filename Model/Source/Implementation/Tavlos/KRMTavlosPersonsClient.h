// What a call asks of the account's persons: the own person, a person by id,
// a batch of persons by id, and the person of a phone member. The persons
// syncer answers through an adapter the factory hook makes; tests give
// their own.
//
// Threads: selfPerson and the phone lookup on the main queue; the
// asynchronous lookups may be called from any queue and answer on the
// callback queue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Model/Source/Implementation/KRMModelIds.h"

class KRMPerson;
class KRMPersonsSyncer;

class KRMTavlosPersonsClient {
 public:
  using PersonHandler = std::function<void(int32_t code, std::shared_ptr<KRMPerson> person)>;
  using PersonsHandler = std::function<void(int32_t code, std::vector<std::shared_ptr<KRMPerson>> persons)>;

  virtual ~KRMTavlosPersonsClient() = default;
  virtual std::shared_ptr<KRMPerson> selfPerson() const = 0;
  virtual void personFromPersonId_partialIfNotFound_cacheOnlyLookup_completionHandler(const KRMPersonId& personId,
                                                                                      bool partialIfNotFound,
                                                                                      bool cacheOnlyLookup,
                                                                                      PersonHandler handler) = 0;
  virtual void personsFromPersonIds_addPartialsIfNotFound_completionHandler(const std::vector<KRMPersonId>& personIds,
                                                                            bool addPartials,
                                                                            PersonsHandler handler) = 0;
  virtual int32_t pstnPersonWithJid_displayName_outPerson(const std::string& jid, const std::string& displayName,
                                                          std::shared_ptr<KRMPerson>* outPerson) = 0;
};

// The account's persons syncer behind that interface.
std::shared_ptr<KRMTavlosPersonsClient> KRMTavlosPersonsClientForSyncer(const std::shared_ptr<KRMPersonsSyncer>& syncer);
