// Connection descriptions: lookups, the profile rule, media equality and
// the RTX search, list growth, and copies that fail at any allocation
// without leaving a byte behind.
#include <gtest/gtest.h>

#include "Vyr/Signaling/VyrConnection.h"
#include "tests/Vyr/FailingAllocator.h"

namespace {

// Descriptions are built from the inside out: an element is constructed, appended to a list that
// keeps its own copy, and destructed at once, so a finished record does not depend on the pieces
// it came from. Component returns its record by value, and its callers destruct it after adding it
// to a connection. Fill makes the full source for the copy and assignment tests, which look for
// its parts afterwards. The allocator given to either helper is handed down to the nested
// construct calls.
VyrComponent Component(int32_t type, uint16_t port, VyrAllocator* allocator = nullptr) {
  VyrVector<VyrComponentAddress> addresses;
  VyrVectorConstruct(&addresses, allocator);
  VyrTransportAddress t;
  t.host = "127.0.0.1";
  t.port = port;
  VyrComponentAddress a;
  EXPECT_TRUE(VyrComponentAddressConstruct(&a, t, allocator));
  EXPECT_TRUE(VyrVectorAppend(&addresses, a));
  VyrComponentAddressDestruct(&a);
  VyrComponent c;
  EXPECT_NE(VyrComponentConstruct(&c, type, &addresses, allocator), nullptr);
  VyrVectorDestruct(&addresses);
  return c;
}

// A description with every list filled, as the video channel builds one.
void Fill(VyrConnection* c, VyrAllocator* allocator) {
  // Fill returns void because the ASSERT macros leave the function they stand in with a plain
  // return.
  VyrConnectionConstruct(c, 1, VYR_SOURCE_TYPE_VIDEO, VYR_CONNECTION_PROFILE_AVPF, allocator);
  for (int32_t type : {VYR_COMPONENT_RTP, VYR_COMPONENT_RTCP}) {
    VyrComponent component = Component(type, static_cast<uint16_t>(4000 + type), allocator);
    ASSERT_TRUE(VyrConnectionAddComponent(c, component));
    VyrComponentDestruct(&component);
  }
  VyrVector<VyrMedia> media;
  VyrVectorConstruct(&media, allocator);
  VyrMedia m;
  ASSERT_NE(VyrMediaConstruct(&m, 99, "H264-SVC", allocator), nullptr);
  m.clockRate = 90000;
  VyrFeedbackMessage nack;
  ASSERT_TRUE(VyrFeedbackMessageConstruct(&nack, "nack", allocator));
  ASSERT_TRUE(VyrVectorAppend(&m.feedbackMessages, nack));
  VyrFeedbackMessageDestruct(&nack);
  ASSERT_TRUE(VyrVectorAppend(&media, m));
  VyrMediaDestruct(&m);
  // The record is constructed afresh after its destruct. This entry has payload type 96 and is
  // tied to payload type 99, the H264-SVC entry above, which is the link the RTX search follows.
  ASSERT_NE(VyrMediaConstructRtx(&m, 96, 90000, 99, allocator), nullptr);
  ASSERT_TRUE(VyrVectorAppend(&media, m));
  VyrMediaDestruct(&m);
  ASSERT_TRUE(VyrConnectionSetMedia(c, media));
  VyrVectorDestruct(&media);
  VyrVector<VyrExtensionHeaderDescription> headers;
  VyrVectorConstruct(&headers, allocator);
  VyrExtensionHeaderDescription h;
  ASSERT_TRUE(VyrExtensionHeaderDescriptionConstruct(&h, "urn:x#tfrc", 6, allocator));
  ASSERT_TRUE(VyrVectorAppend(&headers, h));
  VyrExtensionHeaderDescriptionDestruct(&h);
  ASSERT_TRUE(VyrConnectionSetExtensionHeaders(c, headers));
  VyrVectorDestruct(&headers);
  // The braces zero the fields that nothing below sets; the key list still needs its own construct
  // call before the append.
  VyrSecurityDescription security{};
  VyrVectorConstruct(&security.keys, allocator);
  VyrSecurityKeyEntry key;
  ASSERT_TRUE(VyrSecurityKeyEntryConstruct(&key, "key", 3, "salt", 4, allocator));
  ASSERT_TRUE(VyrVectorAppend(&security.keys, key));
  VyrElementDestruct(&key);
  security.count = 1;
  ASSERT_TRUE(VyrConnectionSetSecurityDescription(c, security));
  VyrSecurityDescriptionDestruct(&security);
  ASSERT_TRUE(VyrConnectionSetIceCredentials(c, "user", "pass"));
}

TEST(VyrConnectionTest, ComponentLookupProfileRuleAndListGrowth) {
  VyrConnection c;
  VyrConnectionConstruct(&c, 1, VYR_SOURCE_TYPE_VIDEO, 3, nullptr);
  EXPECT_EQ(VyrConnectionGetProfile(&c), VYR_CONNECTION_PROFILE_AVP) << "profile 3 answers 1";
  EXPECT_EQ(VyrConnectionGetComponentByType(&c, VYR_COMPONENT_RTCP), nullptr);
  // Until credentials are set the username is reported as null, not as an empty text.
  EXPECT_EQ(VyrConnectionGetUsername(&c), nullptr);
  EXPECT_TRUE(c.headerExtensionsWanted);
  // The flag tells a media list that was set from one that never was, which the empty list alone
  // could not show.
  EXPECT_FALSE(c.mediaSet);
  for (int32_t type : {VYR_COMPONENT_RTP, VYR_COMPONENT_RTCP, VYR_COMPONENT_RTP}) {
    // The port is taken from the list size before the append, so the components get 5000, 5001 and
    // 5002 and the two RTP ones can be told apart.
    VyrComponent component = Component(type, static_cast<uint16_t>(5000 + c.components.size()));
    ASSERT_TRUE(VyrConnectionAddComponent(&c, component));
    VyrComponentDestruct(&component);
  }
  EXPECT_EQ(c.components.capacity(), 4u) << "a third component grows a list of 2 to 4";
  const VyrComponent* rtcp = VyrConnectionGetComponentByType(&c, VYR_COMPONENT_RTCP);
  // The lookup returns a pointer into the list itself. It is taken after the last append because
  // growing the list can move its elements.
  ASSERT_EQ(rtcp, &c.components[1]);
  EXPECT_EQ(VyrComponentGetAddressList(rtcp)->begin[0].port, 5001);
  EXPECT_EQ(VyrConnectionGetComponentByType(&c, VYR_COMPONENT_RTP), &c.components[0]) << "the first of its type";
  EXPECT_STREQ(VyrSourceTypeGetName(VYR_SOURCE_TYPE_APPLICATION), "application");
  EXPECT_STREQ(VyrSourceTypeGetName(7), "unknown");
  VyrConnectionDestruct(&c);
}

TEST(VyrMediaTest, EqualityAndTheRtxSearch) {
  struct Case {
    const char* a;
    int32_t rateA;
    const char* b;
    int32_t rateB;
    int32_t channelsB;
    bool equal;
  };
  // Each row after the first changes one property of the second entry: the letter case of the
  // name, the clock rate, the channels, the name itself. The payload type is 97 on both sides
  // throughout.
  const Case cases[] = {{"H264", 90000, "H264", 90000, 1, true},
                        {"H264", 90000, "h264", 90000, 1, false},
                        {"H264", 90000, "H264", 0, 1, false},
                        {"H264", 90000, "H264", 90000, 2, false},
                        {"H264", 90000, "H264-SVC", 90000, 1, false}};
  for (const auto& c : cases) {
    VyrMedia a, b;
    VyrMediaConstruct(&a, 97, c.a, nullptr);
    VyrMediaConstruct(&b, 97, c.b, nullptr);
    a.clockRate = c.rateA;
    b.clockRate = c.rateB;
    // Only b gets a channel count; a keeps the one from its construct, which has to be 1 for the
    // first row to be equal.
    b.channels = c.channelsB;
    EXPECT_EQ(VyrMediaEqual(a, b), c.equal) << c.a << " " << c.b << " " << c.rateB << " " << c.channelsB;
    VyrMediaDestruct(&a);
    VyrMediaDestruct(&b);
  }

  VyrVector<VyrMedia> list;
  VyrVectorConstruct(&list, nullptr);
  VyrMedia m;
  VyrMediaConstruct(&m, 99, "H264-SVC", nullptr);
  VyrVectorAppend(&list, m);
  VyrMediaDestruct(&m);
  VyrMediaConstructRtx(&m, 96, 90000, 99, nullptr);
  VyrVectorAppend(&list, m);
  VyrMediaDestruct(&m);
  VyrMedia found;
  // The search goes by the payload type an RTX entry is associated with, not by its own: 99 finds
  // entry 96, while 96 finds nothing. The entry found is the caller's to destruct.
  ASSERT_TRUE(VyrMediaFindRtx(list, 99, &found));
  EXPECT_EQ(found.payloadType, 96);
  VyrMediaDestruct(&found);
  EXPECT_FALSE(VyrMediaFindRtx(list, 96, nullptr));
  ASSERT_TRUE(VyrStringAssignText(&list[1].name, "RTX"));
  EXPECT_FALSE(VyrMediaFindRtx(list, 99, nullptr)) << "the name is matched exactly";
  // The name is put back so that the cleared flag is the only reason left for the next search to
  // fail.
  ASSERT_TRUE(VyrStringAssignText(&list[1].name, "rtx"));
  list[1].rtx = false;
  EXPECT_FALSE(VyrMediaFindRtx(list, 99, nullptr)) << "an entry not flagged RTX";
  // Erasing the first entry moves the later one down, so payload type 96 is now at index 0.
  VyrVector_VyrMediaErase(&list, list.begin);
  EXPECT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].payloadType, 96);
  VyrVectorDestruct(&list);
}

