/*
 * Checks the id types of the model, partly at compile time and partly at run time. The static
 * assertions fix which conversions must not compile, while the tests cover the "no row" value,
 * comparison, hashing and printing. The last test takes conversation ids into their protocol
 * message and back.
 */
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <type_traits>
#include <unordered_map>

#include "Model/Source/Implementation/KRMModelIds.h"
#include "Model/Source/Implementation/KRMModelIdsProto.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"

namespace {

// The point of the types: one kind of id never stands in for another, nor
// does a bare integer or text become one unasked.
static_assert(!std::is_convertible_v<int64_t, KRMConversationRowId>);
// is_convertible covers only implicit conversion, so building an id explicitly from an integer
// stays possible, as the tests below do. is_constructible is stricter and rules out explicit
// conversion between kinds too.
static_assert(!std::is_convertible_v<KRMConversationRowId, int64_t>);
static_assert(!std::is_constructible_v<KRMEventRowId, KRMConversationRowId>);
static_assert(!std::is_constructible_v<KRMConversationRowId, KRMEventRowId>);
static_assert(!std::is_convertible_v<std::string, KRMConversationId>);
static_assert(!std::is_convertible_v<const char*, KRMPersonId>);
static_assert(!std::is_constructible_v<KRMPersonId, KRMConversationId>);
static_assert(!std::is_constructible_v<KRMConversationId, KRMPersonId>);
static_assert(std::is_trivially_copyable_v<KRMEventRowId>);

TEST(ModelIds, RowIdsNameNoRowUntilMadeFromOne) {
  EXPECT_TRUE(KRMConversationRowId().isNone());
  EXPECT_EQ(KRMConversationRowId().value(), -1);
  // Zero is an ordinary row; only -1, the default, stands for none.
  EXPECT_FALSE(KRMConversationRowId(0).isNone());
  EXPECT_EQ(KRMEventRowId(42).value(), 42);
  EXPECT_EQ(KRMEventRowId(42).description(), "42");
  std::ostringstream text;
  text << KRMConversationRowId(7) << " " << KRMConversationId("c:1A");
  EXPECT_EQ(text.str(), "7 c:1A");
}

TEST(ModelIds, CompareAndHashByTheStoredValue) {
  EXPECT_EQ(KRMConversationRowId(3), KRMConversationRowId(3));
  EXPECT_NE(KRMConversationRowId(3), KRMConversationRowId(4));
  EXPECT_LT(KRMEventRowId(3), KRMEventRowId(4));
  EXPECT_LT(KRMPersonId("ann"), KRMPersonId("bob"));
  EXPECT_EQ(KRMConversationId("x"), KRMConversationId(std::string("x")));
  EXPECT_TRUE(KRMConversationId().empty());

  std::unordered_map<KRMConversationRowId, std::string> byRow{{KRMConversationRowId(1), "one"},
                                                              {KRMConversationRowId(2), "two"}};
  EXPECT_EQ(byRow.at(KRMConversationRowId(2)), "two");
  EXPECT_EQ(byRow.count(KRMConversationRowId(3)), 0u);
  std::unordered_map<KRMPersonId, int> byPerson{{KRMPersonId("ann"), 1}};
  EXPECT_EQ(byPerson.count(KRMPersonId("ann")), 1u);
  // Text ids compare exactly, so a different case makes a different person.
  EXPECT_EQ(byPerson.count(KRMPersonId("Ann")), 0u);
  // The order is that of signed integers, which puts -1 ahead of real rows.
  const std::set<KRMEventRowId> ordered{KRMEventRowId(9), KRMEventRowId(-1), KRMEventRowId(5)};
  EXPECT_EQ(ordered.begin()->value(), -1);
  EXPECT_EQ(ordered.rbegin()->value(), 9);
}

TEST(ModelIds, AConversationIdRoundTripsThroughItsProtocolField) {
  // The empty id is included: it still gives a message, not null, and comes back empty.
  for (const std::string& id : {std::string("UgwZ9"), std::string("c:BEEF"), std::string()}) {
    auto message = KRMConversationIdMessage(KRMConversationId(id));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->id_p(), id);
    EXPECT_EQ(KRMConversationIdFromMessage(message), KRMConversationId(id));
  }
  EXPECT_TRUE(KRMConversationIdFromMessage(nullptr).empty());
}

}  // namespace
