// The hand-written additions to generated messages: invitee ids and member ids
// compare by their ids, member ids give cache keys, sets of messages convert
// to and from arrays, and the self information tells a social-network user.

#include <gtest/gtest.h>

#include "ProtocolBuffers/PBString.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "ProtocolBuffers/Schema/InviteeIdAdditions.h"
#include "ProtocolBuffers/Schema/Local.rpb.h"
#include "ProtocolBuffers/Schema/MemberIdAdditions.h"
#include "ProtocolBuffers/Schema/PBObjectSets.h"
#include "ProtocolBuffers/Schema/SelfInfoAdditions.h"

namespace {

// A null pointer leaves the field unset, while "" sets it to an empty string; the tables below use
// both to show that the comparisons do not tell them apart.
struct Ids {
  const char* terrel;
  const char* circle;
  const char* chat;
  const char* fallback;
};

std::shared_ptr<CPBClientInviteeId> invitee(const Ids& ids) {
  auto id = CPBClientInviteeId::message();
  if (ids.terrel) id->setTerrelId(ids.terrel);
  if (ids.circle) id->setCircleId(ids.circle);
  if (ids.chat) id->setChatId(ids.chat);
  if (ids.fallback) id->setFallbackName(ids.fallback);
  return id;
}

TEST(InviteeId, EqualityAndHashOverTheThreeIds) {
  const struct {
    Ids a, b;
    bool equal;
  } table[] = {
      {{"t1", nullptr, nullptr, "Ann"}, {"t1", nullptr, nullptr, "Anne"}, true},  // only the name differs
      {{nullptr, nullptr, nullptr, "Ann"}, {nullptr, nullptr, nullptr, nullptr}, true},  // no ids at all
      {{"x", nullptr, nullptr, nullptr}, {nullptr, nullptr, "x", nullptr}, false},  // account id vs chat id
      {{"t1", "c1", "h1", nullptr}, {"t1", "c1", "h1", nullptr}, true},
      {{"t1", "c1", "h1", nullptr}, {"t1", "c2", "h1", nullptr}, false},
      {{"", nullptr, nullptr, nullptr}, {nullptr, nullptr, nullptr, nullptr}, true},  // absent reads as empty
  };
  for (const auto& row : table) {
    auto a = invitee(row.a), b = invitee(row.b);
    EXPECT_EQ(a->isEqual(b.get()), row.equal);
    EXPECT_EQ(b->isEqual(a.get()), row.equal);
    // Equal objects must have equal hashes for the sets to work. Unequal ones may collide, so
    // nothing is asked of their hashes.
    if (row.equal) {
      EXPECT_EQ(a->hash(), b->hash());
    }
  }
  // The hash is that of the string terrel:circle:chat. With no ids just the two colons are left,
  // and the fallback name "Ann" does not enter it, in step with isEqual.
  EXPECT_EQ(invitee({nullptr, nullptr, nullptr, "Ann"})->hash(), PBString::stringWithString("::")->hash());
  EXPECT_EQ(invitee({"t", "c", "h", nullptr})->hash(), PBString::stringWithString("t:c:h")->hash());
  // Both messages are empty, so it is the class alone that makes them unequal.
  EXPECT_FALSE(invitee({nullptr, nullptr, nullptr, nullptr})->isEqual(CPBClientParticipantId::message().get()));
}

TEST(InviteeId, SetsCollapseEqualInviteesAndKeepFirstPlaces) {
  auto array = PBMutableArray::arrayWithValueType(PBArrayValueTypeObject);
  auto a = invitee({"a", nullptr, nullptr, "first"});
  auto b = invitee({"b", nullptr, nullptr, nullptr});
  array->addObject(a);
  array->addObject(b);
  // A separate object equal to a, as the terrel id matches and the name does not count. The array
  // keeps all three; the sets below drop this one.
  array->addObject(invitee({"a", nullptr, nullptr, "second"}));

  PBObjectSet set = PBObjectSet::setWithPBArray(*array);
  EXPECT_EQ(set.count(), 2u);
  EXPECT_TRUE(set.containsObject(invitee({"b", nullptr, nullptr, "other name"})));
  auto back = set.pbArray();
  EXPECT_EQ(back->valueType(), PBArrayValueTypeObject);
  EXPECT_EQ(back->count(), 2u);

  PBObjectOrderedSet ordered = PBObjectOrderedSet::orderedSetWithPBArray(*array);
  ASSERT_EQ(ordered.count(), 2u);
  // This compares the pointers, so it tells a from the equal invitee named "second", which isEqual
  // could not.
  EXPECT_EQ(ordered.objectAtIndex(0), a);  // the first of the equal pair stays
  EXPECT_EQ(ordered.objectAtIndex(1), b);
  auto orderedArray = ordered.pbArray();
  ASSERT_EQ(orderedArray->count(), 2u);
  EXPECT_EQ(orderedArray->objectAtIndex(0), a);

  // c is new and b is already a member, so the count goes from 2 to 3, not 4.
  ordered.addObjectsFromPBArray(*PBMutableArray::arrayWithObjects({invitee({"c", nullptr, nullptr, nullptr}), b}));
  EXPECT_EQ(ordered.count(), 3u);

  // Membership in an array is identity, not equality.
  EXPECT_TRUE(array->containsObject(a.get()));
  EXPECT_FALSE(array->containsObject(invitee({"a", nullptr, nullptr, "first"}).get()));
  auto strings = PBMutableArray::arrayWithObjects({PBString::stringWithString("x")});
  EXPECT_FALSE(strings->containsObject(PBString::stringWithString("x").get()));
  EXPECT_TRUE(PBMutableArray::arrayWithInt32s({3, 249})->containsInt32(249));

  EXPECT_EQ(PBObjectSet().pbArray()->count(), 0u);
  EXPECT_EQ(PBObjectSet().pbArray()->valueType(), PBArrayValueTypeObject);
}

struct Member {
  const char* email;
  const char* obfuscated;
  const char* focus;
  const char* phone;
  const char* url;
};

std::shared_ptr<KRPBMemberId> member(const Member& m) {
  auto id = KRPBMemberId::message();
  if (m.email) id->setEmail(m.email);
  if (m.obfuscated) id->setObfuscatedTerrelId(m.obfuscated);
  if (m.focus) id->setFocusId(m.focus);
  if (m.phone) id->setPhone(m.phone);
  if (m.url) id->setUrl(m.url);
  return id;
}

TEST(MemberId, CacheIdTakesTheFirstIdPresent) {
  const struct {
    Member m;
    const char* key;
  } table[] = {
      {{"a@example.com", "o1", "f1", "+1", "u"}, "obfuscatedTerrelId:o1"},
      {{"a@example.com", nullptr, "f1", "+1", "u"}, "email:a@example.com"},
      {{nullptr, nullptr, "f1", "+1", "u"}, "phone:+1"},
      {{nullptr, nullptr, "f1", nullptr, "u"}, "url:u"},
      // A focus id has a prefix of its own: it must not take the key of the
      // member whose e-mail address is the same text.
      {{nullptr, nullptr, "f1", nullptr, nullptr}, "focusId:f1"},
      {{"f1", nullptr, nullptr, nullptr, nullptr}, "email:f1"},
      {{nullptr, nullptr, nullptr, nullptr, nullptr}, "focusId:"},
  };
  for (const auto& row : table) EXPECT_EQ(KRPBMemberIdCacheId(*member(row.m)), row.key);
}

TEST(MemberId, EqualityAndHashOverTheFiveIds) {
  auto a = member({"e", "o", "f", "p", "u"});
  EXPECT_TRUE(a->isEqual(member({"e", "o", "f", "p", "u"}).get()));
  EXPECT_EQ(a->hash(), member({"e", "o", "f", "p", "u"})->hash());
  // The focus id comes third in Member but last in the hashed string, hence e:o:p:u:f for the
  // values e, o, f, p, u.
  EXPECT_EQ(a->hash(), PBString::stringWithString("e:o:p:u:f")->hash());
  // Each entry changes one id and keeps the other four, so an id left out of isEqual would fail on
  // its own entry.
  for (const Member& other : {Member{"x", "o", "f", "p", "u"}, Member{"e", "x", "f", "p", "u"},
                              Member{"e", "o", "x", "p", "u"}, Member{"e", "o", "f", "x", "u"},
                              Member{"e", "o", "f", "p", "x"}}) {
    EXPECT_FALSE(a->isEqual(member(other).get()));
  }
  EXPECT_TRUE(member({nullptr, nullptr, nullptr, nullptr, nullptr})->isEqual(member({"", "", "", "", ""}).get()));
}

TEST(SelfInfo, SocialNetworkUserFromProfileTypeOrFlag) {
  const struct {
    bool hasEntity;
    CPBClientEntityProperties_ProfileType type;
    // Three states: -1 leaves the field unset, 0 sets it to false and 1 to true.
    int flag;  // -1 absent
    bool user;
  } table[] = {
      {true, CPBClientEntityProperties_ProfileTypePage, -1, false},
      {true, CPBClientEntityProperties_ProfileTypeVexoUser, -1, true},
      {true, CPBClientEntityProperties_ProfileTypePage, 1, true},
      {true, CPBClientEntityProperties_ProfileTypeNone, 0, false},
      {false, CPBClientEntityProperties_ProfileTypeNone, 1, true},
      {false, CPBClientEntityProperties_ProfileTypeNone, -1, false},
  };
  for (const auto& row : table) {
    auto response = CPBClientGetSelfInfoResponse::message();
    if (row.hasEntity) response->selfEntity()->properties()->setType(row.type);
    if (row.flag >= 0) response->setKavoraVexoUser(row.flag == 1);
    const std::vector<uint8_t> before = response->data();
    // Either sign is enough: a page profile with the flag set is a user, and so is a response with
    // the flag and no entity. A flag of false next to a profile type of none gives false.
    EXPECT_EQ(KRMIsKavoraVexoUser(*response), row.user);
    // selfEntity() can bring an entity into being, as the setup above relies on when it writes the
    // type through it. A check that read the profile type carelessly could thus leave an empty
    // entity behind, which the presence test and the bytes would show.
    EXPECT_EQ(response->hasSelfEntity(), row.hasEntity);  // the test leaves the response as it was
    EXPECT_EQ(response->data(), before);
  }
}

}  // namespace
