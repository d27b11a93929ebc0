// The call-room pieces over a scripted socket: publish-subscribe nodes and
// the state clients on them, the chat-room module, the room lookup, invite,
// discovery and conversation-id tasks, and the unsupported-feature notices.
// Time is a virtual clock, so time-outs are exact.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "RellixBuildSettings.h"
#include "libdrellmobile/base/xmlelement.h"
#include "Model/Source/Implementation/Xmpp/KRMXmppHelperObjects.h"
#include "libdrellmobile/xmpp/callroomconstants.h"
#include "libdrellmobile/xmpp/chatroommodule.h"
#include "libdrellmobile/xmpp/commonnotificationpubsubclient.h"
#include "libdrellmobile/xmpp/constants.h"
#include "libdrellmobile/xmpp/mucroomtasks.h"
#include "libdrellmobile/xmpp/pubsubclient.h"
#include "libdrellmobile/xmpp/pubsubstateclient.h"
#include "libdrellmobile/xmpp/tavlopubsubclient.h"
#include "libdrellmobile/xmpp/tavlotasks.h"
#include "libdrellmobile/xmpp/xmppclient.h"
#include "tests/libdrellmobile/xmpp/XmppTestUtil.h"

namespace vesk {
namespace {

using namespace vesk::test;

constexpr char kRoom[] = "call-1@muc.rellix.test";

class CallRoomFixture : public ::testing::Test {
 protected:
  CallRoomFixture() : runner_(&thread_) {}

  void SetUp() override {
    client_ = new XmppClient(&runner_);
    socket_ = new ScriptedSocket;
    XmppClientSettings settings;
    settings.set_user("alice");
    settings.set_host("rellix.test");
    settings.set_auth_mechanism("PLAIN");
    settings.set_auth_token("token");
    settings.set_resource("phone");
    settings.set_use_tls(TLS_ENABLED);
    settings.set_server(drell_base::SocketAddress("127.0.0.1", 5222));
    ASSERT_EQ(client_->Connect(settings, "", socket_, new KRMXmppAuth(true, "chat")), XMPP_RETURN_OK);
    client_->Start();
    Drain(&thread_);
    socket_->ConnectNow();
    for (const std::string& step : {ServerHeader() + kFeaturesSasl, std::string(kSuccess),
                                    ServerHeader("s2") + kFeaturesBind, BindResult("0", "alice@rellix.test/phone"),
                                    SessionResult("1")}) {
      socket_->Deliver(step);
    }
    Drain(&thread_);
    ASSERT_EQ(client_->GetState(), XmppEngine::STATE_OPEN);
    socket_->written.clear();
  }

  // The room sends a stanza; due tasks run.
  void FromServer(const std::string& xml) {
    socket_->Deliver(xml);
    Drain(&thread_);
  }

  // What the client wrote since the last call.
  std::string Sent() {
    Drain(&thread_);
    std::string out;
    out.swap(socket_->written);
    return out;
  }

  static std::string IqId(const std::string& written) {
    std::smatch m;
    std::regex re("<iq[^>]* id=\"([^\"]+)\"");
    return std::regex_search(written, m, re) ? m[1].str() : std::string();
  }

  std::string Result(const std::string& id, const std::string& from, const std::string& body = "") {
    return "<iq type='result' id='" + id + "' from='" + from + "' to='alice@rellix.test/phone'>" + body + "</iq>";
  }

