// The event table's system rows and the list's previews: the join text
// with its shortening, each kind of row's text, icon and date by the event's
// state, the call card, and the photo preview.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "RellixApp/Source/Conversations/KRAConversationEventCells.h"
#include "RellixApp/Source/Conversations/KRAConversationEventMessageLabels.h"
#include "RellixApp/Source/Conversations/KRAConversationEventTavloContentView.h"
#include "RellixApp/Source/Conversations/KRAConversationEventUtilities.h"
#include "RellixApp/Source/Conversations/KRAConversationPreviewViews.h"
#include "tests/RellixApp/Source/Conversations/ConversationFakes.h"
#include "tests/Support/TemporaryHome.h"

namespace {

using convtest::World;

// Compares by content, so two separately loaded copies of one image match. When either side is
// null the result is true only if both are, which lets a test pass nullptr to mean that no icon
// may be shown.
bool sameImage(const std::shared_ptr<plat::Image>& a, const std::shared_ptr<plat::Image>& b) {
  if (!a || !b) return a == b;
  return a->size() == b->size() && a->pixels() == b->pixels();
}

// The name the join text gives its n-th entity.
std::string nth(const KRMConversationMembershipJoinEvent& event, size_t n) {
  // The index is checked: at() throws when n is past the last entity. The order is the event's
  // own, so the expected texts do not depend on how the event sorts the people and circles it was
  // given.
  const auto& entity = event.joinEntities().at(n);
  if (auto circle = std::dynamic_pointer_cast<KRMConversationsCircle>(entity)) return circle->displayName();
  // Circles go by their display name and people by their first name. Whatever is not a circle has
  // to be a person here, because the result of this cast is used directly.
  return std::dynamic_pointer_cast<KRMConversationsPerson>(entity)->firstName();
}

// The circles the local events name, by focus id.
class Circles : public KRMConversationsVexoClient {
 public:
  // One string serves as the id and both names, so a circle invited by the id "Friends" also reads
  // "Friends" in the join text.
  class Circle : public KRMConversationsCircle {
   public:
    explicit Circle(std::string name) : name_(std::move(name)) {}
    std::string focusId() const override { return name_; }
    std::string displayName() const override { return name_; }
    std::string syncDisplayName() const override { return name_; }

