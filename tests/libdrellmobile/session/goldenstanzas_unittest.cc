// Each session message written, printed canonically by xmllint and compared
// with its golden file, then read back into the same description.
//
// Transports are written and read by the P2P transport parser the sessions
// use, so the goldens show candidates as peers see them.
//
// The goldens are remade with tests/libdrellmobile/session/make-goldens.sh
// (SESSION_GOLDEN_UPDATE=1); read a remade file against the message's
// definition before committing it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "libdrellmobile/base/xmlelement.h"
#include "libdrellmobile/session/mediadescriptionparser.h"
#include "libdrellmobile/session/mediamessages.h"
#include "libdrellmobile/session/p2ptransportparser.h"
#include "libdrellmobile/session/sessionmessages.h"
#include "libdrellmobile/xmpp/constants.h"
#include "tests/Support/RequirePeer.h"
#include "tests/libdrellmobile/session/sessiontestutil.h"
#include "tests/libdrellmobile/session/teststandins.h"

namespace {

using namespace corvid;
using sessiontest::ExpectSameContents;
using sessiontest::MakeAudio;
using sessiontest::MakeVideo;

// The path leads into the source tree, so update mode writes to the files that are checked in.
// "jingle-accept" becomes .../session/golden/jingle-accept.xml.
std::string GoldenPath(const std::string& name) {
  return std::string(RELLIX_SOURCE_DIR) + "/tests/libdrellmobile/session/golden/" + name + ".xml";
}

// Gives the text used for comparing. The first xmllint evens out the indentation and the second
// writes canonical XML, which fixes attribute order, quoting and empty-element style. Differences
// that mean nothing in XML thus drop out. The result is empty if the pipe cannot be opened.
std::string RunXmllint(const std::string& path) {
  std::string command = "xmllint --format '" + path + "' | xmllint --c14n - 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), pipe)) > 0) out.append(buf, n);
  pclose(pipe);
  return out;
}

// Puts the text in a new file for xmllint to read and returns its path, or an empty string on
// failure. The caller removes the file.
std::string WriteTemp(const std::string& text) {
  // This must be a writable array, since mkstemp replaces the X characters in place with the name
  // it picked.
  char name[] = "/tmp/session-golden-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) return "";
  // A short write counts as a failure, because a truncated stanza would otherwise be compared with
  // the golden.
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    close(fd);
    return "";
  }
  close(fd);
  return name;
}

// Compares the canonical forms; with SESSION_GOLDEN_UPDATE set it writes the
// golden instead (formatted, so that it reads well in review).
void ExpectGolden(const std::string& name, const vesk::XmlElement& stanza) {
  // The stanza is serialized once and the same file serves both the update and the comparison.
  std::string temp = WriteTemp(stanza.Str());
  // An ASSERT in a helper leaves only the helper. The calling test goes on to its read-back
  // checks.
  ASSERT_FALSE(temp.empty());
  const char* update = std::getenv("SESSION_GOLDEN_UPDATE");
  // Only the exact value 1 turns the update on. The comparison below still runs afterwards, so a
  // golden just written is checked as well.
  if (update != nullptr && std::string(update) == "1") {
    std::string command = "xmllint --format '" + temp + "' > '" + GoldenPath(name) + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }
  std::string written = RunXmllint(temp);
  // The golden takes the same two passes as the written stanza, so its own formatting does not
  // matter to the result.
  std::string golden = RunXmllint(GoldenPath(name));
  unlink(temp.c_str());
  // Two empty strings would compare equal, so an xmllint that produced nothing has to be caught
  // separately.
  EXPECT_FALSE(written.empty());
  EXPECT_EQ(golden, written) << "golden " << GoldenPath(name) << " differs from the written stanza:\n"
                             << stanza.Str();
}

// What the P2P parser carries of a candidate comes back as it went out.
void ExpectSameCandidates(const Candidates& out, const Candidates& in) {
  // The sizes must match before the loop, which indexes both lists by the first one's length.
  ASSERT_EQ(out.size(), in.size());
  for (size_t i = 0; i < out.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(out[i].component(), in[i].component());
    EXPECT_EQ(out[i].address(), in[i].address());
    EXPECT_EQ(out[i].protocol(), in[i].protocol());
    EXPECT_EQ(out[i].type(), in[i].type());
    // Compared exactly, so values such as 0.9f have to survive being written as text and read
    // back.
    EXPECT_EQ(out[i].preference(), in[i].preference());
    EXPECT_EQ(out[i].username(), in[i].username());
    EXPECT_EQ(out[i].password(), in[i].password());
    EXPECT_EQ(out[i].generation(), in[i].generation());
    EXPECT_EQ(out[i].network_name(), in[i].network_name());
  }
}

