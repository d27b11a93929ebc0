// Fakes for the conversation settings pages: a model that records each
// operation and holds its completion until the test answers, a root that
// records what the pages ask of it (and answers a dismissal with the code
// the test picks, or holds it), and conversations made from store records.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Common/Source/KRMResultCodes.h"
#include "Framework/Source/Pages/KRARootViewController.h"
#include "Framework/Source/Pages/KRFViewController.h"
#include "Model/Source/Implementation/Conversations/KRMConversation.h"
#include "Model/Source/Implementation/Conversations/KRMConversationsStore.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Common/Source/KRCAsyncRequest.h"
#include "RellixApp/Source/Compose/KRAComposeModel.h"
#include "RellixApp/Source/ConversationSettings/KRAConversationSettingsModel.h"
#include "tests/RellixApp/Source/Conversations/ConversationFakes.h"

namespace settingstest {

// One recorded operation. value holds the number that belongs to it (level, status, reply or count
// of invited people) and is 0 for the others; name is filled by rename alone. handler is null for
// operations that take no answer and for calls already answered.
struct Call {
  std::string operation;
  std::shared_ptr<KRMConversation> conversation;
  int32_t value = 0;
  std::string name;
  KRAConversationSettingsModel::CodeHandler handler;
};

// No operation completes by itself: a call is stored and stays open until the test calls answer(),
// which lets a test look at the page's busy state in between.
class FakeSettingsModel : public KRAConversationSettingsModel {
 public:
  void archive(const std::shared_ptr<KRMConversation>& c, CodeHandler h) override { record("archive", c, 0, "", h); }
  void unarchive(const std::shared_ptr<KRMConversation>& c, CodeHandler h) override {
    record("unarchive", c, 0, "", h);
  }
  void clear(const std::shared_ptr<KRMConversation>& c, CodeHandler h) override { record("clear", c, 0, "", h); }
  void leave(const std::shared_ptr<KRMConversation>& c, CodeHandler h) override { record("leave", c, 0, "", h); }
  void block(const std::shared_ptr<KRMConversation>& c, bool block, CodeHandler h) override {
    // The flag becomes the operation's name and value stays 0, so tests tell the two apart by
    // "block" and "unblock".
    record(block ? "block" : "unblock", c, 0, "", h);
  }
  void rename(const std::shared_ptr<KRMConversation>& c, const std::string& name) override {
    // A null handler makes answer() pass over this call, as it does for the other operations
    // without a completion.
    record("rename", c, 0, name, nullptr);
  }
  void setNotificationLevel(const std::shared_ptr<KRMConversation>& c, int32_t level) override {
    record("notifications", c, level, "", nullptr);
  }
  void setOtrStatus(const std::shared_ptr<KRMConversation>& c, int32_t status) override {
    record("otr", c, status, "", nullptr);
  }
  void replyToInvitation(const std::shared_ptr<KRMConversation>& c, int32_t reply) override {
    record("reply", c, reply, "", nullptr);
  }
  // Leaves no entry in calls, and returns null until a test sets compose.
  std::shared_ptr<KRAComposeModel> composeModel(const std::shared_ptr<KRMConversation>&) override { return compose; }
  void inviteEntities(const std::shared_ptr<KRMConversation>& c, const std::vector<KRMEntityRef>& entities) override {
    // Only the number of entities is kept, not who they are.
    record("invite", c, static_cast<int32_t>(entities.size()), "", nullptr);
  }
  std::shared_ptr<KRAComposeModel> compose;
  std::vector<std::string> operations() const {
    std::vector<std::string> out;
    for (const auto& call : calls) out.push_back(call.operation);
    return out;
  }
  // Answers the latest call that waits for an answer.
  bool answer(int32_t code) {
    // Goes from the newest call to the oldest and skips those with nothing to answer. After
    // "archive" and then "rename", the answer therefore goes to "archive".
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
      if (it->handler) {
        // The handler leaves the record before it runs. Moving alone does not promise an empty
        // source, so the null marks the call as answered and a second answer() cannot reach it.
        // The handler may start another operation, whose push_back can invalidate the iterator, so
        // the iterator is not used after the call.
        auto handler = std::move(it->handler);
        it->handler = nullptr;
        handler(code);
        return true;
      }
    // Tells the test that no operation was waiting, which is why the tests assert on the result.
    return false;
  }
  std::vector<Call> calls;

