#include <gtest/gtest.h>

#include "ProtocolBuffers/ProtocolBuffers.h"
#include "tests/ProtocolBuffers/unittest.rpb.h"

TEST(MessageSmoke, RoundTrip) {
  auto m = TSTAllTypes::message();
  m->setOptInt32(-5);
  m->setOptString("abc");
  m->optNested()->setBb(7);
  m->repInt32Array()->addInt32(3);
  auto bytes = m->data();
  auto back = TSTAllTypes::parseFromData(bytes);
  EXPECT_EQ(back->optInt32(), -5);
  EXPECT_EQ(back->optString(), "abc");
  EXPECT_EQ(back->optNested()->bb(), 7);
  EXPECT_TRUE(back->isEqual(m.get()));
}
