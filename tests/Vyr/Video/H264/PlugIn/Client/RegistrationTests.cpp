/*
 * Registers the plug-in on a client session built over a manual timer manager and checks that one
 * registration answers to both mime type names, "H264-SVC" and "H264", with the same encoder
 * table.
 */
#include <gtest/gtest.h>

#include "Vyr/Client/VyrClientMediaSession.h"
#include "Vyr/PacketCache/VyrRtpPacketCache.h"
#include "Vyr/RateShaper/VyrRateShaper.h"
#include "Vyr/Video/H264/PlugIn/Client/VyrH264ClientPlugIn.h"
#include "tests/Vyr/ManualTimerManager.h"

namespace {

TEST(H264ClientPlugIn, SessionFindsBothNamesAfterRegistration) {
  VyrRateShaperInitialize();
  VyrPacketCacheInitialize();
  rellix::test::ManualTimerManager timers;
  auto session = VyrClientMediaSessionConstruct("a", "", &timers);
  ASSERT_TRUE(session);
  ASSERT_TRUE(VyrH264ClientPlugInInitialize());
  VyrH264ClientPlugInRegister(session.get());
  for (const char* name : {"H264-SVC", "H264"}) {
    void* user = nullptr;
    EXPECT_EQ(VyrClientMediaSessionGetEncoderPlugInByMimeType(session.get(), name, &user),
              VyrH264SvcEncoderPlugInGetTable())
        << name;
  }
  // Uninitialized while the session it was registered on still exists; the session goes last.
  VyrH264ClientPlugInUninitialize();
  VyrClientMediaSessionDestruct(std::move(session));
}

}  // namespace