// Holds the parsers and translators that both directions use, and builds stanzas with a fixed
// envelope so that the goldens stay the same from run to run.
class GoldenStanzaTest : public ::testing::Test {
 protected:
  GoldenStanzaTest()
      : secure_(SEC_ENABLED),
        media_parser_(&secure_),
        audio_translator_(""),
        video_translator_("video_") {
    // Contents are looked up by namespace, and audio and video share this one, so a single media
    // parser serves both. Transports go by namespace too, while the translators go by content name
    // because each channel has names of its own.
    content_parsers_[NS_JINGLE_RTP] = &media_parser_;
    transport_parsers_[NS_PARLUX_P2P] = &p2p_parser_;
    translators_[CN_AUDIO] = &audio_translator_;
    translators_[CN_VIDEO] = &video_translator_;
  }

  // ExpectGolden runs xmllint through the shell, so the tool is asked for before each test.
  void SetUp() override { RELLIX_REQUIRE_PEER("xmllint"); }

  // A host candidate with the fixed credentials of the legacy checks.
  static Candidate MakeCandidate(const std::string& content, int component, const std::string& ip, int port,
                                 const std::string& type) {
    Candidate candidate;
    candidate.set_component(component);
    candidate.set_address(drell_base::SocketAddress(ip, port));
    candidate.set_protocol("udp");
    candidate.set_type(type);
    // Component 1 gets the higher preference. Two different values let the read-back notice
    // preferences that were swapped or replaced by a default.
    candidate.set_preference(component == 1 ? 1.0f : 0.9f);
    // Both fragments have 16 characters and contain + or /, which ICE allows there, so these
    // characters are carried through the XML as well.
    candidate.set_username(content == CN_AUDIO ? "AudioUserFrag+01" : "VideoUserFrag/02");
    // The password depends on content and component, so it differs for each of the candidates in a
    // message and a mix-up between them shows.
    candidate.set_password("pw" + content + std::to_string(component));
    candidate.set_generation(0);
    candidate.set_network_name("eth0");
    return candidate;
  }

  // Makes one transport with two candidates on neighbouring ports. A base port of 5000 gives
  // component 1 port 5000 and component 2 port 5001.
  static TransportInfo MakeTransport(const std::string& content, int base_port) {
    TransportDescription desc;
    desc.transport_type = NS_PARLUX_P2P;
    desc.candidates.push_back(MakeCandidate(content, 1, "192.0.2.10", base_port, "local"));
    desc.candidates.push_back(MakeCandidate(content, 2, "192.0.2.10", base_port + 1, "local"));
    return TransportInfo(content, desc);
  }

  // Wraps the action elements in an iq with fixed session id, initiator and receiver. ReadEnvelope
  // expects the same id and receiver, so the values have to change together, and the goldens with
  // them.
  std::unique_ptr<vesk::XmlElement> Stanza(SignalingProtocol protocol, ActionType type, const XmlElements& elems) {
    SessionMessage msg;
    msg.protocol = protocol;
    msg.type = type;
    msg.sid = "1234567890";
    msg.initiator = "alice@example.com/phone";
    msg.to = "bob@example.com/tablet";
    auto stanza = std::make_unique<vesk::XmlElement>(vesk::QN_IQ);
    WriteSessionMessage(msg, elems, stanza.get());
    return stanza;
  }

  // Reads the stanza's envelope back and checks what the Parts give it.
  const vesk::XmlElement* ReadEnvelope(const vesk::XmlElement* stanza, SignalingProtocol protocol, ActionType type) {
    SessionMessage msg;
    ParseError error;
    // These are EXPECTs, so a bad envelope does not end the test here. The callers therefore test
    // the returned element for null before they use it.
    EXPECT_TRUE(ParseSessionMessage(stanza, &msg, &error)) << error.text;
    EXPECT_EQ(msg.protocol, protocol);
    EXPECT_EQ(msg.type, type);
    EXPECT_EQ(msg.sid, "1234567890");
    EXPECT_EQ(msg.to, "bob@example.com/tablet");
    // The element belongs to the parsed message, not to this function, so the stanza has to stay
    // alive for as long as the result is used.
    return msg.action_elem;
  }