  plat::ScopedVirtualClock clock_;
  drell_base::AutoThread thread_;
  ThreadTaskRunner runner_;
  XmppClient* client_ = nullptr;  // owned by the runner
  ScriptedSocket* socket_ = nullptr;
};

// --- publish-subscribe ------------------------------------------------------

struct ItemsRecorder : sigslot::has_slots<> {
  std::vector<std::vector<std::string>> lists;  // "name:id" per item
  std::vector<std::string> published;
  std::vector<std::string> publish_failed;  // "id:item id:error?"
  int request_failed = 0;
  void OnItems(PubSubClient*, const std::vector<PubSubItem>& items) {
    std::vector<std::string> list;
    for (const PubSubItem& item : items) list.push_back(item.element->Name().LocalPart() + ":" + item.item_id);
    lists.push_back(list);
  }
  void OnPublished(PubSubClient*, const std::string& task_id, const XmlElement* item) {
    published.push_back(task_id + ":" + (item ? item->Attr(QN_ID) : "-"));
  }
  void OnPublishFailed(PubSubClient*, const std::string& task_id, const XmlElement* item, const XmlElement* error) {
    publish_failed.push_back(task_id + ":" + (item ? item->Attr(QN_ID) : "-") + ":" + (error ? "error" : "none"));
  }
  void OnRequestFailed(PubSubClient*, const XmlElement*) { request_failed++; }
};

std::string Event(const std::string& from, const std::string& node, const std::string& body) {
  return "<message from='" + from + "' to='alice@rellix.test/phone'><event xmlns='" + NS_PUBSUB_EVENT +
         "'><items node='" + node + "'>" + body + "</items></event></message>";
}

TEST_F(CallRoomFixture, PubSubFetchesThenFollowsEventsOfItsNodeFromTheRoomOnly) {
  PubSubClient pubsub(client_, Jid(kRoom), "kavora:muc#media");
  ItemsRecorder rec;
  pubsub.SignalItemsReceived.connect(&rec, &ItemsRecorder::OnItems);
  pubsub.SignalRequestFailed.connect(&rec, &ItemsRecorder::OnRequestFailed);
  pubsub.RequestItems();
  std::string sent = Sent();
  EXPECT_NE(sent.find("<iq type=\"get\" to=\"call-1@muc.rellix.test\""), std::string::npos) << sent;
  EXPECT_NE(sent.find("<pub:pubsub xmlns:pub=\"http://jabber.org/protocol/pubsub\"><pub:items node=\"kavora:muc#media\"/>"),
            std::string::npos)
      << sent;
  FromServer(Result(IqId(sent), kRoom,
                    "<pubsub xmlns='http://jabber.org/protocol/pubsub'><items node='x'><item id='a'/>"
                    "<other/><item id='b'/></items></pubsub>"));
  ASSERT_EQ(rec.lists.size(), 1u);
  EXPECT_EQ(rec.lists[0], (std::vector<std::string>{"item:a", "item:b"}));

  // Items first, then retractions, each in document order.
  FromServer(Event(kRoom, "kavora:muc#media", "<retract id='r'/><item id='i1'/><item id='i2'/>"));
  ASSERT_EQ(rec.lists.size(), 2u);
  EXPECT_EQ(rec.lists[1], (std::vector<std::string>{"item:i1", "item:i2", "retract:r"}));

  // Another node, an occupant of the room, another room, no sender at all:
  // none of them is the room's event for this node.
  FromServer(Event(kRoom, "kavora:presenter", "<item id='x'/>"));
  FromServer(Event(std::string(kRoom) + "/mallory", "kavora:muc#media", "<item id='x'/>"));
  FromServer(Event("call-2@muc.rellix.test", "kavora:muc#media", "<item id='x'/>"));
  FromServer("<message to='alice@rellix.test/phone'><event xmlns='http://jabber.org/protocol/pubsub#event'>"
             "<items node='kavora:muc#media'><item id='x'/></items></event></message>");
  EXPECT_EQ(rec.lists.size(), 2u);

  // A malformed answer is an empty success; an error answer a failure.
  pubsub.RequestItems();
  sent = Sent();
  FromServer(Result(IqId(sent), kRoom));
  ASSERT_EQ(rec.lists.size(), 3u);
  EXPECT_TRUE(rec.lists[2].empty());
  pubsub.RequestItems();
  sent = Sent();
  FromServer("<iq type='error' id='" + IqId(sent) + "' from='" + kRoom + "'><error type='cancel'/></iq>");
  EXPECT_EQ(rec.request_failed, 1);
  // Three receivers now, but an event is still reported once.
  FromServer(Event(kRoom, "kavora:muc#media", "<item id='z'/>"));
  EXPECT_EQ(rec.lists.size(), 4u);
}

TEST_F(CallRoomFixture, PubSubPublishAndRetractCarryTheirTaskIdAndATimeOutIsAFailure) {
  PubSubClient pubsub(client_, Jid(kRoom), "kavora:muc#media");
  ItemsRecorder rec;
  pubsub.SignalPublished.connect(&rec, &ItemsRecorder::OnPublished);
  pubsub.SignalPublishFailed.connect(&rec, &ItemsRecorder::OnPublishFailed);
  std::string task_id;
  pubsub.PublishItem("audio-mute:alice", new XmlElement(QN_MEDIA_AUDIO_MUTE, true), &task_id);
  std::string sent = Sent();
  EXPECT_EQ(IqId(sent), task_id);
  EXPECT_NE(sent.find("<pubsub xmlns=\"http://jabber.org/protocol/pubsub\"><publish node=\"kavora:muc#media\">"
                      "<item id=\"audio-mute:alice\"><audio-mute xmlns=\"kavora:muc#media\"/></item>"),
            std::string::npos)
      << sent;
  FromServer(Result(task_id, kRoom));
  EXPECT_EQ(rec.published, (std::vector<std::string>{task_id + ":audio-mute:alice"}));

  std::string retract_id;
  pubsub.RetractItem("audio-mute:alice", &retract_id);
  sent = Sent();
  EXPECT_NE(sent.find("<retract node=\"kavora:muc#media\" notify=\"true\"><item id=\"audio-mute:alice\"/>"),
            std::string::npos)
      << sent;

  std::string late_id;
  pubsub.PublishItem("video-mute:alice", new XmlElement(QN_MEDIA_VIDEO_MUTE, true), &late_id);
  Sent();
  plat::VirtualClock::advanceSeconds(IqTask::kTimeoutSeconds + 0.1);
  Drain(&thread_);
  EXPECT_EQ(rec.publish_failed, (std::vector<std::string>{late_id + ":video-mute:alice:none"}));
}

// --- state clients ----------------------------------------------------------

struct ChangeRecorder : sigslot::has_slots<> {
  std::vector<std::string> changes;  // "publisher>published:old>new"
  std::vector<std::string> published;
  void OnChange(const PubSubStateChange<bool>& c) {
    changes.push_back(c.publisher_nick + ">" + c.published_nick + ":" + std::to_string(c.old_state) + ">" +
                      std::to_string(c.new_state));
  }
  void OnPublished(const std::string& task_id, const XmlElement* item) {
    published.push_back(task_id + (item ? ":item" : ":null"));
  }
};

std::string MuteItem(const std::string& id, const std::string& publisher, const std::string& nick,
                     const char* state = "audio-mute") {
  std::string attr = publisher.empty() ? "" : " publisher='" + std::string(kRoom) + "/" + publisher + "'";
  return "<item id='" + id + "'" + attr + "><" + state + " xmlns='kavora:muc#media' nick='" + nick + "'/></item>";
}

TEST_F(CallRoomFixture, StateClientTurnsItemsAndRetractionsIntoChanges) {
  PubSubClient pubsub(client_, Jid(kRoom), "kavora:muc#media");
  PubSubStateClient<bool> audio("alice", &pubsub, QN_MEDIA_AUDIO_MUTE, false, new PublishedNickKeySerializer,
                                new BoolStateSerializer);
  PubSubStateClient<bool> video("alice", &pubsub, QN_MEDIA_VIDEO_MUTE, false, new PublishedNickKeySerializer,
                                new BoolStateSerializer);
  ChangeRecorder audio_rec, video_rec;
  audio.SignalStateChange.connect(&audio_rec, &ChangeRecorder::OnChange);
  audio.SignalStatePublished.connect(&audio_rec, &ChangeRecorder::OnPublished);
  video.SignalStateChange.connect(&video_rec, &ChangeRecorder::OnChange);
  video.SignalStatePublished.connect(&video_rec, &ChangeRecorder::OnPublished);
  pubsub.RequestItems();
  Sent();

  const std::string node = "kavora:muc#media";
  FromServer(Event(kRoom, node, MuteItem("audio-mute:bob", "carol", "bob")));
  FromServer(Event(kRoom, node, MuteItem("audio-mute:bob", "carol", "bob")));  // same again: no change
  FromServer(Event(kRoom, node, "<retract id='never-seen'/>"));
  FromServer(Event(kRoom, node, "<retract id='audio-mute:bob'/>"));
  FromServer(Event(kRoom, node, "<retract id='audio-mute:bob'/>"));  // already gone
  // Published by someone outside the room: not a member's state, nor a
  // retraction of a known item.
  FromServer(Event(kRoom, node,
                   "<item id='audio-mute:dave' publisher='mallory@rellix.test/x'>"
                   "<audio-mute xmlns='kavora:muc#media' nick='dave'/></item>"));
  FromServer(Event(kRoom, node, MuteItem("audio-mute:erin", "", "erin")));
  EXPECT_EQ(audio_rec.changes, (std::vector<std::string>{"carol>bob:0>1", "carol>bob:1>0", ">erin:0>1"}));
  EXPECT_TRUE(video_rec.changes.empty());

  // The user's own unmute is a retraction; every state client on the node
  // reports its result.
  std::string task_id;
  audio.Publish("alice", false, &task_id);
  std::string sent = Sent();
  EXPECT_NE(sent.find("<retract node=\"kavora:muc#media\" notify=\"true\"><item id=\"audio-mute:alice\"/>"),
            std::string::npos)
      << sent;
  FromServer(Result(task_id, kRoom));
  EXPECT_EQ(audio_rec.published, (std::vector<std::string>{task_id + ":null"}));
  EXPECT_EQ(video_rec.published, (std::vector<std::string>{task_id + ":null"}));
}

TEST_F(CallRoomFixture, PresenterItemsAlwaysChangeAndBlockKeysNameBothNicks) {
  PubSubClient presenter_node(client_, Jid(kRoom), "kavora:presenter");
  PresenterStateClient presenter("alice", &presenter_node, QN_PRESENTER_PRESENTER, false);
  ChangeRecorder rec;
  presenter.SignalStateChange.connect(&rec, &ChangeRecorder::OnChange);
  presenter_node.RequestItems();
  Sent();
  const std::string item = "<item id='bob'><presenter xmlns='kavora:presenter' nick='bob'/>"
                           "<presentation-item xmlns='kavora:presenter' presentation-type='o'/></item>";
  FromServer(Event(kRoom, "kavora:presenter", item + item));
  EXPECT_EQ(rec.changes, (std::vector<std::string>{">bob:0>0", ">bob:0>0"}));

  std::string task_id;
  presenter.Publish("alice", true, &task_id);
  std::string sent = Sent();
  EXPECT_NE(sent.find("<item id=\"alice\"><presenter xmlns=\"kavora:presenter\" nick=\"alice\"/>"
                      "<pre:presentation-item presentation-type=\"s\" xmlns:pre=\"kavora:presenter\"/></item>"),
            std::string::npos)
      << sent;

  PublisherAndPublishedNicksKeySerializer keys;
  EXPECT_EQ(keys.GetKey("", "bob"), ":bob");
  EXPECT_EQ(keys.GetKey("alice", "bob"), "alice:bob");
}

struct TavloRecorder : sigslot::has_slots<> {
  std::vector<std::string> log;
  void Audio(const std::string& n, bool was, bool is) { log.push_back("audio " + n + std::to_string(was) + std::to_string(is)); }
  void Remote(const std::string& mutee, const std::string& muter, bool me) {
    log.push_back("remote " + mutee + " by " + muter + (me ? " me" : ""));
  }
  void Block(const std::string& blocked, const std::string& by) { log.push_back("block " + blocked + " by " + by); }
  void AudioPub(const std::string& id) { log.push_back("audio-published " + id); }
  void VideoPub(const std::string& id) { log.push_back("video-published " + id); }
  void PausePub(const std::string& id) { log.push_back("pause-published " + id); }
  void RecPub(const std::string& id) { log.push_back("recording-published " + id); }
  void RemotePub(const std::string& id, const std::string& n) { log.push_back("remote-published " + id + " " + n); }
  void BlockPub(const std::string& id, const std::string& n) { log.push_back("block-published " + id + " " + n); }
};

TEST_F(CallRoomFixture, TavloPubSubClientNamesEachChangeAndResult) {
  TavloPubSubClient tavlo(client_, Jid(kRoom), "alice");
  TavloRecorder rec;
  tavlo.SignalAudioMuteChange.connect(&rec, &TavloRecorder::Audio);
  tavlo.SignalRemoteMute.connect(&rec, &TavloRecorder::Remote);
  tavlo.SignalMediaBlock.connect(&rec, &TavloRecorder::Block);
  tavlo.SignalAudioMutePublished.connect(&rec, &TavloRecorder::AudioPub);
  tavlo.SignalVideoMutePublished.connect(&rec, &TavloRecorder::VideoPub);
  tavlo.SignalVideoPausePublished.connect(&rec, &TavloRecorder::PausePub);
  tavlo.SignalRecordingPublished.connect(&rec, &TavloRecorder::RecPub);
  tavlo.SignalRemoteMutePublished.connect(&rec, &TavloRecorder::RemotePub);
  tavlo.SignalMediaBlockPublished.connect(&rec, &TavloRecorder::BlockPub);
  tavlo.RequestAll();
  Sent();

  const std::string node = "kavora:muc#media";
  FromServer(Event(kRoom, node, MuteItem("audio-mute:bob", "bob", "bob")));
  FromServer(Event(kRoom, node, MuteItem("audio-mute:alice", "bob", "alice")));
  FromServer(Event(kRoom, node, "<retract id='audio-mute:alice'/>"));  // silent
  FromServer(Event(kRoom, node, MuteItem("block:bob:alice", "bob", "alice", "block")));
  FromServer(Event(kRoom, node, MuteItem("block:bob:alice", "bob", "alice", "block")));
  EXPECT_EQ(rec.log, (std::vector<std::string>{"audio bob01", "remote alice by bob me", "block alice by bob"}));
  rec.log.clear();

  std::string id;
  tavlo.PublishAudioMuteState(true, &id);
  FromServer(Result(IqId(Sent()), kRoom));
  EXPECT_EQ(rec.log, (std::vector<std::string>{"audio-published " + id, "video-published " + id,
                                               "pause-published " + id, "recording-published " + id,
                                               "block-published " + id + " "}));
  rec.log.clear();
  // An unmute is a retraction, whose result names no nick.
  tavlo.PublishAudioMuteState(false, &id);
  FromServer(Result(IqId(Sent()), kRoom));
  ASSERT_FALSE(rec.log.empty());
  EXPECT_EQ(rec.log[0], "remote-published " + id + " ");
}

struct PresenterAndBlockRecorder : sigslot::has_slots<> {
  std::vector<std::string> log;
  void Presenter(const std::string& n, bool was, bool is) {
    log.push_back("presenter " + n + std::to_string(was) + std::to_string(is));
  }
  void Block(const std::string& blocked, const std::string& by) { log.push_back("block " + blocked + " by " + by); }
  void BlockPub(const std::string& id, const std::string& n) { log.push_back("block-published " + id + " " + n); }
  void BlockError(const std::string& id, const std::string& n, const XmlElement* e) {
    log.push_back("block-error " + id + " " + n + (e ? " error" : " none"));
  }
  void RequestError(const std::string& node, const XmlElement*) { log.push_back("request-error " + node); }
};

// Blocking a participant publishes the block item under both nicks, and its
// result and failure name the blocked nick; presenter items from the room
// are named changes, each one even when nothing changed; a failed items
// request names its node.
TEST_F(CallRoomFixture, TavloPubSubClientBlocksMediaAndFollowsThePresenter) {
  TavloPubSubClient tavlo(client_, Jid(kRoom), "alice");
  PresenterAndBlockRecorder rec;
  tavlo.SignalPresenterChange.connect(&rec, &PresenterAndBlockRecorder::Presenter);
  tavlo.SignalMediaBlock.connect(&rec, &PresenterAndBlockRecorder::Block);
  tavlo.SignalMediaBlockPublished.connect(&rec, &PresenterAndBlockRecorder::BlockPub);
  tavlo.SignalMediaBlockError.connect(&rec, &PresenterAndBlockRecorder::BlockError);
  tavlo.SignalRequestError.connect(&rec, &PresenterAndBlockRecorder::RequestError);
  tavlo.RequestAll();
  const std::string requests = Sent();
  const size_t presenter_at = requests.find("node=\"kavora:presenter\"");
  const size_t media_at = requests.find("node=\"kavora:muc#media\"");
  ASSERT_NE(presenter_at, std::string::npos) << requests;
  ASSERT_NE(media_at, std::string::npos) << requests;
  EXPECT_LT(presenter_at, media_at) << "the presenter node is asked first";
  std::smatch m;
  std::regex ids("<iq[^>]* id=\"([^\"]+)\"");
  std::vector<std::string> request_ids;
  for (auto it = std::sregex_iterator(requests.begin(), requests.end(), ids); it != std::sregex_iterator(); ++it) {
    request_ids.push_back((*it)[1].str());
  }
  ASSERT_EQ(2u, request_ids.size());
  FromServer("<iq type='error' id='" + request_ids[0] + "' from='" + kRoom +
             "' to='alice@rellix.test/phone'><error type='cancel'><item-not-found "
             "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>");
  EXPECT_EQ(rec.log, (std::vector<std::string>{"request-error kavora:presenter"}));
  rec.log.clear();

  std::string id;
  tavlo.BlockMedia("bob", &id);
  std::string sent = Sent();
  EXPECT_EQ(IqId(sent), id);
  EXPECT_NE(sent.find("<publish node=\"kavora:muc#media\"><item id=\"block:alice:bob\"><block "
                      "xmlns=\"kavora:muc#media\" nick=\"bob\""),
            std::string::npos)
      << sent;
  FromServer(Result(id, kRoom));
  EXPECT_EQ(rec.log, (std::vector<std::string>{"block-published " + id + " bob"}));
  rec.log.clear();
  tavlo.BlockMedia("carol", &id);
  FromServer("<iq type='error' id='" + IqId(Sent()) + "' from='" + kRoom +
             "' to='alice@rellix.test/phone'><error type='auth'><forbidden "
             "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>");
  ASSERT_FALSE(rec.log.empty());
  EXPECT_EQ(rec.log.back(), "block-error " + id + " carol error");
  rec.log.clear();

  // The room echoes blocks: only a change to blocked is told, and once.
  const std::string node = "kavora:muc#media";
  FromServer(Event(kRoom, node, MuteItem("block:alice:bob", "alice", "bob", "block")));
  FromServer(Event(kRoom, node, MuteItem("block:alice:bob", "alice", "bob", "block")));
  FromServer(Event(kRoom, node, "<retract id='block:alice:bob'/>"));
  FromServer(Event(kRoom, node, MuteItem("block:alice:bob", "alice", "bob", "block")));
  EXPECT_EQ(rec.log, (std::vector<std::string>{"block bob by alice", "block bob by alice"}));
  rec.log.clear();

  auto presenting = [](const std::string& nick, const char* type) {
    return "<item id='" + nick + "'><presenter xmlns='kavora:presenter' nick='" + nick +
           "'/><presentation-item xmlns='kavora:presenter' presentation-type='" + type + "'/></item>";
  };
  FromServer(Event(kRoom, "kavora:presenter", presenting("bob", "s")));
  FromServer(Event(kRoom, "kavora:presenter", presenting("bob", "s")));
  FromServer(Event(kRoom, "kavora:presenter", presenting("bob", "o")));
  FromServer(Event(kRoom, "kavora:presenter", "<retract id='bob'/>"));
  // Media items say nothing about the presenter.
  FromServer(Event(kRoom, node, MuteItem("video-mute:bob", "bob", "bob", "video-mute")));
  EXPECT_EQ(rec.log, (std::vector<std::string>{"presenter bob01", "presenter bob11", "presenter bob10",
                                               "presenter bob00"}));
}

// --- unsupported-feature notices --------------------------------------------

struct NoticeRecorder : sigslot::has_slots<> {
  std::vector<std::string> log;
  void On(const std::string& id, UnsupportedNotificationType type, const std::string& kind, const std::string& text) {
    log.push_back(id + " " + std::to_string(type) + " " + kind + " " + text);
  }
  void Revoked(const std::string& id) { log.push_back(id + " revoked"); }
};

TEST_F(CallRoomFixture, UnsupportedNoticesAreReportedAndRevoked) {
  CommonNotificationPubSubClient notices(client_, Jid(kRoom), "alice");
  NoticeRecorder rec;
  notices.SignalNotification.connect(&rec, &NoticeRecorder::On);
  notices.SignalNotificationRevoked.connect(&rec, &NoticeRecorder::Revoked);
  notices.RequestItems();
  std::string sent = Sent();
  FromServer(Result(IqId(sent), kRoom,
                    "<pubsub xmlns='http://jabber.org/protocol/pubsub'><items node='kavora:muc#unsupported'>"
                    "<item id='a'><poll xmlns=''><fyi-if-unsupported xmlns='kavora:pubsub'>A poll</fyi-if-unsupported>"
                    "</poll></item></items></pubsub>"));
  FromServer(Event(kRoom, "kavora:muc#unsupported",
                   "<item id='b'><x xmlns='n'><confirm-if-unsupported xmlns='kavora:pubsub'>Sure?"
                   "</confirm-if-unsupported></x></item>"
                   "<item id='c'><x xmlns='n'><other/><interrupt-if-unsupported xmlns='kavora:pubsub'>!"
                   "</interrupt-if-unsupported></x></item><retract id='b'/>"));
  EXPECT_EQ(rec.log, (std::vector<std::string>{"a 0 poll A poll", "b 1 n:x Sure?", "c revoked", "b revoked"}));
}

// --- chat-room module --------------------------------------------------------

struct RoomRecorder : XmppChatroomHandler {
  std::vector<std::string> log;
  void OnEnterResult(XmppChatroomModule* m, const XmppPresence*, ChatroomEnterStatus status) override {
    log.push_back("enter " + std::to_string(status) + " state " + std::to_string(m->state()));
  }
  void OnExitResult(XmppChatroomModule*, ChatroomExitStatus status) override {
    log.push_back("exit " + std::to_string(status));
  }
  void OnMemberEntered(XmppChatroomModule*, const XmppChatroomMember* m) override {
    log.push_back("entered " + m->name());
  }
  void OnMemberExited(XmppChatroomModule*, const XmppChatroomMember* m) override {
    log.push_back("exited " + m->name());
  }
  void OnMemberChanged(XmppChatroomModule*, const XmppChatroomMember* m) override {
    log.push_back("changed " + m->name());
  }
  void OnMessageReceived(XmppChatroomModule*, const XmlElement* message) override {
    log.push_back("message " + message->Attr(QN_FROM));
  }
};

std::string Presence(const std::string& nick, const std::string& rest = "", const std::string& type = "") {
  return "<presence from='" + std::string(kRoom) + (nick.empty() ? "" : "/" + nick) + "'" +
         (type.empty() ? "" : " type='" + type + "'") + ">" + rest + "</presence>";
}

TEST_F(CallRoomFixture, ChatroomEntersWithMembersFirstAndLeavesOnRequest) {
  std::unique_ptr<XmppChatroomModule> room(XmppChatroomModule::Create());
  RoomRecorder rec;
  room->set_chatroom_handler(&rec);
  EXPECT_EQ(room->set_chatroom_jid(Jid(std::string(kRoom) + "/res")), XMPP_RETURN_BADARGUMENT);
  EXPECT_EQ(room->set_chatroom_jid(Jid(kRoom)), XMPP_RETURN_OK);
  EXPECT_EQ(room->set_nickname("alice"), XMPP_RETURN_OK);
  EXPECT_EQ(room->RequestEnterChatroom("", "1.0", "en"), XMPP_RETURN_BADSTATE);  // no engine yet
  ASSERT_EQ(room->RegisterEngine(client_->engine()), XMPP_RETURN_OK);
  EXPECT_EQ(room->RegisterEngine(client_->engine()), XMPP_RETURN_BADARGUMENT);
  ASSERT_EQ(room->RequestEnterChatroom("secret", "1.0", "en"), XMPP_RETURN_OK);
  std::string sent = Sent();
  EXPECT_NE(sent.find("<presence to=\"call-1@muc.rellix.test/alice\"><muc:x xmlns:muc=\"http://jabber.org/protocol/muc\">"
                      "<user:client-version xmlns:user=\"kavora:muc#user\">1.0</user:client-version>"
                      "<user:locale xmlns:user=\"kavora:muc#user\">en</user:locale></muc:x></presence>"),
            std::string::npos)
      << sent;
  EXPECT_EQ(sent.find("secret"), std::string::npos);
  EXPECT_EQ(room->state(), CHATROOM_ENTERING);
  EXPECT_EQ(room->set_nickname("other"), XMPP_RETURN_BADSTATE);

  std::unique_ptr<XmppChatroomMemberEnumerator> stale;
  {
    XmppChatroomMemberEnumerator* e = nullptr;
    room->CreateMemberEnumerator(&e);
    stale.reset(e);
  }
  FromServer(Presence("carol"));
  FromServer(Presence("bob"));
  FromServer(Presence(""));  // the bare room: a member with an empty name
  FromServer(Presence("alice", "<x xmlns='http://jabber.org/protocol/muc#user'><status code='110'/></x>"));
  FromServer(Presence("bob", "<show>away</show>"));
  FromServer(Presence("bob", "", "error"));  // kept
  FromServer(Presence("zed", "", "unavailable"));  // never known: nothing
  FromServer("<message from='" + std::string(kRoom) + "/bob' type='groupchat'><body>hi</body></message>");
  EXPECT_EQ(rec.log, (std::vector<std::string>{"entered carol", "entered bob", "entered ", "enter 0 state 2",
                                              "changed bob", "message call-1@muc.rellix.test/bob"}));
  EXPECT_EQ(room->GetChatroomMemberCount(), 3u);
  EXPECT_FALSE(stale->IsValid());
  EXPECT_FALSE(stale->Next());

  XmppChatroomMemberEnumerator* e = nullptr;
  room->CreateMemberEnumerator(&e);
  std::unique_ptr<XmppChatroomMemberEnumerator> members(e);
  std::vector<std::string> names;
  while (members->Next()) names.push_back(members->Current()->name());
  EXPECT_EQ(names, (std::vector<std::string>{"", "bob", "carol"}));
  EXPECT_TRUE(members->IsAfterLast());
  EXPECT_TRUE(members->Prev());
  EXPECT_EQ(members->Current()->name(), "carol");

  XmlElement bad(QN_MESSAGE);
  bad.AddAttr(QN_TYPE, "groupchat");
  bad.AddAttr(QN_TO, std::string(kRoom) + "/bob");
  EXPECT_EQ(room->SendMessage(bad), XMPP_RETURN_BADARGUMENT);
  XmlElement good(QN_MESSAGE);
  good.AddAttr(QN_TYPE, "groupchat");
  good.AddAttr(QN_TO, kRoom);
  EXPECT_EQ(room->SendMessage(good), XMPP_RETURN_OK);

  rec.log.clear();
  FromServer(Presence("carol", "", "unavailable"));
  ASSERT_EQ(room->RequestExitChatroom(), XMPP_RETURN_OK);
  EXPECT_NE(Sent().find("<presence to=\"call-1@muc.rellix.test/alice\" type=\"unavailable\"/>"), std::string::npos);
  FromServer(Presence("alice"));  // available while leaving: dropped
  EXPECT_EQ(room->state(), CHATROOM_LEAVING);
  FromServer(Presence("alice", "", "unavailable"));
  EXPECT_EQ(rec.log, (std::vector<std::string>{"exited carol", "exit 0"}));
  EXPECT_EQ(room->state(), CHATROOM_OUTSIDE);
}

TEST_F(CallRoomFixture, ChatroomIgnoresStanzasFromOutsideTheRoom) {
  std::unique_ptr<XmppChatroomModule> room(XmppChatroomModule::Create());
  RoomRecorder rec;
  room->set_chatroom_handler(&rec);
  ASSERT_EQ(room->RegisterEngine(client_->engine()), XMPP_RETURN_OK);
  // No room set yet: a stanza without a sender must not count as the room's.
  FromServer("<presence/>");
  FromServer("<message type='groupchat'><body>x</body></message>");
  room->set_chatroom_jid(Jid(kRoom));
  room->set_nickname("alice");
  room->RequestEnterChatroom("", "", "");
  Sent();
  FromServer("<presence/>");
  FromServer("<presence from='call-2@muc.rellix.test/bob'/>");
  FromServer("<presence from='call-1@other.rellix.test/alice'/>");
  FromServer("<presence from='mallory@rellix.test/alice'/>");
  EXPECT_TRUE(rec.log.empty());
  EXPECT_EQ(room->state(), CHATROOM_ENTERING);
  EXPECT_EQ(room->GetChatroomMemberCount(), 0u);
}

TEST(ChatroomStatusTest, EnterFailuresReadTheLegacyCodeOrTheStandardCondition) {
  const std::string parlux = NsParlux();
  struct Case {
    std::string error;
    ChatroomEnterStatus status;
  } cases[] = {
      {"", ENTER_UNSPECIFIED},
      {"<error code='409' type='cancel'/>", ENTER_NICK_CONFLICT},
      {"<error code='401'/>", ENTER_NOT_AUTHORIZED},
      {"<error code='407'/>", ENTER_MEMBERS_ONLY},
      {"<error code='403'/>", ENTER_FORBIDDEN},
      {"<error code='403'><blocked xmlns='" + parlux + "'/><blocking xmlns='" + parlux + "'/></error>",
       ENTER_BLOCKED_BY_MEMBER},
      {"<error code='403'><blocking xmlns='" + parlux + "'/></error>", ENTER_BLOCKING_MEMBER},
      {"<error code='503'/>", ENTER_ROOM_FULL},
      {"<error code='405'/>", ENTER_NOT_ALLOWED},
      {"<error code='406'/>", ENTER_CLIENT_REJECTED},
      {"<error code='404'/>", ENTER_UNSPECIFIED},
      // What servers send today: the condition alone.
      {"<error type='cancel'><conflict xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error>", ENTER_NICK_CONFLICT},
      {"<error type='auth'><not-authorized xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error>",
       ENTER_NOT_AUTHORIZED},
      {"<error type='auth'><registration-required xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error>",
       ENTER_MEMBERS_ONLY},
      {"<error type='auth'><forbidden xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error>", ENTER_FORBIDDEN},
      {"<error type='auth'><forbidden xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/><blocked xmlns='" + parlux +
           "'/></error>",
       ENTER_BLOCKED_BY_MEMBER},
      {"<error type='wait'><service-unavailable xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error>",
       ENTER_ROOM_FULL},
      {"<error type='cancel'><not-allowed xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error>", ENTER_NOT_ALLOWED},
      {"<error type='modify'><not-acceptable xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error>",
       ENTER_CLIENT_REJECTED},
      {"<error type='cancel'><item-not-found xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error>",
       ENTER_UNSPECIFIED},
  };
  for (const Case& c : cases) {
    std::unique_ptr<XmlElement> presence(
        XmlElement::ForStr("<presence xmlns='jabber:client' type='error'>" + c.error + "</presence>"));
    ASSERT_NE(presence, nullptr) << c.error;
    EXPECT_EQ(ChatroomEnterStatusOfError(presence.get()), c.status) << c.error;
  }
}

TEST(ChatroomStatusTest, ExitStatusIsFoundAmongTheRoomsStatusCodes) {
  struct Case {
    const char* x;
    ChatroomExitStatus status;
  } cases[] = {
      {"", EXIT_UNSPECIFIED},
      {"<x xmlns='http://jabber.org/protocol/muc#user'/>", EXIT_UNSPECIFIED},
      {"<x xmlns='http://jabber.org/protocol/muc#user'><status code='307'/></x>", EXIT_KICKED},
      {"<x xmlns='http://jabber.org/protocol/muc#user'><status code='110'/><status code='307'/></x>", EXIT_KICKED},
      {"<x xmlns='http://jabber.org/protocol/muc#user'><status code='322'/></x>", EXIT_MEMBERSHIP_LOST},
      {"<x xmlns='http://jabber.org/protocol/muc#user'><status code='332'/></x>", EXIT_SERVICE_SHUTDOWN},
      {"<x xmlns='http://jabber.org/protocol/muc#user'><status code='301'/></x>", EXIT_UNSPECIFIED},
  };
  for (const Case& c : cases) {
    std::unique_ptr<XmlElement> presence(XmlElement::ForStr(
        std::string("<presence xmlns='jabber:client' type='unavailable'>") + c.x + "</presence>"));
    EXPECT_EQ(ChatroomExitStatusOfPresence(presence.get()), c.status) << c.x;
  }
}

TEST_F(CallRoomFixture, ChatroomEnterFailureAndKickReachTheHandler) {
  std::unique_ptr<XmppChatroomModule> room(XmppChatroomModule::Create());
  RoomRecorder rec;
  room->set_chatroom_handler(&rec);
  room->RegisterEngine(client_->engine());
  room->set_chatroom_jid(Jid(kRoom));
  room->set_nickname("alice");
  room->RequestEnterChatroom("", "", "");
  FromServer(Presence("alice", "<error type='cancel'><conflict xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error>",
                      "error"));
  EXPECT_EQ(room->state(), CHATROOM_OUTSIDE);
  room->RequestEnterChatroom("", "", "");
  FromServer(Presence("alice"));
  FromServer(Presence("alice", "<x xmlns='http://jabber.org/protocol/muc#user'><status code='110'/>"
                               "<status code='307'/></x>", "unavailable"));
  EXPECT_EQ(rec.log, (std::vector<std::string>{"enter 1 state 0", "enter 0 state 2", "exit 2"}));
}

// --- room lookup, occupants, invite, discovery, conversation id -------------

struct TaskRecorder : sigslot::has_slots<> {
  std::vector<std::string> log;
  void Gone(MucRoomLookupTask*) { gone++; }
  int gone = 0;
  void Room(MucRoomLookupTask*, const MucRoomInfo& info) {
    log.push_back("room " + info.jid.Str() + " " + info.name + " " + info.domain + " " + info.call_id);
  }
  void Occupants(MucRoomOccupantsQueryTask*, const std::vector<std::string>& ids) {
    std::string all;
    for (const std::string& id : ids) all += " " + id;
    log.push_back("occupants" + all);
  }
  void Error(IqTask*, const XmlElement* e) { log.push_back(e ? "error " + e->Name().LocalPart() : "error none"); }
  void Invited(TavloInviteTask*) { log.push_back("invited"); }
  void Discovered(TavloDiscoveryTask*, bool found, const std::string& name, const std::string& conversation,
                  const std::set<std::string>& features, const std::map<std::string, std::string>& fields) {
    std::string text = std::string("disco ") + (found ? "found " : "none ") + name + " " + conversation;
    for (const std::string& f : features) text += " f:" + f;
    for (const auto& [k, v] : fields) text += " " + k + "=" + v;
    log.push_back(text);
  }
  void ConversationId(ConversationIdListenerTask*, const std::string& id) { log.push_back("conversation " + id); }
};

TEST_F(CallRoomFixture, RoomLookupParsesItsAnswerAndAnUnansweredOneTimesOut) {
  const Jid lookup("lookup.rellix.test");
  TaskRecorder rec;
  auto start = [&] {
    auto* task = new MucRoomLookupTask(client_, lookup, "call-1");
    task->SignalRoomFound.connect(&rec, &TaskRecorder::Room);
    task->SignalError.connect(&rec, &TaskRecorder::Error);
    task->SignalGone.connect(&rec, &TaskRecorder::Gone);
    task->Start();
    return Sent();
  };
  std::string sent = start();
  EXPECT_NE(sent.find("<iq type=\"set\" to=\"lookup.rellix.test\" id=\"" + IqId(sent) +
                      "\"><query xmlns=\"jabber:iq:search\"><tavlo-id>call-1</tavlo-id></query></iq>"),
            std::string::npos)
      << sent;
  FromServer(Result(IqId(sent), "lookup.rellix.test",
                    "<query xmlns='jabber:iq:search'><item jid='call-1@muc.rellix.test'><room-name>call-1</room-name>"
                    "<room-domain>muc.rellix.test</room-domain><tavlo-id>call-1</tavlo-id></item></query>"));
  sent = start();
  FromServer(Result(IqId(sent), "lookup.rellix.test", "<query xmlns='jabber:iq:search'><item jid=''/></query>"));
  sent = start();
  FromServer(Result(IqId(sent), "lookup.rellix.test", "<query xmlns='jabber:iq:search'/>"));
  start();
  plat::VirtualClock::advanceSeconds(IqTask::kTimeoutSeconds - 0.5);
  Drain(&thread_);
  EXPECT_EQ(rec.log.size(), 3u);
  plat::VirtualClock::advanceSeconds(1);
  Drain(&thread_);
  EXPECT_EQ(rec.log, (std::vector<std::string>{"room call-1@muc.rellix.test call-1 muc.rellix.test call-1",
                                              "error iq", "error iq", "error none"}));
  EXPECT_EQ(rec.gone, 4);
}

TEST_F(CallRoomFixture, OccupantsQueryKeepsConnectedUsersInOrder) {
  TaskRecorder rec;
  auto* task = new MucRoomOccupantsQueryTask(client_, Jid(kRoom));
  task->SignalOccupants.connect(&rec, &TaskRecorder::Occupants);
  task->Start();
  std::string sent = Sent();
  EXPECT_NE(sent.find("<tav:occupants-query xmlns:tav=\"kavora:muc#tavlo\"/>"), std::string::npos) << sent;
  FromServer(Result(IqId(sent), kRoom,
                    "<occupants-query xmlns='kavora:muc#tavlo'><item xmlns='http://jabber.org/protocol/muc#user' "
                    "kavora-user-id='1'/><item xmlns='http://jabber.org/protocol/muc#user' kavora-user-id='2' "
                    "status='connecting'/><item xmlns='http://jabber.org/protocol/muc#user'/>"
                    "<item xmlns='http://jabber.org/protocol/muc#user' kavora-user-id='3' status='connected'/>"
                    "</occupants-query>"));
  EXPECT_EQ(rec.log, (std::vector<std::string>{"occupants 1 3"}));
}

TEST_F(CallRoomFixture, InviteStanzasInBothForms) {
  struct Case {
    bool sync;
    std::vector<std::string> users, circles;
    std::string context;
    int type;
    bool ring;
    std::string expected;
  } cases[] = {
      {false, {"u1", "u2"}, {"0", "c7"}, "chat", INVITE_TAVLO, true,
       "<tav:invite create-activity=\"true\" xmlns:tav=\"kavora:muc#tavlo\"><tav:invite-type>TAVLO</tav:invite-type>"
       "<tav:notification-type>RING</tav:notification-type><tav:invitee kavora-user-id=\"u1\"/><tav:invitee kavora-user-id=\"u2\"/>"
       "<tav:tavlo-start-context>chat</tav:tavlo-start-context><tav:public/><tav:invitee kavora-circle-id=\"c7\"/></tav:invite>"},
      {false, {"u1"}, {}, "", 5, false,
       "<tav:invite create-activity=\"true\" xmlns:tav=\"kavora:muc#tavlo\"><tav:invite-type/>"
       "<tav:notification-type>DING</tav:notification-type><tav:invitee kavora-user-id=\"u1\"/></tav:invite>"},
      {true, {"ignored"}, {}, "", INVITE_TAVLO_SYNC, false,
       "<tav:invite create-activity=\"true\" xmlns:tav=\"kavora:muc#tavlo\"><tav:invite-type>TAVLO_SYNC</tav:invite-type>"
       "<tav:notification-type>DING</tav:notification-type><tav:tavlo-invite-conversation/></tav:invite>"},
  };
  TaskRecorder rec;
  for (const Case& c : cases) {
    auto type = static_cast<TavloInviteType>(c.type);
    auto* task = c.sync ? new TavloInviteTask(client_, Jid(kRoom), type, true, c.ring)
                        : new TavloInviteTask(client_, Jid(kRoom), c.users, c.circles, c.context, type, true, c.ring);
    task->SignalInvited.connect(&rec, &TaskRecorder::Invited);
    task->Start();
    std::string sent = Sent();
    EXPECT_NE(sent.find(c.expected), std::string::npos) << sent;
    FromServer(Result(IqId(sent), kRoom, "<anything/>"));
  }
  EXPECT_EQ(rec.log.size(), 3u);
}

TEST_F(CallRoomFixture, DiscoveryReadsNameConversationFeaturesAndFields) {
  TaskRecorder rec;
  const std::string answers[] = {
      "<query xmlns='http://jabber.org/protocol/disco#info'><identity category='conference' name='Call'>"
      "<conversation-id xmlns='kavora:muc#tavlo'>conv-9</conversation-id></identity>"
      "<feature var='muc_lite'/><feature var='muc_lite'/><feature var='http://jabber.org/protocol/muc'/>"
      "<x xmlns='jabber:x:data' type='result'><field var='a'><value>1</value></field><field var='b'/>"
      "<field var='a'><value>2</value></field></x></query>",
      "<query xmlns='http://jabber.org/protocol/disco#info'><identity category='conference'/>"
      "<feature var='muc_lite'/></query>",
      "",
  };
  for (const std::string& answer : answers) {
    auto* task = new TavloDiscoveryTask(client_, Jid(kRoom));
    task->SignalDiscovered.connect(&rec, &TaskRecorder::Discovered);
    task->SignalError.connect(&rec, &TaskRecorder::Error);
    task->Start();
    std::string sent = Sent();
    EXPECT_NE(sent.find("<info:query xmlns:info=\"http://jabber.org/protocol/disco#info\"/>"), std::string::npos);
    FromServer(Result(IqId(sent), kRoom, answer));
  }
  EXPECT_EQ(rec.log, (std::vector<std::string>{
                         "disco found Call conv-9 f:http://jabber.org/protocol/muc f:muc_lite a=2 b=",
                         "disco none  ", "error none"}));
}

TEST_F(CallRoomFixture, ConversationIdFromTheRoomIsAnsweredAndReported) {
  TaskRecorder rec;
  auto* listener = new ConversationIdListenerTask(client_, Jid(kRoom));
  listener->SignalConversationId.connect(&rec, &TaskRecorder::ConversationId);
  listener->Start();
  Sent();
  const std::string body = "<conversation-id xmlns='kavora:muc#tavlo'>conv-1</conversation-id>";
  FromServer("<iq type='set' id='c1' from='" + std::string(kRoom) + "/bob'>" + body + "</iq>");
  FromServer("<iq type='get' id='c2' from='" + std::string(kRoom) + "'>" + body + "</iq>");
  FromServer("<iq type='set' id='c3' from='" + std::string(kRoom) + "'/>");
  std::string sent = Sent();
  // The engine refuses the three requests nobody took.
  EXPECT_EQ(sent.find("type=\"result\""), std::string::npos) << sent;
  FromServer("<iq type='set' id='c4' from='" + std::string(kRoom) + "'>" + body + "</iq>");
  sent = Sent();
  EXPECT_NE(sent.find("<iq type=\"result\" to=\"call-1@muc.rellix.test\" id=\"c4\"/>"), std::string::npos) << sent;
  EXPECT_EQ(rec.log, (std::vector<std::string>{"conversation conv-1"}));
  listener->Abort();
}

// The phone-bridge status rides in a namespace on the maker's web host,
// taken from the build and changeable at start-up, never a fixed name.
TEST_F(CallRoomFixture, ChatroomConnectionStatusIsWrittenInTheWebHostsNamespace) {
  std::unique_ptr<XmppChatroomModule> room(XmppChatroomModule::Create());
  RoomRecorder rec;
  room->set_chatroom_handler(&rec);
  ASSERT_EQ(room->set_chatroom_jid(Jid(kRoom)), XMPP_RETURN_OK);
  ASSERT_EQ(room->set_nickname("alice"), XMPP_RETURN_OK);
  ASSERT_EQ(room->RegisterEngine(client_->engine()), XMPP_RETURN_OK);
  EXPECT_EQ(room->RequestConnectionStatusChange(XMPP_CONNECTION_STATUS_CONNECTING), XMPP_RETURN_BADSTATE);  // outside
  ASSERT_EQ(room->RequestEnterChatroom("", "1.0", "en"), XMPP_RETURN_OK);
  FromServer(Presence("alice", "<x xmlns='http://jabber.org/protocol/muc#user'><status code='110'/></x>"));
  ASSERT_EQ(room->state(), CHATROOM_INSIDE);
  Sent();

  const std::string built = std::string("http://") + kRellixWebHost + "/pstn-conference";
  EXPECT_EQ(NsPstnConference(), built);
  struct {
    XmppPresenceConnectionStatus status;
    const char* attr;
  } cases[] = {{XMPP_CONNECTION_STATUS_CONNECTING, "connecting"},
               {XMPP_CONNECTION_STATUS_CONNECTED, "connected"},
               {XMPP_CONNECTION_STATUS_HANGUP, ""}};
  for (const auto& c : cases) {
    ASSERT_EQ(room->RequestConnectionStatusChange(c.status), XMPP_RETURN_OK);
    std::unique_ptr<XmlElement> sent(XmlElement::ForStr(Sent()));
    ASSERT_TRUE(sent) << c.attr;
    EXPECT_EQ(sent->Attr(QN_TO), std::string(kRoom) + "/alice");
    EXPECT_TRUE(sent->FirstNamed(QN_MUC_X));
    const XmlElement* status = sent->FirstNamed(QName(built, "status"));
    ASSERT_TRUE(status) << sent->Str();
    EXPECT_EQ(status->Attr(QN_ATTR_STATUS), c.attr);
  }
  ASSERT_EQ(room->RequestConnectionStatusChange(XMPP_CONNECTION_STATUS_UNKNOWN), XMPP_RETURN_OK);
  std::unique_ptr<XmlElement> bare(XmlElement::ForStr(Sent()));
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->FirstNamed(QName(built, "status")), nullptr);

  SetPstnConferenceNamespaceHost("web.rellix.test");
  ASSERT_EQ(room->RequestConnectionStatusChange(XMPP_CONNECTION_STATUS_CONNECTED), XMPP_RETURN_OK);
  std::unique_ptr<XmlElement> moved(XmlElement::ForStr(Sent()));
  SetPstnConferenceNamespaceHost(kRellixWebHost);
  ASSERT_TRUE(moved);
  EXPECT_TRUE(moved->FirstNamed(QName(std::string("http://web.rellix.test/pstn-conference"), "status")));
  EXPECT_EQ(moved->FirstNamed(QName(built, "status")), nullptr);
}

}  // namespace
}  // namespace vesk
