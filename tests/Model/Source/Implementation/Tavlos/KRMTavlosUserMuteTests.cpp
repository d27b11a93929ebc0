// The user's microphone and camera mutes: while the media is connected they
// reach the call at once and the user's own tile shows them; before that
// they are only kept, for the media to start with.
#include "tests/Model/Source/Implementation/Tavlos/KRMTavlosMediaTestSupport.h"

namespace {

using namespace tavlos_test;
using namespace tavlos_media_test;

TEST_F(KRMTavlosMediaSideTest, TheUsersMutesReachTheCallOnlyWithMediaConnected) {
  struct Case {
    int32_t state;
    bool shown;  // the user's own tile changes at once
  };
  const Case cases[] = {
      {KRMTavloConnectionStateInRoom, false},
      {KRMTavloConnectionStateMediaConnecting, false},
      {KRMTavloConnectionStateMediaConnected, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    onSignalingThread([&] {
      KRMTavlosTestPeer::setState(*tavlo_, c.state);
      tavlo_->sigMuteOutgoingAudio(true);
      tavlo_->sigMuteOutgoingVideo(true);
    });
    settle();
    EXPECT_EQ(me_->isAudioMuted(), c.shown);
    EXPECT_EQ(me_->isVideoMuted(), c.shown);
    onSignalingThread([&] {
      tavlo_->sigMuteOutgoingAudio(false);
      tavlo_->sigMuteOutgoingVideo(false);
    });
    settle();
    EXPECT_FALSE(me_->isAudioMuted());
    EXPECT_FALSE(me_->isVideoMuted());
    speakers_->takeOthers();
  }
}

}  // namespace
