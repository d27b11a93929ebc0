/*
 * Lists the persons of a call's participants, skipping empty participants and those without a
 * person, and wraps only a call that isn't null, since the wrapper's accessors use it unchecked.
 */
#include "RellixApp/Source/Conversations/KRATavloCallPeople.h"

#include "Model/Source/Implementation/Persons/KRMPerson.h"

std::shared_ptr<KRATavloCallPeople> KRATavloCallPeople::peopleOfTavlo(std::shared_ptr<KRATavloCall> call) {
  if (!call) return nullptr;
  return std::shared_ptr<KRATavloCallPeople>(new KRATavloCallPeople(std::move(call)));
}

std::vector<KRMEntityRef> KRATavloCallPeople::participantPersons() const {
  std::vector<KRMEntityRef> persons;
  for (const auto& participant : call_->participants())
    if (auto person = participant ? participant->person() : nullptr) persons.push_back(person);
  return persons;
}
