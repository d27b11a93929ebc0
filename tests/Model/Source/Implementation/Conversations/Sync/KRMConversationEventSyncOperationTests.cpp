// Outgoing-event operations against the stand-in chat API over TLS: a sent
// message takes the server's event in place of the local row, transient
// failures wait and then fail for good, a photo that cannot be read fails
// before anything is sent, photos travel as upload parts, a local-only
// conversation is left without a request, and a decline the server refuses
// for good is reported as such.
#include "tests/Model/Source/Implementation/Conversations/Sync/OutgoingEventsFixture.h"
#include "tests/Support/CraftedImages.h"

namespace {

using namespace outgoing_test;

// Follows one row through a send: the row id stays the same, while the state becomes that of a
// server event and the local event id gives way to the server's.
TEST_F(OutgoingEventOperations, SentMessageTakesTheServersEventInItsPlace) {
  const KRMEventRowId rowId = insertLocal(chatMessage("hello from ann"), KRMLocalEventTypeChatMessage);
  auto row = localRow(rowId);
  ASSERT_TRUE(row);
  const std::string localId = row->event.eventId;
  auto outcome = run(*row);
  EXPECT_EQ(outcome.code, 0);
  EXPECT_FALSE(outcome.retry);
  auto stored = eventRow(rowId);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->state, KRMEventStateServer);
  EXPECT_NE(stored->eventId, localId);
  // The event row still exists under this id, but its entry in the send queue is gone, so it will
  // not be picked up for another send.
  EXPECT_FALSE(localRow(rowId));
  auto conversation = servers->control("/conversations/" + conversationId);
  ASSERT_TRUE(conversation.find("events") && conversation.find("events")->arrayIf());
  auto events = *conversation.find("events")->arrayIf();
  ASSERT_EQ(events.size(), 2u) << "the membership event and the message";
  EXPECT_EQ(events.back().find("id")->stringValue(), stored->eventId);
  auto sent = recorded("conversations/sendchatmessage");
  ASSERT_EQ(sent.size(), 1u);
  const auto* header = sent[0].find("request")->find("eventRequestHeader");
  EXPECT_EQ(header->find("conversationId")->find("id_p")->stringValue(), conversationId);
  // The local id is the prefix e: followed by the clientGeneratedId in upper-case hex without
  // padding, so an id of 255 would read e:FF. Sixteen hex digits, the prefix and the terminator
  // take 19 bytes, well within the buffer.
  char expected[40];
  std::snprintf(expected, sizeof expected, "e:%llX",
                std::stoull(header->find("clientGeneratedId")->stringValue()));
  EXPECT_EQ(localId, expected);
  ASSERT_FALSE(announcer->changed.empty());
  EXPECT_EQ(announcer->changed.back(), std::make_pair(rowId, true));
}

TEST_F(OutgoingEventOperations, BusyServerMakesTheMessageWaitThreeTimesThenFail) {
  // A count of 4 covers the three attempts that are put off and the last one that is given up.
  // With fewer, the final run would reach a working server and succeed.
  servers->control("/faults", "POST",
                   R"({"service":"chat","method":"conversations/sendchatmessage","kind":"status","status":2,"backoffMillis":30000,"count":4})");
  const KRMEventRowId rowId = insertLocal(chatMessage("try, try again"), KRMLocalEventTypeChatMessage);
  // The row is fetched anew each turn because the stored retryCount moves on with each run: it
  // reads 0, 1 and 2 here, and the run after the loop is the fourth attempt.
  for (int64_t attempt = 0; attempt < 3; ++attempt) {
    auto row = localRow(rowId);
    ASSERT_TRUE(row) << attempt;
    EXPECT_EQ(row->retryCount, attempt);
    auto outcome = run(*row);
    EXPECT_EQ(outcome.code, 9);
    EXPECT_TRUE(outcome.retry);
    // The delay is in microseconds: the server's backoff of 30000 ms is 30,000,000 of them, and
    // the wait must not be shorter than that.
    EXPECT_GE(outcome.delay, 30'000'000);
    auto stored = eventRow(rowId);
    EXPECT_EQ(stored->state, KRMEventStateRetrying);
  }
  // The same server status gives the same code 9 as before; what changes once three retries are
  // used up is that retry is false and the row turns to failed.
  auto row = localRow(rowId);
  ASSERT_TRUE(row);
  auto outcome = run(*row);
  EXPECT_EQ(outcome.code, 9);
  EXPECT_FALSE(outcome.retry);
  auto stored = eventRow(rowId);
  EXPECT_EQ(stored->state, KRMEventStateFailed);
  // Compares the masked value with the whole mask, so all the failed bits have to be set in the
  // sort id, not just one of them.
  EXPECT_EQ(stored->sortId & KRMEventSortIdFailedBits, KRMEventSortIdFailedBits);
  EXPECT_FALSE(localRow(rowId)) << "a failed event leaves the send queue";
  EXPECT_EQ(recorded("conversations/sendchatmessage").size(), 4u);
}

