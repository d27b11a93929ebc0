// The incoming-call screen in a real window at both phone sizes: a ring's
// payload handed to the root as a remote notification, to the first frame
// that shows the screen with the inviter's circles (the model's answer and
// the circles look-up each come back through the sync queue, as the model's
// do); and the card alone made and drawn, beside a GTK4 window making and
// drawing the same card. Goals: the ring's p99 within 150 ms, the card's
// drawing within 1.0 x the peer's.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "Common/Source/KRCAsyncQueues.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Model/Source/Implementation/Persons/KRMPerson.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlos.h"
#include "Platform/Clock/Clock.h"
#include "RellixApp/Source/Calls/KRASoundPlayer.h"
#include "RellixApp/Source/Calls/KRATavloIncomingViewController.h"
#include "RellixApp/Source/Pages/KRARootPages.h"
#include "RellixApp/Source/Root/KRAPhoneRootViewController.h"
#include "benchmarks/support/FrameCounters.h"
#include "benchmarks/support/FrameCpu.h"
#include "benchmarks/support/Gtk4ListPeer.h"
#include "benchmarks/support/Gtk4WindowPeer.h"
#include "benchmarks/support/MedianReporter.h"
#include "benchmarks/support/QuietRootModel.h"
#include "benchmarks/support/ScreenWindow.h"
#include "tests/Support/TavloPageFakes.h"

namespace {

// Virtual time that passes for each frame drawn in the ring benchmark, 1/60 s however long the
// frame really took; the samples themselves are read from steady_clock.
constexpr double kFrameSeconds = 1.0 / 60;
// The benchmarks are registered with a single iteration, so this count and the next decide how
// many samples a run collects: 40 for each size.
constexpr int kRingsPerRun = 40;
constexpr int kCardsPerRun = 40;
// A ring that has not shown its screen within this many frames has failed.
constexpr int kMostFramesPerRing = 600;
// Shared by the faked look-up, the check that the label is filled and the peer's card, so a change
// here reaches all three and the texts stay equal.
const std::vector<std::string> kCircles = {"Friends", "Family"};

// A height other than that of kScreenSize480 falls through to kScreenSize568 without an error,
// while the GTK benchmark hands its argument on as the window's height. A new Arg therefore needs
// its own case here, or the two sides draw at different sizes.
plat::Size screenOfHeight(int64_t height) {
  return height == static_cast<int64_t>(plat::kScreenSize480.height) ? plat::kScreenSize480 : plat::kScreenSize568;
}

// Makes a new person at each call. The display name is written out again in gtkCard and has to be
// changed there too, so that both cards lay out the same text.
std::shared_ptr<KRMPerson> inviter() {
  return KRMPerson::
      initWithUserClient_personsSyncer_avatarsClient_vexoClient_personId_personType_displayName_firstName_isBlocked_avatarUrlSuffix_hasOneToOneConversation_isPersisted(
          {}, KRMPersonId("alex"), KRMPersonTypeVexoUser, "Alex Doe", "Alex", false, "", false, true);
}

// The call the payload names, as the model hands it to the root.
class RingingCall : public KRMTavloProtocol {
 public:
  // Shares ownership of the tavlo, so the object lives as long as the answer that carries this
  // call, even after the block that made it has returned.
  explicit RingingCall(std::shared_ptr<KRMTavlo> tavlo) : tavlo_(std::move(tavlo)) {}
  // The id is the same for each ring, although RingModel makes a new tavlo every time.
  std::string tavloId() const override { return "ring"; }
  void exit() override {}
  void startInterruption() override {}
  std::shared_ptr<KRMTavlo> asTavlo() override { return tavlo_; }

