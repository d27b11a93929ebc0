// The in-place readers of the participants and watermarks blobs answer
// exactly what the generated messages read: on our own writes, on blobs
// with other fields, and on every truncation and byte change of them.
#include <gtest/gtest.h>

#include <random>

#include "Model/Source/Implementation/Conversations/KRMConversationBlobs.h"
#include "ProtocolBuffers/PBArray.h"
#include "ProtocolBuffers/Schema/Local.rpb.h"

namespace {

bool sameWatermarks(const std::vector<KRMParticipantWatermark>& a, const std::vector<KRMParticipantWatermark>& b) {
  return a == b;
}

void expectBothReadersAgree(const std::vector<uint8_t>& blob) {
  EXPECT_EQ(KRMPersonIdsFromParticipantsBlob(blob), KRMPersonIdsFromParticipantsBlobByMessage(blob));
  EXPECT_TRUE(sameWatermarks(KRMWatermarksFromBlob(blob), KRMWatermarksFromBlobByMessage(blob)));
}

TEST(ConversationBlobs, OwnWritesReadBackAndMatchTheMessages) {
  std::mt19937 random(7);
  for (int round = 0; round < 40; ++round) {
    auto participants = KRPBConversationParticipantsList::message();
    auto watermarks = KRPBConversationParticipantWatermarkList::message();
    std::vector<KRMPersonId> ids;
    std::vector<KRMParticipantWatermark> expected;
    const int count = static_cast<int>(random() % 4);
    for (int i = 0; i < count; ++i) {
      std::string id(random() % 12, 'a');
      for (auto& c : id) c = static_cast<char>('0' + random() % 40);
      if (round % 7 == 0 && i == 0) id = "p\xc3\xa9rson";  // not ASCII: the generated reader's case
      auto participant = KRPBConversationParticipant::message();
      participant->setPersonId(id);
      participants->participantArray()->addObject(participant);
      ids.push_back(KRMPersonId(id));
      auto watermark = KRPBConversationParticipantWatermark::message();
      watermark->setPersonId(id);
      const uint64_t time = (uint64_t{random()} << 32) | random();
      watermark->setLatestReadTimestamp(time);
      watermarks->participantWatermarkArray()->addObject(watermark);
      expected.push_back({KRMPersonId(id), static_cast<int64_t>(time)});
    }
    const auto participantBytes = participants->data();
    const auto watermarkBytes = watermarks->data();
    EXPECT_EQ(KRMPersonIdsFromParticipantsBlob(participantBytes), ids);
    EXPECT_TRUE(sameWatermarks(KRMWatermarksFromBlob(watermarkBytes), expected));

    // Every prefix and every single-byte change reads as the messages do.
    for (const auto* bytes : {&participantBytes, &watermarkBytes}) {
      for (size_t cut = 0; cut < bytes->size(); ++cut) {
        expectBothReadersAgree(std::vector<uint8_t>(bytes->begin(), bytes->begin() + static_cast<std::ptrdiff_t>(cut)));
      }
      for (size_t at = 0; at < bytes->size(); ++at) {
        auto changed = *bytes;
        changed[at] = static_cast<uint8_t>(random());
        expectBothReadersAgree(changed);
      }
    }
  }
}

TEST(ConversationBlobs, OtherFieldsAndOddFormsGoToTheMessages) {
  const std::vector<std::vector<uint8_t>> cases = {
      {},
      {0x0a, 0x00},                                      // an entry without an id
      {0x0a, 0x06, 0x0a, 0x01, 'a', 0x0a, 0x01, 'b'},    // an id given twice
      {0x0a, 0x05, 0x12, 0x03, 'x', 'y', 'z'},           // another field in the entry
      {0x10, 0x01, 0x0a, 0x03, 0x0a, 0x01, 'a'},         // another field in the list
      {0x0a, 0x04, 0x10, 0x80, 0x80, 0x01},              // a watermark time only
      {0x0a, 0x0c, 0x10, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01},  // a ten-byte time
      {0x0b, 0x0c},                                      // a group
  };
  for (const auto& blob : cases) expectBothReadersAgree(blob);
}

}  // namespace
