// Our candidates on the wire: every session message carries them in the old
// P2P XML shape, one "candidate" element each, naming the channel where the
// code has a component number.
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