TEST_F(OutgoingEventOperations, ARetriedSendTellsTheServerWhichAttemptItIs) {
  // No count is given here or in the second fault below, and the test relies on each being spent
  // by a single request.
  servers->control("/faults", "POST", R"({"service":"chat","kind":"http","code":503})");
  const KRMEventRowId rowId = insertLocal(chatMessage("second time lucky"), KRMLocalEventTypeChatMessage);
  auto outcome = run(*localRow(rowId));
  EXPECT_EQ(outcome.code, 3) << "an HTTP failure without a status is final";
  EXPECT_FALSE(outcome.retry);

  // This status can be retried, unlike the bare HTTP failure above. The first row has already
  // failed for good, so the retry is followed on a new one.
  servers->control("/faults", "POST", R"({"service":"chat","kind":"status","status":3})");
  const KRMEventRowId second = insertLocal(chatMessage("second time lucky"), KRMLocalEventTypeChatMessage);
  outcome = run(*localRow(second));
  EXPECT_EQ(outcome.code, 9);
  ASSERT_TRUE(outcome.retry);
  // At most 3 s, in microseconds: this fault names no backoff, so the delay is not stretched to a
  // server's wish as it is with the busy status.
  EXPECT_LE(outcome.delay, 3'000'000);
  outcome = run(*localRow(second));
  EXPECT_EQ(outcome.code, 0);
  EXPECT_EQ(eventRow(second)->state, KRMEventStateServer);
  auto sent = recorded("conversations/sendchatmessage");
  ASSERT_FALSE(sent.empty());
  // The last request recorded is the second attempt of the second message. Attempts count from 0,
  // so it carries 1.
  const auto* retry = sent.back().find("request")->find("requestHeader")->find("retryAttempt");
  ASSERT_TRUE(retry);
  EXPECT_EQ(retry->int64Value(), 1);
}

// This status ends the send on the very first run, with its own code 10, although no retry has
// been used yet.
TEST_F(OutgoingEventOperations, RetryLimitFailsAtOnce) {
  servers->control("/faults", "POST", R"({"service":"chat","kind":"status","status":5})");
  const KRMEventRowId rowId = insertLocal(chatMessage("once only"), KRMLocalEventTypeChatMessage);
  auto outcome = run(*localRow(rowId));
  EXPECT_EQ(outcome.code, 10);
  EXPECT_FALSE(outcome.retry);
  EXPECT_EQ(eventRow(rowId)->state, KRMEventStateFailed);
}