   private:
    std::string name_;
  };
  // Makes one circle for each id asked for, in the same order and with duplicates kept. No id is
  // unknown to it, so a local join resolves whatever circles a test names.
  std::vector<std::shared_ptr<KRMConversationsCircle>> syncLocalVexoCirclesFromFocusIds(
      const std::vector<std::string>& focusIds) override {
    std::vector<std::shared_ptr<KRMConversationsCircle>> out;
    for (const auto& id : focusIds) out.push_back(std::make_shared<Circle>(id));
    return out;
  }
};

class EventLabelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Twelve people, p1 to p12, are registered with the persons client so that the ids inside an
    // event resolve to them. people_ keeps them in creation order, which is how the helpers pick
    // "the first count people".
    for (int i = 1; i <= 12; ++i) {
      auto person = convtest::makePerson("p" + std::to_string(i));
      world_.persons->byId[person->personId()] = person;
      people_.push_back(person);
    }
  }
  // Fills in the caller's record and makes the event from it. The caller sets the event type and
  // state beforehand and passes exactly one of the two messages; were both given, the local one
  // would overwrite the server's data.
  KRMEventRef record(KRMEventRecord& record, std::shared_ptr<CPBClientEvent> server,
                     std::shared_ptr<KRPBLocalEvent> local) {
    record.rowId = KRMEventRowId(++world_.rowIds);
    // Microseconds, five seconds before the current time: with the clock at 1780000000 s this is
    // 1779999995000000. The small age is what makes a freshly made sent event read "Just now", and
    // later ages in these tests are the time advanced plus these five seconds.
    record.timestamp = plat::Date::now().timeIntervalSince1970() * 1e6 - 5e6;
    record.sortId = record.timestamp;
    if (server) record.eventData = server->data();
    if (local) record.eventData = local->data();
    return KRMConversationEventFromEventRecord(record, world_.conversation, world_.persons.get(), &circles_);
  }
  // The part that the server's events have in common. The caller adds the one body that fits the
  // event type it puts in the record. The event id is the same for each of them; what tells
  // records apart is the row id given in record().
  static std::shared_ptr<CPBClientEvent> serverEvent(const std::shared_ptr<KRMPerson>& sender) {
    auto server = CPBClientEvent::message();
    auto senderId = CPBClientParticipantId::message();
    senderId->setChatId(sender->personId().value());
    server->setSenderId(senderId);
    server->setEventId("e");
    return server;
  }
  // A join sent by `sender` naming the first `count` people.
  std::shared_ptr<KRMConversationMembershipJoinEvent> sentJoin(const std::shared_ptr<KRMPerson>& sender, size_t count) {
    auto server = serverEvent(sender);
    auto change = CPBClientMembershipChange::message();
    change->setType(CPBClientMembershipChangeTypeJoin);
    // count may be at most 12, the number of people SetUp makes, since people_ is indexed without
    // a check.
    for (size_t i = 0; i < count; ++i) {
      auto id = CPBClientParticipantId::message();
      id->setChatId(people_[i]->personId().value());
      change->participantIdArray()->addObject(id);
    }
    server->setMembershipChange(change);
    KRMEventRecord r;
    r.eventType = KRMConversationEventTypeMembershipJoin;
    r.state = 201;
    // The cast gives null if the factory made some other kind of event, so the tests assert on the
    // result before they read from it.
    return std::dynamic_pointer_cast<KRMConversationMembershipJoinEvent>(record(r, server, nullptr));
  }
  // The user's own join in `state`, inviting these people and circles.
  std::shared_ptr<KRMConversationMembershipJoinEvent> localJoin(int32_t state, size_t persons,
                                                               const std::vector<std::string>& circles) {
    // People go in first and circles after them, all in one invitee list. localJoin(101, 1,
    // {"Friends"}) thus holds two invitees, p1 by chat id and Friends by circle id.
    auto ids = KRPBClientInviteeIds::message();
    for (size_t i = 0; i < persons; ++i) {
      auto id = CPBClientInviteeId::message();
      id->setChatId(people_[i]->personId().value());
      ids->inviteeIdArray()->addObject(id);
    }
    for (const auto& circle : circles) {
      auto id = CPBClientInviteeId::message();
      id->setCircleId(circle);
      ids->inviteeIdArray()->addObject(id);
    }
    auto add = KRPBLocalAddUsers::message();
    add->setInviteeIds(ids);
    auto local = KRPBLocalEvent::message();
    local->setAddUsers(add);
    KRMEventRecord r;
    r.eventType = KRMConversationEventTypeMembershipJoin;
    r.state = state;
    // With no server message the record carries only the local event, which is how a join looks
    // before the server has confirmed it.
    return std::dynamic_pointer_cast<KRMConversationMembershipJoinEvent>(record(r, nullptr, local));
  }
  // Sent, the server's event by `sender`; otherwise the user's own, queued.
  KRMEventRef rename(const std::shared_ptr<KRMPerson>& sender, int32_t state, const std::string& name) {
    KRMEventRecord r;
    r.eventType = KRMConversationEventTypeRename;
    r.state = state;
    // State 201 is the only one that takes the server's path. In any other state the sender is
    // ignored, so rename(world_.alex, 5, "Trip") is still the user's own failed rename and not one
    // by alex.
    if (state != 201) {
      auto change = KRPBLocalConversationRename::message();
      change->setNewName(name);
      auto local = KRPBLocalEvent::message();
      local->setConversationRename(change);
      return record(r, nullptr, local);
    }
    auto server = serverEvent(sender);
    auto change = CPBClientConversationRename::message();
    change->setNewName(name);
    server->setConversationRename(change);
    return record(r, server, nullptr);
  }
  // An ended call sent by alex. tavlo(false, 2) lists three participants, the user, p1 and p2,
  // while tavlo(true, 1) lists p1 alone. others has the same limit of 12 as the joins.
  KRMEventRef tavlo(bool missed, size_t others) {
    auto server = serverEvent(world_.alex);
    auto call = CPBClientTavloEvent::message();
    call->setEventType(CPBClientTavloEventTypeEndTavlo);
    // A call the user was not in is a missed one.
    if (!missed) {
      auto self = CPBClientParticipantId::message();
      self->setChatId(world_.me->personId().value());
      call->participantIdArray()->addObject(self);
    }
    for (size_t i = 0; i < others; ++i) {
      auto id = CPBClientParticipantId::message();
      id->setChatId(people_[i]->personId().value());
      call->participantIdArray()->addObject(id);
    }
    server->setTavloEvent(call);
    KRMEventRecord r;
    r.eventType = KRMConversationEventTypeTavlo;
    r.state = 201;
    return record(r, server, nullptr);
  }
  // Moves the clock one second at a time and runs the main queue after each step, so a timer that
  // is due on the way does its work at its own second and not after one big jump. A fraction of a
  // second is dropped: 90.9 gives 90 steps.
  static void advanceSeconds(double seconds) {
    for (int i = 0; i < static_cast<int>(seconds); ++i) {
      plat::VirtualClock::advanceSeconds(1);
      plat::pumpMainQueueUntilIdle();
    }
  }

  // Members are built in this order and destroyed in reverse. The temporary home and the virtual
  // clock are in place before the world is made and outlast it, and the events keep a plain
  // pointer route to circles_, which lives as long as the fixture.
  rellix::test::TemporaryHome home_;
  plat::ScopedVirtualClock clock_{1780000000LL * 1000000000LL};
  World world_;
  Circles circles_;
  std::vector<std::shared_ptr<KRMPerson>> people_;
};

