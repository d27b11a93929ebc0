/*
 * Checks KRFVideoView and the KRFVideoViewController that drives it, from incoming frames and
 * speaker changes to what the layers show and which video requests reach the call. View tests push
 * frames into the proxy and call updateView by hand, then look at the GL layer's presented frame
 * count, its contents and the still image. Controller tests change the test call's state, invoke
 * the call's callbacks on the tile themselves and read the recorded requests. Work posted to the
 * main queue runs when a test drains it, so some checks have to pump first.
 */
#include "Framework/Source/Media/KRFVideoView.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <string>

#include "Framework/Source/Media/KRFDisplayTimer.h"
#include "Framework/Source/Media/KRFTavloVideoProxy.h"
#include "Framework/Source/Media/KRFVideoRenderer.h"
#include "Framework/Source/Media/KRFVideoViewController.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/GL/GLContext.h"
#include "Platform/Graphics/Image.h"
#include "Common/Source/KRCAsyncQueues.h"
#include "Model/Source/Implementation/Avatars/KRMAvatarsClient.h"
#include "Model/Source/Implementation/Persons/KRMPerson.h"
#include "Platform/Clock/Clock.h"
#include "Platform/UI/EAGLLayer.h"
#include "Platform/UI/InputScript.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"
#include "tests/Framework/Source/Media/TestTavlo.h"

namespace {

using rellix::test::makeFlatFrame;
using rellix::test::TestParticipant;
using rellix::test::TestTavlo;

// ADD_FAILURE records a failure without returning, so on CI the caller still skips the body but
// the test counts as failed. Elsewhere it is a plain skip.
bool glOrSkip() {
  if (plat::GLContext::headlessContext()) return true;
  const char* ci = std::getenv("CI");
  if (ci && std::string(ci) == "true") ADD_FAILURE() << "no surfaceless EGL with OpenGL ES 2";
  return false;
}

// Reads the ratio at the moment of the call, so ratios lists the values as they were announced,
// latest last.
class AspectObserver : public KRFVideoViewObserver {
 public:
  void videoViewDidChangeContentAspectRatio(KRFVideoView& view) override { ratios.push_back(view.contentAspectRatio()); }
  std::vector<float> ratios;
};

class VideoViewFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!glOrSkip()) GTEST_SKIP() << "no surfaceless EGL";
    // This setting is shared by all views, so TearDown turns it back on for tests that follow.
    // While it is off, visibility changes can be checked right after they are made.
    plat::View::setAnimationsEnabled(false);
    proxy = KRFTavloVideoProxy::initWithTavlo_forTavloVideoProxyDelegate(tavlo, {});
    view = KRFVideoView::initWithTavloVideoProxy_isInBackground(proxy, false);
    // 64 × 48 has the shape of most test frames here, 4:3, so those fill the view without bars.
    view->setFrame(plat::Rect{plat::Point{0, 0}, plat::Size{64, 48}});
    view->layoutSubviews();
    view->addObserver(observer);
    // updateView wants a timer as its argument; this one is what tick() passes.
    tickTimer = KRFDisplayTimer::initWithTarget_selector(view, &KRFVideoView::updateView);
  }
  void TearDown() override {
    // Drained before animations come back on, so that leftover blocks still run under the test's
    // settings.
    plat::MainLoop::drainMainQueue();
    plat::View::setAnimationsEnabled(true);
  }
  // One refresh by hand. The drain runs what the update posted to the main queue, so a test can
  // check the result straight away.
  void tick() {
    view->updateView(*tickTimer);
    plat::MainLoop::drainMainQueue();
  }
  // Both flags are needed before frames count as the view's content: a speaker must be there, and
  // video must be coming from them.
  void showSpeaker() {
    view->setHasSpeaker(true);
    view->setIsSpeakerReceivingVideo(true);
  }
  int64_t presented() const { return view->glLayerView()->glLayer()->presentedFrames(); }
  // The colour at the middle of what the GL layer shows.
  plat::Color shownColour() const {
    // Before anything has been presented the contents may be null; a default colour is returned
    // then.
    auto image = view->glLayerView()->glLayer()->contents();
    return image ? image->colorAt(image->pixelWidth() / 2, image->pixelHeight() / 2) : plat::Color{};
  }

  std::shared_ptr<TestTavlo> tavlo = TestTavlo::make();
  std::shared_ptr<TestParticipant> alex = std::make_shared<TestParticipant>("alex");
  std::shared_ptr<KRFTavloVideoProxy> proxy;
  std::shared_ptr<KRFVideoView> view;
  std::shared_ptr<AspectObserver> observer = std::make_shared<AspectObserver>();
  std::shared_ptr<KRFDisplayTimer> tickTimer;
};