 private:
  std::shared_ptr<KRMTavlo> tavlo_;
};

// The screen's model side: the circles come back from the sync queue, as
// the person's look-up answers from its cache.
class CirclesFromSyncQueue : public KRATavloIncomingServices {
 public:
  void setTavloNotificationStatus_tavlo(int32_t, const std::shared_ptr<KRMTavlo>&) override {}
  bool hasActiveTavloOtherThan(const std::shared_ptr<KRMTavlo>&) const override { return false; }
  // The handler is run from the main queue, after a hop through the sync queue, with status 0 and
  // the fixed names; the person asked about is ignored. The inner block copies the handler because
  // the captures of a non-mutable lambda are const and cannot be moved on.
  void circlesOfInviter_completionHandler(const KRMPersonRef&, CirclesHandler handler) override {
    KRCSharedAsyncQueues()->dispatchOnSyncQueue([handler = std::move(handler)] {
      KRCSharedAsyncQueues()->dispatchOnMainQueue([handler] { handler(0, kCircles); });
    });
  }
};

// An account that is there; a ring's payload answers, from the sync queue,
// with the ringing call and its invite.
class RingModel : public bench::QuietRootModel {
 public:
  // The payload is not looked at, which is why the benchmark can pass an empty dictionary. Each
  // notification gets a new tavlo, call and invite, so no ring reuses the objects of the one
  // before.
  void modelObjectForRemoteNotification_completionHandler(
      const plat::Dictionary&, std::function<void(int32_t, std::shared_ptr<KRMRemoteNotificationAnswer>)> handler) override {
    KRCSharedAsyncQueues()->dispatchOnSyncQueue([handler = std::move(handler)] {
      auto tavlo = calls_test::FakeTavlo::make();
      tavlo->ring = KRMTavloRingModeAnswer;
      auto answer = std::make_shared<KRMRemoteNotificationAnswer>();
      // The call and the invite below are built on the same tavlo, so whichever of them the root
      // or the screen asks, they reach one object.
      answer->tavlo = std::make_shared<RingingCall>(tavlo);
      answer->tavloInvite = KRMTavloInvite::initWithTavlo_conversation_inviter(tavlo, nullptr, inviter());
      KRCSharedAsyncQueues()->dispatchOnMainQueue([handler, answer] { handler(0, answer); });
    });
  }
};

// The application's pages, the incoming screen on the services above.
class RingPages : public KRARootPages {
 public:
  // Everything but the incoming page is passed on to the application's own pages, so the root
  // under test is otherwise built as in the application.
  std::shared_ptr<KRAConversationsNavigation> conversationsNavigationController(
      const std::shared_ptr<KRMRoot>& root) override {
    return app_->conversationsNavigationController(root);
  }
  std::shared_ptr<plat::ViewController> firstRunPage(std::function<void(int32_t)> completion) override {
    return app_->firstRunPage(std::move(completion));
  }
  std::shared_ptr<KRFViewController> addUserClientPage(const std::shared_ptr<KRMRoot>& root, const std::string& email,
                                                       bool cancelable, KRAAddUserClientCompletion completion) override {
    return app_->addUserClientPage(root, email, cancelable, std::move(completion));
  }
  bool isAddUserClientPage(const std::shared_ptr<plat::ViewController>& page) const override {
    return app_->isAddUserClientPage(page);
  }
  std::shared_ptr<KRFViewController> settingsPage(const std::shared_ptr<KRMRoot>& root) override {
    return app_->settingsPage(root);
  }
  std::shared_ptr<KRASettingsPage> asSettingsPage(const std::shared_ptr<plat::ViewController>& page) const override {
    return app_->asSettingsPage(page);
  }
  std::shared_ptr<plat::ViewController> tavloIncomingPage(const std::shared_ptr<KRMRemoteNotificationAnswer>& answer,
                                                          std::function<void()> onAccept) override {
    // Without an invite there is no page to make, and `incoming` keeps its former value.
    if (!answer || !answer->tavloInvite) return nullptr;
    // The page is kept as well as returned: the benchmark has no other handle on the screen the
    // root puts up, and polls this one to learn when it is drawn.
    incoming = KRATavloIncomingViewController::initWithTavloInvite_onAccept_services(
        answer->tavloInvite, std::move(onAccept), std::make_shared<CirclesFromSyncQueue>());
    return incoming;
  }
  std::shared_ptr<plat::ViewController> feedbackPage(const std::string& email,
                                                     const std::shared_ptr<plat::Image>& screenshot) override {
    return app_->feedbackPage(email, screenshot);
  }
  bool isFeedbackPage(const std::shared_ptr<plat::ViewController>& page) const override {
    return app_->isFeedbackPage(page);
  }

