// The conversation screen's display items: runs of one sender's messages
// merged (gaps, days, failed sends and watermarks splitting them) and read
// watermarks placed before the newest event their readers have read.
#include <gtest/gtest.h>

#include <ctime>
#include <unordered_map>

#include "Framework/Source/Tables/KRFConversationDisplayItems.h"
#include "Framework/Source/Tables/KRFRowPairs.h"
#include "Model/Source/Implementation/Conversations/KRMConversation.h"
#include "Model/Source/Implementation/Conversations/KRMConversationEntities.h"
#include "Model/Source/Implementation/Conversations/KRMConversationParticipant.h"
#include "Model/Source/Implementation/Conversations/KRMConversationsStore.h"
#include "Model/Source/Implementation/Persons/KRMPerson.h"
#include "Platform/Dispatch/MainLoop.h"

namespace {

using Watermark = std::shared_ptr<KRFConversationWatermark>;
using Aggregation = std::shared_ptr<KRFConversationEventAggregation>;

// The persons known to a conversation; `self` is the sender of local events.
class Persons : public KRMConversationsPersonsClient {
 public:
  KRMPersonRef selfPerson() const override { return self; }
  int32_t personFromPersonId_partialIfNotFound_outPerson(const KRMPersonId& id, bool, KRMPersonRef* out) override {
    auto found = byId.find(id);
    // An unknown id gives code 1 and leaves `out` untouched; the flag asking for a partial person
    // is ignored.
    if (found == byId.end()) return 1;
    *out = found->second;
    return 0;
  }
  int32_t personsFromPersonIds_addPartialsIfNotFound_outPersons(
      const std::vector<KRMPersonId>& ids, bool, std::unordered_map<KRMPersonId, KRMPersonRef>* out) override {
    // Unknown ids are skipped and the result is still 0, so a caller can tell them only by their
    // absence from the map.
    for (const auto& id : ids)
      if (auto found = byId.find(id); found != byId.end()) (*out)[id] = found->second;
    return 0;
  }
  KRMPersonRef self;
  std::unordered_map<KRMPersonId, KRMPersonRef> byId;
};

std::shared_ptr<KRMPerson> makePerson(const std::string& id) {
  return KRMPerson::
      initWithUserClient_personsSyncer_avatarsClient_vexoClient_personId_personType_displayName_firstName_isBlocked_avatarUrlSuffix_hasOneToOneConversation_isPersisted(
          {}, KRMPersonId(id), 1, id, id, false, "", false, true);
}

// Microseconds of noon, local time, of a fixed day.
int64_t noonMicros() {
  // Built in local time because the midnight case below needs a local day boundary, and noon keeps
  // the offsets of up to 200 s well inside one day.
  tm day{};
  day.tm_year = 2026 - 1900;
  day.tm_mon = 5;
  day.tm_mday = 10;
  day.tm_hour = 12;
  // A negative value lets mktime work out whether daylight saving applies, so noon is right in any
  // time zone.
  day.tm_isdst = -1;
  // Widened before the multiplication, so the microseconds fit even where time_t is 32 bits wide.
  return static_cast<int64_t>(mktime(&day)) * 1000000;
}

class DisplayItemsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    alex = makePerson("alex");
    sam = makePerson("sam");
    me = makePerson("me");
  }
  // Runs whatever a test left on the main queue while the fixture's persons are still alive.
  void TearDown() override { plat::MainLoop::drainMainQueue(); }
  // A chat message sent by `sender` at `micros` in state `state`.
  KRMEventRef message(const std::shared_ptr<KRMPerson>& sender, int64_t micros, int32_t state = 201) {
    auto persons = std::make_shared<Persons>();
    // Events built here take their sender from `self`, so each message gets its own Persons with
    // the wanted sender as self.
    persons->self = sender;
    KRMEventRecord record;
    record.rowId = KRMEventRowId(++rowIds);
    record.eventType = KRMConversationEventTypeChat;
    record.state = state;
    record.timestamp = micros;
    // Sort id and timestamp are the same number, so ordering by either gives the same result.
    record.sortId = micros;
    // The event is made with a raw pointer to `persons`, so the fixture keeps the object alive
    // until the test ends.
    keep.push_back(persons);
    return KRMConversationEventFromEventRecord(record, nullptr, persons.get(), nullptr);
  }
  // A conversation of alex and sam with their read marks (0: none).
  std::shared_ptr<KRMConversation> conversation(int64_t alexRead, int64_t samRead) {
    auto persons = std::make_shared<Persons>();
    persons->self = me;
    persons->byId = {{KRMPersonId("alex"), alex}, {KRMPersonId("sam"), sam}};
    KRMConversationRecord record;
    record.rowId = KRMConversationRowId(1);
    record.conversationId = KRMConversationId("c1");
    record.conversationType = KRMConversationTypeGroup;
    // This order matters to the tests: participants()[1] is Sam.
    record.participantPersonIds = {KRMPersonId("alex"), KRMPersonId("sam")};
    record.participantWatermarks = {{KRMPersonId("alex"), alexRead}, {KRMPersonId("sam"), samRead}};
    keep.push_back(persons);
    return KRMConversation::initWithUserClient_personsClient_vexoClient_conversationsSyncer_viewQuery(
        {}, persons, nullptr, nullptr, record);
  }
  static constexpr int64_t kSecond = 1000000;
  std::shared_ptr<KRMPerson> alex, sam, me;
  std::vector<std::shared_ptr<Persons>> keep;
  int64_t rowIds = 0;
  const int64_t noon = noonMicros();
};

