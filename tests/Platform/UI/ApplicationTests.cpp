/*
 * Drives the shared ScreenApplication through launch, background, termination, keyboard, rotation
 * and memory warnings, and checks which delegate calls, observer calls and notifications come out
 * and in what order. The application object outlives each test, so the fixture resets it on both
 * sides and removes the notification blocks a test added. Input mostly comes from an InputScript
 * bound to the fixture's window, and time from a virtual clock that the script's advance moves on,
 * so durations can be checked without waiting. Helper delegates, observers, controllers and views
 * just record what reaches them, and the tests compare those records.
 */
#include "Platform/UI/ScreenApplication.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Dispatch/Queue.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/UI/ApplicationMain.h"
#include "Platform/UI/DisplayLink.h"
#include "Platform/UI/InputScript.h"
#include "Platform/UI/Window.h"

namespace plat {
namespace {

// Tests using this fixture share one application object, so each starts and ends with a reset. The
// clock is a member and therefore already virtual when SetUp builds the window.
class AppFixture : public testing::Test {
 protected:
  void SetUp() override {
    // Clears whatever an earlier test left in the shared object before this test's window is made.
    ScreenApplication::sharedApplication()->resetForTesting();
    window_ = Window::windowWithFrame(Screen::mainScreen()->bounds());
  }
  void TearDown() override {
    // The blocks hold references to vectors local to the test body, which are gone by the time
    // this runs. They have to be removed before the queue is pumped, or a late notification would
    // write into a dead vector.
    for (auto t : tokens_) NotificationCenter::defaultCenter()->removeObserver(t);
    pumpMainQueueUntilIdle();
    ScreenApplication::sharedApplication()->resetForTesting();
  }
  // Records the names of the notifications posted.
  void listen(std::vector<std::string>& into, std::initializer_list<const char*> names) {
    // All names feed the same vector, so its order is the posting order across different
    // notifications. The vector is held by reference and must stay alive for as long as anything
    // can still be posted.
    for (const char* n : names) {
      tokens_.push_back(NotificationCenter::defaultCenter()->addObserverForName_usingBlock(
          n, [&into](const Notification& note) { into.push_back(note.name()); }));
    }
  }
  // Declared first so that it is destroyed last, after the window and the tokens.
  ScopedVirtualClock clock_;
  std::shared_ptr<Window> window_;
  std::vector<NotificationCenter::Token> tokens_;
};

// Writes every callback into one vector, which makes the order between different callbacks
// visible, not just their number.
class LoggingDelegate : public ApplicationDelegate {
 public:
  bool application_didFinishLaunchingWithOptions(ScreenApplication&, const Dictionary&) override {
    log.push_back("launch");
    return true;
  }
  void applicationDidBecomeActive(ScreenApplication&) override { log.push_back("active"); }
  void applicationWillResignActive(ScreenApplication&) override { log.push_back("resign"); }
  void applicationDidEnterBackground(ScreenApplication&) override { log.push_back("background"); }
  void applicationWillEnterForeground(ScreenApplication&) override { log.push_back("foreground"); }
  void applicationDidReceiveMemoryWarning(ScreenApplication&) override { log.push_back("memory"); }
  bool application_openURL_sourceApplication(ScreenApplication&, const std::string& url, const std::string&) override {
    log.push_back("open " + url);
    return url.rfind("rellix:", 0) == 0;
  }
  std::vector<std::string> log;
};

// Delegate calls and notifications go to separate vectors here, so each sequence is checked by
// itself. How the two interleave is checked with OrderObserver and OrderDelegate further down.
TEST_F(AppFixture, LifecycleCallsTheDelegateThenPostsInOrder) {
  auto app = ScreenApplication::sharedApplication();
  auto delegate = std::make_shared<LoggingDelegate>();
  app->setDelegate(delegate);
  std::vector<std::string> notes;
  listen(notes, {kApplicationDidBecomeActiveNotification, kApplicationWillResignActiveNotification,
                 kApplicationDidEnterBackgroundNotification, kApplicationWillEnterForegroundNotification});
  // Launching goes straight to Active: the log gets "launch" and "active" and one notification is
  // posted, with no foreground step in between.
  EXPECT_TRUE(app->finishLaunchingWithOptions());
  EXPECT_EQ(app->applicationState(), ApplicationState::Active);
  InputScript script(window_);
  script.enterBackground();
  EXPECT_EQ(app->applicationState(), ApplicationState::Background);
  script.enterBackground();  // already there: nothing more
  script.enterForeground();
  EXPECT_EQ(delegate->log,
            (std::vector<std::string>{"launch", "active", "resign", "background", "foreground", "active"}));
  EXPECT_EQ(notes, (std::vector<std::string>{kApplicationDidBecomeActiveNotification,
                                             kApplicationWillResignActiveNotification,
                                             kApplicationDidEnterBackgroundNotification,
                                             kApplicationWillEnterForegroundNotification,
                                             kApplicationDidBecomeActiveNotification}));
  // The result is the delegate's own answer, passed back through the application.
  EXPECT_TRUE(app->handleOpenURL("rellix://home", "browser"));
  EXPECT_FALSE(app->handleOpenURL("other://x", "browser"));
  // A delegate that went away is simply not called.
  delegate.reset();
  app->receiveMemoryWarning();
  // Negative badge numbers are held at zero, so -3 reads back as 0.
  app->setApplicationIconBadgeNumber(-3);
  EXPECT_EQ(app->applicationIconBadgeNumber(), 0);
}

// The model's side (an observer of the plain application) and the screens'
// side (delegate, notifications) hear one lifecycle of one object: the
// observers first, then the delegate, then the notification, step by step.
class OrderObserver : public ApplicationObserver {
 public:
  // The log is borrowed, not owned. The test declares it before the observer and the delegate, so
  // it outlives the test's references to both.
  explicit OrderObserver(std::vector<std::string>* log) : log_(log) {}
  void applicationDidBecomeActive() override { log_->push_back("observer active"); }
  void applicationWillResignActive() override { log_->push_back("observer resign"); }
  void applicationDidEnterBackground() override { log_->push_back("observer background"); }
  void applicationWillEnterForeground() override { log_->push_back("observer foreground"); }
  void applicationWillTerminate() override { log_->push_back("observer terminate"); }

