// What the screen tour shows: the user and three people, conversations made
// from store rows the way the model makes them, their events, a chat model
// that answers every page at once from a fixed history, and a root model
// with accounts, a call and a new event to show. Nothing here talks to a
// server; the tour only draws.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <unordered_map>
#include <vector>

#include "Model/Source/Implementation/Conversations/KRMConversation.h"
#include "Model/Source/Implementation/Conversations/KRMConversationEvent.h"
#include "Model/Source/Implementation/Persons/KRMPerson.h"
#include "Platform/Foundation/Data.h"
#include "RellixApp/Source/Conversations/KRAConversationEventsModel.h"
#include "RellixApp/Source/Root/KRAPhoneRootModel.h"
#include "RellixApp/Source/Tour/KRATourPhotos.h"

// A person of the tour with the avatar the build drew for their name (a
// portrait for Alex, initials for the others, as the stand-ins draw them).
std::shared_ptr<KRMPerson> KRATourPerson(const std::string& id, const std::string& name, bool isBlocked = false,
                                         bool hasOneToOneConversation = false);
// A tour person with someone on the social network behind them, in none
// of the user's circles (so an add-to-circles button offers to add them),
// whose profile is not at hand.
std::shared_ptr<KRMPerson> KRATourSocialNetworkPerson(const std::string& id, const std::string& name);

class KRATourPersons : public KRMConversationsPersonsClient {
 public:
  KRMPersonRef selfPerson() const override { return self; }
  int32_t personFromPersonId_partialIfNotFound_outPerson(const KRMPersonId& id, bool, KRMPersonRef* out) override;
  int32_t personsFromPersonIds_addPartialsIfNotFound_outPersons(
      const std::vector<KRMPersonId>& ids, bool, std::unordered_map<KRMPersonId, KRMPersonRef>* out) override;
  KRMPersonRef self;
  std::unordered_map<KRMPersonId, KRMPersonRef> byId;
};

// The data of a chat message's store row: the outgoing event while it is
// on its way or failed, the server's once sent (state 201, text only).
// `photos` are (width, height).
plat::Data KRATourChatMessageData(int32_t state, const KRMPersonRef& sender, int64_t micros, const std::string& eventId,
                                  const std::string& text, const std::vector<std::pair<int32_t, int32_t>>& photos);

// Answers each page at once from `history` (newest first, with the end
// markers).
class KRATourEventsModel : public KRAConversationEventsModel {
 public:
  std::shared_ptr<KRMConversation> conversation() const override { return conversation_; }
  std::shared_ptr<KRCAsyncRequest> queryEvents(const KRMEventRef& anchor, int32_t type, uint32_t maxResults,
                                               KRMConversation::EventsHandler handler) override;
  void setFocusState(int32_t) override {}
  void markConversationRead() override {}
  void openConversation() override {}
  void closeConversation() override {}
  KRMPersonRef selfPerson() const override { return self_; }
  void addObserver(const std::shared_ptr<KRMConversationObserver>&) override {}
  void removeObserver(const std::shared_ptr<KRMConversationObserver>&) override {}

  std::shared_ptr<KRMConversation> conversation_;
  KRMPersonRef self_;
  std::vector<KRMEventRef> history;
};

class KRATourRootModel : public KRAPhoneRootModel {
 public:
  bool hasUserClients() const override { return hasAccounts; }
  std::string firstUserClientEmailAddress() const override { return hasAccounts ? "demo@rellix.test" : ""; }
  void appLaunchOptionsForUrl_completionHandler(
      const plat::URL&, std::function<void(int32_t, std::shared_ptr<KRMAppLaunchOptions>)> handler) override {
    handler(0, nullptr);
  }
  void modelObjectForRemoteNotification_completionHandler(
      const plat::Dictionary&, std::function<void(int32_t, std::shared_ptr<KRMRemoteNotificationAnswer>)> handler) override {
    handler(0, nullptr);
  }
  std::vector<std::string> signedOutEmailAddresses() const override { return {}; }
  void removeEmailAddressFromSignedOutList(const std::string&) override {}
  bool didAnyUserClientHaveErrorConnecting() const override { return connectionError; }
  void goOnline() override {}
  std::vector<std::shared_ptr<KRMTavlo>> activeTavlos() const override { return calls; }
  bool hasActiveTavloOtherThan(const std::shared_ptr<KRMTavlo>& tavlo) const override;
  EventFacts factsForEvent(const std::shared_ptr<KRMConversationEvent>&) const override { return nextEvent; }
  std::shared_ptr<KRMUserClient> userClientForConversation(const std::shared_ptr<KRMConversation>&) const override {
    return nullptr;
  }
  std::shared_ptr<KRMUserClient> userClientForTavlo(const std::shared_ptr<KRMTavlo>&) const override { return nullptr; }
  std::optional<double> activeTavloStartTime() const override { return callStart; }
  std::shared_ptr<KRMRoot> modelRoot() const override { return nullptr; }

  bool hasAccounts = true;
  bool connectionError = false;
  std::vector<std::shared_ptr<KRMTavlo>> calls;
  std::optional<double> callStart;
  EventFacts nextEvent;
};

class KRATourWorld {
 public:
  KRATourWorld();

  struct ConversationRow {
    int32_t type = 2;  // group
    int32_t group = 0;
    int32_t state = 101;
    std::string name = "";
    std::vector<std::string> participants = {"alex", "sam"};
    // Who has read up to when (microseconds).
    std::vector<std::pair<std::string, int64_t>> readUpTo = {};
    int64_t rowId = 1;
    int64_t sortId = 0;  // microseconds: the time the list shows
    std::string inviter = "";  // who invited the user, for an invitation
  };
  std::shared_ptr<KRMConversation> conversation(const ConversationRow& row);
  // The conversation with `preview` as its latest event (the list's rows).
  std::shared_ptr<KRMConversation> conversationWithPreview(const ConversationRow& row, const KRMEventRef& preview);
  // Microseconds `seconds` before the clock's now.
  static int64_t ago(double seconds);
  // A chat message; state 201 is sent and stored at the server, 101
  // sending, 1 failed. `photos` are (width, height).
  KRMEventRef chat(const KRMPersonRef& sender, int64_t micros, int32_t state, const std::string& text,
                   std::vector<std::pair<int32_t, int32_t>> photos = {});
  KRMEventRef event(int32_t type, const KRMPersonRef& sender, int64_t micros);
  // A call that ended, with the people who were in it (the user among
  // them, or it was a missed call).
  KRMEventRef tavloEvent(const KRMPersonRef& sender, int64_t micros, const std::vector<KRMPersonRef>& inTheCall);
  KRMEventRef marker(int32_t type);
  // A chat model of `conversation` answering from `history`.
  std::shared_ptr<KRATourEventsModel> eventsModel(const std::shared_ptr<KRMConversation>& conversation,
                                                  std::vector<KRMEventRef> history);

  std::shared_ptr<KRATourPersons> persons = std::make_shared<KRATourPersons>();
  std::shared_ptr<KRMPerson> me, alex, sam, robin;
  // Where the chat's photos come from.
  std::shared_ptr<KRATourPhotos> photos = KRATourPhotos::shared();

 private:
  // The conversation a photo message is read in, for its photos client.
  std::shared_ptr<KRMConversation> photoConversation_;
  std::vector<std::shared_ptr<KRATourPersons>> eventPersons_;
  int64_t rowIds_ = 0;
};
