// A photo attachment written by our runtime is the bytes libprotobuf writes
// for it, survives a parse with the application registry as a photo, and
// without a registry stays among the embed item's unknown fields, written back
// unchanged.

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "ProtocolBuffers/PBExtensionField.h"
#include "ProtocolBuffers/PBExtensionRegistry.h"
#include "ProtocolBuffers/PBRootObject.h"
#include "ProtocolBuffers/PBUnknownFieldSet.h"
#include "ProtocolBuffers/Schema/Attachment.rpb.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "ProtocolBuffers/Schema/EMEmbedClient.rpb.h"
#include "ProtocolBuffers/Schema/EMGeoCoordinatesItem.rpb.h"
#include "ProtocolBuffers/Schema/EMImageObjectItem.rpb.h"
#include "ProtocolBuffers/Schema/EMItemTypes.rpb.h"
#include "ProtocolBuffers/Schema/EMPlaceItem.rpb.h"
#include "ProtocolBuffers/Schema/EMPostalAddressItem.rpb.h"
#include "ProtocolBuffers/Schema/EMVexoPhotoItem.rpb.h"
#include "ProtocolBuffers/Schema/RellixProtocolBuffers.h"
#include "tests/ProtocolBuffers/Schema/SchemaOracle.h"

namespace gp = google::protobuf;
using schema_oracle::Schema;

