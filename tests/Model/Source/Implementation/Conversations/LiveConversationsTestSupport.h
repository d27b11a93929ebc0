// The live conversations over a fresh chat database, all of it on the sync
// queue as in the application, with stand-ins for the persons client, the
// social-network circles, the syncer and the user client, and an observer
// that writes down what it hears.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Common/Source/KRCAsyncQueues.h"
#include "Model/Source/Implementation/Conversations/KRMConversation.h"
#include "Model/Source/Implementation/Conversations/KRMLiveConversations.h"
#include "Model/Source/Implementation/Persistence/KRMSqliteDatabase.h"
#include "Model/Source/Implementation/Persistence/KRMSqliteLibrary.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Foundation/URL.h"
#include "tests/Support/TemporaryHome.h"

namespace live_test {

// Builds a real SQLite store and the live layer over it in a temporary folder, and gives the live
// layer in-memory fakes for everything else it talks to. The persons and circles fakes answer from
// what they hold, the syncer fake notes each call and runs its handler before returning, and the
// two listeners write text lines into the Log they are given. Tests enter the sync queue through
// onSync() and use settle() to let follow-up work finish before they compare results. The layers
// are opened from the database upwards and shut down in the opposite order.
class FakePerson : public KRMConversationsPerson {
 public:
  FakePerson(std::string id, std::string displayName, std::string firstName)
      : id_(std::move(id)), displayName_(std::move(displayName)), firstName_(std::move(firstName)) {}
  KRMPersonId personId() const override { return KRMPersonId(id_); }
  bool isBlocked() const override { return blocked; }
  // An empty string stands for "no name", so a partial person, made with two empty names, reports
  // both names as invalid.
  bool hasValidDisplayName() const override { return !displayName_.empty(); }
  bool hasValidFirstName() const override { return !firstName_.empty(); }
  std::string displayName() const override { return displayName_; }
  std::string firstName() const override { return firstName_; }
  // The sync getters read the same fields as the plain ones, so a person's name never differs
  // between the two sides.
  bool syncHasValidDisplayName() const override { return !displayName_.empty(); }
  bool syncHasValidFirstName() const override { return !firstName_.empty(); }
  std::string syncDisplayName() const override { return displayName_; }
  std::string syncFirstName() const override { return firstName_; }
  bool blocked = false;

 private:
  std::string id_, displayName_, firstName_;
};

class FakeCircle : public KRMConversationsCircle {
 public:
  FakeCircle(std::string focusId, std::string name) : focusId_(std::move(focusId)), name_(std::move(name)) {}
  std::string focusId() const override { return focusId_; }
  std::string displayName() const override { return name_; }
  std::string syncDisplayName() const override { return name_; }

 private:
  std::string focusId_, name_;
};

// Known persons by id; an unknown id gets a nameless partial person, made
// once and kept, as the persons store does.
class FakePersons : public KRMConversationsPersonsClient {
 public:
  // Self also goes into the map, so a lookup of "self" gives the same object as selfPerson(). The
  // default participants of group() rely on that id.
  FakePersons() { self_ = add("self", "Selma Self", "Selma"); }
  std::shared_ptr<FakePerson> add(const std::string& id, const std::string& name, const std::string& first) {
    auto person = std::make_shared<FakePerson>(id, name, first);
    // Adding an id again replaces the map entry only. Whoever already holds the earlier person,
    // partial or not, keeps it, so add names before loading the conversation that uses them.
    persons_[id] = person;
    return person;
  }
  KRMPersonRef selfPerson() const override { return self_; }
  int32_t personFromPersonId_partialIfNotFound_outPerson(const KRMPersonId& personId, bool partial,
                                                         KRMPersonRef* out) override {
    // A forced failure returns 3 and leaves the out value untouched. An unknown id without
    // partials returns 6 and sets it to null.
    if (failLookups) return 3;
    *out = find(personId.value(), partial);
    return *out ? 0 : 6;
  }
  int32_t personsFromPersonIds_addPartialsIfNotFound_outPersons(
      const std::vector<KRMPersonId>& ids, bool partial, std::unordered_map<KRMPersonId, KRMPersonRef>* out) override {
    // Counted and noted before the failure check, so a batch that is made to fail still shows up
    // in batchLookups and lastBatch.
    ++batchLookups;
    lastBatch.clear();
    for (const auto& id : ids) lastBatch.push_back(id.value());
    if (failLookups) return 3;
    for (const auto& id : ids) {
      // Ids that are not found are left out of the map while the result stays 0, so a caller has
      // to look in the map for each id. Entries already in the map are not cleared.
      if (auto person = find(id.value(), partial)) (*out)[id] = person;
    }
    return 0;
  }
  bool failLookups = false;
  int batchLookups = 0;
  std::vector<std::string> lastBatch;

