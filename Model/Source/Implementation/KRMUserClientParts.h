// What a user client is built from and talks to: the chat and call API
// clients, the three syncers, the XMPP connection and the calls. Each is an
// interface here because each is its own piece of the model (and has fakes
// in the tests); KRMUserClientPartsFactory makes them for one account.
//
// Threads: as each method says. Completions run where their component
// answers (chat API: sync queue; call API: callback queue; syncers: their
// own queue unless noted).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Common/Source/KRMResultCodes.h"
#include "Model/Source/Implementation/Conversations/KRMConversationEntities.h"
#include "Model/Source/Implementation/KRMQueryCompletion.h"
#include "Model/Source/Implementation/Xmpp/KRMXmppConnection.h"
#include "Platform/Foundation/Data.h"
#include "Platform/Dispatch/Completion.h"

class CPBClientBatchUpdate;
class CPBClientConfigurationBit;
class CPBClientDndSetting;
class CPBClientFinishPhoneNumberVerificationResponse;
class CPBClientGetSelfInfoResponse;
class CPBClientInviteeId;
class CPBClientParticipantId;
class CPBClientQueryPresenceResponse;
class CPBClientPhoneNumberVerificationContext;
class CPBClientRegisterDeviceResponse;
class CPBClientSetConfigurationBitResponse;
class CPBClientStartPhoneNumberVerificationResponse;
class CPBClientStateUpdate;
class KRMAvatarsClient;
class KRMConversation;
class KRMKVexoCircle;
class KRMChatAclSettings;
class KRMKVexoPerson;
class KRMPhotosClient;
class KRMLocalContact;
class KRMPerson;
class KRMSqliteDatabase;
class KRMTavlo;
class KRMUserAccount;
class KRMUserClient;

// The chat API requests the account model makes (sync queue; completions on
// the sync queue).
class KRMDorvanChatApi {
 public:
  virtual ~KRMDorvanChatApi() = default;
  // The answer carries the server time skew in microseconds.
  virtual void fetchSelfInfoWithCompletionHandler(
      plat::Completion<int64_t, std::shared_ptr<CPBClientGetSelfInfoResponse>> handler) = 0;
  virtual void registerDeviceWithToken_capabilities_completionHandler(
      const plat::Data& token, const std::vector<std::string>& capabilities,
      plat::Completion<std::shared_ptr<CPBClientRegisterDeviceResponse>> handler) = 0;
  virtual void unregisterDeviceWithToken_completionHandler(const plat::Data& token, plat::Completion<> handler) = 0;
  virtual void setActiveClient_fullJid_timeoutSecs_completionHandler(bool isActive, const std::string& fullJid,
                                                                     uint64_t timeoutSecs,
                                                                     plat::Completion<> handler) = 0;
  virtual void setConfigurationBit_completionHandler(
      const std::shared_ptr<CPBClientConfigurationBit>& bit,
      plat::Completion<std::shared_ptr<CPBClientSetConfigurationBitResponse>> handler) = 0;
  virtual void setPresenceWithDndSetting_completionHandler(const std::shared_ptr<CPBClientDndSetting>& setting,
                                                           plat::Completion<> handler) = 0;
  virtual void sendStartPhoneVerificationForPhoneNumber_completionHandler(
      const std::string& phoneNumber,
      plat::Completion<std::shared_ptr<CPBClientStartPhoneNumberVerificationResponse>> handler) = 0;
  virtual void sendFinishPhoneVerificationForPhoneNumber_phoneNumberVerificationContext_confirmationCode_completionHandler(
      const std::string& phoneNumber, const std::shared_ptr<CPBClientPhoneNumberVerificationContext>& context,
      const std::string& confirmationCode,
      plat::Completion<std::shared_ptr<CPBClientFinishPhoneNumberVerificationResponse>> handler) = 0;
  virtual void queryReachabilityForParticipantIdArray_completionHandler(
      const std::vector<std::shared_ptr<CPBClientParticipantId>>& participantIds,
      plat::Completion<std::shared_ptr<CPBClientQueryPresenceResponse>> handler) = 0;
};

// A call as the account model handles it (main queue).
class KRMTavloProtocol {
 public:
  virtual ~KRMTavloProtocol() = default;
  virtual std::string tavloId() const = 0;
  virtual void exit() = 0;
  virtual void startInterruption() = 0;
  // The call model's object behind this call, for the screens.
  virtual std::shared_ptr<KRMTavlo> asTavlo() = 0;
  // The conversation the call was resolved for (main queue): its people
  // are the ones the first ring invites, so it must be there before the
  // call connects, not only once the room names it.
  virtual void setConversationIfNone(const std::shared_ptr<KRMConversation>& conversation) { (void)conversation; }
};

