/*
 * Finds which desktop applications claim a URL scheme and starts xdg-open for URLs that may leave
 * the process. The lookup builds its files and folders from the XDG variables, reads the mimeapps
 * lists first and the .desktop entries second, and keeps the first mention of an id, so earlier
 * sources rank higher. Installing hooks both halves into the application: the opener and the
 * can-open check.
 */
#include "Platform/UI/DesktopURLHandlers.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "Platform/Foundation/URL.h"

extern char** environ;

namespace plat {

namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string env(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  // A variable set to nothing counts as unset, so the fallback applies to both.
  return v && *v ? std::string(v) : fallback;
}

std::vector<std::string> splitList(const std::string& text, char separator) {
  // Empty items are dropped: "a;;b;" gives a and b, so a trailing semicolon adds no blank id.
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, separator);)
    if (!item.empty()) out.push_back(item);
  return out;
}

void addUnique(std::vector<std::string>* list, const std::string& item) {
  if (std::find(list->begin(), list->end(), item) == list->end()) list->push_back(item);
}

// The entries of `section` for the mime type, in file order.
void readMimeapps(const std::string& path, const std::string& mime, const std::string& section, std::vector<std::string>* out) {
  // A file that can't be opened yields no lines, so absent lists add nothing.
  std::ifstream in(path);
  std::string line, current;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      current = line;
      continue;
    }
    if (current != section) continue;
    const size_t eq = line.find('=');
    // Only the key is lowered, so the caller must pass mime in lower case.
    if (eq == std::string::npos || lower(line.substr(0, eq)) != mime) continue;
    for (const auto& id : splitList(line.substr(eq + 1), ';')) addUnique(out, id);
  }
}

}  // namespace

std::vector<std::string> DesktopURLHandlers::mimeappsLists() {
  const std::string home = env("HOME", "");
  std::vector<std::string> out;
  out.push_back(env("XDG_CONFIG_HOME", home + "/.config") + "/mimeapps.list");
  for (const auto& d : splitList(env("XDG_CONFIG_DIRS", "/etc/xdg"), ':')) out.push_back(d + "/mimeapps.list");
  for (const auto& d : applicationFolders()) {
    out.push_back(d + "/mimeapps.list");
    out.push_back(d + "/defaults.list");
  }
  return out;
}

std::vector<std::string> DesktopURLHandlers::applicationFolders() {
  const std::string home = env("HOME", "");
  std::vector<std::string> out{env("XDG_DATA_HOME", home + "/.local/share") + "/applications"};
  for (const auto& d : splitList(env("XDG_DATA_DIRS", "/usr/local/share:/usr/share"), ':')) out.push_back(d + "/applications");
  return out;
}

std::vector<std::string> DesktopURLHandlers::applicationsForScheme(const std::string& scheme) {
  if (scheme.empty()) return {};
  const std::string mime = "x-scheme-handler/" + lower(scheme);
  std::vector<std::string> out;
  // Both sections of one list are read before the next list, so an added association in an earlier
  // file outranks a default in a later one.
  for (const auto& list : mimeappsLists()) {
    readMimeapps(list, mime, "[Default Applications]", &out);
    readMimeapps(list, mime, "[Added Associations]", &out);
  }
  // Then every installed application that says it handles the scheme.
  std::error_code ec;
  for (const auto& folder : applicationFolders()) {
    // With ec, a folder that can't be opened gives an empty range instead of throwing, and the
    // search moves on.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
      if (entry.path().extension() != ".desktop") continue;
      std::ifstream in(entry.path());
      for (std::string line; std::getline(in, line);) {
        if (line.rfind("MimeType=", 0) != 0) continue;
        // Nine is the length of "MimeType=", so what remains is the semicolon-separated types.
        for (const auto& type : splitList(line.substr(9), ';'))
          if (lower(type) == mime) addUnique(&out, entry.path().filename().string());
      }
    }
  }
  return out;
}

bool DesktopURLHandlers::mayHandOn(const std::string& url) {
  const URL parsed = URL::URLWithString(url);
  if (!parsed.isValid()) return false;
  // Lowered first, so that "JavaScript:" is refused as well.
  const std::string scheme = lower(parsed.scheme());
  return scheme != "javascript" && scheme != "file" && scheme != "data";
}

bool DesktopURLHandlers::openURL(const std::string& url) {
  if (!mayHandOn(url)) return false;
  // The URL is one argument of xdg-open itself: nothing in it reaches a shell.
  std::string program = "xdg-open";
  std::vector<char*> argv{program.data(), const_cast<char*>(url.c_str()), nullptr};
  pid_t pid = 0;
  // Success means only that the process started, not that a handler took the URL.
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv.data(), environ) != 0) return false;
  // xdg-open hands the URL on and returns; it is not waited for here, but
  // reaped when it ends so that no zombie stays.
  std::thread([pid] {
    int status = 0;
    ::waitpid(pid, &status, 0);
  }).detach();
  return true;
}

void DesktopURLHandlers::installOnApplication(ScreenApplication& application) {
  application.setURLOpener([](const std::string& url) { return DesktopURLHandlers::openURL(url); });
  // The scheme check comes first, so refused URLs cost no file reads.
  application.setURLCanOpen(
      [](const std::string& url) { return mayHandOn(url) && !applicationsForScheme(URL::URLWithString(url).scheme()).empty(); });
}

}  // namespace plat