 private:
  KRMPersonRef find(const std::string& id, bool partial) {
    if (auto it = persons_.find(id); it != persons_.end()) return it->second;
    // Without partials a miss adds nothing to the map, so a later lookup that allows partials
    // still makes the person then.
    if (!partial) return nullptr;
    return persons_[id] = std::make_shared<FakePerson>(id, "", "");
  }
  std::shared_ptr<FakePerson> self_;
  std::map<std::string, std::shared_ptr<FakePerson>> persons_;
};

class FakeVexo : public KRMConversationsVexoClient {
 public:
  std::vector<std::shared_ptr<KRMConversationsCircle>> syncLocalVexoCirclesFromFocusIds(
      const std::vector<std::string>& focusIds) override {
    std::vector<std::shared_ptr<KRMConversationsCircle>> circles;
    // Makes new circles on every call, in the order asked, with the name built from the id: "f1"
    // becomes "Circle f1". Compare them by value, since two calls never return the same object.
    for (const auto& id : focusIds) circles.push_back(std::make_shared<FakeCircle>(id, "Circle " + id));
    return circles;
  }
};

// Writes down every call ("name target-id [argument]") and answers with
// `code`; a test may put its own work into `effects` by call name.
class FakeSyncer : public KRMConversationsSyncerProtocol {
 public:
  bool canFireObservers() const override { return canFire; }
  // With conversation g1, "level" and argument "30" give the line "level g1 30". An empty argument
  // leaves no trailing space.
  void record(const std::string& call, const ConversationRef& conversation, const std::string& argument = "") {
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back(call + " " + conversation->syncConversationId().value() + (argument.empty() ? "" : " " + argument));
  }
  // Returns what was noted since the last take and empties the list, so each check sees only its
  // own calls.
  std::vector<std::string> takeCalls() {
    std::lock_guard<std::mutex> lock(mutex);
    return std::exchange(calls, {});
  }
  void answer(const std::string& call, const ConversationRef& conversation, CodeHandler handler) {
    // The effect runs before the handler, so whatever it writes to the store is in place when the
    // caller learns of completion. Both run on the caller's stack, before the syncer method
    // returns.
    if (auto effect = effects.find(call); effect != effects.end()) effect->second(conversation);
    handler(code);
  }