TEST_F(EventLabelsTest, TheJoinTextNamesTheFirstEntitiesAndCountsTheRest) {
  struct Case {
    const char* name;
    std::shared_ptr<KRMConversationMembershipJoinEvent> event;
    uint32_t visible;
    std::string text;
  };
  const auto one = sentJoin(world_.alex, 1), three = sentJoin(world_.me, 3), twelve = sentJoin(world_.me, 12),
             otherThree = sentJoin(world_.alex, 3), circle = localJoin(101, 1, {"Friends"}),
             circles = localJoin(102, 0, {"Friends", "Work"}), failed = localJoin(5, 2, {});
  // This has to come before the table, because nth() dereferences the events while the expected
  // texts are being put together.
  ASSERT_TRUE(one && three && twelve && otherThree && circle && circles && failed);
  // The number after the plus is the total less the names shown: twelve people with two named
  // leave 12 - 2 = 10. With no names the bare total stands alone, and asking for 7 of 3 names them
  // all with no count. States 101 and 102 both give the "Adding" form with an ellipsis, and a
  // failed join drops who added them.
  const std::vector<Case> cases = {
      {"one person, added by another", one, 1, "alex added " + nth(*one, 0)},
      {"three people, added by the user", three, 3,
       "You added " + nth(*three, 0) + ", " + nth(*three, 1) + " and " + nth(*three, 2)},
      {"twelve people, two named", twelve, 2, "You added " + nth(*twelve, 0) + ", " + nth(*twelve, 1) + " and +10"},
      {"twelve people, none named", twelve, 0, "You added 12"},
      {"more names asked for than there are", otherThree, 7,
       "alex added " + nth(*otherThree, 0) + ", " + nth(*otherThree, 1) + " and " + nth(*otherThree, 2)},
      {"a circle while sending", circle, 2, "Adding " + nth(*circle, 0) + " and " + nth(*circle, 1) + "…"},
      {"circles, one named, retrying", circles, 1, "Adding " + nth(*circles, 0) + " and +1…"},
      {"a failed join", failed, 2, nth(*failed, 0) + " and " + nth(*failed, 1) + " could not be added"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.event);
    EXPECT_EQ(KRAConversationEventUtilities::messageForJoinEvent_visibleJoinedCount(*c.event, c.visible), c.text);
  }
}

// The join row names as many as fit beside the grey person icon; when all
// fit the icon is hidden, and when not one name fits only the count shows.
TEST_F(EventLabelsTest, AJoinRowShortensToWhatFitsAndShowsThePersonIconWhenShortened) {
  struct Case {
    float width;
    bool shortened;
  };
  auto join = sentJoin(world_.me, 12);
  auto label = KRAMembershipJoinMessageLabel::label();
  label->setMembershipJoinEvent(join);
  // The exact width at which all twelve names fit with the icon hidden. The layout has to run
  // first at a generous 4000 points, because it is the layout that picks the message this width is
  // measured from.
  const float full = [&] {
    label->setFrame(plat::Rect::make(0, 0, 4000, 31));
    label->layoutIfNeeded();
    return label->minimumWidthWithMessageSuffixVisible(false);
  }();
  EXPECT_EQ(label->visibleJoinedCount(), 12u);
  EXPECT_FALSE(label->isMessageSuffixVisible());
  EXPECT_EQ(label->message(), KRAConversationEventUtilities::messageForJoinEvent_visibleJoinedCount(*join, 12));

  // One point short of the full text is enough to force the shortened form. The icon then takes
  // room as well, so the names have to give up more than that single point.
  label->setFrame(plat::Rect::make(0, 0, full - 1, 31));
  label->layoutIfNeeded();
  EXPECT_TRUE(label->isMessageSuffixVisible());
  EXPECT_LT(label->visibleJoinedCount(), 12u);
  EXPECT_GT(label->visibleJoinedCount(), 0u);
  EXPECT_EQ(label->message(), KRAConversationEventUtilities::messageForJoinEvent_visibleJoinedCount(
                                  *join, label->visibleJoinedCount()));
  // The shortened message must fit together with its icon, not just by itself.
  EXPECT_LE(label->minimumWidth(), full - 1);
  // One name more would not have fitted.
  label->setMessage(
      KRAConversationEventUtilities::messageForJoinEvent_visibleJoinedCount(*join, label->visibleJoinedCount() + 1));
  // Measured with the icon in place, since that is how a shortened row is drawn. This proves that
  // the label stopped at the largest count that fits and did not merely pick some smaller one.
  EXPECT_GT(label->minimumWidthWithMessageSuffixVisible(true), full - 1);

  // A new frame makes the label choose its message again from the event, so the text set by hand
  // above does not linger. At 40 points no name fits and only the total is left.
  label->setFrame(plat::Rect::make(0, 0, 40, 31));
  label->layoutIfNeeded();
  EXPECT_TRUE(label->isMessageSuffixVisible());
  EXPECT_EQ(label->visibleJoinedCount(), 0u);
  EXPECT_EQ(label->message(), "You added 12");
}

