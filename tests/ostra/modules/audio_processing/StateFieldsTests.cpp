// The state fields the reference-script tests set and read back: a record
// loaded into them dumps back unchanged, every integer kind at its limits,
// and a field the record leaves out keeps what it held.
#include "tests/ostra/modules/audio_processing/StateFields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

using ostra_test::Field;
using ostra_test::Record;

TEST(StateFields, ARecordLoadedIntoTheFieldsDumpsBackUnchanged) {
  int16_t i16[2] = {};
  uint16_t u16 = 0;
  int32_t i32 = 0;
  uint32_t u32 = 0;
  int plain = 0;
  bool flags[3] = {};
  int16_t untouched = 1234;
  const std::vector<Field> fields = {
      {"i16", i16, 2, Field::kI16},   {"u16", &u16, 1, Field::kU16},     {"i32", &i32, 1, Field::kI32},
      {"u32", &u32, 1, Field::kU32},  {"int", &plain, 1, Field::kInt},   {"flags", flags, 3, Field::kBool},
      {"untouched", &untouched, 1, Field::kI16},
  };
  const Record in = {
      {"i16", {std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()}},
      {"u16", {std::numeric_limits<uint16_t>::max()}},
      {"i32", {std::numeric_limits<int32_t>::min()}},
      {"u32", {std::numeric_limits<uint32_t>::max()}},
      {"int", {-7}},
      {"flags", {1, 0, 1}},
  };
  ostra_test::LoadFields(fields, in);
  EXPECT_TRUE(flags[0] && !flags[1] && flags[2]);
  EXPECT_EQ(untouched, 1234) << "a field the record does not name keeps its value";
  Record out;
  ostra_test::DumpFields(fields, &out);
  Record expected = in;
  expected["untouched"] = {1234};
  EXPECT_EQ(out, expected);
}

}  // namespace
