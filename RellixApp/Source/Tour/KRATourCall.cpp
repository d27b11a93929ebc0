/*
 * Fills and reads the still call: people are wrapped as participants that send sound but no video,
 * and are looked up by their place in the list.
 */
#include "RellixApp/Source/Tour/KRATourCall.h"

#include "Model/Source/Implementation/Persons/KRMPerson.h"

namespace {

class TourParticipant : public KRMTavloParticipant {
 public:
  explicit TourParticipant(std::shared_ptr<KRMPerson> person) : person_(std::move(person)) {}
  std::shared_ptr<KRMPerson> person() const override { return person_; }
  bool isReceivingVideo() const override { return false; }
  bool isReceivingAudio() const override { return true; }
  bool isBlocked() const override { return false; }

 private:
  std::shared_ptr<KRMPerson> person_;
};

}  // namespace

KRATourTavlo::KRATourTavlo() : self_(std::make_shared<TourParticipant>(nullptr)) {}

void KRATourTavlo::setSelfPerson(const std::shared_ptr<KRMPerson>& person) {
  self_ = std::make_shared<TourParticipant>(person);
}

void KRATourTavlo::addParticipant(const std::shared_ptr<KRMPerson>& person) {
  participants_.push_back(std::make_shared<TourParticipant>(person));
}

// An index past the end gives null: with two participants, 2 already does.
std::shared_ptr<KRMTavloParticipant> KRATourTavlo::participantForSpeakerIndex(uint32_t index) const {
  return index < participants_.size() ? participants_[index] : nullptr;
}

// shared_from_this() yields a const pointer here, so the const is cast away. The result shares
// ownership with the pointer from make().
std::shared_ptr<KRMTavlo> KRATourTavlo::tavlo() const {
  return std::const_pointer_cast<KRATourTavlo>(std::static_pointer_cast<const KRATourTavlo>(shared_from_this()));
}
