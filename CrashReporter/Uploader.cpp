#include "CrashReporter/Uploader.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Common/Source/KTMLogger.h"
#include "CrashReporter/HTTPMultipartUpload.h"
#include "CrashReporter/TarnwickParameters.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/UserDefaults.h"

namespace {

const std::map<std::string, std::string>& fieldNames(const std::string& serverType) {
  static const std::map<std::string, std::string> kavora = {
      {"TarnwickProcessUpTime", "ptime"}, {"TarnwickEmail", "email"}, {"TarnwickComments", "comments"},
      {"TarnwickProduct", "prod"},        {"TarnwickVersion", "ver"}, {"guid", "guid"}};
  static const std::map<std::string, std::string> socorro = {
      {"TarnwickEmail", "Email"},          {"TarnwickComments", "Comments"},
      {"TarnwickProduct", "ProductName"},  {"TarnwickVersion", "Version"},
      {"TarnwickProcessCrashTime", "CrashTime"}, {"TarnwickProcStartTime", "StartupTime"}};
  static const std::map<std::string, std::string> none;
  if (serverType.empty() || serverType == "kavora") return kavora;
  if (serverType == "socorro") return socorro;
  return none;
}

std::string trim(const std::string& s) {
  const char* ws = " \t\r\n\v\f";
  const size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

void appendRecord(std::string& out, const std::string& key, const std::string& value) {
  out += key + "\n" + std::to_string(value.size()) + "\n" + value + "\n";
}

}  // namespace

std::optional<std::map<std::string, std::string>> Uploader::readConfigFile(const std::string& path) {
  auto bytes = plat::files::readFile(path, 1 << 20);
  if (!bytes) return std::nullopt;
  const std::string text(bytes->begin(), bytes->end());
  std::map<std::string, std::string> out;
  size_t at = 0;
  for (;;) {
    while (at < text.size() && text[at] == '\n') ++at;
    if (at >= text.size()) break;
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) break;
    const std::string key = text.substr(at, nl - at);
    at = nl + 1;
    nl = text.find('\n', at);
    if (nl == std::string::npos) break;
    const std::string lengthText = text.substr(at, nl - at);
    if (lengthText.empty() || lengthText.find_first_not_of("0123456789") != std::string::npos) break;
    const size_t length = std::stoul(lengthText);
    at = nl + 1;
    if (length > text.size() - at) break;
    out[key] = text.substr(at, length);
    at += length;
  }
  return out;
}

bool Uploader::configFileHasMinidump(const std::string& configPath) {
  auto config = readConfigFile(configPath);
  if (!config) return false;
  const std::string& dir = (*config)["MinidumpDir"];
  const std::string& id = (*config)["MinidumpID"];
  struct stat st{};
  return !id.empty() && ::stat((dir + "/" + id + ".dmp").c_str(), &st) == 0;
}

std::unique_ptr<Uploader> Uploader::initWithConfigFile(const std::string& path) {
  auto config = readConfigFile(path);
  if (!config) return nullptr;
  auto uploader = initWithConfig(std::move(*config));
  uploader->configPath_ = path;
  return uploader;
}

std::unique_ptr<Uploader> Uploader::initWithConfig(std::map<std::string, std::string> config) {
  std::unique_ptr<Uploader> u(new Uploader());
  u->config_ = config;
  u->translateConfigurationData(config);
  u->readMinidumpData();
  return u;
}

void Uploader::translateConfigurationData(const std::map<std::string, std::string>& config) {
  const std::string prefix = kavora_tarnwick::kServerParameterPrefix;
  for (const auto& [key, value] : config) {
    if (key.rfind(prefix, 0) == 0) {
      if (key.size() > prefix.size()) extraServerVars_[key.substr(prefix.size())] = value;
    } else if (key != kAttemptsKey) {
      parameters_[key] = value;
    }
  }
  parameters_["guid"] = clientID();
}

std::string Uploader::clientID() {
  auto defaults = plat::UserDefaults::standardUserDefaults();
  if (auto id = defaults->stringForKey("clientid"); id && !id->empty()) return *id;
  uint8_t bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n <= 0) return {};
    got += static_cast<size_t>(n);
  }
  char hex[33];
  for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", bytes[i]);
  defaults->setString_forKey(hex, "clientid");
  defaults->synchronize();
  return hex;
}

bool Uploader::isPlausibleReportId(const std::string& id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
  }
  return true;
}

std::string Uploader::minidumpPath() const {
  auto dir = parameters_.find("MinidumpDir");
  auto id = parameters_.find("MinidumpID");
  if (dir == parameters_.end() || id == parameters_.end() || id->second.empty()) return {};
  return dir->second + "/" + id->second + ".dmp";
}