 private:
  void record(const std::string& op, const std::shared_ptr<KRMConversation>& c, int32_t value, const std::string& name,
              CodeHandler handler) {
    // Call is filled by position, so its field order and this list must change together.
    calls.push_back(Call{op, c, value, name, std::move(handler)});
  }
};

// A compose model that finds nobody and creates nothing: the compose page
// only has to open with its people chosen.
class QuietComposeModel : public KRAComposeModel {
 public:
  std::shared_ptr<KRMUserClient> userClient() const override { return nullptr; }
  std::shared_ptr<KRCAsyncRequest> suggestedPersons(uint32_t, PersonsHandler) override {
    // The handler is dropped, so no result ever arrives; the caller gets only a request to hold.
    // The other requests of this class work the same way.
    return KRCAsyncRequest::offlineSupportedRequest();
  }
  std::shared_ptr<KRCAsyncRequest> searchPersons(const std::string&, uint32_t, PersonsHandler) override {
    return KRCAsyncRequest::offlineSupportedRequest();
  }
  void refreshPresenceForPersons(const std::vector<std::shared_ptr<KRMPerson>>&) override {}
  std::shared_ptr<KRCAsyncRequest> createConversation(const std::vector<KRMEntityRef>&, bool forceCreate,
                                                      ConversationHandler) override {
    forced.push_back(forceCreate);
    return KRCAsyncRequest::offlineSupportedRequest();
  }
  std::shared_ptr<KRCAsyncRequest> createTavlo(const std::vector<KRMEntityRef>&, TavloHandler) override {
    return KRCAsyncRequest::offlineSupportedRequest();
  }
  // The forceCreate flag of each createConversation call, in call order.
  std::vector<bool> forced;
};

// The root and the parent of the page under test: removing a child is
// recorded and completes at once.
class FakeRoot : public KRFViewController, public KRARootViewController {
 public:
  static std::shared_ptr<FakeRoot> make() { return std::shared_ptr<FakeRoot>(new FakeRoot()); }
  void openOutgoingURL(const plat::URL&) override {}
  void resumeURL(const plat::URL&) override {}
  void showSendFeedback() override {}
  void showConversation_animated_doneURL(const std::shared_ptr<KRMConversation>& conversation, bool,
                                         const plat::URL&) override {
    // Only the conversation is kept; the animation flag and the URL are ignored.
    shown.push_back(conversation);
  }
  void showTavlo_animated_doneURL(const std::shared_ptr<KRMTavlo>&, bool, const plat::URL&) override {}
  void conversation_didShow(const std::shared_ptr<KRMConversation>&, bool) override {}
  void tavlo_didShow(const std::shared_ptr<KRMTavlo>&, bool) override {}
  bool hideOngoingTavloBarForTavlo_animated_completion(const std::shared_ptr<KRMTavlo>&, bool,
                                                       std::function<void()>) override {
    return false;
  }
  void dismissConversation_animated_completion(const std::shared_ptr<KRMConversation>& conversation, bool,
                                               KRADismissCompletion completion) override {
    // Recorded before the completion runs, because the completion may start the model operation
    // within this very call.
    dismissed.push_back(conversation);
    // With a code set, the page gets its answer before this method returns. Without one the
    // completion is moved into heldDismissals, and the page waits until the test calls or drops
    // it.
    if (dismissAnswer)
      completion(*dismissAnswer);
    else
      heldDismissals.push_back(std::move(completion));
  }
  bool openIncomingURL(const plat::URL&) override { return false; }
  void didReceiveRemoteNotification_wasApplicationActive(const plat::Dictionary&, bool) override {}
  std::shared_ptr<KRAConversationEventHandler> conversationEventHandler() const override { return nullptr; }
  void setConversationEventHandler(const std::weak_ptr<KRAConversationEventHandler>&) override {}
  std::shared_ptr<KRAOngoingTavloTapHandler> ongoingTavloTapHandler() const override { return nullptr; }
  void setOngoingTavloTapHandler(const std::weak_ptr<KRAOngoingTavloTapHandler>&) override {}
  void removeViewController_animated_completion(const std::shared_ptr<plat::ViewController>& controller, bool,
                                                KRFCompletion completion) override {
    // Only noted down: the controller is not taken off its parent here, and the strong reference
    // keeps it alive after the test resets its own pointer. The list grows until the root goes, so
    // tests that open several pages must count with that.
    removed.push_back(controller);
    // The completion is optional and runs before the method returns.
    if (completion) completion();
  }

