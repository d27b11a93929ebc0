// The user client's person look-ups, local-contact invitations and
// presence refresh.
#include "Model/Source/Implementation/KRMUserClient.h"

#include <algorithm>
#include <limits>
#include <map>

#include "Common/Source/KRCAsyncRequest.h"
#include "Model/Source/Implementation/KRMAsyncReply.h"
#include "Model/Source/Implementation/KRMUserClientInternals.h"
#include "Model/Source/Implementation/Persons/KRMPerson.h"
#include "Model/Source/Implementation/Persons/KRMPersonsStore.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"

using namespace krm_user_client;

namespace {

// A request answered with persons, through the reply path.
KRMSharedCompletion<std::vector<std::shared_ptr<KRMPerson>>> personsReply(
    const std::shared_ptr<KRCAsyncRequest>& request, KRMUserClient::PersonsHandler handler) {
  // The shared form can be copied, so one reply serves both the early refusal on the caller's
  // thread and the block that runs later on the sync queue.
  return KRMSharedCompletion(KRMReplyForAsyncRequest(request, std::move(handler)));
}

}  // namespace

std::shared_ptr<KRCAsyncRequest>
KRMUserClient::suggestedPersonsForEntityContext_excludeEntitiesInOneToOneConversation_maxResults_completionHandler(
    const std::vector<KRMEntityRef>& entityContext, bool excludeEntitiesInOneToOneConversation, uint32_t maxResults,
    PersonsHandler handler) {
  auto request = KRCAsyncRequest::offlineSupportedRequest();
  auto reply = personsReply(request, std::move(handler));
  // The state is read once, on the caller's thread; the queued block does not look at it again.
  if (state() <= kStateInitializing) {
    reply(kNotConnectedResultCode, {});
    return request;
  }
  // The block takes its own reference to the syncer instead of capturing the client, so the syncer
  // stays alive until the block has run.
  auto persons = parts_.personsSyncer;
  // The syncer takes a signed count; more than it can hold is as good as all.
  const int32_t count = static_cast<int32_t>(std::min<uint32_t>(maxResults, std::numeric_limits<int32_t>::max()));
  queues()->dispatchOnSyncQueue([persons, entityContext, excludeEntitiesInOneToOneConversation, count, reply] {
    if (!persons) return reply(kMissingPartResultCode, {});
    persons->suggestedPersonsForEntityContext_maxResults_completionHandler(
        entityContext, count, [excludeEntitiesInOneToOneConversation, reply](int32_t code, std::vector<std::shared_ptr<KRMPerson>> found) {
          if (!excludeEntitiesInOneToOneConversation) return reply(code, found);
          // Filtering comes after the syncer has applied the count, so the answer can be shorter
          // than asked: of 10 found, 3 with a one-to-one conversation leave 7. Null entries are
          // dropped on this path too, and the syncer's code is kept.
          std::vector<std::shared_ptr<KRMPerson>> kept;
          for (const auto& person : found) {
            if (person && !person->syncHasOneToOneConversation()) kept.push_back(person);  // sync queue: the sync copy
          }
          reply(code, kept);
        });
  });
  return request;
}

std::shared_ptr<KRCAsyncRequest> KRMUserClient::searchPersonsForQuery_maxResults_completionHandler(const std::string& query,
                                                                                                  uint32_t maxResults,
                                                                                                  PersonsHandler handler) {
  auto request = KRCAsyncRequest::directServerRequest();
  auto reply = personsReply(request, std::move(handler));
  if (state() <= kStateInitializing) {
    reply(kNotConnectedResultCode, {});
    return request;
  }
  auto persons = parts_.personsSyncer;
  // Clamped before the cast: 4,294,967,295 becomes 2,147,483,647, where a bare cast would turn it
  // into -1.
  const int32_t count = static_cast<int32_t>(std::min<uint32_t>(maxResults, std::numeric_limits<int32_t>::max()));
  queues()->dispatchOnSyncQueue([persons, query, count, reply] {
    if (!persons) return reply(kMissingPartResultCode, {});
    // The reply already has the syncer's handler shape, so it is handed over as is and the
    // syncer's code and persons reach it unaltered.
    persons->searchPersonsForQuery_maxResults_completionHandler(query, count, reply);
  });
  return request;
}

