// Somebody an account knows of: a contact, the account's own user, a caller
// dialled in by phone, or the placeholder used before we know who it is.
// The persons store makes every person and keeps one live object per person
// id, so that all conversations and screens naming an id share it.
//
// Two copies of the changing fields: the plain ones belong to the main
// queue (the screens), the sync* ones to the sync queue (the persons store
// and syncer). An update writes the sync copy at once and posts the main
// copy, so the screens see changes in update order one main-queue turn
// later. The id and type never change.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Common/Source/KRMObservable.h"
#include "Model/Source/Implementation/Conversations/KRMConversationEntities.h"
#include "Platform/Dispatch/Completion.h"

class KRCAsyncRequest;
class KRMAvatar;
class KRMAvatarsClient;
class KRMKVexoPerson;
class KRMPerson;
class KRMPersonProfile;
class KRMPersonsSyncer;
class KRMPersonsVexoClient;
class KRMQuerySqliteStatement;
class KRMUserAccount;
class KRMUserClient;

enum : int32_t {
  KRMPersonTypeVexoUser = 1,  // a user of the social network
  KRMPersonTypeOtherUser = 2,
  KRMPersonTypePstn = 3,  // a phone participant of a call
};
enum : int32_t { KRMPersonPresenceReachable = 0, KRMPersonPresenceNotReachable = 1 };

class KRMPersonObserver : public virtual KRMObserver {
 public:
  virtual void personDidChangePresence(const std::shared_ptr<KRMPerson>& /*person*/) {}
};

class KRMPerson : public KRMObservable, public KRMConversationsPerson {
 public:
  using VexoPersonHandler = plat::Completion<std::shared_ptr<KRMKVexoPerson>>;
  using ProfileHandler = plat::Completion<std::shared_ptr<KRMPersonProfile>>;

  struct Collaborators {
    std::weak_ptr<KRMUserClient> userClient;
    std::weak_ptr<KRMPersonsSyncer> personsSyncer;
    std::shared_ptr<KRMAvatarsClient> avatarsClient;
    std::shared_ptr<KRMPersonsVexoClient> vexoClient;
  };

  static std::shared_ptr<KRMPerson> initWithUserClient_personsSyncer_avatarsClient_vexoClient_personId_personType_displayName_firstName_isBlocked_avatarUrlSuffix_hasOneToOneConversation_isPersisted(
      const Collaborators& collaborators, const KRMPersonId& personId, int32_t personType,
      const std::string& displayName, const std::string& firstName, bool isBlocked,
      const std::string& avatarUrlSuffix, bool hasOneToOneConversation, bool isPersisted);
  static std::shared_ptr<KRMPerson> initPartialPersonWithUserClient_personsSyncer_avatarsClient_vexoClient_personId(
      const Collaborators& collaborators, const KRMPersonId& personId);
  static std::shared_ptr<KRMPerson> initUnknownPersonWithUserClient_personsSyncer_avatarsClient_vexoClient(
      const Collaborators& collaborators);
  static std::shared_ptr<KRMPerson> initSelfPersonWithUserClient_personsSyncer_avatarsClient_vexoClient_userAccount(
      const Collaborators& collaborators, const KRMUserAccount& userAccount);
  // The current row of a person query, columns in the store's order.
  static std::shared_ptr<KRMPerson> initWithUserClient_personsSyncer_avatarsClient_vexoClient_query(
      const Collaborators& collaborators, const KRMQuerySqliteStatement& query);

  // Set once at start-up with the application's texts; absent until then.
  static void setUnknownPersonFirstName_unknownPersonDisplayName(const std::string& firstName,
                                                                 const std::string& displayName);
  // Testing aid: back to absent.
  static void resetUnknownPersonNamesForTesting();

