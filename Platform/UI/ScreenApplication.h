// The application as the screens see it: the one application object of
// Platform/Application (state, lifecycle, observers, badge, idle timer),
// extended with the delegate (held weakly, its methods optional with empty
// defaults), the key window, launching, outgoing and incoming URLs, the
// status-bar orientation and the keyboard. Each lifecycle step tells the
// application's observers, calls the delegate and then posts the matching
// notification on the default centre, as the screens listen for both.
// Linked in, this is the process's one application: sharedApplication() of
// either type gives the same object.
//
// The platform (the main job, the SDL window or a test's input script)
// drives the lifecycle; everything runs on the main thread and its run loop.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Application/Application.h"
#include "Platform/Foundation/Value.h"
#include "Platform/UI/Responder.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/ViewController.h"

namespace plat {

class ScreenApplication;
class Window;

class ApplicationDelegate {
 public:
  virtual ~ApplicationDelegate() = default;
  virtual bool application_didFinishLaunchingWithOptions(ScreenApplication&, const Dictionary&) { return true; }
  virtual void applicationDidBecomeActive(ScreenApplication&) {}
  virtual void applicationWillResignActive(ScreenApplication&) {}
  virtual void applicationDidEnterBackground(ScreenApplication&) {}
  virtual void applicationWillEnterForeground(ScreenApplication&) {}
  virtual void applicationWillTerminate(ScreenApplication&) {}
  virtual void applicationDidReceiveMemoryWarning(ScreenApplication&) {}
  // A URL handed to the application from outside; true when handled.
  virtual bool application_openURL_sourceApplication(ScreenApplication&, const std::string& url, const std::string& source) {
    (void)url;
    (void)source;
    return false;
  }
  virtual void application_didChangeStatusBarOrientation(ScreenApplication&, InterfaceOrientation) {}
  // The push service's answers to the registration, and a push payload
  // that arrived while the application runs.
  virtual void application_didRegisterForRemoteNotificationsWithDeviceToken(ScreenApplication&,
                                                                            const std::vector<uint8_t>& /*token*/) {}
  virtual void application_didFailToRegisterForRemoteNotificationsWithError(ScreenApplication&,
                                                                            const std::string& /*error*/) {}
  virtual void application_didReceiveRemoteNotification(ScreenApplication&, const Dictionary& /*payload*/) {}
};

inline constexpr const char* kApplicationDidFinishLaunchingNotification = "ApplicationDidFinishLaunchingNotification";
// The launch options' key of the push payload that launched the application.
inline constexpr const char* kApplicationLaunchOptionsRemoteNotificationKey =
    "UIApplicationLaunchOptionsRemoteNotificationKey";
inline constexpr const char* kApplicationDidBecomeActiveNotification = "ApplicationDidBecomeActiveNotification";
inline constexpr const char* kApplicationWillResignActiveNotification = "ApplicationWillResignActiveNotification";
inline constexpr const char* kApplicationDidEnterBackgroundNotification = "ApplicationDidEnterBackgroundNotification";
inline constexpr const char* kApplicationWillEnterForegroundNotification = "ApplicationWillEnterForegroundNotification";
inline constexpr const char* kApplicationWillTerminateNotification = "ApplicationWillTerminateNotification";
inline constexpr const char* kApplicationDidReceiveMemoryWarningNotification =
    "ApplicationDidReceiveMemoryWarningNotification";
inline constexpr const char* kApplicationDidChangeStatusBarOrientationNotification =
    "ApplicationDidChangeStatusBarOrientationNotification";
inline constexpr const char* kKeyboardWillShowNotification = "KeyboardWillShowNotification";
inline constexpr const char* kKeyboardDidShowNotification = "KeyboardDidShowNotification";
inline constexpr const char* kKeyboardWillHideNotification = "KeyboardWillHideNotification";
inline constexpr const char* kKeyboardDidHideNotification = "KeyboardDidHideNotification";
// userInfo keys of the keyboard notifications: frames as arrays of four
// numbers (x, y, width, height) in screen points, the duration in seconds.
inline constexpr const char* kKeyboardFrameBeginUserInfoKey = "KeyboardFrameBeginUserInfoKey";
inline constexpr const char* kKeyboardFrameEndUserInfoKey = "KeyboardFrameEndUserInfoKey";
inline constexpr const char* kKeyboardAnimationDurationUserInfoKey = "KeyboardAnimationDurationUserInfoKey";
inline constexpr const char* kKeyboardAnimationCurveUserInfoKey = "KeyboardAnimationCurveUserInfoKey";
// The height of the on-screen keyboard in portrait, and its animation.
inline constexpr float kKeyboardHeightPortrait = 216;
inline constexpr double kKeyboardAnimationDuration = 0.25;

Value valueWithRect(Rect rect);
Rect rectFromValue(const Value& value);

class ScreenApplication : public Application, public Responder {
 public:
  static std::shared_ptr<ScreenApplication> sharedApplication();

