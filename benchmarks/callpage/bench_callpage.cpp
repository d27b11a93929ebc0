// The call page of a one-to-one video call in an SDL window on a real X
// server (the desktop's, or an Xvfb started here), at @2 on both phone
// sizes: Alex joins, so the self view moves in 0.5 s from the whole screen
// to its corner while both tiles play 640 x 480 frames at 30 a second, and
// both go on for 1.5 s more. The clock is stepped a 60 Hz frame at a time,
// a new frame reaching each tile every other step; each step is timed from
// the start of its turn (events, main queue, the tiles' display timers,
// layout and drawing) to its presentation. The frames come from a
// synthetic source (a moving pattern made before the run), delivered to
// the tiles' observers as the call's decoder would. The peer is a GTK4
// window on the cairo renderer at the same pixel size: the same frames
// converted by libswscale into two textures, the remote one over the whole
// window, the self view moved and resized along the same curve, with a bar
// of three buttons below, each step timed to the end of its paint.
// Goals: p99 within 16.7 ms and within 1.0 x the peer's p99.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Framework/Source/Media/KRFVideoView.h"
#include "Framework/Source/Pages/KRFNavigationController.h"
#include "Platform/Clock/Clock.h"
#include "Platform/UI/EAGLLayer.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"
#include "RellixApp/Source/Calls/KRASoundPlayer.h"
#include "RellixApp/Source/Calls/KRATavloNavigationPageViewController.h"
#include "RellixApp/Source/Calls/KRATavloView.h"
#include "benchmarks/support/FrameCounters.h"
#include "benchmarks/support/FrameCpu.h"
#include "benchmarks/support/Gtk4ListPeer.h"
#include "benchmarks/support/Gtk4WindowPeer.h"
#include "benchmarks/support/MedianReporter.h"
#include "benchmarks/support/ScreenWindow.h"

namespace {

constexpr int kFrameWidth = 640, kFrameHeight = 480;
constexpr double kStepSeconds = 1.0 / 60;
// A new video frame every other display step: 30 a second.
constexpr int kStepsPerVideoFrame = 2;
constexpr int kPatternFrames = 30;
constexpr int kRoundSteps = 120;  // the 0.5 s move and 1.5 s after it
constexpr int kRounds = 4;
constexpr int kScreenWidth = 320;
constexpr float kSmallSelfWidth = 75, kSmallSelfHeight = 100;

// A moving pattern: diagonal bands sliding by `phase`, the two calls'
// pictures told apart by their colours.
struct I420 {
  std::vector<uint8_t> y, u, v;
};
I420 patternFrame(int phase, uint8_t u, uint8_t v) {
  I420 frame{std::vector<uint8_t>(kFrameWidth * kFrameHeight),
             std::vector<uint8_t>(kFrameWidth * kFrameHeight / 4, u), std::vector<uint8_t>(kFrameWidth * kFrameHeight / 4, v)};
  for (int row = 0; row < kFrameHeight; ++row)
    for (int col = 0; col < kFrameWidth; ++col)
      frame.y[static_cast<size_t>(row * kFrameWidth + col)] = static_cast<uint8_t>(16 + ((col + row + 8 * phase) % 200));
  return frame;
}
std::vector<I420> patternFrames(uint8_t u, uint8_t v) {
  std::vector<I420> frames;
  for (int i = 0; i < kPatternFrames; ++i) frames.push_back(patternFrame(i, u, v));
  return frames;
}

class Participant : public KRMTavloParticipant {
 public:
  std::shared_ptr<KRMPerson> person() const override { return nullptr; }
  bool isReceivingVideo() const override { return true; }
  bool isReceivingAudio() const override { return true; }
  bool isBlocked() const override { return false; }
};

// A one-to-one call held in "media connected" that keeps the tiles' video
// requests and hands each the frames of whom it asked for. Main queue only.
class BenchCall : public KRMTavlo, public KRATavloCall {
 public:
  static std::shared_ptr<BenchCall> make() { return std::shared_ptr<BenchCall>(new BenchCall()); }