TEST_F(DisplayItemsTest, ShortRunsOfOneSenderBecomeOneAggregationOldestFirst) {
  // Newest first, as the table holds them.
  const auto newest = message(alex, noon + 120 * kSecond), middle = message(alex, noon + 60 * kSecond),
             oldest = message(alex, noon);
  // Each gap is 60 s, so all three messages join although the first and last are 120 s apart.
  const auto items = KRFAggregateConversationEvents(KRFDisplayItemsForEvents({newest, middle, oldest}));
  ASSERT_EQ(items.size(), 1u);
  const auto aggregation = std::get<Aggregation>(items[0]);
  // The input was newest first; inside an aggregation the order is turned round, so the text reads
  // from top to bottom in time.
  EXPECT_EQ(aggregation->events(), (std::vector<KRMEventRef>{oldest, middle, newest}));
  EXPECT_EQ(aggregation->sender(), alex);
  int breaks = 0;
  // count() is 1 for a run that carries the line break attribute and 0 otherwise, so three
  // messages give two breaks, one between each pair.
  for (const auto& run : aggregation->attributedString()) breaks += run.attributes.count(kKRMAttributeLineBreak);
  EXPECT_EQ(breaks, 2);
  EXPECT_NE(aggregation->description().find("count = 3"), std::string::npos);
}

