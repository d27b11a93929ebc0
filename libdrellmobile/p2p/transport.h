// The transport of one content: owns its channels (one per component),
// carries ICE role, tie-breaker, descriptions and dialect down to them, and
// reports their aggregate state and candidates to the session. Public calls
// run on the signaling thread and reach the channels on the worker thread;
// channel events come back as posted messages.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "libdrellmobile/base/criticalsection.h"
#include "libdrellmobile/base/messagehandler.h"
#include "libdrellmobile/base/messagequeue.h"
#include "libdrellmobile/base/sigslot.h"
#include "libdrellmobile/base/thread.h"
#include "libdrellmobile/p2p/candidate.h"
#include "libdrellmobile/p2p/transportchannel.h"
#include "libdrellmobile/p2p/transportdescription.h"

namespace corvid {

class PortAllocator;

enum TransportState { TRANSPORT_STATE_NONE = 0, TRANSPORT_STATE_SOME = 1, TRANSPORT_STATE_ALL = 2 };

struct ChannelParams : public drell_base::MessageData {
  explicit ChannelParams(int component) : component(component), channel(nullptr) {}
  explicit ChannelParams(Candidate* candidate)
      : component(candidate->component()), channel(nullptr), candidate(candidate) {}
  std::string name;
  int component;
  TransportChannelImpl* channel;
  std::unique_ptr<Candidate> candidate;
};

struct TransportRoleParam : public drell_base::MessageData {
  explicit TransportRoleParam(IceRole role) : role(role) {}
  IceRole role;
};

struct TransportDescriptionParams : public drell_base::MessageData {
  TransportDescriptionParams(const TransportDescription& desc, ContentAction action)
      : desc(desc), action(action), result(false) {}
  const TransportDescription& desc;
  ContentAction action;
  bool result;
};

class Transport : public drell_base::MessageHandler, public sigslot::has_slots<> {
 public:
  Transport(drell_base::Thread* signaling_thread, drell_base::Thread* worker_thread,
            const std::string& content_name, const std::string& type, PortAllocator* allocator);
  ~Transport() override;

  drell_base::Thread* signaling_thread() { return signaling_thread_; }
  drell_base::Thread* worker_thread() { return worker_thread_; }
  const std::string& content_name() const { return content_name_; }
  const std::string& type() const { return type_; }
  PortAllocator* port_allocator() { return allocator_; }
  TransportState readable() const { return readable_; }
  TransportState writable() const { return writable_; }
  bool was_writable() const { return was_writable_; }
  bool connect_requested() const { return connect_requested_; }
  IceRole ice_role() const { return ice_role_; }
  IceProtocolType protocol() const { return protocol_; }
  const TransportDescription* local_description() const { return local_description_.get(); }
  const TransportDescription* remote_description() const { return remote_description_.get(); }

  TransportChannelImpl* CreateChannel(int component);
  TransportChannelImpl* GetChannel(int component);
  bool HasChannels();
  void DestroyChannel(int component);
  void DestroyAllChannels();
  void ConnectChannels();
  void ResetChannels();
  void OnSignalingReady();
  void OnRemoteCandidates(const std::vector<Candidate>& candidates);
  void OnRemoteCandidate(const Candidate& candidate);
  void SetIceRole(IceRole role);
  void SetIceTiebreaker(uint64_t tiebreaker) { tiebreaker_ = tiebreaker; }
  uint64_t ice_tiebreaker() const { return tiebreaker_; }
  bool SetLocalTransportDescription(const TransportDescription& description, ContentAction action);
  bool SetRemoteTransportDescription(const TransportDescription& description, ContentAction action);

  void OnMessage(drell_base::Message* msg) override;

  // Refuses addresses no peer can have; `error` says why.
  virtual bool VerifyCandidate(const Candidate& candidate, std::string* error);

  sigslot::signal1<Transport*> SignalReadableState;
  sigslot::signal1<Transport*> SignalWritableState;
  sigslot::signal1<Transport*> SignalConnecting;
  sigslot::signal1<Transport*> SignalRequestSignaling;
  sigslot::signal2<Transport*, const std::vector<Candidate>&> SignalCandidatesReady;
  sigslot::signal1<Transport*> SignalCandidatesAllocationDone;
  sigslot::signal3<Transport*, int, const Candidate&> SignalRouteChange;
  sigslot::signal0<> SignalRoleConflict;

