// Stand-ins for the transport side of session messages: a small transport
// parser (ufrag, password and candidates as attributes) and the channel
// names of the audio and video contents. They let message tests run without
// the P2P transport's own parser.
#pragma once

#include <cstdlib>
#include <string>

#include "libdrellmobile/session/parsing.h"
#include "libdrellmobile/session/sessionmessages.h"

namespace sessiontest {

// Turns transport descriptions and candidates into XML and back, with plain attributes. The
// translator maps component numbers to channel names and back, and the parser asks it for the name
// attribute in both directions, so writing and reading need translators with the same prefix.
// Nested candidates and standalone Parlux candidates go through the same two static helpers and
// differ just in the element's name. A written element reaches the caller through the out pointer
// on success alone.
class StandinTranslator : public corvid::CandidateTranslator {
 public:
  explicit StandinTranslator(const std::string& prefix) : prefix_(prefix) {}
  bool GetChannelNameFromComponent(int component, std::string* name) const override {
    // Components other than 1 and 2 are refused before *name is touched. With the prefix "a_", 1
    // gives "a_rtp" and 2 gives "a_rtcp".
    if (component != 1 && component != 2) return false;
    *name = prefix_ + (component == 1 ? "rtp" : "rtcp");
    return true;
  }
  bool GetComponentFromChannelName(const std::string& name, int* component) const override {
    // The whole name has to match, prefix included, so a name made for another content is refused
    // and *component keeps its old value.
    if (name == prefix_ + "rtp") *component = 1;
    else if (name == prefix_ + "rtcp") *component = 2;
    else return false;
    return true;
  }

 private:
  std::string prefix_;
};

class StandinTransportParser : public corvid::TransportParser {
 public:
  explicit StandinTransportParser(const std::string& ns) : ns_(ns) {}

  // Fills `desc` as it goes: candidates are appended to whatever the list already holds, and after
  // a failure those read before the bad one remain there.
  bool ParseTransportDescription(const vesk::XmlElement* elem, const corvid::CandidateTranslator* translator,
                                 corvid::TransportDescription* desc, corvid::ParseError* error) override {
    // The type is taken from the element's own namespace; WriteTransportDescription puts it back
    // there, so the value survives a round trip.
    desc->transport_type = elem->Name().Namespace();
    desc->ice_ufrag = elem->Attr(vesk::QName("", "ufrag"));
    desc->ice_pwd = elem->Attr(vesk::QName("", "pwd"));
    // Child elements are read as candidates whatever their name, so one without a known channel
    // name fails the entire description.
    for (const vesk::XmlElement* c = elem->FirstElement(); c != nullptr; c = c->NextElement()) {
      corvid::Candidate candidate;
      if (!ParseCandidate(c, translator, &candidate, error)) return false;
      desc->candidates.push_back(candidate);
    }
    return true;
  }
  bool WriteTransportDescription(const corvid::TransportDescription& desc,
                                 const corvid::CandidateTranslator* translator, vesk::XmlElement** out,
                                 corvid::WriteError* error) override {
    auto* elem = new vesk::XmlElement(vesk::QName(desc.transport_type, "transport"), true);
    elem->AddAttr(vesk::QName("", "ufrag"), desc.ice_ufrag);
    elem->AddAttr(vesk::QName("", "pwd"), desc.ice_pwd);
    for (const corvid::Candidate& candidate : desc.candidates) {
      vesk::XmlElement* c = nullptr;
      if (!WriteCandidate(candidate, translator, vesk::QName(desc.transport_type, "candidate"), &c, error)) {
        // Until *out is set, the half-built element belongs to this method, so it has to be freed
        // here. The caller's pointer is left as it was.
        delete elem;
        return false;
      }
      elem->AddElement(c);
    }
    *out = elem;
    return true;
  }
  bool ParseParluxCandidate(const vesk::XmlElement* elem, const corvid::CandidateTranslator* translator,
                            corvid::Candidate* candidate, corvid::ParseError* error) override {
    return ParseCandidate(elem, translator, candidate, error);
  }
  bool WriteParluxCandidate(const corvid::Candidate& candidate, const corvid::CandidateTranslator* translator,
                            vesk::XmlElement** elem, corvid::WriteError* error) override {
    // A standalone candidate has no transport element around it to give a namespace, so the fixed
    // Parlux one is used.
    return WriteCandidate(candidate, translator, vesk::QName(corvid::NS_PARLUX, "candidate"), elem, error);
  }

 private:
  static bool ParseCandidate(const vesk::XmlElement* elem, const corvid::CandidateTranslator* translator,
                             corvid::Candidate* candidate, corvid::ParseError* error) {
    int component = 0;
    std::string name = elem->Attr(vesk::QName("", "name"));
    // The null test comes first so that a missing translator ends as a parse error and not a
    // crash. The channel name goes into the error text.
    if (translator == nullptr || !translator->GetComponentFromChannelName(name, &component)) {
      return corvid::BadParse("channel: " + name, error);
    }
    candidate->set_component(component);
    // atoi gives 0 for text that does not start with a number, so a missing or malformed port
    // becomes port 0 and not a parse error.
    candidate->set_address(drell_base::SocketAddress(elem->Attr(vesk::QName("", "address")),
                                                     std::atoi(elem->Attr(vesk::QName("", "port")).c_str())));
    candidate->set_protocol(elem->Attr(vesk::QName("", "protocol")));
    candidate->set_type(elem->Attr(vesk::QName("", "type")));
    return true;
  }
  static bool WriteCandidate(const corvid::Candidate& candidate, const corvid::CandidateTranslator* translator,
                             const vesk::QName& qname, vesk::XmlElement** out, corvid::WriteError* error) {
    std::string name;
    // Checked before the element is allocated, so this early return has nothing to free.
    if (translator == nullptr || !translator->GetChannelNameFromComponent(candidate.component(), &name)) {
      return corvid::BadWrite("component", error);
    }
    auto* elem = new vesk::XmlElement(qname);
    elem->AddAttr(vesk::QName("", "name"), name);
    // Host and port are written as separate attributes because ParseCandidate builds its
    // SocketAddress from the two.
    elem->AddAttr(vesk::QName("", "address"), candidate.address().hostname());
    elem->AddAttr(vesk::QName("", "port"), std::to_string(candidate.address().port()));
    elem->AddAttr(vesk::QName("", "protocol"), candidate.protocol());
    elem->AddAttr(vesk::QName("", "type"), candidate.type());
    *out = elem;
    return true;
  }
  std::string ns_;
};

}  // namespace sessiontest