  // Alex comes in or goes, told to the call's observers as the model does.
  void setAlexInCall(bool in) {
    participants_ = in ? std::vector<std::shared_ptr<KRMTavloParticipant>>{alex_}
                       : std::vector<std::shared_ptr<KRMTavloParticipant>>{};
    auto self = std::static_pointer_cast<KRMTavlo>(shared_from_this());
    auto alex = alex_;
    dispatchToObserversWithProtocol<KRMTavloObserver>([self, alex, in](const std::shared_ptr<KRMTavloObserver>& o) {
      if (in)
        o->tavlo_participantEntered_wasLocallyInvited(self, alex, false);
      else
        o->tavlo_participantExited(self, alex);
    });
  }
  // One decoded frame for every tile that asked for the self view or for
  // Alex (the current speaker) while he is in the call.
  void deliver(const std::shared_ptr<KRMTavloIncomingVideoFrame>& selfFrame,
               const std::shared_ptr<KRMTavloIncomingVideoFrame>& alexFrame) {
    for (const auto& request : requests_) {
      auto observer = request.observer.lock();
      if (!observer) continue;
      if (request.participant == self_)
        observer->didReceiveVideoFrame_forParticipant_atSpeakerIndex(selfFrame, self_, kKRMTavloNoSpeakerIndex);
      else if (!participants_.empty())
        observer->didReceiveVideoFrame_forParticipant_atSpeakerIndex(alexFrame, alex_, 0);
    }
  }

  int32_t connectionState() const override { return KRMTavloConnectionStateMediaConnected; }
  std::shared_ptr<KRMTavloParticipant> selfParticipant() const override { return self_; }
  bool isUsingFrontCamera() const override { return true; }
  std::shared_ptr<KRMTavloParticipant> participantForSpeakerIndex(uint32_t index) const override {
    return index < participants_.size() ? participants_[index] : nullptr;
  }
  void startIncomingVideoForSpeakerIndex_preferredWidth_preferredHeight_preferredFrameRate_observer(
      uint32_t, uint32_t, uint32_t, uint32_t, const std::shared_ptr<KRMTavloIncomingVideoObserver>& observer) override {
    keep(observer, nullptr);
  }
  void startIncomingVideoForParticipant_preferredWidth_preferredHeight_preferredFrameRate_observer(
      const std::shared_ptr<KRMTavloParticipant>& participant, uint32_t, uint32_t, uint32_t,
      const std::shared_ptr<KRMTavloIncomingVideoObserver>& observer) override {
    keep(observer, participant);
  }
  void updatePreferredWidth_preferredHeight_preferredFrameRate_observer(
      uint32_t, uint32_t, uint32_t, const std::shared_ptr<KRMTavloIncomingVideoObserver>&) override {}
  void stopIncomingVideoForParticipant_observer(const std::shared_ptr<KRMTavloParticipant>&,
                                                const std::shared_ptr<KRMTavloIncomingVideoObserver>& observer) override {
    std::erase_if(requests_, [&](const Request& r) { return r.observer.lock() == observer; });
  }

  std::shared_ptr<KRMTavlo> tavlo() const override {
    return std::const_pointer_cast<BenchCall>(std::static_pointer_cast<const BenchCall>(shared_from_this()));
  }
  std::shared_ptr<KRMUserClient> userClient() const override { return nullptr; }
  std::shared_ptr<KRMConversation> conversation() const override { return nullptr; }
  std::string displayName() const override { return "Alex"; }
  std::vector<std::shared_ptr<KRMTavloParticipant>> participants() const override { return participants_; }
  std::vector<KRMEntityRef> invitedEntities() const override { return {}; }
  int32_t ringMode() const override { return 0; }
  bool isTavloLite() const override { return false; }
  bool isVideoEnabled() const override { return true; }
  bool isOutgoingAudioMuted() const override { return false; }
  bool isOutgoingVideoMuted() const override { return false; }
  void setIsUsingFrontCamera(bool) override {}
  void enterAutoStartMediaConnection(bool) override {}
  void startMediaConnection() override {}
  void startOutgoingAudio() override {}
  void startOutgoingVideo() override {}
  void stopOutgoingVideo() override {}
  void muteOutgoingAudio(bool) override {}
  void muteOutgoingVideo(bool) override {}
  void exit() override {}
  void inviteEntities_synchronousInvite_ringInvitees_completionHandler(const std::vector<KRMEntityRef>&, bool, bool,
                                                                      std::function<void(int32_t)> handler) override {
    if (handler) handler(0);
  }
  void remoteMuteParticipant(const std::shared_ptr<KRMTavloParticipant>&) override {}
  void mediaBlockParticipant(const std::shared_ptr<KRMTavloParticipant>&) override {}
  std::vector<std::shared_ptr<KRMTavloNotificationMessage>> notificationMessages() const override { return {}; }
  void removeNotificationMessage(const std::shared_ptr<KRMTavloNotificationMessage>&) override {}

