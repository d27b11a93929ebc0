// What the window tests of the main job share: the window's pictures in
// the order they were taken, the words and text tesseract reads in them,
// xdotool on the window, and waiting for the screen to show something or
// to settle. Used from the test's main thread only.
#pragma once

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Foundation/Files.h"
#include "Platform/Graphics/Image.h"
#include "tests/RellixApp/Source/MainJobSupport.h"

namespace rellix::test {

// A word tesseract read in a picture, with its box in the picture's pixels.
struct ReadWord {
  std::string text;
  int left = 0, top = 0, width = 0, height = 0;
};

// tesseract with `args`, on one thread: its OpenMP threads spin while
// they wait for work, and beside other tests on a loaded machine that
// spinning took most of its CPU (a second of reading became ten).
inline void runTesseract(const std::vector<std::string>& args) {
  std::vector<std::string> argv{findProgram("env"), "OMP_THREAD_LIMIT=1", findProgram("tesseract")};
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t pid = spawn(argv, nullptr);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

// The words of the picture at `path`, read into `scratch` + ".tsv".
// `layout` is tesseract's page segmentation: sparse text by default; the
// automatic one (3) reads a lone button's white title on a picture in
// which sparse text finds nothing.
inline std::vector<ReadWord> readWords(const std::string& path, const std::string& scratch,
                                       const std::string& layout = "11") {
  runTesseract({path, scratch, "--psm", layout, "tsv"});
  std::vector<ReadWord> words;
  std::istringstream lines(plat::files::readTextFile(scratch + ".tsv", 1 << 22).value_or(""));
  std::string line;
  std::getline(lines, line);  // the column names
  while (std::getline(lines, line)) {
    // level page block paragraph line word left top width height confidence text
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
    if (fields.size() < 12 || fields[11].empty() || fields[11] == " ") continue;
    words.push_back({fields[11], std::stoi(fields[6]), std::stoi(fields[7]), std::stoi(fields[8]), std::stoi(fields[9])});
  }
  return words;
}

// The text of the picture at `path` as tesseract writes it (lines, in
// its sparse-text mode), read into `scratch` + ".txt".
inline std::string readText(const std::string& path, const std::string& scratch) {
  runTesseract({path, scratch, "--psm", "11"});
  return plat::files::readTextFile(scratch + ".txt", 1 << 20).value_or("");
}

inline std::string joined(const std::vector<ReadWord>& words) {
  std::string text;
  for (const auto& w : words) text += (text.empty() ? "" : " ") + w.text;
  return text;
}

inline bool hasText(const std::vector<ReadWord>& words, const std::string& text) {
  return joined(words).find(text) != std::string::npos;
}

// Where the job writes each picture's visible texts when a test asks it
// to (RELLIX_SCREEN_TEXTS): a hidden folder beside the pictures, so that
// the pictures' listing leaves it out.
inline std::string screenTextsFolder(const std::string& shots) { return shots + "/.texts"; }
inline std::pair<std::string, std::string> screenTextsEnvironment(const std::string& shots) {
  return {"RELLIX_SCREEN_TEXTS", screenTextsFolder(shots)};
}

// The words of a picture as the job wrote its visible texts beside it,
// each with its share of its text's box (in the picture's pixels, twice
// the window's points); nullopt when the job wrote none for it.
inline std::optional<std::vector<ReadWord>> wordsFromScreenTexts(const std::filesystem::path& picture) {
  const std::string path =
      screenTextsFolder(picture.parent_path().string()) + "/" + picture.stem().string() + ".txt";
  const auto text = plat::files::readTextFile(path, 1 << 22);
  if (!text) return std::nullopt;
  std::vector<ReadWord> words;
  std::istringstream lines(*text);
  for (std::string line; std::getline(lines, line);) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    int left = 0, top = 0, width = 0, height = 0;
    if (std::sscanf(line.c_str(), "%d %d %d %d", &left, &top, &width, &height) != 4) continue;
    const std::string shown = line.substr(tab + 1);
    std::istringstream split(shown);
    const double perChar = shown.empty() ? 0 : static_cast<double>(width) / static_cast<double>(shown.size());
    size_t at = 0;
    for (std::string word; split >> word;) {
      at = shown.find(word, at);
      const int x = left + static_cast<int>(perChar * static_cast<double>(at));
      words.push_back({word, 2 * x, 2 * top, std::max(2, static_cast<int>(2 * perChar * static_cast<double>(word.size()))),
                       2 * height});
      at += word.size();
    }
  }
  return words;
}

// The words of a picture: from the texts the job wrote beside it, else
// read by tesseract.
inline std::vector<ReadWord> wordsOfPicture(const std::filesystem::path& picture, const std::string& scratch) {
  if (auto written = wordsFromScreenTexts(picture)) return *written;
  return readWords(picture.string(), scratch);
}

// The text of a picture, line by line: the texts the job wrote beside it,
// else what tesseract reads.
inline std::string textOfPicture(const std::filesystem::path& picture, const std::string& scratch) {
  const std::string path =
      screenTextsFolder(picture.parent_path().string()) + "/" + picture.stem().string() + ".txt";
  const auto written = plat::files::readTextFile(path, 1 << 22);
  if (!written) return readText(picture.string(), scratch);
  std::string text;
  std::istringstream lines(*written);
  for (std::string line; std::getline(lines, line);) {
    if (const size_t tab = line.find('\t'); tab != std::string::npos) text += line.substr(tab + 1) + "\n";
  }
  return text;
}

// The window's pictures whose names hold `name` (all of them for ""),
// oldest first. A picture still being written is a hidden file until it
// is renamed into place whole, and is not one of them.
inline std::vector<std::filesystem::path> shotsNamed(const std::string& folder, const std::string& name) {
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string file = entry.path().filename().string();
    if (file[0] != '.' && file.find(name) != std::string::npos) found.push_back(entry.path());
  }
  std::sort(found.begin(), found.end(), takenBefore);
  return found;
}