TEST_F(EventLabelsTest, EachRowsTextIconAndDateFollowItsEventsState) {
  struct Case {
    const char* name;
    std::shared_ptr<KRAConversationEventSystemMessageLabel> label;
    std::string text;
    int32_t icon;  // image id, 0 for none
    std::string date;  // "" for no date shown; "time" for a sent event's time
  };
  // The person who leaves is also the event's sender, so this is someone going of their own
  // accord. The server's message is used in each state, also for the row that is still sending.
  auto leaveLabel = [&](const std::shared_ptr<KRMPerson>& who, int32_t state) {
    auto server = serverEvent(who);
    auto change = CPBClientMembershipChange::message();
    change->setType(CPBClientMembershipChangeTypeLeave);
    auto id = CPBClientParticipantId::message();
    id->setChatId(who->personId().value());
    change->participantIdArray()->addObject(id);
    server->setMembershipChange(change);
    KRMEventRecord r;
    r.eventType = KRMConversationEventTypeMembershipLeave;
    r.state = state;
    auto label = KRAMembershipLeaveMessageLabel::label();
    label->setMembershipLeaveEvent(
        std::dynamic_pointer_cast<KRMConversationMembershipLeaveEvent>(record(r, server, nullptr)));
    // Each helper returns the shared base type so that labels of different classes can sit in one
    // table. The label holds what the test reads, so the record itself can go out of scope.
    return std::static_pointer_cast<KRAConversationEventSystemMessageLabel>(label);
  };
  auto renameLabel = [&](const std::shared_ptr<KRMPerson>& who, int32_t state) {
    auto label = KRARenameMessageLabel::label();
    label->setRenameEvent(std::dynamic_pointer_cast<KRMConversationRenameEvent>(rename(who, state, "Trip")));
    return std::static_pointer_cast<KRAConversationEventSystemMessageLabel>(label);
  };
  // A status of 1 means off the record and any other value on the record; the table passes 2 for
  // the latter.
  auto otrLabel = [&](const std::shared_ptr<KRMPerson>& who, int32_t state, int32_t status) {
    auto server = serverEvent(who);
    auto change = CPBClientOtrModification::message();
    change->setNewOtrStatus(status == 1 ? CPBClientOffTheRecordStatusOffTheRecord : CPBClientOffTheRecordStatusOnTheRecord);
    server->setOtrModification(change);
    KRMEventRecord r;
    r.eventType = KRMConversationEventTypeOtrModification;
    r.state = state;
    auto label = KRAOtrModificationMessageLabel::label();
    label->setOtrModificationEvent(
        std::dynamic_pointer_cast<KRMConversationOtrModificationEvent>(record(r, server, nullptr)));
    return std::static_pointer_cast<KRAConversationEventSystemMessageLabel>(label);
  };
  // An archive change exists only as a local event here, and its state is fixed at 5 because the
  // row is looked at for its failure text.
  auto archiveLabel = [&](bool archive) {
    auto change = KRPBLocalConversationViewChange::message();
    change->setView(archive ? CPBClientConversationViewArchivedView : CPBClientConversationViewInboxView);
    auto local = KRPBLocalEvent::message();
    local->setViewChange(change);
    KRMEventRecord r;
    r.eventType = KRMConversationEventTypeViewChange;
    r.state = 5;
    auto label = KRALocalEventMessageLabel::label();
    label->setLocalEvent(record(r, nullptr, local));
    return std::static_pointer_cast<KRAConversationEventSystemMessageLabel>(label);
  };
  // The leave icon stays the same while sending, but a failed rename, history switch or archive
  // swaps its own icon for 25. A successful history switch shows neither icon nor date. An empty
  // text means that the expected wording is in the list below, at the same index.
  const std::vector<Case> cases = {
      {"the user left", leaveLabel(world_.me, 201), "You left", 32, "time"},
      {"alex left", leaveLabel(world_.alex, 201), "alex left", 32, "time"},
      {"leaving", leaveLabel(world_.me, 101), "Leaving…", 32, "Sending…"},
      {"renamed by alex", renameLabel(world_.alex, 201), "", 34, "time"},
      {"renaming, retried", renameLabel(world_.me, 102), "", 34, "Retrying…"},
      {"a failed rename", renameLabel(world_.me, 5), "", 25, "Not sent"},
      {"the user went off the record", otrLabel(world_.me, 201, 1), "", 0, ""},
      {"a failed switch back on the record", otrLabel(world_.me, 5, 2), "", 25, "Not sent"},
      {"a failed archive", archiveLabel(true), "", 25, "Not sent"},
  };
  using S = KRAStringId;
  // Runs parallel to the cases by index. The three empty entries fill the places of the leave
  // rows, which spell out their text themselves, so "renamed by alex" at index 3 meets the rename
  // format. A case added above needs an entry here at the same position.
  const std::vector<std::string> texts = {
      "", "", "",
      KRAFormat(KRAStrings::stringForId(S::conversation_rename_message_format), {"alex", "Trip"}),
      KRAFormat(KRAStrings::stringForId(S::conversation_renaming_message_format), {"Trip"}),
      KRAFormat(KRAStrings::stringForId(S::conversation_failed_to_rename_message_format), {"Trip"}),
      KRAStrings::stringForId(S::conversation_otr_off_the_record_message_self),
      KRAStrings::stringForId(S::conversation_otr_on_the_record_failed_to_send_message),
      KRAStrings::stringForId(S::conversation_failed_to_archive_message),
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.label->message(), c.text.empty() ? texts[i] : c.text);
    // An icon of 0 becomes nullptr, and sameImage() then accepts only a label with no icon at all.
    EXPECT_TRUE(sameImage(c.label->shownPrefixImage(), c.icon ? KRAImages::imageForId(c.icon) : nullptr));
    EXPECT_EQ(c.label->isDateShown(), !c.date.empty());
    if (c.date == "time") {
      // Sent rows are five seconds old and the clock does not move in this test, so they all read
      // the same.
      EXPECT_EQ(c.label->dateText(), "Just now");
    } else if (!c.date.empty()) {
      EXPECT_EQ(c.label->dateText(), c.date);
    }
  }
}

