// A signalling session for one call leg: the state machine and transports of
// the base part, and the Jingle/legacy message handling of `Session`.
//
// Owned by the SessionManager; everything (calls, signals, posted timers)
// runs on the signaling thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "libdrellmobile/base/messagehandler.h"
#include "libdrellmobile/base/sigslot.h"
#include "libdrellmobile/base/sslidentity.h"
#include "libdrellmobile/base/thread.h"
#include "libdrellmobile/p2p/portallocator.h"
#include "libdrellmobile/p2p/transport.h"
#include "libdrellmobile/session/parsing.h"
#include "libdrellmobile/session/sessiondescription.h"
#include "libdrellmobile/session/sessionmessages.h"
#include "libdrellmobile/session/transportproxy.h"

namespace corvid {

// Only pointers to these two types appear below, so the declarations are enough here; code that
// calls into them has to include their own headers, as the message handling does with
// sessionmanager.h.
class SessionManager;
class SessionClient;

// Keeps what does not depend on the wire format: state, last error, both descriptions and one
// transport proxy per content name. The On... hooks are virtual with mostly empty bodies, so a
// derived class overrides just the transport events it turns into signalling. State and proxies
// carry no lock, which is why work must stay on the signaling thread.
class BaseSession : public sigslot::has_slots<>, public drell_base::MessageHandler {
 public:
  // The numbers are labels with gaps, not flags: STATE_RECEIVED_ACCEPT is 6, which has the bits of
  // 2 and 4 set, so a mask test for STATE_SENT_ACCEPT would match it too. Compare with ==. A
  // called session goes from STATE_INIT to STATE_RECEIVED_INITIATE; a calling one leaves
  // STATE_SENT_INITIATE through a received accept or reject.
  enum State {
    STATE_INIT = 0,
    STATE_SENT_INITIATE = 1,
    STATE_RECEIVED_INITIATE = 2,
    STATE_SENT_ACCEPT = 4,
    STATE_RECEIVED_ACCEPT = 6,
    STATE_SENT_REJECT = 9,
    STATE_RECEIVED_REJECT = 10,
    STATE_SENT_TERMINATE = 12,
    STATE_RECEIVED_TERMINATE = 13,
    STATE_IN_PROGRESS = 14,
    STATE_DESTROYED = 15,
  };
  // Session::OnFailedSend reports ERROR_PEER_RESPONSE when the peer answers a request with a
  // lasting error or when a redirect cannot be followed.
  enum Error { ERROR_NONE = 0, ERROR_TIMEOUT = 1, ERROR_PEER_RESPONSE = 2, ERROR_CONTENT = 4 };
  // Ids for messages delivered to OnMessage. Session overrides that method as well and sees the
  // same ids, so a new id in either class must differ from these three.
  enum { MSG_SESSION_TIMEOUT = 0, MSG_SESSION_ERROR = 1, MSG_SESSION_STATE = 2 };

  BaseSession(drell_base::Thread* signaling_thread, drell_base::Thread* worker_thread, PortAllocator* port_allocator,
              const std::string& sid, const std::string& content_type, bool initiator);
  ~BaseSession() override;
  BaseSession(const BaseSession&) = delete;
  BaseSession& operator=(const BaseSession&) = delete;

  // After SetState returns, the state may already have moved on, for example because the client
  // rejected the call. Code that continues after a change must read state() again, as
  // OnInitiateMessage does.
  sigslot::signal2<BaseSession*, State> SignalState;
  sigslot::signal2<BaseSession*, Error> SignalError;
  // The contents are lent for the duration of the signal: their descriptions belong to a local
  // record in OnDescriptionInfoMessage. Copying the ContentInfos copies only pointers, so a
  // listener that keeps a description must call Copy() on it.
  sigslot::signal2<BaseSession*, const ContentInfos&> SignalRemoteDescriptionUpdate;

  virtual void SetState(State state);
  virtual void SetError(Error error);
  virtual TransportChannel* CreateChannel(const std::string& content_name, const std::string& channel_name,
                                          int component);
  virtual TransportChannel* GetChannel(const std::string& content_name, int component);
  virtual void DestroyChannel(const std::string& content_name, int component);
  virtual Transport* CreateTransport(const std::string& content_name);

  // These defaults do nothing. Session replaces the hooks for signaling requests, connecting,
  // writable, ready candidates and send errors; readable, route change and the overall
  // allocation-done event stay without effect there unless a further subclass handles them.
  virtual void OnTransportRequestSignaling(Transport*) {}
  virtual void OnTransportConnecting(Transport*) {}
  virtual void OnTransportWritable(Transport*) {}
  virtual void OnTransportReadable(Transport*) {}
  virtual void OnTransportCandidatesReady(TransportProxy*, const Candidates&) {}
  virtual void OnTransportSendError(Transport*, const vesk::XmlElement*, const vesk::QName&, const std::string&,
                                    const std::string&, const vesk::XmlElement*) {}
  virtual void OnTransportRouteChange(Transport*, int, const Candidate&) {}
  virtual void OnTransportCandidatesAllocationDone(Transport* transport);
  virtual void OnCandidatesAllocationDone() {}
  virtual void OnRoleConflict();
  void OnMessage(drell_base::Message* msg) override;

