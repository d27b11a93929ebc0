// How a session reaches the transport of one of its contents: hands out
// channel proxies before the transport's channels exist, attaches the real
// channels once negotiated, keeps candidates not yet (or to be re-) sent,
// checks and delivers remote candidates, maps components to channel names
// (remembering the names of channels it let go),
// and can move its channels onto another proxy's transport (BUNDLE).
//
// Signaling thread only.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "libdrellmobile/p2p/transport.h"
#include "libdrellmobile/p2p/transportchannelproxy.h"
#include "libdrellmobile/session/parsing.h"

namespace corvid {

// The transport shared by the proxies grouped onto it; the last Release
// deletes it (and with it the transport).
class SharedTransport {
 public:
  explicit SharedTransport(Transport* transport) : transport_(transport), ref_count_(0) {}
  int AddRef();
  int Release();
  Transport* get() const { return transport_.get(); }

 private:
  ~SharedTransport() {}
  std::unique_ptr<Transport> transport_;
  int ref_count_;
};

class TransportProxy : public sigslot::has_slots<>, public CandidateTranslator {
 public:
  TransportProxy(const std::string& sid, const std::string& content_name, SharedTransport* transport);
  ~TransportProxy() override;

  const std::string& content_name() const { return content_name_; }
  Transport* impl() const { return transport_->get(); }
  bool negotiated() const { return negotiated_; }
  bool candidates_allocated() const { return candidates_allocated_; }
  void set_candidates_allocated(bool allocated) { candidates_allocated_ = allocated; }

  TransportChannel* CreateChannel(const std::string& name, int component);
  TransportChannel* GetChannel(int component);
  void DestroyChannel(int component);
  void ConnectChannels();
  void CompleteNegotiation();
  bool SetLocalTransportDescription(const TransportDescription& description, ContentAction action);
  bool SetRemoteTransportDescription(const TransportDescription& description, ContentAction action);
  bool OnRemoteCandidates(const Candidates& candidates, std::string* error);
  bool SetupMux(TransportProxy* target);
  void OnSignalingReady();

  bool GetChannelNameFromComponent(int component, std::string* channel_name) const override;
  bool GetComponentFromChannelName(const std::string& channel_name, int* component) const override;
  bool WasChannelNameDropped(const std::string& channel_name) const override;
  // The candidates of channels it still has: one gathered for a channel let
  // go since (RTCP once multiplexed) has no name to be sent under.
  Candidates OfLiveChannels(const Candidates& candidates) const;

  void AddSentCandidates(const Candidates& c) { sent_candidates_.insert(sent_candidates_.end(), c.begin(), c.end()); }
  void AddUnsentCandidates(const Candidates& c) {
    unsent_candidates_.insert(unsent_candidates_.end(), c.begin(), c.end());
  }
  const Candidates& sent_candidates() const { return sent_candidates_; }
  const Candidates& unsent_candidates() const { return unsent_candidates_; }
  void ClearSentCandidates() { sent_candidates_.clear(); }
  void ClearUnsentCandidates() { unsent_candidates_.clear(); }

  sigslot::signal2<TransportProxy*, const std::vector<Candidate>&> SignalCandidatesReady;

 private:
  TransportChannelImpl* GetOrCreateChannelProxyImpl(int component);
  TransportChannelImpl* GetOrCreateChannelProxyImpl_w(Transport* transport, int component);
  void SetChannelProxyImpl(int component, TransportChannelProxy* proxy);
  void OnTransportCandidatesReady(Transport* transport, const std::vector<Candidate>& candidates);
  void ReplaceTransport(SharedTransport* transport);

  std::string sid_;
  std::string content_name_;
  SharedTransport* transport_;
  bool connecting_;
  bool negotiated_;
  std::map<int, std::unique_ptr<TransportChannelProxy>> channels_;
  std::set<std::string> dropped_names_;  // of the channels destroyed
  Candidates sent_candidates_;
  Candidates unsent_candidates_;
  bool candidates_allocated_;
  // The channels this proxy holds a count on, by transport and component:
  // a channel is taken from a transport once per proxy and given back once.
  std::set<std::pair<Transport*, int>> held_;
};

}  // namespace corvid