 private:
  struct Request {
    std::weak_ptr<KRMTavloIncomingVideoObserver> observer;
    std::shared_ptr<KRMTavloParticipant> participant;  // null: by speaker index
  };
  BenchCall() = default;
  // A request replaces the observer's earlier one.
  void keep(const std::shared_ptr<KRMTavloIncomingVideoObserver>& observer,
            const std::shared_ptr<KRMTavloParticipant>& participant) {
    std::erase_if(requests_, [&](const Request& r) { return r.observer.lock() == observer; });
    requests_.push_back(Request{observer, participant});
  }

  std::shared_ptr<KRMTavloParticipant> self_ = std::make_shared<Participant>();
  std::shared_ptr<KRMTavloParticipant> alex_ = std::make_shared<Participant>();
  std::vector<std::shared_ptr<KRMTavloParticipant>> participants_;
  std::vector<Request> requests_;
};

std::vector<std::shared_ptr<KRMTavloIncomingVideoFrame>> callFrames(const std::vector<I420>& pictures) {
  std::vector<std::shared_ptr<KRMTavloIncomingVideoFrame>> frames;
  for (const auto& p : pictures)
    frames.push_back(KRMTavloIncomingVideoFrame::frameWithWidth_height_planes(
        kFrameWidth, kFrameHeight, p.y, kFrameWidth, p.u, kFrameWidth / 2, p.v, kFrameWidth / 2));
  return frames;
}

plat::Size screenOfHeight(int64_t height) {
  return height == static_cast<int64_t>(plat::kScreenSize480.height) ? plat::kScreenSize480 : plat::kScreenSize568;
}

void BM_CallPageFrames(benchmark::State& state) {
  // The join and leave sounds are not what is measured (the peer plays none).
  KRASoundPlayer::sharedInstance().setEffectMaker([](const std::string&) { return nullptr; });
  bench::ScreenWindow screen(screenOfHeight(state.range(0)));
  auto window = screen.window();
  auto call = BenchCall::make();
  auto page = KRATavloNavigationPageViewController::initWithTavlo(call);
  window->setFrame(plat::Screen::mainScreen()->applicationFrame());
  window->setRootViewController(KRFNavigationController::initWithRootViewController(page));
  if (!screen.show("bench call page")) {
    state.SkipWithError("the window did not open");
    return;
  }
  const auto selfFrames = callFrames(patternFrames(90, 200)), alexFrames = callFrames(patternFrames(160, 80));
  int64_t step = 0;
  auto run = [&](int steps, std::vector<double>* times, bench::FrameCpu* cpu) {
    for (int i = 0; i < steps; ++i, ++step) {
      plat::VirtualClock::advanceSeconds(kStepSeconds);
      const auto start = std::chrono::steady_clock::now();
      if (cpu) cpu->begin();
      if (step % kStepsPerVideoFrame == 0) {
        const auto n = static_cast<size_t>(step / kStepsPerVideoFrame % kPatternFrames);
        call->deliver(selfFrames[n], alexFrames[n]);
      }
      screen.frame();
      if (cpu) cpu->end();
      if (times)
        times->push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
  };
  run(60, nullptr, nullptr);
  auto view = page->tavloViewController()->tavloView();
  if (!view) {
    state.SkipWithError("the call page did not load");
    return;
  }
  // What each tile drew in the timed steps: a picture for each new frame
  // (one every other step), and whatever else made it draw again.
  const auto& controller = page->tavloViewController();
  auto presented = [](const std::shared_ptr<KRFVideoViewController>& tile) {
    return tile->videoView()->glLayerView()->glLayer()->presentedFrames();
  };
  int64_t selfPictures = 0, remotePictures = 0;
  std::vector<double> times;
  bench::FrameCpu cpu;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      call->setAlexInCall(true);
      const int64_t self0 = presented(controller->outgoingVideoViewController());
      const int64_t remote0 = presented(controller->mainIncomingVideoViewController());
      run(kRoundSteps, &times, &cpu);
      selfPictures += presented(controller->outgoingVideoViewController()) - self0;
      remotePictures += presented(controller->mainIncomingVideoViewController()) - remote0;
      state.PauseTiming();
      if (view->selfView()->frame().size.width > kSmallSelfWidth) state.SkipWithError("the self view did not move");
      call->setAlexInCall(false);
      run(60, nullptr, nullptr);
      state.ResumeTiming();
    }
  }
  bench::reportFrames(state, times, cpu);
  state.counters["self_pictures"] = static_cast<double>(selfPictures);
  state.counters["remote_pictures"] = static_cast<double>(remotePictures);
  const auto videoFrames = static_cast<int64_t>(times.size()) / kStepsPerVideoFrame;
  if (selfPictures < videoFrames || remotePictures < videoFrames) state.SkipWithError("a tile missed frames");
  screen.close();
  KRASoundPlayer::sharedInstance().setEffectMaker(nullptr);
}
BENCHMARK(BM_CallPageFrames)->Arg(480)->Arg(568)->Unit(benchmark::kMillisecond)->Iterations(2);

