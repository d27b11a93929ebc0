// Background-execution grants: while a grant is held, the process may go on
// working after it leaves the foreground. Each grant has an expiration
// handler that the system calls, on the main queue, when the background
// allowance runs out; the holder must then end its grant.
//
// The Linux backend keeps the grants in the process; expireBackgroundTasks()
// plays the system's part (the tests and the application shell call it).
//
// Thread-safe: any thread may begin or end a grant. Expiration handlers run
// on the main queue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace plat {

using BackgroundTaskIdentifier = uint32_t;
// Means "no grant held".
inline constexpr BackgroundTaskIdentifier kInvalidBackgroundTaskIdentifier = 0;

class BackgroundTasks {
 public:
  // Begins a grant and returns its identifier, never the invalid one.
  static BackgroundTaskIdentifier beginBackgroundTaskWithExpirationHandler(std::function<void()> handler);
  // Ends a grant; unknown and invalid identifiers are ignored. Ending a grant
  // drops its expiration handler.
  static void endBackgroundTask(BackgroundTaskIdentifier identifier);

  static bool isBackgroundTaskActive(BackgroundTaskIdentifier identifier);
  static size_t activeBackgroundTaskCount();
  static std::vector<BackgroundTaskIdentifier> activeBackgroundTasks();

  // The allowance ran out: every grant held now has its expiration handler
  // posted to the main queue (in the order the grants began). A grant whose
  // handler has not ended it is ended right after its handler ran, as the
  // system ends the background time of the process then.
  static void expireBackgroundTasks();
};

}  // namespace plat
