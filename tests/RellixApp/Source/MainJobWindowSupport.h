// What the window tests of the main job share: the window's pictures in
// the order they were taken, the words tesseract reads in them, xdotool on
// the window, and waiting for the screen to settle. Used from the test's
// main thread only.
#pragma once

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Foundation/Files.h"
#include "tests/RellixApp/Source/MainJobSupport.h"

namespace rellix::test {

// A word tesseract read in a picture, with its box in the picture's pixels.
struct ReadWord {
  std::string text;
  int left = 0, top = 0, width = 0, height = 0;
};

// The words of the picture at `path` (tesseract's sparse-text mode), read
// into `scratch` + ".tsv".
inline std::vector<ReadWord> readWords(const std::string& path, const std::string& scratch) {
  const pid_t pid =
      spawn({findProgram("tesseract"), path, scratch, "--psm", "11", "tsv"}, nullptr);
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::vector<ReadWord> words;
  std::istringstream lines(plat::files::readTextFile(scratch + ".tsv", 1 << 22).value_or(""));
  std::string line;
  std::getline(lines, line);  // the column names
  while (std::getline(lines, line)) {
    // level page block paragraph line word left top width height confidence text
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
    if (fields.size() < 12 || fields[11].empty()) continue;
    words.push_back({fields[11], std::stoi(fields[6]), std::stoi(fields[7]), std::stoi(fields[8]), std::stoi(fields[9])});
  }
  return words;
}

inline std::string joined(const std::vector<ReadWord>& words) {
  std::string text;
  for (const auto& w : words) text += (text.empty() ? "" : " ") + w.text;
  return text;
}

// The window's pictures whose names hold `name`, oldest first.
inline std::vector<std::filesystem::path> shotsNamed(const std::string& folder, const std::string& name) {
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().filename().string().find(name) != std::string::npos) found.push_back(entry.path());
  std::sort(found.begin(), found.end(), takenBefore);
  return found;
}

// Runs xdotool on the window named "Rellix" with `args` ("%1" names it),
// for at most `seconds` (xdotool's --sync waits have no end of their own):
// empty when it did it, else what went wrong.
inline std::string xdotoolOnTheWindow(const std::vector<std::string>& args, int seconds = 20) {
  std::vector<std::string> command = {findProgram("timeout"), "--kill-after=5", std::to_string(seconds),
                                      findProgram("xdotool"), "search", "--sync", "--name", "^Rellix$"};
  command.insert(command.end(), args.begin(), args.end());
  const pid_t pid = spawn(command, nullptr);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  std::string what = "xdotool";
  for (const auto& a : args) what += " " + a;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 124) return what + ": still waiting after " + std::to_string(seconds) + " s";
  return what + ": failed (status " + std::to_string(status) + ")";
}

// Waits until no picture named `name` came for a second (the screen has
// settled); false when pictures still came after `seconds`.
inline bool waitForPicturesToSettle(MainJobProcess& job, const std::string& folder, const std::string& name, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (size_t seen = 0; seen != shotsNamed(folder, name).size();) {
    if (std::chrono::steady_clock::now() >= until) return false;
    seen = shotsNamed(folder, name).size();
    job.waitForOutput("(the screen settles)", 1.0);
  }
  return true;
}

}  // namespace rellix::test