// The size in pixels of the picture at `path`; false when it cannot be read.
inline bool pictureSize(const std::filesystem::path& path, int& width, int& height) {
  auto bytes = plat::files::readFile(path.string(), 1 << 24);
  auto image = bytes ? plat::Image::imageWithData(*bytes) : nullptr;
  if (!image) return false;
  width = image->pixelWidth();
  height = image->pixelHeight();
  return true;
}

// The newest picture named `name` read by tesseract until `done` holds its
// words, or `seconds` have passed (the last words read either way).
inline std::vector<ReadWord> waitForWords(MainJobProcess& job, const std::string& folder, const std::string& name,
                                          const std::string& scratch,
                                          const std::function<bool(const std::vector<ReadWord>&)>& done,
                                          double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::vector<ReadWord> words;
  for (;;) {
    const auto found = shotsNamed(folder, name);
    words = found.empty() ? std::vector<ReadWord>{} : wordsOfPicture(found.back(), scratch);
    if (done(words)) return words;
    if (std::chrono::steady_clock::now() >= until) { noteWaitRanOut("words " + name, seconds); return words; }
    job.waitForOutput("(reading on)", 0.5);
  }
}

// The newest picture of the window, read word by word with where each word
// stands in the window's points (the pictures are at twice the window's
// scale of 1).
struct ScreenWords {
  struct Word {
    std::string text;
    int x = 0, y = 0;  // the word's middle, in window points
  };
  std::vector<Word> words;
  std::string picture;  // the file read
  std::string text() const {
    std::string all;
    for (const auto& w : words) all += w.text + " ";
    return all;
  }
  bool has(const std::string& phrase) const { return text().find(phrase) != std::string::npos; }
  const Word* find(const std::string& word) const {
    for (const auto& w : words)
      if (w.text == word) return &w;
    return nullptr;
  }
  static ScreenWords readNewest(const std::string& shots, const std::string& scratch) {
    ScreenWords screen;
    const auto found = shotsNamed(shots, "");
    if (found.empty()) return screen;
    screen.picture = found.back().string();
    for (const auto& w : wordsOfPicture(screen.picture, scratch))
      screen.words.push_back(Word{w.text, (w.left + w.width / 2) / 2, (w.top + w.height / 2) / 2});
    return screen;
  }
};

