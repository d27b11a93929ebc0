// Second opinions on the colour conversions: numpy computing both paths'
// formulas over random images of odd and even sizes, and ImageMagick's
// floating-point colour matrix within one code value of the scalar path.
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "FrameModel.h"
#include "yuv/convert.h"

namespace yuv_test {
namespace {

// The command runs in the shell and only exit status 0 counts. For a pipeline that is the status
// of its last command, so a convert that is not ImageMagick's fails through grep.
bool Have(const char* command) { return std::system((std::string(command) + " >/dev/null 2>&1").c_str()) == 0; }

// A macro rather than a function, because FAIL and GTEST_SKIP return from the function they stand
// in, and that has to be the test itself. With CI set to "true" a missing tool is a failure, so
// the oracle cannot be skipped unnoticed there.
#define REQUIRE_TOOL(check, what)                                                                   \
  do {                                                                                              \
    if (!Have(check)) {                                                                             \
      const char* ci = std::getenv("CI");                                                           \
      if (ci != nullptr && std::string(ci) == "true") FAIL() << what " is missing";                 \
      GTEST_SKIP() << what " is not installed";                                                     \
    }                                                                                               \
  } while (0)

std::string TempName(const char* tag) {
  char name[64];
  // The process id keeps test processes running at the same time apart; the tag separates files
  // within one process.
  std::snprintf(name, sizeof(name), "/tmp/yuv-oracle-%d-%s", static_cast<int>(getpid()), tag);
  return name;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  // The stream is a temporary, closed at the end of this statement, so the bytes are written out
  // before a command opens the file.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened yields an empty vector, which the callers' size assertions then
  // report.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(ColourOracle, NumpyAgreesWithBothPathsOverRandomImages) {
  REQUIRE_TOOL("/usr/bin/python3 -c 'import numpy'", "python3-numpy");
  for (auto [w, h] : {std::pair{37, 9}, std::pair{48, 6}, std::pair{7, 5}, std::pair{20, 3}, std::pair{64, 2}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    std::vector<uint8_t> argb(static_cast<size_t>(w * h * 4));
    Randomize(argb, static_cast<uint32_t>(w * h));
    const std::string in = TempName("in"), out = TempName("out");
    WriteFile(in, argb);
    const std::string command = "/usr/bin/python3 " RELLIX_SOURCE_DIR "/tests/yuv/colour_oracle.py " +
                                std::to_string(w) + " " + std::to_string(h) + " " + in + " " + out;
    // A failing command leaves the test before the unlink calls, so the input is still there when
    // the printed command is run again.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::vector<uint8_t> expected = ReadFile(out);
    unlink(in.c_str());
    unlink(out.c_str());
    const size_t ysize = static_cast<size_t>(w * h), csize = static_cast<size_t>(((w + 1) / 2) * ((h + 1) / 2));
    // The script writes two results one after the other, each Y, then U, then V. For 37 x 9 that
    // is 2 * (333 + 2 * 95) = 1046 bytes.
    ASSERT_EQ(expected.size(), 2 * (ysize + 2 * csize));
    size_t at = 0;
    // BothWords runs the scalar word first and the vector word second, and the script's output
    // must be in that order, since the offset moves on by one result per run.
    BothWords::Run([&](bool) {
      std::vector<uint8_t> y(ysize), u(csize), v(csize);
      ASSERT_EQ(yuv::ArgbFrameToI420(argb.data(), 4 * w, y.data(), w, u.data(), (w + 1) / 2, v.data(), (w + 1) / 2, w, h), 0);
      EXPECT_TRUE(std::equal(y.begin(), y.end(), expected.begin() + static_cast<long>(at)));
      EXPECT_TRUE(std::equal(u.begin(), u.end(), expected.begin() + static_cast<long>(at + ysize)));
      EXPECT_TRUE(std::equal(v.begin(), v.end(), expected.begin() + static_cast<long>(at + ysize + csize)));
      at += ysize + 2 * csize;
    });
  }
}

TEST(ColourOracle, ImageMagickColourMatrixWithinOneCodeValue) {
  REQUIRE_TOOL("/usr/bin/convert -version | grep -q ImageMagick", "ImageMagick");
  const int w = 33, h = 10;
  std::vector<uint8_t> rgb(static_cast<size_t>(w * h * 3)), argb(static_cast<size_t>(w * h * 4));
  Randomize(rgb, 9);
  for (int i = 0; i < w * h; ++i) {
    // The conversion reads B, G, R, A in memory while the tool gets R, G, B, so red and blue
    // change places.
    argb[static_cast<size_t>(4 * i)] = rgb[static_cast<size_t>(3 * i + 2)];
    argb[static_cast<size_t>(4 * i + 1)] = rgb[static_cast<size_t>(3 * i + 1)];
    argb[static_cast<size_t>(4 * i + 2)] = rgb[static_cast<size_t>(3 * i)];
    argb[static_cast<size_t>(4 * i + 3)] = 255;
  }
  const std::string in = TempName("im-in.rgb"), out = TempName("im-out.rgb");
  WriteFile(in, rgb);
  // Studio-swing BT.601: Y, U and V into the R, G and B channels.
  const std::string command = "/usr/bin/convert -size " + std::to_string(w) + "x" + std::to_string(h) +
                              " -depth 8 rgb:" + in +
                              " -color-matrix '0.2578125 0.50390625 0.09765625 0 0 0.0647058823 "
                              "-0.1484375 -0.2890625 0.4375 0 0 0.5039215686 "
                              "0.4375 -0.3671875 -0.0703125 0 0 0.5039215686 "
                              "0 0 0 1 0 0  0 0 0 0 1 0  0 0 0 0 0 1' -depth 8 rgb:" + out;
  // The matrix holds the scalar formula's factors divided by 256, such as 66 / 256 = 0.2578125.
  // Offsets are fractions of 255: 4224 / 256 = 16.5 becomes 16.5 / 255 = 0.0647.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::vector<uint8_t> im = ReadFile(out);
  unlink(in.c_str());
  unlink(out.c_str());
  ASSERT_EQ(im.size(), rgb.size());
  // The matrix matches the scalar factors, so the scalar word is forced. It is put back before the
  // pixel comparisons, which leave the test on the first mismatch.
  yuv::SetCpuFeatureWordForTesting(0);
  std::vector<uint8_t> y(static_cast<size_t>(w * h)), u(17 * 5), v(17 * 5);
  ASSERT_EQ(yuv::ArgbFrameToI420(argb.data(), 4 * w, y.data(), w, u.data(), 17, v.data(), 17, w, h), 0);
  yuv::SetCpuFeatureWordForTesting(yuv::kFeatureNotProbed);
  // The scalar path truncates after adding its half, so the tool's rounding may land one higher:
  // black is 16.5, which the scalar path stores as 16.
  for (int i = 0; i < w * h; ++i) ASSERT_LE(std::abs(y[static_cast<size_t>(i)] - im[static_cast<size_t>(3 * i)]), 1) << i;
  for (int r = 0; r < h / 2; ++r) {
    // Only whole 2 x 2 blocks are compared. Width 33 has a 17th chroma column with a single source
    // column, and it is left out.
    for (int c = 0; c < w / 2; ++c) {
      double mu = 0, mv = 0;
      for (int k = 0; k < 4; ++k) {
        // k walks the block, k / 2 choosing the row and k % 2 the column. For r = 1, c = 2, k = 3
        // this is 3 * 33 + 5 = 104.
        const int p = (2 * r + k / 2) * w + 2 * c + k % 2;
        mu += im[static_cast<size_t>(3 * p + 1)] / 4.0;
        mv += im[static_cast<size_t>(3 * p + 2)] / 4.0;
      }
      // The mean of four already rounded values can fall on a quarter while the converted chroma
      // is a whole number, so the limit is wider than for luma.
      ASSERT_LE(std::abs(u[static_cast<size_t>(r * 17 + c)] - mu), 1.5) << r << "," << c;
      ASSERT_LE(std::abs(v[static_cast<size_t>(r * 17 + c)] - mv), 1.5) << r << "," << c;
    }
  }
}

}  // namespace
}  // namespace yuv_test
