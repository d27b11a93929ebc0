// What the conversation objects need of the people model: a person's ids and
// names, a circle's ids and name, and the two look-ups (persons by id,
// circles by focus id). The persons and social-network clients implement
// these; the conversation code knows nothing else of them.
//
// Persons and circles are "entities": a conversation's invitees are a mix
// of both, told apart with dynamic_pointer_cast.
//
// Threads: the sync* readers and the look-ups on the sync queue (affinity
// 3), the public readers on the main queue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "Model/Source/Implementation/KRMModelIds.h"
#include "Platform/Dispatch/Completion.h"

class KRMConversationsEntity {
 public:
  virtual ~KRMConversationsEntity() = default;
};

class KRMConversationsPerson : public virtual KRMConversationsEntity {
 public:
  virtual KRMPersonId personId() const = 0;
  // Person type 1 is a chat user; the others come from the address book.
  virtual int32_t personType() const { return 1; }
  virtual bool isBlocked() const { return false; }

  // Main queue.
  virtual bool hasValidDisplayName() const = 0;
  virtual bool hasValidFirstName() const = 0;
  virtual std::string displayName() const = 0;
  virtual std::string firstName() const = 0;
  virtual bool hasValidFallbackName() const { return false; }
  virtual std::string fallbackName() const { return {}; }

  // Sync queue.
  virtual bool syncHasValidDisplayName() const = 0;
  virtual bool syncHasValidFirstName() const = 0;
  virtual std::string syncDisplayName() const = 0;
  virtual std::string syncFirstName() const = 0;

  virtual std::string description() const { return personId().value(); }
};

class KRMConversationsCircle : public virtual KRMConversationsEntity {
 public:
  virtual std::string focusId() const = 0;
  virtual std::string displayName() const = 0;      // main queue
  virtual std::string syncDisplayName() const = 0;  // sync queue
};

using KRMPersonRef = std::shared_ptr<KRMConversationsPerson>;
using KRMEntityRef = std::shared_ptr<KRMConversationsEntity>;

// The persons client as the conversations see it (sync queue).
class KRMConversationsPersonsClient {
 public:
  virtual ~KRMConversationsPersonsClient() = default;
  virtual KRMPersonRef selfPerson() const = 0;
  // 0 and the person; with partials allowed an unknown id answers a partial
  // person, otherwise a non-zero code.
  virtual int32_t personFromPersonId_partialIfNotFound_outPerson(const KRMPersonId& personId, bool partialIfNotFound,
                                                                 KRMPersonRef* outPerson) = 0;
  // 0 and a map from person id to person.
  virtual int32_t personsFromPersonIds_addPartialsIfNotFound_outPersons(
      const std::vector<KRMPersonId>& personIds, bool addPartials,
      std::unordered_map<KRMPersonId, KRMPersonRef>* outPersons) = 0;
  // The store's one-to-one bookkeeping; the syncer calls it when a
  // one-to-one conversation is pruned.
  virtual void prunedOneToOneConversationWithPersonId(const KRMPersonId& /*personId*/) {}
  // Fetches the persons among these ids that are not known yet, so that a
  // batch of chat data names only known people by the time it is shown.
  // The handler runs once, on the sync queue. A client that holds every
  // person already answers 0.
  virtual void primePersonsWithPersonIds_completionHandler(const std::set<KRMPersonId>& /*personIds*/,
                                                           plat::Completion<> handler) {
    handler(0);
  }
  // Makes sure the persons among these entities are stored (a person found
  // by a search may be known only in memory). Handler as priming.
  virtual void ensurePersonsPersisted_completionHandler(const std::vector<std::shared_ptr<KRMConversationsEntity>>&,
                                                        plat::Completion<> handler) {
    handler(0);
  }
  // These people now have a one-to-one conversation with the user.
  virtual void updateHasOneToOneConversationWithPersonIds(const std::vector<KRMPersonId>& /*personIds*/) {}
};

// The social-network client as the conversations use it: its circles (sync
// queue), and blocking a person (called on the main queue; the handler runs
// once, on any queue). A client that cannot block answers 3.
class KRMConversationsVexoClient {
 public:
  virtual ~KRMConversationsVexoClient() = default;
  virtual std::vector<std::shared_ptr<KRMConversationsCircle>> syncLocalVexoCirclesFromFocusIds(
      const std::vector<std::string>& focusIds) = 0;
  virtual void block_obfuscatedTerrelId_displayName_completionHandler(bool /*block*/,
                                                                      const std::string& /*obfuscatedTerrelId*/,
                                                                      const std::string& /*displayName*/,
                                                                      plat::Completion<> handler) {
    handler(3);
  }
};
