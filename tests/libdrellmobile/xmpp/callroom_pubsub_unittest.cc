// The call-room pieces over a scripted socket, part one: publish-subscribe
// nodes and the state clients on them, and the unsupported-feature notices.
// Time is a virtual clock, so time-outs are exact.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "libdrellmobile/base/xmlelement.h"
#include "libdrellmobile/xmpp/callroomconstants.h"
#include "libdrellmobile/xmpp/commonnotificationpubsubclient.h"
#include "libdrellmobile/xmpp/constants.h"
#include "libdrellmobile/xmpp/pubsubclient.h"
#include "libdrellmobile/xmpp/pubsubstateclient.h"
#include "libdrellmobile/xmpp/tavlopubsubclient.h"
#include "tests/libdrellmobile/xmpp/CallRoomFixture.h"

namespace vesk {
namespace {

using namespace vesk::test;

// --- publish-subscribe ------------------------------------------------------

struct ItemsRecorder : sigslot::has_slots<> {
  // One entry per signal, so the size counts deliveries and an empty inner list is still a
  // delivery.
  std::vector<std::vector<std::string>> lists;  // "name:id" per item
  std::vector<std::string> published;
  std::vector<std::string> publish_failed;  // "id:item id:error?"
  int request_failed = 0;
  void OnItems(PubSubClient*, const std::vector<PubSubItem>& items) {
    std::vector<std::string> list;
    // The element's local name tells an item from a retraction: an item with id a becomes
    // "item:a", a retraction of r becomes "retract:r".
    for (const PubSubItem& item : items) list.push_back(item.element->Name().LocalPart() + ":" + item.item_id);
    lists.push_back(list);
  }
  void OnPublished(PubSubClient*, const std::string& task_id, const XmlElement* item) {
    // A dash stands for a null item, so a result that names no item can be told from one whose id
    // is empty.
    published.push_back(task_id + ":" + (item ? item->Attr(QN_ID) : "-"));
  }
  void OnPublishFailed(PubSubClient*, const std::string& task_id, const XmlElement* item, const XmlElement* error) {
    // The last part records whether an error stanza came along: "error" for a refusal by the room,
    // "none" when there was no answer to take one from.
    publish_failed.push_back(task_id + ":" + (item ? item->Attr(QN_ID) : "-") + ":" + (error ? "error" : "none"));
  }
  void OnRequestFailed(PubSubClient*, const XmlElement*) { request_failed++; }
};

// Wraps `body` unescaped in an event message for one node. Sender and node are parameters so that
// tests can get either of them wrong on purpose.
std::string Event(const std::string& from, const std::string& node, const std::string& body) {
  return "<message from='" + from + "' to='alice@rellix.test/phone'><event xmlns='" + NS_PUBSUB_EVENT +
         "'><items node='" + node + "'>" + body + "</items></event></message>";
}

// Covers the life of one node's subscription in order: fetch, events, events that must be ignored,
// then an empty and a failed answer. The list count carries over from step to step, so a step
// added in the middle shifts the later expectations.
TEST_F(CallRoomFixture, PubSubFetchesThenFollowsEventsOfItsNodeFromTheRoomOnly) {
  PubSubClient pubsub(client_, Jid(kRoom), "kavora:muc#media");
  ItemsRecorder rec;
  pubsub.SignalItemsReceived.connect(&rec, &ItemsRecorder::OnItems);
  pubsub.SignalRequestFailed.connect(&rec, &ItemsRecorder::OnRequestFailed);
  pubsub.RequestItems();
  // Sent() empties the record of written bytes, so IqId below finds the id of this request and not
  // of an earlier one.
  std::string sent = Sent();
  EXPECT_NE(sent.find("<iq type=\"get\" to=\"call-1@muc.rellix.test\""), std::string::npos) << sent;
  EXPECT_NE(sent.find("<pub:pubsub xmlns:pub=\"http://jabber.org/protocol/pubsub\"><pub:items node=\"kavora:muc#media\"/>"),
            std::string::npos)
      << sent;
  // The answer is matched by its iq id: its node is "x", not the requested one, and its items
  // still count. The unknown <other/> child is passed over.
  FromServer(Result(IqId(sent), kRoom,
                    "<pubsub xmlns='http://jabber.org/protocol/pubsub'><items node='x'><item id='a'/>"
                    "<other/><item id='b'/></items></pubsub>"));
  ASSERT_EQ(rec.lists.size(), 1u);
  EXPECT_EQ(rec.lists[0], (std::vector<std::string>{"item:a", "item:b"}));

  // Items first, then retractions, each in document order.
  FromServer(Event(kRoom, "kavora:muc#media", "<retract id='r'/><item id='i1'/><item id='i2'/>"));
  // The event lists r, i1, i2, but the expected order is i1, i2, r, because retractions are moved
  // behind the items.
  ASSERT_EQ(rec.lists.size(), 2u);
  EXPECT_EQ(rec.lists[1], (std::vector<std::string>{"item:i1", "item:i2", "retract:r"}));

  // Another node, an occupant of the room, another room, no sender at all:
  // none of them is the room's event for this node.
  FromServer(Event(kRoom, "kavora:presenter", "<item id='x'/>"));
  // The sender's bare address is the room's, but the resource makes it an occupant, so a
  // comparison by bare address would wrongly let this one through.
  FromServer(Event(std::string(kRoom) + "/mallory", "kavora:muc#media", "<item id='x'/>"));
  FromServer(Event("call-2@muc.rellix.test", "kavora:muc#media", "<item id='x'/>"));
  FromServer("<message to='alice@rellix.test/phone'><event xmlns='http://jabber.org/protocol/pubsub#event'>"
             "<items node='kavora:muc#media'><item id='x'/></items></event></message>");
  // Still the fetch and the one good event: the four messages above added nothing.
  EXPECT_EQ(rec.lists.size(), 2u);

  // A malformed answer is an empty success; an error answer a failure.
  pubsub.RequestItems();
  sent = Sent();
  // This result has no pubsub element at all. It still signals, with an empty list, so someone
  // waiting for the answer is not left hanging.
  FromServer(Result(IqId(sent), kRoom));
  ASSERT_EQ(rec.lists.size(), 3u);
  EXPECT_TRUE(rec.lists[2].empty());
  pubsub.RequestItems();
  sent = Sent();
  FromServer("<iq type='error' id='" + IqId(sent) + "' from='" + kRoom + "'><error type='cancel'/></iq>");
  EXPECT_EQ(rec.request_failed, 1);
  // Three receivers now, but an event is still reported once.
  FromServer(Event(kRoom, "kavora:muc#media", "<item id='z'/>"));
  // The fetch, the first event, the empty answer and this event make four. A report per receiver
  // would have given more.
  EXPECT_EQ(rec.lists.size(), 4u);
}

TEST_F(CallRoomFixture, PubSubPublishAndRetractCarryTheirTaskIdAndATimeOutIsAFailure) {
  PubSubClient pubsub(client_, Jid(kRoom), "kavora:muc#media");
  ItemsRecorder rec;
  pubsub.SignalPublished.connect(&rec, &ItemsRecorder::OnPublished);
  pubsub.SignalPublishFailed.connect(&rec, &ItemsRecorder::OnPublishFailed);
  std::string task_id;
  // The task id is filled in by the call itself, before anything is sent, so a caller can note it
  // before the result can arrive.
  pubsub.PublishItem("audio-mute:alice", new XmlElement(QN_MEDIA_AUDIO_MUTE, true), &task_id);
  std::string sent = Sent();
  // The task id doubles as the iq id, which is what lets the result below be addressed with
  // task_id.
  EXPECT_EQ(IqId(sent), task_id);
  EXPECT_NE(sent.find("<pubsub xmlns=\"http://jabber.org/protocol/pubsub\"><publish node=\"kavora:muc#media\">"
                      "<item id=\"audio-mute:alice\"><audio-mute xmlns=\"kavora:muc#media\"/></item>"),
            std::string::npos)
      << sent;
  // The result has an empty body, yet the signal names audio-mute:alice: the item reported is the
  // one that was published, not one read from the answer.
  FromServer(Result(task_id, kRoom));
  EXPECT_EQ(rec.published, (std::vector<std::string>{task_id + ":audio-mute:alice"}));

  std::string retract_id;
  // This retraction is left unanswered, so it is still open when the clock moves; the last check
  // expects the failure list to hold the publication alone.
  pubsub.RetractItem("audio-mute:alice", &retract_id);
  sent = Sent();
  EXPECT_NE(sent.find("<retract node=\"kavora:muc#media\" notify=\"true\"><item id=\"audio-mute:alice\"/>"),
            std::string::npos)
      << sent;

  std::string late_id;
  pubsub.PublishItem("video-mute:alice", new XmlElement(QN_MEDIA_VIDEO_MUTE, true), &late_id);
  // Called for its effect: it runs the pending task, so the request is written and its waiting
  // time has begun before the clock moves.
  Sent();
  // A tenth of a second past the limit is enough because the clock is virtual. Drain then runs the
  // deadline that has become due.
  plat::VirtualClock::advanceSeconds(IqTask::kTimeoutSeconds + 0.1);
  Drain(&thread_);
  // The time-out still names the published item, while "none" shows that there was no error stanza
  // to pass on.
  EXPECT_EQ(rec.publish_failed, (std::vector<std::string>{late_id + ":video-mute:alice:none"}));
}

// --- state clients ----------------------------------------------------------

struct ChangeRecorder : sigslot::has_slots<> {
  std::vector<std::string> changes;  // "publisher>published:old>new"
  std::vector<std::string> published;
  // The bools print as 0 and 1, so carol muting bob reads "carol>bob:0>1". Keeping publisher and
  // published nick apart shows who acted on whom.
  void OnChange(const PubSubStateChange<bool>& c) {
    changes.push_back(c.publisher_nick + ">" + c.published_nick + ":" + std::to_string(c.old_state) + ">" +
                      std::to_string(c.new_state));
  }
  void OnPublished(const std::string& task_id, const XmlElement* item) {
    // Records whether the result came with an item, which a retraction's result does not.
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
  // Both clients listen to the same node and are told apart by the element name they look for. The
  // `false` is the state assumed for a nick not heard of yet, hence the 0 on the left of a first
  // change.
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
  // Runs the request and drops its text. It is never answered, so the changes below come from
  // events alone.
  Sent();

  const std::string node = "kavora:muc#media";
  FromServer(Event(kRoom, node, MuteItem("audio-mute:bob", "carol", "bob")));
  FromServer(Event(kRoom, node, MuteItem("audio-mute:bob", "carol", "bob")));  // same again: no change
  FromServer(Event(kRoom, node, "<retract id='never-seen'/>"));
  // A retraction carries just an id. The expected "carol>bob:1>0" therefore relies on the client
  // remembering both nicks from the item it saw earlier.
  FromServer(Event(kRoom, node, "<retract id='audio-mute:bob'/>"));
  FromServer(Event(kRoom, node, "<retract id='audio-mute:bob'/>"));  // already gone
  // Published by someone outside the room: not a member's state, nor a
  // retraction of a known item.
  FromServer(Event(kRoom, node,
                   "<item id='audio-mute:dave' publisher='mallory@rellix.test/x'>"
                   "<audio-mute xmlns='kavora:muc#media' nick='dave'/></item>"));
  // An item with no publisher is accepted and reported with an empty nick, unlike the one above
  // whose publisher is outside the room.
  FromServer(Event(kRoom, node, MuteItem("audio-mute:erin", "", "erin")));
  // Seven events, three changes: the repeat, the unknown retraction, the second retraction of bob
  // and the outsider's item leave no trace.
  EXPECT_EQ(audio_rec.changes, (std::vector<std::string>{"carol>bob:0>1", "carol>bob:1>0", ">erin:0>1"}));
  // The items above were audio-mute elements, so the video client on the same node has nothing to
  // report.
  EXPECT_TRUE(video_rec.changes.empty());

  // The user's own unmute is a retraction; every state client on the node
  // reports its result.
  std::string task_id;
  // Publishing the default state removes the item instead of storing a false one, which is why a
  // retract is expected on the wire.
  audio.Publish("alice", false, &task_id);
  std::string sent = Sent();
  EXPECT_NE(sent.find("<retract node=\"kavora:muc#media\" notify=\"true\"><item id=\"audio-mute:alice\"/>"),
            std::string::npos)
      << sent;
  FromServer(Result(task_id, kRoom));
  EXPECT_EQ(audio_rec.published, (std::vector<std::string>{task_id + ":null"}));
  // The video client reports a task it did not start, so a listener has to compare the task id
  // with its own before acting on a result.
  EXPECT_EQ(video_rec.published, (std::vector<std::string>{task_id + ":null"}));
}

TEST_F(CallRoomFixture, PresenterItemsAlwaysChangeAndBlockKeysNameBothNicks) {
  PubSubClient presenter_node(client_, Jid(kRoom), "kavora:presenter");
  PresenterStateClient presenter("alice", &presenter_node, QN_PRESENTER_PRESENTER, false);
  ChangeRecorder rec;
  presenter.SignalStateChange.connect(&rec, &ChangeRecorder::OnChange);
  presenter_node.RequestItems();
  Sent();
  // The state comes from presentation-type and not from the presence of the presenter element: "o"
  // reads as 0 here, and "s" is what publishing true writes below.
  const std::string item = "<item id='bob'><presenter xmlns='kavora:presenter' nick='bob'/>"
                           "<presentation-item xmlns='kavora:presenter' presentation-type='o'/></item>";
  // Two identical items in one event. A mute client would drop the second; here both are reported,
  // and even the first is 0>0.
  FromServer(Event(kRoom, "kavora:presenter", item + item));
  EXPECT_EQ(rec.changes, (std::vector<std::string>{">bob:0>0", ">bob:0>0"}));

  std::string task_id;
  presenter.Publish("alice", true, &task_id);
  std::string sent = Sent();
  // The item id is the bare nick, with no state name in front as the mute items have.
  EXPECT_NE(sent.find("<item id=\"alice\"><presenter xmlns=\"kavora:presenter\" nick=\"alice\"/>"
                      "<pre:presentation-item presentation-type=\"s\" xmlns:pre=\"kavora:presenter\"/></item>"),
            std::string::npos)
      << sent;

  PublisherAndPublishedNicksKeySerializer keys;
  // The colon stays when the publisher is empty, so ":bob" cannot be mistaken for a key made of
  // one nick.
  EXPECT_EQ(keys.GetKey("", "bob"), ":bob");
  EXPECT_EQ(keys.GetKey("alice", "bob"), "alice:bob");
}

struct TavloRecorder : sigslot::has_slots<> {
  // One log for all the signals, so the tests check the order between different signals as well as
  // their arguments.
  std::vector<std::string> log;
  // Nick, old state and new state run together: bob going from unmuted to muted is "audio bob01".
  void Audio(const std::string& n, bool was, bool is) { log.push_back("audio " + n + std::to_string(was) + std::to_string(is)); }
  void Remote(const std::string& mutee, const std::string& muter, bool me) {
    // " me" is added when the flag says that the muted one is the local user.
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
  // The nick given here is what makes a later mute of alice count as one of the local user.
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
  // One call asks for the items behind all these signals. The requests stay unanswered, so the log
  // holds what the events cause.
  tavlo.RequestAll();
  Sent();

  const std::string node = "kavora:muc#media";
  // Bob is both publisher and published nick, so this is an ordinary change of his own state.
  FromServer(Event(kRoom, node, MuteItem("audio-mute:bob", "bob", "bob")));
  // Publisher and published nick differ, so it is logged as a remote mute and not as an audio
  // change of alice. The " me" follows from alice being the client's own nick.
  FromServer(Event(kRoom, node, MuteItem("audio-mute:alice", "bob", "alice")));
  FromServer(Event(kRoom, node, "<retract id='audio-mute:alice'/>"));  // silent
  FromServer(Event(kRoom, node, MuteItem("block:bob:alice", "bob", "alice", "block")));
  // The same block again. The expected log has a single block line, so a repeat is not told twice.
  FromServer(Event(kRoom, node, MuteItem("block:bob:alice", "bob", "alice", "block")));
  EXPECT_EQ(rec.log, (std::vector<std::string>{"audio bob01", "remote alice by bob me", "block alice by bob"}));
  rec.log.clear();

  std::string id;
  tavlo.PublishAudioMuteState(true, &id);
  FromServer(Result(IqId(Sent()), kRoom));
  // One result is passed on by five state clients, in this fixed order, all with the same id. The
  // block line ends in a space because the published item was not a block and so gives no nick.
  EXPECT_EQ(rec.log, (std::vector<std::string>{"audio-published " + id, "video-published " + id,
                                               "pause-published " + id, "recording-published " + id,
                                               "block-published " + id + " "}));
  rec.log.clear();
  // An unmute is a retraction, whose result names no nick.
  tavlo.PublishAudioMuteState(false, &id);
  FromServer(Result(IqId(Sent()), kRoom));
  // Fatal because rec.log[0] is read next. The first entry alone is checked, not the reports that
  // follow it.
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
    // Keeps apart a failure that brought an error stanza and one that brought none; the nick is
    // the one whose block failed.
    log.push_back("block-error " + id + " " + n + (e ? " error" : " none"));
  }
  // The node name is the part that matters here, since one RequestAll asks for two nodes and
  // either can fail.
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
  // Both requests come back as one string, so they are told apart by where their node names stand
  // in it.
  const std::string requests = Sent();
  const size_t presenter_at = requests.find("node=\"kavora:presenter\"");
  const size_t media_at = requests.find("node=\"kavora:muc#media\"");
  ASSERT_NE(presenter_at, std::string::npos) << requests;
  ASSERT_NE(media_at, std::string::npos) << requests;
  // More than a nicety: request_ids[0] is taken below to be the presenter request purely by its
  // position.
  EXPECT_LT(presenter_at, media_at) << "the presenter node is asked first";
  std::smatch m;
  std::regex ids("<iq[^>]* id=\"([^\"]+)\"");
  std::vector<std::string> request_ids;
  // IqId stops at the first match, so the ids of both requests are gathered with an iterator, in
  // the order they were written.
  for (auto it = std::sregex_iterator(requests.begin(), requests.end(), ids); it != std::sregex_iterator(); ++it) {
    request_ids.push_back((*it)[1].str());
  }
  ASSERT_EQ(2u, request_ids.size());
  // Fails the first request and leaves the second open, so the one log line has to name the
  // presenter node.
  FromServer("<iq type='error' id='" + request_ids[0] + "' from='" + kRoom +
             "' to='alice@rellix.test/phone'><error type='cancel'><item-not-found "
             "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>");
  EXPECT_EQ(rec.log, (std::vector<std::string>{"request-error kavora:presenter"}));
  rec.log.clear();

