// The legacy candidate form: write and parse round trips (the preference
// comes back unchanged), required attributes, unknown names and
// preferences, username rules, and descriptions that have no legacy form;
// candidates of a channel this side let go are left out, in either form.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "libdrellmobile/session/p2ptransportparser.h"
#include "libdrellmobile/session/sessionmessages.h"

namespace corvid {
namespace {

class Translator : public CandidateTranslator {
 public:
  bool GetChannelNameFromComponent(int component, std::string* name) const override {
    if (component == 1) *name = "rtp";
    if (component == 2) *name = "rtcp";
    return component == 1 || component == 2;
  }
  bool GetComponentFromChannelName(const std::string& name, int* component) const override {
    if (name == "rtp") *component = 1;
    if (name == "rtcp") *component = 2;
    return name == "rtp" || name == "rtcp";
  }
};

// Ours once RTCP was multiplexed: the RTCP channel is gone, its name known.
class MuxedTranslator : public Translator {
 public:
  bool GetComponentFromChannelName(const std::string& name, int* component) const override {
    return name == "rtp" && Translator::GetComponentFromChannelName(name, component);
  }
  bool WasChannelNameDropped(const std::string& name) const override { return name == "rtcp"; }
};

class RemadeTranslator : public Translator {
 public:
  bool WasChannelNameDropped(const std::string& name) const override { return name == "rtcp"; }
};

Candidate Host() {
  Candidate c("id", 2, "udp", drell_base::SocketAddress("192.168.1.5", 5000), 126u << 24, "abcd+/EF", "", "local",
              "", 3, "");
  return c;
}

TEST(P2PTransportParserTest, CandidatesSurviveTheRoundTrip) {
  P2PTransportParser parser;
  Translator t;
  TransportDescription desc(NS_PARLUX_P2P, {}, "u", "p", ICEMODE_FULL, nullptr, {Host()});
  vesk::XmlElement* raw = nullptr;
  WriteError werror;
  ASSERT_TRUE(parser.WriteTransportDescription(desc, &t, &raw, &werror));
  std::unique_ptr<vesk::XmlElement> elem(raw);
  const vesk::XmlElement* cand = elem->FirstElement();
  ASSERT_TRUE(cand);
  EXPECT_EQ("rtcp", cand->Attr(vesk::QName("", "name")));
  EXPECT_EQ("0.99", cand->Attr(vesk::QName("", "preference")));
  // An empty password is left out, an empty type is not.
  EXPECT_FALSE(cand->HasAttr(vesk::QName("", "password")));
  EXPECT_TRUE(cand->HasAttr(vesk::QName("", "type")));

  TransportDescription back;
  ParseError perror;
  ASSERT_TRUE(parser.ParseTransportDescription(elem.get(), &t, &back, &perror)) << perror.text;
  ASSERT_EQ(1u, back.candidates.size());
  const Candidate& c = back.candidates[0];
  EXPECT_EQ(2, c.component());
  EXPECT_EQ(Host().address(), c.address());
  EXPECT_EQ(3u, c.generation());
  // Top byte 126 comes back as 126, not 125.
  EXPECT_EQ(Host().priority(), c.priority());
  EXPECT_FLOAT_EQ(Host().preference(), c.preference());
}

TEST(P2PTransportParserTest, CandidateErrors) {
  struct Case {
    const char* drop;  // attribute left out
    const char* attr;  // attribute set to `value`
    const char* value;
    const char* error;
  } cases[] = {
      {"port", nullptr, nullptr, "candidate missing required attribute"},
      {"generation", nullptr, nullptr, "candidate missing required attribute"},
      {nullptr, "name", "video", "candidate has unknown channel name video"},
      {nullptr, "preference", "high", "candidate has unknown preference"},
      {nullptr, "username", "abcdefghijklmnopq", "candidate username is too long"},
      {nullptr, "username", "abc=", "candidate username has non-base64 encoded characters"},
      {nullptr, "username", "abc-", "candidate username has non-base64 encoded characters"},
      {"preference", nullptr, nullptr, ""},
  };
  P2PTransportParser parser;
  Translator t;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    vesk::XmlElement* raw = nullptr;
    WriteError werror;
    ASSERT_TRUE(parser.WriteParluxCandidate(Host(), &t, &raw, &werror));
    std::unique_ptr<vesk::XmlElement> elem(raw);
    if (c.drop) elem->ClearAttr(vesk::QName("", c.drop));
    if (c.attr) elem->SetAttr(vesk::QName("", c.attr), c.value);
    Candidate out;
    ParseError perror;
    EXPECT_EQ(std::string(c.error).empty(), parser.ParseParluxCandidate(elem.get(), &t, &out, &perror));
    EXPECT_EQ(c.error, perror.text);
    if (std::string(c.error).empty()) {
      EXPECT_EQ(0u, out.priority());
    }
  }
}

// The candidate that stands directly in a legacy session element: its own
// namespace, the attributes in their order, and every field back from it.
TEST(P2PTransportParserTest, LegacySessionCandidateWriterAndReader) {
  P2PTransportParser parser;
  Translator t;
  Candidate relay("id", 1, "ssltcp", drell_base::SocketAddress("10.1.2.3", 443), 70u << 24, "Ab+/09zZ", "secretpw",
                  "relay", "eth1", 12, "");
  vesk::XmlElement* raw = nullptr;
  WriteError werror;
  ASSERT_TRUE(parser.WriteParluxCandidate(relay, &t, &raw, &werror)) << werror.text;
  std::unique_ptr<vesk::XmlElement> elem(raw);
  EXPECT_EQ(vesk::QName(NS_PARLUX, "candidate"), elem->Name());
  std::vector<std::string> names, values;
  for (const vesk::XmlAttribute* a = elem->FirstAttr(); a; a = a->NextAttr()) {
    EXPECT_EQ("", a->Name().Namespace()) << a->Name().LocalPart();
    names.push_back(a->Name().LocalPart());
    values.push_back(a->Value());
  }
  EXPECT_EQ((std::vector<std::string>{"name", "address", "port", "preference", "username", "protocol", "generation",
                                      "password", "type", "network"}),
            names);
  EXPECT_EQ((std::vector<std::string>{"rtp", "10.1.2.3", "443", "0.55", "Ab+/09zZ", "ssltcp", "12", "secretpw",
                                      "relay", "eth1"}),
            values);

  Candidate back;
  ParseError perror;
  ASSERT_TRUE(parser.ParseParluxCandidate(elem.get(), &t, &back, &perror)) << perror.text;
  EXPECT_EQ(1, back.component());
  EXPECT_EQ(relay.address(), back.address());
  EXPECT_EQ("Ab+/09zZ", back.username());
  EXPECT_EQ("secretpw", back.password());
  EXPECT_EQ("ssltcp", back.protocol());
  EXPECT_EQ("relay", back.type());
  EXPECT_EQ("eth1", back.network_name());
  EXPECT_EQ(12u, back.generation());
  EXPECT_EQ(relay.priority(), back.priority());

  // Read without a translator, nothing knows the channel; a port that is
  // not a number reads as 0.
  EXPECT_FALSE(parser.ParseParluxCandidate(elem.get(), nullptr, &back, &perror));
  EXPECT_EQ("candidate has unknown channel name rtp", perror.text);
  elem->SetAttr(vesk::QName("", "port"), "x1");
  ASSERT_TRUE(parser.ParseParluxCandidate(elem.get(), &t, &back, &perror)) << perror.text;
  EXPECT_EQ(0, back.address().port());
  EXPECT_FALSE(parser.WriteParluxCandidate(relay, nullptr, &raw, &werror));
  EXPECT_EQ("Cannot write candidate because of unknown component.", werror.text);
}

TEST(P2PTransportParserTest, OtherTransportTypesAndStandardIceAreRefused) {
  P2PTransportParser parser;
  Translator t;
  vesk::XmlElement ice(vesk::QName(NS_JINGLE_ICE_UDP, "transport"), true);
  TransportDescription desc;
  ParseError perror;
  EXPECT_FALSE(parser.ParseTransportDescription(&ice, &t, &desc, &perror));
  EXPECT_EQ("Unsupported transport type", perror.text);
  TransportDescription standard(NS_JINGLE_ICE_UDP, {}, "u", "p", ICEMODE_FULL, nullptr, {Host()});
  vesk::XmlElement* raw = nullptr;
  WriteError werror;
  EXPECT_FALSE(parser.WriteTransportDescription(standard, &t, &raw, &werror));
  EXPECT_EQ(nullptr, raw);
  EXPECT_EQ("", werror.text);
  Candidate video = Host();
  video.set_component(3);
  EXPECT_FALSE(parser.WriteParluxCandidate(video, &t, &raw, &werror));
  EXPECT_EQ("Cannot write candidate because of unknown component.", werror.text);
}

// The peer gathered its RTCP candidate before it heard RTCP was multiplexed
// and sent it beside its RTP one: the RTP one is kept, a channel made again
// is not left out, a name never known still fails the whole list.
TEST(P2PTransportParserTest, CandidatesOfADroppedChannelAreLeftOut) {
  P2PTransportParser parser;
  Translator theirs;
  MuxedTranslator ours;
  Candidate rtp = Host();
  rtp.set_component(1);
  TransportDescription desc(NS_PARLUX_P2P, {}, "u", "p", ICEMODE_FULL, nullptr, {Host(), rtp});
  vesk::XmlElement* raw = nullptr;
  WriteError werror;
  ASSERT_TRUE(parser.WriteTransportDescription(desc, &theirs, &raw, &werror));
  std::unique_ptr<vesk::XmlElement> elem(raw);
  TransportDescription back;
  ParseError perror;
  ASSERT_TRUE(parser.ParseTransportDescription(elem.get(), &ours, &back, &perror)) << perror.text;
  ASSERT_EQ(1u, back.candidates.size());
  EXPECT_EQ(1, back.candidates[0].component());
  // A channel made again under the name it had is no longer left out.
  RemadeTranslator remade;
  TransportDescription again;
  ASSERT_TRUE(parser.ParseTransportDescription(elem.get(), &remade, &again, &perror)) << perror.text;
  EXPECT_EQ(2u, again.candidates.size());
  elem->FirstElement()->SetAttr(vesk::QName("", "name"), "video_rtcp");
  EXPECT_FALSE(parser.ParseTransportDescription(elem.get(), &ours, &back, &perror));
  EXPECT_EQ("candidate has unknown channel name video_rtcp", perror.text);

  // The legacy transport-info, candidates straight in the session element.
  vesk::XmlElement session(vesk::QName(NS_PARLUX, "session"));
  for (const Candidate& c : {Host(), rtp}) {
    ASSERT_TRUE(parser.WriteParluxCandidate(c, &theirs, &raw, &werror));
    session.AddElement(raw);
  }
  TransportParserMap parsers;
  parsers[NS_PARLUX_P2P] = &parser;
  CandidateTranslatorMap translators;
  translators[CN_AUDIO] = &ours;
  TransportInfos tinfos;
  ASSERT_TRUE(ParseTransportInfos(PROTOCOL_PARLUX, &session, {ContentInfo(CN_AUDIO, NS_JINGLE_RTP, nullptr)}, parsers,
                                  translators, &tinfos, &perror))
      << perror.text;
  ASSERT_EQ(1u, tinfos.size());
  ASSERT_EQ(1u, tinfos[0].description.candidates.size());
  EXPECT_EQ(1, tinfos[0].description.candidates[0].component());
}

}  // namespace
}  // namespace corvid