// A rename being sent shows the sending state; when it fails the icon
// becomes the error icon and the state "not sent", the text unchanged.
TEST_F(EventLabelsTest, ARenameThatFailsWhileShownTurnsToTheErrorIconAndKeepsItsText) {
  auto event = rename(world_.me, 101, "Trip");
  auto label = KRARenameMessageLabel::label();
  label->setRenameEvent(std::dynamic_pointer_cast<KRMConversationRenameEvent>(event));
  // A copy taken before the state changes, so that the last check compares against the text as it
  // was on screen.
  const std::string text = label->message();
  EXPECT_EQ(label->dateText(), KRAStrings::stringForId(KRAStringId::conversation_event_status_sending));
  EXPECT_TRUE(sameImage(label->shownPrefixImage(), KRAImages::imageForId(34)));
  // The state changes in the event first and the label is told afterwards, by calling its observer
  // method directly. The main queue is drained in between so that work queued by the change is
  // done when the label reads the event.
  event->updateEventState_timestamp_sortId(5, 0, 0);
  plat::MainLoop::drainMainQueue();
  label->conversation_eventChanged(world_.conversation, event);
  EXPECT_TRUE(sameImage(label->shownPrefixImage(), KRAImages::imageForId(25)));
  EXPECT_EQ(label->dateText(), KRAStrings::stringForId(KRAStringId::conversation_event_status_failed_to_send));
  // A label given an event that has already failed shows the failure wording, as the table above
  // expects. One that was on screen when the failure came keeps the wording it had, and only its
  // icon and date follow the state.
  EXPECT_EQ(label->message(), text);
}