  std::shared_ptr<ApplicationDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::weak_ptr<ApplicationDelegate>& delegate) { delegate_ = delegate; }

  std::shared_ptr<Window> keyWindow() const { return keyWindow_.lock(); }
  void setKeyWindow(const std::shared_ptr<Window>& window) { keyWindow_ = window; }

  bool isStatusBarHidden() const { return statusBarHidden_; }
  void setStatusBarHidden(bool hidden) { statusBarHidden_ = hidden; }

  // Outgoing URLs go to the handler (the main job opens web links with the
  // desktop's browser); false when there is none or it refuses.
  using URLOpener = std::function<bool(const std::string& url)>;
  void setURLOpener(URLOpener opener) { opener_ = std::move(opener); }
  // Whether some application takes a URL (without one: any URL with a scheme).
  void setURLCanOpen(URLOpener canOpen) { canOpen_ = std::move(canOpen); }
  bool canOpenURL(const std::string& url) const;
  bool openURL(const std::string& url);
  const std::vector<std::string>& openedURLs() const { return opened_; }

  // Launching, driven by the platform, then the application's own steps
  // (becomeActive, enterBackground, ...).
  bool finishLaunchingWithOptions(const Dictionary& options = {});
  bool handleOpenURL(const std::string& url, const std::string& sourceApplication);
  // The push service's side: the observers hear of the registration first,
  // then the delegate; a payload goes to the delegate.
  void didRegisterForRemoteNotificationsWithDeviceToken(const std::vector<uint8_t>& token) override;
  void didFailToRegisterForRemoteNotificationsWithError(const std::string& error) override;
  void receiveRemoteNotification(const Dictionary& payload);

  InterfaceOrientation statusBarOrientation() const { return orientation_; }
  // Rotates the key window's root controller when it supports the new
  // orientation; the window's bounds swap for landscape.
  void setStatusBarOrientation(InterfaceOrientation orientation);

  bool isKeyboardVisible() const { return keyboardVisible_; }
  Rect keyboardFrame() const;
  void showKeyboard();
  void hideKeyboard();
  // With a hardware keyboard (the desktop window's) the keyboard frame has
  // no height, so no page gives up room for an on-screen one.
  bool hasHardwareKeyboard() const { return hardwareKeyboard_; }
  void setHasHardwareKeyboard(bool attached) { hardwareKeyboard_ = attached; }

  // Forgets state between tests (delegate, windows, badge, URLs); back to
  // inactive, not yet launched.
  void resetForTesting();

 protected:
  ScreenApplication() : Application(ApplicationState::Inactive) {}
  void lifecycleStepDidHappen(LifecycleStep step) override;

 private:
  static std::shared_ptr<Application> make();
  static const bool madeAsTheSharedOne_;

  void post(const char* name, Dictionary userInfo = {});
  void postKeyboard(const char* will, const char* did, Rect begin, Rect end);

  std::weak_ptr<ApplicationDelegate> delegate_;
  std::weak_ptr<Window> keyWindow_;
  bool statusBarHidden_ = false;
  URLOpener opener_;
  URLOpener canOpen_;
  std::vector<std::string> opened_;
  InterfaceOrientation orientation_ = InterfaceOrientation::Portrait;
  bool keyboardVisible_ = false;
  bool hardwareKeyboard_ = false;
};

}  // namespace plat
