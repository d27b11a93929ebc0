// The schema files as libprotobuf reads them: the totals per root and the
// embed extensions, so that a file that loses or gains a type fails here
// before any peer or stored blob sees it.

#include <gtest/gtest.h>

#include <map>

#include "tests/ProtocolBuffers/Schema/SchemaOracle.h"

namespace gp = google::protobuf;
using schema_oracle::className;
using schema_oracle::Schema;

namespace {

// Both counters start at zero, so the first increment through the map's operator[] counts from
// there. A file with enums only still gets an entry, with zero messages.
struct RootTotals {
  int messages = 0;
  int enums = 0;
};

// Counts nested types as well as top-level ones, since the schema's lists are already flattened. A
// file that declares neither messages nor enums gets no entry.
std::map<std::string, RootTotals> totalsPerRoot() {
  std::map<std::string, RootTotals> totals;
  for (const gp::Descriptor* type : Schema::shared().messages()) totals[schema_oracle::rootName(type->file())].messages++;
  for (const gp::EnumDescriptor* type : Schema::shared().enums()) totals[schema_oracle::rootName(type->file())].enums++;
  return totals;
}

TEST(SchemaFiles, TotalsPerRoot) {
  struct Expected {
    const char* root;
    int messages;
    int enums;
  };
  const Expected table[] = {
      {"CPBClientRoot", 112, 26},     {"LocalRoot", 23, 0},          {"TAPBTavloClientRoot", 9, 0},
      {"TAPBMediaClientRoot", 3, 0},  {"CallstatsRoot", 6, 3},       {"SegmentRoot", 3, 1},
      {"AttachmentRoot", 1, 0},       {"TypesRoot", 1, 0},           {"EMItemTypesRoot", 0, 1},
      {"EMEmbedClientRoot", 1, 0},    {"EMVexoPhotoItemRoot", 1, 0}, {"EMImageObjectItemRoot", 1, 0},
      {"EMPlaceItemRoot", 1, 0},      {"EMGeoCoordinatesItemRoot", 1, 0},
      {"EMPostalAddressItemRoot", 1, 0}, {"CommonRoot", 1, 1},     {"MathRoot", 1, 0},
      {"ImageDataRoot", 1, 0},        {"MobileCommonRoot", 1, 1},    {"IosClientRoot", 5, 0},
  };
  const auto totals = totalsPerRoot();
  // Equal sizes here and the presence of each row below together mean that the roots are exactly
  // those of the table. A new schema file with types in it therefore needs a row.
  EXPECT_EQ(totals.size(), std::size(table));
  for (const Expected& e : table) {
    SCOPED_TRACE(e.root);
    // The assertion comes first because at() throws on a missing key.
    ASSERT_TRUE(totals.count(e.root));
    EXPECT_EQ(totals.at(e.root).messages, e.messages);
    EXPECT_EQ(totals.at(e.root).enums, e.enums);
  }
  // The chat file holds the CPBClient classes and nothing else; the local
  // file only KRPB classes; the two call files only TAPB classes.
  for (const gp::Descriptor* type : Schema::shared().messages()) {
    const std::string root = schema_oracle::rootName(type->file());
    const std::string name = className(type);
    if (root == "CPBClientRoot") {
      // rfind with start position 0 can match only at the beginning, so this is a prefix test that
      // does not search the rest of the name.
      EXPECT_EQ(name.rfind("CPBClient", 0), 0u) << name;
    } else if (root == "LocalRoot") {
      EXPECT_EQ(name.rfind("KRPB", 0), 0u) << name;
    } else if (root.rfind("TAPB", 0) == 0) {
      EXPECT_EQ(name.rfind("TAPB", 0), 0u) << name;
    }
  }
}

TEST(SchemaFiles, EmbedItemExtensions) {
  const gp::Descriptor* item = Schema::shared().message("EMEmbedClientItem");
  ASSERT_NE(item, nullptr);
  ASSERT_EQ(item->extension_range_count(), 1);
  EXPECT_EQ(item->extension_range(0)->start, 100);
  // The end is exclusive. 536870912 is 2^29, so the range runs up to 536870911, the highest field
  // number protobuf allows.
  EXPECT_EQ(item->extension_range(0)->end, 536870912);

  std::vector<const gp::FieldDescriptor*> extensions;
  Schema::shared().pool()->FindAllExtensions(item, &extensions);
  // A map makes the comparison independent of the order in which the pool returns the extensions.
  std::map<std::string, int> found;
  for (const gp::FieldDescriptor* x : extensions) {
    // An extension declared at file level has no scope. The assertion keeps such a one from being
    // dereferenced when its key is built.
    ASSERT_NE(x->extension_scope(), nullptr);
    // Each extension must be declared inside the very message type it carries. The key joins that
    // type and the field name, as in "EMPlace_place".
    EXPECT_EQ(x->message_type(), x->extension_scope()) << x->full_name();
    EXPECT_TRUE(x->is_optional());
    found[className(x->extension_scope()) + "_" + x->name()] = x->number();
  }
  const std::map<std::string, int> expected = {
      {"EMVexoPhoto_vexoPhoto", 27639957},           {"EMImageObject_imageObject", 27535952},
      {"EMPlace_place", 26807906},                   {"EMGeoCoordinates_geoCoordinates", 27364648},
      {"EMPostalAddress_postalAddress", 27364630},
  };
  EXPECT_EQ(found, expected);
  // The photo extension's tag is a four-byte varint.
  EXPECT_EQ((27639957u << 3) | 2u, 221119658u);
}

TEST(SchemaFiles, ItemTypesAndGroups) {
  // The pool wants the full name with its package, unlike Schema::message(), which takes the
  // flattened class name without one.
  const gp::EnumDescriptor* itemType = Schema::shared().pool()->FindEnumTypeByName("rellix.EMItemType");
  ASSERT_NE(itemType, nullptr);
  EXPECT_EQ(itemType->value_count(), 381);
  ASSERT_NE(itemType->FindValueByNumber(249), nullptr);
  EXPECT_EQ(itemType->FindValueByNumber(249)->name(), "EMItemType_VexoPhoto");
  // The numbers have gaps: 381 values are listed, yet they reach at least 407, so the count says
  // nothing about which numbers are taken.
  for (int unassigned : {8, 9, 10, 143, 381, 396}) EXPECT_EQ(itemType->FindValueByNumber(unassigned), nullptr);
  EXPECT_NE(itemType->FindValueByNumber(407), nullptr);

  const gp::Descriptor* entry = Schema::shared().message("CallPerfLogEntry");
  ASSERT_NE(entry, nullptr);
  // The type decides the wire form: as a group, field 5 is framed by tags 43 and 44 instead of
  // carrying a length.
  EXPECT_EQ(entry->FindFieldByNumber(5)->type(), gp::FieldDescriptor::TYPE_GROUP);
  EXPECT_EQ(className(entry->FindFieldByNumber(5)->message_type()), "CallPerfLogEntry_DataPoint");
  const gp::Descriptor* point = entry->FindFieldByNumber(5)->message_type();
  EXPECT_EQ(point->FindFieldByNumber(18)->type(), gp::FieldDescriptor::TYPE_GROUP);
  EXPECT_EQ(className(point->FindFieldByNumber(18)->message_type()), "CallPerfLogEntry_DataPoint_Connection");
}

}  // namespace