TEST_F(EventLabelsTest, ASentRowsTimeMovesOnByItsOwnTimer) {
  auto label = KRARenameMessageLabel::label();
  label->setRenameEvent(std::dynamic_pointer_cast<KRMConversationRenameEvent>(rename(world_.alex, 201, "Trip")));
  EXPECT_EQ(label->dateText(), "Just now");
  EXPECT_TRUE(label->hasUpdateDateTimer());
  // The event is five seconds old at the start and 95 seconds old after this, past the first
  // minute. The test does not touch the label in between, so the new text can only come from the
  // label's own timer.
  advanceSeconds(90);
  EXPECT_NE(label->dateText(), "Just now");
  EXPECT_NE(label->dateText().find("minute"), std::string::npos) << label->dateText();
}

// A reused row measures its new date afresh: a longer date than the one
// it showed before is not cut.
TEST_F(EventLabelsTest, AReusedRowsLongerDateIsNotCut) {
  // Made before the clock moves on, so it is 605 seconds old when shown, while the rename made
  // after the jump is five seconds old. The order gives the reused label a short date first and a
  // longer one second.
  auto older = std::dynamic_pointer_cast<KRMConversationRenameEvent>(rename(world_.alex, 201, "Old"));
  advanceSeconds(600);
  auto label = KRARenameMessageLabel::label();
  label->setRenameEvent(std::dynamic_pointer_cast<KRMConversationRenameEvent>(rename(world_.alex, 201, "Trip")));
  const std::string shortDate = label->dateText();
  label->setRenameEvent(older);
  ASSERT_NE(label->dateText(), shortDate);
  // The huge size stands for no limit at all, which gives the width the new text wants. A width
  // left over from the shorter date would be smaller than this.
  const float natural = label->dateLabel()->sizeThatFits(plat::Size{1e6f, 1e6f}).width;
  EXPECT_FLOAT_EQ(label->dateLabel()->bounds().size.width, natural) << label->dateText();
}

TEST_F(EventLabelsTest, FailedRowsCanBeSelectedAndSentOnesCannot) {
  const auto* renameClass = KRAConversationEventCellClassForEventType(KRMConversationEventTypeRename);
  ASSERT_TRUE(renameClass);
  for (int32_t state : {201, 101, 5}) {
    SCOPED_TRACE(state);
    auto cell = renameClass->make();
    cell->setData_forConversation(rename(world_.alex, state, "Trip"), world_.conversation);
    // Only states below 100 make a row selectable: 5 gives the blue style, while 101 and 201 give
    // none.
    EXPECT_EQ(cell->selectionStyle(), state < 100 ? plat::TableViewCellSelectionStyle::Blue
                                                  : plat::TableViewCellSelectionStyle::None);
  }
}

TEST_F(EventLabelsTest, ACallsCardShowsItsIconTextAndWhoWasInIt) {
  struct Case {
    bool missed;
    size_t others;
    int32_t icon;
    KRAStringId text;
  };
  for (const Case& c : {Case{false, 2, 35, KRAStringId::conversation_event_video_call_ended_message},
                        Case{true, 1, 36, KRAStringId::conversation_event_video_call_missed_message}}) {
    SCOPED_TRACE(c.missed);
    auto event = std::dynamic_pointer_cast<KRMConversationTavloEvent>(tavlo(c.missed, c.others));
    ASSERT_TRUE(event);
    auto card = KRAConversationEventTavloContentLayout::layout();
    card->setTavloEvent(event, world_.conversation);
    EXPECT_EQ(card->messageLabel()->message(), KRAStrings::stringForId(c.text));
    EXPECT_TRUE(sameImage(card->messageLabel()->shownPrefixImage(), KRAImages::imageForId(c.icon)));
    // Compared with the event's own list of participants and not with a fixed number, so the event
    // alone decides whether the user counts among them.
    EXPECT_EQ(card->avatarStrip()->persons().size(), event->tavloParticipantPersons().size());
  }
}

// The line never overlaps the avatars, and a card too narrow for the
// avatars gives the line no width rather than a negative one.
TEST_F(EventLabelsTest, ACallCardsLineLeavesRoomForTheAvatars) {
  auto event = std::dynamic_pointer_cast<KRMConversationTavloEvent>(tavlo(false, 6));
  auto cell = KRAConversationEventCellClassForEventType(KRMConversationEventTypeTavlo)->make();
  EXPECT_EQ(cell->selectionStyle(), plat::TableViewCellSelectionStyle::None);
  auto card = KRAConversationEventTavloContentView::contentView();
  card->contentLayout()->setTavloEvent(event, world_.conversation);
  // The widths go from a normal row down to one where the avatars of a seven-person call cannot
  // fit. The layout inside gets 12 points less than the card: 308, 108 and 28.
  for (float width : {320.f, 120.f, 40.f}) {
    SCOPED_TRACE(width);
    card->setFrame(plat::Rect::make(0, 0, width, 55));
    card->layoutIfNeeded();
    const auto layout = card->contentLayout();
    // Insets of 5 and 7 points at the left and top. The height is 55 - 17 = 38, and the width is
    // kept from going below zero for cards narrower than 12 points.
    EXPECT_EQ(layout->frame(), plat::Rect::make(5, 7, std::max(0.f, width - 12), 38));
    const plat::Rect line = layout->messageLabel()->frame();
    const plat::Rect strip = layout->avatarStrip()->frame();
    EXPECT_GE(line.size.width, 0);
    EXPECT_GE(line.origin.x, 11);
    // The half point allows for rounding to whole pixels.
    EXPECT_LE(line.origin.x + line.size.width, strip.origin.x + 0.5f);
  }
}