  std::string id;
  tavlo.BlockMedia("bob", &id);
  std::string sent = Sent();
  EXPECT_EQ(IqId(sent), id);
  // The key puts the blocker first and the blocked second, so alice blocking bob is
  // "block:alice:bob", while the nick attribute names the blocked one alone.
  EXPECT_NE(sent.find("<publish node=\"kavora:muc#media\"><item id=\"block:alice:bob\"><block "
                      "xmlns=\"kavora:muc#media\" nick=\"bob\""),
            std::string::npos)
      << sent;
  FromServer(Result(id, kRoom));
  // This time the result names bob, because the published item is a block. In the test above a
  // mute's result left that nick empty.
  EXPECT_EQ(rec.log, (std::vector<std::string>{"block-published " + id + " bob"}));
  rec.log.clear();
  tavlo.BlockMedia("carol", &id);
  // The id is read from the request just written, so this refusal answers carol's block and not
  // the finished one for bob.
  FromServer("<iq type='error' id='" + IqId(Sent()) + "' from='" + kRoom +
             "' to='alice@rellix.test/phone'><error type='auth'><forbidden "
             "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>");
  ASSERT_FALSE(rec.log.empty());
  // Looks at the last entry alone, so it does not pin down what else may be logged before it.
  EXPECT_EQ(rec.log.back(), "block-error " + id + " carol error");
  rec.log.clear();

