/*
 * Runs a crash reporter behind a serial queue and decides when stored reports are uploaded.
 * Starting creates the reporter from a copy of the configuration; later operations are posted as
 * blocks that hold a shared pointer, so the controller outlives them. Enabling uploads begins a
 * chain of passes: each looks for a stored report, works out the remaining delay, and then either
 * schedules another pass or uploads one report. A generation counter turns passes scheduled before
 * a stop or a change of consent into no-ops. The derived class supplies a default interval, the
 * upload URL and a shared instance.
 */
#include "CrashReporter/TarnwickController.h"

#include <unistd.h>

#include "Common/Source/KRCBundleUtilities.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Foundation/UserDefaults.h"

namespace {
// Seconds from 1970 to the platform's reference date, 1 January 2001.
constexpr double kReferenceDateOffset = 978307200.0;
// Seconds since the reference date: a wall clock at 978307260 s gives 60.
double absoluteTimeNow() { return static_cast<double>(plat::Clock::wallMicros()) / 1e6 - kReferenceDateOffset; }

std::mutex& hostMutex() {
  static std::mutex m;
  return m;
}
std::string& crashReportHost() {
  static std::string host = "crash.rellix.invalid";
  return host;
}
}  // namespace

TarnwickController::TarnwickController(const plat::Dictionary& info)
    : queue_(plat::DispatchQueue::serialQueueWithLabel("com.kavora.TarnwickQueue")), configuration_(info) {
  // A missing key gives interval 0, which sendDelay treats as "do not send".
  auto it = info.find("TarnwickReportInterval");
  setUploadInterval(it == info.end() ? 0 : static_cast<int32_t>(it->second.int64Value()));
}

TarnwickController::~TarnwickController() {
  // Blocks that use the reporter hold a shared pointer to the controller, so none of them can
  // still be waiting when this runs.
  if (tarnwickRef_) TarnwickReporterRelease(tarnwickRef_);
}

std::shared_ptr<TarnwickController> TarnwickController::initWithInfoDictionary(const plat::Dictionary& info) {
  return std::shared_ptr<TarnwickController>(new TarnwickController(info));
}

plat::Dictionary TarnwickController::configuration() const {
  std::lock_guard<std::mutex> lock(configurationMutex_);
  return configuration_;
}

void TarnwickController::start(bool onCurrentThread) {
  // A second start would overwrite tarnwickRef_ and lose the reporter it owns; stop clears the
  // flag again.
  if (started_) return;
  started_ = true;
  auto self = shared_from_this();
  auto work = [self] {
    self->tarnwickRef_ = TarnwickReporterCreate(self->configuration());
    if (!self->tarnwickRef_) return;
    char machine[256] = {};
    if (FILE* f = std::fopen("/sys/devices/virtual/dmi/id/product_name", "r")) {
      if (std::fgets(machine, sizeof machine, f)) {
        // fgets keeps the newline, which is cut here. A file that is absent or empty leaves
        // `machine` empty, and no "platform" parameter is added.
        for (char* p = machine; *p; ++p) {
          if (*p == '\n') *p = 0;
        }
      }
      std::fclose(f);
    }
    if (machine[0]) TarnwickReporterAddUploadParameter(self->tarnwickRef_, "platform", machine);
  };
  if (onCurrentThread) {
    work();
  } else {
    queue_->async(work);
  }
}

void TarnwickController::stop() {
  auto self = shared_from_this();
  queue_->syncForTesting([self] {
    TarnwickReporterRelease(self->tarnwickRef_);
    self->tarnwickRef_ = nullptr;
    self->started_ = false;
    // A send that is already scheduled then does nothing, even if the controller is started again
    // before it fires.
    ++self->sendGeneration_;
  });
}

void TarnwickController::setUploadingEnabled(bool enabled) {
  auto self = shared_from_this();
  queue_->async([self, enabled] {
    // Repeating the same setting must not start a second chain of sends beside the first.
    if (enabled == self->enableUploads_) return;
    self->enableUploads_ = enabled;
    ++self->sendGeneration_;  // cancels a scheduled send
    if (enabled) self->sendStoredCrashReports();
  });
}

void TarnwickController::updateConfiguration(const plat::Dictionary& configuration) {
  std::optional<int32_t> interval;
  {
    std::lock_guard<std::mutex> lock(configurationMutex_);
    for (const auto& [k, v] : configuration) {
      if (k == "TarnwickReportInterval") {
        interval = static_cast<int32_t>(v.int64Value());
      } else {
        configuration_[k] = v;
      }
    }
  }
  // Applied only after the block above has released configurationMutex_, because setUploadInterval
  // locks the same non-recursive mutex.
  if (interval) setUploadInterval(*interval);
}

void TarnwickController::setUploadingURL(const std::string& url) {
  std::lock_guard<std::mutex> lock(configurationMutex_);
  configuration_["TarnwickURL"] = url;
}

void TarnwickController::setUploadInterval(int32_t seconds) {
  std::lock_guard<std::mutex> lock(configurationMutex_);
  // The interval lives in its own field, so the configuration handed to the reporter does not
  // carry this key. Negative values become 0, which turns sending off.
  configuration_.erase("TarnwickReportInterval");
  uploadIntervalInSeconds_ = seconds < 0 ? 0 : seconds;
}