// Ease in and out, as our animations' default curve.
double eased(double t) {
  t = std::clamp(t, 0.0, 1.0);
  return t * t * (3 - 2 * t);
}

// Frames converted to RGBA by libswscale into GDK textures.
class TextureMaker {
 public:
  TextureMaker()
      : context_(sws_getContext(kFrameWidth, kFrameHeight, AV_PIX_FMT_YUV420P, kFrameWidth, kFrameHeight,
                                AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr)) {}
  ~TextureMaker() { sws_freeContext(context_); }
  TextureMaker(const TextureMaker&) = delete;
  TextureMaker& operator=(const TextureMaker&) = delete;
  GdkTexture* texture(const I420& frame) {
    const int stride = kFrameWidth * 4;
    auto* pixels = static_cast<uint8_t*>(g_malloc(static_cast<size_t>(stride) * kFrameHeight));
    const uint8_t* planes[] = {frame.y.data(), frame.u.data(), frame.v.data()};
    const int pitches[] = {kFrameWidth, kFrameWidth / 2, kFrameWidth / 2};
    uint8_t* out[] = {pixels};
    const int outPitch[] = {stride};
    sws_scale(context_, planes, pitches, 0, kFrameHeight, out, outPitch);
    GBytes* bytes = g_bytes_new_take(pixels, static_cast<size_t>(stride) * kFrameHeight);
    GdkTexture* texture = gdk_memory_texture_new(kFrameWidth, kFrameHeight, GDK_MEMORY_R8G8B8A8, bytes, stride);
    g_bytes_unref(bytes);
    return texture;
  }

 private:
  SwsContext* context_;
};

