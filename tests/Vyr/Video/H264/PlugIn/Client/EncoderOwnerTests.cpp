// What the owner sets in the H.264 encoder plug-in and hears from it: the
// per-packet overhead the codec core is given for each layer, the codec
// mode, and the core's graceful-degradation events passed on.
#include <gtest/gtest.h>

#include "tests/Vyr/Video/H264/PlugIn/Client/H264Harness.h"

namespace rellix::test {
namespace {

TEST(H264EncoderOwner, EachConfiguredLayerGetsItsPacketOverhead) {
  struct Case {
    const char* name;
    uint32_t layers;
    uint32_t base, above;
  } cases[] = {
      {"H264-SVC", 1, 520, 0},
      {"H264-SVC", 3, 520, 472},
      {"H264", 1, 384, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.layers));
    EncoderHarness enc(c.name);
    enc.Configure(640, 480, c.layers);
    const VyrH264EncoderCore& core = enc.plugIn()->core;
    for (uint32_t t = 0; t < VYR_H264_SVC_TEMPORAL_LAYERS; ++t) {
      EXPECT_EQ(core.nominalPacketOverhead(0, t), c.base) << "t " << t;
      for (uint32_t s = 1; s < VYR_H264_MAX_SPATIAL_LAYERS; ++s) {
        EXPECT_EQ(core.nominalPacketOverhead(s, t), s < c.layers ? c.above : 0u) << "s " << s << " t " << t;
      }
    }
  }
}

TEST(H264EncoderOwner, CodecModeFourKeepsTheCoresModeAndLargerOnesAreOne) {
  EncoderHarness enc("H264-SVC");
  enc.Configure(320, 240, 1);
  VyrH264EncoderCore& core = enc.plugIn()->core;
  struct Step {
    uint32_t mode;
    uint32_t coreMode;
  } steps[] = {{2, 2}, {4, 2}, {3, 3}, {9, 1}, {0, 0}};
  for (const Step& s : steps) {
    EXPECT_TRUE(VyrH264SvcEncoderPlugInSetCodecMode(enc.encoder, s.mode));
    EXPECT_EQ(core.codecMode(), s.coreMode) << "mode " << s.mode;
  }
  EXPECT_EQ(core.nominalPacketOverhead(0, 3), 520u) << "set again with the mode";
}

struct Heard {
  VyrEncoder* plugIn = nullptr;
  VyrH264DegradationEvent event;
  int calls = 0;
};

// The library makes no degradation events of its own; one handed to the
// core as it would make it reaches the owner's callback.
TEST(H264EncoderOwner, TheCoresDegradationEventReachesTheOwner) {
  EncoderHarness enc("H264-SVC");
  enc.Configure(640, 480, 2);
  VyrH264DegradationEvent down;
  down.kind = 1;
  down.sizes = {320, 240, 160, 120};
  // Without a callback nothing happens.
  enc.plugIn()->core.ReportDegradation(down);
  Heard heard;
  VyrH264SvcEncoderPlugInSetDegradationCallback(
      enc.encoder,
      [](VyrEncoder* plugIn, const VyrH264DegradationEvent& event, void* user) {
        auto* h = static_cast<Heard*>(user);
        h->plugIn = plugIn;
        h->event = event;
        h->calls++;
      },
      &heard);
  enc.plugIn()->core.ReportDegradation(down);
  EXPECT_EQ(heard.calls, 1);
  EXPECT_EQ(heard.plugIn, enc.encoder);
  EXPECT_EQ(heard.event.kind, 1u);
  EXPECT_EQ(heard.event.sizes, down.sizes);
  // A new layer configuration keeps the core's events coming.
  enc.Configure(320, 240, 1);
  VyrH264DegradationEvent up;
  up.kind = 2;
  up.sizes = {640, 480};
  enc.plugIn()->core.ReportDegradation(up);
  EXPECT_EQ(heard.calls, 2);
  EXPECT_EQ(heard.event.kind, 2u);
  EXPECT_EQ(heard.event.sizes, up.sizes);
  VyrH264SvcEncoderPlugInSetDegradationCallback(enc.encoder, nullptr, nullptr);
  enc.plugIn()->core.ReportDegradation(up);
  EXPECT_EQ(heard.calls, 2);
}

}  // namespace
}  // namespace rellix::test