  // Declared before media_parser_, which receives its address in the constructor.
  SecurePolicy secure_;
  MediaDescriptionParser media_parser_;
  P2PTransportParser p2p_parser_;
  sessiontest::StandinTranslator audio_translator_;
  sessiontest::StandinTranslator video_translator_;
  // The maps hold plain pointers to the members above. Those are declared first and so outlive the
  // maps.
  ContentParserMap content_parsers_;
  TransportParserMap transport_parsers_;
  CandidateTranslatorMap translators_;
};

TEST_F(GoldenStanzaTest, JingleInitiateWithStreamsAndGroups) {
  SessionDescription desc;
  AudioContentDescription* audio = MakeAudio(true, 3003);
  // Set before the description is handed over, so the flag is part of what is written and then
  // compared.
  audio->rtcp_mux = true;
  desc.AddContent(CN_AUDIO, NS_JINGLE_RTP, audio);
  desc.AddContent(CN_VIDEO, NS_JINGLE_RTP, MakeVideo(true, true));
  // The two transports use separate port ranges, 5000 and 5001 against 6000 and 6001, so
  // candidates attached to the wrong content would be noticed.
  desc.AddTransportInfo(MakeTransport(CN_AUDIO, 5000));
  desc.AddTransportInfo(MakeTransport(CN_VIDEO, 6000));
  ContentGroup bundle(GROUP_TYPE_BUNDLE);
  // The names are compared as a list further down, so the order of adding, audio before video, has
  // to survive the round trip.
  bundle.AddContentName(CN_AUDIO);
  bundle.AddContentName(CN_VIDEO);
  desc.AddGroup(bundle);

  XmlElements elems;
  WriteError werror;
  ASSERT_TRUE(WriteSessionInitiate(PROTOCOL_JINGLE, desc.contents(), desc.transport_infos(), content_parsers_,
                                   transport_parsers_, translators_, desc.groups(), &elems, &werror))
      << werror.text;
  auto stanza = Stanza(PROTOCOL_JINGLE, ACTION_SESSION_INITIATE, elems);
  ExpectGolden("jingle-initiate", *stanza);

  // The reading side starts from the stanza just written, not from the golden, so a mismatch with
  // the golden and a fault in reading show up as separate failures.
  const vesk::XmlElement* action = ReadEnvelope(stanza.get(), PROTOCOL_JINGLE, ACTION_SESSION_INITIATE);
  ASSERT_NE(action, nullptr);
  SessionInitiate init;
  ParseError error;
  ASSERT_TRUE(ParseSessionInitiate(PROTOCOL_JINGLE, action, content_parsers_, transport_parsers_, translators_,
                                   &init, &error))
      << error.text;
  ExpectSameContents(desc.contents(), init.contents);
  ASSERT_EQ(init.groups.size(), 1u);
  EXPECT_EQ(init.groups[0].semantics(), "BUNDLE");
  EXPECT_EQ(init.groups[0].content_names(), bundle.content_names());
  ASSERT_EQ(init.transports.size(), 2u);
  // Checks that the second transport still belongs to video, which the candidate comparison below
  // relies on when it takes index 1 on both sides.
  EXPECT_EQ(init.transports[1].content_name, CN_VIDEO);
  EXPECT_EQ(init.transports[1].description.transport_type, NS_PARLUX_P2P);
  ASSERT_EQ(init.transports[1].description.candidates.size(), 2u);
  ExpectSameCandidates(desc.transport_infos()[1].description.candidates, init.transports[1].description.candidates);
}

