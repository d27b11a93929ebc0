// The session client of RTP media sessions: the session manager hands it
// every session of the RTP content type, and the session messages use it to
// read and write "description" elements. It owns the channel manager, the
// description factory and the calls, maps sessions to calls and moves the
// focus (the call whose channels run) between calls.
//
// Signaling thread only; the channel manager's worker is that thread too.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "libdrellmobile/base/sigslot.h"
#include "libdrellmobile/base/threadchecker.h"
#include "libdrellmobile/session/mediasessiondescriptionfactory.h"
#include "libdrellmobile/session/sessionmanager.h"
#include "libdrellmobile/xmpp/jid.h"

namespace corvid {

class Call;
class ChannelManager;
class DataEngineInterface;
class DeviceManagerInterface;
class MediaEngineInterface;

class MediaSessionClient : public SessionClient, public sigslot::has_slots<> {
 public:
  // Takes the three engines (the channel manager owns them from here on);
  // the session manager is not owned and outlives the client.
  MediaSessionClient(const vesk::Jid& jid, SessionManager* manager, MediaEngineInterface* media_engine,
                     DataEngineInterface* data_media_engine, DeviceManagerInterface* device_manager);
  ~MediaSessionClient() override;
  MediaSessionClient(const MediaSessionClient&) = delete;
  MediaSessionClient& operator=(const MediaSessionClient&) = delete;

  const vesk::Jid& jid() const { return jid_; }
  SessionManager* session_manager() const { return session_manager_; }
  ChannelManager* channel_manager() const { return channel_manager_.get(); }
  // The call model sets its secure policy here.
  MediaSessionDescriptionFactory* session_description_factory() { return &desc_factory_; }

  Call* CreateCall();
  void DestroyCall(Call* call);
  Call* GetFocus() const { return focus_call_; }
  void SetFocus(Call* call);
  Call* FindCallByRemoteName(const std::string& remote_name) const;
  // A new outgoing RTP session from our JID, mapped to `call`.
  Session* CreateSession(Call* call);

  sigslot::signal2<Call*, Call*> SignalFocus;  // new focus, old focus
  sigslot::signal1<Call*> SignalCallCreate;
  sigslot::signal1<Call*> SignalCallDestroy;
  sigslot::repeater0<> SignalDevicesChange;

  bool ParseContent(SignalingProtocol protocol, const vesk::XmlElement* elem, ContentDescription** content,
                    ParseError* error) override;
  bool IsWritable(SignalingProtocol protocol, const ContentDescription* content) override;
  bool WriteContent(SignalingProtocol protocol, const ContentDescription* content, vesk::XmlElement** elem,
                    WriteError* error) override;
  void OnSessionCreate(Session* session, bool received_initiate) override;
  void OnSessionDestroy(Session* session) override;

 private:
  void OnSessionState(BaseSession* session, BaseSession::State state);
  void FillCapabilities();

  vesk::Jid jid_;
  SessionManager* session_manager_;  // not owned
  // The signaling thread: the call operations and the session slots check it.
  drell_base::ThreadChecker signaling_checker_;
  Call* focus_call_ = nullptr;       // one of calls_
  std::unique_ptr<ChannelManager> channel_manager_;
  MediaSessionDescriptionFactory desc_factory_;
  bool multisession_enabled_ = false;
  std::map<uint32_t, std::unique_ptr<Call>> calls_;
  std::map<std::string, Call*> session_map_;  // session id to one of calls_
};

}  // namespace corvid
