// The screens' part of the main job: the application delegate launched on
// the process's application, shown in a window when a display is there
// (or headless), and, when asked, every screen it has shown written as a
// PNG file. The caller's main loop work (the demo session) runs alongside.
//
// Main thread; called once from main().
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Platform/Foundation/Value.h"
#include "Platform/UI/DisplayWindow.h"

class KRMRoot;

struct KRAShellLaunchOptions {
  bool headless = false;     // no window even when a display exists
  float scale = 0;           // 0: the display's
  std::string windowTitle = "Rellix";
  plat::DisplayWindowSide windowSide = plat::DisplayWindowSide::Any;
  std::string screenshotFolder;  // empty: no screenshots
  // Where crash reports go (the services' collector) and the CA it trusts.
  std::string crashReportHost;
  std::string trustedCAFile;
  // The user's lines (a consented crash report's upload, a report waiting
  // in a launch without a window); none: standard output.
  std::function<void(const std::string&)> say;
  std::function<void(const std::string&)> fail;
  // Debug builds: crash on purpose once the crash reporter runs.
  bool crashNow = false;
  // The model root the screens show (the demo session's); none: no data,
  // the first-run page alone.
  std::function<std::shared_ptr<KRMRoot>()> modelRoot;
  // With a window and nothing else to end the run: until it is closed.
  // Otherwise the loop ends at stopMainLoop().
};

// Launches the shell and runs the loop (the window's, or the headless main
// loop) until it is closed or stopMainLoop() is called. Returns 0, or 1
// when the launch or a screenshot failed (said on stderr).
int KRARunShell(const KRAShellLaunchOptions& options);

// Whether KRARunShell would open a window.
bool KRAShellOpensWindow(const KRAShellLaunchOptions& options);

class KRMTavlo;

// The window's call page, for the main job: shows the call through the
// root's routing (the page enters it and starts its media), false when no
// root page is up. Main thread.
bool KRAShellShowTavlo(const std::shared_ptr<KRMTavlo>& tavlo);
// Sends the shown call page's hang-up; false when no call page is shown.
bool KRAShellHangUpShownTavlo();
// Hands a push payload to the root as the platform does while the
// application is active (a ring shows the incoming-call screen); false
// when no root page is up. Main thread.
bool KRAShellShowRemoteNotification(const plat::Dictionary& payload);
