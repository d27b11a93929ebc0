// Test pictures for the H.263 plug-in tests: YUV 4:2:0 images with a moving
// pattern (cheap to code) or with noise (costly), and real H.263+ pictures
// from the encoder core.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "Vyr/Sdk/VyrYuvImage.h"
#include "Vyr/Video/H263/PlugIn/Client/VyrH263Core.h"

namespace rellix::test {

// Frame `n` of a diagonal gradient moving two pixels a frame; with `noise`
// every pixel is also perturbed at random (seeded by n).
inline VyrYuvImage MakeTestImage(int32_t width, int32_t height, uint32_t n, uint32_t noise = 0) {
  VyrYuvImage image;
  EXPECT_TRUE(VyrYuvImageConstruct(&image, width, height, nullptr));
  std::mt19937 random(n + 1);
  for (int plane = 0; plane < VYR_YUV_PLANE_COUNT; ++plane) {
    uint8_t* p = VyrYuvImageGetWritablePlane(&image, static_cast<VyrYuvPlane>(plane));
    const int32_t w = VyrYuvImageGetPlaneWidth(image, static_cast<VyrYuvPlane>(plane));
    const int32_t h = VyrYuvImageGetPlaneHeight(image, static_cast<VyrYuvPlane>(plane));
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        uint32_t v = plane == 0 ? static_cast<uint32_t>(x + y + 2 * n) : static_cast<uint32_t>(128 + plane * 20 + x / 8);
        if (noise) v += random() % noise;
        p[y * image.pitch[plane] + x] = static_cast<uint8_t>(v);
      }
    }
  }
  return image;
}

// `count` pictures of the moving pattern, the first intra.
inline std::vector<VyrH263EncodedPicture> EncodePictures(uint32_t width, uint32_t height, uint32_t count,
                                                         uint32_t quantizer = 8) {
  VyrH263EncoderCore core;
  VyrH263EncoderConfig config;
  config.width = width;
  config.height = height;
  EXPECT_EQ(core.Configure(config), VYR_H263_CORE_OK);
  std::vector<VyrH263EncodedPicture> pictures;
  for (uint32_t n = 0; n < count; ++n) {
    VyrYuvImage image = MakeTestImage(static_cast<int32_t>(width), static_cast<int32_t>(height), n);
    VyrH263EncodedPicture picture;
    EXPECT_EQ(core.Encode(image, n == 0, quantizer, 409600, &picture), VYR_H263_CORE_OK);
    pictures.push_back(std::move(picture));
    VyrYuvImageDestruct(&image);
  }
  return pictures;
}

}  // namespace rellix::test
