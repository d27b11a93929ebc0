// Sends one stored report: reads its Config file, maps the records to form
// fields by server type, posts them with the minidump, logs the server's
// report id in "uploads.log" and renames the minidump after it. The Config
// file stays until an upload succeeds (at most kMaxAttempts tries), so a
// failed send is tried again at the next interval. Runs on the
// controller's queue.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Foundation/Data.h"

class Uploader {
 public:
  static constexpr size_t kMaxMinidumpBytes = 2 * 1024 * 1024;
  static constexpr int kMaxAttempts = 5;
  static constexpr const char* kAttemptsKey = "TarnwickUploadAttempts";

  // Null when the Config file cannot be read.
  static std::unique_ptr<Uploader> initWithConfigFile(const std::string& path);
  static std::unique_ptr<Uploader> initWithConfig(std::map<std::string, std::string> config);
  // Reads a Config file's records; nothing when it cannot be opened.
  static std::optional<std::map<std::string, std::string>> readConfigFile(const std::string& path);
  // Whether the Config file names a minidump that is still there.
  static bool configFileHasMinidump(const std::string& configPath);

  // The collector to send to: the one in force now, since the run that
  // crashed may have known another address (the Config file's is kept
  // otherwise).
  void useURL(const std::string& url);

  // Sends the report; answers the report id when the server took it.
  std::optional<std::string> report();
  // After a report() that sent nothing: why, in a few words.
  const std::string& failureReason() const { return failureReason_; }
  // After a failed report(): whether the report waits for another try.
  bool willRetry() const { return willRetry_; }

  // The installation's client id: 128 random bits, kept in the user defaults.
  static std::string clientID();
  // A server answer is a report id only when it is plain: 1 to 64 letters,
  // digits, '-' or '_'.
  static bool isPlausibleReportId(const std::string& id);

  const std::map<std::string, std::string>& parameters() const { return parameters_; }
  const std::map<std::string, std::string>& extraServerVars() const { return extraServerVars_; }
  // The form fields of the report for its server type.
  std::map<std::string, std::string> urlParameterDictionary() const;
  bool hasMinidump() const { return minidumpContents_.has_value(); }

 private:
  Uploader() = default;
  void translateConfigurationData(const std::map<std::string, std::string>& config);
  void readMinidumpData();
  void logUploadWithID(const std::string& id);
  std::string minidumpPath() const;
  // A failed send: count it in the Config file, or give up after the cap.
  void recordFailure();

  std::string configPath_;
  std::map<std::string, std::string> config_;
  std::map<std::string, std::string> parameters_;
  std::map<std::string, std::string> extraServerVars_;
  std::optional<plat::Data> minidumpContents_;
  std::string failureReason_;
  bool willRetry_ = false;
};