  // Null until the root has asked for a page, then the last one made. It is an owning reference,
  // so the benchmark has to reset it for an old screen to be let go.
  std::shared_ptr<KRATavloIncomingViewController> incoming;

 private:
  std::shared_ptr<KRARootPages> app_ = KRAApplicationRootPages();
};

// Rings without a sound device.
void silenceTheRing() {
  // This replaces the maker on the shared player and it is not put back afterwards. Both
  // benchmarks that make our screen call it themselves, so either can be run alone through a
  // filter.
  KRASoundPlayer::sharedInstance().setEffectMaker([](const std::string&) -> std::unique_ptr<KRASoundEffect> {
    struct Silent : KRASoundEffect {
      // Reports that playing began, but drops the finished callback without calling it.
      bool playWithLoops_finished(int, std::function<void()>) override { return true; }
      void stop() override {}
    };
    return std::make_unique<Silent>();
  });
}

// The screen is drawn once it is in the window with the circles' names in.
bool isShownWithCircles(const std::shared_ptr<KRATavloIncomingViewController>& page) {
  // The order matters: the page may not exist yet, and its view is asked for only once loaded, so
  // that polling does not itself touch an unloaded view.
  if (!page || !page->isViewLoaded() || !page->view()->window()) return false;
  auto label = page->inviterCirclesLabel();
  // The expected text comes from the same formatter as the peer's label, so no separator or
  // joining word is written into the check.
  return label && label->text() == KRAStrings::stringForItemList(kCircles).value_or("");
}

void BM_RingToIncomingScreenFirstFrame(benchmark::State& state) {
  silenceTheRing();
  bench::ScreenWindow screen(screenOfHeight(state.range(0)));
  auto pages = std::make_shared<RingPages>();
  auto root = KRAPhoneRootViewController::initWithModel_pages(std::make_shared<RingModel>(), pages);
  screen.window()->setRootViewController(root);
  if (!screen.show("bench incoming call")) {
    state.SkipWithError("the window did not open");
    return;
  }
  // Draws the page behind the call once before timing, so that its first frame is not charged to
  // the first ring.
  screen.frame();
  // Remembered before any ring, because it is the page put back after each one.
  auto conversations = root->rootMultiPageViewController()->frontViewController();
  std::vector<double> times;
  bench::FrameCpu cpu;
  int allFrames = 0;
  for (auto _ : state) {
    for (int ring = 0; ring < kRingsPerRun; ++ring) {
      // A page left from an earlier ring would satisfy the check below at once.
      pages->incoming.reset();
      const auto start = std::chrono::steady_clock::now();
      cpu.begin();
      root->didReceiveRemoteNotification_wasApplicationActive(plat::Dictionary(), true);
      int frames = 0;
      bool shown = false;
      // On success `frames` is the number of frames drawn: if the circles are in after the third,
      // the count is 3, since `!shown` ends the loop before another increment.
      while (!shown && frames++ < kMostFramesPerRing) {
        screen.frame();
        plat::VirtualClock::advanceSeconds(kFrameSeconds);
        // A frame draws after its main-loop turn: what is in now is on screen.
        shown = isShownWithCircles(pages->incoming);
      }
      cpu.end();
      times.push_back(bench::msSince(start));
      allFrames += frames;
      if (!shown) {
        state.SkipWithError("the incoming screen did not show its circles");
        // Leaves before the clean-up below, which uses `incoming`; that may still be null when no
        // screen came up.
        break;
      }
      // Taking the screen down is kept out of the benchmark's own time; the sample for this ring
      // has already been stored.
      state.PauseTiming();
      pages->incoming->decline();
      // Puts the first page back without a transition, so that the next ring starts from the same
      // state and no animation runs into its sample.
      root->rootMultiPageViewController()->setFrontViewController_withTransitionOption_completion(
          conversations, KRFTransitionOptionNone, nullptr);
      pages->incoming.reset();
      // A few untimed frames give the main loop turns to run what declining and the page change
      // left queued.
      for (int i = 0; i < 3; ++i) screen.frame();
      state.ResumeTiming();
    }
  }
  bench::reportFrames(state, times, cpu, "samples");
  // The mean over the rings timed: 40 rings that took 120 frames together give 3.0. The test for
  // an empty list avoids dividing by zero.
  state.counters["frames_per_ring"] = times.empty() ? 0 : static_cast<double>(allFrames) / static_cast<double>(times.size());
  screen.close();
}
// The arguments become the "/480" and "/568" at the end of the names that main looks up, so the
// two lists have to agree.
BENCHMARK(BM_RingToIncomingScreenFirstFrame)->Arg(480)->Arg(568)->Unit(benchmark::kMillisecond)->Iterations(1);

// Ours: a new screen for the same invite made the window's page and drawn.
void BM_IncomingCardDrawFrames(benchmark::State& state) {
  silenceTheRing();
  bench::ScreenWindow screen(screenOfHeight(state.range(0)));
  auto tavlo = calls_test::FakeTavlo::make();
  // One invite serves all the cards; only the screen and its services are made anew for each.
  auto invite = KRMTavloInvite::initWithTavlo_conversation_inviter(tavlo, nullptr, inviter());
  auto make = [&] {
    auto page = KRATavloIncomingViewController::initWithTavloInvite_onAccept_services(
        invite, nullptr, std::make_shared<CirclesFromSyncQueue>());
    return page;
  };
  // The first card goes in before the window opens, which leaves the opening and first drawing
  // outside the samples.
  screen.window()->setRootViewController(make());
  if (!screen.show("bench incoming card")) {
    state.SkipWithError("the window did not open");
    return;
  }
  screen.frame();
  std::vector<double> times;
  bench::FrameCpu cpu;
  for (auto _ : state) {
    for (int card = 0; card < kCardsPerRun; ++card) {
      const auto start = std::chrono::steady_clock::now();
      cpu.begin();
      // make() runs after the clock has started, so a sample covers building the screen, replacing
      // the old one and drawing.
      screen.window()->setRootViewController(make());
      // One frame ends the sample; unlike the ring benchmark, it does not wait for the circles'
      // names.
      screen.frame();
      cpu.end();
      times.push_back(bench::msSince(start));
    }
  }
  bench::reportFrames(state, times, cpu, "samples");
  screen.close();
}
BENCHMARK(BM_IncomingCardDrawFrames)->Arg(480)->Arg(568)->Unit(benchmark::kMillisecond)->Iterations(1);

// The peer's card: the same texts, an avatar of the same size and the two
// buttons, over the same dimmed background.
GtkWidget* gtkCard() {
  // Each widget is owned by the box it is appended to, and the returned backdrop carries GTK's
  // floating reference, which the window takes over when it becomes its child. Nothing is freed
  // here.
  GtkWidget* card = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  gtk_widget_add_css_class(card, "card");
  gtk_widget_set_halign(card, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(card, GTK_ALIGN_CENTER);
  // A size request is a minimum: larger content can still stretch the card.
  gtk_widget_set_size_request(card, 280, 440);
  GtkWidget* title = gtk_label_new(KRAStrings::stringForId(KRAStringId::ta_incoming).c_str());
  gtk_widget_add_css_class(title, "title");
  gtk_box_append(GTK_BOX(card), title);
  GtkWidget* avatar = gtk_image_new_from_icon_name("avatar-default-symbolic");
  // The style sheet's 60-pixel corner radius is half of this size; change the two together.
  gtk_image_set_pixel_size(GTK_IMAGE(avatar), 120);
  gtk_widget_add_css_class(avatar, "avatar");
  // The avatar takes the card's spare height, which pushes the texts and buttons below it to the
  // bottom.
  gtk_widget_set_vexpand(avatar, TRUE);
  gtk_box_append(GTK_BOX(card), avatar);
  GtkWidget* name = gtk_label_new("Alex Doe");
  gtk_widget_add_css_class(name, "name");
  gtk_box_append(GTK_BOX(card), name);
  GtkWidget* circles = gtk_label_new(KRAStrings::stringForItemList(kCircles).value_or("").c_str());
  gtk_widget_add_css_class(circles, "detail");
  gtk_box_append(GTK_BOX(card), circles);
  GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_box_set_homogeneous(GTK_BOX(buttons), TRUE);
  GtkWidget* decline = gtk_button_new_with_label(KRAStrings::stringForId(KRAStringId::common_decline).c_str());
  gtk_widget_add_css_class(decline, "decline");
  GtkWidget* answer = gtk_button_new_with_label(KRAStrings::stringForId(KRAStringId::video_call_answer).c_str());
  gtk_widget_add_css_class(answer, "answer");
  gtk_box_append(GTK_BOX(buttons), decline);
  gtk_box_append(GTK_BOX(buttons), answer);
  gtk_box_append(GTK_BOX(card), buttons);
  GtkWidget* backdrop = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_add_css_class(backdrop, "backdrop");
  gtk_box_append(GTK_BOX(backdrop), card);
  // Lets the card's slot fill the backdrop's height; without it the vertical box would give only
  // the natural height at the top, and centring would have no room to act.
  gtk_widget_set_vexpand(card, TRUE);
  return backdrop;
}

void BM_Gtk4IncomingCardDrawFrames(benchmark::State& state) {
  const int height = static_cast<int>(state.range(0));
  // The selectors have to match the classes set in gtkCard; an unmatched one is ignored silently
  // and the peer would draw a plainer, cheaper card.
  bench::Gtk4WindowPeer peer(".backdrop { background: rgba(0, 0, 0, 0.6); }"
                             " .card { background: white; border-radius: 7px; padding: 15px; margin: 20px; }"
                             " .title { font-size: 17px; font-weight: bold; }"
                             " .avatar { border-radius: 60px; background: #cccccc; }"
                             " .name { font-size: 20px; } .detail { font-size: 14px; color: #888888; }"
                             " .decline { background: #d9453d; color: white; border-radius: 3px; min-height: 44px; }"
                             " .answer { background: #3fa33f; color: white; border-radius: 3px; min-height: 44px; }",
                             gtkCard(), height);
  peer.waitForPaint();
  std::vector<double> times;
  bench::FrameCpu cpu;
  for (auto _ : state) {
    for (int card = 0; card < kCardsPerRun; ++card) {
      const auto start = std::chrono::steady_clock::now();
      cpu.begin();
      // Setting the child drops the previous card, so its destruction is timed here, as replacing
      // the root page is on our side.
      gtk_window_set_child(peer.window(), gtkCard());
      peer.waitForPaint();
      cpu.end();
      times.push_back(bench::msSince(start));
    }
  }
  bench::reportFrames(state, times, cpu, "samples");
}
BENCHMARK(BM_Gtk4IncomingCardDrawFrames)->Arg(480)->Arg(568)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  return bench::runAgainstGtk4Peer(argc, argv, "bench_incoming", [](bench::MedianReporter& reporter) {
    // These strings have to equal the Arg values above, as the result names are rebuilt from them.
    for (const char* size : {"480", "568"}) {
      const std::string ring = std::string("BM_RingToIncomingScreenFirstFrame/") + size;
      const std::string ours = std::string("BM_IncomingCardDrawFrames/") + size;
      const std::string peer = std::string("BM_Gtk4IncomingCardDrawFrames/") + size;
      std::printf("ring payload to the incoming screen's first frame at 320x%s: p50 %.2f ms, p99 %.2f ms "
                  "(goal p99 <= 150 ms); %.1f frames a ring; CPU a ring: main thread %.2f ms\n",
                  size, reporter.counter(ring, "p50_ms"), reporter.counter(ring, "p99_ms"),
                  reporter.counter(ring, "frames_per_ring"), reporter.counter(ring, "main_cpu_ms"));
      // The ratio is ours over the peer's, so lower is better: a p99 of 6 ms against 8 ms is 0.75
      // and meets the goal.
      std::printf("  the card made and drawn: p50 %.2f ms, p99 %.2f ms; GTK4 peer p50 %.2f ms, p99 %.2f ms; "
                  "p99 over the peer %s (goal <= 1.0)\n",
                  reporter.counter(ours, "p50_ms"), reporter.counter(ours, "p99_ms"), reporter.counter(peer, "p50_ms"),
                  reporter.counter(peer, "p99_ms"),
                  bench::FormatRatio(reporter.counterRatioRange(ours, peer, "p99_ms")).c_str());
      bench::printCpuOverPeer(reporter, ours, peer, "card");
    }
  });
}