// The call API requests the root makes for push payloads and URLs
// (completions on the callback queue).
class KRMDorvanTavloApi {
 public:
  virtual ~KRMDorvanTavloApi() = default;
  // hasTavlo false: the details carried no call; conversationId may be empty.
  virtual void fetchTavloDetailsForTavloId_completionHandler(
      const std::string& tavloId,
      plat::Completion<bool, const std::string&> handler) = 0;
  virtual void resolveTavloForExternalId_externalService_completionHandler(
      const std::string& externalId, const std::string& externalService,
      plat::Completion<const std::string&> handler) = 0;
  virtual void resolveTavloForInviteeIds_completionHandler(
      const std::vector<std::shared_ptr<CPBClientInviteeId>>& inviteeIds,
      plat::Completion<const std::string&> handler) = 0;
};

// Start and stop, shared by the three syncers.
class KRMSyncerLifecycle {
 public:
  virtual ~KRMSyncerLifecycle() = default;
  // On the syncer's queue, after its database loaded.
  virtual bool initializeSyncerWithDataStoreFromVersion(uint32_t version) = 0;
  virtual void goOnline() {}
  virtual void goOfflineWithShutdown(bool) {}
};

// Persons and circles as the account's look-ups answer them. A caller that
// keeps them untyped may still take them as plain pointers: each then
// points at the object itself, so a cast back to its own class holds.
struct KRMEntityList : std::vector<KRMEntityRef> {
  using std::vector<KRMEntityRef>::vector;
  operator std::vector<std::shared_ptr<void>>() const {
    std::vector<std::shared_ptr<void>> untyped;
    untyped.reserve(size());
    for (const auto& entity : *this) {
      untyped.push_back(entity ? std::shared_ptr<void>(entity, dynamic_cast<void*>(entity.get())) : nullptr);
    }
    return untyped;
  }
};

class KRMConversationsClient : public virtual KRMSyncerLifecycle {
 public:
  // Sync queue.
  virtual void primePersonsForBatchUpdate_completionHandler(const std::shared_ptr<CPBClientBatchUpdate>& batch,
                                                            plat::Completion<> handler) = 0;
  // One notification of a pushed update (sync queue); the user client picks
  // which field applies.
  virtual void processStateUpdateField(int fieldNumber, const std::shared_ptr<CPBClientStateUpdate>& update,
                                       const KRMConversationId& deleteConversationId) = 0;
  virtual void setCanFireObservers(bool) {}
  // Forgets every conversation and event of the account (sync queue).
  virtual void resetWithCompletionHandler(plat::Completion<> handler) = 0;
  virtual void queryConversationFromConversationId_completionHandler(
      const KRMConversationId& conversationId,
      plat::Completion<std::shared_ptr<KRMConversation>> handler) = 0;
  virtual void createConversationWithInvitedEntities_forceCreate_completionHandler(
      const std::vector<KRMEntityRef>& entities, bool forceCreate,
      plat::Completion<std::shared_ptr<KRMConversation>> handler) = 0;
  virtual void setTavloNotificationStatus_tavloId_completionHandler(int32_t status, const std::string& tavloId,
                                                                    plat::Completion<> handler) = 0;
  // A conversation still local is made on the server first; the answer
  // carries the conversation's (server) id.
  virtual void syncConversationIfNeeded_completionHandler(
      const std::shared_ptr<KRMConversation>& conversation,
      plat::Completion<const KRMConversationId&> handler) = 0;
  // A page of a group's conversations after the sort id (none: from the
  // start); may answer twice, first with code 1.
  virtual void queryConversationsWithSortId_fromGroup_queryType_maxResults_completionHandler(
      const std::optional<int64_t>& sortId, int32_t group, int32_t queryType, uint32_t maxResults,
      KRMQueryCompletion<std::vector<std::shared_ptr<KRMConversation>>> handler) = 0;
  // Finds or makes the conversation with these people (any thread; the
  // handler runs on the callback queue).
  virtual void conversationWithInvitedEntities_forceCreate_completionHandler(
      const std::vector<KRMEntityRef>& entities, bool forceCreate,
      plat::Completion<std::shared_ptr<KRMConversation>> handler) = 0;
};

class KRMPersonsClient : public virtual KRMSyncerLifecycle {
 public:
  using PersonsHandler = plat::Completion<std::vector<std::shared_ptr<KRMPerson>>>;
  // These answer on the sync queue.
  virtual void suggestedPersonsForEntityContext_maxResults_completionHandler(const std::vector<KRMEntityRef>& entityContext,
                                                                             int32_t maxResults, PersonsHandler handler) = 0;
  virtual void searchPersonsForQuery_maxResults_completionHandler(const std::string& query, int32_t maxResults,
                                                                  PersonsHandler handler) = 0;
  virtual void personsFromLocalContact_completionHandler(const std::shared_ptr<KRMLocalContact>& localContact,
                                                         PersonsHandler handler) = 0;
  virtual void inviteLocalContact_completionHandler(const std::shared_ptr<KRMLocalContact>& localContact,
                                                    plat::Completion<> handler) = 0;
  virtual void personFromPersonId_partialIfNotFound_cacheOnlyLookup_completionHandler(
      const KRMPersonId& personId, bool partialIfNotFound, bool cacheOnly,
      plat::Completion<KRMPersonRef> handler) = 0;
  virtual void personsFromPersonIds_addPartialsIfNotFound_completionHandler(
      const std::vector<KRMPersonId>& personIds, bool addPartials,
      plat::Completion<KRMEntityList> handler) = 0;
  // The user's own person (any queue); none before the store knows it.
  virtual KRMPersonRef selfPerson() const { return nullptr; }
};

