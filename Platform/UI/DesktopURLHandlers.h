// What the desktop does with URLs outside the application: which
// applications open a scheme (the desktop's default handlers, from the
// mimeapps lists and the installed applications' entries for
// "x-scheme-handler/<scheme>"), and opening a URL with xdg-open.
//
// Main thread (reads files; spawns without a shell).
#pragma once

#include <string>
#include <vector>

#include "Platform/UI/ScreenApplication.h"

namespace plat {

class DesktopURLHandlers {
 public:
  // The desktop-entry ids of the applications for `scheme`, compared
  // without regard to case, default handlers first.
  static std::vector<std::string> applicationsForScheme(const std::string& scheme);
  // False for the links that run or read something on this machine
  // (javascript:, file:, data:), which are never handed to the desktop,
  // whatever handler it has for them.
  static bool mayHandOn(const std::string& url);
  // Starts xdg-open for the URL (as one argument, no shell); false when
  // it could not be started, the URL is not one or it may not be handed on.
  static bool openURL(const std::string& url);
  // The folders searched, in order (the XDG config and data folders).
  static std::vector<std::string> mimeappsLists();
  static std::vector<std::string> applicationFolders();
  // The process's application opens outgoing URLs with the desktop.
  static void installOnApplication(ScreenApplication& application);
};

}  // namespace plat