  // Null until a description is set. The session keeps ownership, so a pointer obtained here must
  // not be used after the description is replaced or taken away.
  const SessionDescription* local_description() const { return local_description_.get(); }
  const SessionDescription* remote_description() const { return remote_description_.get(); }
  void set_local_description(SessionDescription* description);
  // The incoming handlers pass a newly allocated description and keep no pointer to it, so
  // ownership moves to the session with this call.
  void set_remote_description(SessionDescription* description);

  // Test the result for null: a peer can name a content that has no proxy, and
  // CheckRemoteCandidates turns that case into an error for the peer.
  TransportProxy* GetTransportProxy(const std::string& content_name);
  TransportProxy* GetTransportProxy(const Transport* transport);
  bool GetTransportDescription(const SessionDescription* description, const std::string& content_name,
                               TransportDescription* tdesc);
  void OnSignalingReady();
  bool IsCandidateAllocationDone() const;

  bool initiator() const { return initiator_; }
  State state() const { return state_; }
  Error error() const { return error_; }
  const std::string& id() const { return sid_; }
  const std::string& content_type() const { return content_type_; }
  const std::string& transport_type() const { return transport_type_; }
  drell_base::Thread* signaling_thread() const { return signaling_thread_; }
  drell_base::Thread* worker_thread() const { return worker_thread_; }
  PortAllocator* port_allocator() const { return port_allocator_; }
  drell_base::SSLIdentity* identity() const { return identity_; }
  // Stores the bare pointer without taking ownership, so the caller must keep the identity alive
  // for as long as the session can hand it out.
  void set_identity(drell_base::SSLIdentity* identity) { identity_ = identity; }

 protected:
  // Keyed by content name. The map owns its proxies, so erasing an entry destroys the proxy and
  // leaves the others at their addresses; the rollback in OnInitiateMessage relies on both.
  typedef std::map<std::string, std::unique_ptr<TransportProxy>> TransportMap;

  TransportProxy* GetOrCreateTransportProxy(const std::string& content_name);
  bool CreateTransportProxies(const TransportInfos& tinfos, SessionError* error);
  bool PushdownLocalTransportDescription(const SessionDescription* description, ContentAction action);
  // Called with CA_OFFER for a received initiate and CA_ANSWER for a received accept, each time
  // after the description is stored and before the state changes, so that code reacting to the new
  // state finds the transports already informed.
  bool PushdownRemoteTransportDescription(const SessionDescription* description, ContentAction action);
  bool MaybeEnableMuxingSupport();
  void SetTransportsCandidatesAllocated(const Transport* transport);
  const TransportMap& transport_proxies() const { return transports_; }
  TransportMap& transport_proxies() { return transports_; }
  // Moves ownership to the caller. Afterwards remote_description() returns null until another
  // description is set, and older pointers live only as long as the returned object.
  std::unique_ptr<SessionDescription> TakeRemoteDescription() { return std::move(remote_description_); }

 private:
  // Private, so Session has to go through SetState and cannot change the state unnoticed.
  State state_ = STATE_INIT;
  Error error_ = ERROR_NONE;
  drell_base::Thread* signaling_thread_;  // not owned
  drell_base::Thread* worker_thread_;     // not owned
  PortAllocator* port_allocator_;         // not owned
  std::string sid_;
  std::string content_type_;
  std::string transport_type_;
  bool initiator_;
  drell_base::SSLIdentity* identity_ = nullptr;  // not owned
  std::unique_ptr<SessionDescription> local_description_;
  std::unique_ptr<SessionDescription> remote_description_;
  // ICE settles a conflict between two agents claiming the same role by comparing such 64-bit
  // values. It has no default here, so the constructor must supply it.
  uint64_t ice_tiebreaker_;
  bool role_switched_ = false;
  // Declared last and therefore destroyed first among the members: proxies still present at that
  // point go away while the descriptions and the session id still exist.
  TransportMap transports_;
};

// Adds the message exchange with the peer. OnIncomingMessage routes each request to one private
// handler, which parses and checks before it applies anything, and then sends either an
// acknowledgement or an error. Candidates gathered before the peer has acknowledged the initiate
// wait in their proxies until OnInitiateAcked sends them.
class Session : public BaseSession {
 public:
  Session(SessionManager* session_manager, const std::string& local_name, const std::string& initiator_name,
          const std::string& sid, const std::string& content_type, SessionClient* client);
  ~Session() override;