TEST_F(OutgoingEventOperations, PhotosTravelAsUploadPartsAndUnreadableOnesFailBeforeSending) {
  // A readable photo file.
  std::vector<uint32_t> pixels(64 * 48, 0xff3366cc);
  auto jpeg = KRCImageUtilities::encodedUploadData(*plat::Image::imageWithPixels(64, 48, pixels));
  ASSERT_TRUE(jpeg);
  const std::string good = home.path() + "/photo.jpg";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the operation opens it.
  std::ofstream(good, std::ios::binary).write(reinterpret_cast<const char*>(jpeg->data()), jpeg->size());

  // Builds a message with both text and a local photo. As the text alone would be sendable, the
  // failures below show that an unreadable photo holds back the whole message.
  auto withPhoto = [](const std::string& path) {
    auto event = chatMessage("look");
    auto photo = KRPBLocalPhoto::message();
    photo->setUrl(plat::URL::fileURLWithPath(path).absoluteString());
    event->chatMessage()->localPhotoArray()->addObject(photo);
    return event;
  };
  const KRMEventRowId missing = insertLocal(withPhoto(home.path() + "/gone.jpg"), KRMLocalEventTypeChatMessage);
  auto outcome = run(*localRow(missing));
  EXPECT_EQ(outcome.code, KRMLocalEventPhotoUnreadable);
  EXPECT_FALSE(outcome.retry);
  // A separate state from KRMEventStateFailed, which marks events whose request was tried and
  // refused.
  EXPECT_EQ(eventRow(missing)->state, KRMEventStateFailedBeforeSend);
  EXPECT_TRUE(recorded("conversations/sendchatmessage").empty());

  // Files of a few bytes claiming huge sizes are refused from their headers
  // (decoded, the first would take 3.6 GB), as unreadable photos.
  const std::pair<const char*, std::vector<uint8_t>> huge[] = {
      {"/huge.jpg", rellix::test::jpegClaiming(30000, 30000)},
      {"/huge.png", rellix::test::pngClaiming(30000, 30000)},
      {"/large.jpg", rellix::test::jpegClaiming(5000, 5000)},
      {"/large.png", rellix::test::pngClaiming(5000, 5000)},
  };
  // The smaller pair matters too: 5000 by 5000 is 25 million pixels, about 100 MB at four bytes
  // each, and is refused just like the larger one.
  for (const auto& [name, bytes] : huge) {
    SCOPED_TRACE(name);
    const std::string path = home.path() + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const KRMEventRowId row = insertLocal(withPhoto(path), KRMLocalEventTypeChatMessage);
    outcome = run(*localRow(row));
    EXPECT_EQ(outcome.code, KRMLocalEventPhotoUnreadable);
    EXPECT_EQ(eventRow(row)->state, KRMEventStateFailedBeforeSend);
  }
  EXPECT_TRUE(recorded("conversations/sendchatmessage").empty());

  const KRMEventRowId rowId = insertLocal(withPhoto(good), KRMLocalEventTypeChatMessage);
  outcome = run(*localRow(rowId));
  EXPECT_EQ(outcome.code, 0);
  auto sent = recorded("conversations/sendchatmessage");
  // Exactly one request, since none of the unreadable photos before it led to one.
  ASSERT_EQ(sent.size(), 1u);
  const auto* sizes = sent[0].find("photoSizes");
  ASSERT_TRUE(sizes && sizes->arrayIf() && sizes->arrayIf()->size() == 1);
  // The URL has to match character for character the one set in withPhoto. The list holds the
  // photo that was sent and none of those that failed.
  EXPECT_EQ(photos->removable, std::vector<std::string>{plat::URL::fileURLWithPath(good).absoluteString()});
  EXPECT_EQ(eventRow(rowId)->state, KRMEventStateServer);
}

TEST_F(OutgoingEventOperations, LeavingAConversationTheServerNeverHadSendsNothing) {
  KRMConversationRowId localRowId;
  onSync([&] {
    // Creates a conversation that exists in the local store alone. An ASSERT in here leaves just
    // the lambda, not the test.
    ASSERT_EQ(store_->insertLocalConversationWithEntities_selfPersonId_forceCreate_outConversationRowId(
                  {std::make_shared<rellix::test::FakePerson>(bobId)}, KRMPersonId("self"), true, &localRowId),
              0);
  });
  auto event = KRPBLocalEvent::message();
  auto remove = KRPBLocalRemoveUser::message();
  remove->setParticipantId(CPBClientParticipantId::message());
  event->setRemoveUser(remove);
  // The row id is passed explicitly so that the leave goes to the new local conversation, not to
  // the one the fixture set up.
  const KRMEventRowId rowId = insertLocal(event, KRMLocalEventTypeLeave, localRowId);
  auto row = localRow(rowId);
  ASSERT_TRUE(row);
  // Calling rfind with position 0 tests for a prefix: the id of a conversation made locally begins
  // with c:.
  ASSERT_EQ(row->conversationId.value().rfind("c:", 0), 0u);
  auto outcome = run(*row);
  // Leaving counts as a success and has its full local effect: the departure is announced and the
  // conversation is removed, without any removeuser request.
  EXPECT_EQ(outcome.code, 0);
  EXPECT_EQ(announcer->left, std::vector<std::string>{row->conversationId.value()});
  EXPECT_FALSE(conversationExists(localRowId));
  EXPECT_TRUE(recorded("conversations/removeuser").empty());
}

TEST_F(OutgoingEventOperations, DeclineRefusedForGoodIsReportedAndStillForgetsTheConversation) {
  servers->control("/faults", "POST", R"({"service":"chat","kind":"status","status":4})");
  auto event = KRPBLocalEvent::message();
  auto reply = KRPBLocalReplyToInvite::message();
  reply->setReplyToInvite(CPBClientReplyToInviteTypeDecline);
  event->setReplyToInvite(reply);
  const KRMEventRowId rowId = insertLocal(event, KRMLocalEventTypeReplyToInvite);
  // One run is enough, as this status is not retried. The code reports the refusal, yet the
  // conversation is announced as left and its row is deleted, so callers cannot take a non-zero
  // code to mean that nothing changed.
  auto outcome = run(*localRow(rowId));
  EXPECT_EQ(outcome.code, 8) << "a refused decline is no success";
  EXPECT_FALSE(outcome.retry);
  EXPECT_EQ(announcer->left, std::vector<std::string>{conversationId});
  EXPECT_FALSE(conversationExists(conversationRowId));
}

}  // namespace
