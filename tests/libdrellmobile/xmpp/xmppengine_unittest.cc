// The engine and its login against scripted server transcripts: the error
// table, stanza routing, IQ matching and output gathering.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "libdrellmobile/base/base64.h"
#include "libdrellmobile/base/xmlelement.h"
#include "Model/Source/Implementation/Xmpp/KRMXmppHelperObjects.h"
#include "libdrellmobile/xmpp/constants.h"
#include "libdrellmobile/xmpp/plainsaslhandler.h"
#include "libdrellmobile/xmpp/xmppengineimpl.h"
#include "tests/libdrellmobile/xmpp/XmppTestUtil.h"

namespace vesk {
namespace {

using namespace vesk::test;

// Plays both partners of the engine, the transport below it and the session observer above it, so
// a test can run a whole login without a socket or thread. Input feeds server text straight into
// the engine, and whatever the engine does in answer comes back through the overrides during that
// same call. A test can therefore check output, states and closed right after an Input, with
// nothing to wait for.
class EngineHarness : public XmppOutputHandler, public XmppSessionHandler {
 public:
  // The token login of the model, unless another handler (the engine's to
  // own) is given.
  explicit EngineHarness(TlsOptions tls = TLS_ENABLED, const std::string& token = "tok",
                         SaslHandler* handler = nullptr) {
    // Handlers, user, TLS option and resource are all set here, before any test calls Connect,
    // because the stream header and the login are built from them.
    engine.SetOutputHandler(this);
    engine.SetSessionHandler(this);
    engine.SetUser(Jid("alice", "rellix.test", ""));
    engine.SetTls(tls);
    engine.SetRequestedResource("phone");
    // With a handler given, the token argument goes unused and the model's authenticator is not
    // created.
    if (handler) {
      engine.SetSaslHandler(handler);
      return;
    }
    auto* auth = new KRMXmppAuth(true, "chat");
    auth->StartPreXmppAuth(Jid("alice@rellix.test"), drell_base::SocketAddress(), drell_base::CryptString(), "PLAIN",
                           token);
    engine.SetSaslHandler(auth);
  }

  void WriteOutput(const char* bytes, size_t len) override {
    // Kept in two shapes: writes preserves the boundaries between calls, so tests can count them,
    // while output joins everything for searches that don't care where a call ended.
    writes.emplace_back(bytes, len);
    output.append(bytes, len);
  }
  bool StartTls(const std::string& domain) override {
    tls_domain = domain;
    // Tests set start_tls_result to false before the input that leads here, to play a transport
    // that cannot start TLS.
    return start_tls_result;
  }
  // Counted rather than flagged, so that a second close of the same connection shows up as 2.
  void CloseConnection() override { closed++; }
  void OnStateChange(int state) override { states.push_back(state); }

  void Input(const std::string& text) { engine.HandleInput(text.data(), text.size()); }

  // Runs the login to the open state.
  void LogIn() {
    // Each Input stands for one server turn and must follow this order, since the engine answers
    // one before the next makes sense. The ids matter too: the bind request is the engine's first
    // IQ, with id 0, and the session request its second, with id 1. An answer under another id
    // would not move the login on.
    engine.Connect();
    Input(ServerHeader() + kFeaturesSasl);
    Input(kSuccess);
    Input(ServerHeader("s2") + kFeaturesBind);
    Input(BindResult("0", "alice@rellix.test/phone"));
    Input(SessionResult("1"));
  }