  // Public accessors (main queue).
  std::shared_ptr<KRMUserClient> userClient() const { return userClient_.lock(); }
  bool isSelfPerson() const;
  int32_t personType() const override { return personType_; }
  bool isKavoraUser() const { return personType_ == KRMPersonTypeVexoUser || personType_ == KRMPersonTypeOtherUser; }
  bool hasValidDisplayName() const override;
  bool hasValidFirstName() const override;
  std::string displayName() const override;
  std::string firstName() const override;
  int32_t presence() const { return presence_; }
  bool isBlocked() const override { return isBlocked_; }
  const std::shared_ptr<KRMAvatar>& avatar() const { return avatar_; }
  bool hasAvatar() const;
  const std::shared_ptr<KRMKVexoPerson>& cachedVexoPerson() const { return cachedVexoPerson_; }

  // Whether a social-network person whose member id carries this obfuscated
  // account id is this person.
  bool isSamePerson(const std::string& obfuscatedTerrelId) const;

  // Public operations (main queue; answers on the callback queue).
  std::shared_ptr<KRCAsyncRequest> vexoPersonWithCompletionHandler(VexoPersonHandler handler);
  std::shared_ptr<KRCAsyncRequest> profileWithCompletionHandler(ProfileHandler handler);
  std::shared_ptr<KRCAsyncRequest> block_completionHandler(bool block, plat::Completion<> handler);

  // Model-internal, main queue.
  // Empty for the unknown person.
  KRMPersonId personId() const override { return personId_; }
  bool hasValidFallbackName() const override;
  std::string fallbackName() const override;

  // Model-internal, sync queue.
  bool syncHasValidDisplayName() const override;
  bool syncHasValidFirstName() const override;
  std::string syncDisplayName() const override;
  std::string syncFirstName() const override;
  const std::string& syncAvatarUrlSuffix() const { return syncAvatarUrlSuffix_; }
  int32_t syncPresence() const { return syncPresence_; }
  bool syncHasOneToOneConversation() const { return syncHasOneToOneConversation_; }
  bool syncIsPersisted() const { return syncIsPersisted_; }
  bool syncHasValidFallbackName() const;
  std::string syncFallbackName() const;

  // Updates, called on the sync queue.
  void updateWithDisplayName_firstName_isBlocked_avatarUrlSuffix(const std::string& displayName,
                                                                 const std::string& firstName,
                                                                 bool isBlocked,
                                                                 const std::string& avatarUrlSuffix);
  void updateFallbackName(const std::string& fallbackName);
  void updatePresence(int32_t presence);
  void raiseObservationPresenceChanged();
  void updateHasOneToOneConversation(bool hasOneToOneConversation) {
    syncHasOneToOneConversation_ = hasOneToOneConversation;
  }
  void didPersist() { syncIsPersisted_ = true; }

  // "KRMPerson(<id> displayName: <name>, firstName: <name> avatar: <avatar> isPersisted: YES isBlocked: NO)"
  std::string description() const override;
  std::string debugDescription() const { return description(); }

 private:
  KRMPerson() = default;
  std::shared_ptr<KRMPerson> self() { return std::static_pointer_cast<KRMPerson>(shared_from_this()); }

  std::weak_ptr<KRMUserClient> userClient_;
  std::weak_ptr<KRMPersonsSyncer> personsSyncer_;
  std::shared_ptr<KRMPersonsVexoClient> vexoClient_;
  KRMPersonId personId_;
  int32_t personType_ = KRMPersonTypeOtherUser;
  std::string displayName_;
  std::string firstName_;
  bool isBlocked_ = false;
  int32_t presence_ = KRMPersonPresenceReachable;
  std::shared_ptr<KRMAvatar> avatar_;
  std::shared_ptr<KRMKVexoPerson> cachedVexoPerson_;
  std::string fallbackName_;
  std::string syncDisplayName_;
  std::string syncFirstName_;
  std::string syncAvatarUrlSuffix_;
  int32_t syncPresence_ = KRMPersonPresenceReachable;
  bool syncIsPersisted_ = false;
  bool syncHasOneToOneConversation_ = false;
  std::string syncFallbackName_;
};