void TarnwickController::addUploadParameter_forKey(const std::string& value, const std::string& key) {
  auto self = shared_from_this();
  queue_->async([self, value, key] { TarnwickReporterAddUploadParameter(self->tarnwickRef_, key, value); });
}

void TarnwickController::removeUploadParameterForKey(const std::string& key) {
  auto self = shared_from_this();
  queue_->async([self, key] { TarnwickReporterRemoveUploadParameter(self->tarnwickRef_, key); });
}

void TarnwickController::withTarnwickRef(std::function<void(TarnwickReporter*)> block) {
  auto self = shared_from_this();
  // The block must cope with null, which it gets before start, after stop or when the reporter
  // could not be created.
  queue_->async([self, block = std::move(block)] { block(self->tarnwickRef_); });
}

void TarnwickController::setUploadOutcomeHandler(UploadOutcomeHandler handler) {
  auto self = shared_from_this();
  queue_->async([self, handler = std::move(handler)] { self->uploadOutcomeHandler_ = handler; });
}

void TarnwickController::hasReportToUpload(std::function<void(bool)> block) {
  auto self = shared_from_this();
  queue_->async([self, block = std::move(block)] {
    block(self->tarnwickRef_ && TarnwickReporterNextReportConfiguration(self->tarnwickRef_).has_value());
  });
}

// Answers -1 for "do not send", 0 for "send now", and otherwise the whole seconds left. With an
// interval of 3600 and a last submission 600.5 seconds ago, 2999.5 remain and the answer is 2999.
int32_t TarnwickController::sendDelay() {
  if (!tarnwickRef_ || uploadIntervalInSeconds_ == 0 || !enableUploads_) return -1;
  const double last = plat::UserDefaults::standardUserDefaults()->doubleForKey(kLastSubmissionKey);
  const double elapsed = absoluteTimeNow() - last;
  if (elapsed >= uploadIntervalInSeconds_) return 0;
  return static_cast<int32_t>(uploadIntervalInSeconds_ - elapsed);
}

void TarnwickController::reportWillBeSent() {
  auto defaults = plat::UserDefaults::standardUserDefaults();
  defaults->setDouble_forKey(absoluteTimeNow(), kLastSubmissionKey);
  defaults->synchronize();
}

void TarnwickController::sendStoredCrashReports() {
  if (!tarnwickRef_ || !TarnwickReporterNextReportConfiguration(tarnwickRef_)) return;
  const int32_t delay = sendDelay();
  if (delay < 0) return;
  auto schedule = [this](int64_t seconds) {
    // The weak pointer lets the controller go away while a send is pending; the generation is
    // captured now and compared when the timer fires.
    std::weak_ptr<TarnwickController> weak = weak_from_this();
    const uint64_t generation = sendGeneration_;
    queue_->asyncAfter(seconds * plat::kNanosPerSecond, [weak, generation] {
      auto self = weak.lock();
      if (self && self->sendGeneration_ == generation) self->sendStoredCrashReports();
    });
  };
  // A truncated delay can come out 0 just before the interval is up.
  if (delay > 0) {
    schedule(delay);
    return;
  }
  // Recorded before the upload, so an attempt that fails still uses up the interval.
  reportWillBeSent();
  TarnwickUploadOutcome outcome;
  if (TarnwickReporterUploadNextReport(tarnwickRef_, &outcome) && uploadOutcomeHandler_) uploadOutcomeHandler_(outcome);
  // One report goes out per pass. If another waits, the next pass checks sendDelay afresh, so a
  // changed interval is respected.
  if (TarnwickReporterNextReportConfiguration(tarnwickRef_)) schedule(uploadIntervalInSeconds_);
}

KavoraTarnwickController::KavoraTarnwickController(const plat::Dictionary& info, std::string host)
    : TarnwickController(info), host_(std::move(host)) {
  // Tests `info` and not the stored configuration, from which the base constructor has already
  // erased this key. An explicit interval of 0 is therefore kept and not replaced by the default.
  if (info.find("TarnwickReportInterval") == info.end()) setUploadInterval(kDefaultReportIntervalSeconds);
  if (info.find("TarnwickURL") == info.end()) useStagingServer(false);
}

std::shared_ptr<KavoraTarnwickController> KavoraTarnwickController::initWithInfoDictionary_crashReportHost(
    const plat::Dictionary& info, const std::string& hostAndPort) {
  return std::shared_ptr<KavoraTarnwickController>(new KavoraTarnwickController(info, hostAndPort));
}

void KavoraTarnwickController::setCrashReportHost(const std::string& hostAndPort) {
  std::lock_guard<std::mutex> lock(hostMutex());
  crashReportHost() = hostAndPort;
}

std::shared_ptr<KavoraTarnwickController> KavoraTarnwickController::sharedInstance() {
  static std::mutex m;
  static std::shared_ptr<KavoraTarnwickController> instance;
  std::lock_guard<std::mutex> lock(m);
  if (!instance) {
    std::string host;
    {
      std::lock_guard<std::mutex> hostLock(hostMutex());
      // The host is copied once, when the instance is made; a later setCrashReportHost does not
      // change the existing instance.
      host = crashReportHost();
    }
    instance = initWithInfoDictionary_crashReportHost(KRCBundleUtilities::mainBundleInfoDictionary(), host);
  }
  return instance;
}

void KavoraTarnwickController::useStagingServer(bool staging) {
  setUploadingURL("https://" + host_ + (staging ? kStagingReportPath : kReportPath));
}