// The presented count goes up by one for a tick that draws and stays put for a tick that finds
// nothing to do, so it tells the two apart.
TEST_F(VideoViewFixture, ATickDrawsOnlyANewFrameOrAfterADirtyMark) {
  showSpeaker();
  tick();  // created dirty: the first tick draws (only the background)
  EXPECT_EQ(presented(), 1);
  tick();
  EXPECT_EQ(presented(), 1);
  proxy->didReceiveVideoFrame_forParticipant_atSpeakerIndex(makeFlatFrame(64, 48, 200, 128, 128), alex, 0);
  tick();
  EXPECT_EQ(presented(), 2);
  // With neutral chroma, green comes out close to the luma, here 200 of 255. The two steps of
  // slack cover rounding in the conversion.
  EXPECT_NEAR(shownColour().green, 200.0 / 255, 2.0 / 255);
  // The same frame object again: nothing to do.
  tick();
  EXPECT_EQ(presented(), 2);
  view->dirty();
  tick();
  EXPECT_EQ(presented(), 3);
  // Video is shown: the GL layer view is visible, the still image gone, and
  // the reported ratio is the frame's.
  EXPECT_FALSE(view->glLayerView()->isHidden());
  EXPECT_TRUE(view->stillImageView()->isHidden());
  // Calling back() on an empty vector is undefined, so the test stops here if no ratio was
  // announced.
  ASSERT_FALSE(observer->ratios.empty());
  EXPECT_FLOAT_EQ(observer->ratios.back(), 64.0f / 48);
}

TEST_F(VideoViewFixture, ABlockedSpeakerShowsTheStillImageWhileFramesKeepComing) {
  showSpeaker();
  proxy->didReceiveVideoFrame_forParticipant_atSpeakerIndex(makeFlatFrame(64, 48, 200, 128, 128), alex, 0);
  tick();
  ASSERT_FALSE(view->glLayerView()->isHidden());
  // Two pixels by one, so its ratio of 2 cannot be confused with the frame's 4:3.
  auto blocked = plat::Image::imageWithPixels(2, 1, {0xff0000ffu, 0xff0000ffu});
  view->setIsSpeakerBlocked(true);
  view->setStillImage(blocked);  // the controller hands over the blocked picture
  // A fresh frame after the block: its arrival must not bring the GL layer back.
  proxy->didReceiveVideoFrame_forParticipant_atSpeakerIndex(makeFlatFrame(64, 48, 180, 128, 128), alex, 0);
  tick();
  EXPECT_TRUE(view->glLayerView()->isHidden());
  EXPECT_FALSE(view->stillImageView()->isHidden());
  EXPECT_EQ(view->stillImageView()->layer()->contents(), blocked);
  EXPECT_FLOAT_EQ(view->contentAspectRatio(), 2.0f);
}

