#include "CrashReporter/TarnwickReporter.h"

#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "CrashReporter/SignalSafe.h"
#include "CrashReporter/Uploader.h"
#include "Platform/Foundation/Folders.h"
#include "Platform/Foundation/UserDefaults.h"

using namespace kavora_tarnwick;

namespace {

std::string stringFor(const plat::Dictionary& config, const char* key) {
  auto it = config.find(key);
  return it == config.end() ? std::string() : it->second.stringValue();
}

std::string firstOf(const plat::Dictionary& config, std::initializer_list<const char*> keys) {
  for (const char* k : keys) {
    std::string v = stringFor(config, k);
    if (!v.empty()) return v;
  }
  return {};
}

// Dumps hold the process's memory: the folder is the owner's alone.
bool makePrivateFolder(const std::string& path) {
  std::string partial;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || (path[i] == '/' && i > 0)) {
      partial = path.substr(0, i);
      ::mkdir(partial.c_str(), 0700);
    }
  }
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return (st.st_mode & 0777) == 0700 || ::chmod(path.c_str(), 0700) == 0;
}

bool tracedByDebugger() {
  const char* env = std::getenv("TARNWICK_IGNORE_DEBUGGER");
  if ((env && std::atoi(env) != 0) || plat::UserDefaults::standardUserDefaults()->boolForKey("TARNWICK_IGNORE_DEBUGGER")) {
    return false;
  }
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return false;
  char line[256];
  int tracer = 0;
  while (std::fgets(line, sizeof line, f)) {
    if (std::sscanf(line, "TracerPid: %d", &tracer) == 1) break;
  }
  std::fclose(f);
  return tracer != 0;
}

void freePools(TarnwickReporter* r) {
  delete r->tablePool;
  delete r->scratchPool;
  delete r->reporterPool;  // holds the reporter itself: last
}

}  // namespace

TarnwickReporter* TarnwickReporterCreate(const plat::Dictionary& configuration) {
  auto* reporterPool = new ProtectedPool(4096);
  auto* reporter = reporterPool->valid() ? static_cast<TarnwickReporter*>(reporterPool->allocate(sizeof(TarnwickReporter)))
                                         : nullptr;
  if (!reporter) {
    delete reporterPool;
    return nullptr;
  }
  reporter->reporterPool = reporterPool;
  reporter->configFile.fd = -1;
  reporter->tablePool = new ProtectedPool(sizeof(ParameterTable));
  reporter->scratchPool = new ProtectedPool(sizeof(ParameterTable));
  const std::string product = firstOf(configuration, {"TarnwickProduct", "CFBundleName"});
  const std::string display = firstOf(configuration, {"TarnwickProductDisplay", "CFBundleDisplayName"});
  const std::string version = firstOf(configuration, {"TarnwickVersion", "CFBundleVersion"});
  const std::string vendor = stringFor(configuration, "TarnwickVendor");
  const std::string url = stringFor(configuration, "TarnwickURL");
  std::string folder = stringFor(configuration, "TarnwickMinidumpLocation");
  if (folder.empty()) folder = plat::Folders::cachesFolder() + "/Tarnwick";
  if (product.empty() || version.empty() || url.empty() || !reporter->tablePool->valid() ||
      !reporter->scratchPool->valid() || !makePrivateFolder(folder)) {
    freePools(reporter);
    return nullptr;
  }
  kavora_tarnwick::safeStrlcpy(reporter->crashMarkerPath, (folder + "/" + kTarnwickCrashMarkerName).c_str(),
                               sizeof reporter->crashMarkerPath);
  reporter->parameters = static_cast<ParameterTable*>(reporter->tablePool->allocate(sizeof(ParameterTable)));
  reporter->exceptionParameters = static_cast<ParameterTable*>(reporter->scratchPool->allocate(sizeof(ParameterTable)));
  ParameterTable& t = *reporter->parameters;
  t.set("TarnwickServerType", stringFor(configuration, "TarnwickServerType").c_str());
  t.set("TarnwickProductDisplay", (display.empty() ? product : display).c_str());
  t.set("TarnwickProduct", product.c_str());
  t.set("TarnwickVersion", version.c_str());
  t.set("TarnwickURL", url.c_str());
  t.set("TarnwickVendor", vendor.empty() ? "Vendor not specified" : vendor.c_str());
  t.set("TarnwickMinidumpLocation", folder.c_str());
  t.set("TarnwickProcStartTime", std::to_string(safeWallSeconds()).c_str());
  if (auto it = configuration.find("TarnwickServerParameters"); it != configuration.end() && it->second.isDictionary()) {
    for (const auto& [k, v] : it->second.dictionaryValue()) {
      t.set((std::string(kServerParameterPrefix) + k).c_str(), v.stringValue().c_str());
    }
  }
  if (!tracedByDebugger()) {
    reporter->handler = CrashHandler::install(folder.c_str(), TarnwickReporterWriteConfig, reporter);
  }
  reporter->tablePool->makeReadOnly();
  reporter->reporterPool->makeReadOnly();
  return reporter;
}