  sigslot::signal1<Session*> SignalRequestSignaling;
  // Emitted before the state becomes STATE_RECEIVED_TERMINATE, so a listener knows the reason by
  // the time it sees the state change.
  sigslot::signal2<Session*, const std::string&> SignalReceivedTerminateReason;
  sigslot::signal2<Session*, const vesk::XmlElement*> SignalInfoMessage;
  sigslot::signal2<Session*, const vesk::XmlElement*> SignalOutgoingMessage;
  // The arguments after the session are the refused stanza, the name of the error condition, the
  // error type, the text and optional extra information, which OnIncomingMessage leaves null.
  sigslot::signal6<BaseSession*, const vesk::XmlElement*, const vesk::QName&, const std::string&, const std::string&,
                   const vesk::XmlElement*>
      SignalErrorMessage;

  void set_current_protocol(SignalingProtocol protocol) { current_protocol_ = protocol; }
  SignalingProtocol current_protocol() const { return current_protocol_; }
  const std::string& remote_name() const { return remote_name_; }
  const std::string& local_name() const { return local_name_; }
  const std::string& initiator_name() const { return initiator_name_; }
  // Before Initiate only: the name the initiate carries as its initiator.
  void set_initiator_name(const std::string& name) { initiator_name_ = name; }
  SessionClient* client() const { return client_; }
  TransportParser* transport_parser() const { return transport_parser_.get(); }
  bool initiate_acknowledged() const { return initiate_acknowledged_; }

  bool Initiate(const std::string& to, SessionDescription* description);
  bool Reject(const std::string& reason);
  bool TerminateWithReason(const std::string& reason);
  bool Terminate() { return TerminateWithReason("success"); }
  bool SendInfoMessage(const XmlElements& elems);

  void OnIncomingMessage(const SessionMessage& msg);
  void OnIncomingResponse(const vesk::XmlElement* orig_stanza, const vesk::XmlElement* response_stanza,
                          const SessionMessage& msg);
  void OnFailedSend(const vesk::XmlElement* orig_stanza, const vesk::XmlElement* error_stanza);

  void SetError(Error error) override;
  void OnTransportRequestSignaling(Transport* transport) override;
  void OnTransportConnecting(Transport* transport) override;
  void OnTransportWritable(Transport* transport) override;
  void OnTransportCandidatesReady(TransportProxy* proxy, const Candidates& candidates) override;
  void OnTransportSendError(Transport* transport, const vesk::XmlElement* stanza, const vesk::QName& name,
                            const std::string& type, const std::string& text,
                            const vesk::XmlElement* extra_info) override;
  void OnMessage(drell_base::Message* msg) override;

 private:
  // Handlers that depend on the state call this first and return on false, so a request arriving
  // in the wrong state changes nothing and the filled error goes back to the peer.
  bool CheckState(State expected, SessionError* error);
  bool OnInitiateMessage(const SessionMessage& msg, SessionError* error);
  bool OnAcceptMessage(const SessionMessage& msg, SessionError* error);
  bool OnRejectMessage(const SessionMessage& msg, SessionError* error);
  bool OnTerminateMessage(const SessionMessage& msg, SessionError* error);
  bool OnTransportInfoMessage(const SessionMessage& msg, SessionError* error);
  bool OnDescriptionInfoMessage(const SessionMessage& msg, SessionError* error);
  bool CheckRemoteCandidates(const TransportInfos& tinfos, SessionError* error);
  void OnRemoteCandidates(const TransportInfos& tinfos);
  bool OnRedirectError(const SessionRedirect& redirect, SessionError* error);
  void OnInitiateAcked();

  ContentParserMap GetContentParsers();
  TransportParserMap GetTransportParsers();
  CandidateTranslatorMap GetCandidateTranslators();

  bool SendInitiateMessage(const SessionDescription* sdesc, SessionError* error);
  bool SendTransportInfoMessage(TransportProxy* proxy, const Candidates& candidates, SessionError* error);
  bool SendTransportInfos(const TransportInfos& tinfos, SessionError* error);
  void SendTerminate(const std::string& reason);
  bool SendStanza(ActionType type, const XmlElements& jingle, const XmlElements& parlux, bool hybrid);
  void SendAcknowledgementMessage(const vesk::XmlElement* stanza);
  void SetSessionTimeout(Transport* transport);

  SessionManager* session_manager_;  // not owned; outlives the session
  // Set by the response to the initiate or by an accept, whichever comes first, and makes the
  // later one a no-op.
  bool initiate_acknowledged_ = false;
  std::string local_name_;
  std::string initiator_name_;
  // Taken from the sender of a received initiate. A redirect may replace it, but only with an
  // address of the same bare jid.
  std::string remote_name_;
  SessionClient* client_;  // not owned
  std::unique_ptr<TransportParser> transport_parser_;
  // Starts undecided; the first incoming message settles it on one protocol.
  SignalingProtocol current_protocol_ = PROTOCOL_HYBRID;
};

}  // namespace corvid