// Each case pairs a newer message from Alex with an older one at noon, and changes the gap, the
// sender or the older one's state. The limit is inclusive: 120 s still merges and 121 s does not.
TEST_F(DisplayItemsTest, WhatSplitsARun) {
  const struct {
    const char* what;
    int64_t gapSeconds;
    bool otherSender;
    int32_t secondState;
    size_t items;
  } cases[] = {
      {"exactly 120 s apart", 120, false, 201, 1},
      {"121 s apart", 121, false, 201, 2},
      {"another sender", 10, true, 201, 2},
      {"a failed send", 10, false, 50, 2},
      {"one still sending", 10, false, 101, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto a = message(alex, noon + c.gapSeconds * kSecond);
    const auto b = message(c.otherSender ? sam : alex, noon, c.secondState);
    EXPECT_EQ(KRFAggregateConversationEvents(KRFDisplayItemsForEvents({a, b})).size(), c.items);
  }
  // Either side of midnight, 30 s apart.
  const int64_t midnight = noon + 12 * 3600 * kSecond;
  // 30 s is well within the 120 s limit and the sender is the same, so only the change of day can
  // split these two.
  EXPECT_EQ(KRFAggregateConversationEvents(KRFDisplayItemsForEvents(
                {message(alex, midnight + 15 * kSecond), message(alex, midnight - 15 * kSecond)}))
                .size(),
            2u);
  // A failed message between two sent ones leaves three items; a run goes
  // on while neighbours pass even when its ends are further apart.
  const auto items = KRFAggregateConversationEvents(KRFDisplayItemsForEvents(
      {message(alex, noon + 200 * kSecond), message(alex, noon + 100 * kSecond, 20), message(alex, noon)}));
  // The outer messages are 200 s apart with the failed one between them; it joins neither
  // neighbour, and they do not join across it.
  EXPECT_EQ(items.size(), 3u);
  // The gap is measured between neighbours: 100 s and 100 s both pass, so the run holds although
  // its ends are 200 s apart.
  EXPECT_EQ(KRFAggregateConversationEvents(KRFDisplayItemsForEvents({message(alex, noon + 200 * kSecond),
                                                                      message(alex, noon + 100 * kSecond),
                                                                      message(alex, noon)}))
                .size(),
            1u);
  EXPECT_EQ(KRFAggregateConversationEvents(KRFDisplayItemsForEvents({message(alex, noon)})).size(), 1u);
}

TEST_F(DisplayItemsTest, WatermarksStandBeforeTheNewestEventTheirReadersRead) {
  const auto e3 = message(me, noon + 30 * kSecond), e2 = message(me, noon + 20 * kSecond),
             e1 = message(me, noon + 10 * kSecond);
  // Alex read up to e2, Sam up to e3.
  auto c = conversation(noon + 20 * kSecond, noon + 35 * kSecond);
  auto items = KRFEventsWithReadWatermarks(c, {e3, e2, e1}, true, true);
  // The expected order is Sam's mark, e3, Alex's mark, e2, e1. Alex's mark at 20 s equals e2's
  // time, which counts as read; Sam's at 35 s is past e3 at 30 s, so it stands before e3.
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(std::get<Watermark>(items[0])->participantPersons(), std::vector<KRMPersonRef>{sam});
  EXPECT_EQ(std::get<KRMEventRef>(items[1]), e3);
  EXPECT_EQ(std::get<Watermark>(items[2])->participantPersons(), std::vector<KRMPersonRef>{alex});
  EXPECT_EQ(std::get<KRMEventRef>(items[3]), e2);

  // A watermark splits a run of messages.
  const auto a2 = message(alex, noon + 20 * kSecond), a1 = message(alex, noon + 10 * kSecond);
  // Alex's mark at 10 s lands between a2 and a1, which would otherwise merge, being 10 s apart.
  // Sam's mark of 0 adds nothing, so the three items are a2, the watermark and a1.
  auto runs = KRFAggregateConversationEvents(KRFEventsWithReadWatermarks(conversation(noon + 10 * kSecond, 0), {a2, a1}, true, true));
  EXPECT_EQ(runs.size(), 3u);

  // Readers at the same event share one watermark.
  items = KRFEventsWithReadWatermarks(conversation(noon + 25 * kSecond, noon + 21 * kSecond), {e3, e2, e1}, true, true);
  // 25 s and 21 s both lie between e2 at 20 s and e3 at 30 s, so both readers belong before e2:
  // three events and one watermark.
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(std::get<Watermark>(items[1])->participantPersons(), (std::vector<KRMPersonRef>{alex, sam}));
}

TEST_F(DisplayItemsTest, MarksOutsideTheLoadedEventsAndFocusedReaders) {
  const auto e2 = message(me, noon + 20 * kSecond), e1 = message(me, noon + 10 * kSecond);
  // Sam read past the newest loaded event, Alex before the oldest.
  auto c = conversation(noon + 5 * kSecond, noon + 40 * kSecond);
  // With both flags off, marks that fall outside the loaded events are left out and only the two
  // events remain.
  EXPECT_EQ(KRFEventsWithReadWatermarks(c, {e2, e1}, false, false).size(), 2u) << "neither shows";
  auto both = KRFEventsWithReadWatermarks(c, {e2, e1}, true, true);
  ASSERT_EQ(both.size(), 4u);
  EXPECT_TRUE(std::holds_alternative<Watermark>(both.front())) << "at the very top";
  EXPECT_TRUE(std::holds_alternative<Watermark>(both.back())) << "at the very end";

  // A reader focused on the conversation gets none.
  c->participants()[1]->updateFocusState(1);
  plat::MainLoop::drainMainQueue();
  auto focused = KRFEventsWithReadWatermarks(c, {e2, e1}, true, true);
  // Sam's watermark is gone while Alex's at the end stays: two events and one watermark.
  EXPECT_EQ(focused.size(), 3u);
  EXPECT_TRUE(KRFEventsWithReadWatermarks(conversation(0, 0), {e2, e1}, true, true).size() == 2u);
}

// Equal watermarks and aggregations count as the same row for the diff.
TEST_F(DisplayItemsTest, RebuiltItemsDiffAsUnchanged) {
  const auto e2 = message(alex, noon + 20 * kSecond), e1 = message(alex, noon + 10 * kSecond),
             e0 = message(sam, noon);
  // Alex's mark at 1 s puts a watermark before e0, so the lists compared below hold both a merged
  // run (e2 and e1) and a watermark.
  auto c = conversation(noon + 1 * kSecond, 0);
  auto first = KRFAggregateConversationEvents(KRFEventsWithReadWatermarks(c, {e2, e1, e0}, true, true));
  // Built a second time from the same input, so the rows are equal in content without being the
  // same lists.
  auto again = KRFAggregateConversationEvents(KRFEventsWithReadWatermarks(c, {e2, e1, e0}, true, true));
  std::vector<KRFRowPair> buffer;
  // The comparison goes through KRFDisplayItemsEqual, and a null result means that the diff found
  // no change.
  EXPECT_EQ(KRFChangeInRowPairsForArrays(first, again, &buffer, KRFDisplayItemsEqual()), nullptr);
}

}  // namespace