// The card's time moving on from "Just now" to a longer text lays the card
// out again: the line keeps its whole message beside the longer time.
TEST_F(EventLabelsTest, ACallCardsLineKeepsItsMessageWhenItsTimeGrowsLonger) {
  auto event = std::dynamic_pointer_cast<KRMConversationTavloEvent>(tavlo(false, 1));
  auto card = KRAConversationEventTavloContentView::contentView();
  card->contentLayout()->setTavloEvent(event, world_.conversation);
  card->setFrame(plat::Rect::make(0, 0, 320, 55));
  card->layoutIfNeeded();
  const auto line = card->contentLayout()->messageLabel();
  ASSERT_EQ(line->dateText(), "Just now");
  advanceSeconds(90);
  ASSERT_NE(line->dateText().find("minute"), std::string::npos) << line->dateText();
  // The test neither changes the frame nor marks anything for layout after the time has moved on.
  // This call therefore does work only if the growing date itself asked for a new layout.
  card->layoutIfNeeded();
  EXPECT_GE(line->frame().size.width + 0.5f, line->minimumWidth()) << "the line is cut: " << line->dateText();
}

// A conversation of the user, alex and sam whose latest event is
// `preview`, read up to it or not.
std::shared_ptr<KRMConversation> previewConversation(World& world, bool read, int32_t type,
                                                     const std::function<KRMEventRef(std::shared_ptr<KRMConversation>)>& make) {
  // Row id and conversation id come from the same running counter, so two conversations made in
  // one test are distinct.
  KRMConversationRecord record;
  record.rowId = KRMConversationRowId(++world.rowIds);
  record.conversationId = KRMConversationId("c" + std::to_string(world.rowIds));
  record.conversationType = type;
  record.participantPersonIds = {KRMPersonId("alex"), KRMPersonId("sam")};
  record.sortId = World::kBase;
  // The read mark lies one second to either side of kBase, the time the chat tests give their
  // message. One second later covers the message and leaves nothing unread; one second earlier
  // leaves it unread.
  record.lastReadTimestamp = read ? World::kBase + World::kSecond : World::kBase - World::kSecond;
  auto conversation = KRMConversation::initWithUserClient_personsClient_vexoClient_conversationsSyncer_viewQuery(
      {}, world.persons, nullptr, nullptr, record);
  plat::MainLoop::drainMainQueue();
  // The event is made only now, through a callback, because the conversation has to exist before
  // an event can be made for it. No separate highest event is given.
  conversation->setInitialPreviewEvent_highestSortIdEvent_eventsSyncState(make(conversation), nullptr, 0);
  return conversation;
}