class KRMKVexoClient : public virtual KRMSyncerLifecycle {
 public:
  virtual void vexoPersonFromObfuscatedTerrelId_cacheOnlyLookup_completionHandler(
      const std::string& obfuscatedTerrelId, bool cacheOnly,
      plat::Completion<std::shared_ptr<void>> handler) = 0;
  virtual void vexoCirclesFromFocusIds_completionHandler(
      const std::vector<std::string>& focusIds,
      plat::Completion<KRMEntityList> handler) = 0;
  // Uploads the JPEG as the account's profile photo and fetches the profile
  // again; answers the profile's new photo address. A client without the
  // social network answers failure.
  virtual void uploadProfilePhoto_forTerrelId_completionHandler(const std::vector<uint8_t>& jpegData,
                                                               const std::string& terrelId,
                                                               plat::Completion<std::string> handler) {
    (void)jpegData;
    (void)terrelId;
    handler(kKVexoClientUnavailableResultCode, std::string());
  }
  static constexpr int32_t kKVexoClientUnavailableResultCode = 3;
  // The people screens' requests, answered on the callback queue. A client
  // that does not keep circles answers a plain failure.
  using Persons = std::vector<std::shared_ptr<KRMKVexoPerson>>;
  using Circles = std::vector<std::shared_ptr<KRMKVexoCircle>>;
  virtual void blockedKVexoPersonsWithCompletionHandler(plat::Completion<Persons> handler) {
    handler(KRMResultCodeGenericFailure, {});
  }
  virtual void circlesWithCircleTypeMask_completionHandler(uint32_t /*mask*/, plat::Completion<Circles> handler) {
    handler(KRMResultCodeGenericFailure, {});
  }
  virtual void searchCircles_circleTypeMask_completionHandler(const std::string& /*text*/, uint32_t /*mask*/,
                                                             plat::Completion<Circles> handler) {
    handler(KRMResultCodeGenericFailure, {});
  }
  virtual void modifyMembershipForPersons_circlesToAdd_circlesToRemove_completionHandler(
      const Persons& /*persons*/, const Circles& /*circlesToAdd*/, const Circles& /*circlesToRemove*/,
      plat::Completion<> handler) {
    handler(KRMResultCodeGenericFailure);
  }
  // The account's chat access settings and the user's own circles.
  virtual void chatAclsWithCompletionHandler(plat::Completion<std::shared_ptr<KRMChatAclSettings>, Circles> handler) {
    handler(KRMResultCodeGenericFailure, nullptr, {});
  }
  // The account id a social-network person carries, empty when it has none.
  virtual std::string obfuscatedTerrelIdForVexoPerson(const std::shared_ptr<KRMKVexoPerson>& /*person*/) const {
    return {};
  }
};

struct KRMUserClientPartSet {
  std::shared_ptr<KRMDorvanChatApi> dorvanChatClient;
  std::shared_ptr<KRMDorvanTavloApi> dorvanTavloClient;
  std::shared_ptr<KRMKVexoClient> vexoSyncer;
  std::shared_ptr<KRMPersonsClient> personsSyncer;
  std::shared_ptr<KRMConversationsClient> conversationsSyncer;
  std::shared_ptr<KRMXmppConnection> xmppClient;
};

// The account's two databases, made (not yet opened) before the parts that
// keep their stores in them, and the process-wide image caches they use.
struct KRMUserClientStores {
  std::shared_ptr<KRMSqliteDatabase> chatDatabase;   // sync queue
  std::shared_ptr<KRMSqliteDatabase> vexoDatabase;   // social-network sync queue
  std::shared_ptr<KRMAvatarsClient> avatarsClient;
  std::shared_ptr<KRMPhotosClient> photosClient;
};

class KRMUserClientPartsFactory {
 public:
  virtual ~KRMUserClientPartsFactory() = default;
  // Main queue, during the user client's construction.
  virtual KRMUserClientPartSet partsForUserClient(const std::shared_ptr<KRMUserClient>& userClient,
                                                  const std::shared_ptr<KRMUserAccount>& account,
                                                  const KRMUserClientStores& stores) = 0;
  // A chat API client of its own for the root's account checks.
  virtual std::shared_ptr<KRMDorvanChatApi> chatClientForAccount(const std::shared_ptr<KRMUserAccount>& account) = 0;
  virtual std::shared_ptr<KRMTavloProtocol> tavloForUserClient(const std::shared_ptr<KRMUserClient>& userClient,
                                                               const std::string& tavloId, const std::string& nickId,
                                                               int32_t ringMode, bool isVideoEnabled) = 0;
  // The call model's one-time media set-up, run by the model root as it
  // starts (main queue). A factory that makes no calls has none.
  virtual void initializeMediaEngine() {}
};
