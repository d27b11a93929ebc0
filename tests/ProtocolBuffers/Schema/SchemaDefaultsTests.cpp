// What the schema's explicit defaults, enumerations, required fields and
// groups mean for our generated classes: fresh messages read their defaults
// and write nothing, validity tests accept exactly the listed numbers, and
// the call-statistics groups go on the wire as groups.

#include <gtest/gtest.h>

#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "ProtocolBuffers/Schema/Callstats.rpb.h"
#include "ProtocolBuffers/Schema/Common.rpb.h"
#include "ProtocolBuffers/Schema/IosClient.rpb.h"
#include "ProtocolBuffers/Schema/Local.rpb.h"
#include "ProtocolBuffers/Schema/Segment.rpb.h"
#include "ProtocolBuffers/Schema/TAPBMediaClient.rpb.h"

namespace {

TEST(SchemaDefaults, FreshMessagesReadTheirDefaultsAndWriteNothing) {
  auto header = CPBClientRequestHeader::message();
  EXPECT_FALSE(header->includeUpdatedConversation());
  EXPECT_EQ(header->retryAttempt(), 0u);
  // The getter returns 0 for an unset field just as for a stored 0, so only the has-accessor tells
  // the two apart.
  EXPECT_FALSE(header->hasRetryAttempt());
  EXPECT_TRUE(header->data().empty());

  auto event = CPBClientEvent::message();
  EXPECT_TRUE(event->persisted());
  EXPECT_EQ(event->sourceType(), CPBClientSourceTypeUnknownSourceType);
  EXPECT_TRUE(event->data().empty());
  // false differs from the default of true, so it has to reach the wire. Were it dropped, the
  // parsed copy would read true again, with hasPersisted() false.
  event->setPersisted(false);
  auto read = CPBClientEvent::parseFromData(event->data());
  EXPECT_TRUE(read->hasPersisted());
  EXPECT_FALSE(read->persisted());

  EXPECT_EQ(CPBClientConversation::message()->type(), CPBClientConversationTypeUnknownConversationType);
  EXPECT_EQ(Segment::message()->type(), SegmentType_SegmentTypeEnumText);
  EXPECT_EQ(CPBClientResponseHeader::message()->status(), CPBClientResponseStatusUnknown);

  auto recent = CPBClientSyncRecentConversationsRequest::message();
  // These limits come from explicit defaults in the schema. A message that leaves them unset reads
  // 20 and still serializes to nothing, as the empty data below shows.
  EXPECT_EQ(recent->maxConversations(), 20);
  EXPECT_EQ(recent->maxEventsPerConversation(), 20);
  EXPECT_TRUE(recent->data().empty());

  auto get = CPBClientGetConversationRequest::message();
  EXPECT_TRUE(get->includeConversationMetadata());
  EXPECT_TRUE(get->includeEvents());
  EXPECT_EQ(get->maxEventsPerConversation(), 20);
  get->setIncludeEvents(false);
  // 0x20 is (4 << 3) | 0, so field 4 as a varint, and 0x00 is false. The two other fields read
  // above return defaults and add no bytes, which shows that reading a default does not set it.
  EXPECT_EQ(get->data(), (std::vector<uint8_t>{0x20, 0x00}));

  EXPECT_FALSE(CPBClientSyncAllNewEventsRequest::message()->noMissedEventsExpected());

  auto common = CommonData::message();
  EXPECT_EQ(common->sourceDescriptionLanguage(), "en");
  EXPECT_EQ(common->uiLanguage(), "en_US");
  EXPECT_EQ(common->spellingErrorCount(), -1);
  EXPECT_EQ(common->reportType(), CommonData_ReportTypeWebFeedback);
  EXPECT_TRUE(common->data().empty());
  EXPECT_EQ(IOSBugReport::message()->osType(), MobileBugReport_OsTypeIos);

  // A response without its header parses; its status is then no success.
  auto response = CPBClientSendChatMessageResponse::parseFromData({0x1a, 0x02, 0x65, 0x31});
  // The input is one field: 0x1a is (3 << 3) | 2, field 3 length-delimited, followed by length 2
  // and the bytes of "e1". The header accessor still returns a usable object whose status is the
  // default.
  EXPECT_FALSE(response->hasResponseHeader());
  EXPECT_EQ(response->eventId(), "e1");
  EXPECT_EQ(response->responseHeader()->status(), CPBClientResponseStatusUnknown);
}

TEST(SchemaDefaults, EnumerationsAcceptExactlyTheirNumbers) {
  // Each row pairs a validity function with numbers it must take and numbers it must refuse. The
  // refused ones lie just outside the range or in a gap, such as 15 between the levels 10 and 20.
  const struct {
    const char* name;
    bool (*valid)(int32_t);
    std::vector<int32_t> accepted, rejected;
  } table[] = {
      {"NotificationLevel", CPBClientNotificationLevelIsValidValue, {10, 20, 30}, {0, 1, 15, 40}},
      {"OffTheRecordStatus", CPBClientOffTheRecordStatusIsValidValue, {1, 2}, {0, 3}},
      {"OffnetworkAddress_Type", CPBClientOffnetworkAddress_TypeIsValidValue, {0, 1}, {-1, 2}},
      {"TavloEventType", CPBClientTavloEventTypeIsValidValue, {1, 2, 3, 4, 5, 6}, {0, 7}},
      {"STREAM", CallConnectionCandidateInfo_STREAMIsValidValue, {0, 1, 2, 3, 4, 5, 6}, {-1, 7}},
      {"TYPE", CallConnectionCandidateInfo_TYPEIsValidValue, {0, 1, 2, 3}, {4}},
      {"PROTOCOL", CallConnectionCandidateInfo_PROTOCOLIsValidValue, {0, 1, 2, 3}, {4}},
      {"ReportType", CommonData_ReportTypeIsValidValue, {1, 9, 17}, {0, 18}},
      {"OsType", MobileBugReport_OsTypeIsValidValue, {0, 1}, {2}},
      {"ConfigurationBitType", CPBClientConfigurationBitTypeIsValidValue, {1, 7}, {0, 8}},
  };
  for (const auto& row : table) {
    // The row name and number are streamed into the failure message because all rows share these
    // two expectations.
    for (int32_t n : row.accepted) EXPECT_TRUE(row.valid(n)) << row.name << " " << n;
    for (int32_t n : row.rejected) EXPECT_FALSE(row.valid(n)) << row.name << " " << n;
  }
  // The value table lists OngoingTavlo before TavloComingSoon; the numbers stay 6 and 5.
  EXPECT_EQ(CPBClientTavloEventTypeOngoingTavlo, 6);
  EXPECT_EQ(CPBClientTavloEventTypeTavloComingSoon, 5);
}

// Builds a candidate with stream, connection type and protocol set. That is enough for a
// connection holding two of them to pass the isInitialized() check below, and each call returns a
// separate object.
std::shared_ptr<CallConnectionCandidateInfo> candidate() {
  auto c = CallConnectionCandidateInfo::message();
  c->setStream(CallConnectionCandidateInfo_STREAMStreamAudioRtp);
  c->setConnectionType(CallConnectionCandidateInfo_TYPETypeStun);
  c->setProtocol(CallConnectionCandidateInfo_PROTOCOLProtocolUdp);
  return c;
}

TEST(SchemaDefaults, CallPerformanceGroupsAndRequiredFields) {
  auto entry = CallPerfLogEntry::message();
  // An entry counts as initialized once its required fields are set, whatever their values. Call
  // ID, start time and length together are enough while it has no data points.
  EXPECT_FALSE(entry->isInitialized());
  entry->setCallId("c");
  entry->setStartTime("Mon Jan 1 00:00:00 2024");
  entry->setCallLengthSec(3);
  EXPECT_TRUE(entry->isInitialized());

  auto point = CallPerfLogEntry_DataPoint::message();
  point->setSecondsSinceCallStart(1);
  auto connection = CallPerfLogEntry_DataPoint_Connection::message();
  // The loop runs over pointers to member functions. A braced list in a range-for needs one common
  // element type, so a setter with a different parameter type cannot join this list and must be
  // called on its own.
  for (auto setter : {&CallPerfLogEntry_DataPoint_Connection::setConnectionType,
                      &CallPerfLogEntry_DataPoint_Connection::setFlags, &CallPerfLogEntry_DataPoint_Connection::setRtt,
                      &CallPerfLogEntry_DataPoint_Connection::setBytesSecondSent,
                      &CallPerfLogEntry_DataPoint_Connection::setBytesSecondReceived}) {
    ((*connection).*setter)(1);
  }
  connection->setTotalBytesSent(1);
  connection->setTotalBytesReceived(1);
  connection->setReportingUserAddress(candidate());
  connection->setRemoteUserAddress(candidate());
  point->connectionArray()->addObject(connection);
  entry->dataPointArray()->addObject(point);
  // This point is added empty on purpose. The check has to descend into the elements of the array,
  // since the entry's own required fields are already set.
  entry->dataPointArray()->addObject(CallPerfLogEntry_DataPoint::message());
  EXPECT_FALSE(entry->isInitialized());  // the second data point lacks its seconds
  // The array hands back the stored element itself, not a copy, so setting its seconds completes
  // the entry that holds it.
  entry->dataPointArray()->objectAtIndexAs<CallPerfLogEntry_DataPoint>(1)->setSecondsSinceCallStart(2);
  EXPECT_TRUE(entry->isInitialized());

  const std::vector<uint8_t> bytes = entry->data();
  const std::string hex = [&] {
    std::string s;
    // Each byte becomes two digits, high half first: 0x2b gives "2b". The comma operator keeps
    // both appends inside the loop, which has no braces.
    for (uint8_t b : bytes) s += "0123456789abcdef"[b >> 4], s += "0123456789abcdef"[b & 15];
    return s;
  }();
  // Data points: start-group 43 and end-group 44; connections: 147/148 as two-byte varints.
  EXPECT_NE(hex.find("2b3001"), std::string::npos) << hex;
  // Field 18 as a group starts with (18 << 3) | 3 = 147. Its low seven bits with the continuation
  // bit give 0x93, and the rest gives 0x01. The end tag, 148, becomes 94 01 in the same way.
  EXPECT_NE(hex.find("9301"), std::string::npos) << hex;
  EXPECT_NE(hex.find("9401"), std::string::npos) << hex;
  // This is the whole second data point: start tag 0x2b, field 6 as varint (0x30) with value 2,
  // end tag 0x2c. Groups carry no length, so the end tag is what closes it.
  EXPECT_NE(hex.find("2b30022c"), std::string::npos) << hex;
  auto back = CallPerfLogEntry::parseFromData(bytes);
  ASSERT_EQ(back->dataPointArray()->count(), 2u);
  EXPECT_EQ(back->data(), bytes);

  // A data point written as a length-delimited field 5 is not a data point.
  auto wrong = CallPerfLogEntry::parseFromData({0x2a, 0x02, 0x30, 0x01});
  // 0x2a is (5 << 3) | 2: the right field number but the wrong wire type. The parser keeps such
  // input as an unknown field instead of rejecting the message or misreading it as a group.
  EXPECT_EQ(wrong->dataPointArray()->count(), 0u);
  ASSERT_NE(wrong->unknownFields(), nullptr);
  EXPECT_TRUE(wrong->unknownFields()->hasField(5));

  auto log = TAPBLogData::message();
  // Writing through the accessor of the nested entry makes that entry part of the log. Its start
  // time and length stay unset, and the log reports itself uninitialized.
  log->callPerfLogEntry()->setCallId("c");
  EXPECT_FALSE(log->isInitialized());
}

TEST(SchemaDefaults, FeedbackReportRequiredFieldsAndEmptyText) {
  auto report = IOSBugReport::message();
  EXPECT_FALSE(report->isInitialized());
  EXPECT_TRUE(report->data().empty());  // written all the same

  auto package = IOSPackageData::message();
  package->setInstallerPackageName("");
  EXPECT_TRUE(package->hasInstallerPackageName());
  // 0x12 is field 2, length-delimited, and 0x00 its length. An empty string that was set
  // explicitly is therefore present and written, unlike one that was left alone.
  EXPECT_EQ(package->data(), (std::vector<uint8_t>{0x12, 0x00}));
}

TEST(SchemaDefaults, LocalBlobs) {
  EXPECT_TRUE(KRPBConversationParticipantsList::message()->data().empty());
  // An empty blob is a valid message with no fields, and its array accessor can be used without a
  // check for null.
  EXPECT_EQ(KRPBConversationParticipantsList::parseFromData({})->participantArray()->count(), 0u);

  auto event = KRPBLocalEvent::message();
  auto segment = Segment::message();
  segment->setText("hello");
  // The chat message is never created explicitly: the accessor supplies it, and what is added
  // through it must appear in event->data() below.
  event->chatMessage()->segmentArray()->addObject(segment);
  auto photo = KRPBLocalPhoto::message();
  photo->setUrl("file:///p.jpg");
  photo->setWidth(10);
  photo->setHeight(20);
  event->chatMessage()->localPhotoArray()->addObject(photo);
  // delete is a C++ keyword, so the accessor cannot carry the bare field name.
  event->delete_p()->setDeleteUpperBoundTimestamp(7);
  auto back = KRPBLocalEvent::parseFromData(event->data());
  ASSERT_EQ(back->chatMessage()->segmentArray()->count(), 1u);
  EXPECT_EQ(back->chatMessage()->segmentArray()->objectAtIndexAs<Segment>(0)->text(), "hello");
  auto backPhoto = back->chatMessage()->localPhotoArray()->objectAtIndexAs<KRPBLocalPhoto>(0);
  // The assertion ends the test here on null, before the lines below dereference the photo.
  ASSERT_NE(backPhoto, nullptr);
  EXPECT_EQ(backPhoto->url(), "file:///p.jpg");
  EXPECT_EQ(backPhoto->width(), 10);
  EXPECT_EQ(backPhoto->height(), 20);
  EXPECT_EQ(back->delete_p()->deleteUpperBoundTimestamp(), 7u);

  // A field a later version adds survives a read and a rewrite.
  std::vector<uint8_t> later = event->data();
  later.insert(later.end(), {0xf8, 0x01, 0x2a});  // field 31, varint 42
  // The tag 248 = (31 << 3) | 0 is written as f8 01. Byte equality also depends on position: the
  // extra field stands at the end of the input, and the rewrite has to put it after the known
  // fields again.
  EXPECT_EQ(KRPBLocalEvent::parseFromData(later)->data(), later);
}

}  // namespace
