/*
 * Converts between candidate XML and the Candidate and TransportDescription objects of the
 * transport layer. Whole descriptions and single candidates share one attribute reader and one
 * attribute writer, so the two outer forms differ only in the element around the attributes. The
 * translator passed with each call maps a channel name such as an RTCP channel's to its component
 * number and back. Failures return false, and a written element reaches the caller only once it is
 * complete.
 */
#include "libdrellmobile/session/p2ptransportparser.h"

#include <cstdlib>
#include <memory>
#include <sstream>

namespace corvid {

namespace {

// The legacy session namespace; kept here so this layer needs nothing
// linked from the session library.
const char kLegacySessionNs[] = "http://www.kavora.com/session";

const vesk::QName kName("", "name");
const vesk::QName kAddress("", "address");
const vesk::QName kPort("", "port");
const vesk::QName kPreference("", "preference");
const vesk::QName kUsername("", "username");
const vesk::QName kProtocol("", "protocol");
const vesk::QName kGeneration("", "generation");
const vesk::QName kPassword("", "password");
const vesk::QName kType("", "type");
const vesk::QName kNetwork("", "network");

// Returns false in every case, so a check can set the text and leave in one statement; a null
// error just drops the text.
bool Fail(const std::string& text, ParseError* error) {
  if (error) error->SetText(text);
  return false;
}
bool Fail(const std::string& text, WriteError* error) {
  if (error) error->SetText(text);
  return false;
}

// The padding sign '=' is not in the set, so a padded string is refused. Explicit ranges keep the
// answer independent of the locale.
bool IsBase64Char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

}  // namespace

// Candidates are appended to desc as they are read, without clearing it first. If the third of
// three fails, desc already holds the first two, so a caller should not use it after false. A
// description without candidates succeeds even with a null translator.
bool P2PTransportParser::ParseTransportDescription(const vesk::XmlElement* elem,
                                                   const CandidateTranslator* translator,
                                                   TransportDescription* desc, ParseError* error) {
  desc->transport_type = elem->Name().Namespace();
  if (desc->transport_type != NS_PARLUX_P2P) return Fail("Unsupported transport type", error);
  for (const vesk::XmlElement* child = elem->FirstElement(); child; child = child->NextElement()) {
    // Only the local name is compared, so a candidate matches in whichever namespace it stands;
    // other children are skipped silently.
    if (child->Name().LocalPart() != "candidate") continue;
    // Left out rather than failing the whole description: the candidates
    // beside it are the ones the call connects through.
    if (translator && translator->LeavesOutCandidatesOf(child->Attr(kName))) continue;
    Candidate candidate;
    if (!ParseCandidate(child, translator, &candidate, error)) return false;
    desc->AddCandidate(candidate);
  }
  return true;
}

// Reads one candidate element directly. Unlike ParseTransportDescription it does not leave out
// candidates of dropped channels: a name the translator cannot resolve is a failure here.
bool P2PTransportParser::ParseParluxCandidate(const vesk::XmlElement* elem, const CandidateTranslator* translator,
                                              Candidate* candidate, ParseError* error) {
  return ParseCandidate(elem, translator, candidate, error);
}

// The candidate stays untouched until attributes, channel name and preference have passed. The
// username checks come after the setters, so a failure there leaves a filled candidate behind a
// false result.
bool P2PTransportParser::ParseCandidate(const vesk::XmlElement* elem, const CandidateTranslator* translator,
                                        Candidate* candidate, ParseError* error) {
  // Tests presence, not content: an attribute given as an empty string gets past this loop.
  // Preference, password, type and network are optional and handled below.
  for (const vesk::QName* required : {&kName, &kAddress, &kPort, &kUsername, &kProtocol, &kGeneration}) {
    if (!elem->HasAttr(*required)) return Fail("candidate missing required attribute", error);
  }
  drell_base::SocketAddress address;
  address.SetIP(elem->Attr(kAddress));
  address.SetPort(atoi(elem->Attr(kPort).c_str()));

  int component = 0;
  std::string name = elem->Attr(kName);
  // A null translator counts as an unknown name, since without a component number the candidate
  // belongs to no channel.
  if (!translator || !translator->GetComponentFromChannelName(name, &component)) {
    return Fail("candidate has unknown channel name " + name, error);
  }
  float preference = 0.0f;
  // A missing preference means 0, but one that is present must be readable as a number: "0.9"
  // gives 0.9, while "high" or an empty value fails the candidate.
  if (elem->HasAttr(kPreference)) {
    std::istringstream in(elem->Attr(kPreference));
    if (!(in >> preference)) return Fail("candidate has unknown preference", error);
  }
  candidate->set_component(component);
  candidate->set_address(address);
  candidate->set_username(elem->Attr(kUsername));
  candidate->set_preference(preference);
  candidate->set_protocol(elem->Attr(kProtocol));
  candidate->set_generation_str(elem->Attr(kGeneration));
  // Absent optional attributes leave the candidate's own values as they were, so pass in a fresh
  // Candidate, as ParseTransportDescription does.
  if (elem->HasAttr(kPassword)) candidate->set_password(elem->Attr(kPassword));
  if (elem->HasAttr(kType)) candidate->set_type(elem->Attr(kType));
  if (elem->HasAttr(kNetwork)) candidate->set_network_name(elem->Attr(kNetwork));

  const std::string& username = candidate->username();
  // The limit is inclusive: a username of exactly the maximum length is accepted.
  if (username.size() > static_cast<size_t>(ICE_UFRAG_MAX_LENGTH_LEGACY)) {
    return Fail("candidate username is too long", error);
  }
  // "ab+/" passes, "ab=" fails at its last character, and an empty username passes because there
  // is nothing to test.
  for (char c : username) {
    if (!IsBase64Char(c)) return Fail("candidate username has non-base64 encoded characters", error);
  }
  return true;
}

// Sets the output only on success, and the caller then owns the element. On an early return the
// unique_ptr frees the tree with the candidates added so far. One candidate without a channel name
// fails the whole description.
bool P2PTransportParser::WriteTransportDescription(const TransportDescription& desc,
                                                   const CandidateTranslator* translator, vesk::XmlElement** out,
                                                   WriteError* error) {
  std::unique_ptr<vesk::XmlElement> trans(new vesk::XmlElement(vesk::QName(desc.transport_type, "transport"), true));
  // Standard ICE descriptions have no legacy form.
  if (TransportProtocolFromDescription(&desc) != ICEPROTO_PARLUX) return false;
  for (const Candidate& candidate : desc.candidates) {
    std::unique_ptr<vesk::XmlElement> elem(new vesk::XmlElement(vesk::QName(NS_PARLUX_P2P, "candidate")));
    if (!WriteCandidate(candidate, translator, elem.get(), error)) return false;
    // The parent takes over the element here; until then elem frees it if writing fails.
    trans->AddElement(elem.release());
  }
  *out = trans.release();
  return true;
}

// Uses the legacy session namespace for the element, where WriteTransportDescription uses the P2P
// one; the attributes are identical.
bool P2PTransportParser::WriteParluxCandidate(const Candidate& candidate, const CandidateTranslator* translator,
                                              vesk::XmlElement** out, WriteError* error) {
  std::unique_ptr<vesk::XmlElement> elem(new vesk::XmlElement(vesk::QName(kLegacySessionNs, "candidate")));
  if (!WriteCandidate(candidate, translator, elem.get(), error)) return false;
  *out = elem.release();
  return true;
}

// The name is resolved before any attribute is set, so an unknown component leaves the element
// bare.
bool P2PTransportParser::WriteCandidate(const Candidate& candidate, const CandidateTranslator* translator,
                                        vesk::XmlElement* elem, WriteError* error) {
  std::string name;
  if (!translator || !translator->GetChannelNameFromComponent(candidate.component(), &name)) {
    return Fail("Cannot write candidate because of unknown component.", error);
  }
  elem->SetAttr(kName, name);
  elem->SetAttr(kAddress, candidate.address().ipaddr().ToString());
  elem->SetAttr(kPort, std::to_string(candidate.address().port()));
  // Default stream formatting keeps the number short: 0.9f is written as "0.9" and 1.0f as "1",
  // which ParseCandidate reads back.
  std::ostringstream preference;
  preference << candidate.preference();
  elem->SetAttr(kPreference, preference.str());
  elem->SetAttr(kUsername, candidate.username());
  elem->SetAttr(kProtocol, candidate.protocol());
  elem->SetAttr(kGeneration, candidate.generation_str());
  // Password and network are written only when non-empty, matching their optional place in
  // ParseCandidate; type is written even when empty.
  if (!candidate.password().empty()) elem->SetAttr(kPassword, candidate.password());
  elem->SetAttr(kType, candidate.type());
  if (!candidate.network_name().empty()) elem->SetAttr(kNetwork, candidate.network_name());
  return true;
}

}  // namespace corvid