TEST_F(VideoViewFixture, TheBackgroundDropsTheRendererAndTheForegroundDrawsAgain) {
  showSpeaker();
  proxy->didReceiveVideoFrame_forParticipant_atSpeakerIndex(makeFlatFrame(64, 48, 90, 128, 128), alex, 0);
  tick();
  ASSERT_NE(view->videoRenderer(), nullptr);
  view->setIsInBackground(true);
  EXPECT_EQ(view->videoRenderer(), nullptr);
  // The proxy goes on taking frames while the view has no renderer. Even marked dirty, the view
  // presents nothing, and the count stays at 1.
  proxy->didReceiveVideoFrame_forParticipant_atSpeakerIndex(makeFlatFrame(64, 48, 60, 128, 128), alex, 0);
  view->dirty();
  tick();
  EXPECT_EQ(presented(), 1);
  view->setIsInBackground(false);
  tick();
  EXPECT_EQ(presented(), 2);
  // The tick after the return draws the frame that came in meanwhile, luma 60, and not the 90
  // shown before.
  EXPECT_NEAR(shownColour().green, 60.0 / 255, 2.0 / 255);
}

TEST_F(VideoViewFixture, AspectFillUsesTheClassThresholdSetBeforeTheSwitch) {
  // The threshold belongs to the class and outlives this test, so it is put back at the end. The
  // test's one ASSERT comes before the change, so leaving early there does no harm.
  const float saved = KRFVideoView::defaultMaxAspectFillClippedFraction();
  view->setFrame(plat::Rect{plat::Point{0, 0}, plat::Size{64, 36}});  // 16:9
  view->layoutSubviews();
  showSpeaker();
  proxy->didReceiveVideoFrame_forParticipant_atSpeakerIndex(makeFlatFrame(64, 48, 200, 128, 128), alex, 0);
  view->setResizeMode(KRFVideoViewResizeModeAspectFill);
  tick();
  // The default threshold always fills: the sides show the picture.
  auto image = view->glLayerView()->glLayer()->contents();
  ASSERT_TRUE(image);
  EXPECT_GT(image->colorAt(1, image->pixelHeight() / 2).alpha, 0.9);
  // Filling a 64 × 36 view with a 4:3 frame overhangs by a third, more than 0.3, so the view now
  // fits instead. The mode goes to fit and back because the threshold is taken up on the switch to
  // fill.
  KRFVideoView::setDefaultMaxAspectFillClippedFraction(0.3f);
  view->setResizeMode(KRFVideoViewResizeModeAspectFit);
  view->setResizeMode(KRFVideoViewResizeModeAspectFill);
  tick();
  image = view->glLayerView()->glLayer()->contents();
  // Fitted, the picture is 48 of 64 points wide with a bar of 8 on either side, so column 1 is in
  // the bar.
  EXPECT_LT(image->colorAt(1, image->pixelHeight() / 2).alpha, 0.1);  // fitted: a transparent bar
  KRFVideoView::setDefaultMaxAspectFillClippedFraction(saved);
}

// The tile asks for video only once the call's media is connected, with the
// tile's size in points, and stops at an empty size.
TEST_F(VideoViewFixture, TheTileRequestsVideoOnlyWhenConnectedAndVisible) {
  tavlo->setSpeakers({alex});
  // Set before the tile exists, because the test call starts out connected.
  tavlo->setConnectionState(KRMTavloConnectionStateMediaConnecting);
  auto tile = KRFVideoViewController::initWithTavlo(tavlo);
  tile->setIsPlaying(true);
  tile->loadView();
  // Fractions on purpose: the request must carry 160 × 90, cut down, where rounding would give
  // 161.
  tile->videoView()->setFrame(plat::Rect{plat::Point{0, 0}, plat::Size{160.7f, 90.2f}});
  tile->viewDidLayoutSubviews();
  // Other kinds, such as a stop, may be recorded before the connection; what must not appear is a
  // request for a speaker.
  for (const auto& r : tavlo->requests) EXPECT_NE(r.kind, "index");
  EXPECT_TRUE(tile->videoView()->isPaused());

  tavlo->setConnectionState(KRMTavloConnectionStateMediaConnected);
  // Setting the state on the test call tells nobody, so the test makes the callback that lets the
  // tile look again.
  tile->tavlo_changedCurrentSpeaker(tavlo, alex);
  ASSERT_FALSE(tavlo->requests.empty());
  EXPECT_EQ(tavlo->requests.back().kind, "index");
  EXPECT_EQ(tavlo->requests.back().width, 160u);
  EXPECT_EQ(tavlo->requests.back().height, 90u);
  EXPECT_EQ(tavlo->requests.back().frameRate, 30u);
  EXPECT_EQ(tile->speaker(), alex);
  EXPECT_FALSE(tile->videoView()->isPaused());

  tile->videoView()->setFrame(plat::Rect{});
  tile->viewDidLayoutSubviews();
  EXPECT_EQ(tavlo->requests.back().kind, "stop");
  EXPECT_TRUE(tile->videoView()->isPaused());
  // Playing is what the owner asked for and outlasts the empty size; the pause of the view is
  // worked out from it and the size.
  EXPECT_TRUE(tile->isPlaying());
}