std::shared_ptr<KRCAsyncRequest> KRMUserClient::resolveLocalContact_completionHandler(
    const std::shared_ptr<KRMLocalContact>& contact, PersonsHandler handler) {
  auto request = KRCAsyncRequest::directServerRequest();
  auto reply = personsReply(request, std::move(handler));
  if (state() <= kStateInitializing) {
    reply(kNotConnectedResultCode, {});
    return request;
  }
  auto persons = parts_.personsSyncer;
  // The contact is captured as a shared pointer, so it outlives the caller's own reference until
  // the syncer has been asked.
  queues()->dispatchOnSyncQueue([persons, contact, reply] {
    if (!persons) return reply(kMissingPartResultCode, {});
    persons->personsFromLocalContact_completionHandler(contact, reply);
  });
  return request;
}

std::shared_ptr<KRCAsyncRequest> KRMUserClient::inviteLocalContact_completionHandler(
    const std::shared_ptr<KRMLocalContact>& contact, plat::Completion<> handler) {
  auto request = KRCAsyncRequest::directServerRequest();
  // An invitation answers with a code alone, so the reply is wrapped here rather than through
  // personsReply, which is typed for a list of persons.
  KRMSharedCompletion reply(KRMReplyForAsyncRequest(request, std::move(handler)));
  if (state() <= kStateInitializing) {
    reply(kNotConnectedResultCode);
    return request;
  }
  auto persons = parts_.personsSyncer;
  queues()->dispatchOnSyncQueue([persons, contact, reply] {
    if (!persons) return reply(kMissingPartResultCode);
    persons->inviteLocalContact_completionHandler(contact, reply);
  });
  return request;
}

// There is no handler: results show only as changed presence on the person objects and the
// observations they raise. An empty list, a client not yet initialised or a missing chat client
// ends the call silently.
void KRMUserClient::refreshPresenceForPersons(const std::vector<std::shared_ptr<KRMPerson>>& persons) {
  if (persons.empty() || state() <= kStateInitializing || !parts_.dorvanChatClient) return;
  auto chat = parts_.dorvanChatClient;
  queues()->dispatchOnSyncQueue([chat, persons] {
    std::vector<std::shared_ptr<CPBClientParticipantId>> ids;
    for (const auto& person : persons) {
      if (person) ids.push_back(KRMParticipantIdForPerson(person->personId()));
    }
    // Capturing the persons keeps the same objects alive until the answer comes, which the chat
    // API gives on the sync queue, where the sync copy of the presence is read.
    chat->queryReachabilityForParticipantIdArray_completionHandler(
        ids, [persons](int32_t code, std::shared_ptr<CPBClientQueryPresenceResponse> response) {
          // A failed query leaves the last known presence in place instead of marking everyone not
          // reachable.
          if (code != 0) return;
          // Whoever the server leaves out counts as not reachable.
          std::map<KRMPersonId, int32_t> presence;
          // Keyed by person id, so two objects for the same person share one entry and both get
          // its result.
          for (const auto& person : persons) {
            if (person) presence[person->personId()] = KRMPersonPresenceNotReachable;
          }
          // A successful answer without a response or result array skips the loop, which leaves
          // everyone at not reachable.
          const auto results = response ? response->presenceResultArray() : nullptr;
          for (uint32_t i = 0; results && i < results->count(); ++i) {
            const auto result = results->objectAtIndexAs<CPBClientPresenceResult>(i);
            if (!result || !result->hasUserId()) continue;
            // Looked up with find, so a result for someone who was not asked about is ignored
            // instead of adding an entry.
            auto it = presence.find(KRMPersonIdForParticipantId(result->userId()));
            if (it == presence.end()) continue;
            // A result without a presence counts as not reachable. Asked about A, B and C, with A
            // reachable, B lacking a presence and C left out, only A ends up reachable.
            const bool reachable = result->hasPresence() && result->presence()->reachable();
            it->second = reachable ? KRMPersonPresenceReachable : KRMPersonPresenceNotReachable;
          }
          for (const auto& person : persons) {
            // Persons whose presence is unchanged are skipped, so observers hear of real changes
            // only. The index operator finds an existing entry here, because the map was seeded
            // from this same list.
            if (!person || person->syncPresence() == presence[person->personId()]) continue;
            person->updatePresence(presence[person->personId()]);
            person->raiseObservationPresenceChanged();
          }
        });
  });
}
