#include "Toolbox/KTMMIMEDocument.h"

#include <gtest/gtest.h>

#include "Toolbox/KTMGatherInputStream.h"

namespace {

std::string readAll(const std::shared_ptr<plat::InputStream>& stream, size_t step) {
  stream->open();
  std::string out;
  std::vector<uint8_t> buffer(step);
  for (;;) {
    const int64_t n = stream->read(buffer.data(), buffer.size());
    if (n <= 0) break;
    out.append(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(n));
  }
  stream->close();
  return out;
}

TEST(KTMMIMEDocumentTest, BodyLayoutAndLengthMatchTheStream) {
  auto doc = KTMMIMEDocument::MIMEDocument();
  doc->addPartWithHeaders_body({{"Content-Type", "application/json"}, {"content-id", "1"}},
                               plat::dataFromString("{\"a\":1}"));
  doc->addPartWithHeaders_body({{"Content-Type", "image/jpeg"}}, plat::Data{0xFF, 0xD8, 0x00, 0xFF});
  std::shared_ptr<plat::InputStream> stream;
  uint64_t length = 0;
  std::string boundary;
  doc->generateInputStream_length_boundary(&stream, &length, &boundary);
  EXPECT_EQ(boundary, "END_OF_PART");
  const std::string expected = std::string("\r\n--END_OF_PART\r\ncontent-id: 1\r\nContent-Type: application/json\r\n\r\n{\"a\":1}") +
                               "\r\n--END_OF_PART\r\nContent-Type: image/jpeg\r\n\r\n" + std::string("\xFF\xD8\x00\xFF", 4) +
                               "\r\n--END_OF_PART--\r\n";
  for (size_t step : {1u, 3u, 7u, 4096u}) {
    std::shared_ptr<plat::InputStream> s;
    doc->generateInputStream_length_boundary(&s, nullptr, nullptr);
    EXPECT_EQ(readAll(s, step), expected) << step;
  }
  EXPECT_EQ(length, expected.size());

  KTMMIMEDocument empty;
  empty.generateInputStream_length_boundary(&stream, &length, &boundary);
  EXPECT_EQ(readAll(stream, 64), "\r\n--END_OF_PART--\r\n");
  EXPECT_EQ(length, 19u);
}

TEST(KTMMIMEDocumentTest, BoundaryAvoidsThePartsAndFallsBackAfterTenTries) {
  KTMMIMEDocument doc;
  doc.seedRandomWith(1);
  doc.addPartWithHeaders_body({}, plat::dataFromString("text with END_OF_PART inside"));
  EXPECT_EQ(doc.uniqueBoundary(), "END_OF_PART_00000001");

  // A part holding every candidate the seed will produce.
  KTMMIMEDocument crowded;
  crowded.seedRandomWith(1);
  std::string all = "END_OF_PART";
  char buffer[32];
  for (uint32_t i = 1; i <= 9; ++i) {
    std::snprintf(buffer, sizeof buffer, " END_OF_PART_%08x", i);
    all += buffer;
  }
  crowded.addPartWithHeaders_body({}, plat::dataFromString(all));
  // The tenth failing test still draws a candidate (0x0a), which is dropped.
  EXPECT_EQ(crowded.uniqueBoundary(), "0000000b_pelmark_0000000c");
}

TEST(KTMMIMEDocumentTest, PartSearchLooksInHeaderAndBody) {
  KTMMIMEPart part({{"X-Key", "needle-in-header"}}, plat::dataFromString("body has hay"));
  auto has = [&](const std::string& s) {
    return part.containsBytes_length(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  };
  EXPECT_TRUE(has("needle"));
  EXPECT_TRUE(has("hay"));
  EXPECT_FALSE(has("hayx"));
  EXPECT_EQ(part.length(), std::string("X-Key: needle-in-header\r\n\r\n").size() + 12);
}

}  // namespace