  XmppEngineImpl engine;
  std::string output;
  std::vector<std::string> writes;
  std::vector<int> states;
  std::string tls_domain;
  bool start_tls_result = true;
  int closed = 0;
};

TEST(XmppEngineTest, LogsInWithTokenAndBinds) {
  EngineHarness h;
  h.engine.Connect();
  // Connect writes the stream header at once, before the server has said anything.
  EXPECT_EQ(h.output,
            "<stream:stream to=\"rellix.test\" xml:lang=\"*\" version=\"1.0\" "
            "xmlns:stream=\"http://etherx.jabber.org/streams\" xmlns=\"jabber:client\">\r\n");
  // Cleared so that the next output is the auth element alone; ForStr could not parse it behind an
  // unclosed stream header.
  h.output.clear();
  h.Input(ServerHeader() + kFeaturesSasl);
  // The token mechanism with its attributes; the payload is \0user\0token.
  std::unique_ptr<XmlElement> auth(XmlElement::ForStr(h.output));
  ASSERT_TRUE(auth);
  EXPECT_EQ(auth->Name(), QN_SASL_AUTH);
  EXPECT_EQ(auth->Attr(QN_MECHANISM), "X-OAUTH2");
  EXPECT_EQ(auth->Attr(QN_KAVORA_AUTH_SERVICE), "chat");
  EXPECT_EQ(auth->Attr(QN_KAVORA_AUTH_CLIENT_USES_FULL_BIND_RESULT), "true");
  EXPECT_EQ(auth->Attr(QN_KAVORA_AUTH_ALLOW_NON_KAVORA_LOGIN), "true");
  // The length is passed because the text starts with a zero byte, and a plain C string would end
  // there. It counts 1 + 17 for the JID + 1 + 3 for the token = 22 bytes.
  EXPECT_EQ(drell_base::Base64::Decode(auth->BodyText(), drell_base::Base64::DO_STRICT),
            std::string("\0alice@rellix.test\0tok", 22));

  h.Input(kSuccess);
  h.Input(ServerHeader("s2") + kFeaturesBind);
  // The output still holds the auth element and the restarted stream header here, hence a search
  // instead of a comparison.
  EXPECT_NE(h.output.find("<resource>phone</resource>"), std::string::npos) << h.output;
  h.Input(BindResult("0", "alice@rellix.test/phone"));
  EXPECT_NE(h.output.find("xmpp-session"), std::string::npos);
  // The bind answer alone does not open the session: the engine first asks for a session and stays
  // in STATE_OPENING until that is answered.
  EXPECT_EQ(h.engine.GetState(), XmppEngine::STATE_OPENING);
  h.Input(SessionResult("1"));
  EXPECT_EQ(h.engine.GetState(), XmppEngine::STATE_OPEN);
  EXPECT_EQ(h.engine.FullJid().Str(), "alice@rellix.test/phone");
  // STATE_OPENING is reported once, although the stream was restarted after SASL.
  EXPECT_EQ(h.states, (std::vector<int>{XmppEngine::STATE_OPENING, XmppEngine::STATE_OPEN}));
  EXPECT_EQ(h.engine.GetError(nullptr), XmppEngine::ERROR_NONE);
}

TEST(XmppEngineTest, StartTlsRestartsTheStream) {
  // TLS_REQUIRED is met by the upgrade itself. The second feature list has no STARTTLS, and the
  // engine accepts that because the stream is already encrypted; the same list on a clear stream
  // ends in ERROR_TLS, as the error table shows.
  EngineHarness h(TLS_REQUIRED);
  h.engine.Connect();
  h.Input(ServerHeader() + kFeaturesTls);
  EXPECT_NE(h.output.find("<starttls xmlns=\"urn:ietf:params:xml:ns:xmpp-tls\"/>"), std::string::npos);
  // Clearing before kProceed makes the new stream header the first thing in output, which the
  // prefix check below relies on.
  h.output.clear();
  h.Input(kProceed);
  // The domain handed to the transport is that of the user's JID, not something the server sent.
  EXPECT_EQ(h.tls_domain, "rellix.test");
  EXPECT_TRUE(h.engine.IsEncrypted());
  // rfind with position 0 can match at the start only, so this tests for a prefix.
  EXPECT_EQ(h.output.rfind("<stream:stream to=\"rellix.test\"", 0), 0u) << h.output;
  // The new stream offers no STARTTLS: the login goes on to SASL.
  h.Input(ServerHeader("s2") + kFeaturesSasl);
  EXPECT_NE(h.output.find("X-OAUTH2"), std::string::npos);
  EXPECT_EQ(h.engine.GetError(nullptr), XmppEngine::ERROR_NONE);
}

// A scripted server: what it says, step by step, and the error the engine
// must end with. "@close:N" closes the transport with socket error N.
struct Transcript {
  // Printed through SCOPED_TRACE when a row fails, and also compared in the loop to pick the row
  // that must send an abort.
  const char* name;
  TlsOptions tls;
  std::vector<std::string> server;
  XmppEngine::Error error;
  // Stays 0 unless the transport reported a socket error; the row closed with 104 expects 104
  // back.
  int subcode = 0;
  bool start_tls_result = true;
};

// The server's side of a login that succeeds, one string per turn. Rows that need an open session
// start from it, and the byte-splitting test cuts it up.
std::vector<std::string> Open() {
  return {ServerHeader() + kFeaturesSasl, kSuccess, ServerHeader("s2") + kFeaturesBind,
          BindResult("0", "alice@rellix.test/phone"), SessionResult("1")};
}

// Takes steps by value, so the script passed in stays as it was and the extended copy is returned.
std::vector<std::string> Then(std::vector<std::string> steps, const std::vector<std::string>& more) {
  steps.insert(steps.end(), more.begin(), more.end());
  return steps;
}

TEST(XmppEngineTest, ErrorTableAgainstScriptedServers) {
  // Used by two rows: as the direct answer to the auth element, and as the answer to the abort
  // that follows a challenge.
  const std::string sasl_failure = "<failure xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><not-authorized/></failure>";
  // Rows leave out trailing fields that keep their defaults. The row where the transport refuses
  // TLS has to spell out subcode 0 in order to reach start_tls_result. Errors depend on the phase
  // as well as on the input: a stray message element gives ERROR_VERSION where features are due,
  // but ERROR_AUTH while SASL is running.
  const Transcript transcripts[] = {
      {"stream error", TLS_ENABLED,
       Then(Open(), {"<stream:error><conflict xmlns='urn:ietf:params:xml:ns:xmpp-streams'/></stream:error>"}),
       XmppEngine::ERROR_STREAM},
      {"bad XML", TLS_ENABLED, Then(Open(), {"<message><</message>"}), XmppEngine::ERROR_XML},
      {"bad XML during login", TLS_ENABLED, {ServerHeader() + "<stream:features><</stream:features>"},
       XmppEngine::ERROR_XML},
      {"document closed", TLS_ENABLED, Then(Open(), {"</stream:stream>"}), XmppEngine::ERROR_DOCUMENT_CLOSED},
      {"closed mid-stanza", TLS_ENABLED, Then(Open(), {"<message><body>hal", "@close:0"}),
       XmppEngine::ERROR_CONNECTION_CLOSED},
      {"reset mid-stanza", TLS_ENABLED, Then(Open(), {"<message><body>hal", "@close:104"}), XmppEngine::ERROR_SOCKET,
       104},
      {"closed during login", TLS_ENABLED, {ServerHeader(), "@close:0"}, XmppEngine::ERROR_CONNECTION_CLOSED},
      {"wrong version", TLS_ENABLED,
       {"<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' id='x' version='0.9'>"},
       XmppEngine::ERROR_VERSION},
      {"no stream id", TLS_ENABLED,
       {"<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' version='1.0'>"},
       XmppEngine::ERROR_VERSION},
      {"not features", TLS_ENABLED, {ServerHeader() + "<message/>"}, XmppEngine::ERROR_VERSION},
      {"TLS required, not offered", TLS_REQUIRED, {ServerHeader() + kFeaturesSasl}, XmppEngine::ERROR_TLS},
      {"TLS refused by server", TLS_REQUIRED,
       {ServerHeader() + kFeaturesTls, "<failure xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>"}, XmppEngine::ERROR_TLS},
      {"TLS refused by transport", TLS_REQUIRED, {ServerHeader() + kFeaturesTls, kProceed}, XmppEngine::ERROR_TLS,
       0, false},
      {"no mechanisms", TLS_ENABLED, {ServerHeader() + "<stream:features/>"}, XmppEngine::ERROR_AUTH},
      {"token mechanism not offered", TLS_ENABLED,
       {ServerHeader() +
        "<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><mechanism>PLAIN</mechanism>"
        "</mechanisms></stream:features>"},
       XmppEngine::ERROR_AUTH},
      {"SASL failure", TLS_ENABLED, {ServerHeader() + kFeaturesSasl, sasl_failure}, XmppEngine::ERROR_UNAUTHORIZED},
      {"SASL challenge, then failure", TLS_ENABLED,
       {ServerHeader() + kFeaturesSasl, "<challenge xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>cXVlc3Rpb24=</challenge>",
        sasl_failure},
       XmppEngine::ERROR_UNAUTHORIZED},
      {"non-SASL element during SASL", TLS_ENABLED, {ServerHeader() + kFeaturesSasl, "<message/>"},
       XmppEngine::ERROR_AUTH},
      {"no bind offered", TLS_ENABLED,
       {ServerHeader() + kFeaturesSasl, kSuccess,
        ServerHeader("s2") + "<stream:features><session xmlns='urn:ietf:params:xml:ns:xmpp-session'/></stream:features>"},
       XmppEngine::ERROR_BIND},
      {"bind refused", TLS_ENABLED,
       {ServerHeader() + kFeaturesSasl, kSuccess, ServerHeader("s2") + kFeaturesBind,
        "<iq type='error' id='0'><error type='cancel'/></iq>"},
       XmppEngine::ERROR_BIND},
      {"bound JID without resource", TLS_ENABLED,
       {ServerHeader() + kFeaturesSasl, kSuccess, ServerHeader("s2") + kFeaturesBind,
        BindResult("0", "alice@rellix.test")},
       XmppEngine::ERROR_BIND},
      {"session refused", TLS_ENABLED,
       {ServerHeader() + kFeaturesSasl, kSuccess, ServerHeader("s2") + kFeaturesBind,
        BindResult("0", "alice@rellix.test/phone"), "<iq type='error' id='1'/>"},
       XmppEngine::ERROR_BIND},
  };
  for (const Transcript& t : transcripts) {
    SCOPED_TRACE(t.name);
    // A fresh engine per row, because an engine that has ended with an error keeps that error and
    // its closed state.
    EngineHarness h(t.tls);
    h.start_tls_result = t.start_tls_result;
    h.engine.Connect();
    for (const std::string& step : t.server) {
      // "@close:" is seven characters long, so substr(7) leaves the number: "@close:104" calls
      // ConnectionClosed(104). Code 0 is an orderly close and becomes ERROR_CONNECTION_CLOSED,
      // while a nonzero code becomes ERROR_SOCKET with the code as its subcode.
      if (step.rfind("@close:", 0) == 0) {
        h.engine.ConnectionClosed(std::stoi(step.substr(7)));
      } else {
        h.Input(step);
      }
    }
    // Starts at -1, a value no row expects, so the check also proves that GetError writes the
    // subcode when it is 0.
    int subcode = -1;
    EXPECT_EQ(h.engine.GetError(&subcode), t.error);
    EXPECT_EQ(subcode, t.subcode);
    EXPECT_EQ(h.engine.GetState(), XmppEngine::STATE_CLOSED);
    // Holds for the "@close" rows too: the engine calls CloseConnection once even when the
    // transport was the one to report the end.
    EXPECT_EQ(h.closed, 1);
    EXPECT_EQ(h.states.back(), XmppEngine::STATE_CLOSED);
    // Together with the check on the last state, this shows that closing is reported a single time
    // and that nothing follows it.
    EXPECT_EQ(std::count(h.states.begin(), h.states.end(), XmppEngine::STATE_CLOSED), 1);
    // This engine does not answer a challenge; it aborts the exchange, and the server's failure
    // then ends the login as unauthorized.
    if (std::string(t.name) == "SASL challenge, then failure") {
      EXPECT_NE(h.output.find("<abort xmlns=\"urn:ietf:params:xml:ns:xmpp-sasl\"/>"), std::string::npos);
    }
    // For a stream error the engine keeps the element itself, so a caller can read the condition,
    // such as conflict, from its first child.
    if (t.error == XmppEngine::ERROR_STREAM) {
      ASSERT_TRUE(h.engine.GetStreamError());
      EXPECT_TRUE(h.engine.GetStreamError()->FirstElement());
    }
  }
}

TEST(XmppEngineTest, InputSplitAtEveryByteLogsInTheSame) {
  std::string all;
  for (const std::string& step : Open()) all += step;
  all += "<message from='bob@rellix.test/x'><body>hi</body></message>";
  // The server's bytes of one login, cut at every position, give the same
  // session (restarts included: the server waits for our new header).
  const std::vector<std::string> steps = Open();
  for (size_t s = 0; s < steps.size(); ++s) {
    // Cuts run from 1 to size - 1, so neither half is empty. A step of 200 bytes gives 199 logins,
    // each on its own engine, with the other steps delivered whole.
    for (size_t cut = 1; cut < steps[s].size(); ++cut) {
      EngineHarness h;
      h.engine.Connect();
      for (size_t i = 0; i < steps.size(); ++i) {
        if (i == s) {
          h.Input(steps[i].substr(0, cut));
          h.Input(steps[i].substr(cut));
        } else {
          h.Input(steps[i]);
        }
      }
      // ASSERT rather than EXPECT: the first bad cut ends the test instead of flooding the log
      // with one failure per position.
      ASSERT_EQ(h.engine.GetState(), XmppEngine::STATE_OPEN) << "step " << s << " cut " << cut;
    }
  }
}

// Stanza handler whose verdict is fixed when it is made: true takes the stanza, false lets it
// travel on to later levels.
class RecordingHandler : public XmppStanzaHandler {
 public:
  explicit RecordingHandler(bool consume, std::function<void(const XmlElement*)> action = nullptr)
      : consume_(consume), action_(std::move(action)) {}
  bool HandleStanza(const XmlElement* stanza) override {
    // Stores the text, not the pointer, so the record stays readable whatever becomes of the
    // stanza after the call.
    seen.push_back(stanza->Str());
    // Runs while the engine is still routing, which lets a test send stanzas from inside a
    // handler.
    if (action_) action_(stanza);
    return consume_;
  }
  std::vector<std::string> seen;