  void openConversation_completionHandler(const ConversationRef& c, CodeHandler h) override {
    // The call is noted before it is answered, here and in the methods below, so calls made from
    // inside a handler come later in the list.
    record("open", c);
    answer("open", c, std::move(h));
  }
  void closeConversation_completionHandler(const ConversationRef& c, CodeHandler h) override {
    record("close", c);
    answer("close", c, std::move(h));
  }
  void setArchivedGroup_forConversation_completionHandler(int32_t group, const ConversationRef& c,
                                                          CodeHandler h) override {
    record("group", c, std::to_string(group));
    answer("group", c, std::move(h));
  }
  void setOtrStatus_forConversation_expectedOTRStatus_completionHandler(int32_t otr, const ConversationRef& c,
                                                                        int32_t expected, CodeHandler h) override {
    // The line holds both values: status 2 with 1 expected reads "otr g1 2 expecting 1".
    record("otr", c, std::to_string(otr) + " expecting " + std::to_string(expected));
    answer("otr", c, std::move(h));
  }
  void setNotificationLevel_forConversation_completionHandler(int32_t level, const ConversationRef& c,
                                                              CodeHandler h) override {
    record("level", c, std::to_string(level));
    answer("level", c, std::move(h));
  }
  void replyToInvite_forConversation_completionHandler(int32_t reply, const ConversationRef& c,
                                                       CodeHandler h) override {
    record("reply", c, std::to_string(reply));
    // The line always says "reply", but the effect is looked up as "decline" for 1 and as "accept"
    // for any other value. An effect stored under "reply" would not run.
    answer(reply == 1 ? "decline" : "accept", c, std::move(h));
  }
  void renameConversation_toName_expectedOTRStatus_completionHandler(const ConversationRef& c, const std::string& name,
                                                                     int32_t expected, CodeHandler h) override {
    record("rename", c, name + " expecting " + std::to_string(expected));
    answer("rename", c, std::move(h));
  }
  void deleteConversation_completionHandler(const ConversationRef& c, CodeHandler h) override {
    record("delete", c);
    answer("delete", c, std::move(h));
  }
  void leaveConversation_expectedOTRStatus_completionHandler(const ConversationRef& c, int32_t expected,
                                                             CodeHandler h) override {
    record("leave", c, "expecting " + std::to_string(expected));
    answer("leave", c, std::move(h));
  }
  void inviteEntities_toConversation_expectedOTRStatus_completionHandler(const std::vector<KRMEntityRef>& entities,
                                                                         const ConversationRef& c, int32_t,
                                                                         CodeHandler h) override {
    // Only the number of entities is noted. Neither their ids nor the expected status can be
    // checked from the line.
    record("invite", c, std::to_string(entities.size()));
    answer("invite", c, std::move(h));
  }
  void block_conversation_completionHandler(bool block, const ConversationRef& c, CodeHandler h) override {
    record("block", c, block ? "1" : "0");
    answer("block", c, std::move(h));
  }
  void queryEventsForConversation_withAnchorEvent_queryType_maxResults_completionHandler(
      const ConversationRef& c, const EventRef&, int32_t queryType, uint32_t maxResults,
      EventsHandler h) override {
    // Queries do not go through answer(), so an effect named "query" would not run. With nothing
    // set and code 0 the handler hears 1 and then 0, both with no events. value_or returns a copy,
    // so a handler may change eventQueryCodes without disturbing the loop.
    record("query", c, std::to_string(queryType) + " " + std::to_string(maxResults));
    // Stored events first, the server's answer after, unless the test
    // gives the answers (fewer than a final one drop the query).
    for (const int32_t answered : eventQueryCodes.value_or(std::vector<int32_t>{1, code})) h(answered, {});
  }
  void sendChatContent_forConversation_expectedOTRStatus_completionHandler(const std::shared_ptr<KRMChatEventContent>&,
                                                                           const ConversationRef& c, int32_t expected,
                                                                           EventHandler h) override {
    record("send", c, "expecting " + std::to_string(expected));
    // Hands back a null event even when the code is 0, and runs no effect.
    h(code, nullptr);
  }
  void resendErroredEvent_forConversation_completionHandler(const EventRef&, const ConversationRef& c,
                                                            CodeHandler h) override {
    record("resend", c);
    answer("resend", c, std::move(h));
  }
  void removeLocalEvent_forConversation_completionHandler(const EventRef&, const ConversationRef& c,
                                                          CodeHandler h) override {
    record("remove", c);
    answer("remove", c, std::move(h));
  }
  void updateSelfWatermarkForConversation_completionHandler(const ConversationRef& c, CodeHandler h) override {
    record("read", c);
    answer("read", c, std::move(h));
  }
  void sendFocusState_forConversation_timeoutSeconds_queryOthersFocus_completionHandler(
      int32_t state, const ConversationRef& c, double timeout, bool query, CodeHandler h) override {
    // The timeout is cut to whole seconds, so 20.9 is written as 20, and " ask" is added only when
    // the others' focus is queried.
    record("focus", c, std::to_string(state) + " " + std::to_string(static_cast<int>(timeout)) + (query ? " ask" : ""));
    // Focus and typing are answered with 0 whatever `code` says, so a test that makes the other
    // calls fail leaves these two succeeding.
    h(0);
  }
  void sendTypingState_forConversation_completionHandler(int32_t state, const ConversationRef& c,
                                                         CodeHandler h) override {
    record("typing", c, std::to_string(state));
    h(0);
  }