void Uploader::readMinidumpData() {
  const std::string path = minidumpPath();
  if (path.empty()) return;
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) {
    std::fprintf(stderr, "Tarnwick Uploader: unable to determine minidump file length\n");
    return;
  }
  // A dump too large to send is kept for the user, never deleted.
  if (static_cast<size_t>(st.st_size) > kMaxMinidumpBytes) {
    std::fprintf(stderr, "Tarnwick Uploader: minidump file too large to upload : %d\n", static_cast<int>(st.st_size));
    return;
  }
  auto bytes = plat::files::readFile(path, kMaxMinidumpBytes);
  if (bytes && !bytes->empty()) minidumpContents_ = std::move(*bytes);
}

std::map<std::string, std::string> Uploader::urlParameterDictionary() const {
  std::map<std::string, std::string> fields;
  auto type = parameters_.find("TarnwickServerType");
  const auto& names = fieldNames(type == parameters_.end() ? std::string() : type->second);
  for (const auto& [key, value] : parameters_) {
    if (auto it = names.find(key); it != names.end()) fields[it->second] = value;
  }
  for (const auto& [key, value] : extraServerVars_) fields[key] = value;
  return fields;
}

void Uploader::logUploadWithID(const std::string& id) {
  auto dir = parameters_.find("MinidumpDir");
  if (dir == parameters_.end()) return;
  char line[128];
  std::snprintf(line, sizeof line, "%0.f,", static_cast<double>(plat::Clock::wallMicros()) / 1e6);
  const std::string text = line + id + "\n";
  const int fd = ::open((dir->second + "/uploads.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const ssize_t n = ::write(fd, text.data(), text.size());
  (void)n;
  ::close(fd);
}

void Uploader::useURL(const std::string& url) {
  if (!url.empty()) parameters_["TarnwickURL"] = url;
}

void Uploader::recordFailure() {
  willRetry_ = false;
  if (configPath_.empty()) return;
  const int attempts = std::atoi(config_[kAttemptsKey].c_str()) + 1;
  if (attempts < kMaxAttempts) {
    willRetry_ = true;
    config_[kAttemptsKey] = std::to_string(attempts);
    std::string text;
    for (const auto& [k, v] : config_) appendRecord(text, k, v);
    plat::files::writeAtomically(configPath_, std::string_view(text), 0600);
    return;
  }
  // Given up: the dump is kept as this report's error dump, never over
  // another report's.
  const std::string path = minidumpPath();
  if (!path.empty()) {
    const std::string errPath = parameters_.at("MinidumpDir") + "/ERR-" + parameters_.at("MinidumpID") + ".dmp";
    struct stat st{};
    if (::stat(errPath.c_str(), &st) != 0) ::rename(path.c_str(), errPath.c_str());
  }
  ::unlink(configPath_.c_str());
}

std::optional<std::string> Uploader::report() {
  auto url = parameters_.find("TarnwickURL");
  failureReason_.clear();
  willRetry_ = false;
  if (!minidumpContents_ || url == parameters_.end()) {
    // Nothing that can ever be sent: the report stops waiting, its dump stays.
    failureReason_ = !minidumpContents_ ? "its dump cannot be read or is too large" : "no collector is known";
    if (!configPath_.empty()) ::unlink(configPath_.c_str());
    return std::nullopt;
  }
  HTTPMultipartUpload upload(url->second);
  upload.setParameters(urlParameterDictionary());
  upload.addFileContents_name(*minidumpContents_, "upload_file_minidump");
  plat::Error error;
  const auto body = upload.send(&error);
  if (!body) {
    std::fprintf(stderr, "Tarnwick Uploader: Send Error: %s\n", error.description().c_str());
    failureReason_ = error.description();
    recordFailure();
    return std::nullopt;
  }
  const std::string id = trim(std::string(body->begin(), body->end()));
  const int32_t status = upload.responseStatusCode();
  if (status < 200 || status > 299 || !isPlausibleReportId(id)) {
    std::fprintf(stderr, "Tarnwick Uploader: Send Error: HTTP %d\n", status);
    failureReason_ = status >= 200 && status <= 299 ? "the collector's answer is no report id"
                                                     : "the collector answered HTTP " + std::to_string(status);
    recordFailure();
    return std::nullopt;
  }
  logUploadWithID(id);
  if (!configPath_.empty()) ::unlink(configPath_.c_str());
  const std::string from = minidumpPath();
  const std::string to = parameters_["MinidumpDir"] + "/" + id + ".dmp";
  if (::rename(from.c_str(), to.c_str()) == 0) {
    KTMLogger::sharedLogger()->logInfo("Tarnwick Uploader: Renamed %s to %s after successful upload", from.c_str(),
                                       to.c_str());
  }
  return id;
}
