// The one owner of all call-leg sessions, found by their ids. It hands each
// session the stanzas meant for it and lets the XMPP side (listening on
// SignalOutgoingMessage) carry what they write. Signaling thread only; no locks.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "libdrellmobile/base/sigslot.h"
#include "libdrellmobile/base/thread.h"
#include "libdrellmobile/base/threadchecker.h"
#include "libdrellmobile/p2p/portallocator.h"
#include "libdrellmobile/session/parsing.h"
#include "libdrellmobile/session/session.h"
#include "libdrellmobile/session/transportdescriptionfactory.h"

namespace corvid {

class SessionClient : public ContentParser {
 public:
  virtual void OnSessionCreate(Session* session, bool received_initiate) = 0;
  virtual void OnSessionDestroy(Session* session) = 0;
};

class SessionManager : public sigslot::has_slots<> {
 public:
  // Seconds a transport with channels may stay unwritable.
  static constexpr int32_t kSessionTimeoutSeconds = 50;

  SessionManager(PortAllocator* allocator, drell_base::Thread* worker_thread);
  ~SessionManager() override;
  SessionManager(const SessionManager&) = delete;
  SessionManager& operator=(const SessionManager&) = delete;

  sigslot::signal2<Session*, bool> SignalSessionCreate;
  sigslot::signal1<Session*> SignalSessionDestroy;
  // The stanza dies when the emission returns: receivers copy what they keep.
  sigslot::signal2<SessionManager*, const vesk::XmlElement*> SignalOutgoingMessage;
  sigslot::signal0<> SignalRequestSignaling;
  sigslot::signal0<> SignalDestroyed;

  void AddClient(const std::string& content_type, SessionClient* client);
  void RemoveClient(const std::string& content_type);
  SessionClient* GetClient(const std::string& content_type);

  Session* CreateSession(const std::string& local_name, const std::string& content_type);
  Session* CreateSession(const std::string& local_name, const std::string& initiator_name, const std::string& sid,
                         const std::string& content_type, bool received_initiate);
  void DestroySession(Session* session);
  Session* GetSession(const std::string& sid);
  size_t session_count() const { return session_map_.size(); }
  void TerminateAll();

  bool IsSessionMessage(const vesk::XmlElement* stanza);
  void OnIncomingMessage(const vesk::XmlElement* stanza);
  void OnIncomingResponse(const vesk::XmlElement* orig_stanza, const vesk::XmlElement* response_stanza);
  void OnFailedSend(const vesk::XmlElement* orig_stanza, const vesk::XmlElement* error_stanza);
  void OnSignalingReady();

  void SendErrorMessage(const vesk::XmlElement* stanza, const vesk::QName& name, const std::string& type,
                        const std::string& text, const vesk::XmlElement* extra_info);
  vesk::XmlElement* CreateErrorMessage(const vesk::XmlElement* stanza, const vesk::QName& name,
                                       const std::string& type, const std::string& text,
                                       const vesk::XmlElement* extra_info);

  drell_base::Thread* signaling_thread() const { return signaling_thread_; }
  drell_base::Thread* worker_thread() const { return worker_thread_; }
  PortAllocator* port_allocator() const { return allocator_; }
  int32_t session_timeout() const { return timeout_; }
  const TransportDescriptionFactory* transport_desc_factory() const { return &transport_desc_factory_; }

 private:
  Session* FindSession(const std::string& sid, const std::string& remote_name);
  void OnSessionRequestSignaling(Session*) { SignalRequestSignaling(); }
  void OnSessionOutgoingMessage(Session*, const vesk::XmlElement* stanza) { SignalOutgoingMessage(this, stanza); }
  void OnSessionErrorMessage(BaseSession*, const vesk::XmlElement* stanza, const vesk::QName& name,
                             const std::string& type, const std::string& text, const vesk::XmlElement* extra) {
    SendErrorMessage(stanza, name, type, text, extra);
  }
  void SendBadRequest(const vesk::XmlElement* stanza, const std::string& text);

  PortAllocator* allocator_;              // not owned
  drell_base::Thread* signaling_thread_;  // not owned
  // The signaling thread: every operation and slot checks it.
  drell_base::ThreadChecker signaling_checker_;
  drell_base::Thread* worker_thread_;     // not owned
  int32_t timeout_ = kSessionTimeoutSeconds;
  TransportDescriptionFactory transport_desc_factory_;
  std::map<std::string, std::unique_ptr<Session>> session_map_;
  std::map<std::string, SessionClient*> client_map_;
};

}  // namespace corvid