TEST_F(VideoViewFixture, ABlockedParticipantsTileShowsTheBlockedImage) {
  auto blockedImage = plat::Image::imageWithPixels(1, 1, {0xffff0000u});
  auto fallback = plat::Image::imageWithPixels(1, 1, {0xff00ff00u});
  tavlo->setSpeakers({alex});
  auto tile = KRFVideoViewController::initWithTavlo(tavlo);
  tile->setDefaultStillImage(fallback);
  tile->setBlockedImage(blockedImage);
  tile->loadView();
  tile->setSpeaker(alex);
  // alex has no person here, so there is no avatar to fetch and the default image shows.
  EXPECT_EQ(tile->videoView()->stillImage(), fallback);
  alex->setBlocked(true);
  // setBlocked changes the flag silently; this callback makes the tile read it again. It is needed
  // after unblocking too.
  tile->tavlo_didReceiveMediaBlockFor_from(tavlo, alex, nullptr);
  EXPECT_EQ(tile->videoView()->stillImage(), blockedImage);
  EXPECT_TRUE(tile->videoView()->isSpeakerBlocked());
  alex->setBlocked(false);
  tile->tavlo_didReceiveMediaBlockFor_from(tavlo, alex, nullptr);
  EXPECT_EQ(tile->videoView()->stillImage(), fallback);
}

// Following position 0, the tile asks for the loudest speaker; a new
// loudest speaker re-plans the request, a new rate or size updates it, and
// a fixed participant is asked for by name.
TEST_F(VideoViewFixture, TheTileFollowsTheLoudestSpeakerOrAFixedParticipant) {
  auto sam = std::make_shared<TestParticipant>("sam");
  // The list's order stands for loudness: position 0 is the loudest, here alex.
  tavlo->setSpeakers({alex, sam});
  auto tile = KRFVideoViewController::initWithTavlo(tavlo);
  tile->loadView();
  tile->videoView()->setFrame(plat::Rect{plat::Point{0, 0}, plat::Size{120, 90}});
  tile->setIsPlaying(true);
  ASSERT_FALSE(tavlo->requests.empty());
  EXPECT_EQ(tavlo->requests.back().kind, "index");
  EXPECT_EQ(tavlo->requests.back().speakerIndex, 0u);
  EXPECT_EQ(tile->speaker(), alex);

  // The order changes first and the callback follows, because the tile looks its speaker up by
  // position when it is told.
  tavlo->setSpeakers({sam, alex});
  tile->tavlo_changedCurrentSpeaker(tavlo, sam);
  EXPECT_EQ(tile->speaker(), sam);
  EXPECT_EQ(tavlo->requests.back().kind, "index");

  // The rate and the size both change while the speaker stays, so the running request is updated,
  // not started anew, and the last update carries both new values.
  tile->setIncomingFrameRate(10);
  tile->videoView()->setFrame(plat::Rect{plat::Point{0, 0}, plat::Size{160, 120}});
  tile->viewDidLayoutSubviews();
  EXPECT_EQ(tavlo->requests.back().kind, "update");
  EXPECT_EQ(tavlo->requests.back().width, 160u);
  EXPECT_EQ(tavlo->requests.back().frameRate, 10u);

  tile->setSpeaker(alex);
  EXPECT_FALSE(tile->isObservingSpeakerByIndex());
  // Naming a participant ends following by position, so the index becomes the "none" value.
  EXPECT_EQ(tile->speakerIndex(), kKRMTavloNoSpeakerIndex);
  EXPECT_EQ(tavlo->requests.back().kind, "participant");
  EXPECT_EQ(tavlo->requests.back().participant, alex);
  // A change of the loudest speaker leaves a fixed tile alone.
  const size_t asked = tavlo->requests.size();
  tile->tavlo_changedCurrentSpeaker(tavlo, sam);
  EXPECT_EQ(tavlo->requests.size(), asked);

  // Position 1 again: the tile follows whoever is there now.
  tile->setSpeakerIndex(1);
  EXPECT_TRUE(tile->isObservingSpeakerByIndex());
  EXPECT_EQ(tile->speaker(), alex);
  EXPECT_EQ(tavlo->requests.back().speakerIndex, 1u);
}

