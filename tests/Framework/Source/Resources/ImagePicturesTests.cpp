// The image table's pictures, read from the picture table beside the other
// screen tables: every image is drawn at the size its row gives, and no two
// icons look alike unless the tables make them the same picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Framework/Source/Resources/KRAResources.h"

namespace {

struct PictureRow {
  std::string name;
  int width = 0, height = 0;  // points
  std::string picture;
};

std::vector<PictureRow> readPictureTable() {
  std::vector<PictureRow> rows;
  std::ifstream in(std::string(RELLIX_SCREEN_TABLES) + "/pictures.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string id, size;
    PictureRow row;
    fields >> id >> row.name >> size >> row.picture;
    if (std::sscanf(size.c_str(), "%dx%d", &row.width, &row.height) != 2) ADD_FAILURE() << line;
    rows.push_back(row);
  }
  return rows;
}

// An image's shape on a small common grid: its opacity, 0..1 per cell.
std::vector<double> shapeOf(const plat::Image& image) {
  constexpr float kGrid = 16;
  auto small = image.scaledToSize(plat::Size{kGrid, kGrid});
  std::vector<double> shape;
  if (!small) return shape;
  for (uint32_t p : small->pixels()) shape.push_back((p >> 24) / 255.0);
  return shape;
}

double meanDifference(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += std::abs(a[i] - b[i]);
  return sum / static_cast<double>(a.size());
}

class ImagePicturesTest : public ::testing::Test {
 protected:
  std::vector<PictureRow> rows_ = readPictureTable();
};

TEST_F(ImagePicturesTest, EveryImageIsDrawnAtItsSize) {
  ASSERT_EQ(rows_.size(), static_cast<size_t>(kKRAImageCount));
  for (int32_t id = 0; id < kKRAImageCount; ++id) {
    const PictureRow& row = rows_[static_cast<size_t>(id)];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.name, kKRAImageTable[id].name) << "the picture table follows the image table";
    auto image = KRAImages::imageForId(id);
    ASSERT_TRUE(image) << "no file in " << KRAImages::resourceFolder();
    EXPECT_EQ(image->pixelWidth(), 2 * row.width);
    EXPECT_EQ(image->pixelHeight(), 2 * row.height);
    // Something is drawn: no file is an empty frame.
    uint32_t opaque = 0;
    for (uint32_t p : image->pixels()) opaque = std::max(opaque, p >> 24);
    EXPECT_EQ(opaque, 0xffu);
  }
}

// A placeholder drawn for every icon, or one icon's picture given to another,
// leaves two controls that a user cannot tell apart.
TEST_F(ImagePicturesTest, IconsWithDifferentPicturesLookDifferent) {
  ASSERT_EQ(rows_.size(), static_cast<size_t>(kKRAImageCount));
  // The least difference between two of the set's real pictures is about 0.1.
  constexpr double kDistinct = 0.05;
  std::map<int32_t, std::vector<double>> shapes;
  for (int32_t icon = 0; icon < kKRAIconCount; ++icon) {
    const int32_t image = kKRAIconTable[icon].imageId;
    if (shapes.count(image)) continue;
    auto drawn = KRAImages::imageForId(image);
    ASSERT_TRUE(drawn) << image;
    shapes[image] = shapeOf(*drawn);
  }
  for (int32_t a = 0; a < kKRAIconCount; ++a) {
    for (int32_t b = a + 1; b < kKRAIconCount; ++b) {
      const int32_t ia = kKRAIconTable[a].imageId, ib = kKRAIconTable[b].imageId;
      // The same image in two tints (normal and pressed) is the icon table's choice.
      if (ia == ib) continue;
      const PictureRow &ra = rows_[static_cast<size_t>(ia)], &rb = rows_[static_cast<size_t>(ib)];
      if (ra.picture == rb.picture) continue;
      EXPECT_GT(meanDifference(shapes[ia], shapes[ib]), kDistinct)
          << "icons " << a << " (" << ra.name << ", " << ra.picture << ") and " << b << " (" << rb.name << ", "
          << rb.picture << ") look the same";
    }
  }
}

}  // namespace

namespace {

// The chat cell lays its 36-point avatar 7 points under its bubble image
// on the sender's side (the avatar 7 points in from the edge, the bubble
// boundary 36): a bubble that draws there covers the avatar. And a typing
// bubble wider than tall covers the avatar it stands beside (its view is
// two avatar widths, the bubble ending at the right end).
TEST_F(ImagePicturesTest, ChatPicturesLeaveTheirAvatarsClear) {
  constexpr int kAvatarUnderBubblePoints = 7;
  struct Bubble {
    int32_t id;
    bool avatarOnTheLeft;
  };
  for (const Bubble& b : {Bubble{37, true}, Bubble{38, true}, Bubble{39, true}, Bubble{40, false}, Bubble{41, false},
                          Bubble{42, false}}) {
    SCOPED_TRACE(kKRAImageTable[b.id].name);
    auto image = KRAImages::imageForId(b.id);
    ASSERT_TRUE(image);
    const int strip = 2 * kAvatarUnderBubblePoints;
    uint32_t opaque = 0;
    for (int y = 0; y < image->pixelHeight(); ++y)
      for (int dx = 0; dx < strip; ++dx) {
        const int x = b.avatarOnTheLeft ? dx : image->pixelWidth() - 1 - dx;
        opaque = std::max(opaque, image->pixels()[static_cast<size_t>(y * image->pixelWidth() + x)] >> 24);
      }
    // An edge's faint smoothing may reach in; nothing one could see.
    constexpr uint32_t kUnseenAlpha = 8;
    EXPECT_LE(opaque, kUnseenAlpha) << "the bubble draws over its avatar";
  }
  for (int32_t id = 55; id <= 67; ++id) {
    SCOPED_TRACE(kKRAImageTable[id].name);
    auto image = KRAImages::imageForId(id);
    ASSERT_TRUE(image);
    EXPECT_LE(image->pixelWidth(), image->pixelHeight()) << "a typing bubble wider than tall covers its avatar";
  }
}

}  // namespace
