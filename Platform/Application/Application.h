// The application as the model sees it: its state (active, inactive,
// background) and the lifecycle notifications that go with each change, the
// icon badge, local notifications, the idle-timer switch, registration for
// remote notifications (answered later with a device token or an error), and
// the facts of the bundle, the device and the screen.
//
// One object per process (sharedApplication), owned by the main queue:
// every call and every observer message is on the main queue. The screens'
// layer extends it (ScreenApplication in Platform/UI: the delegate, the key
// window, notifications on the default centre); linked in, that subclass is
// the process's one object, so the model and the screens see one state. What the
// system would do is done by a backend: the Linux backend answers a
// registration with a device token of its own, kept in a file so that it
// stays the same across runs; ScriptedApplicationBackend lets tests decide
// every answer and drive the state.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat {

enum class ApplicationState : int32_t { Active = 0, Inactive = 1, Background = 2 };

// Remote-notification kinds, as bits.
enum : int32_t {
  kRemoteNotificationTypeBadge = 1,
  kRemoteNotificationTypeSound = 2,
  kRemoteNotificationTypeAlert = 4,
};

struct LocalNotification {
  std::string alertBody;
  int64_t fireDateMicros = 0;
};

struct ScreenGeometry {
  double width = 0;
  double height = 0;
  double scale = 1;
};

// Lifecycle messages, on the main queue. Empty bodies: observers pick.
class ApplicationObserver {
 public:
  virtual ~ApplicationObserver() = default;
  virtual void applicationDidBecomeActive() {}
  virtual void applicationWillResignActive() {}
  virtual void applicationDidEnterBackground() {}
  virtual void applicationWillEnterForeground() {}
  virtual void applicationWillTerminate() {}
  virtual void applicationDidReceiveMemoryWarning() {}
  virtual void applicationDidRegisterForRemoteNotificationsWithDeviceToken(const std::vector<uint8_t>& /*token*/) {}
  virtual void applicationDidFailToRegisterForRemoteNotificationsWithError(const std::string& /*error*/) {}
};

class Application;

// What the system does on the application's behalf.
class ApplicationBackend {
 public:
  virtual ~ApplicationBackend() = default;
  // Must answer later, through the application's didRegister/didFail calls.
  virtual void registerForRemoteNotifications(Application& application, int32_t types) = 0;
  virtual void setIdleTimerDisabled(bool disabled) = 0;
  virtual std::string bundleIdentifier() = 0;
  virtual std::string bundleVersion() = 0;
  virtual std::string deviceModel() = 0;
  virtual std::string systemVersion() = 0;
  virtual ScreenGeometry screen() = 0;
};

class Application {
 public:
  virtual ~Application() = default;
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  static Application& sharedApplication();
  // Replaces the backend (null: the Linux one again) and resets the state to
  // active with no badge, notifications or observers left. For tests.
  static void setBackendForTesting(std::shared_ptr<ApplicationBackend> backend);

  ApplicationState applicationState() const { return state_; }

  void addObserver(const std::shared_ptr<ApplicationObserver>& observer);
  void removeObserver(const std::shared_ptr<ApplicationObserver>& observer);

  int64_t applicationIconBadgeNumber() const { return badgeNumber_; }
  // A badge counts something: below zero it shows none.
  void setApplicationIconBadgeNumber(int64_t number) { badgeNumber_ = number < 0 ? 0 : number; }

  void scheduleLocalNotification(const LocalNotification& notification);
  void cancelAllLocalNotifications() { localNotifications_.clear(); }
  const std::vector<LocalNotification>& scheduledLocalNotifications() const { return localNotifications_; }

  bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
  void setIdleTimerDisabled(bool disabled);

  void registerForRemoteNotificationTypes(int32_t types);
  int32_t requestedRemoteNotificationTypes() const { return requestedTypes_; }

  std::string bundleIdentifier();
  std::string bundleVersion();
  std::string deviceModel();
  std::string systemVersion();
  ScreenGeometry screen();

  // The system's side (backends and the shell's main loop): state changes
  // send the lifecycle messages a phone sends for the same step, in its order.
  void becomeActive();
  void resignActive();
  void enterBackground();   // from active: resign first
  void enterForeground();   // background to inactive, then active
  void terminate();
  void receiveMemoryWarning();
  // Virtual: the screens' application also tells its delegate.
  virtual void didRegisterForRemoteNotificationsWithDeviceToken(const std::vector<uint8_t>& token);
  virtual void didFailToRegisterForRemoteNotificationsWithError(const std::string& error);

 protected:
  // The steps a subclass hears of, each after the observers were told.
  enum class LifecycleStep {
    DidBecomeActive,
    WillResignActive,
    DidEnterBackground,
    WillEnterForeground,
    WillTerminate,
    DidReceiveMemoryWarning,
  };

  explicit Application(ApplicationState initialState = ApplicationState::Active);

  // How sharedApplication() makes the one object when it is first asked for.
  // The screens' layer sets its subclass's maker while the process starts
  // (a static initializer); false once the object exists, when it is too late.
  using Maker = std::shared_ptr<Application> (*)();
  static bool setSharedApplicationMaker(Maker maker);
  // The one object as its owner holds it (a subclass hands out itself).
  static std::shared_ptr<Application> sharedApplicationPointer();

  virtual void lifecycleStepDidHappen(LifecycleStep) {}

  // Back to `state` with no badge, idle-timer switch or notifications.
  void resetLifecycleForTesting(ApplicationState state);

 private:
  template <class Fn>
  void tell(LifecycleStep step, Fn fn);

  std::shared_ptr<ApplicationBackend> backend_;
  ApplicationState state_;
  int64_t badgeNumber_ = 0;
  std::vector<LocalNotification> localNotifications_;
  bool idleTimerDisabled_ = false;
  int32_t requestedTypes_ = 0;
  std::vector<std::weak_ptr<ApplicationObserver>> observers_;
};

// The Linux backend: registration answers on the main queue with 32 random
// bytes kept in `tokenFile` (made on first use, mode 0600); facts from
// uname and the environment (RELLIX_BUNDLE_ID, RELLIX_BUNDLE_VERSION,
// RELLIX_SCREEN as WIDTHxHEIGHT@SCALE).
class LinuxApplicationBackend : public ApplicationBackend {
 public:
  explicit LinuxApplicationBackend(std::string tokenFile);
  void registerForRemoteNotifications(Application& application, int32_t types) override;
  void setIdleTimerDisabled(bool) override {}
  std::string bundleIdentifier() override;
  std::string bundleVersion() override;
  std::string deviceModel() override;
  std::string systemVersion() override;
  ScreenGeometry screen() override;

 private:
  std::string tokenFile_;
};

// The test double: registrations wait until the test answers them.
class ScriptedApplicationBackend : public ApplicationBackend {
 public:
  void registerForRemoteNotifications(Application&, int32_t types) override {
    ++registrationRequests;
    lastRequestedTypes = types;
  }
  void setIdleTimerDisabled(bool disabled) override { idleTimerDisabled = disabled; }
  std::string bundleIdentifier() override { return bundleId; }
  std::string bundleVersion() override { return version; }
  std::string deviceModel() override { return model; }
  std::string systemVersion() override { return system; }
  ScreenGeometry screen() override { return geometry; }

  int registrationRequests = 0;
  int32_t lastRequestedTypes = 0;
  bool idleTimerDisabled = false;
  std::string bundleId = "com.example.rellix";
  std::string version = "2.1";
  std::string model = "TestPhone";
  std::string system = "1.0";
  ScreenGeometry geometry{320, 568, 2};
};

}  // namespace plat
