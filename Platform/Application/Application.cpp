#include "Platform/Application/Application.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>

#include "Platform/Dispatch/Queue.h"

namespace plat {

namespace {

std::string defaultTokenFile() {
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/.rellix-device-token";
}

std::string envOr(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

}  // namespace

namespace {

struct SharedSlot {
  std::mutex lock;
  std::shared_ptr<Application> (*maker)() = nullptr;
  std::shared_ptr<Application> application;  // lives as long as the process
};

SharedSlot& sharedSlot() {
  static SharedSlot* slot = new SharedSlot();  // never destroyed: asked for until exit
  return *slot;
}

}  // namespace

std::shared_ptr<Application> Application::sharedApplicationPointer() {
  SharedSlot& slot = sharedSlot();
  std::lock_guard<std::mutex> hold(slot.lock);
  if (!slot.application) {
    slot.application = slot.maker ? slot.maker() : std::shared_ptr<Application>(new Application());
  }
  return slot.application;
}

Application& Application::sharedApplication() { return *sharedApplicationPointer(); }

bool Application::setSharedApplicationMaker(Maker maker) {
  SharedSlot& slot = sharedSlot();
  std::lock_guard<std::mutex> hold(slot.lock);
  if (slot.application) return false;
  slot.maker = maker;
  return true;
}

Application::Application(ApplicationState initialState)
    : backend_(std::make_shared<LinuxApplicationBackend>(defaultTokenFile())), state_(initialState) {}

void Application::setBackendForTesting(std::shared_ptr<ApplicationBackend> backend) {
  Application& app = sharedApplication();
  app.backend_ = backend ? std::move(backend) : std::make_shared<LinuxApplicationBackend>(defaultTokenFile());
  app.resetLifecycleForTesting(ApplicationState::Active);
  app.requestedTypes_ = 0;
  app.observers_.clear();
}

void Application::resetLifecycleForTesting(ApplicationState state) {
  state_ = state;
  badgeNumber_ = 0;
  localNotifications_.clear();
  idleTimerDisabled_ = false;
}

void Application::addObserver(const std::shared_ptr<ApplicationObserver>& observer) {
  observers_.push_back(observer);
}

void Application::removeObserver(const std::shared_ptr<ApplicationObserver>& observer) {
  observers_.erase(std::remove_if(observers_.begin(), observers_.end(),
                                  [&](const std::weak_ptr<ApplicationObserver>& entry) {
                                    auto live = entry.lock();
                                    return !live || live == observer;
                                  }),
                   observers_.end());
}

template <class Fn>
void Application::tell(LifecycleStep step, Fn fn) {
  // A copy: an observer may remove itself while it is told.
  const auto observers = observers_;
  for (const auto& entry : observers) {
    if (auto observer = entry.lock()) fn(*observer);
  }
  lifecycleStepDidHappen(step);
}

void Application::scheduleLocalNotification(const LocalNotification& notification) {
  localNotifications_.push_back(notification);
}

void Application::setIdleTimerDisabled(bool disabled) {
  idleTimerDisabled_ = disabled;
  backend_->setIdleTimerDisabled(disabled);
}

void Application::registerForRemoteNotificationTypes(int32_t types) {
  requestedTypes_ = types;
  backend_->registerForRemoteNotifications(*this, types);
}

std::string Application::bundleIdentifier() { return backend_->bundleIdentifier(); }
std::string Application::bundleVersion() { return backend_->bundleVersion(); }
std::string Application::deviceModel() { return backend_->deviceModel(); }
std::string Application::systemVersion() { return backend_->systemVersion(); }
ScreenGeometry Application::screen() { return backend_->screen(); }

void Application::becomeActive() {
  if (state_ == ApplicationState::Active) return;
  state_ = ApplicationState::Active;
  tell(LifecycleStep::DidBecomeActive, [](ApplicationObserver& o) { o.applicationDidBecomeActive(); });
}

void Application::resignActive() {
  if (state_ != ApplicationState::Active) return;
  state_ = ApplicationState::Inactive;
  tell(LifecycleStep::WillResignActive, [](ApplicationObserver& o) { o.applicationWillResignActive(); });
}

void Application::enterBackground() {
  if (state_ == ApplicationState::Background) return;
  resignActive();
  state_ = ApplicationState::Background;
  tell(LifecycleStep::DidEnterBackground, [](ApplicationObserver& o) { o.applicationDidEnterBackground(); });
}

void Application::enterForeground() {
  if (state_ != ApplicationState::Background) return;
  tell(LifecycleStep::WillEnterForeground, [](ApplicationObserver& o) { o.applicationWillEnterForeground(); });
  state_ = ApplicationState::Inactive;
  becomeActive();
}

void Application::terminate() {
  tell(LifecycleStep::WillTerminate, [](ApplicationObserver& o) { o.applicationWillTerminate(); });
}

void Application::receiveMemoryWarning() {
  tell(LifecycleStep::DidReceiveMemoryWarning, [](ApplicationObserver& o) { o.applicationDidReceiveMemoryWarning(); });
}

void Application::didRegisterForRemoteNotificationsWithDeviceToken(const std::vector<uint8_t>& token) {
  const auto observers = observers_;
  for (const auto& entry : observers) {
    if (auto observer = entry.lock()) observer->applicationDidRegisterForRemoteNotificationsWithDeviceToken(token);
  }
}

void Application::didFailToRegisterForRemoteNotificationsWithError(const std::string& error) {
  const auto observers = observers_;
  for (const auto& entry : observers) {
    if (auto observer = entry.lock()) observer->applicationDidFailToRegisterForRemoteNotificationsWithError(error);
  }
}

LinuxApplicationBackend::LinuxApplicationBackend(std::string tokenFile) : tokenFile_(std::move(tokenFile)) {}

void LinuxApplicationBackend::registerForRemoteNotifications(Application& application, int32_t) {
  std::vector<uint8_t> token(32);
  std::string error;
  std::ifstream in(tokenFile_, std::ios::binary);
  if (in && in.read(reinterpret_cast<char*>(token.data()), static_cast<std::streamsize>(token.size()))) {
    // The kept token.
  } else {
    std::random_device random;
    for (auto& byte : token) byte = static_cast<uint8_t>(random());
    const std::string temporary = tokenFile_ + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const bool written = fd >= 0 && ::write(fd, token.data(), token.size()) == static_cast<ssize_t>(token.size());
    if (fd >= 0) ::close(fd);
    if (!written || std::rename(temporary.c_str(), tokenFile_.c_str()) != 0) {
      ::unlink(temporary.c_str());
      error = "cannot keep the device token in " + tokenFile_;
    }
  }
  // Answered later, as the system answers.
  Application* app = &application;
  DispatchQueue::mainQueue()->async([app, token, error] {
    if (error.empty()) {
      app->didRegisterForRemoteNotificationsWithDeviceToken(token);
    } else {
      app->didFailToRegisterForRemoteNotificationsWithError(error);
    }
  });
}

std::string LinuxApplicationBackend::bundleIdentifier() { return envOr("RELLIX_BUNDLE_ID", "com.kavora.rellix"); }
std::string LinuxApplicationBackend::bundleVersion() { return envOr("RELLIX_BUNDLE_VERSION", RELLIX_VERSION); }

std::string LinuxApplicationBackend::deviceModel() {
  utsname name{};
  return ::uname(&name) == 0 ? name.machine : "unknown";
}

std::string LinuxApplicationBackend::systemVersion() {
  utsname name{};
  return ::uname(&name) == 0 ? std::string(name.sysname) + " " + name.release : "unknown";
}

ScreenGeometry LinuxApplicationBackend::screen() {
  ScreenGeometry geometry{320, 568, 2};
  const char* spec = std::getenv("RELLIX_SCREEN");
  double width = 0, height = 0, scale = 1;
  if (spec && std::sscanf(spec, "%lfx%lf@%lf", &width, &height, &scale) >= 2 && width > 0 && height > 0) {
    geometry = {width, height, scale > 0 ? scale : 1};
  }
  return geometry;
}

}  // namespace plat
