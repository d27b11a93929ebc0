// The answering side of a call for the session tests. Nothing in the client
// sends an accept of its own, so a test that needs a writable transport
// between two sessions answers here: from the offer it builds an answer
// (the media factory's audio answer and, per content, the transport
// factory's answer to the offered transport), gives each content's
// transport the local transport description, connects it, and sends the
// accept through the session, so it goes wherever that session's stanzas
// go (the test's signalling hop or the XMPP task).
//
// Used on the signaling thread of the session it answers.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "libdrellmobile/session/mediasessiondescriptionfactory.h"
#include "libdrellmobile/session/p2ptransportparser.h"
#include "libdrellmobile/session/session.h"
#include "libdrellmobile/session/sessionmanager.h"
#include "libdrellmobile/session/sessionmessages.h"
#include "libdrellmobile/session/transportdescriptionfactory.h"
#include "libdrellmobile/xmpp/constants.h"

namespace sessiontest {

class SessionAnswerer {
 public:
  // `codecs` are the answering side's own; the answer keeps those the offer
  // has too.
  explicit SessionAnswerer(const corvid::AudioCodecs& codecs) : media_factory_(&transport_factory_) {
    media_factory_.set_audio_codecs(codecs);
  }

  // Sends the accept for `session`, which must hold a received offer. False
  // (and nothing sent) when no answer can be made or written.
  bool Accept(corvid::Session* session, corvid::SessionClient* client) {
    if (session->state() != corvid::BaseSession::STATE_RECEIVED_INITIATE) return false;
    const corvid::SessionDescription* offer = session->remote_description();
    std::unique_ptr<corvid::SessionDescription> answer(media_factory_.CreateAnswer(offer, options_, nullptr));
    if (!answer) return false;
    // The answer's transports follow the offer's, content by content.
    corvid::TransportInfos tinfos;
    for (const corvid::TransportInfo& offered : offer->transport_infos()) {
      if (answer->GetContentByName(offered.content_name) == nullptr) continue;
      std::unique_ptr<corvid::TransportDescription> local(
          transport_factory_.CreateAnswer(&offered.description, corvid::TransportOptions(), nullptr));
      if (!local) return false;
      corvid::TransportProxy* proxy = session->GetTransportProxy(offered.content_name);
      if (proxy == nullptr || !proxy->SetLocalTransportDescription(*local, corvid::CA_ANSWER)) return false;
      proxy->ConnectChannels();
      tinfos.push_back(corvid::TransportInfo(offered.content_name, *local));
    }
    corvid::ContentParserMap cparsers{{corvid::NS_JINGLE_RTP, client}};
    corvid::P2PTransportParser p2p;
    corvid::TransportParserMap tparsers{{session->transport_type(), &p2p}};
    corvid::CandidateTranslatorMap translators;
    for (const corvid::TransportInfo& t : tinfos) translators[t.content_name] = session->GetTransportProxy(t.content_name);
    corvid::SignalingProtocol protocol =
        session->current_protocol() == corvid::PROTOCOL_PARLUX ? corvid::PROTOCOL_PARLUX : corvid::PROTOCOL_JINGLE;
    corvid::XmlElements elems;
    corvid::WriteError werror;
    if (!corvid::WriteSessionAccept(protocol, answer->contents(), tinfos, cparsers, tparsers, translators,
                                    answer->groups(), &elems, &werror)) {
      ADD_FAILURE() << "accept not written: " << werror.text;
      return false;
    }
    corvid::SessionMessage msg;
    msg.protocol = protocol;
    msg.type = corvid::ACTION_SESSION_ACCEPT;
    msg.sid = session->id();
    msg.initiator = session->initiator_name();
    msg.to = session->remote_name();
    vesk::XmlElement stanza(vesk::QN_IQ);
    corvid::WriteSessionMessage(msg, elems, &stanza);
    session->SignalOutgoingMessage(session, &stanza);
    accepted_ = std::move(answer);
    return true;
  }

  // Accept, then take the answer as the session's own description and move
  // the session to "sent accept", as an answering client would, so that the
  // channels over it see both sides.
  bool AcceptAndApply(corvid::Session* session, corvid::SessionClient* client) {
    if (!Accept(session, client)) return false;
    session->set_local_description(accepted_.release());
    session->SetState(corvid::BaseSession::STATE_SENT_ACCEPT);
    return true;
  }

  const corvid::SessionDescription* last_answer() const { return accepted_.get(); }
  // Its secure policy decides whether the answer carries keys.
  corvid::MediaSessionDescriptionFactory* media_factory() { return &media_factory_; }
  // What the answer takes of the offer (audio only unless changed).
  corvid::CallOptions* call_options() { return &options_; }

 private:
  corvid::TransportDescriptionFactory transport_factory_;
  corvid::MediaSessionDescriptionFactory media_factory_;
  corvid::CallOptions options_;
  std::unique_ptr<corvid::SessionDescription> accepted_;
};

}  // namespace sessiontest
