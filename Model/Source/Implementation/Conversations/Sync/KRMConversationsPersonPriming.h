// Which persons a piece of chat data names, so that the persons client can
// fetch the unknown ones before the data is written and shown: the people
// of a conversation (inviter, current participants), of an event (sender,
// those a membership change or a call names), and of a pushed batch
// (events, focus, typing and read-position senders, conversations).
//
// Person ids come from participants' chat ids. Pure functions of their
// arguments; any thread.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Model/Source/Implementation/KRMModelIds.h"

class CPBClientBatchUpdate;
class CPBClientConversation;
class CPBClientConversationState;
class CPBClientEvent;
class PBArray;

void KRMAddPersonIdsToPrimeOfConversation(const std::shared_ptr<CPBClientConversation>& conversation,
                                          std::set<KRMPersonId>* personIds);
void KRMAddPersonIdsToPrimeOfEvent(const std::shared_ptr<CPBClientEvent>& event, std::set<KRMPersonId>* personIds);
void KRMAddPersonIdsToPrimeOfConversationState(const std::shared_ptr<CPBClientConversationState>& state,
                                               std::set<KRMPersonId>* personIds);

// What an answer's conversation states ask of the persons client: the
// persons to fetch, and the other person of every one-to-one conversation
// the user is active in and that has events.
struct KRMPersonPriming {
  std::set<KRMPersonId> personIds;
  std::vector<KRMPersonId> oneToOnePersonIds;
};
// `states` holds CPBClientConversationState messages.
KRMPersonPriming KRMPersonPrimingForConversationStates(const std::shared_ptr<PBArray>& states,
                                                       const KRMPersonId& selfPersonId);
KRMPersonPriming KRMPersonPrimingForConversationState(const std::shared_ptr<CPBClientConversationState>& state,
                                                      const KRMPersonId& selfPersonId);

std::set<KRMPersonId> KRMPersonIdsToPrimeForBatchUpdate(const std::shared_ptr<CPBClientBatchUpdate>& batch);
