// Session message envelope, actions, groups, legacy contents and the error
// texts peers get back.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "libdrellmobile/base/xmlelement.h"
#include "libdrellmobile/session/mediadescriptionparser.h"
#include "libdrellmobile/session/sessionmessages.h"
#include "libdrellmobile/xmpp/constants.h"
#include "tests/libdrellmobile/session/sessiontestutil.h"
#include "tests/libdrellmobile/session/teststandins.h"

namespace {

using namespace corvid;

// The caller owns the tree that ForStr returns, so it goes straight into a unique_ptr. Keep the
// result in a local while a parsed message is in use: the tests read msg.action_elem, an element
// pointer, after the parse call has returned.
std::unique_ptr<vesk::XmlElement> Parse(const std::string& text) {
  return std::unique_ptr<vesk::XmlElement>(vesk::XmlElement::ForStr(text));
}

// The parse and write calls find their helpers by key: content parsers by application namespace,
// transport parsers by transport namespace, translators by content name. A test that uses another
// content name or namespace has to add its entry first, as the group test does for data.
class SessionMessagesTest : public ::testing::Test {
 protected:
  // The two translators get different strings because legacy candidates stand side by side under
  // one session element, where the channel name alone tells which content they belong to: "rtcp"
  // is audio's, while "video_rtp" needs a video content.
  SessionMessagesTest()
      : secure_(SEC_ENABLED), media_parser_(&secure_), ice_parser_(NS_JINGLE_ICE_UDP), p2p_parser_(NS_PARLUX_P2P),
        audio_translator_(""), video_translator_("video_") {
    content_parsers_[NS_JINGLE_RTP] = &media_parser_;
    transport_parsers_[NS_JINGLE_ICE_UDP] = &ice_parser_;
    transport_parsers_[NS_PARLUX_P2P] = &p2p_parser_;
    translators_[CN_AUDIO] = &audio_translator_;
    translators_[CN_VIDEO] = &video_translator_;
  }

  // Runs the writer on the parts of desc with the fixture's maps. After a success the elements in
  // elems belong to the caller, who either hands them to a parent element or deletes them.
  bool WriteInitiate(SignalingProtocol protocol, const SessionDescription& desc, XmlElements* elems,
                     WriteError* error) {
    return WriteSessionInitiate(protocol, desc.contents(), desc.transport_infos(), content_parsers_,
                                transport_parsers_, translators_, desc.groups(), elems, error);
  }

  // Gives each content a transport of the same name, since the Jingle writer refuses a content
  // that has none. Call it after the last AddContent; contents added later would get no transport.
  static void AddTransports(SessionDescription* desc, const char* type) {
    for (const ContentInfo& content : desc->contents()) {
      TransportDescription td;
      td.transport_type = type;
      desc->AddTransportInfo(TransportInfo(content.name, td));
    }
  }

