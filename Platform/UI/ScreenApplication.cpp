/*
 * Connects the application to its delegate, its view controllers and the notification center.
 * Lifecycle steps, rotations and keyboard changes end in notifications posted with the application
 * as their object, after the delegate, where it has a part, has been called. Orientation and
 * keyboard flags are kept here, and keyboardFrame derives the keyboard's rectangle from them
 * whenever it is asked. The class registers its own maker during static initialization, because
 * the shared application must be created as this type from the start.
 */
#include "Platform/UI/ScreenApplication.h"

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/Timer.h"
#include "Platform/Foundation/URL.h"
#include "Platform/UI/Window.h"

namespace plat {

// The order is x, y, width, height, which rectFromValue relies on to read the rectangle back.
Value valueWithRect(Rect r) {
  return Value(Array{Value(static_cast<double>(r.minX())), Value(static_cast<double>(r.minY())),
                     Value(static_cast<double>(r.size.width)), Value(static_cast<double>(r.size.height))});
}

// Anything but an array of exactly four elements gives a default Rect.
Rect rectFromValue(const Value& v) {
  const Array* a = v.arrayIf();
  if (!a || a->size() != 4) return Rect{};
  return Rect::make(static_cast<float>((*a)[0].doubleValue()), static_cast<float>((*a)[1].doubleValue()),
                    static_cast<float>((*a)[2].doubleValue()), static_cast<float>((*a)[3].doubleValue()));
}

// Set while the process starts, so that the first to ask for the
// application, the model or the screens, gets this one.
const bool ScreenApplication::madeAsTheSharedOne_ = setSharedApplicationMaker(&ScreenApplication::make);

std::shared_ptr<Application> ScreenApplication::make() {
  return std::shared_ptr<ScreenApplication>(new ScreenApplication());
}

// The cast gives null when the shared object is not a ScreenApplication, and the process then
// stops.
std::shared_ptr<ScreenApplication> ScreenApplication::sharedApplication() {
  auto app = std::dynamic_pointer_cast<ScreenApplication>(sharedApplicationPointer());
  if (!app) {
    // Only if something asked for the plain application before this layer's
    // static initializer ran: two objects would mean two states.
    std::fprintf(stderr, "the application was made before the screens' layer could extend it (%d)\n",
                 madeAsTheSharedOne_ ? 1 : 0);
    std::abort();
  }
  return app;
}

void ScreenApplication::post(const char* name, Dictionary userInfo) {
  NotificationCenter::defaultCenter()->postNotificationName_object_userInfo(name, shared_from_this(),
                                                                            std::move(userInfo));
}

// Needs an opener and a URL with a scheme. The canOpen_ check is optional: without one, the scheme
// alone decides.
bool ScreenApplication::canOpenURL(const std::string& url) const {
  const URL parsed = URL::URLWithString(url);
  return opener_ && !parsed.scheme().empty() && (!canOpen_ || canOpen_(url));
}

bool ScreenApplication::openURL(const std::string& url) {
  if (!canOpenURL(url)) return false;
  // Recorded before the opener runs, so a URL for which the opener returns false is in the list
  // too.
  opened_.push_back(url);
  return opener_(url);
}

// The delegate finishes its setup before observers hear of the launch, and only then does the
// application become active. A false from the delegate is returned to the caller but does not stop
// the other steps; with no delegate the result is true.
bool ScreenApplication::finishLaunchingWithOptions(const Dictionary& options) {
  bool ok = true;
  if (auto d = delegate()) ok = d->application_didFinishLaunchingWithOptions(*this, options);
  post(kApplicationDidFinishLaunchingNotification);
  becomeActive();
  return ok;
}

namespace {
// Warns each controller before its children; a window without a root controller ends the walk at
// once.
void warnControllers(const std::shared_ptr<ViewController>& c) {
  if (!c) return;
  c->didReceiveMemoryWarning();
  for (const auto& child : c->childViewControllers()) warnControllers(child);
}
}  // namespace

// The base class handles the token first, so the delegate is called once that is done.
void ScreenApplication::didRegisterForRemoteNotificationsWithDeviceToken(const std::vector<uint8_t>& token) {
  Application::didRegisterForRemoteNotificationsWithDeviceToken(token);
  if (auto d = delegate()) d->application_didRegisterForRemoteNotificationsWithDeviceToken(*this, token);
}

void ScreenApplication::didFailToRegisterForRemoteNotificationsWithError(const std::string& error) {
  Application::didFailToRegisterForRemoteNotificationsWithError(error);
  if (auto d = delegate()) d->application_didFailToRegisterForRemoteNotificationsWithError(*this, error);
}

// Without a delegate the payload is dropped.
void ScreenApplication::receiveRemoteNotification(const Dictionary& payload) {
  if (auto d = delegate()) d->application_didReceiveRemoteNotification(*this, payload);
}

// In each case the delegate is called before the notification is posted, so observers see whatever
// the delegate has already changed.
void ScreenApplication::lifecycleStepDidHappen(LifecycleStep step) {
  auto d = delegate();
  switch (step) {
    case LifecycleStep::DidBecomeActive:
      if (d) d->applicationDidBecomeActive(*this);
      post(kApplicationDidBecomeActiveNotification);
      break;
    case LifecycleStep::WillResignActive:
      if (d) d->applicationWillResignActive(*this);
      post(kApplicationWillResignActiveNotification);
      break;
    case LifecycleStep::DidEnterBackground:
      if (d) d->applicationDidEnterBackground(*this);
      post(kApplicationDidEnterBackgroundNotification);
      break;
    case LifecycleStep::WillEnterForeground:
      if (d) d->applicationWillEnterForeground(*this);
      post(kApplicationWillEnterForegroundNotification);
      break;
    case LifecycleStep::WillTerminate:
      if (d) d->applicationWillTerminate(*this);
      post(kApplicationWillTerminateNotification);
      break;
    case LifecycleStep::DidReceiveMemoryWarning:
      if (d) d->applicationDidReceiveMemoryWarning(*this);
      // Controllers are warned between the delegate and the observers, from the key window's root
      // downwards.
      if (auto w = keyWindow()) warnControllers(w->rootViewController());
      post(kApplicationDidReceiveMemoryWarningNotification);
      break;
  }
}

// With no delegate the answer is false, meaning the URL was not handled.
bool ScreenApplication::handleOpenURL(const std::string& url, const std::string& sourceApplication) {
  auto d = delegate();
  return d && d->application_openURL_sourceApplication(*this, url, sourceApplication);
}

namespace {
// Gives the single bit to test against a controller's supportedInterfaceOrientations. A value
// outside the enum gives 0, which matches no mask.
unsigned maskFor(InterfaceOrientation o) {
  switch (o) {
    case InterfaceOrientation::Portrait: return kOrientationMaskPortrait;
    case InterfaceOrientation::PortraitUpsideDown: return kOrientationMaskPortraitUpsideDown;
    case InterfaceOrientation::LandscapeLeft: return kOrientationMaskLandscapeLeft;
    case InterfaceOrientation::LandscapeRight: return kOrientationMaskLandscapeRight;
  }
  return 0;
}
bool isLandscape(InterfaceOrientation o) {
  return o == InterfaceOrientation::LandscapeLeft || o == InterfaceOrientation::LandscapeRight;
}
// Told to the controllers as the length of the turn; setStatusBarOrientation itself does not wait
// for it.
constexpr double kRotationSeconds = 0.3;
// The controllers of a window's tree, each before its children and what it presents.
void collectControllers(const std::shared_ptr<ViewController>& controller,
                        std::vector<std::shared_ptr<ViewController>>& out) {
  if (!controller) return;
  out.push_back(controller);
  for (const auto& child : controller->childViewControllers()) collectControllers(child, out);
  // A presented controller is followed only from the one that presents it, so another controller
  // that also reports it does not list it twice.
  if (auto presented = controller->presentedViewController(); presented && presented->presentingViewController() == controller)
    collectControllers(presented, out);
}
}  // namespace

// Runs the whole rotation within one call: the controllers' "will" calls, the new orientation and
// bounds, the "will animate" calls, layout, the "did" calls, then the delegate and observers.
// Asking for the current orientation does nothing.
void ScreenApplication::setStatusBarOrientation(InterfaceOrientation orientation) {
  if (orientation == orientation_) return;
  auto window = keyWindow();
  auto root = window ? window->rootViewController() : nullptr;
  // Only the root controller can refuse, and it does so before anything has changed. Without a
  // window or a root there is nobody to ask and the turn goes ahead.
  if (root && !(root->supportedInterfaceOrientations() & maskFor(orientation))) return;
  const InterfaceOrientation old = orientation_;
  // Collected once and held strongly, so the same controllers get all three calls even if one of
  // them alters the tree on the way.
  std::vector<std::shared_ptr<ViewController>> tree;
  collectControllers(root, tree);
  for (const auto& c : tree) c->willRotateToInterfaceOrientation_duration(orientation, kRotationSeconds);
  // Set after the "will rotate" calls, which therefore still see the old orientation, and before
  // the later ones, which see the new one.
  orientation_ = orientation;
  if (window) {
    // The window keeps the screen's portrait frame; its bounds turn so that
    // the tree is laid out for the new width.
    const Rect screen = Screen::mainScreen()->bounds();
    // A 320 by 568 screen gives bounds of 568 by 320 in landscape.
    const Size s = isLandscape(orientation) ? Size{screen.size.height, screen.size.width} : screen.size;
    window->setBounds(Rect::make(0, 0, s.width, s.height));
  }
  // The bounds have turned but layout has not been forced yet, so what the controllers change here
  // is taken up by the layoutIfNeeded that follows.
  for (const auto& c : tree) c->willAnimateRotationToInterfaceOrientation_duration(orientation, kRotationSeconds);
  if (window) window->layoutIfNeeded();
  for (const auto& c : tree) c->didRotateFromInterfaceOrientation(old);
  if (auto d = delegate()) d->application_didChangeStatusBarOrientation(*this, orientation);
  // The notification carries the old orientation; observers can get the new one from the
  // application.
  post(kApplicationDidChangeStatusBarOrientationNotification,
       Dictionary{{"StatusBarOrientationUserInfoKey", Value(static_cast<int>(old))}});
}

// A hidden keyboard keeps its size but sits just below the bottom edge. In landscape on a 320 by
// 568 screen it is 568 wide and 162 high, at y = 158 when shown and y = 320 when hidden. With a
// hardware keyboard the height is 0 and both places are the bottom edge.
Rect ScreenApplication::keyboardFrame() const {
  const Rect screen = Screen::mainScreen()->bounds();
  const Size s = isLandscape(orientation_) ? Size{screen.size.height, screen.size.width} : screen.size;
  // A hardware keyboard takes no room on the screen.
  const float h = hardwareKeyboard_ ? 0 : isLandscape(orientation_) ? 162 : kKeyboardHeightPortrait;
  return keyboardVisible_ ? Rect::make(0, s.height - h, s.width, h) : Rect::make(0, s.height, s.width, h);
}

// Both notifications carry the same info, so the frames in the later one are those from the time
// of this call.
void ScreenApplication::postKeyboard(const char* will, const char* did, Rect begin, Rect end) {
  Dictionary info{{kKeyboardFrameBeginUserInfoKey, valueWithRect(begin)},
                  {kKeyboardFrameEndUserInfoKey, valueWithRect(end)},
                  {kKeyboardAnimationDurationUserInfoKey, Value(kKeyboardAnimationDuration)},
                  {kKeyboardAnimationCurveUserInfoKey, Value(7)}};
  post(will, info);
  // The "did" notification follows once the keyboard's animation would have
  // ended, on the main run loop's clock (virtual in tests).
  std::weak_ptr<ScreenApplication> weak = weakSelf<ScreenApplication>();
  // Copied into a string because the timer's block runs after this call has returned.
  std::string didName = did;
  auto timer = Timer::timerWithTimeInterval_repeats_block(kKeyboardAnimationDuration, false,
                                                          [weak, didName, info](const std::shared_ptr<Timer>&) {
                                                            // The block holds the application weakly, so if it
                                                            // is gone by then nothing is posted.
                                                            if (auto self = weak.lock()) self->post(didName.c_str(), info);
                                                          });
  RunLoop::mainRunLoop()->addTimer_forMode(timer, RunLoop::kDefaultMode);
}

// The begin frame must be read before the flag changes, since keyboardFrame depends on it. Showing
// a visible keyboard posts nothing.
void ScreenApplication::showKeyboard() {
  if (keyboardVisible_) return;
  const Rect begin = keyboardFrame();
  keyboardVisible_ = true;
  postKeyboard(kKeyboardWillShowNotification, kKeyboardDidShowNotification, begin, keyboardFrame());
}

// The reverse of showKeyboard: the begin frame is the shown one and the end frame lies below the
// screen.
void ScreenApplication::hideKeyboard() {
  if (!keyboardVisible_) return;
  const Rect begin = keyboardFrame();
  keyboardVisible_ = false;
  postKeyboard(kKeyboardWillHideNotification, kKeyboardDidHideNotification, begin, keyboardFrame());
}

// Fields are set directly instead of through setStatusBarOrientation or hideKeyboard, so putting
// the orientation and keyboard back sends no rotation calls or keyboard notifications.
void ScreenApplication::resetForTesting() {
  delegate_.reset();
  keyWindow_.reset();
  resetLifecycleForTesting(ApplicationState::Inactive);
  statusBarHidden_ = false;
  opener_ = nullptr;
  canOpen_ = nullptr;
  opened_.clear();
  orientation_ = InterfaceOrientation::Portrait;
  keyboardVisible_ = false;
  hardwareKeyboard_ = false;
}

}  // namespace plat
