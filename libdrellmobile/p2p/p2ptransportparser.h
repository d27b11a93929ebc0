// Reads and writes candidates and transport elements in the legacy P2P form
// (the only form candidates travel in): one "candidate" element per
// candidate, with the channel name translated to and from the component.
#pragma once

#include "libdrellmobile/session/parsing.h"

namespace corvid {

class P2PTransportParser : public TransportParser {
 public:
  P2PTransportParser() {}
  bool ParseTransportDescription(const vesk::XmlElement* elem, const CandidateTranslator* translator,
                                 TransportDescription* desc, ParseError* error) override;
  bool WriteTransportDescription(const TransportDescription& desc, const CandidateTranslator* translator,
                                 vesk::XmlElement** elem, WriteError* error) override;
  bool ParseParluxCandidate(const vesk::XmlElement* elem, const CandidateTranslator* translator,
                            Candidate* candidate, ParseError* error) override;
  bool WriteParluxCandidate(const Candidate& candidate, const CandidateTranslator* translator,
                            vesk::XmlElement** elem, WriteError* error) override;

 private:
  bool ParseCandidate(const vesk::XmlElement* elem, const CandidateTranslator* translator, Candidate* candidate,
                      ParseError* error);
  bool WriteCandidate(const Candidate& candidate, const CandidateTranslator* translator, vesk::XmlElement* elem,
                      WriteError* error);
};

}  // namespace corvid