TEST(VyrConnectionTest, ACopyFailingAtAnyAllocationLeavesNothingAndASuccessCopiesAll) {
  VyrConnection source;
  Fill(&source, nullptr);
  bool succeeded = false;
  // Each round fails one allocation later than the last, until a copy completes before reaching
  // it; by then every allocation of the copy has failed once. The bound of 200 ends the loop if no
  // copy ever succeeds, and the check after it reports that.
  for (long n = 1; n < 200 && !succeeded; ++n) {
    vyr_test::FailingAllocator allocator;
    // The copy takes its allocator from the source. The source was filled with a null allocator,
    // so its own memory is not in the count, and a new allocator each round starts that count at
    // zero.
    source.allocator = &allocator;
    allocator.failAt(n);
    VyrConnection copy;
    succeeded = VyrConnectionConstructCopy(&copy, source) != nullptr;
    if (!succeeded) {
      // No destruct comes before this check: a failed copy must already have released everything
      // it took.
      EXPECT_EQ(allocator.liveBytes(), 0u) << "failing allocation " << n;
      continue;
    }
    EXPECT_EQ(copy.components.size(), 2u);
    ASSERT_EQ(copy.media.size(), 2u);
    EXPECT_STREQ(VyrStringGetText(copy.media[0].name), "H264-SVC");
    EXPECT_EQ(copy.media[0].feedbackMessages.size(), 1u);
    EXPECT_TRUE(copy.media[1].rtx);
    EXPECT_EQ(copy.media[1].associatedPayloadType, 99);
    ASSERT_NE(copy.security, nullptr);
    EXPECT_EQ(copy.security->count, 1);
    EXPECT_TRUE(copy.mediaSet && copy.extensionHeadersSet && copy.usernameSet);
    EXPECT_STREQ(VyrStringGetText(*VyrConnectionGetUsername(&copy)), "user");
    VyrConnectionDestruct(&copy);
    EXPECT_EQ(allocator.liveBytes(), 0u);
  }
  // The last round's allocator no longer exists, and the source must be destructed with the
  // allocator it was filled with.
  source.allocator = nullptr;
  EXPECT_TRUE(succeeded);
  VyrConnectionDestruct(&source);
}

