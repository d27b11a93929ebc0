// Where a feedback report finds the application's recent system-log
// messages. The default reads the system journal; tests put their own
// messages behind the same interface. Called on the analytics queue.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

struct KRMSystemLogMessage {
  std::optional<double> time;  // seconds since 1970; messages without one are skipped
  std::string sender;
  std::string text;
};

class KRMSystemLogSource {
 public:
  virtual ~KRMSystemLogSource() = default;
  // The messages of the last `seconds`, in the order the log holds them.
  virtual std::vector<KRMSystemLogMessage> messagesOfLastSeconds(int seconds) = 0;
};

// The journal, read through journalctl with fixed arguments; nothing when
// it is missing or fails.
std::shared_ptr<KRMSystemLogSource> KRMJournalLogSource();
