// The application object: lifecycle and state, the delegate (held weakly,
// its methods optional with empty defaults), the key window, the icon
// badge, outgoing and incoming URLs, memory warnings, the status-bar
// orientation and the keyboard. Each lifecycle step calls the delegate and
// then posts the matching notification on the default centre, as the
// screens listen for both.
//
// The platform (the main job, the SDL window or a test's input script)
// drives the lifecycle; everything runs on the main thread and its run loop.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Foundation/Value.h"
#include "Platform/UI/Responder.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/ViewController.h"

namespace plat {

class Application;
class Window;

enum class ApplicationState { Active, Inactive, Background };

class ApplicationDelegate {
 public:
  virtual ~ApplicationDelegate() = default;
  virtual bool application_didFinishLaunchingWithOptions(Application&, const Dictionary&) { return true; }
  virtual void applicationDidBecomeActive(Application&) {}
  virtual void applicationWillResignActive(Application&) {}
  virtual void applicationDidEnterBackground(Application&) {}
  virtual void applicationWillEnterForeground(Application&) {}
  virtual void applicationWillTerminate(Application&) {}
  virtual void applicationDidReceiveMemoryWarning(Application&) {}
  // A URL handed to the application from outside; true when handled.
  virtual bool application_openURL_sourceApplication(Application&, const std::string& url, const std::string& source) {
    (void)url;
    (void)source;
    return false;
  }
  virtual void application_didChangeStatusBarOrientation(Application&, InterfaceOrientation) {}
};

inline constexpr const char* kApplicationDidFinishLaunchingNotification = "ApplicationDidFinishLaunchingNotification";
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

class Application : public Responder {
 public:
  static std::shared_ptr<Application> sharedApplication();

  std::shared_ptr<ApplicationDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::weak_ptr<ApplicationDelegate>& delegate) { delegate_ = delegate; }
  ApplicationState applicationState() const { return state_; }

  std::shared_ptr<Window> keyWindow() const { return keyWindow_.lock(); }
  void setKeyWindow(const std::shared_ptr<Window>& window) { keyWindow_ = window; }

  int applicationIconBadgeNumber() const { return badge_; }
  void setApplicationIconBadgeNumber(int badge) { badge_ = badge < 0 ? 0 : badge; }
  bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
  void setIdleTimerDisabled(bool disabled) { idleTimerDisabled_ = disabled; }
  bool isStatusBarHidden() const { return statusBarHidden_; }
  void setStatusBarHidden(bool hidden) { statusBarHidden_ = hidden; }

  // Outgoing URLs go to the handler (the main job opens web links with the
  // desktop's browser); false when there is none or it refuses.
  using URLOpener = std::function<bool(const std::string& url)>;
  void setURLOpener(URLOpener opener) { opener_ = std::move(opener); }
  bool canOpenURL(const std::string& url) const;
  bool openURL(const std::string& url);
  const std::vector<std::string>& openedURLs() const { return opened_; }

  // Lifecycle, driven by the platform.
  bool finishLaunchingWithOptions(const Dictionary& options = {});
  void becomeActive();
  void resignActive();
  void enterBackground();   // resigns active first when needed
  void enterForeground();   // then becomes active
  void terminate();
  void receiveMemoryWarning();
  bool handleOpenURL(const std::string& url, const std::string& sourceApplication);

  InterfaceOrientation statusBarOrientation() const { return orientation_; }
  // Rotates the key window's root controller when it supports the new
  // orientation; the window's bounds swap for landscape.
  void setStatusBarOrientation(InterfaceOrientation orientation);

  bool isKeyboardVisible() const { return keyboardVisible_; }
  Rect keyboardFrame() const;
  void showKeyboard();
  void hideKeyboard();

  // Forgets state between tests (delegate, windows, badge, URLs).
  void resetForTesting();

 protected:
  Application() = default;

 private:
  void post(const char* name, Dictionary userInfo = {});
  void postKeyboard(const char* will, const char* did, Rect begin, Rect end);

  std::weak_ptr<ApplicationDelegate> delegate_;
  std::weak_ptr<Window> keyWindow_;
  ApplicationState state_ = ApplicationState::Inactive;
  int badge_ = 0;
  bool idleTimerDisabled_ = false;
  bool statusBarHidden_ = false;
  URLOpener opener_;
  std::vector<std::string> opened_;
  InterfaceOrientation orientation_ = InterfaceOrientation::Portrait;
  bool keyboardVisible_ = false;
};

}  // namespace plat