 private:
  std::vector<std::string>* log_;
};

class OrderDelegate : public ApplicationDelegate {
 public:
  explicit OrderDelegate(std::vector<std::string>* log) : log_(log) {}
  // Reads the state from inside the callback, which shows that the application has already
  // switched to Active when it tells the delegate. Setting the state after the call would log
  // "(not active)".
  void applicationDidBecomeActive(ScreenApplication& app) override {
    log_->push_back(std::string("delegate active ") +
                    (app.applicationState() == ApplicationState::Active ? "(active)" : "(not active)"));
  }
  void applicationDidEnterBackground(ScreenApplication&) override { log_->push_back("delegate background"); }
  void applicationWillTerminate(ScreenApplication&) override { log_->push_back("delegate terminate"); }

 private:
  std::vector<std::string>* log_;
};

TEST_F(AppFixture, TheModelAndTheScreensShareOneApplicationAndOneLifecycle) {
  auto screens = ScreenApplication::sharedApplication();
  Application& model = Application::sharedApplication();
  // Compares addresses after converting to the base class. This is an ASSERT because nothing below
  // means anything if the two accessors return different objects.
  ASSERT_EQ(static_cast<Application*>(screens.get()), &model) << "two application objects, two states";
  std::vector<std::string> log;
  auto observer = std::make_shared<OrderObserver>(&log);
  auto delegate = std::make_shared<OrderDelegate>(&log);
  model.addObserver(observer);
  screens->setDelegate(delegate);
  // Writes into the same log as the observer and the delegate, which fixes the place of the
  // notification relative to both. The token joins tokens_ so that TearDown removes the block.
  tokens_.push_back(NotificationCenter::defaultCenter()->addObserverForName_usingBlock(
      kApplicationDidEnterBackgroundNotification, [&log](const Notification&) { log.push_back("posted background"); }));
  EXPECT_EQ(model.applicationState(), ApplicationState::Inactive) << "not launched yet";
  EXPECT_TRUE(screens->finishLaunchingWithOptions());
  EXPECT_EQ(model.applicationState(), ApplicationState::Active);
  InputScript(window_).enterBackground();
  EXPECT_EQ(model.applicationState(), ApplicationState::Background);
  model.enterForeground();  // driven from the plain side: the screens hear it too
  screens->terminate();
  // "observer resign" and "observer foreground" have no delegate line beside them because
  // OrderDelegate doesn't override those two calls. Terminating while Active adds just the
  // terminate pair, with no resign or background before it.
  EXPECT_EQ(log, (std::vector<std::string>{"observer active", "delegate active (active)", "observer resign",
                                           "observer background", "delegate background", "posted background",
                                           "observer foreground", "observer active", "delegate active (active)",
                                           "observer terminate", "delegate terminate"}));
  // The badge and the idle timer are the one object's too.
  model.setApplicationIconBadgeNumber(4);
  EXPECT_EQ(screens->applicationIconBadgeNumber(), 4);
  screens->setIdleTimerDisabled(true);
  EXPECT_TRUE(model.isIdleTimerDisabled());
  // Resetting through the screens' side has to clear what was set through either side, as the
  // checks through the model show.
  screens->resetForTesting();
  EXPECT_EQ(model.applicationIconBadgeNumber(), 0);
  EXPECT_FALSE(model.isIdleTimerDisabled());
  EXPECT_EQ(model.applicationState(), ApplicationState::Inactive);
  // The observer writes to a log local to this test, so it is unregistered before both go out of
  // scope.
  model.removeObserver(observer);
}

TEST_F(AppFixture, OutgoingURLsNeedAnOpenerAndAScheme) {
  auto app = ScreenApplication::sharedApplication();
  // No opener is set at this point, so even a well-formed URL is refused.
  EXPECT_FALSE(app->openURL("https://example.org"));
  std::vector<std::string> opened;
  // This opener accepts whatever it is given, so a false result after this point comes from the
  // application itself.
  app->setURLOpener([&](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  EXPECT_TRUE(app->openURL("https://example.org/a"));
  EXPECT_FALSE(app->openURL("no scheme here"));
  // The URL without a scheme is turned down before the opener is asked, so it leaves no entry
  // here.
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org/a"}));
}

TEST_F(AppFixture, KeyboardPostsWillNowAndDidAfterItsDurationWithFrames) {
  std::vector<std::string> notes;
  Rect endFrame;
  double duration = 0;
  // The end frame and the duration travel in the notification's user info, so they are copied out
  // while it is being delivered.
  tokens_.push_back(NotificationCenter::defaultCenter()->addObserverForName_usingBlock(
      kKeyboardWillShowNotification, [&](const Notification& n) {
        endFrame = rectFromValue(n.userInfo().at(kKeyboardFrameEndUserInfoKey));
        duration = n.userInfo().at(kKeyboardAnimationDurationUserInfoKey).doubleValue();
      }));
  listen(notes, {kKeyboardWillShowNotification, kKeyboardDidShowNotification, kKeyboardWillHideNotification,
                 kKeyboardDidHideNotification});
  auto app = ScreenApplication::sharedApplication();
  app->showKeyboard();
  // The "will" notification is posted during the showKeyboard call itself, while the "did" one
  // waits for the clock.
  EXPECT_EQ(notes, (std::vector<std::string>{kKeyboardWillShowNotification}));
  const Rect screen = Screen::mainScreen()->bounds();
  // The keyboard takes the full width and sits on the bottom edge, so its top is the screen height
  // less its own height.
  EXPECT_EQ(endFrame, RectMake(0, screen.size.height - kKeyboardHeightPortrait, screen.size.width, kKeyboardHeightPortrait));
  EXPECT_DOUBLE_EQ(duration, kKeyboardAnimationDuration);
  // Stops 0.05 seconds short of the duration, when "did show" must not have come yet. The next
  // advance of 0.1 ends 0.05 seconds past it, so the test doesn't depend on hitting the exact
  // moment.
  InputScript(window_).advance(kKeyboardAnimationDuration - 0.05);
  EXPECT_EQ(notes.size(), 1u);
  InputScript(window_).advance(0.1);
  EXPECT_EQ(notes.back(), kKeyboardDidShowNotification);
  // Showing a keyboard that is already up posts nothing, so the count stays at two.
  app->showKeyboard();  // already shown
  EXPECT_EQ(notes.size(), 2u);
  // The script's version plays the hiding through to its end: both hide notifications are there
  // without a further advance.
  InputScript(window_).hideKeyboard();
  EXPECT_EQ(notes, (std::vector<std::string>{kKeyboardWillShowNotification, kKeyboardDidShowNotification,
                                             kKeyboardWillHideNotification, kKeyboardDidHideNotification}));
}

// A root controller whose allowed orientations are chosen by the test and which counts the
// rotations and memory warnings it is told about.
class RotatingController : public ViewController {
 public:
  static std::shared_ptr<RotatingController> make(unsigned mask) {
    auto c = std::shared_ptr<RotatingController>(new RotatingController());
    c->mask_ = mask;
    return c;
  }
  unsigned supportedInterfaceOrientations() const override { return mask_; }
  void didRotateFromInterfaceOrientation(InterfaceOrientation) override { ++rotations; }
  void didReceiveMemoryWarning() override { ++warnings; }
  int rotations = 0;
  int warnings = 0;

 private:
  unsigned mask_ = 0;
};

TEST_F(AppFixture, RotationFollowsTheRootControllersMask) {
  auto app = ScreenApplication::sharedApplication();
  auto portraitOnly = RotatingController::make(kOrientationMaskPortrait);
  window_->setRootViewController(portraitOnly);
  window_->makeKeyAndVisible();
  InputScript script(window_);
  // The mask allows portrait alone, so the turn is refused: the status bar stays where it was and
  // the controller isn't told of any rotation.
  script.rotate(InterfaceOrientation::LandscapeLeft);
  EXPECT_EQ(app->statusBarOrientation(), InterfaceOrientation::Portrait);
  EXPECT_EQ(portraitOnly->rotations, 0);
  auto any = RotatingController::make(kOrientationMaskAll);
  window_->setRootViewController(any);
  // The same turn as before now goes through, because the new root controller's mask allows it. No
  // other input changed.
  script.rotate(InterfaceOrientation::LandscapeLeft);
  EXPECT_EQ(app->statusBarOrientation(), InterfaceOrientation::LandscapeLeft);
  EXPECT_EQ(any->rotations, 1);
  // Read after the turn and still the portrait size: the screen's bounds don't rotate with the
  // interface. That is why the window is compared with width and height swapped here, and with the
  // plain size after turning back.
  const Rect screen = Screen::mainScreen()->bounds();
  EXPECT_EQ(window_->bounds().size, (Size{screen.size.height, screen.size.width}));
  // The root view follows the window through its autoresizing mask.
  EXPECT_EQ(any->view()->frame().size, (Size{screen.size.height, screen.size.width}));
  EXPECT_EQ(Device::currentDevice()->orientation(), DeviceOrientation::LandscapeLeft);
  // The warning goes on from the application to the window's root controller.
  app->receiveMemoryWarning();
  EXPECT_EQ(any->warnings, 1);
  script.rotate(InterfaceOrientation::Portrait);
  EXPECT_EQ(window_->bounds().size, screen.size);
}

// Records what a view is sent: the touch phases with their tap counts, the number of moves, where
// and how long it was touched, and the text typed into it.
class TouchLog : public View {
 public:
  static std::shared_ptr<TouchLog> make(Rect f) { return View::make<TouchLog>(f); }
  void touchesBegan_withEvent(const std::vector<std::shared_ptr<Touch>>& t, const Event&) override {
    // The tap count becomes part of the word, so "began2" marks the second touch of a double tap.
    log.push_back("began" + std::to_string(t[0]->tapCount()));
    start = Clock::monotonicNanos();
    where = t[0]->locationInView(self<View>());
  }
  void touchesMoved_withEvent(const std::vector<std::shared_ptr<Touch>>&, const Event&) override { ++moves; }
  void touchesEnded_withEvent(const std::vector<std::shared_ptr<Touch>>& t, const Event&) override {
    log.push_back("ended");
    // Both readings come from the same clock in nanoseconds, and dividing by 1e9 gives seconds.
    held = (Clock::monotonicNanos() - start) / 1e9;
    last = t[0]->locationInView(self<View>());
  }
  // Needed for becomeFirstResponder to succeed, and so for typed text to arrive here.
  bool canBecomeFirstResponder() const override { return true; }
  void insertText(const std::string& text) override { typed += text; }
  void deleteBackward() override {
    // Calling pop_back on an empty string is undefined, hence the check. It drops one byte, which
    // is the whole of the ASCII "!" that the test deletes.
    if (!typed.empty()) typed.pop_back();
  }
  std::vector<std::string> log;
  int moves = 0;
  int64_t start = 0;
  double held = 0;
  Point where, last;
  std::string typed;

 private:
  // View::make builds the object, so View needs access to the private constructor.
  friend class View;
  TouchLog() = default;
};

TEST_F(AppFixture, ScriptedTouchesAndTypingReachTheRightViews) {
  auto target = TouchLog::make(RectMake(100, 100, 100, 100));
  window_->addSubview(target);
  InputScript script(window_);
  script.tap(Point{110, 120});
  EXPECT_EQ(target->log, (std::vector<std::string>{"began1", "ended"}));
  // The location is in the view's own coordinates: (110, 120) less the view's origin of (100, 100)
  // is (10, 20).
  EXPECT_EQ(target->where, (Point{10, 20}));
  target->log.clear();
  // The single tap made before at another point doesn't count towards this one, so the first touch
  // starts again at 1.
  script.doubleTap(Point{150, 150});
  EXPECT_EQ(target->log, (std::vector<std::string>{"began1", "ended", "began2", "ended"}));
  script.longPress(Point{150, 150}, 0.8);
  // The hold may be off by up to one frame at sixty frames a second.
  EXPECT_NEAR(target->held, 0.8, 1.0 / 60);
  // A drag that leaves the view still reports to it, in its coordinates.
  script.drag(Point{110, 110}, Point{300, 400}, 5);
  // The five steps of the drag arrive as five moves, and the taps and the long press before it
  // added none.
  EXPECT_EQ(target->moves, 5);
  // The drag ends at (300, 400), which is (200, 300) from the view's origin and well outside its
  // 100 by 100 bounds.
  EXPECT_EQ(target->last, (Point{200, 300}));
  // Outside every subview: the window gets it and nothing reaches the target.
  target->log.clear();
  script.tap(Point{10, 10});
  EXPECT_TRUE(target->log.empty());
  ASSERT_TRUE(target->becomeFirstResponder());
  // The two escaped bytes are the UTF-8 form of one accented letter, followed by a plain "!" for
  // the delete key to remove.
  script.type("h\xC3\xA9!");
  script.pressDelete();
  EXPECT_EQ(target->typed, "h\xC3\xA9");  // each code point arrives whole
  target->resignFirstResponder();
  // Once the view has given up first responder, typed text no longer reaches it and the string
  // stays as it was.
  script.type("x");
  EXPECT_EQ(target->typed, "h\xC3\xA9");
}

TEST_F(AppFixture, DisplayLinkTicksSixtyTimesASecondOnTheVirtualClock) {
  int frames = 0;
  double firstStamp = 0, lastStamp = 0;
  auto link = DisplayLink::displayLinkWithHandler([&](DisplayLink& l) {
    // The counter is compared before it is raised, so the first stamp is taken on the first tick
    // alone.
    if (frames++ == 0) firstStamp = l.timestamp();
    lastStamp = l.timestamp();
  });
  link->addToMainRunLoop();
  InputScript script(window_);
  script.advance(1.0);
  // One tick either way is allowed, since the first tick need not fall exactly on the start of the
  // second.
  EXPECT_NEAR(frames, 60, 1);
  // N ticks span N - 1 intervals: 60 ticks cover 59/60 of a second, about 0.983.
  EXPECT_NEAR(lastStamp - firstStamp, (frames - 1) / 60.0, 0.002);
  link->setPaused(true);
  const int paused = frames;
  script.advance(0.5);
  EXPECT_EQ(frames, paused);
  link->setPaused(false);
  // An interval of 2 fires on every other frame, so one second brings about 30 ticks instead of
  // 60.
  link->setFrameInterval(2);
  script.advance(1.0);
  EXPECT_NEAR(frames - paused, 30, 1);
  // The handler refers to locals of this test, so the link has to be stopped for good before they
  // go out of scope. The last advance checks that it is.
  link->invalidate();
  const int done = frames;
  script.advance(0.5);
  EXPECT_EQ(frames, done);
}

// Headless (no display variables), the entry launches, runs the main loop
// until something stops it, and terminates.
class StoppingDelegate : public LoggingDelegate {
 public:
  bool application_didFinishLaunchingWithOptions(ScreenApplication& app, const Dictionary& options) override {
    // The override hides the base version, so it is called by name to keep the "launch" entry in
    // the log.
    LoggingDelegate::application_didFinishLaunchingWithOptions(app, options);
    // Queued instead of called directly, because the main loop isn't running yet during launch.
    // The block runs once the loop takes it from the queue, which is after the launch callback has
    // returned.
    DispatchQueue::mainQueue()->async([] { stopMainLoop(); });
    return true;
  }
  void applicationWillTerminate(ScreenApplication&) override { log.push_back("terminate"); }
};

TEST_F(AppFixture, EntryRunsTheMainLoopHeadlessUntilStopped) {
  const char* display = ::getenv("DISPLAY");
  // Copied at once, because the pointer from getenv may stop being valid when the variable is
  // removed.
  const std::string saved = display ? display : "";
  ::unsetenv("DISPLAY");
  const char* wayland = ::getenv("WAYLAND_DISPLAY");
  const std::string savedWayland = wayland ? wayland : "";
  ::unsetenv("WAYLAND_DISPLAY");
  auto delegate = std::make_shared<StoppingDelegate>();
  // Returns once the queued stop has run. With no such stop the call would stay in the main loop
  // and the test would hang.
  EXPECT_EQ(ApplicationMain(delegate, "test"), 0);
  EXPECT_EQ(delegate->log, (std::vector<std::string>{"launch", "active", "terminate"}));
  // The environment belongs to the whole process, so it is put back for later tests. The checks
  // above are EXPECTs, which let the function go on, so this also runs when one of them fails.
  if (!saved.empty()) ::setenv("DISPLAY", saved.c_str(), 1);
  if (!savedWayland.empty()) ::setenv("WAYLAND_DISPLAY", savedWayland.c_str(), 1);
}

}  // namespace
}  // namespace plat
