// The reporter that the controller drives: its parameter table and its
// own state in protected pages, the crash handler, and the functions for
// upload parameters and stored reports. Created by the controller (on the
// thread chosen by start), then used only on the controller's queue; the
// crash paths read it through the handler's context.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "CrashReporter/CrashHandler.h"
#include "CrashReporter/ProtectedPool.h"
#include "CrashReporter/TarnwickParameters.h"
#include "Platform/Foundation/Value.h"

namespace kavora_tarnwick {

struct ConfigFileState {
  int fd;
  char path[1024];
  bool created;
};

}  // namespace kavora_tarnwick

struct TarnwickReporter {
  kavora_tarnwick::CrashHandler* handler;
  kavora_tarnwick::ParameterTable* parameters;
  // A writable copy for the uncaught-exception path, which adds its
  // parameters to a copy rather than to the protected table.
  kavora_tarnwick::ParameterTable* exceptionParameters;
  kavora_tarnwick::ConfigFileState configFile;
  kavora_tarnwick::ProtectedPool* tablePool;
  kavora_tarnwick::ProtectedPool* reporterPool;
  kavora_tarnwick::ProtectedPool* scratchPool;
  // "<folder>/crashed": written at every crash, dump or not, so the next
  // launch can tell a crash from a launch that was killed.
  char crashMarkerPath[1100];
};

inline constexpr const char* kTarnwickCrashMarkerName = "crashed";

// Null when product, version or URL is missing, or memory cannot be had.
TarnwickReporter* TarnwickReporterCreate(const plat::Dictionary& configuration);
void TarnwickReporterRelease(TarnwickReporter* reporter);
void TarnwickReporterAddUploadParameter(TarnwickReporter* reporter, const std::string& key, const std::string& value);
void TarnwickReporterRemoveUploadParameter(TarnwickReporter* reporter, const std::string& key);
// The Config file of the next waiting report, or nothing. A Config file whose
// minidump is gone is no waiting report.
std::optional<std::string> TarnwickReporterNextReportConfiguration(TarnwickReporter* reporter);
// What became of a report handed to the uploader.
struct TarnwickUploadOutcome {
  bool handedOver = false;  // a waiting report was found and tried
  bool sent = false;        // the collector took it
  std::string reportId;     // the collector's id, when sent
  std::string failure;      // why not, when not sent
  bool willRetry = false;   // not sent, and it waits for another try
};

// Hands the next waiting report to the uploader, which sends it to the
// reporter's own collector (the address in force in this run); answers
// whether one went, and what became of it in `outcome`.
bool TarnwickReporterUploadNextReport(TarnwickReporter* reporter, TarnwickUploadOutcome* outcome = nullptr);

// The dump folder of the reporter (the table's "TarnwickMinidumpLocation").
std::string TarnwickReporterMinidumpFolder(TarnwickReporter* reporter);

// The after-write callback the handler calls at a crash: writes the Config
// file. Async-signal-safe.
bool TarnwickReporterWriteConfig(const char* folder, const char* minidumpId, void* reporter, bool succeeded);
