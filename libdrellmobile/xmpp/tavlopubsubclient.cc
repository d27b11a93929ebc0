/*
 * Splits the shared state of a call room over two pubsub nodes, one for the presenter and one for
 * media, and reports it through signals with plain nicks and flags. Five boolean state clients
 * share the media node's client and tell their items apart by element name. For these, publishing
 * false, the default, becomes a retraction, and publishing true sends an item. Incoming items come
 * back as state changes, which the handlers here pass on or filter. Publish results carry a task
 * id, which links them to the request that started them.
 */
#include "libdrellmobile/xmpp/tavlopubsubclient.h"

#include "libdrellmobile/base/xmlelement.h"
#include "libdrellmobile/xmpp/callroomconstants.h"
#include "libdrellmobile/xmpp/constants.h"

namespace vesk {

namespace {

// The "nick" of the named state element of a result's item; empty for a
// retraction, which carries no item.
std::string NickOf(const XmlElement* item, const StaticQName& name) {
  if (item == nullptr) return std::string();
  const XmlElement* state = item->FirstNamed(name);
  return state ? state->Attr(QN_NICK) : std::string();
}

}  // namespace

TavloPubSubClient::TavloPubSubClient(XmppTaskParentInterface* parent, const Jid& mucjid, const std::string& nick)
    : mucjid_(mucjid), nick_(nick) {
  // The two node clients come first because each state client connects to its node client's
  // signals in its constructor and keeps a raw pointer to it. Both report request failures to one
  // handler.
  presenter_client_ = std::make_unique<PubSubClient>(parent, mucjid, NS_PRESENTER);
  presenter_client_->SignalRequestFailed.connect(this, &TavloPubSubClient::OnRequestError);
  media_client_ = std::make_unique<PubSubClient>(parent, mucjid, NS_MUC_MEDIA);
  media_client_->SignalRequestFailed.connect(this, &TavloPubSubClient::OnRequestError);

  // This client treats no two states as equal, so a republished item raises a change even if the
  // old and new values match. Listeners must not assume that the value flipped.
  presenter_state_client_ =
      std::make_unique<PresenterStateClient>(nick_, presenter_client_.get(), QN_PRESENTER_PRESENTER, false);
  presenter_state_client_->SignalStateChange.connect(this, &TavloPubSubClient::OnPresenterStateChange);
  presenter_state_client_->SignalStatePublished.connect(this, &TavloPubSubClient::OnPresenterPublishResult);
  presenter_state_client_->SignalStatePublishFailed.connect(this, &TavloPubSubClient::OnPresenterPublishError);

  audio_mute_state_client_.reset(NewMediaState(QN_MEDIA_AUDIO_MUTE, new PublishedNickKeySerializer));
  audio_mute_state_client_->SignalStateChange.connect(this, &TavloPubSubClient::OnAudioMuteStateChange);
  audio_mute_state_client_->SignalStatePublished.connect(this, &TavloPubSubClient::OnAudioMutePublishResult);
  audio_mute_state_client_->SignalStatePublishFailed.connect(this, &TavloPubSubClient::OnAudioMutePublishError);

  video_mute_state_client_.reset(NewMediaState(QN_MEDIA_VIDEO_MUTE, new PublishedNickKeySerializer));
  video_mute_state_client_->SignalStateChange.connect(this, &TavloPubSubClient::OnVideoMuteStateChange);
  video_mute_state_client_->SignalStatePublished.connect(this, &TavloPubSubClient::OnVideoMutePublishResult);
  video_mute_state_client_->SignalStatePublishFailed.connect(this, &TavloPubSubClient::OnVideoMutePublishError);

  video_pause_state_client_.reset(NewMediaState(QN_MEDIA_VIDEO_PAUSE, new PublishedNickKeySerializer));
  video_pause_state_client_->SignalStateChange.connect(this, &TavloPubSubClient::OnVideoPauseStateChange);
  video_pause_state_client_->SignalStatePublished.connect(this, &TavloPubSubClient::OnVideoPausePublishResult);
  video_pause_state_client_->SignalStatePublishFailed.connect(this, &TavloPubSubClient::OnVideoPausePublishError);

  recording_state_client_.reset(NewMediaState(QN_MEDIA_RECORDING, new PublishedNickKeySerializer));
  recording_state_client_->SignalStateChange.connect(this, &TavloPubSubClient::OnRecordingStateChange);
  recording_state_client_->SignalStatePublished.connect(this, &TavloPubSubClient::OnRecordingPublishResult);
  recording_state_client_->SignalStatePublishFailed.connect(this, &TavloPubSubClient::OnRecordingPublishError);

  // Blocks are keyed by both nicks because several people can block the same participant. If "ann"
  // and then "eve" block "bob", these are two states with two changes; keyed by "bob" alone, the
  // second would look like no change and be dropped.
  media_block_state_client_.reset(NewMediaState(QN_MEDIA_BLOCK, new PublisherAndPublishedNicksKeySerializer));
  media_block_state_client_->SignalStateChange.connect(this, &TavloPubSubClient::OnMediaBlockStateChange);
  media_block_state_client_->SignalStatePublished.connect(this, &TavloPubSubClient::OnMediaBlockPublishResult);
  media_block_state_client_->SignalStatePublishFailed.connect(this, &TavloPubSubClient::OnMediaBlockPublishError);
}

TavloPubSubClient::~TavloPubSubClient() {
  // State clients go before the node clients they point to. The explicit resets fix this order
  // whatever the order of the member declarations; a new state client needs its reset above the
  // last two.
  media_block_state_client_.reset();
  recording_state_client_.reset();
  video_pause_state_client_.reset();
  video_mute_state_client_.reset();
  audio_mute_state_client_.reset();
  presenter_state_client_.reset();
  presenter_client_.reset();
  media_client_.reset();
}

TavloPubSubClient::StateClient* TavloPubSubClient::NewMediaState(const StaticQName& name,
                                                                 PubSubStateKeySerializer* keys) {
  // The new object owns both serializers, and the caller must own the returned pointer. The false
  // passed here is the default state, which is never stored as an item.
  return new StateClient(nick_, media_client_.get(), name, false, keys, new BoolStateSerializer);
}

void TavloPubSubClient::RequestAll() {
  // The nodes are fetched independently, so one can fail while the other delivers its items.
  presenter_client_->RequestItems();
  media_client_->RequestItems();
}

void TavloPubSubClient::PublishAudioMuteState(bool muted, std::string* task_id_out) {
  // Unmuting passes false, so it retracts the item that an earlier mute published.
  audio_mute_state_client_->Publish(nick_, muted, task_id_out);
}

void TavloPubSubClient::PublishVideoMuteState(bool muted, std::string* task_id_out) {
  video_mute_state_client_->Publish(nick_, muted, task_id_out);
}

void TavloPubSubClient::RemoteMute(const std::string& mutee_nick, std::string* task_id_out) {
  // Uses the same client as our own mute, but with the other person's nick in the element.
  // Receivers recognise a remote mute because the item's publisher differs from that nick.
  audio_mute_state_client_->Publish(mutee_nick, true, task_id_out);
}

void TavloPubSubClient::BlockMedia(const std::string& blockee_nick, std::string* task_id_out) {
  // Only true is sent, so this call publishes an item and never a retraction.
  media_block_state_client_->Publish(blockee_nick, true, task_id_out);
}

void TavloPubSubClient::OnRequestError(PubSubClient* client, const XmlElement* stanza) {
  // The node name tells listeners which of the two fetches failed.
  SignalRequestError(client->node(), stanza);
}

void TavloPubSubClient::OnPresenterStateChange(const Change& change) {
  SignalPresenterChange(change.published_nick, change.old_state, change.new_state);
}

void TavloPubSubClient::OnAudioMuteStateChange(const Change& change) {
  // The publisher nick comes from the item's publisher JID. With "ann" as publisher and "bob" as
  // published nick the change is remote; "bob" and "bob" is bob's own, and an empty publisher also
  // counts as the participant's own change.
  bool remote = !change.publisher_nick.empty() && change.publisher_nick != change.published_nick;
  if (!remote) {
    SignalAudioMuteChange(change.published_nick, change.old_state, change.new_state);
    return;
  }
  // Someone else can mute a participant; nobody unmutes another.
  if (change.new_state) {
    // The last argument is true when the muted participant is the local user.
    SignalRemoteMute(change.published_nick, change.publisher_nick, change.published_nick == nick_);
  }
}

void TavloPubSubClient::OnVideoMuteStateChange(const Change& change) {
  // The publisher is not passed on here, nor for video pause and recording, so listeners learn
  // whose state changed but not who published it.
  SignalVideoMuteChange(change.published_nick, change.old_state, change.new_state);
}

void TavloPubSubClient::OnVideoPauseStateChange(const Change& change) {
  SignalVideoPauseChange(change.published_nick, change.old_state, change.new_state);
}

void TavloPubSubClient::OnRecordingStateChange(const Change& change) {
  SignalRecordingChange(change.published_nick, change.old_state, change.new_state);
}

void TavloPubSubClient::OnMediaBlockStateChange(const Change& change) {
  // Reports only the step from false to true, with the blocked nick first and the blocker second.
  // The end of a block, true to false, raises no signal.
  if (!change.old_state && change.new_state) SignalMediaBlock(change.published_nick, change.publisher_nick);
}

void TavloPubSubClient::OnPresenterPublishResult(const std::string& task_id, const XmlElement*) {
  SignalPresenterPublished(task_id);
}

void TavloPubSubClient::OnPresenterPublishError(const std::string& task_id, const XmlElement*,
                                                const XmlElement* stanza) {
  SignalPresenterError(task_id, stanza);
}

void TavloPubSubClient::OnAudioMutePublishResult(const std::string& task_id, const XmlElement* item) {
  std::string mutee = NickOf(item, QN_MEDIA_AUDIO_MUTE);
  if (mutee != nick_) {
    SignalRemoteMutePublished(task_id, mutee);
  } else {
    SignalAudioMutePublished(task_id);
  }
}

void TavloPubSubClient::OnAudioMutePublishError(const std::string& task_id, const XmlElement* item,
                                                const XmlElement* stanza) {
  std::string mutee = NickOf(item, QN_MEDIA_AUDIO_MUTE);
  if (mutee != nick_) {
    SignalRemoteMuteError(task_id, mutee, stanza);
  } else {
    SignalAudioMuteError(task_id, stanza);
  }
}

void TavloPubSubClient::OnVideoMutePublishResult(const std::string& task_id, const XmlElement*) {
  // The item is not needed: video mute is published here only for our own nick, so the task id is
  // enough.
  SignalVideoMutePublished(task_id);
}

void TavloPubSubClient::OnVideoMutePublishError(const std::string& task_id, const XmlElement*,
                                                const XmlElement* stanza) {
  SignalVideoMuteError(task_id, stanza);
}

void TavloPubSubClient::OnVideoPausePublishResult(const std::string& task_id, const XmlElement*) {
  SignalVideoPausePublished(task_id);
}

void TavloPubSubClient::OnVideoPausePublishError(const std::string& task_id, const XmlElement*,
                                                 const XmlElement* stanza) {
  SignalVideoPauseError(task_id, stanza);
}

void TavloPubSubClient::OnRecordingPublishResult(const std::string& task_id, const XmlElement*) {
  SignalRecordingPublished(task_id);
}

void TavloPubSubClient::OnRecordingPublishError(const std::string& task_id, const XmlElement*,
                                                const XmlElement* stanza) {
  SignalRecordingError(task_id, stanza);
}

void TavloPubSubClient::OnMediaBlockPublishResult(const std::string& task_id, const XmlElement* item) {
  // The blocked nick is read back from the request's own item, where Publish stored it as an
  // attribute, so no table of pending blocks is kept.
  SignalMediaBlockPublished(task_id, NickOf(item, QN_MEDIA_BLOCK));
}

void TavloPubSubClient::OnMediaBlockPublishError(const std::string& task_id, const XmlElement* item,
                                                 const XmlElement* stanza) {
  // The nick comes from our request and not from the error stanza, so a failure still names the
  // participant who was to be blocked.
  SignalMediaBlockError(task_id, NickOf(item, QN_MEDIA_BLOCK), stanza);
}

}  // namespace vesk