// The words in a part of the picture at `path` (a rectangle in window
// points, clipped to the picture): the part's contrast stretched, its
// ground white, and scaled up, so that light text on a tinted bubble reads
// as well as dark text on white. Written to
// `scratch` + ".png" for tesseract.
inline std::vector<ReadWord> readWordsInPart(const std::string& path, int left, int top, int width, int height,
                                             const std::string& scratch) {
  auto bytes = plat::files::readFile(path, 1 << 24);
  auto image = bytes ? plat::Image::imageWithData(*bytes) : nullptr;
  if (!image) return {};
  // The pictures are at twice the window's points.
  const int x0 = std::clamp(left * 2, 0, image->pixelWidth()), y0 = std::clamp(top * 2, 0, image->pixelHeight());
  const int x1 = std::clamp((left + width) * 2, x0, image->pixelWidth());
  const int y1 = std::clamp((top + height) * 2, y0, image->pixelHeight());
  if (x1 == x0 || y1 == y0) return {};
  std::vector<int> levels;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const plat::Color c = image->colorAt(x, y);
      levels.push_back(static_cast<int>(255 * (0.299 * c.red + 0.587 * c.green + 0.114 * c.blue)));
    }
  // The ground is the part's commonest (median) level: it turns white,
  // and whatever is a text's contrast darker turns black, edges grey
  // between. A dark picture beside the text (an avatar) stays black
  // without thinning the text.
  std::vector<int> sorted = levels;
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(sorted.size() / 2), sorted.end());
  const int ground = sorted[sorted.size() / 2];
  constexpr int kTextContrast = 60;
  std::vector<uint32_t> argb;
  argb.reserve(levels.size());
  for (int level : levels) {
    const auto v = static_cast<uint32_t>(std::clamp((level - (ground - kTextContrast)) * 255 / kTextContrast, 0, 255));
    argb.push_back(0xff000000u | (v << 16) | (v << 8) | v);
  }
  auto part = plat::Image::imageWithPixels(x1 - x0, y1 - y0, std::move(argb));
  auto scaled = part ? part->scaledToSize(plat::Size{static_cast<float>((x1 - x0) * 2), static_cast<float>((y1 - y0) * 2)})
                     : nullptr;
  auto png = scaled ? scaled->pngData() : std::nullopt;
  if (!png || !plat::files::writeAtomically(scratch + ".png", png->data(), png->size())) return {};
  return readWords(scratch + ".png", scratch);
}

// The newest picture read as ScreenWords until `done` holds, or `seconds`
// have passed (the last read either way).
inline ScreenWords waitForScreen(MainJobProcess& job, const std::string& shots, const std::string& scratch,
                                 const std::function<bool(const ScreenWords&)>& done, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  ScreenWords screen;
  while (!done(screen = ScreenWords::readNewest(shots, scratch)) && std::chrono::steady_clock::now() < until)
    job.waitForOutput("(reading on)", 0.3);
  if (!done(screen)) noteWaitRanOut("screen", seconds);
  return screen;
}