  // Atomic because the test's thread may change it while another queue reads it.
  std::atomic<bool> canFire{true};
  int32_t code = 0;
  // Unset means the usual two answers. An empty list means the handler is never called.
  std::optional<std::vector<int32_t>> eventQueryCodes;
  std::map<std::string, std::function<void(const ConversationRef&)>> effects;
  // Guards `calls` only. `code`, `effects` and `eventQueryCodes` are read without it, so set them
  // before starting the work that uses them.
  std::mutex mutex;
  std::vector<std::string> calls;
};

// Notes of what an observer heard, in order; shared by the conversation's
// observer and the user client (both hear on the callback queue, or the
// sync queue for the user client).
class Log {
 public:
  void add(std::string line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(std::move(line));
  }
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Swapping under the lock means that a line added at the same moment lands either in this
    // result or in the next one, and is never lost.
    return std::exchange(lines_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Gives a missing event a visible text, so a null that reaches an observer shows up in the log
// instead of crashing the test.
inline std::string idOf(const KRMEventRef& event) { return event ? event->syncEventId() : "(none)"; }

class FakeUserClient : public KRMConversationsUserClientProtocol {
 public:
  // The log is borrowed, not owned, and has to outlive the client. The fixture declares log_
  // before userClient_, so it is destroyed after it.
  explicit FakeUserClient(Log* log) : log_(log) {}
  int32_t state() const override { return 1; }
  // The "client " prefix keeps these lines apart from those of RecordingObserver when both write
  // to one log.
  void raiseObservationLeftConversation(const ConversationRef& c) override { log_->add("client left " + c->syncConversationId().value()); }
  void raiseObservationConversationChangedMetadata(const ConversationRef& c) override {
    log_->add("client metadata " + c->syncConversationId().value());
  }
  void raiseObservationReceivedNewEvent(const EventRef& e) override { log_->add("client new " + idOf(e)); }
  void raiseObservationEventChanged(const EventRef& e) override { log_->add("client changed " + idOf(e)); }
  void raiseObservationEventWasPruned(const EventRef& e) override { log_->add("client pruned " + idOf(e)); }
  int64_t recordStartOfTimedPerformanceOperation(int32_t operation) override {
    log_->add("timing start " + std::to_string(operation));
    // A fixed token that the end line prints again. A start and end of operation 5 read "timing
    // start 5" and "timing end 5 77", which shows that the token was carried through.
    return 77;
  }
  void recordEndOfTimedPerformanceOperation_recordToken(int32_t operation, int64_t token) override {
    log_->add("timing end " + std::to_string(operation) + " " + std::to_string(token));
  }

 private:
  Log* log_;
};

class RecordingObserver : public KRMConversationObserver {
 public:
  explicit RecordingObserver(Log* log) : log_(log) {}
  // Reads the plain conversationId(), where the user client above reads the sync one.
  void conversationWasLeft(const ConversationRef& c) override { log_->add("left " + c->conversationId().value()); }
  void conversationChangedMetadata(const ConversationRef& c) override { log_->add("metadata " + c->conversationId().value()); }
  void conversation_receivedFocusState_forParticipant(const ConversationRef&, int32_t state,
                                                      const ParticipantRef& p) override {
    // State 1 for ann reads "focus 1 ann". The conversation is not part of the line, so a test
    // with several conversations cannot tell them apart by it.
    log_->add("focus " + std::to_string(state) + " " + p->person()->personId().value());
  }
  void conversation_receivedTypingState_forParticipant(const ConversationRef&, int32_t state,
                                                       const ParticipantRef& p) override {
    log_->add("typing " + std::to_string(state) + " " + p->person()->personId().value());
  }
  void conversation_receivedNewEvent(const ConversationRef&, const KRMEventRef& e) override { log_->add("new " + idOf(e)); }
  void conversation_eventChanged(const ConversationRef&, const KRMEventRef& e) override { log_->add("changed " + idOf(e)); }
  void conversation_eventWasPruned(const ConversationRef&, const KRMEventRef& e) override { log_->add("pruned " + idOf(e)); }

 private:
  Log* log_;
};

class LiveConversationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = std::make_unique<rellix::test::TemporaryFolder>("krm-live-conversations");
    ASSERT_TRUE(KRMSqliteInitialize());
    persons_ = std::make_shared<FakePersons>();
    vexo_ = std::make_shared<FakeVexo>();
    syncer_ = std::make_shared<FakeSyncer>();
    userClient_ = std::make_shared<FakeUserClient>(&log_);
    // A failed step returns from the block only and not from SetUp, so the outcome is carried out
    // in this flag and asserted afterwards.
    bool opened = false;
    onSync([&] {
      database_ = KRMSqliteDatabase::initWithDatabaseURL_threadAffinity(
          plat::URL::fileURLWithPath(scratch_->path() + "/chat.sqlite"), 3);
      if (!database_->load()) return;
      // The store needs a loaded database, and the live layer needs a store whose tables exist, so
      // each step runs only after the one before it has succeeded.
      store_ = KRMConversationsStore::initWithSqliteDatabase(database_);
      if (!store_->initializeDataStoreFromVersion(0)) return;
      live_ = KRMLiveConversations::initWithStore_userClient_personsClient_vexoClient_conversationsSyncer(
          store_, userClient_, persons_, vexo_, syncer_);
      opened = true;
    });
    ASSERT_TRUE(opened);
  }

