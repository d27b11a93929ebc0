// A call's view of the room's shared call state: who presents, who muted
// audio or video, paused video, records, was muted by someone else, and who
// blocks whose media. Two node clients (presenter and media) and six state
// clients on them; their generic signals become the named ones below.
//
// Created by the call model after the room is entered, destroyed when the
// call leaves it. Signaling thread only.
#pragma once

#include <memory>
#include <string>

#include "libdrellmobile/base/sigslot.h"
#include "libdrellmobile/xmpp/jid.h"
#include "libdrellmobile/xmpp/pubsubclient.h"
#include "libdrellmobile/xmpp/pubsubstateclient.h"

namespace vesk {

// Forward declaration is enough because this header only names the type as a pointer; a source
// file that calls through it needs the full definition.
class XmppTaskParentInterface;

// Deriving from has_slots lets the clients' signals be connected to the private slots below, and
// the connections are undone when this object's base is destroyed. The public signals are plain
// members, so receivers connect to them directly and must not expect any to arrive once this
// object is gone.
class TavloPubSubClient : public sigslot::has_slots<> {
 public:
  TavloPubSubClient(XmppTaskParentInterface* parent, const Jid& mucjid, const std::string& nick);
  ~TavloPubSubClient() override;

  void RequestAll();
  void PublishAudioMuteState(bool muted, std::string* task_id_out);
  void PublishVideoMuteState(bool muted, std::string* task_id_out);
  void RemoteMute(const std::string& mutee_nick, std::string* task_id_out);
  void BlockMedia(const std::string& blockee_nick, std::string* task_id_out);

  // (nick, was, is)
  sigslot::signal3<const std::string&, bool, bool> SignalPresenterChange;
  // Both old and new value are passed, so a receiver can tell the direction of a change without
  // keeping its own copy. The order is was, then is: someone unmuting arrives as (nick, true,
  // false). Both are bool, so swapping them still compiles.
  sigslot::signal3<const std::string&, bool, bool> SignalAudioMuteChange;
  sigslot::signal3<const std::string&, bool, bool> SignalVideoMuteChange;
  sigslot::signal3<const std::string&, bool, bool> SignalVideoPauseChange;
  sigslot::signal3<const std::string&, bool, bool> SignalRecordingChange;
  // (muted nick, muting nick, the muted nick is the user)
  sigslot::signal3<const std::string&, const std::string&, bool> SignalRemoteMute;
  // (blocked nick, blocking nick)
  sigslot::signal2<const std::string&, const std::string&> SignalMediaBlock;
  // (node, error element or null)
  sigslot::signal2<const std::string&, const XmlElement*> SignalRequestError;

  sigslot::signal1<const std::string&> SignalAudioMutePublished;
  sigslot::signal1<const std::string&> SignalVideoMutePublished;
  sigslot::signal1<const std::string&> SignalVideoPausePublished;
  sigslot::signal1<const std::string&> SignalPresenterPublished;
  sigslot::signal1<const std::string&> SignalRecordingPublished;
  // A remote mute and a media block concern a second participant, so their published and error
  // signals carry one string more than those of the other states.
  sigslot::signal2<const std::string&, const std::string&> SignalRemoteMutePublished;
  sigslot::signal2<const std::string&, const std::string&> SignalMediaBlockPublished;

  sigslot::signal2<const std::string&, const XmlElement*> SignalAudioMuteError;
  sigslot::signal2<const std::string&, const XmlElement*> SignalVideoMuteError;
  sigslot::signal2<const std::string&, const XmlElement*> SignalVideoPauseError;
  sigslot::signal2<const std::string&, const XmlElement*> SignalPresenterError;
  sigslot::signal2<const std::string&, const XmlElement*> SignalRecordingError;
  // The XmlElement pointer comes last here too, after both strings; slots must match this order
  // and count exactly to connect.
  sigslot::signal3<const std::string&, const std::string&, const XmlElement*> SignalRemoteMuteError;
  sigslot::signal3<const std::string&, const std::string&, const XmlElement*> SignalMediaBlockError;

 private:
  using StateClient = PubSubStateClient<bool>;
  using Change = PubSubStateChange<bool>;

  // Shared by states that differ just in element name and key serializer. It returns the bool
  // client type, which five of the six state clients have; the presenter's has a type of its own
  // and is outside this helper's return type.
  StateClient* NewMediaState(const StaticQName& name, PubSubStateKeySerializer* keys);

  // The client pointer lets one slot serve both node clients and still tell which of them failed.
  void OnRequestError(PubSubClient* client, const XmlElement* stanza);
  // The presenter's state client is of a different type, yet its slot takes the same Change as the
  // others, so all six state slots have one shape.
  void OnPresenterStateChange(const Change& change);
  void OnAudioMuteStateChange(const Change& change);
  void OnVideoMuteStateChange(const Change& change);
  void OnVideoPauseStateChange(const Change& change);
  void OnRecordingStateChange(const Change& change);
  void OnMediaBlockStateChange(const Change& change);

  // Each state has a result slot and an error slot. Both get the task id and the item concerned;
  // the error slot also gets the stanza. A remote mute has no slots or state client of its own,
  // unlike a media block.
  void OnPresenterPublishResult(const std::string& task_id, const XmlElement* item);
  void OnPresenterPublishError(const std::string& task_id, const XmlElement* item, const XmlElement* stanza);
  void OnAudioMutePublishResult(const std::string& task_id, const XmlElement* item);
  void OnAudioMutePublishError(const std::string& task_id, const XmlElement* item, const XmlElement* stanza);
  void OnVideoMutePublishResult(const std::string& task_id, const XmlElement* item);
  void OnVideoMutePublishError(const std::string& task_id, const XmlElement* item, const XmlElement* stanza);
  void OnVideoPausePublishResult(const std::string& task_id, const XmlElement* item);
  void OnVideoPausePublishError(const std::string& task_id, const XmlElement* item, const XmlElement* stanza);
  void OnRecordingPublishResult(const std::string& task_id, const XmlElement* item);
  void OnRecordingPublishError(const std::string& task_id, const XmlElement* item, const XmlElement* stanza);
  void OnMediaBlockPublishResult(const std::string& task_id, const XmlElement* item);
  void OnMediaBlockPublishError(const std::string& task_id, const XmlElement* item, const XmlElement* stanza);

  Jid mucjid_;
  std::string nick_;
  // Member order matters. Members are destroyed in reverse, so the six state clients go first and
  // the two node clients they work on go last. Moving a node client below its state clients would
  // leave these, during teardown, on a client already deleted.
  std::unique_ptr<PubSubClient> media_client_;
  std::unique_ptr<PubSubClient> presenter_client_;
  std::unique_ptr<PresenterStateClient> presenter_state_client_;
  std::unique_ptr<StateClient> audio_mute_state_client_;
  std::unique_ptr<StateClient> video_mute_state_client_;
  std::unique_ptr<StateClient> video_pause_state_client_;
  std::unique_ptr<StateClient> recording_state_client_;
  std::unique_ptr<StateClient> media_block_state_client_;
};

}  // namespace vesk