// Runs xdotool on the window named "Rellix" (and its account) with `args` ("%1" names it),
// for at most `seconds` (xdotool's --sync waits have no end of their own):
// empty when it did it, else what went wrong.
inline std::string xdotoolOnTheWindow(const std::vector<std::string>& args, int seconds = 20) {
  std::vector<std::string> command = {findProgram("timeout"), "--kill-after=5", std::to_string(seconds),
                                      findProgram("xdotool"), "search", "--sync", "--name", "^Rellix( |$)"};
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

// A click at (`x`, `y`) in the window's points: empty when it was made.
inline std::string clickOnTheWindowAt(int x, int y) {
  return xdotoolOnTheWindow({"mousemove", "--window", "%1", std::to_string(x), std::to_string(y), "click", "1"});
}

// Runs xdotool on the window of process `pid` with `args` ("%1" names it),
// for at most `seconds`: with two instances on one display, each window is
// found by its process (the search takes a pattern, and --all makes the
// name and the process both hold). Empty when it did it, else what went
// wrong.
inline std::string xdotoolOnTheWindowOf(pid_t pid, const std::vector<std::string>& args, int seconds = 20) {
  std::vector<std::string> command = {findProgram("timeout"), "--kill-after=5", std::to_string(seconds),
                                      findProgram("xdotool"), "search", "--sync", "--all", "--pid", std::to_string(pid),
                                      "--name", "^Rellix( |$)"};
  command.insert(command.end(), args.begin(), args.end());
  const pid_t child = spawn(command, nullptr);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  std::string what = "xdotool on process " + std::to_string(pid);
  for (const auto& a : args) what += " " + a;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 124) return what + ": still waiting after " + std::to_string(seconds) + " s";
  return what + ": failed (status " + std::to_string(status) + ")";
}

// `clicks` clicks at (`x`, `y`) in the points of process `pid`'s window
// (two make a double click): empty when they were made. The window is
// raised first: the windows of one display overlap, and a click goes to
// the one on top.
inline std::string clickOnTheWindowOfAt(pid_t pid, int x, int y, int clicks = 1) {
  return xdotoolOnTheWindowOf(pid, {"windowraise", "%1", "mousemove", "--window", "%1", std::to_string(x),
                                    std::to_string(y), "click", "--repeat", std::to_string(clicks), "--delay", "80",
                                    "1"});
}

// Waits until no picture named `name` came for a second (the screen has
// settled); false when pictures still came after `seconds`. The second
// runs from the wait's start or the last picture seen, looked for every
// tenth of a second: a page that stops sliding just after the wait began
// has settled a second later, not two.
inline bool waitForPicturesToSettle(MainJobProcess& job, const std::string& folder, const std::string& name, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  size_t seen = shotsNamed(folder, name).size();
  if (seen == 0) return true;  // nothing of it to settle
  auto since = std::chrono::steady_clock::now();
  for (;;) {
    job.waitForOutput("(the screen settles)", 0.1);
    const auto now = std::chrono::steady_clock::now();
    if (const size_t count = shotsNamed(folder, name).size(); count != seen) {
      seen = count;
      since = now;
    } else if (now - since >= std::chrono::seconds(1)) {
      return true;
    }
    if (now >= until) return false;
  }
}

// Waits until the visible texts of the newest picture named `name`, with
// where each stands, stay as they are for a second: a screen with video
// tiles never stops drawing, but its layout comes to rest. False when they
// still changed after `seconds`.
inline bool waitForScreenTextsToSettle(MainJobProcess& job, const std::string& folder, const std::string& name,
                                       double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::optional<std::string> last;
  auto since = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < until) {
    const auto pictures = shotsNamed(folder, name);
    std::optional<std::string> texts;
    if (!pictures.empty())
      texts = plat::files::readTextFile(screenTextsFolder(folder) + "/" + pictures.back().stem().string() + ".txt", 1 << 22);
    if (!texts || texts != last) {
      last = texts;
      since = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - since >= std::chrono::seconds(1)) {
      return true;
    }
    job.waitForOutput("\nrellix: no such line", 0.2);  // reads what came meanwhile
  }
  return false;
}

// Where the list's pull view could strand its refresh spinner, in window
// points: the left edge under the bar, short of the rows' avatars.
inline constexpr struct {
  int left, top, width, height;
} kStrayDotCorner{0, 44, 14, 26};

// The pixels of the picture at `path` within `part` (window points; the
// pictures are at twice the scale) that are plainly green.
template <class Part>
int greenPixelsIn(const std::filesystem::path& path, const Part& part) {
  auto bytes = plat::files::readFile(path.string(), 1 << 24);
  auto image = bytes ? plat::Image::imageWithData(*bytes) : nullptr;
  if (!image) return -1;
  int green = 0;
  for (int y = part.top * 2; y < std::min((part.top + part.height) * 2, image->pixelHeight()); ++y)
    for (int x = part.left * 2; x < std::min((part.left + part.width) * 2, image->pixelWidth()); ++x) {
      const plat::Color c = image->colorAt(x, y);
      if (c.green > c.red + 0.15f && c.green > c.blue + 0.15f) ++green;
    }
  return green;
}