void TarnwickReporterRelease(TarnwickReporter* reporter) {
  if (!reporter) return;
  reporter->reporterPool->makeWritable();
  reporter->tablePool->makeWritable();
  CrashHandler::uninstall(reporter->handler);
  reporter->handler = nullptr;
  freePools(reporter);
}

void TarnwickReporterAddUploadParameter(TarnwickReporter* reporter, const std::string& key, const std::string& value) {
  if (!reporter || key.empty()) return;
  reporter->tablePool->makeWritable();
  reporter->parameters->set((std::string(kServerParameterPrefix) + key).c_str(), value.c_str());
  reporter->tablePool->makeReadOnly();
}

void TarnwickReporterRemoveUploadParameter(TarnwickReporter* reporter, const std::string& key) {
  if (!reporter || key.empty()) return;
  reporter->tablePool->makeWritable();
  reporter->parameters->remove((std::string(kServerParameterPrefix) + key).c_str());
  reporter->tablePool->makeReadOnly();
}

std::string TarnwickReporterMinidumpFolder(TarnwickReporter* reporter) {
  if (!reporter) return {};
  const char* folder = reporter->parameters->get("TarnwickMinidumpLocation");
  return folder ? folder : "";
}

std::optional<std::string> TarnwickReporterNextReportConfiguration(TarnwickReporter* reporter) {
  const std::string folder = TarnwickReporterMinidumpFolder(reporter);
  if (folder.empty()) return std::nullopt;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return std::nullopt;
  std::optional<std::string> last;
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name.rfind("Config-", 0) != 0) continue;
    const std::string path = folder + "/" + name;
    if (Uploader::configFileHasMinidump(path)) last = path;
  }
  ::closedir(dir);
  return last;
}

bool TarnwickReporterUploadNextReport(TarnwickReporter* reporter, TarnwickUploadOutcome* outcome) {
  TarnwickUploadOutcome result;
  const auto config = TarnwickReporterNextReportConfiguration(reporter);
  auto uploader = config ? Uploader::initWithConfigFile(*config) : nullptr;
  if (uploader) {
    // Every run may find its collector elsewhere: the Config file keeps the
    // address of the run that crashed, which may be gone.
    if (const char* url = reporter->parameters->get("TarnwickURL")) uploader->useURL(url);
    result.handedOver = true;
    if (auto id = uploader->report()) {
      result.sent = true;
      result.reportId = *id;
    } else {
      result.failure = uploader->failureReason();
      result.willRetry = uploader->willRetry();
    }
  }
  if (outcome) *outcome = result;
  return result.handedOver;
}

bool TarnwickReporterWriteConfig(const char* folder, const char* minidumpId, void* context, bool succeeded) {
  auto* reporter = static_cast<TarnwickReporter*>(context);
  if (!reporter) return false;
  const int marker = ::open(reporter->crashMarkerPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (marker >= 0) {
    kavora_tarnwick::safeWriteAll(marker, "1\n", 2);
    ::close(marker);
  }
  if (!succeeded) return false;
  const CrashHandler::ExceptionInfo exception = CrashHandler::currentExceptionInfo();
  const ParameterTable* table = reporter->parameters;
  if (exception.name) {
    reporter->scratchPool->makeWritable();
    *reporter->exceptionParameters = *reporter->parameters;
    ParameterTable& copy = *reporter->exceptionParameters;
    copy.set("TarnwickServerParameterPrefix_type", "exception");
    copy.set("TarnwickServerParameterPrefix_exceptionName", exception.name);
    copy.set("TarnwickServerParameterPrefix_exceptionReason", exception.reason);
    table = &copy;
  }
  // The Config writer's state is part of the reporter: writable only now.
  reporter->reporterPool->makeWritable();
  reporter->configFile.created =
      writeConfigFile(folder, minidumpId, *table, reporter->configFile.path, sizeof reporter->configFile.path);
  reporter->reporterPool->makeReadOnly();
  return true;
}