TEST(VyrConnectionTest, AssignmentMatchesTheSecurityDescriptionAndTheFlags) {
  VyrConnection full, bare;
  Fill(&full, nullptr);
  VyrConnectionConstruct(&bare, 1, VYR_SOURCE_TYPE_AUDIO, VYR_CONNECTION_PROFILE_AVP, nullptr);
  // The target starts as an audio record without security, so the checks below can only pass if
  // the assignment replaced its fields.
  ASSERT_NE(VyrConnectionAssign(&bare, full), nullptr);
  ASSERT_NE(bare.security, nullptr) << "created to match";
  EXPECT_EQ(bare.sourceType, VYR_SOURCE_TYPE_VIDEO);
  EXPECT_TRUE(bare.mediaSet);
  VyrConnection empty;
  VyrConnectionConstruct(&empty, 1, VYR_SOURCE_TYPE_VIDEO, VYR_CONNECTION_PROFILE_AVPF, nullptr);
  // An unset part in the source also clears the target: the assignment replaces the lists and
  // flags and does not merge them.
  ASSERT_NE(VyrConnectionAssign(&bare, empty), nullptr);
  EXPECT_EQ(bare.security, nullptr) << "removed to match";
  EXPECT_TRUE(bare.media.empty());
  EXPECT_FALSE(bare.mediaSet);
  // Self-assignment runs on the record just emptied; it has to succeed and leave something that
  // can still be destructed.
  ASSERT_NE(VyrConnectionAssign(&bare, bare), nullptr);
  VyrConnectionDestruct(&full);
  VyrConnectionDestruct(&bare);
  VyrConnectionDestruct(&empty);
}

TEST(VyrConnectionDeathTest, ANullRecordOrAPositionOutsideTheListEndsTheProcess) {
  EXPECT_DEATH(VyrConnectionGetProfile(nullptr), "Assertion failed: c");
  VyrVector<VyrMedia> list;
  VyrVectorConstruct(&list, nullptr);
  // In an empty list begin equals end, so no position is valid, and end lies outside the half-open
  // range anyway. The backslashes are there because the expected message is a regular expression.
  EXPECT_DEATH(VyrVector_VyrMediaErase(&list, list.end), "\\(pos >= x->begin\\) && \\(pos < x->end\\)");
}

}  // namespace