  std::vector<std::shared_ptr<KRMConversation>> dismissed, shown;
  std::vector<std::shared_ptr<plat::ViewController>> removed;
  // The code a dismissal answers with; none holds the answer.
  std::optional<int32_t> dismissAnswer = 0;
  // Released by calling an entry or by clearing the list; the "leave" case without a root answer
  // expects the operation to start after the clear alone.
  std::vector<KRADismissCompletion> heldDismissals;
};

// Conversations of the user with alex and sam, made from store records.
class Conversations {
 public:
  // Sets up two sets of persons that differ only in alex, who is blocked in the second. make()
  // picks one of them, since the store record has no field for blocking.
  Conversations() {
    persons->self = world.me;
    persons->byId = world.persons->byId;
    // The leading {} covers the four clients the method name lists first; the first true is then
    // isBlocked.
    blockedAlex = KRMPerson::
        initWithUserClient_personsSyncer_avatarsClient_vexoClient_personId_personType_displayName_firstName_isBlocked_avatarUrlSuffix_hasOneToOneConversation_isPersisted(
            {}, KRMPersonId("alex"), 1, "alex", "alex", true, "", true, true);
    blockedPersons->self = world.me;
    blockedPersons->byId = persons->byId;
    // Must follow the assignment of the whole map, which would put the unblocked alex back.
    blockedPersons->byId[KRMPersonId("alex")] = blockedAlex;
  }
  // The defaults describe an unnamed, active group in the inbox, so a test names only what matters
  // to it. Designated initializers must follow the order of declaration, so moving a field here
  // can stop the tests from compiling.
  struct Options {
    int32_t type = KRMConversationTypeGroup;
    int32_t group = KRMConversationsGroupInbox;
    int32_t state = KRMConversationStateActive;
    std::string name = "";
    int32_t notificationLevel = KRMNotificationLevelRing;
    int32_t otrStatus = KRMOtrStatusOnTheRecord;
    bool alexBlocked = false;
    // Also determines the conversation id, so two conversations in one test need different values.
    int64_t rowId = 1;
  };
  std::shared_ptr<KRMConversation> make(const Options& options) {
    auto conversation = KRMConversation::initWithUserClient_personsClient_vexoClient_conversationsSyncer_viewQuery(
        {}, options.alexBlocked ? blockedPersons : persons, nullptr, nullptr, record(options));
    // Work that making the conversation put on the main queue is run now, so that it cannot
    // surface in the middle of a test.
    plat::MainLoop::drainMainQueue();
    return conversation;
  }
  // The store row of such a conversation.
  static KRMConversationRecord record(const Options& options) {
    KRMConversationRecord record;
    record.rowId = KRMConversationRowId(options.rowId);
    // Row 2 gives the id "c2".
    record.conversationId = KRMConversationId("c" + std::to_string(options.rowId));
    record.conversationType = options.type;
    record.group = options.group;
    record.state = options.state;
    // An unnamed conversation gets no name assigned at all, rather than an empty one.
    if (!options.name.empty()) record.name = options.name;
    record.notificationLevel = options.notificationLevel;
    record.otrStatus = options.otrStatus;
    record.participantPersonIds = {KRMPersonId("alex")};
    // A group lists alex and sam, which gives the "2 members" the settings page tests expect; a
    // one-to-one conversation lists alex alone. The user is in neither list.
    if (options.type != KRMConversationTypeOneToOne) record.participantPersonIds.push_back(KRMPersonId("sam"));
    return record;
  }
  convtest::World world;
  std::shared_ptr<convtest::Persons> persons = std::make_shared<convtest::Persons>();
  std::shared_ptr<convtest::Persons> blockedPersons = std::make_shared<convtest::Persons>();
  std::shared_ptr<KRMPerson> blockedAlex;
};

}  // namespace settingstest