namespace {

// The attachment the chat client writes for a photo.
std::shared_ptr<Attachment> photoAttachment() {
  auto thumbnail = EMImageObject::message();
  thumbnail->setWidthPx(640);
  thumbnail->setHeightPx(480);
  auto photo = EMVexoPhoto::message();
  photo->setUrl("https://photos.example/p/1.jpg");
  photo->setThumbnail(thumbnail);
  auto attachment = Attachment::message();
  // embedItem() is written through with no set call first, and what is put into it becomes part of
  // the attachment. The type entry and the extension are separate fields: setting the extension
  // does not add the type, so both lines are needed.
  attachment->embedItem()->typeArray()->addInt32(EMItemTypeVexoPhoto);
  attachment->embedItem()->setExtension_value(EMVexoPhoto::vexoPhoto(), photo);
  return attachment;
}

// Builds the expected bytes without the generated classes: fields are found by name in the
// descriptors of Schema::shared() and set by reflection, so a mistake in the generated code is not
// repeated here. The values must match those in photoAttachment one for one, as the two results
// are compared whole.
std::vector<uint8_t> libprotobufPhotoAttachment() {
  const gp::Descriptor* type = Schema::shared().message("Attachment");
  std::unique_ptr<gp::Message> attachment = Schema::shared().newMessage(type);
  gp::Message* item = attachment->GetReflection()->MutableMessage(attachment.get(), type->FindFieldByName("embedItem"),
                                                                 Schema::shared().factory());
  // 249 is the number of EMItemTypeVexoPhoto; AddEnumValue takes the plain number.
  item->GetReflection()->AddEnumValue(item, item->GetDescriptor()->FindFieldByName("typeArray"), 249);
  // An extension is found by its full name, which includes the message it is declared in, and
  // reflection then takes its descriptor like that of an ordinary field. A name the pool does not
  // know gives null, which the MutableMessage call below cannot take.
  const gp::FieldDescriptor* ext = Schema::shared().pool()->FindExtensionByName("rellix.EMVexoPhoto.vexoPhoto");
  gp::Message* photo = item->GetReflection()->MutableMessage(item, ext, Schema::shared().factory());
  photo->GetReflection()->SetString(photo, photo->GetDescriptor()->FindFieldByName("url"),
                                    "https://photos.example/p/1.jpg");
  gp::Message* thumb = photo->GetReflection()->MutableMessage(
      photo, photo->GetDescriptor()->FindFieldByName("thumbnail"), Schema::shared().factory());
  thumb->GetReflection()->SetInt32(thumb, thumb->GetDescriptor()->FindFieldByName("widthPx"), 640);
  thumb->GetReflection()->SetInt32(thumb, thumb->GetDescriptor()->FindFieldByName("heightPx"), 480);
  return schema_oracle::bytesOf(*attachment);
}

TEST(EmbedRegistry, PhotoAttachmentSurvivesTheApplicationRegistry) {
  const std::vector<uint8_t> bytes = photoAttachment()->data();
  EXPECT_EQ(bytes, libprotobufPhotoAttachment());

  // The way stored events are read back: the attachment inside an event.
  auto event = CPBClientEvent::message();
  event->chatMessage()->messageContent()->attachmentArray()->addObject(photoAttachment());
  const std::vector<uint8_t> stored = event->data();

  // The registry has to reach the embed item four levels below the event, through chat message,
  // message content and attachment. If it were lost on the way, the photo would land among the
  // item's unknown fields and hasExtension would be false.
  auto parsed = CPBClientEvent::parseFromData_extensionRegistry(stored, RellixProtocolBuffers::registry());
  ASSERT_EQ(parsed->chatMessage()->messageContent()->attachmentArray()->count(), 1u);
  auto attachment = parsed->chatMessage()->messageContent()->attachmentArray()->objectAtIndexAs<Attachment>(0);
  ASSERT_NE(attachment, nullptr);
  ASSERT_TRUE(attachment->embedItem()->hasExtension(EMVexoPhoto::vexoPhoto()));
  auto photo = attachment->embedItem()->getExtensionAs<EMVexoPhoto>(EMVexoPhoto::vexoPhoto());
  ASSERT_NE(photo, nullptr);
  EXPECT_EQ(photo->url(), "https://photos.example/p/1.jpg");
  ASSERT_TRUE(photo->hasThumbnail());
  EXPECT_EQ(photo->thumbnail()->widthPx(), 640);
  EXPECT_EQ(photo->thumbnail()->heightPx(), 480);
  ASSERT_EQ(attachment->embedItem()->typeArray()->count(), 1u);
  EXPECT_EQ(attachment->embedItem()->typeArray()->int32AtIndex(0), EMItemTypeVexoPhoto);
  // Written again after the reads above, so this also shows that the getters added nothing to the
  // parsed event.
  EXPECT_EQ(parsed->data(), stored);
}

TEST(EmbedRegistry, WithoutARegistryThePhotoStaysUnknownAndIsWrittenBackUnchanged) {
  const std::vector<uint8_t> bytes = photoAttachment()->data();
  auto attachment = Attachment::parseFromData_extensionRegistry(bytes, nullptr);
  EXPECT_FALSE(attachment->embedItem()->hasExtension(EMVexoPhoto::vexoPhoto()));
  ASSERT_NE(attachment->embedItem()->unknownFields(), nullptr);
  // 27639957 is the field number of the vexoPhoto extension. It is looked up on the embed item
  // because unknown fields are kept by the message they occurred in.
  EXPECT_TRUE(attachment->embedItem()->unknownFields()->hasField(27639957));
  EXPECT_EQ(attachment->data(), bytes);
}

TEST(EmbedRegistry, NumbersNoExtensionClaimsStayUnknown) {
  // Field 50 (below the range, not declared) and 100 (in the range, no extension).
  const std::vector<uint8_t> bytes = {0x90, 0x03, 0x07, 0xa0, 0x06, 0x09};
  // Each entry is a two-byte varint tag and a one-byte value. 0x90 0x03 is 16 + 3 * 128 = 400,
  // which is 50 * 8 with wire type 0; 0xa0 0x06 is 32 + 6 * 128 = 800, which is 100 * 8. A
  // registry is passed, so it is the lookup finding nothing that leaves both unknown.
  auto item = EMEmbedClientItem::parseFromData_extensionRegistry(bytes, RellixProtocolBuffers::registry());
  ASSERT_NE(item->unknownFields(), nullptr);
  EXPECT_TRUE(item->unknownFields()->hasField(50));
  EXPECT_TRUE(item->unknownFields()->hasField(100));
  EXPECT_EQ(item->data(), bytes);
}

TEST(EmbedRegistry, RegistryHoldsTheFiveEmbedExtensionsAndIsBuiltOnce) {
  std::vector<const PBExtensionRegistry*> seen(8, nullptr);
  std::vector<std::thread> threads;
  // Each thread writes its own element of a vector sized beforehand, so the writes need no lock; i
  // is captured by value because the loop goes on changing it. The elements may be read once the
  // threads are joined.
  for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = RellixProtocolBuffers::registry(); });
  for (auto& t : threads) t.join();
  const PBExtensionRegistry* registry = RellixProtocolBuffers::registry();
  for (const PBExtensionRegistry* r : seen) EXPECT_EQ(r, registry);

  const struct {
    const PBExtensionField* extension;
    int32_t number;
  } table[] = {
      {EMVexoPhoto::vexoPhoto(), 27639957},           {EMImageObject::imageObject(), 27535952},
      {EMPlace::place(), 26807906},                   {EMGeoCoordinates::geoCoordinates(), 27364648},
      {EMPostalAddress::postalAddress(), 27364630},
  };
  ASSERT_EQ(registry->classMap().size(), 1u);
  EXPECT_EQ(registry->classMap().begin()->first, EMEmbedClientItem::descriptor());
  // With the count equal to the table's length and each row's number found below, the registry
  // holds these extensions and no others. A further embed extension needs a row here.
  EXPECT_EQ(registry->classMap().begin()->second.size(), std::size(table));
  for (const auto& row : table) {
    ASSERT_NE(row.extension, nullptr);
    EXPECT_EQ(row.extension->fieldNumber(), row.number);
    EXPECT_EQ(row.extension->containingType(), EMEmbedClientItem::descriptor());
    // Pointer equality: the lookup has to give the very object the static accessor returns, not
    // another with the same number.
    EXPECT_EQ(registry->getExtension_fieldNumber(EMEmbedClientItem::descriptor(), row.number), row.extension);
  }
}