// An account with no conversation has the compose page open by itself
// over its list, once, as the list first shows; its close button stands
// where the list's settings button does, so a click meant for the list's
// bar closes it instead. Waits for that page (as the job's texts tell),
// closes it and waits for the list to come back and rest. Empty when it
// did, else what went wrong.
inline std::string closeTheComposePageOfAnEmptyList(MainJobProcess& job, const std::string& shots,
                                                    const std::string& scratch) {
  constexpr int kCloseX = 22, kBarMiddleY = 22;
  auto composeShown = [](const ScreenWords& s) { return s.has("New conversation"); };
  auto listShown = [](const ScreenWords& s) { return s.has("Conversations") && !s.has("New conversation"); };
  ScreenWords screen = waitForScreen(job, shots, scratch, composeShown, 30);
  if (!composeShown(screen)) return "no compose page over the empty list: " + screen.text();
  // A page still sliding in takes no click: it is clicked once at rest.
  if (!waitForPicturesToSettle(job, shots, "", 30)) return "the compose page kept changing";
  for (int attempt = 0; attempt < 3 && !listShown(screen); ++attempt) {
    if (std::string clicked = clickOnTheWindowAt(kCloseX, kBarMiddleY); !clicked.empty()) return clicked;
    screen = waitForScreen(job, shots, scratch, listShown, attempt == 2 ? 30 : 10);
  }
  if (!listShown(screen)) return "the compose page stayed: " + screen.text();
  if (!waitForPicturesToSettle(job, shots, "", 30)) return "the list kept changing";
  // At rest, the list's bar is the one on top.
  if (const ScreenWords rest = ScreenWords::readNewest(shots, scratch); composeShown(rest) || !listShown(rest))
    return "the compose page is back: " + rest.text();
  return "";
}

// Opens a conversation from the list as a person would: once the list's
// pictures satisfy `listReady` and have settled, a click on the word
// `rowWord` where tesseract reads it, again (up to three times, a list not
// yet ready for it on a loaded machine) until the newest "chat" picture
// satisfies `chatOpen`. The words of that picture, or empty with `error`
// set.
inline std::vector<ReadWord> openChatFromTheList(MainJobProcess& job, const std::string& shots, const std::string& scratch,
                                                 const std::function<bool(const std::vector<ReadWord>&)>& listReady,
                                                 const std::string& rowWord,
                                                 const std::function<bool(const std::vector<ReadWord>&)>& chatOpen,
                                                 std::string* error) {
  waitForWords(job, shots, "conversations", scratch, listReady, 30);
  // The click waits for the list to settle (its rows may still move).
  if (!waitForPicturesToSettle(job, shots, "conversations", 30)) {
    *error = "the list kept changing";
    return {};
  }
  const auto list = waitForWords(job, shots, "conversations", scratch, listReady, 30);
  const auto row = std::find_if(list.begin(), list.end(), [&](const ReadWord& w) { return w.text == rowWord; });
  if (row == list.end()) {
    *error = "no \"" + rowWord + "\" in the list: " + joined(list);
    return {};
  }
  // The pictures are drawn at twice the window's scale of 1.
  const int x = (row->left + row->width / 2) / 2;
  const int y = (row->top + row->height / 2) / 2;
  std::vector<ReadWord> chat;
  for (int attempt = 0; attempt < 3 && !chatOpen(chat); ++attempt) {
    if (std::string clicked = clickOnTheWindowAt(x, y); !clicked.empty()) {
      *error = clicked;
      return {};
    }
    chat = waitForWords(job, shots, "chat", scratch, chatOpen, attempt == 2 ? 30 : 10);
  }
  if (!chatOpen(chat)) *error = "the chat did not open: " + joined(chat);
  return chatOpen(chat) ? chat : std::vector<ReadWord>{};
}

}  // namespace rellix::test
