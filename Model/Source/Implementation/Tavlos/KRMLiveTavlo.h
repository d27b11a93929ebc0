// The call a conversation has going, joined by this user or not: its
// members in the order they came, and when it began. The conversation holds it
// while it has an active call; the conversations syncer feeds it from the
// conversation's call events, and it asks the call API once for the call
// id, the participants and the start time.
//
// Main queue: the public methods, the participant set and the start time.
// Person lookups and call API replies arrive on the callback queue (which
// is the main queue when shipped) and are moved to the main queue; observers are told on the callback queue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Common/Source/KRMObservable.h"
#include "Model/Source/Implementation/Conversations/KRMConversationLiveTavlo.h"
#include "Model/Source/Implementation/KRMModelIds.h"
#include "Platform/Foundation/Date.h"

class KRMConversation;
class KRMDorvanTavloClient;
class KRMLiveTavlo;
class KRMPerson;
class KRMTavlosPersonsClient;
class KRMUserClient;
class TAPBTavlo;

class KRMLiveTavloObserver : public virtual KRMObserver {
 public:
  virtual void liveTavloDidChange(const std::shared_ptr<KRMLiveTavlo>& /*liveTavlo*/) {}
};

// What the live call asks of the call API (answers on the callback queue).
class KRMLiveTavloApi {
 public:
  virtual ~KRMLiveTavloApi() = default;
  virtual void resolveTavloForExternalId_externalService_completionHandler(
      const std::string& externalId, const std::string& externalService,
      std::function<void(int32_t code, const std::string& tavloId)> handler) = 0;
  // The user id of every participant in the answer's list.
  virtual void fetchTavloParticipantUserIdsForTavloId_completionHandler(
      const std::string& tavloId, std::function<void(int32_t code, std::vector<std::string> userIds)> handler) = 0;
  // When the call's current run began, in milliseconds since 1970
  // (KRMLiveTavloStartMsOfTavlo of its details), when it says.
  virtual void fetchTavloStartTimeForTavloId_completionHandler(
      const std::string& tavloId, std::function<void(int32_t code, std::optional<int64_t> startMs)> handler) = 0;
};

// A conversation keeps one call id for all its calls, so the call's
// creation time is its first call's: the start time of the run going on is
// taken when the details carry one, the creation time only when not.
std::optional<int64_t> KRMLiveTavloStartMsOfTavlo(const std::shared_ptr<TAPBTavlo>& tavlo);

// The account's call API client behind that interface.
std::shared_ptr<KRMLiveTavloApi> KRMLiveTavloApiForClient(const std::shared_ptr<KRMDorvanTavloClient>& client);

class KRMLiveTavlo : public KRMObservable, public KRMConversationLiveTavlo {
 public:
  using Persons = std::vector<std::shared_ptr<KRMPerson>>;

  // Main queue: the user client's persons and call API; then the start time
  // and the participants are fetched.
  static std::shared_ptr<KRMLiveTavlo> initWithUserClient_conversation(const std::shared_ptr<KRMUserClient>& userClient,
                                                                       const std::shared_ptr<KRMConversation>& conversation);
  // The same with the persons and call API given.
  static std::shared_ptr<KRMLiveTavlo> initWithUserClient_conversation_personsClient_tavloApi(
      const std::shared_ptr<KRMUserClient>& userClient, const std::shared_ptr<KRMConversation>& conversation,
      const std::shared_ptr<KRMTavlosPersonsClient>& personsClient, const std::shared_ptr<KRMLiveTavloApi>& tavloApi);

  // The conversation's live call (KRMConversation's fetchLiveTavlo and
  // liveTavlo; the conversation sits below the call model, so its calls are
  // kept here): made on first use while the conversation has an active
  // call, then held weakly for as long as someone holds it. Main queue.
  static std::shared_ptr<KRMLiveTavlo> fetchLiveTavloForConversation_userClient(
      const std::shared_ptr<KRMConversation>& conversation, const std::shared_ptr<KRMUserClient>& userClient);
  static std::shared_ptr<KRMLiveTavlo> liveTavloForConversation(const std::shared_ptr<KRMConversation>& conversation);
  // The same with the persons and call API given (tests).
  static std::shared_ptr<KRMLiveTavlo> fetchLiveTavloForConversation_userClient_personsClient_tavloApi(
      const std::shared_ptr<KRMConversation>& conversation, const std::shared_ptr<KRMUserClient>& userClient,
      const std::shared_ptr<KRMTavlosPersonsClient>& personsClient, const std::shared_ptr<KRMLiveTavloApi>& tavloApi);

  std::shared_ptr<KRMConversation> conversation() const { return conversation_.lock(); }
  const Persons& tavloParticipantPersons() const { return tavloParticipantPersons_; }
  std::optional<plat::Date> startTime() const { return startTime_; }
  // The first date is kept; later ones are ignored.
  void setStartTime(plat::Date startTime) override;
  const std::string& tavloId() const { return tavloId_; }
  void setTavloId(const std::string& tavloId) { tavloId_ = tavloId; }
  bool isParticipantsInitialized() const { return isParticipantsInitialized_; }
  bool isStartTimeInitialized() const { return isStartTimeInitialized_; }

  // From the conversation's call events (the conversations syncer).
  void addParticipantPersonIds(const std::vector<KRMPersonId>& personIds) override;
  void removeParticipantPersonIds(const std::vector<KRMPersonId>& personIds) override;
  void updateParticipantPersonIds(const std::vector<KRMPersonId>& personIds) override;
  void addPersons(const Persons& persons);
  void removePersons(const Persons& persons);
  void updateAllPersons(const Persons& persons);

  // Answers 0 at once with a known id; otherwise the call API's code.
  void resolveTavloIdWithCompletionHandler(std::function<void(int32_t code)> handler);
  void fetchTavloParticipants();
  void fetchTavloStartTime();

 private:
  KRMLiveTavlo() = default;
  std::shared_ptr<KRMLiveTavlo> self();
  void lookUpPersonIds(const std::vector<KRMPersonId>& personIds, std::function<void(const Persons&)> then);
  void tellObservers();

  std::weak_ptr<KRMUserClient> userClient_;
  std::weak_ptr<KRMConversation> conversation_;
  std::string tavloId_;
  Persons tavloParticipantPersons_;
  std::optional<plat::Date> startTime_;
  bool isParticipantsInitialized_ = false;
  bool isStartTimeInitialized_ = false;
  std::shared_ptr<KRMTavlosPersonsClient> personsClient_;
  std::shared_ptr<KRMLiveTavloApi> tavloApi_;
};
