// The abstract port as the ICE channel sees it: one local transport endpoint
// that makes candidates, answers checks from unknown addresses and creates
// connections to remote candidates.
//
// Used on the port's thread (the signaling thread).
#pragma once

#include <string>
#include <vector>

#include "libdrellmobile/base/network.h"
#include "libdrellmobile/base/sigslot.h"
#include "libdrellmobile/base/socket.h"
#include "libdrellmobile/base/socketaddress.h"
#include "libdrellmobile/p2p/candidate.h"

namespace corvid {

class Connection;
class IceMessage;
class StunMessage;

class PortInterface {
 public:
  enum CandidateOrigin { ORIGIN_THIS_PORT = 0, ORIGIN_OTHER_PORT = 1, ORIGIN_MESSAGE = 2 };

  virtual ~PortInterface() {}

  virtual const std::string& Type() const = 0;
  virtual drell_base::Network* Network() const = 0;
  virtual void SetIceProtocolType(IceProtocolType protocol) = 0;
  virtual IceProtocolType IceProtocol() const = 0;
  virtual void SetIceRole(IceRole role) = 0;
  virtual IceRole GetIceRole() const = 0;
  virtual void SetIceTiebreaker(uint64_t tiebreaker) = 0;
  virtual uint64_t IceTiebreaker() const = 0;
  virtual bool SharedSocket() const = 0;
  virtual void PrepareAddress() = 0;
  virtual Connection* GetConnection(const drell_base::SocketAddress& remote_addr) = 0;
  virtual Connection* CreateConnection(const Candidate& remote_candidate, CandidateOrigin origin) = 0;
  virtual int SetOption(drell_base::Socket::Option opt, int value) = 0;
  virtual int GetError() = 0;
  virtual int GetOption(drell_base::Socket::Option opt, int* value) = 0;
  virtual const std::vector<Candidate>& Candidates() const = 0;
  // `payload` is true for media and false for STUN traffic.
  virtual int SendTo(const void* data, size_t size, const drell_base::SocketAddress& addr, bool payload) = 0;
  virtual void SendBindingResponse(StunMessage* request, const drell_base::SocketAddress& addr) = 0;
  virtual void SendBindingErrorResponse(StunMessage* request, const drell_base::SocketAddress& addr, int error_code,
                                        const std::string& reason) = 0;
  virtual void EnablePortPackets() = 0;
  virtual std::string ToString() const = 0;

  // A valid check from an address without a connection. The request stays
  // the port's; listeners use it only during the call.
  sigslot::signal6<PortInterface*, const drell_base::SocketAddress&, ProtocolType, IceMessage*, const std::string&,
                   bool>
      SignalUnknownAddress;
  sigslot::signal1<PortInterface*> SignalDestroyed;
  sigslot::signal0<> SignalRoleConflict;
  // Every packet from an unknown address once port packets are enabled.
  sigslot::signal4<PortInterface*, const char*, size_t, const drell_base::SocketAddress&> SignalReadPacket;

 protected:
  PortInterface() {}
};

}  // namespace corvid
