// The chat page's blocked and muted bars: when each applies, the blocked
// bar's text and button by conversation kind and count, the handler of the
// button, and the height without the hidden button's minimum.
#include "RellixApp/Source/People/KRAConversationNotificationBarView.h"

#include <gtest/gtest.h>

#include <unordered_map>

#include "Framework/Source/Resources/KRAStrings.h"
#include "Model/Source/Implementation/Conversations/KRMConversationsStore.h"
#include "Model/Source/Implementation/Persons/KRMPerson.h"
#include "Platform/Dispatch/MainLoop.h"

namespace {

class Persons : public KRMConversationsPersonsClient {
 public:
  KRMPersonRef selfPerson() const override { return self; }
  // An unknown id gives the nonzero code 1 and leaves the output untouched; the flag asking for a
  // partial person is ignored.
  int32_t personFromPersonId_partialIfNotFound_outPerson(const KRMPersonId& id, bool, KRMPersonRef* out) override {
    auto found = byId.find(id);
    if (found == byId.end()) return 1;
    *out = found->second;
    return 0;
  }
  // Ids that are not in the map are left out of the result and the call still returns 0, so a
  // caller sees a gap and not a failure.
  int32_t personsFromPersonIds_addPartialsIfNotFound_outPersons(
      const std::vector<KRMPersonId>& ids, bool, std::unordered_map<KRMPersonId, KRMPersonRef>* out) override {
    for (const auto& id : ids)
      if (auto found = byId.find(id); found != byId.end()) (*out)[id] = found->second;
    return 0;
  }
  KRMPersonRef self;
  std::unordered_map<KRMPersonId, KRMPersonRef> byId;
};

// The id doubles as display name and first name, and the clients are empty, so such a person is
// good for reading its fields and its blocked flag.
std::shared_ptr<KRMPerson> person(const std::string& id, bool blocked) {
  return KRMPerson::
      initWithUserClient_personsSyncer_avatarsClient_vexoClient_personId_personType_displayName_firstName_isBlocked_avatarUrlSuffix_hasOneToOneConversation_isPersisted(
          {}, KRMPersonId(id), 1, id, id, blocked, "", false, true);
}

// The defaults describe an active, ringing group, so a test needs to set just the fields it
// varies.
struct ConversationSpec {
  int32_t type = KRMConversationTypeGroup;
  std::vector<std::pair<std::string, bool>> participants;  // id, blocked
  int32_t notificationLevel = KRMNotificationLevelRing;
  int32_t state = KRMConversationStateActive;
};

// Builds a real conversation from a record, with the persons store holding the same participants
// as the record lists. The user is given as selfPerson and is not among the participants.
std::shared_ptr<KRMConversation> conversation(const ConversationSpec& spec) {
  auto persons = std::make_shared<Persons>();
  persons->self = person("me", false);
  KRMConversationRecord record;
  record.rowId = KRMConversationRowId(1);
  record.conversationId = KRMConversationId("c1");
  record.conversationType = spec.type;
  record.group = KRMConversationsGroupInbox;
  record.state = spec.state;
  record.notificationLevel = spec.notificationLevel;
  for (const auto& [id, blocked] : spec.participants) {
    // The person goes into the store under the id the record lists, and before the conversation is
    // made, so that a lookup during its making can find the person.
    persons->byId[KRMPersonId(id)] = person(id, blocked);
    record.participantPersonIds.push_back(KRMPersonId(id));
  }
  auto made =
      KRMConversation::initWithUserClient_personsClient_vexoClient_conversationsSyncer_viewQuery({}, persons, nullptr, nullptr, record);
  // Work posted to the main queue while the conversation was made runs here, so callers get it in
  // its settled state.
  plat::MainLoop::drainMainQueue();
  return made;
}

TEST(ConversationNotificationBarTest, TheBlockedBarByConversation) {
  const std::string oneToOne = KRAStrings::stringForId(KRAStringId::conversation_blocked_notification_bar_message);
  const std::string groupOne = KRAStrings::stringForId(KRAStringId::conversation_blocked_notification_bar_group_message_singular);
  // The count is used twice: as the quantity that picks the plural form and as the number printed
  // in it.
  auto groupMany = [](uint32_t n) {
    return KRAFormat(KRAStrings::stringForId_withQuantity(KRAStringId::conversation_blocked_notification_bar_group_message, n),
                     {std::to_string(n)});
  };
  struct Case {
    const char* name;
    ConversationSpec spec;
    bool shows;
    std::string text;
    bool buttonHidden;
  };
  // The button shows just in the one-to-one case. A group with one blocked member has a text of
  // its own without a number, while three blocked members use the counted form.
  const std::vector<Case> cases = {
      {"nobody blocked", {KRMConversationTypeOneToOne, {{"alex", false}}}, false, "", true},
      {"one-to-one, blocked", {KRMConversationTypeOneToOne, {{"alex", true}}}, true, oneToOne, false},
      {"group, one blocked", {KRMConversationTypeGroup, {{"alex", true}, {"sam", false}}}, true, groupOne, true},
      {"group, three blocked",
       {KRMConversationTypeGroup, {{"alex", true}, {"sam", true}, {"kim", true}}},
       true,
       groupMany(3),
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto chat = conversation(c.spec);
    EXPECT_EQ(KRAConversationBlockedNotificationBarView::shouldShowBarForConversation(chat), c.shows);
    // Without a bar there is nothing to read, so the text and button columns of the first case are
    // not used.
    if (!c.shows) continue;
    auto bar = KRAConversationBlockedNotificationBarView::initWithButtonHandler(nullptr);
    bar->updateWithConversation(chat);
    EXPECT_EQ(bar->notificationBarText(), c.text);
    EXPECT_EQ(bar->isButtonHidden(), c.buttonHidden);
  }
}

// Both conditions must hold: the quiet level and the active state. The last case is quiet like the
// second and differs in state alone.
TEST(ConversationNotificationBarTest, TheMutedBarByLevelAndState) {
  struct Case {
    const char* name;
    int32_t level, state;
    bool shows;
  };
  const std::vector<Case> cases = {
      {"ringing", KRMNotificationLevelRing, KRMConversationStateActive, false},
      {"muted", KRMNotificationLevelQuiet, KRMConversationStateActive, true},
      {"muted but only invited", KRMNotificationLevelQuiet, KRMConversationStateInvited, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConversationSpec spec;
    // Nobody here is blocked, which keeps the muted bar's answer apart from the blocked one's.
    spec.participants = {{"alex", false}, {"sam", false}};
    spec.notificationLevel = c.level;
    spec.state = c.state;
    EXPECT_EQ(KRAConversationMutedNotificationBarView::shouldShowBarForConversation(conversation(spec)), c.shows);
  }
  // A missing conversation is a valid input and means no bar.
  EXPECT_FALSE(KRAConversationMutedNotificationBarView::shouldShowBarForConversation(nullptr));
}

TEST(ConversationNotificationBarTest, TheButtonRunsTheHandler) {
  // Declared before the bar, so it is destroyed after it and the reference held by the handler
  // stays valid.
  int taps = 0;
  auto bar = KRAConversationMutedNotificationBarView::initWithButtonHandler([&] { ++taps; });
  // The muted text is in place straight after construction, with no conversation given to the bar.
  EXPECT_EQ(bar->notificationBarText(), KRAStrings::stringForId(KRAStringId::conversation_muted_notification_bar_message));
  // The event is sent to the button itself, so no window, layout or touch is needed.
  bar->barButton()->sendActionsForControlEvents(plat::kControlEventTouchUpInside);
  EXPECT_EQ(taps, 1);
}

TEST(ConversationNotificationBarTest, AHiddenButtonLeavesItsMinimumOut) {
  auto bar = KRAConversationMutedNotificationBarView::initWithButtonHandler(nullptr);
  // A single letter keeps the text low, so that the button's minimum decides the height while the
  // button shows.
  bar->setNotificationBarText("x");
  const float shown = bar->heightForWidth(320);
  // With the button showing, the bar is at least 42 points high even for this short text.
  EXPECT_GE(shown, 28 + 14);
  bar->setIsButtonHidden(true);
  // Width and text are the same as before, so the difference comes from the button alone.
  const float hidden = bar->heightForWidth(320);
  EXPECT_LT(hidden, shown);
  // The text still takes its own height, so hiding the button must not collapse the bar.
  EXPECT_GT(hidden, 0);
}

}  // namespace
