/*
 * Gives a user client parts that answer from a few fixed facts instead of a server.
 * KRATourPartsFactory keeps the facts by email address, and for an account it knows it builds the
 * account's person, a chat client and one syncer that fills two places in the set. An account has
 * to be added before its parts are asked for, because the lookup happens at that moment. The parts
 * call their handlers before the method returns, so a caller must be ready for the answer while
 * still inside its own request.
 */
#include "RellixApp/Source/Tour/KRATourModelParts.h"

#include <atomic>
#include <vector>

#include "Model/Source/Implementation/Conversations/KRMConversation.h"
#include "Model/Source/Implementation/Conversations/KRMConversationsStore.h"
#include "Model/Source/Implementation/KRMUserAccount.h"
#include "Model/Source/Implementation/KRMUserClient.h"
#include "Model/Source/Implementation/Persons/KRMPerson.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "RellixApp/Source/Tour/KRATourPhotos.h"

namespace {

// The profile type of a person (not a page) in the self info.
constexpr int32_t kTourPersonProfileType = 1;
// Marker rows live far above the store's own row ids.
constexpr int64_t kTourMarkerRowIdBase = 900000;

// Builds a new message at each call, so a receiver that changes its answer does not change the
// next one.
std::shared_ptr<CPBClientGetSelfInfoResponse> selfInfo(const KRATourAccountFacts& facts) {
  auto response = CPBClientGetSelfInfoResponse::message();
  auto self = CPBClientEntity::message();
  auto id = CPBClientParticipantId::message();
  // The same id makes the person in partsForUserClient, so the self info and the syncer's self
  // person name one and the same person.
  id->setTerrelId(facts.terrelId);
  self->setId_p(id);
  auto properties = CPBClientEntityProperties::message();
  properties->setType(static_cast<CPBClientEntityProperties_ProfileType>(kTourPersonProfileType));
  properties->setDisplayName(facts.name);
  self->setProperties(properties);
  response->setSelfEntity(self);
  // Chat allowed for the account's domain and its archive disclosed: the
  // root adds no account without both.
  for (auto type :
       {CPBClientConfigurationBitTypeAllowedForDomain, CPBClientConfigurationBitTypePostixChatArchiveEnabled}) {
    // A bit carries one type and one value, so each type needs a message of its own.
    auto bit = CPBClientConfigurationBit::message();
    bit->setConfigurationBitType(type);
    bit->setValue(true);
    response->configurationBitArray()->addObject(bit);
  }
  return response;
}

// Holds nothing but const facts, so its answers do not depend on the order of the requests or on
// earlier ones.
class TourChatApi : public KRMDorvanChatApi {
 public:
  explicit TourChatApi(KRATourAccountFacts facts) : facts_(std::move(facts)) {}
  void fetchSelfInfoWithCompletionHandler(
      plat::Completion<int64_t, std::shared_ptr<CPBClientGetSelfInfoResponse>> handler) override {
    handler(KRMResultCodeSuccess, 0, selfInfo(facts_));
  }
  void registerDeviceWithToken_capabilities_completionHandler(
      const plat::Data&, const std::vector<std::string>&,
      plat::Completion<std::shared_ptr<CPBClientRegisterDeviceResponse>> handler) override {
    // Success comes with a message that has nothing set, not with null, so a caller can read the
    // response without a further check.
    handler(KRMResultCodeSuccess, CPBClientRegisterDeviceResponse::message());
  }
  void unregisterDeviceWithToken_completionHandler(const plat::Data&, plat::Completion<> handler) override {
    handler(KRMResultCodeSuccess);
  }
  void setActiveClient_fullJid_timeoutSecs_completionHandler(bool, const std::string&, uint64_t,
                                                             plat::Completion<> handler) override {
    handler(KRMResultCodeSuccess);
  }
  void setConfigurationBit_completionHandler(
      const std::shared_ptr<CPBClientConfigurationBit>&,
      plat::Completion<std::shared_ptr<CPBClientSetConfigurationBitResponse>> handler) override {
    handler(KRMResultCodeSuccess, CPBClientSetConfigurationBitResponse::message());
  }
  void setPresenceWithDndSetting_completionHandler(const std::shared_ptr<CPBClientDndSetting>&,
                                                   plat::Completion<> handler) override {
    handler(KRMResultCodeSuccess);
  }
  void sendStartPhoneVerificationForPhoneNumber_completionHandler(
      const std::string&,
      plat::Completion<std::shared_ptr<CPBClientStartPhoneNumberVerificationResponse>> handler) override {
    // Verification is turned down at its first step, and the finishing step below is refused as
    // well. The response is null, so a caller has to look at the code first.
    handler(KRMResultCodeRequestRejected, nullptr);
  }
  void sendFinishPhoneVerificationForPhoneNumber_phoneNumberVerificationContext_confirmationCode_completionHandler(
      const std::string&, const std::shared_ptr<CPBClientPhoneNumberVerificationContext>&, const std::string&,
      plat::Completion<std::shared_ptr<CPBClientFinishPhoneNumberVerificationResponse>> handler) override {
    handler(KRMResultCodeRequestRejected, nullptr);
  }
  void queryReachabilityForParticipantIdArray_completionHandler(
      const std::vector<std::shared_ptr<CPBClientParticipantId>>&,
      plat::Completion<std::shared_ptr<CPBClientQueryPresenceResponse>> handler) override {
    // The ids are not looked at: the request succeeds, with no presence for anyone in the
    // response.
    handler(KRMResultCodeSuccess, CPBClientQueryPresenceResponse::message());
  }

