// What a port tells while it gathers: its candidates, whether it completed
// or failed, and the data its connections read, recorded for the tests.
#pragma once

#include <string>
#include <vector>

#include "libdrellmobile/base/sigslot.h"
#include "libdrellmobile/p2p/port.h"

namespace corvid {

class PortEvents : public sigslot::has_slots<> {
 public:
  void Watch(Port* port) {
    port->SignalCandidateReady.connect(this, &PortEvents::OnCandidate);
    port->SignalPortComplete.connect(this, &PortEvents::OnComplete);
    port->SignalPortError.connect(this, &PortEvents::OnError);
    port->SignalConnectionCreated.connect(this, &PortEvents::OnConnection);
  }
  void OnCandidate(Port*, const Candidate& c) { candidates.push_back(c); }
  void OnComplete(Port*) { ++complete; }
  void OnError(Port*) { ++error; }
  void OnConnection(Port*, Connection* c) { c->SignalReadPacket.connect(this, &PortEvents::OnData); }
  void OnData(Connection*, const char* data, size_t size) { received.emplace_back(data, size); }
  std::vector<Candidate> candidates;
  std::vector<std::string> received;
  int complete = 0;
  int error = 0;
};

}  // namespace corvid