TEST(EmbedRegistry, EachRootRegistersItsOwnExtension) {
  const struct {
    const PBExtensionRegistry* rootRegistry;
    const PBExtensionField* extension;
    const char* singletonName;
  } table[] = {
      {EMVexoPhotoItemRoot::extensionRegistry(), EMVexoPhoto::vexoPhoto(), "EMVexoPhoto_vexoPhoto"},
      {EMImageObjectItemRoot::extensionRegistry(), EMImageObject::imageObject(), "EMImageObject_imageObject"},
      {EMPlaceItemRoot::extensionRegistry(), EMPlace::place(), "EMPlace_place"},
      {EMGeoCoordinatesItemRoot::extensionRegistry(), EMGeoCoordinates::geoCoordinates(),
       "EMGeoCoordinates_geoCoordinates"},
      {EMPostalAddressItemRoot::extensionRegistry(), EMPostalAddress::postalAddress(), "EMPostalAddress_postalAddress"},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.singletonName);
    ASSERT_NE(row.rootRegistry, nullptr);
    // One extension object has to be reached in three ways: by its static accessor, by number in
    // its own root's registry, and by a singleton name made of class and extension joined with an
    // underscore.
    EXPECT_EQ(row.rootRegistry->getExtension_fieldNumber(EMEmbedClientItem::descriptor(), row.extension->fieldNumber()),
              row.extension);
    EXPECT_EQ(PBRootObject::extensionForSingletonName(row.singletonName), row.extension);
  }
  // Roots whose files neither declare extensions nor import others have no registry.
  EXPECT_EQ(EMItemTypesRoot::extensionRegistry(), nullptr);
  EXPECT_NE(EMEmbedClientRoot::extensionRegistry(), nullptr);
}

TEST(EmbedRegistry, ItemTypeValidity) {
  // The valid numbers have gaps, so a range check would not do: 380 and 382 are valid, 381 between
  // them is not. The ends are probed too, with -1 below 0 and 408 above 407.
  for (int32_t n : {0, 7, 11, 249, 380, 382, 407}) EXPECT_TRUE(EMItemTypeIsValidValue(n)) << n;
  for (int32_t n : {-1, 8, 9, 10, 143, 150, 152, 156, 158, 159, 169, 176, 214, 221, 247, 248, 333, 341, 345, 348, 376,
                    381, 396, 408}) {
    EXPECT_FALSE(EMItemTypeIsValidValue(n)) << n;
  }
}

}  // namespace