// A photo message's preview shows its first photo, at full strength while
// unread and dimmed once read, never wider than 155 points nor than the
// photo itself.
TEST_F(EventLabelsTest, APhotoMessagesPreviewShowsItsFirstPhotoDimmedOnceRead) {
  struct Case {
    bool read;
    int32_t photoWidth;
    float previewWidth;
    float alpha;
    float shownWidth;
  };
  // The shown width is the smallest of the photo's width, the preview's width and 155: 640 in 200
  // gives 155, 90 in 200 gives 90, and 640 in 120 gives 120. The second case differs from the
  // first only in being read, which halves the alpha.
  for (const Case& c : {Case{false, 640, 200, 1.0f, 155}, Case{true, 640, 200, 0.5f, 155},
                        Case{false, 90, 200, 1.0f, 90}, Case{false, 640, 120, 1.0f, 120}}) {
    SCOPED_TRACE(testing::Message() << c.read << " " << c.photoWidth << " " << c.previewWidth);
    auto conversation = previewConversation(world_, c.read, KRMConversationTypeGroup, [&](auto conv) {
      // The second photo is 300 points wide, so in the 90-point case a preview of the wrong photo
      // would come out at 155. Hosts under .invalid do not resolve, so the frame has to follow
      // from the sizes given here.
      World::Photo first{c.photoWidth, 480, "https://photos.invalid/1"};
      World::Photo second{300, 300, "https://photos.invalid/2"};
      (void)conv;
      return world_.chatWithPhotos(world_.alex, World::kBase, 201, "", {first, second});
    });
    ASSERT_EQ(conversation->hasUnreadEvents(), !c.read);
    auto view = std::dynamic_pointer_cast<KRAConversationChatMessagePreviewView>(
        KRAConversationPreviewView::previewOfKind(KRAConversationPreviewKind::Chat, plat::Rect::make(0, 0, c.previewWidth, 40)));
    ASSERT_TRUE(view);
    view->updatePreviewForConversation(conversation);
    ASSERT_TRUE(view->isPhotoShown());
    ASSERT_TRUE(view->photoView());
    // The view holds either a photo or a text label, and the other one is absent rather than
    // hidden.
    EXPECT_FALSE(view->messageLabel());
    EXPECT_FLOAT_EQ(view->photoView()->alpha(), c.alpha);
    view->layoutIfNeeded();
    // Three points are left free at the top, so the photo is 40 - 3 = 37 high.
    EXPECT_EQ(view->photoView()->frame(), plat::Rect::make(0, 3, c.shownWidth, 37));
  }
}

// A text message after a photo turns the preview back into text.
TEST_F(EventLabelsTest, AChatPreviewTurnsBackToTextForAMessageWithoutPhotos) {
  auto photo = previewConversation(world_, false, KRMConversationTypeGroup, [&](auto) {
    return world_.chatWithPhotos(world_.alex, World::kBase, 201, "", {World::Photo{100, 100, "https://photos.invalid/1"}});
  });
  auto text = previewConversation(world_, false, KRMConversationTypeGroup, [&](auto) {
    return world_.chatWithPhotos(world_.alex, World::kBase, 201, "See you", {});
  });
  auto view = std::dynamic_pointer_cast<KRAConversationChatMessagePreviewView>(
      KRAConversationPreviewView::previewOfKind(KRAConversationPreviewKind::Chat, plat::Rect::make(0, 0, 200, 40)));
  view->updatePreviewForConversation(photo);
  ASSERT_TRUE(view->isPhotoShown());
  // The same view is updated twice, as when a list row is reused, so what the photo left behind
  // has to go.
  view->updatePreviewForConversation(text);
  EXPECT_FALSE(view->isPhotoShown());
  EXPECT_FALSE(view->photoView());
  ASSERT_TRUE(view->messageLabel());
  EXPECT_EQ(view->previewText(), "alex: See you");
}

// The join preview names everyone when they fit in its lines, and in a
// narrow preview as many as fit, the last item counting the others.
TEST_F(EventLabelsTest, AJoinPreviewNamesAsManyAsItsLinesHold) {
  // Declared outside the callback so that the event made inside it is still at hand for working
  // out the expected text.
  std::shared_ptr<KRMConversationMembershipJoinEvent> join;
  auto conversation = previewConversation(world_, false, KRMConversationTypeGroup, [&](auto) {
    join = sentJoin(world_.alex, 12);
    return join;
  });
  ASSERT_TRUE(join);
  const std::string all = KRAConversationEventUtilities::messageForJoinEvent_visibleJoinedCount(*join, 12);
  auto wide = KRAConversationPreviewView::previewOfKind(KRAConversationPreviewKind::MembershipJoin,
                                                        plat::Rect::make(0, 0, 2000, 40));
  wide->updatePreviewForConversation(conversation);
  EXPECT_EQ(wide->previewText(), all);
  auto narrow = KRAConversationPreviewView::previewOfKind(KRAConversationPreviewKind::MembershipJoin,
                                                          plat::Rect::make(0, 0, 160, 18));
  narrow->updatePreviewForConversation(conversation);
  const std::string shown = narrow->previewText();
  EXPECT_NE(shown, all);
  // Searching backwards from position 0 can match only at the very start, which makes this a test
  // for a prefix. The names in between are left open, because how many fit depends on the font.
  EXPECT_EQ(shown.rfind("alex added ", 0), 0u) << shown;
  EXPECT_NE(shown.find(" +"), std::string::npos) << shown;
  // The height is measured at the preview's own width with ample room below, so a text that
  // wrapped onto more lines than 18 points hold would show up here.
  EXPECT_LE(narrow->messageLabel()->sizeThatFits(plat::Size{160, 1000}).height, 18.f) << shown;
}

}  // namespace
