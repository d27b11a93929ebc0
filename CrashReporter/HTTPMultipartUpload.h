// One multipart/form-data POST: form fields and at most one file part,
// sent synchronously (the controller's queue waits for it) with a 10 s
// time-out. Used on the controller's queue only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Data.h"
#include "Platform/Foundation/Error.h"

class HTTPMultipartUpload {
 public:
  static constexpr double kTimeoutSeconds = 10;

  explicit HTTPMultipartUpload(std::string url);

  const std::string& URL() const { return url_; }
  const std::map<std::string, std::string>& parameters() const { return parameters_; }
  void setParameters(std::map<std::string, std::string> parameters) { parameters_ = std::move(parameters); }
  void addFileContents_name(plat::Data data, const std::string& name);
  void addFileAtPath_name(const std::string& path, const std::string& name);
  const std::string& boundary() const { return boundary_; }
  // The status of the last answer, 0 when none came.
  int32_t responseStatusCode() const { return status_; }

  // The answer's body, or nothing with `error` set when no answer came.
  std::optional<plat::Data> send(plat::Error* error);

  std::string formDataForKey_value(const std::string& key, const std::string& value) const;
  std::string filePartHeader(const std::string& name) const;
  plat::Data body() const;

 private:
  std::string url_;
  std::map<std::string, std::string> parameters_;
  std::string fileName_;
  std::optional<plat::Data> fileContents_;
  std::string filePath_;
  std::string boundary_;
  int32_t status_ = 0;
};