TEST_F(GoldenStanzaTest, JingleAcceptLeavesRejectedContentOut) {
  SessionDescription desc;
  AudioContentDescription* audio = MakeAudio(false, 4004);
  audio->rtcp_mux = true;
  desc.AddContent(CN_AUDIO, NS_JINGLE_RTP, audio);
  // The extra true marks the video content as rejected. It gets no transport, and the accept is
  // written without it.
  desc.AddContent(CN_VIDEO, NS_JINGLE_RTP, true, MakeVideo(false, false));
  desc.AddTransportInfo(MakeTransport(CN_AUDIO, 7000));

  XmlElements elems;
  WriteError werror;
  ASSERT_TRUE(WriteSessionAccept(PROTOCOL_JINGLE, desc.contents(), desc.transport_infos(), content_parsers_,
                                 transport_parsers_, translators_, desc.groups(), &elems, &werror))
      << werror.text;
  auto stanza = Stanza(PROTOCOL_JINGLE, ACTION_SESSION_ACCEPT, elems);
  ExpectGolden("jingle-accept", *stanza);

  const vesk::XmlElement* action = ReadEnvelope(stanza.get(), PROTOCOL_JINGLE, ACTION_SESSION_ACCEPT);
  ASSERT_NE(action, nullptr);
  // The accept's action element carries no initiator attribute, although Stanza sets an initiator
  // in the message.
  EXPECT_FALSE(action->HasAttr(vesk::QName("", "initiator")));
  SessionAccept accept;
  ParseError error;
  ASSERT_TRUE(ParseSessionAccept(PROTOCOL_JINGLE, action, content_parsers_, transport_parsers_, translators_,
                                 &accept, &error))
      << error.text;
  // Takes just the first content, audio, as the expected result. The rejected video must be
  // missing from what is read, not come back marked as rejected.
  ContentInfos expected(desc.contents().begin(), desc.contents().begin() + 1);
  ExpectSameContents(expected, accept.contents);
  EXPECT_TRUE(accept.groups.empty());
}