 protected:
  virtual TransportChannelImpl* CreateTransportChannel(int component) = 0;
  virtual void DestroyTransportChannel(TransportChannelImpl* channel) = 0;
  virtual void OnTransportSignalingReady() {}
  virtual bool ApplyLocalTransportDescription(TransportChannelImpl* channel);
  virtual bool ApplyRemoteTransportDescription(TransportChannelImpl* channel);
  virtual bool NegotiateTransportDescription(ContentAction local_role);
  virtual bool ApplyNegotiatedTransportDescription(TransportChannelImpl* channel);

  IceMode remote_ice_mode() const { return remote_ice_mode_; }

 private:
  struct ChannelMapEntry {
    TransportChannelImpl* channel = nullptr;
    bool candidates_allocated = false;
    int ref = 0;
  };
  typedef std::map<int, ChannelMapEntry> ChannelMap;

  enum {
    MSG_CREATECHANNEL = 1,
    MSG_DESTROYCHANNEL = 2,
    MSG_DESTROYALLCHANNELS = 3,
    MSG_CONNECTCHANNELS = 4,
    MSG_RESETCHANNELS = 5,
    MSG_ONSIGNALINGREADY = 6,
    MSG_ONREMOTECANDIDATE = 7,
    MSG_READSTATE = 8,
    MSG_WRITESTATE = 9,
    MSG_REQUESTSIGNALING = 10,
    MSG_CANDIDATEREADY = 11,
    MSG_ROUTECHANGE = 12,
    MSG_CONNECTING = 13,
    MSG_CANDIDATEALLOCATIONCOMPLETE = 14,
    MSG_ROLECONFLICT = 15,
    MSG_SETICEROLE = 16,
    MSG_SETLOCALDESCRIPTION = 17,
    MSG_SETREMOTEDESCRIPTION = 18,
  };

  void OnChannelReadableState(TransportChannel* channel);
  void OnChannelWritableState(TransportChannel* channel);
  void OnChannelRequestSignaling(TransportChannelImpl* channel);
  void OnChannelCandidateReady(TransportChannelImpl* channel, const Candidate& candidate);
  void OnChannelRouteChange(TransportChannel* channel, const Candidate& candidate);
  void OnChannelCandidatesAllocationDone(TransportChannelImpl* channel);
  void OnRoleConflict(TransportChannelImpl* channel);

  TransportChannelImpl* CreateChannel_w(int component);
  void DestroyChannel_w(int component);
  void DestroyAllChannels_w();
  void ConnectChannels_w();
  void ResetChannels_w();
  void OnSignalingReady_w();
  void OnRemoteCandidate_w(const Candidate& candidate);
  void SetIceRole_w(IceRole role);
  bool SetLocalTransportDescription_w(const TransportDescription& desc, ContentAction action);
  bool SetRemoteTransportDescription_w(const TransportDescription& desc, ContentAction action);
  void CallChannels_w(void (TransportChannelImpl::*func)());
  TransportState GetTransportState(bool read);
  void OnChannelReadableState_s();
  void OnChannelWritableState_s();
  void OnChannelRequestSignaling_s(int component);
  void OnRemoteCandidate_s(const Candidate& candidate);
  void OnChannelCandidateReady_s();
  void OnChannelRouteChange_s(const TransportChannel* channel, const Candidate& candidate);

  drell_base::Thread* signaling_thread_;
  drell_base::Thread* worker_thread_;
  std::string content_name_;
  std::string type_;
  PortAllocator* allocator_;
  bool destroyed_;
  TransportState readable_;
  TransportState writable_;
  bool was_writable_;
  bool connect_requested_;
  IceRole ice_role_;
  uint64_t tiebreaker_;
  IceProtocolType protocol_;
  IceMode remote_ice_mode_;
  std::unique_ptr<TransportDescription> local_description_;
  std::unique_ptr<TransportDescription> remote_description_;
  ChannelMap channels_;
  std::vector<Candidate> ready_candidates_;
  drell_base::CriticalSection crit_;
};

}  // namespace corvid
