/*
 * Creates a call's participant and builds the texts that describe it.
 */
#include "Model/Source/Implementation/Tavlos/KRMTavlosValues.h"

#include "Model/Source/Implementation/Persons/KRMPerson.h"

std::shared_ptr<KRMTavlosParticipant> KRMTavlosParticipant::initWithParticipantJid_forPerson(
    const std::string& jid, const std::shared_ptr<KRMPerson>& person) {
  return std::shared_ptr<KRMTavlosParticipant>(new KRMTavlosParticipant(jid, person));
}

std::string KRMTavlosParticipant::description() const {
  return "KRMTavlosParticipant(" + (person_ ? person_->displayName() : std::string()) + ")";
}

std::string KRMTavlosParticipant::debugDescription() const {
  // These read the SSRC and the stream flag alone, so a muted member can show 1 here while
  // isReceivingAudio() or isReceivingVideo() is false.
  return description() + " - Rec Audio: " + (audioSsrc_.load() != 0 ? "1" : "0") +
         "; Rec Video: " + (isReceivingVideo_.load() ? "1" : "0");
}