TEST_F(GoldenStanzaTest, TerminateAndRejectInBothForms) {
  // type is what is written and read_type what comes back. They differ for the Jingle reject
  // alone: Jingle has no reject action, so it travels as a terminate and the reason is what still
  // tells the two apart.
  struct Case {
    const char* golden;
    SignalingProtocol protocol;
    ActionType type;
    const char* reason;
    ActionType read_type;
  } cases[] = {
      {"jingle-reject", PROTOCOL_JINGLE, ACTION_SESSION_REJECT, "incompatible-parameters", ACTION_SESSION_TERMINATE},
      {"jingle-terminate", PROTOCOL_JINGLE, ACTION_SESSION_TERMINATE, "success", ACTION_SESSION_TERMINATE},
      {"parlux-reject", PROTOCOL_PARLUX, ACTION_SESSION_REJECT, "incompatible-parameters", ACTION_SESSION_REJECT},
      {"parlux-terminate", PROTOCOL_PARLUX, ACTION_SESSION_TERMINATE, "general-error", ACTION_SESSION_TERMINATE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    XmlElements elems;
    // Written with the same function for reject and terminate. The action type given to Stanza
    // makes the difference.
    WriteSessionTerminate(c.protocol, SessionTerminate(c.reason), &elems);
    auto stanza = Stanza(c.protocol, c.type, elems);
    ExpectGolden(c.golden, *stanza);
    const vesk::XmlElement* action = ReadEnvelope(stanza.get(), c.protocol, c.read_type);
    ASSERT_NE(action, nullptr);
    SessionTerminate term;
    EXPECT_TRUE(ParseSessionTerminate(c.protocol, action, &term, nullptr));
    EXPECT_EQ(term.reason, c.reason);
  }
}

TEST_F(GoldenStanzaTest, TransportInfoInBothForms) {
  TransportInfos tinfos = {MakeTransport(CN_AUDIO, 8000)};
  XmlElements elems;
  WriteError werror;
  ASSERT_TRUE(WriteTransportInfos(PROTOCOL_JINGLE, tinfos, transport_parsers_, translators_, &elems, &werror));
  auto stanza = Stanza(PROTOCOL_JINGLE, ACTION_TRANSPORT_INFO, elems);
  ExpectGolden("jingle-transport-info", *stanza);

  // The reader is given the session's contents to match the transports against. The description
  // may be null here, as name and type are enough for this parse.
  ContentInfos contents = {ContentInfo(CN_AUDIO, NS_JINGLE_RTP, nullptr)};
  const vesk::XmlElement* action = ReadEnvelope(stanza.get(), PROTOCOL_JINGLE, ACTION_TRANSPORT_INFO);
  ASSERT_NE(action, nullptr);
  TransportInfos read;
  ParseError error;
  ASSERT_TRUE(ParseTransportInfos(PROTOCOL_JINGLE, action, contents, transport_parsers_, translators_, &read, &error))
      << error.text;
  ASSERT_EQ(read.size(), 1u);
  ExpectSameCandidates(tinfos[0].description.candidates, read[0].description.candidates);

  // The legacy form: bare candidates in the session element, named by channel.
  TransportInfos legacy = {MakeTransport(CN_AUDIO, 9000), MakeTransport(CN_VIDEO, 9100)};
  XmlElements legacy_elems;
  ASSERT_TRUE(WriteTransportInfos(PROTOCOL_PARLUX, legacy, transport_parsers_, translators_, &legacy_elems, &werror));
  auto legacy_stanza = Stanza(PROTOCOL_PARLUX, ACTION_TRANSPORT_INFO, legacy_elems);
  ExpectGolden("parlux-candidates", *legacy_stanza);
  // Both contents have to be listed, because the candidates of both channels stand side by side in
  // one element and are sorted back to their contents by name.
  ContentInfos av = {ContentInfo(CN_AUDIO, NS_JINGLE_RTP, nullptr), ContentInfo(CN_VIDEO, NS_JINGLE_RTP, nullptr)};
  // The pointer is reused and from here on refers to legacy_stanza, no longer to the Jingle
  // stanza.
  action = ReadEnvelope(legacy_stanza.get(), PROTOCOL_PARLUX, ACTION_TRANSPORT_INFO);
  ASSERT_NE(action, nullptr);
  TransportInfos legacy_read;
  ASSERT_TRUE(
      ParseTransportInfos(PROTOCOL_PARLUX, action, av, transport_parsers_, translators_, &legacy_read, &error))
      << error.text;
  ASSERT_EQ(legacy_read.size(), 2u);
  EXPECT_EQ(legacy_read[1].content_name, CN_VIDEO);
  // Video is the channel whose translator has a prefix, so comparing it covers the translation to
  // the wire name and back.
  ExpectSameCandidates(legacy[1].description.candidates, legacy_read[1].description.candidates);
}

TEST_F(GoldenStanzaTest, ParluxVideoInitiateCarriesVoiceInOneDescription) {
  SessionDescription desc;
  desc.AddContent(CN_AUDIO, NS_JINGLE_RTP, MakeAudio(true, 5005));
  desc.AddContent(CN_VIDEO, NS_JINGLE_RTP, MakeVideo(false, true));
  // Kept as variables of their own, because the candidates read back are compared with them at the
  // end.
  TransportInfo audio_transport = MakeTransport(CN_AUDIO, 10000);
  TransportInfo video_transport = MakeTransport(CN_VIDEO, 10100);
  desc.AddTransportInfo(audio_transport);
  desc.AddTransportInfo(video_transport);

  XmlElements elems;
  WriteError werror;
  ASSERT_TRUE(WriteSessionInitiate(PROTOCOL_PARLUX, desc.contents(), desc.transport_infos(), content_parsers_,
                                   transport_parsers_, translators_, desc.groups(), &elems, &werror))
      << werror.text;
  auto stanza = Stanza(PROTOCOL_PARLUX, ACTION_SESSION_INITIATE, elems);
  ExpectGolden("parlux-initiate", *stanza);

  const vesk::XmlElement* action = ReadEnvelope(stanza.get(), PROTOCOL_PARLUX, ACTION_SESSION_INITIATE);
  ASSERT_NE(action, nullptr);
  std::string content_type;
  ParseError error;
  // The content type is read from the action before the contents are parsed. An audio and video
  // call still gives one type, the RTP namespace they share.
  ASSERT_TRUE(ParseContentType(PROTOCOL_PARLUX, action, &content_type, &error));
  EXPECT_EQ(content_type, NS_JINGLE_RTP);
  SessionInitiate init;
  ASSERT_TRUE(ParseSessionInitiate(PROTOCOL_PARLUX, action, content_parsers_, transport_parsers_, translators_,
                                   &init, &error))
      << error.text;
  ExpectSameContents(desc.contents(), init.contents);
  // One description on the wire must still come back as two transports, audio first and then
  // video.
  ASSERT_EQ(init.transports.size(), 2u);
  ExpectSameCandidates(audio_transport.description.candidates, init.transports[0].description.candidates);
  ExpectSameCandidates(video_transport.description.candidates, init.transports[1].description.candidates);
}

TEST_F(GoldenStanzaTest, ViewRequests) {
  ViewRequest request;
  StaticVideoView first(StreamSelector(1001), 640, 360, 30);
  // Only the first view sets a preference, so the golden shows one view with an explicit value and
  // one without.
  first.preference = 1;
  request.static_video_views.push_back(first);
  // 4294967295 is 2^32 - 1, the largest SSRC. Reading it through a signed 32-bit integer would not
  // give the same value back.
  request.static_video_views.push_back(StaticVideoView(StreamSelector(4294967295u), 160, 90, 7));
  XmlElements elems;
  ASSERT_TRUE(WriteJingleViewRequest(CN_VIDEO, request, &elems, nullptr));
  auto stanza = Stanza(PROTOCOL_JINGLE, ACTION_SESSION_INFO, elems);
  ExpectGolden("jingle-view-request", *stanza);
  const vesk::XmlElement* action = ReadEnvelope(stanza.get(), PROTOCOL_JINGLE, ACTION_SESSION_INFO);
  ASSERT_NE(action, nullptr);
  // Session-info is a general action, so the payload is recognised as a view request before it is
  // parsed as one.
  ASSERT_TRUE(IsJingleViewRequest(action));
  ViewRequest read;
  ParseError error;
  ASSERT_TRUE(ParseJingleViewRequest(action, &read, &error)) << error.text;
  ASSERT_EQ(read.static_video_views.size(), 2u);
  EXPECT_EQ(read.static_video_views[0].selector.ssrc, 1001u);
  EXPECT_EQ(read.static_video_views[0].preference, 1);
  EXPECT_EQ(read.static_video_views[1].selector.ssrc, 4294967295u);
  EXPECT_EQ(read.static_video_views[1].framerate, 7);

  XmlElements none;
  // A request without views is valid and has a golden of its own. It must write an element that
  // can still be parsed, not nothing.
  ASSERT_TRUE(WriteJingleViewRequest(CN_VIDEO, ViewRequest(), &none, nullptr));
  auto none_stanza = Stanza(PROTOCOL_JINGLE, ACTION_SESSION_INFO, none);
  ExpectGolden("jingle-view-none", *none_stanza);
  ViewRequest read_none;
  // Filled with a view beforehand, so the parse has to clear the old list. With an empty start the
  // check below would pass even if the parser left the result untouched.
  read_none.static_video_views.push_back(first);
  ASSERT_TRUE(ParseJingleViewRequest(none_stanza->FirstElement(), &read_none, &error));
  EXPECT_TRUE(read_none.static_video_views.empty());
}

// Nothing here writes a description-info; a peer's one is read from its golden.
TEST_F(GoldenStanzaTest, DescriptionInfoIsRead) {
  std::ifstream file(GoldenPath("jingle-description-info"));
  std::stringstream text;
  text << file.rdbuf();
  std::unique_ptr<vesk::XmlElement> stanza(vesk::XmlElement::ForStr(text.str()));
  ASSERT_NE(stanza, nullptr);
  // The golden has to carry the session id and receiver that ReadEnvelope expects, so a change of
  // those values in the fixture must be made in this file too.
  const vesk::XmlElement* action = ReadEnvelope(stanza.get(), PROTOCOL_JINGLE, ACTION_DESCRIPTION_INFO);
  ASSERT_NE(action, nullptr);
  DescriptionInfo info;
  ParseError error;
  ASSERT_TRUE(ParseDescriptionInfo(PROTOCOL_JINGLE, action, content_parsers_, &info, &error)) << error.text;
  ASSERT_EQ(info.contents.size(), 1u);
  EXPECT_EQ(info.contents[0].name, CN_VIDEO);
  // The cast is not checked at run time. It relies on the golden's one content being video, and
  // the name compared just above is the sign of that.
  auto* video = static_cast<VideoContentDescription*>(info.contents[0].description);
  ASSERT_EQ(video->streams.size(), 2u);
  EXPECT_EQ(video->streams[1].id, "screen");
  // The vectors are compared element by element, so the SSRCs must come in the order in which the
  // golden lists them.
  EXPECT_EQ(video->streams[1].ssrcs, (std::vector<uint32_t>{77, 78}));
  ASSERT_EQ(info.groups.size(), 1u);
  EXPECT_EQ(info.groups[0].content_names(), (ContentNames{CN_VIDEO}));
}

}  // namespace
