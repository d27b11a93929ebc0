/*
 * Checks the value semantics of qualified names: how they order, how they behave under copy, move
 * and assignment, and how they compare with constant names. Comparisons run from tables of cases,
 * tried in both directions so that the operators have to agree with each other. The last test lets
 * four threads copy one const name at the same time, so that holding and releasing its text
 * overlaps between threads.
 */
#include "libdrellmobile/base/qname.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vesk {
namespace {

// Reduces a comparison result to -1, 0 or 1, so the tables fix the direction and not the size: -7
// gives 0 - 1 = -1.
int Sign(int v) { return (v > 0) - (v < 0); }

TEST(QNameTest, OrderIsLocalPartThenNamespaceWhetherOrNotTheTextIsShared) {
  struct Case {
    QName a, b;
    int order;
  } cases[] = {
      {QName("urn:a", "x"), QName("urn:a", "x"), 0},
      {QName("urn:b", "x"), QName("urn:a", "y"), -1},  // the local part decides first
      {QName("urn:a", "x"), QName("urn:b", "x"), -1},
      {QName("", "x"), QName("urn:a", "x"), -1},
      {QName("urn:a", "x"), QName("urn:a", "xx"), -1},
      {QName("urn:a", ""), QName("", ""), 1},
      {QName(), QName("", ""), 0},
  };
  for (const Case& c : cases) {
    // b as built, and b with its namespace taken from a's (shared when equal).
    for (const QName& b : {c.b, QName(c.b), QName(QName(c.b.Namespace(), "ignored"), c.b.LocalPart())}) {
      SCOPED_TRACE(c.a.Merged() + " vs " + b.Merged());
      EXPECT_EQ(c.order, Sign(c.a.Compare(b)));
      // Swapping the operands must flip the sign: "x" against "y" expects -1 one way and 1 the
      // other.
      EXPECT_EQ(-c.order, Sign(b.Compare(c.a)));
      EXPECT_EQ(c.order == 0, c.a == b);
      EXPECT_EQ(c.order != 0, c.a != b);
      EXPECT_EQ(c.order < 0, c.a < b);
    }
  }
}

TEST(QNameTest, CopiesMovesAndAssignmentsKeepTheirOwnValues) {
  QName original("urn:xmpp:jingle:apps:rtp:1", "payload-type");
  QName copy(original);
  QName sibling(original, "description");  // same namespace, shared
  EXPECT_EQ("urn:xmpp:jingle:apps:rtp:1", sibling.Namespace());
  EXPECT_EQ("description", sibling.LocalPart());

  QName moved(std::move(copy));
  EXPECT_EQ(original, moved);
  EXPECT_TRUE(copy.IsEmpty());  // NOLINT: a moved-from name is empty
  EXPECT_EQ("", copy.Namespace());

  QName assigned("jabber:client", "body");
  assigned = sibling;
  EXPECT_EQ(sibling, assigned);
  assigned = assigned;  // NOLINT: self-assignment keeps the value
  EXPECT_EQ("urn:xmpp:jingle:apps:rtp:1:description", assigned.Merged());
  assigned = QName("", "id");
  EXPECT_EQ("id", assigned.Merged());
  // The name that was assigned from this one has since been overwritten, which must not reach back
  // here.
  EXPECT_EQ("urn:xmpp:jingle:apps:rtp:1", sibling.Namespace());

  QName target("urn:other", "x");
  target = std::move(moved);
  EXPECT_EQ(original, target);
  EXPECT_TRUE(moved.IsEmpty());  // NOLINT
  {
    // This copy dies at the closing brace, just after the original is overwritten, leaving the
    // target to hold the value alone.
    QName shortLived(original);
    original = QName();
  }
  // The last holder of the text is gone; the others never needed it.
  EXPECT_TRUE(original.IsEmpty());
  EXPECT_EQ("urn:xmpp:jingle:apps:rtp:1", target.Namespace());
}

TEST(QNameTest, ConstantNamesCompareInPlace) {
  static const StaticQName kBody = {"jabber:client", "body"};
  static const StaticQName kId = {"", "id"};
  struct Case {
    StaticQName constant;
    QName name;
    bool equal;
  } cases[] = {
      {kBody, QName("jabber:client", "body"), true},   {kBody, QName("jabber:server", "body"), false},
      {kBody, QName("jabber:client", "bod"), false},   {kBody, QName("", "body"), false},
      {kId, QName("", "id"), true},                    {kId, QName("urn:x", "id"), false},
      {kXmlnsAttrName, QName("", "xmlns"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.Merged());
    EXPECT_EQ(c.equal, c.constant == c.name);
    EXPECT_EQ(c.equal, c.name == c.constant);
    EXPECT_EQ(c.equal, QName(c.constant) == c.name);
  }
}

TEST(QNameTest, OneNameIsCopiedOnSeveralThreadsAtOnce) {
  const QName shared("urn:xmpp:jingle:transports:ice-udp:1", "candidate");
  std::vector<std::thread> threads;
  // One slot per thread, sized up front: each thread increments its own int, so no lock is needed
  // and the vector never reallocates.
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&shared, &mismatches, t] {
      std::vector<QName> kept;
      for (int i = 0; i < 20000; ++i) {
        kept.push_back(shared);
        // Releases 64 copies in one go, so holders come and go in bursts. 20000 rounds give 312
        // clears, and the last 32 copies go when the thread's function ends.
        if (kept.size() == 64) kept.clear();
        QName local(shared, "transport");
        if (local.Namespace() != shared.Namespace()) ++mismatches[t];
      }
    });
  }
  // Joining must come before the results are read, and before the vector is destroyed, since
  // destroying a joinable std::thread terminates the program.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(std::vector<int>(4, 0), mismatches);
  EXPECT_EQ("urn:xmpp:jingle:transports:ice-udp:1:candidate", shared.Merged());
}

}  // namespace
}  // namespace vesk