// Here updateView is called directly without draining, as the frame is presented within the call
// itself.
TEST_F(VideoViewFixture, AViewMadeInTheBackgroundDrawsOnlyOnceBackInTheForeground) {
  auto hidden = KRFVideoView::initWithTavloVideoProxy_isInBackground(proxy, true);
  hidden->setFrame(plat::Rect{plat::Point{0, 0}, plat::Size{32, 24}});
  hidden->layoutSubviews();
  auto timer = KRFDisplayTimer::initWithTarget_selector(hidden, &KRFVideoView::updateView);
  // Arrives while the view is in the background; the proxy holds it, and the first update in the
  // foreground draws it.
  proxy->didReceiveVideoFrame_forParticipant_atSpeakerIndex(makeFlatFrame(32, 24, 120, 128, 128), alex, 0);
  hidden->updateView(*timer);
  EXPECT_EQ(hidden->glLayerView()->glLayer()->presentedFrames(), 0);
  EXPECT_EQ(hidden->videoRenderer(), nullptr);
  hidden->setIsInBackground(false);
  hidden->updateView(*timer);
  EXPECT_EQ(hidden->glLayerView()->glLayer()->presentedFrames(), 1);
  ASSERT_NE(hidden->videoRenderer(), nullptr);
  EXPECT_TRUE(hidden->videoRenderer()->hasRenderedVideo());
}

TEST_F(VideoViewFixture, TheSameStillImageIsNoChangeButNilAlwaysIs) {
  auto picture = plat::Image::imageWithPixels(4, 2, std::vector<uint32_t>(8, 0xff336699u));
  view->setStillImage(picture);
  plat::MainLoop::drainMainQueue();
  EXPECT_EQ(view->stillImageView()->layer()->contents(), picture);
  // Empties the layer behind the view's back. If setting the same picture did any work, the
  // picture would be back on the layer.
  view->stillImageView()->layer()->setContents(nullptr);
  view->setStillImage(picture);  // the same object: nothing happens
  plat::MainLoop::drainMainQueue();
  EXPECT_EQ(view->stillImageView()->layer()->contents(), nullptr);
  view->setStillImage(nullptr);
  // Holding on to the first black image keeps its address in use, so the later comparison cannot
  // be fooled by a new image at the same place.
  const auto black = view->stillImage();
  ASSERT_TRUE(black);
  EXPECT_EQ(view->stillImageView()->layer()->contents(), black);
  view->setStillImage(nullptr);  // a new black image each time
  EXPECT_NE(view->stillImage(), black);
  EXPECT_EQ(view->stillImageView()->layer()->contents(), view->stillImage());
}

