// The tour's own home: a fresh folder in the system's temporary folder
// that the application's root (RELLIX_HOME) points at while the tour runs,
// so that whatever a screen's model writes (stores, keychain items, user
// defaults) stays out of the user's own folders. The folder goes, with
// everything in it, when the object does, and the root points where it
// pointed before.
//
// Main thread only; made before the tour's first screen, gone after its
// last. The keychain keeps the path it was first opened with for the rest
// of the process: the tour is the process's only work.
#pragma once

#include <optional>
#include <string>

class KRATourHome {
 public:
  KRATourHome();
  ~KRATourHome();
  KRATourHome(const KRATourHome&) = delete;
  KRATourHome& operator=(const KRATourHome&) = delete;

  // False, with a line on stderr, when no folder could be made.
  bool isReady() const { return !path_.empty(); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::optional<std::string> savedRoot_;
};