 private:
  const KRATourAccountFacts facts_;
};

// Conversations and persons of an account with no conversations yet.
class TourSyncer : public KRMConversationsClient, public KRMPersonsClient {
 public:
  TourSyncer(std::weak_ptr<KRMUserClient> userClient, KRMPersonRef self)
      : userClient_(std::move(userClient)), self_(std::move(self)) {}

  // No data store is used, so there is nothing to migrate and any version will do.
  bool initializeSyncerWithDataStoreFromVersion(uint32_t) override { return true; }

  // Conversations.
  void primePersonsForBatchUpdate_completionHandler(const std::shared_ptr<CPBClientBatchUpdate>&,
                                                    plat::Completion<> handler) override {
    handler(KRMResultCodeSuccess);
  }
  // Updates are dropped, so nothing that arrives can put a conversation into the pages answered
  // below.
  void processStateUpdateField(int, const std::shared_ptr<CPBClientStateUpdate>&, const KRMConversationId&) override {}
  void resetWithCompletionHandler(plat::Completion<> handler) override { handler(KRMResultCodeSuccess); }
  void queryConversationFromConversationId_completionHandler(
      const KRMConversationId&, plat::Completion<std::shared_ptr<KRMConversation>> handler) override {
    handler(KRMResultCodeNotFoundOrNoAccess, nullptr);
  }
  void createConversationWithInvitedEntities_forceCreate_completionHandler(
      const std::vector<KRMEntityRef>&, bool, plat::Completion<std::shared_ptr<KRMConversation>> handler) override {
    // Creating is refused, in keeping with the queries, which would not find the new conversation
    // afterwards.
    handler(KRMResultCodeRequestRejected, nullptr);
  }
  void setTavloNotificationStatus_tavloId_completionHandler(int32_t, const std::string&,
                                                            plat::Completion<> handler) override {
    handler(KRMResultCodeSuccess);
  }
  void syncConversationIfNeeded_completionHandler(const std::shared_ptr<KRMConversation>&,
                                                  plat::Completion<const KRMConversationId&> handler) override {
    handler(KRMResultCodeRequestRejected, KRMConversationId(""));
  }
  // Every group is empty: a page holds only its two end markers.
  void queryConversationsWithSortId_fromGroup_queryType_maxResults_completionHandler(
      const std::optional<int64_t>&, int32_t, int32_t, uint32_t,
      KRMQueryCompletion<std::vector<std::shared_ptr<KRMConversation>>> handler) override {
    // Sort id, group, query type and maximum are all ignored. Braces evaluate from left to right,
    // so the newest marker takes the lower number: on a first call the two get row ids 900001 and
    // 900002, on the next 900003 and 900004.
    handler(KRMResultCodeSuccess, {marker(KRMConversationTypeNewestMarker), marker(KRMConversationTypeOldestMarker)});
  }
  void conversationWithInvitedEntities_forceCreate_completionHandler(
      const std::vector<KRMEntityRef>&, bool, plat::Completion<std::shared_ptr<KRMConversation>> handler) override {
    handler(KRMResultCodeRequestRejected, nullptr);
  }