// The view's display timer ticks it on every frame while unpaused: a new
// frame shows by the next refresh, a paused view draws nothing.
TEST_F(VideoViewFixture, TheDisplayTimerDrawsNewFramesOnlyWhileUnpaused) {
  // Declared first so that the view and its timer are created under virtual time and are gone
  // before the clock is.
  plat::ScopedVirtualClock clock;
  auto window = plat::Window::windowWithFrame(plat::Screen::mainScreen()->bounds());
  auto timed = KRFVideoView::initWithTavloVideoProxy_isInBackground(proxy, false);
  timed->setFrame(plat::Rect{plat::Point{0, 0}, plat::Size{32, 24}});
  timed->layoutSubviews();
  plat::InputScript script(window);
  auto presentedByTimed = [&] { return timed->glLayerView()->glLayer()->presentedFrames(); };
  proxy->didReceiveVideoFrame_forParticipant_atSpeakerIndex(makeFlatFrame(32, 24, 120, 128, 128), alex, 0);
  // Time for several refreshes. The frame is already waiting, so a count of 0 shows that the pause
  // holds it back.
  script.advance(0.2);
  EXPECT_EQ(presentedByTimed(), 0) << "created paused";
  timed->setIsPaused(false);
  script.advance(0.05);
  EXPECT_EQ(presentedByTimed(), 1);
  script.advance(0.2);
  EXPECT_EQ(presentedByTimed(), 1) << "the same frame is not drawn again";
  proxy->didReceiveVideoFrame_forParticipant_atSpeakerIndex(makeFlatFrame(32, 24, 60, 128, 128), alex, 0);
  script.advance(1.0 / 30);
  EXPECT_EQ(presentedByTimed(), 2);
  timed->setIsPaused(true);
  // A third frame during the pause: the count must stay at 2 although there is something new to
  // draw.
  proxy->didReceiveVideoFrame_forParticipant_atSpeakerIndex(makeFlatFrame(32, 24, 90, 128, 128), alex, 0);
  script.advance(0.2);
  EXPECT_EQ(presentedByTimed(), 2);
}

// Avatars fetched on demand through a client whose answers the test gives.
class HeldAvatarsClient : public KRMAvatarsClient {
 public:
  void avatarForUrlSuffix_width_height_scale_networkApiDelegate_completionHandler(
      const std::string& suffix, uint32_t, uint32_t, float, const std::shared_ptr<KRMUserAccount>&,
      ImageHandler handler) override {
    std::lock_guard<std::mutex> lock(mutex);
    asked.push_back(suffix);
    handlers.push_back(std::move(handler));
  }
  size_t count() {
    std::lock_guard<std::mutex> lock(mutex);
    return handlers.size();
  }
  // Answer an index once: its handler is moved out, but the slot stays, so that the other indices
  // and count() do not shift.
  void answer(size_t index, std::shared_ptr<plat::Image> image) {
    ImageHandler handler;
    {
      // Locked just for the move. The handler runs later without the lock, so it may ask this
      // client for another avatar without a deadlock.
      std::lock_guard<std::mutex> lock(mutex);
      handler = std::move(handlers[index]);
    }
    KRCSharedAsyncQueues()->dispatchOnSyncMediaQueue(
        [handler = std::move(handler), image]() mutable { handler(0, image); });
  }
  std::mutex mutex;
  std::vector<std::string> asked;
  std::vector<ImageHandler> handlers;
};