  // Members are constructed in the order they are declared, so secure_ stays above media_parser_,
  // whose constructor is given its address.
  SecurePolicy secure_;
  MediaDescriptionParser media_parser_;
  sessiontest::StandinTransportParser ice_parser_;
  sessiontest::StandinTransportParser p2p_parser_;
  sessiontest::StandinTranslator audio_translator_;
  sessiontest::StandinTranslator video_translator_;
  // The maps hold plain pointers to the members above and own nothing. Declared last, they are
  // also destroyed first.
  ContentParserMap content_parsers_;
  TransportParserMap transport_parsers_;
  CandidateTranslatorMap translators_;
};

TEST_F(SessionMessagesTest, ActionNamesReadTheSameInEitherForm) {
  struct {
    const char* name;
    // Old and new names share a type, except for rejection: "reject" is read, but "session-reject"
    // is unknown because Jingle has no such action.
    ActionType type;
  } names[] = {{"update", ACTION_DESCRIPTION_INFO}, {"description-info", ACTION_DESCRIPTION_INFO},
               {"candidates", ACTION_TRANSPORT_INFO}, {"transport-info", ACTION_TRANSPORT_INFO},
               {"reject", ACTION_SESSION_REJECT},     {"session-reject", ACTION_UNKNOWN}};
  for (const auto& n : names) EXPECT_EQ(ToActionType(n.name), n.type) << n.name;
  // A rejection therefore leaves as session-terminate in the Jingle form. The mapping is not
  // symmetric: the name read back is not the one for ACTION_SESSION_REJECT.
  EXPECT_EQ(ToJingleString(ACTION_SESSION_REJECT), "session-terminate");
  // An empty string means that the legacy form has no name to write for the action. This holds
  // even for ACTION_DESCRIPTION_INFO, although "update" is read as that type.
  EXPECT_EQ(ToParluxString(ACTION_TRANSPORT_ACCEPT), "");
  EXPECT_EQ(ToParluxString(ACTION_DESCRIPTION_INFO), "");

  // A legacy action name inside the Jingle element is still understood.
  auto stanza = Parse("<iq xmlns='jabber:client' id='5' from='a@b/c'><jingle xmlns='urn:xmpp:jingle:1' "
                      "action='candidates' sid='s1'/></iq>");
  SessionMessage msg;
  ParseError error;
  // The fields come from two levels: id and from are attributes of the iq, type and sid of the
  // element inside it. The initiator attribute is missing here, which leaves an empty string and
  // is no error.
  ASSERT_TRUE(ParseSessionMessage(stanza.get(), &msg, &error));
  EXPECT_EQ(msg.type, ACTION_TRANSPORT_INFO);
  EXPECT_EQ(msg.id, "5");
  EXPECT_EQ(msg.from, "a@b/c");
  EXPECT_EQ(msg.initiator, "");
}

TEST_F(SessionMessagesTest, EnvelopeForms) {
  auto hybrid = Parse(
      "<iq xmlns='jabber:client'><jingle xmlns='urn:xmpp:jingle:1' action='session-initiate' sid='j' "
      "initiator='x@y/z'/><session xmlns='http://www.kavora.com/session' type='initiate' id='p'/></iq>");
  SessionMessage msg;
  ParseError error;
  ASSERT_TRUE(ParseSessionMessage(hybrid.get(), &msg, &error));
  EXPECT_EQ(msg.protocol, PROTOCOL_HYBRID);
  // With both elements present the Jingle one wins: the sid is "j", not the legacy id "p", and the
  // action element is the jingle one.
  EXPECT_EQ(msg.sid, "j");
  EXPECT_EQ(msg.action_elem->Name().LocalPart(), "jingle");

  auto unknown = Parse("<iq xmlns='jabber:client'><session xmlns='http://www.kavora.com/session' type='bogus'/></iq>");
  EXPECT_FALSE(ParseSessionMessage(unknown.get(), &msg, &error));
  EXPECT_EQ(error.text, "unknown action: bogus");

  auto neither = Parse("<iq xmlns='jabber:client'><query xmlns='urn:other'/></iq>");
  // A fresh error object is needed, as the one above still holds "unknown action: bogus". The
  // empty text is how a caller tells a stanza that is no session message from a session message
  // that is malformed.
  ParseError untouched;
  EXPECT_FALSE(ParseSessionMessage(neither.get(), &msg, &untouched));
  EXPECT_EQ(untouched.text, "");

  // Writing replaces an earlier type and destination.
  vesk::XmlElement stanza(vesk::QN_IQ);
  stanza.AddAttr(vesk::QN_TYPE, "get");
  stanza.AddAttr(vesk::QN_TO, "old@x");
  SessionMessage out;
  out.protocol = PROTOCOL_HYBRID;
  out.type = ACTION_SESSION_TERMINATE;
  out.to = "new@x/r";
  // No child elements are passed, yet the envelope is still written: the jingle element must be
  // there even when the action has no content.
  WriteSessionMessage(out, XmlElements(), &stanza);
  EXPECT_EQ(stanza.Attr(vesk::QN_TYPE), "set");
  EXPECT_EQ(stanza.Attr(vesk::QN_TO), "new@x/r");
  EXPECT_NE(stanza.FirstNamed(QN_JINGLE), nullptr);
}

// Every group goes out as the contents were grouped: two groups stay two,
// and a group names only its own contents.
TEST_F(SessionMessagesTest, GroupsAreWrittenAsTheContentsGroupThem) {
  SessionDescription desc;
  desc.AddContent(CN_AUDIO, NS_JINGLE_RTP, sessiontest::MakeAudio(false, 1));
  desc.AddContent(CN_VIDEO, NS_JINGLE_RTP, sessiontest::MakeVideo(false, false));
  desc.AddContent(CN_DATA, NS_JINGLE_RTP, new DataContentDescription());
  // This has to follow the three AddContent calls, because it walks the contents present at that
  // moment.
  AddTransports(&desc, NS_JINGLE_ICE_UDP);
  ContentGroup bundle(GROUP_TYPE_BUNDLE);
  bundle.AddContentName(CN_AUDIO);
  bundle.AddContentName(CN_VIDEO);
  ContentGroup other("LS");
  other.AddContentName(CN_DATA);
  desc.AddGroup(bundle);
  desc.AddGroup(other);
  // The fixture has translators for audio and video only, and a content name without one is
  // refused when transports are written. The map keeps a pointer to this local, so the entry is
  // good only until the test body ends; the next test gets a new fixture.
  sessiontest::StandinTranslator data_translator("data_");
  translators_[CN_DATA] = &data_translator;

  XmlElements elems;
  WriteError werror;
  ASSERT_TRUE(WriteInitiate(PROTOCOL_JINGLE, desc, &elems, &werror)) << werror.text;
  vesk::XmlElement jingle(QN_JINGLE, true);
  // The jingle element takes the written elements over, so unlike in the legacy test below nothing
  // is deleted by hand.
  AddXmlChildren(&jingle, elems);
  SessionInitiate init;
  ParseError error;
  ASSERT_TRUE(ParseSessionInitiate(PROTOCOL_JINGLE, &jingle, content_parsers_, transport_parsers_, translators_,
                                   &init, &error))
      << error.text;
  // Reading the message back shows the grouping in order: BUNDLE with audio and video, then LS
  // with data alone. A writer that listed all contents in each group would put data into BUNDLE,
  // and one that merged the groups would give a size of 1.
  ASSERT_EQ(init.groups.size(), 2u);
  EXPECT_EQ(init.groups[0].semantics(), "BUNDLE");
  EXPECT_EQ(init.groups[0].content_names(), (ContentNames{CN_AUDIO, CN_VIDEO}));
  EXPECT_EQ(init.groups[1].semantics(), "LS");
  EXPECT_EQ(init.groups[1].content_names(), (ContentNames{CN_DATA}));
  EXPECT_EQ(init.contents.size(), 3u);
}

// The legacy form holds one description; it may leave out only contents it
// cannot express, never one it could carry.
TEST_F(SessionMessagesTest, LegacyFormKeepsEveryContentItCanCarry) {
  // Data is what the legacy form may drop. The order of contents counts: audio, video, data
  // passes, but audio, data, video holds the same three and fails rather than lose the video. An
  // empty description gets the same text as one with too many contents, and a rejected content has
  // a text of its own, even next to an accepted one.
  struct Case {
    const char* name;
    std::vector<const char*> contents;  // "a" audio, "v" video, "d" data, "r" rejected audio
    bool ok;
    const char* text;
  } cases[] = {
      {"audio", {"a"}, true, ""},
      {"audio and data", {"a", "d"}, true, ""},
      {"audio, video and data", {"a", "v", "d"}, true, ""},
      {"a third voice or video content", {"a", "v", "v"}, false, "Parlux protocol may only have one content."},
      {"audio, data and video", {"a", "d", "v"}, false, "Parlux protocol may only have one content."},
      {"rejected", {"r"}, false, "Parlux protocol may not reject individual contents."},
      {"rejected in a pair", {"a", "r"}, false, "Parlux protocol may not reject individual contents."},
      {"nothing", {}, false, "Parlux protocol may only have one content."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionDescription desc;
    int n = 0;
    for (const char* kind : c.contents) {
      // The running number keeps names unique within a description: "a", "v", "v" become a0, v1
      // and v2. None of them is CN_AUDIO or CN_VIDEO, so the kind of a content has to come from
      // its description, not from its name.
      std::string name = std::string(kind) + std::to_string(n++);
      if (std::string(kind) == "v") desc.AddContent(name, NS_JINGLE_RTP, sessiontest::MakeVideo(false, false));
      else if (std::string(kind) == "d") desc.AddContent(name, NS_JINGLE_RTP, new DataContentDescription());
      else desc.AddContent(name, NS_JINGLE_RTP, std::string(kind) == "r", sessiontest::MakeAudio(false, 9));
    }
    // No transports were added, and the good cases still pass: the legacy offer does not ask for
    // them, while the Jingle writer fails without them.
    XmlElements elems;
    WriteError error;
    EXPECT_EQ(WriteInitiate(PROTOCOL_PARLUX, desc, &elems, &error), c.ok);
    EXPECT_EQ(error.text, c.text);
    // A success gives one description element however many contents went in, and a failure leaves
    // the list empty, so there is nothing to clean up after an error.
    EXPECT_EQ(elems.size(), c.ok ? 1u : 0u);
    // The elements were never given to a parent, so they are freed here.
    for (vesk::XmlElement* elem : elems) delete elem;
  }
}

TEST_F(SessionMessagesTest, ParseAndWriteErrors) {
  struct Case {
    const char* name;
    const char* action;  // children of a Jingle element, or of a legacy one when `legacy`
    bool legacy;
    const char* text;
  } cases[] = {
      {"no description", "<content name='audio'/>", false,
       "element 'urn:xmpp:jingle:1:content' missing required child 'description"},
      {"no name", "<content><description xmlns='urn:xmpp:jingle:apps:rtp:1' media='audio'/></content>", false,
       "element 'urn:xmpp:jingle:1:content' missing required attribute 'name'"},
      {"unknown application", "<content name='x'><description xmlns='urn:app'/></content>", false,
       "unknown application content: urn:app"},
      {"unknown transport",
       "<content name='audio'><description xmlns='urn:xmpp:jingle:apps:rtp:1' media='audio'/>"
       "<transport xmlns='urn:t'/></content>",
       false, "unknown transport type: urn:t"},
      {"transport of another content",
       "<content name='audio'><description xmlns='urn:xmpp:jingle:apps:rtp:1' media='audio'/></content>"
       "<content name='video'><transport xmlns='urn:xmpp:jingle:transports:ice-udp:1'/></content>",
       false, "element 'urn:xmpp:jingle:1:content' missing required child 'description"},
      {"group without type", "<group xmlns='kavora:jingle'/>", false,
       "element 'kavora:jingle:group' missing required attribute 'type'"},
      {"video channel in a voice session",
       "<description xmlns='http://www.kavora.com/session/phone'/><candidate name='video_rtp'/>", true,
       "Unknown channel name: video_rtp"},
      {"legacy without description", "<candidate name='rtp'/>", true,
       "element 'http://www.kavora.com/session:session' missing required child 'description"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The legacy flag picks the wrapping element here and the protocol in the call below. The two
    // must agree, since each protocol looks for its own children in the element.
    std::string text = c.legacy ? std::string("<session xmlns='http://www.kavora.com/session' type='initiate'>") +
                                      c.action + "</session>"
                                : std::string("<jingle xmlns='urn:xmpp:jingle:1' action='session-initiate'>") +
                                      c.action + "</jingle>";
    auto action = Parse(text);
    // Stops at a case whose XML cannot be read, before a null element reaches the parser.
    ASSERT_NE(action, nullptr);
    // Both results are made anew for each case, so a text left by one case cannot satisfy the
    // next.
    SessionInitiate init;
    ParseError error;
    EXPECT_FALSE(ParseSessionInitiate(c.legacy ? PROTOCOL_PARLUX : PROTOCOL_JINGLE, action.get(), content_parsers_,
                                      transport_parsers_, translators_, &init, &error));
    EXPECT_EQ(error.text, c.text);
  }

  auto bad_name = Parse("<jingle xmlns='urn:xmpp:jingle:1'><content name='video'><transport "
                        "xmlns='urn:xmpp:jingle:transports:ice-udp:1'/></content></jingle>");
  // The null description is enough because transports are matched to contents by name. The fixture
  // does have a translator for "video", so the failure comes from this list, which knows only
  // audio.
  ContentInfos audio_only = {ContentInfo(CN_AUDIO, NS_JINGLE_RTP, nullptr)};
  TransportInfos tinfos;
  ParseError error;
  EXPECT_FALSE(ParseTransportInfos(PROTOCOL_JINGLE, bad_name.get(), audio_only, transport_parsers_, translators_,
                                   &tinfos, &error));
  EXPECT_EQ(error.text, "Unknown content name: video");

  SessionDescription desc;
  desc.AddContent(CN_AUDIO, NS_JINGLE_RTP, sessiontest::MakeAudio(false, 1));
  XmlElements elems;
  WriteError werror;
  // AddTransports was left out on purpose: a Jingle offer needs a transport for each content.
  EXPECT_FALSE(WriteInitiate(PROTOCOL_JINGLE, desc, &elems, &werror));
  EXPECT_EQ(werror.text, "No transport for content: audio");
  TransportDescription td;
  td.transport_type = NS_JINGLE_ICE_UDP;
  // The transport type is one the fixture can write, so the name is what fails: "main" has no
  // translator. This text begins in lower case, the parser's similar one above with a capital, and
  // both are compared exactly.
  TransportInfos no_translator = {TransportInfo("main", td)};
  EXPECT_FALSE(WriteTransportInfos(PROTOCOL_JINGLE, no_translator, transport_parsers_, translators_, &elems, &werror));
  EXPECT_EQ(werror.text, "unknown content name: main");
  // The same list went through both failing writes, so this shows that neither left a partial
  // result behind.
  EXPECT_TRUE(elems.empty());
}

TEST_F(SessionMessagesTest, ContentTypeOfAnIncomingInitiate) {
  struct {
    const char* action;
    bool legacy;
    bool ok;
    // Holds the content type when ok is true and the error text otherwise; the last check in the
    // loop picks which of the two to compare.
    const char* result;
  } cases[] = {
      {"<description xmlns='http://www.kavora.com/session/video'/>", true, true, "urn:xmpp:jingle:apps:rtp:1"},
      {"<description xmlns='urn:files'/>", true, true, "urn:files"},
      {"", false, false, "No contents found"},
      {"<content name='a'><description xmlns='urn:x'/></content><content name='b'><description "
       "xmlns='urn:y'/></content>",
       false, false, "More than one content type found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    // The elements carry no action or type attribute, because ParseContentType looks only at the
    // contents. The legacy video namespace is turned into the Jingle RTP one, an unfamiliar legacy
    // namespace comes back unchanged, and Jingle contents must agree on a single type.
    auto action = Parse(c.legacy ? std::string("<session xmlns='http://www.kavora.com/session'>") + c.action +
                                       "</session>"
                                 : std::string("<jingle xmlns='urn:xmpp:jingle:1'>") + c.action + "</jingle>");
    std::string type;
    ParseError error;
    EXPECT_EQ(ParseContentType(c.legacy ? PROTOCOL_PARLUX : PROTOCOL_JINGLE, action.get(), &type, &error), c.ok);
    EXPECT_EQ(c.ok ? type : error.text, c.result);
  }
}

TEST_F(SessionMessagesTest, LegacyTerminateReasonsAndRedirects) {
  auto legacy = Parse("<session xmlns='http://www.kavora.com/session'><timeout><late/></timeout></session>");
  SessionTerminate term;
  // The reason is the name of the child element and the debug reason the name of the element
  // inside that, so nested timeout and late give "timeout" and "late".
  EXPECT_TRUE(ParseSessionTerminate(PROTOCOL_PARLUX, legacy.get(), &term, nullptr));
  EXPECT_EQ(term.reason, "timeout");
  EXPECT_EQ(term.debug_reason, "late");

  XmlElements elems;
  // An empty reason writes no element at all rather than one with an empty name.
  WriteSessionTerminate(PROTOCOL_JINGLE, SessionTerminate(""), &elems);
  EXPECT_TRUE(elems.empty());

  // Both the standard and the legacy namespace are accepted, and with both present the legacy
  // redirect is taken. The "xmpp:" prefix is required and is cut from the target: "xmpp:dan@x"
  // gives "dan@x", while a bare "carol@x" is not found.
  struct {
    const char* stanza;
    bool found;
    const char* target;
  } redirects[] = {
      {"<iq xmlns='jabber:client'><error><redirect xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'>"
       "xmpp:carol@example.com/r</redirect></error></iq>",
       true, "carol@example.com/r"},
      {"<iq xmlns='jabber:client'><error><redirect xmlns='http://www.kavora.com/session'>xmpp:dan@x</redirect>"
       "<redirect xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'>xmpp:other@x</redirect></error></iq>",
       true, "dan@x"},
      {"<iq xmlns='jabber:client'><error><redirect xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'>carol@x"
       "</redirect></error></iq>",
       false, ""},
      {"<iq xmlns='jabber:client'><query/></iq>", false, ""},
  };
  for (const auto& r : redirects) {
    auto stanza = Parse(r.stanza);
    // A new object for each row, so that the empty target of a failed search is really what the
    // search left.
    SessionRedirect redirect;
    EXPECT_EQ(FindSessionRedirect(stanza.get(), &redirect), r.found) << r.stanza;
    EXPECT_EQ(redirect.target, r.target);
  }
}

TEST_F(SessionMessagesTest, LegacyVideoOfferGivesAudioAndVideo) {
  auto action = Parse(
      "<session xmlns='http://www.kavora.com/session' type='initiate'>"
      "<description xmlns='http://www.kavora.com/session/video'>"
      "<payload-type xmlns='http://www.kavora.com/session/video' id='97' name='H264' width='320'/>"
      "<payload-type xmlns='http://www.kavora.com/session/phone' id='0' name='PCMU' clockrate='8000'/>"
      "</description><candidate name='rtcp'/></session>");
  SessionInitiate init;
  ParseError error;
  ASSERT_TRUE(ParseSessionInitiate(PROTOCOL_PARLUX, action.get(), content_parsers_, transport_parsers_, translators_,
                                   &init, &error))
      << error.text;
  // One legacy description becomes two contents, split by the namespace of each payload type:
  // PCMU, in the phone namespace, goes to audio and H264, in the video namespace, to video. Audio
  // comes first although its payload type stands second.
  ASSERT_EQ(init.contents.size(), 2u);
  EXPECT_EQ(init.contents[0].name, CN_AUDIO);
  EXPECT_EQ(init.contents[1].name, CN_VIDEO);
  // The cast is unchecked, so the content names are compared first to make sure which description
  // is which.
  auto* audio = static_cast<AudioContentDescription*>(init.contents[0].description);
  ASSERT_EQ(audio->codecs.size(), 1u);
  EXPECT_EQ(audio->codecs[0].name, "PCMU");
  auto* video = static_cast<VideoContentDescription*>(init.contents[1].description);
  ASSERT_EQ(video->codecs.size(), 1u);
  EXPECT_EQ(video->codecs[0].width, 320);
  ASSERT_EQ(init.transports.size(), 2u);
  // The candidate "rtcp" belongs to audio. Video still gets a transport of the legacy type, with
  // no candidates, so each content has its transport.
  EXPECT_EQ(init.transports[0].description.candidates.size(), 1u);
  EXPECT_EQ(init.transports[1].description.transport_type, NS_PARLUX_P2P);
  EXPECT_TRUE(init.transports[1].description.candidates.empty());

  // Ownership moves to the caller: init no longer frees the descriptions, and they have to be
  // deleted here.
  ContentInfos taken = init.ClearContents();
  EXPECT_FALSE(init.owns_contents);
  DeleteContentDescriptions(&taken);
}

}  // namespace