  // Persons: the account's own, and no one else.
  void suggestedPersonsForEntityContext_maxResults_completionHandler(const std::vector<KRMEntityRef>&, int32_t,
                                                                     PersonsHandler handler) override {
    handler(KRMResultCodeSuccess, {});
  }
  void searchPersonsForQuery_maxResults_completionHandler(const std::string&, int32_t,
                                                          PersonsHandler handler) override {
    handler(KRMResultCodeSuccess, {});
  }
  void personsFromLocalContact_completionHandler(const std::shared_ptr<KRMLocalContact>&,
                                                 PersonsHandler handler) override {
    handler(KRMResultCodeSuccess, {});
  }
  void inviteLocalContact_completionHandler(const std::shared_ptr<KRMLocalContact>&,
                                            plat::Completion<> handler) override {
    handler(KRMResultCodeRequestRejected);
  }
  void personFromPersonId_partialIfNotFound_cacheOnlyLookup_completionHandler(
      const KRMPersonId& personId, bool, bool, plat::Completion<KRMPersonRef> handler) override {
    // Both flags are ignored: another person's id is reported as not found even where a partial
    // person was allowed. A null self_ matches no id.
    if (self_ && self_->personId() == personId) return handler(KRMResultCodeSuccess, self_);
    handler(KRMResultCodeNotFoundOrNoAccess, nullptr);
  }
  void personsFromPersonIds_addPartialsIfNotFound_completionHandler(const std::vector<KRMPersonId>& personIds, bool,
                                                                    plat::Completion<KRMEntityList> handler) override {
    // The result follows the order of the ids and leaves out unknown ones, so it can be shorter
    // than the request. An id given twice yields two entries: own, other, own gives the account's
    // person two times. Finding no one is still a success.
    KRMEntityList found;
    for (const auto& id : personIds)
      if (self_ && self_->personId() == id) found.push_back(self_);
    handler(KRMResultCodeSuccess, found);
  }
  KRMPersonRef selfPerson() const override { return self_; }

 private:
  // Makes a conversation that only marks an end of a page. Its row id and conversation id come
  // from one number, so they differ from those of this syncer's other markers: number 3 gives
  // 900003 and tour-marker-3.
  std::shared_ptr<KRMConversation> marker(int32_t type) {
    KRMConversationRecord record;
    // The number is taken from the increment itself; reading markers_ again for the second id
    // could give a value another thread has raised since.
    const int64_t number = ++markers_;
    record.rowId = KRMConversationRowId(kTourMarkerRowIdBase + number);
    record.conversationId = KRMConversationId("tour-marker-" + std::to_string(number));
    return KRMConversation::initMarkerConversationWithUserClient_viewQuery_conversationType(userClient_, record, type);
  }

  // Weak, because the user client is given this syncer as one of its parts: a strong reference
  // back could keep both alive for good.
  const std::weak_ptr<KRMUserClient> userClient_;
  const KRMPersonRef self_;
  // Counted for each syncer, so markers of two accounts can have equal ids; what tells them apart
  // is the user client they are made with.
  std::atomic<int64_t> markers_{0};
};

}  // namespace

// Adding an address again replaces its facts for parts made later; parts already made keep the
// copies they were given.
void KRATourPartsFactory::addAccount(const KRATourAccountFacts& facts) { accounts_[facts.email] = facts; }

KRMUserClientPartSet KRATourPartsFactory::partsForUserClient(const std::shared_ptr<KRMUserClient>& userClient,
                                                             const std::shared_ptr<KRMUserAccount>& account,
                                                             const KRMUserClientStores&) {
  // A null account takes the same way out as an unknown address. The address has to match the
  // added one character for character, letter case included.
  const auto found = account ? accounts_.find(account->emailAddress()) : accounts_.end();
  if (found == accounts_.end()) return {};
  const KRATourAccountFacts& facts = found->second;
  // The part before the first space: "Sam Lee" has it at 3 and gives "Sam". Without a space, find
  // returns npos and substr takes the whole name.
  const std::string first = facts.name.substr(0, facts.name.find(' '));
  // Only the avatars client is set. It comes from KRATourPhotos, as does the avatar suffix passed
  // below, so the suffix goes to a client that belongs with it.
  KRMPerson::Collaborators collaborators;
  collaborators.avatarsClient = KRATourPhotos::shared();
  auto self = KRMPerson::
      initWithUserClient_personsSyncer_avatarsClient_vexoClient_personId_personType_displayName_firstName_isBlocked_avatarUrlSuffix_hasOneToOneConversation_isPersisted(
          collaborators, KRMPersonId(facts.terrelId), kTourPersonProfileType, facts.name, first, false,
          KRATourPhotos::avatarSuffixFor(facts.name), false, true);
  // One object serves as both syncers, so the persons and conversations sides share the same self
  // person and user client.
  auto syncer = std::make_shared<TourSyncer>(userClient, self);
  KRMUserClientPartSet parts;
  parts.dorvanChatClient = std::make_shared<TourChatApi>(facts);
  parts.personsSyncer = syncer;
  parts.conversationsSyncer = syncer;
  return parts;
}

// Needs no user client, only the account, and makes a new chat client with its own copy of the
// facts at each call. The result is null for a null or unknown account, so the caller has to check
// it.
std::shared_ptr<KRMDorvanChatApi> KRATourPartsFactory::chatClientForAccount(
    const std::shared_ptr<KRMUserAccount>& account) {
  const auto found = account ? accounts_.find(account->emailAddress()) : accounts_.end();
  return found == accounts_.end() ? nullptr : std::make_shared<TourChatApi>(found->second);
}