// Up to 500 rounds with a 5 ms sleep, so it gives up after about 2.5 seconds. The condition is
// checked before the first round and once more at the end. A condition that is always false waits
// the full time, which is how a test gives something unwanted the chance to happen.
bool pumpUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 500 && !done(); ++i) {
    plat::MainLoop::drainMainQueue();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

// The id becomes part of the URL suffix, so the client's asked list tells whose avatar was wanted.
// Of the collaborators just the avatars client is supplied.
std::shared_ptr<KRMPerson> personWithAvatar(const std::shared_ptr<KRMAvatarsClient>& client, const std::string& id) {
  return KRMPerson::initWithUserClient_personsSyncer_avatarsClient_vexoClient_personId_personType_displayName_firstName_isBlocked_avatarUrlSuffix_hasOneToOneConversation_isPersisted(
      KRMPerson::Collaborators{{}, {}, client, nullptr}, KRMPersonId(id), KRMPersonTypeVexoUser, "Person " + id, id, false,
      "//h/a/" + id + "/photo.jpg", false, true);
}

// The still image is the participant's avatar, fetched when not cached; an
// avatar that comes after the tile moved on to someone else is dropped, and
// a blocked participant shows the blocked picture even with an avatar at
// hand.
TEST_F(VideoViewFixture, TheStillImageIsTheAvatarOfWhomTheTileShowsNow) {
  auto client = std::make_shared<HeldAvatarsClient>();
  auto sam = std::make_shared<TestParticipant>("sam");
  alex->setPerson(personWithAvatar(client, "1"));
  sam->setPerson(personWithAvatar(client, "2"));
  auto fallback = plat::Image::imageWithPixels(1, 1, {0xff00ff00u});
  auto blockedImage = plat::Image::imageWithPixels(1, 1, {0xffff0000u});
  auto alexAvatar = plat::Image::imageWithPixels(2, 2, std::vector<uint32_t>(4, 0xff111111u));
  auto samAvatar = plat::Image::imageWithPixels(2, 2, std::vector<uint32_t>(4, 0xff222222u));
  auto tile = KRFVideoViewController::initWithTavlo(tavlo);
  tile->setDefaultStillImage(fallback);
  tile->setBlockedImage(blockedImage);
  tile->loadView();
  tile->setSpeaker(alex);
  // The avatar request is not made within setSpeaker's own call for certain, so the test waits for
  // it. This also fixes alex's request as index 0 and sam's as index 1.
  ASSERT_TRUE(pumpUntil([&] { return client->count() == 1; }));
  EXPECT_EQ(tile->videoView()->stillImage(), fallback) << "the default until the avatar comes";
  tile->setSpeaker(sam);
  ASSERT_TRUE(pumpUntil([&] { return client->count() == 2; }));
  EXPECT_EQ(client->asked[1], "//h/a/2/photo.jpg");
  client->answer(0, alexAvatar);  // Alex's, late
  // Waits the full time, so that the late avatar has passed through all queues before the test
  // says it was dropped.
  pumpUntil([] { return false; });
  EXPECT_NE(tile->videoView()->stillImage(), alexAvatar);
  client->answer(1, samAvatar);
  ASSERT_TRUE(pumpUntil([&] { return tile->videoView()->stillImage() == samAvatar; }));

  sam->setBlocked(true);
  tile->tavlo_didReceiveMediaBlockFor_from(tavlo, sam, nullptr);
  EXPECT_EQ(tile->videoView()->stillImage(), blockedImage) << "even with Sam's avatar cached";
  sam->setBlocked(false);
  tile->tavlo_didReceiveMediaBlockFor_from(tavlo, sam, nullptr);
  // Unblocking brings the avatar back at once, without another answer from the client.
  EXPECT_EQ(tile->videoView()->stillImage(), samAvatar);
  // The answered handlers hold the avatars, which hold the client.
  pumpUntil([] { return false; });
  std::lock_guard<std::mutex> lock(client->mutex);
  // Breaks the ownership cycle of client, handlers and avatars, which would otherwise keep them
  // all alive after the test. The lock is declared after client, so it is released while the mutex
  // still exists.
  client->handlers.clear();
  alex->setPerson(nullptr);
}

// What the view reports of its content: 1 without a speaker, the still
// image's shape while it shows, the frame's once video shows; the size that
// fits a height follows the same; the highlight borders both layers.
TEST_F(VideoViewFixture, AspectRatioSizeThatFitsAndHighlightFollowWhatIsShown) {
  auto wide = plat::Image::imageWithPixels(3, 1, std::vector<uint32_t>(3, 0xff000000u));
  view->setStillImage(wide);
  tick();
  EXPECT_FLOAT_EQ(view->contentAspectRatio(), 1.0f) << "no speaker yet";
  view->setHasSpeaker(true);
  // A new object with the same pixels, because setting the same image again would count as no
  // change.
  view->setStillImage(plat::Image::imageWithPixels(3, 1, std::vector<uint32_t>(3, 0xff000000u)));
  tick();
  EXPECT_FLOAT_EQ(view->contentAspectRatio(), 3.0f);
  // The height decides: 10 × 3 = 30 wide for the still. With the 64 × 32 frame below, the ratio is
  // 2 and the width 20.
  EXPECT_FLOAT_EQ(view->sizeThatFits(plat::Size{0, 10}).width, 30.0f);

  view->setIsSpeakerReceivingVideo(true);
  proxy->didReceiveVideoFrame_forParticipant_atSpeakerIndex(makeFlatFrame(64, 32, 90, 128, 128), alex, 0);
  tick();
  EXPECT_FLOAT_EQ(view->contentAspectRatio(), 2.0f);
  EXPECT_FLOAT_EQ(view->sizeThatFits(plat::Size{0, 10}).width, 20.0f);

  view->setHighlightColor(plat::Color{1, 0, 0, 1});
  view->setHighlightWidth(3);
  view->setHasHighlight(true);
  // Both layers are checked because either may be the visible one; the border has to be there
  // whichever shows.
  for (const auto& layer : {view->glLayerView()->layer(), view->stillImageView()->layer()}) {
    EXPECT_FLOAT_EQ(layer->borderWidth(), 3.0f);
    EXPECT_EQ(layer->borderColor(), (plat::Color{1, 0, 0, 1}));
  }
  view->setHasHighlight(false);
  EXPECT_FLOAT_EQ(view->glLayerView()->layer()->borderWidth(), 0.0f);
  EXPECT_FLOAT_EQ(view->stillImageView()->layer()->borderWidth(), 0.0f);
}

}  // namespace