void BM_Gtk4TwoTexturesFrames(benchmark::State& state) {
  const int height = static_cast<int>(state.range(0));
  const int barHeight = static_cast<int>(KRATavloView::kBarHeight);
  GtkWidget* fixed = gtk_fixed_new();
  GtkWidget* remote = gtk_picture_new();
  gtk_picture_set_content_fit(GTK_PICTURE(remote), GTK_CONTENT_FIT_CONTAIN);
  gtk_widget_set_size_request(remote, kScreenWidth, height);
  gtk_fixed_put(GTK_FIXED(fixed), remote, 0, 0);
  GtkWidget* self = gtk_picture_new();
  gtk_picture_set_content_fit(GTK_PICTURE(self), GTK_CONTENT_FIT_CONTAIN);
  gtk_fixed_put(GTK_FIXED(fixed), self, 0, 0);
  GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_add_css_class(bar, "bar");
  gtk_box_set_homogeneous(GTK_BOX(bar), TRUE);
  gtk_widget_set_size_request(bar, kScreenWidth, barHeight);
  for (const char* icon : {"call-stop-symbolic", "audio-input-microphone-symbolic", "camera-video-symbolic"})
    gtk_box_append(GTK_BOX(bar), gtk_button_new_from_icon_name(icon));
  gtk_fixed_put(GTK_FIXED(fixed), bar, 0, height - barHeight);
  bench::Gtk4WindowPeer peer("window { background: black; }"
                             " .bar { background: rgba(0, 0, 0, 0.6); }"
                             " .bar button { color: white; min-width: 60px; }",
                             fixed, height);
  const auto selfFrames = patternFrames(90, 200), alexFrames = patternFrames(160, 80);
  TextureMaker maker;
  int64_t step = 0;
  // The self view over the window until `moveStart`, then moving to its
  // corner above the bar for the move's 0.5 s.
  auto run = [&](int steps, int64_t moveStart, bool alexIn, std::vector<double>* times, bench::FrameCpu* cpu) {
    for (int i = 0; i < steps; ++i, ++step) {
      const auto start = std::chrono::steady_clock::now();
      if (cpu) cpu->begin();
      const double t = moveStart < 0 ? 0 : eased((step - moveStart) * kStepSeconds / KRATavloView::kSelfViewMoveSeconds);
      const double w = kScreenWidth + (kSmallSelfWidth - kScreenWidth) * t;
      const double h = height + (kSmallSelfHeight - height) * t;
      gtk_fixed_move(GTK_FIXED(fixed), self, (kScreenWidth - kSmallSelfWidth) * t,
                     (height - barHeight - kSmallSelfHeight) * t);
      gtk_widget_set_size_request(self, static_cast<int>(w), static_cast<int>(h));
      gtk_widget_set_visible(remote, alexIn);
      if (step % kStepsPerVideoFrame == 0) {
        const auto n = static_cast<size_t>(step / kStepsPerVideoFrame % kPatternFrames);
        GdkTexture* mine = maker.texture(selfFrames[n]);
        gtk_picture_set_paintable(GTK_PICTURE(self), GDK_PAINTABLE(mine));
        g_object_unref(mine);
        if (alexIn) {
          GdkTexture* his = maker.texture(alexFrames[n]);
          gtk_picture_set_paintable(GTK_PICTURE(remote), GDK_PAINTABLE(his));
          g_object_unref(his);
        }
      }
      peer.waitForPaint();
      if (cpu) cpu->end();
      if (times)
        times->push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
  };
  run(60, -1, false, nullptr, nullptr);
  std::vector<double> times;
  bench::FrameCpu cpu;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      run(kRoundSteps, step, true, &times, &cpu);
      state.PauseTiming();
      run(60, -1, false, nullptr, nullptr);
      state.ResumeTiming();
    }
  }
  bench::reportFrames(state, times, cpu);
}
BENCHMARK(BM_Gtk4TwoTexturesFrames)->Arg(480)->Arg(568)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  return bench::runAgainstGtk4Peer(argc, argv, "bench_callpage", [](bench::MedianReporter& reporter) {
    for (const char* size : {"480", "568"}) {
      const std::string ours = std::string("BM_CallPageFrames/") + size;
      const std::string peer = std::string("BM_Gtk4TwoTexturesFrames/") + size;
      std::printf("the call page at 320x%s, two 640x480 tiles at 30 fps and the self view's move: p50 %.2f ms, "
                  "p99 %.2f ms over %.0f frames (goal p99 <= 16.7 ms)\n",
                  size, reporter.counter(ours, "p50_ms"), reporter.counter(ours, "p99_ms"),
                  reporter.counter(ours, "frames"));
      std::printf("  GTK4 peer, two textures: p50 %.2f ms, p99 %.2f ms; p99 over the peer: %s (goal <= 1.0)\n",
                  reporter.counter(peer, "p50_ms"), reporter.counter(peer, "p99_ms"),
                  bench::FormatRatio(reporter.counterRatioRange(ours, peer, "p99_ms")).c_str());
      bench::printCpuOverPeer(reporter, ours, peer);
    }
  });
}