 private:
  bool consume_;
  std::function<void(const XmlElement*)> action_;
};

class RecordingIqHandler : public XmppIqHandler {
 public:
  void HandleIqResponse(XmppIqEntry*, const XmlElement* stanza) override { responses.push_back(stanza->Str()); }
  std::vector<std::string> responses;
};

TEST(XmppEngineTest, RoutesByLevelAndMatchesIqAnswers) {
  EngineHarness h;
  h.LogIn();
  // Registered below in an order that differs from the level order, so the outcome depends on the
  // levels. For one message, peek sees it and its true does not stop it, first sees it and
  // declines, and consumer takes it, so last gets nothing. A handler at HL_NONE is not called.
  RecordingHandler never(true), peek(true), first(false), consumer(true), last(true);
  h.engine.AddStanzaHandler(&never, HL_NONE);
  h.engine.AddStanzaHandler(&last, HL_ALL);
  h.engine.AddStanzaHandler(&consumer, HL_TYPE);
  h.engine.AddStanzaHandler(&first, HL_SINGLE);
  h.engine.AddStanzaHandler(&peek, HL_PEEK);

  h.Input("<message from='bob@rellix.test/x'/>");
  EXPECT_TRUE(never.seen.empty());
  EXPECT_EQ(peek.seen.size(), 1u);
  EXPECT_EQ(first.seen.size(), 1u);
  EXPECT_EQ(consumer.seen.size(), 1u);
  EXPECT_TRUE(last.seen.empty());

  // An answer from the server's bare domain to a request sent without `to`
  // is not ours: it goes to the handlers.
  RecordingIqHandler iq_handler;
  std::unique_ptr<XmlElement> iq(XmlElement::ForStr("<iq xmlns='jabber:client' type='get' id='q1'><query/></iq>"));
  // The null third argument means that the caller doesn't want the entry for the pending request.
  ASSERT_EQ(h.engine.SendIq(iq.get(), &iq_handler, nullptr), XMPP_RETURN_OK);
  h.Input("<iq type='result' id='q1' from='rellix.test'/>");
  EXPECT_TRUE(iq_handler.responses.empty());
  // The count goes from 1 to 2 because the mismatched answer was routed like an ordinary stanza.
  // The request stays pending, which is why the next answer with the same id can still match it.
  EXPECT_EQ(consumer.seen.size(), 2u);
  h.Input("<iq type='result' id='q1'/>");
  EXPECT_EQ(iq_handler.responses.size(), 1u);
  // A matched answer stops at its IQ handler, so consumer stays at 2.
  EXPECT_EQ(consumer.seen.size(), 2u);

  ASSERT_EQ(h.engine.RemoveStanzaHandler(&consumer), XMPP_RETURN_OK);
  // Removing a handler that is no longer registered is reported, not ignored.
  EXPECT_EQ(h.engine.RemoveStanzaHandler(&consumer), XMPP_RETURN_BADARGUMENT);
}

TEST(XmppEngineTest, UnhandledIqRequestIsAnsweredWithAnError) {
  EngineHarness h;
  h.LogIn();
  h.output.clear();
  h.Input("<iq type='get' id='7' from='bob@rellix.test/x' to='alice@rellix.test/phone'>"
          "<query xmlns='jabber:iq:version'/></iq>");
  // The reply relies on namespaces that the stream header declared. Wrapping it in an element that
  // declares them again makes it parse on its own.
  std::unique_ptr<XmlElement> reply(XmlElement::ForStr(
      "<r xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>" + h.output + "</r>"));
  ASSERT_TRUE(reply);
  const XmlElement* iq = reply->FirstElement();
  ASSERT_TRUE(iq);
  EXPECT_EQ(iq->Attr(QN_TYPE), "error");
  // The reply goes back to the sender with the same id, so the other side can match it. It carries
  // no from attribute, and the original query is returned beside the error.
  EXPECT_EQ(iq->Attr(QN_TO), "bob@rellix.test/x");
  EXPECT_FALSE(iq->HasAttr(QN_FROM));
  EXPECT_EQ(iq->Attr(QN_ID), "7");
  EXPECT_TRUE(iq->FirstNamed(QName("jabber:iq:version", "query")));
  const XmlElement* error = iq->FirstNamed(QN_ERROR);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Attr(QN_CODE), "501");
  EXPECT_EQ(error->Attr(QN_TYPE), "cancel");
  EXPECT_TRUE(error->FirstNamed(QN_STANZA_FEATURE_NOT_IMPLEMENTED));
  // Results and errors nobody took are dropped silently.
  h.output.clear();
  h.Input("<iq type='result' id='8'/>");
  // A result is itself an answer, so it gets none; answering answers could keep two ends busy
  // without end.
  EXPECT_TRUE(h.output.empty());
}

TEST(XmppEngineTest, OutputOfOneRoutingGoesOutInOneWrite) {
  EngineHarness h;
  h.LogIn();
  // Sends two stanzas from within routing. The engine holds them until routing has finished, so
  // both leave in a single WriteOutput call.
  RecordingHandler sender(true, [&](const XmlElement*) {
    XmlElement a(QN_MESSAGE);
    XmlElement b(QN_PRESENCE);
    h.engine.SendStanza(&a);
    h.engine.SendStanza(&b);
  });
  h.engine.AddStanzaHandler(&sender, HL_TYPE);
  // Drops the writes of the login, so the count below covers this one Input.
  h.writes.clear();
  h.Input("<message from='bob@rellix.test/x'/>");
  ASSERT_EQ(h.writes.size(), 1u);
  EXPECT_EQ(h.writes[0], "<message/><presence/>");
}

TEST(XmppEngineTest, StanzasSentDuringLoginFollowTheSessionInOrder) {
  EngineHarness h;
  h.engine.Connect();
  XmlElement presence(QN_PRESENCE);
  XmlElement message(QN_MESSAGE);
  // Both calls come before the server's header, when the engine cannot put stanzas on the wire
  // yet; it queues them.
  h.engine.SendStanza(&presence);
  h.engine.SendStanza(&message);
  h.Input(ServerHeader() + kFeaturesSasl);
  h.Input(kSuccess);
  h.Input(ServerHeader("s2") + kFeaturesBind);
  h.Input(BindResult("0", "alice@rellix.test/phone"));
  // Binding is done but the session is not, and the queue is still held back.
  EXPECT_EQ(h.output.find("<presence/>"), std::string::npos);
  h.writes.clear();
  h.Input(SessionResult("1"));
  // The session answer opens the engine and flushes the queue in sending order, again as one
  // write.
  ASSERT_EQ(h.writes.size(), 1u);
  EXPECT_EQ(h.writes[0], "<presence/><message/>");
}

TEST(XmppEngineTest, DisconnectWhenOpenClosesTheStreamOnce) {
  EngineHarness h;
  h.LogIn();
  h.states.clear();
  h.writes.clear();
  h.engine.Disconnect();
  ASSERT_EQ(h.writes.size(), 1u);
  // On an open stream the engine ends the document properly before it closes the transport.
  EXPECT_EQ(h.writes[0], "</stream:stream>");
  EXPECT_EQ(h.closed, 1);
  EXPECT_EQ(h.states, std::vector<int>{XmppEngine::STATE_CLOSED});
  // A disconnect asked for by the caller is not an error.
  EXPECT_EQ(h.engine.GetError(nullptr), XmppEngine::ERROR_NONE);
  XmlElement message(QN_MESSAGE);
  // After closing, sending is refused, whereas another Disconnect succeeds and does nothing:
  // closed stays at 1.
  EXPECT_EQ(h.engine.SendStanza(&message), XMPP_RETURN_BADSTATE);
  EXPECT_EQ(h.engine.Disconnect(), XMPP_RETURN_OK);
  EXPECT_EQ(h.closed, 1);
}

// The password login without a pre-login authenticator: PLAIN is chosen
// only when the server offers it, and then only over an encrypted stream
// unless plain text is allowed; otherwise nothing is sent and the login
// fails. The credential is \0node\0password.
TEST(XmppEngineTest, PlainLoginTable) {
  // SCRAM-SHA-1 comes first in both lists, so PLAIN has to be found by name and not by its
  // position.
  const std::string plainOnly =
      "<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><mechanism>SCRAM-SHA-1</mechanism>"
      "<mechanism>PLAIN</mechanism></mechanisms></stream:features>";
  const std::string noPlain =
      "<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><mechanism>SCRAM-SHA-1</mechanism>"
      "<mechanism>X-OAUTH2</mechanism></mechanisms></stream:features>";
  const std::string secret = "s3cret-Pw";
  // Eight combinations, of which three may send the password: PLAIN must be offered, and either
  // the stream is encrypted or plain text is allowed. With PLAIN offered in clear and not allowed,
  // for example, the login ends in ERROR_AUTH.
  for (const bool encrypted : {false, true}) {
    for (const bool allowPlain : {false, true}) {
      for (const bool offered : {false, true}) {
        SCOPED_TRACE(std::string(encrypted ? "encrypted" : "in clear") + (allowPlain ? ", plain allowed" : "") +
                     (offered ? ", PLAIN offered" : ", no PLAIN"));
        // A new handler for every round, because the engine takes ownership of the one it is
        // given. In the clear rounds TLS_ENABLED lets the login go on without TLS, since those
        // feature lists don't offer it.
        EngineHarness h(encrypted ? TLS_REQUIRED : TLS_ENABLED, "",
                        new PlainSaslHandler(Jid("alice", "rellix.test", ""), drell_base::CryptString(secret),
                                             allowPlain));
        h.engine.Connect();
        if (encrypted) {
          h.Input(ServerHeader() + kFeaturesTls);
          h.Input(kProceed);
          ASSERT_TRUE(h.engine.IsEncrypted());
        }
        h.output.clear();
        h.Input(ServerHeader("s2") + (offered ? plainOnly : noPlain));
        const bool chosen = offered && (encrypted || allowPlain);
        if (!chosen) {
          // The error alone would not be enough: this shows that no auth element, and so no
          // password, was written before the login failed.
          EXPECT_EQ(h.output.find("<auth"), std::string::npos) << h.output;
          EXPECT_EQ(h.engine.GetError(nullptr), XmppEngine::ERROR_AUTH);
          EXPECT_EQ(h.engine.GetState(), XmppEngine::STATE_CLOSED);
          continue;
        }
        std::unique_ptr<XmlElement> auth(XmlElement::ForStr(h.output));
        ASSERT_TRUE(auth) << h.output;
        EXPECT_EQ(auth->Name(), QN_SASL_AUTH);
        EXPECT_EQ(auth->Attr(QN_MECHANISM), "PLAIN");
        // The prefix is 1 + 5 + 1 = 7 bytes, counted explicitly because of its zero bytes. It
        // holds the bare node "alice", unlike the token login, which sends the whole JID.
        EXPECT_EQ(drell_base::Base64::Decode(auth->BodyText(), drell_base::Base64::DO_STRICT),
                  std::string("\0alice\0", 7) + secret);
        h.Input(kSuccess);
        h.Input(ServerHeader("s3") + kFeaturesBind);
        h.Input(BindResult("0", "alice@rellix.test/phone"));
        h.Input(SessionResult("1"));
        EXPECT_EQ(h.engine.GetState(), XmppEngine::STATE_OPEN);
      }
    }
  }
  // Asked directly, with plain text allowed and true passed as the second argument, so a refusal
  // below can come from the mechanism name alone.
  PlainSaslHandler handler(Jid("alice", "rellix.test", ""), drell_base::CryptString(secret), true);
  EXPECT_EQ(std::unique_ptr<SaslMechanism>(handler.CreateSaslMechanism("X-OAUTH2")), nullptr);
  // Names are matched whole and with their case, so neither "plain" nor "PLAIN-X" counts. An empty
  // string means that there is no usable mechanism.
  EXPECT_EQ(handler.ChooseBestSaslMechanism({"plain", "PLAIN-X"}, true), "");
}

TEST(XmppEngineTest, TokenChoiceFollowsTheOAuthFlag) {
  // PLAIN is on offer and is also the mechanism passed to StartPreXmppAuth, yet the flag alone
  // decides between the two token mechanisms.
  const std::vector<std::string> offered = {"PLAIN", "X-KAVORA-TOKEN", "X-OAUTH2"};
  for (bool oauth : {true, false}) {
    KRMXmppAuth auth(oauth, "chat");
    auth.StartPreXmppAuth(Jid("a@b.c"), {}, {}, "PLAIN", "t");
    EXPECT_EQ(auth.ChooseBestSaslMechanism(offered, false), oauth ? "X-OAUTH2" : "X-KAVORA-TOKEN");
  }
  KRMXmppAuth empty(true, "chat");
  empty.StartPreXmppAuth(Jid("a@b.c"), {}, {}, "PLAIN", "");
  // Without a token there is nothing to send, so no mechanism is chosen even though both token
  // mechanisms are offered.
  EXPECT_EQ(empty.ChooseBestSaslMechanism(offered, true), "");
  // Three bytes of JID and one of token: six bytes under the base64.
  KRMXmppAuth small(true, "");
  small.StartPreXmppAuth(Jid("b.c"), {}, {}, "PLAIN", "t");
  // The mechanism and the element it builds both belong to the caller, hence the two unique_ptrs.
  std::unique_ptr<SaslMechanism> mechanism(small.CreateSaslMechanism("X-OAUTH2"));
  std::unique_ptr<XmlElement> element(mechanism->StartSaslAuth());
  // An empty service name leaves the attribute out instead of sending it empty.
  EXPECT_FALSE(element->HasAttr(QN_KAVORA_AUTH_SERVICE));
  EXPECT_EQ(drell_base::Base64::Decode(element->BodyText(), drell_base::Base64::DO_STRICT),
            std::string("\0b.c\0t", 6));
}

}  // namespace
}  // namespace vesk