  // The room echoes blocks: only a change to blocked is told, and once.
  const std::string node = "kavora:muc#media";
  FromServer(Event(kRoom, node, MuteItem("block:alice:bob", "alice", "bob", "block")));
  FromServer(Event(kRoom, node, MuteItem("block:alice:bob", "alice", "bob", "block")));
  FromServer(Event(kRoom, node, "<retract id='block:alice:bob'/>"));
  FromServer(Event(kRoom, node, MuteItem("block:alice:bob", "alice", "bob", "block")));
  // Traced: the first item turns the block on and is told, the repeat changes nothing, the
  // retraction turns it off in silence, and the last item turns it on again. That makes two lines
  // from four events.
  EXPECT_EQ(rec.log, (std::vector<std::string>{"block bob by alice", "block bob by alice"}));
  rec.log.clear();

  // Builds a presenter item whose type decides the state: "s" for presenting, "o" for not.
  auto presenting = [](const std::string& nick, const char* type) {
    return "<item id='" + nick + "'><presenter xmlns='kavora:presenter' nick='" + nick +
           "'/><presentation-item xmlns='kavora:presenter' presentation-type='" + type + "'/></item>";
  };
  FromServer(Event(kRoom, "kavora:presenter", presenting("bob", "s")));
  FromServer(Event(kRoom, "kavora:presenter", presenting("bob", "s")));
  FromServer(Event(kRoom, "kavora:presenter", presenting("bob", "o")));
  // Bob is already at 0 when his item is retracted, and the retraction is still reported, as
  // "bob00".
  FromServer(Event(kRoom, "kavora:presenter", "<retract id='bob'/>"));
  // Media items say nothing about the presenter.
  FromServer(Event(kRoom, node, MuteItem("video-mute:bob", "bob", "bob", "video-mute")));
  // The old state follows the previous report: 0 to 1, 1 to 1, 1 to 0, then 0 to 0 for the
  // retraction. The video-mute item adds no line.
  EXPECT_EQ(rec.log, (std::vector<std::string>{"presenter bob01", "presenter bob11", "presenter bob10",
                                               "presenter bob00"}));
}

// --- unsupported-feature notices --------------------------------------------

struct NoticeRecorder : sigslot::has_slots<> {
  std::vector<std::string> log;
  void On(const std::string& id, UnsupportedNotificationType type, const std::string& kind, const std::string& text) {
    // The type is logged as its number, so the expectations below depend on the order of the
    // enum's values.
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
  // This notice arrives in the answer to the request and the others in an event; both ways end in
  // the same signal.
  FromServer(Result(IqId(sent), kRoom,
                    "<pubsub xmlns='http://jabber.org/protocol/pubsub'><items node='kavora:muc#unsupported'>"
                    "<item id='a'><poll xmlns=''><fyi-if-unsupported xmlns='kavora:pubsub'>A poll</fyi-if-unsupported>"
                    "</poll></item></items></pubsub>"));
  FromServer(Event(kRoom, "kavora:muc#unsupported",
                   "<item id='b'><x xmlns='n'><confirm-if-unsupported xmlns='kavora:pubsub'>Sure?"
                   "</confirm-if-unsupported></x></item>"
                   "<item id='c'><x xmlns='n'><other/><interrupt-if-unsupported xmlns='kavora:pubsub'>!"
                   "</interrupt-if-unsupported></x></item><retract id='b'/>"));
  // The kind is the bare element name when the namespace is empty ("poll") and namespace, colon,
  // name otherwise ("n:x"). Item c, whose marker follows another child, comes out as revoked
  // although it was never reported. It precedes b because retractions are handled after the items.
  EXPECT_EQ(rec.log, (std::vector<std::string>{"a 0 poll A poll", "b 1 n:x Sure?", "c revoked", "b revoked"}));
}

}  // namespace
}  // namespace vesk