  void TearDown() override {
    // Each layer uses the one below it, so the live objects stop first, then the store, and the
    // database closes last.
    onSync([&] {
      live_->shutdown();
      live_.reset();
      store_->shutdownStore();
      store_.reset();
      database_->shutdownSqlDB();
      database_.reset();
    });
    // Blocks posted to the main queue before or during the shutdown run here, while the log and
    // the fakes still exist. The folder goes only after that, when the database in it is closed.
    plat::pumpMainQueueUntilIdle();
    scratch_.reset();
  }

  static void onSync(const std::function<void()>& block) {
    // Waits for the block to finish. Callers capture locals by reference and read them on the next
    // line, so returning early would break them.
    KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncQueue(block);
  }
  // Lets the main-queue copies and callback-queue observers catch up with
  // everything posted so far from the sync queue.
  static void settle() {
    // The empty block queues behind the sync work posted so far and so waits for it. Only then is
    // the main queue drained, because draining it first would miss what that sync work still posts
    // to it.
    onSync([] {});
    plat::pumpMainQueueUntilIdle();
  }

  bool exec(const std::string& sql) {
    bool ok = false;
    // The raw handle is used on the sync queue like all other access to the database. SQLite's
    // error text is not asked for, so a failure is seen only as false.
    onSync([&] { ok = sqlite3_exec(database_->database(), sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; });
    return ok;
  }

  // Gives the values of an active group with no name set, so its display name has to come from the
  // participants.
  static KRMServerConversationValues group(const std::string& id, int64_t sortId,
                                           std::vector<std::string> participants = {"self", "ann"}) {
    KRMServerConversationValues values;
    values.conversationId = KRMConversationId(id);
    values.conversationType = KRMConversationTypeGroup;
    values.state = KRMConversationStateActive;
    values.sortId = sortId;
    // The list was taken by value, so its strings can be moved out without touching the caller's.
    // Inside the loop `id` is the participant and hides the conversation id of the same name.
    for (auto& id : participants) values.participantPersonIds.push_back(KRMPersonId(std::move(id)));
    return values;
  }

  // Writes the row straight to the store without creating a live object and without settling. If
  // the store refuses, the test is marked as failed but goes on with whatever row id was set.
  KRMConversationRowId import(const KRMServerConversationValues& values) {
    KRMConversationRowId rowId;
    onSync([&] {
      bool isNew = false;
      EXPECT_EQ(store_->insertOrUpdateConversationWithValues_outConversationRowId_outIsNewConversation(values, &rowId,
                                                                                                       &isNew),
                0);
    });
    return rowId;
  }

  KRMConversation::Ref conversation(KRMConversationRowId rowId) {
    KRMConversation::Ref out;
    // The lookup is not cache-only, so an object that nobody holds yet is loaded from its row.
    onSync([&] { EXPECT_EQ(live_->conversationForRowId_cacheOnlyLookup_outConversation(rowId, false, &out), 0); });
    // Lets the main-side copies fill in, so the caller can read the plain getters at once.
    settle();
    return out;
  }

  // Newest first, with the marker events at both ends, so a conversation with one event gives
  // three entries and the event is at index 1. It does not settle: call settle() before reading
  // the plain getters of events that were just loaded.
  std::vector<KRMEventRef> events(const KRMConversation::Ref& c) {
    std::vector<KRMEventRef> out;
    onSync([&] {
      EXPECT_EQ(live_->queryEventsForConversation_forwards_fromSortId_maxResults_outEvents(c, false, INT64_MAX, 1000,
                                                                                          &out),
                0);
    });
    return out;
  }

  // Declared first and so destroyed last, should TearDown not have removed it already.
  std::unique_ptr<rellix::test::TemporaryFolder> scratch_;
  Log log_;
  std::shared_ptr<FakePersons> persons_;
  std::shared_ptr<FakeVexo> vexo_;
  std::shared_ptr<FakeSyncer> syncer_;
  std::shared_ptr<FakeUserClient> userClient_;
  std::shared_ptr<KRMSqliteDatabase> database_;
  std::shared_ptr<KRMConversationsStore> store_;
  std::shared_ptr<KRMLiveConversations> live_;
};

}  // namespace live_test