// A still in a view larger than a tile (the speaker's place) is drawn at
// its own pixels, centred, never stretched to a blur; in a tile, or when
// larger than the view, or a flat fill, it takes the whole view.
TEST_F(VideoViewFixture, ALargeViewDrawsAStillAtItsOwnPixelsATileStretchesIt) {
  // Turns the picture's pixels into points: at a scale of 2, 192 pixels are drawn 96 points wide.
  const float scale = plat::Screen::mainScreen()->scale();
  auto avatar = plat::Image::imageWithPixels(192, 192, std::vector<uint32_t>(192 * 192, 0xff336699u));
  // At a scale of 3 the avatar is 64 points wide and would fit into the 66-point tile, yet the
  // tile stretches it, so the view's size counts as well as the picture's. The last case passes
  // null, for which the view makes its own black image, and that fills the whole place.
  const struct {
    const char* what;
    std::shared_ptr<plat::Image> still;
    plat::Size view, drawn;
  } cases[] = {{"speaker's place", avatar, {320, 320}, {192 / scale, 192 / scale}},
               {"a tile", avatar, {66, 66}, {66, 66}},
               {"smaller than the picture", avatar, {150, 60}, {150, 60}},
               {"a flat fill", nullptr, {320, 320}, {320, 320}}};
  for (const auto& c : cases) {
    view->setStillImage(c.still);
    view->setFrame(plat::Rect{{0, 0}, c.view});
    view->layoutSubviews();
    const plat::Rect drawn = view->stillImageView()->frame();
    EXPECT_NEAR(drawn.size.width, c.drawn.width, 0.01) << c.what;
    EXPECT_NEAR(drawn.size.height, c.drawn.height, 0.01) << c.what;
    // The centre may be off by half a point, which leaves room for an origin rounded to whole
    // points.
    EXPECT_NEAR(drawn.origin.x + drawn.size.width / 2, c.view.width / 2, 0.51) << c.what;
  }
}
