/*
 * Builds the pages for a call's participants and for inviting more, both from the people that
 * KRATavloCallPeople finds for the call. No people means null instead of a page, and the invite
 * page also needs a model from makeComposeModel_, which opener() fills with a default when none is
 * given. Pages are made anew at each request; the opener keeps just the maker.
 */
#include "RellixApp/Source/Conversations/KRATileHostTavloPageOpener.h"

#include "Framework/Source/Pages/KRFNavigationController.h"
#include "RellixApp/Source/Compose/KRAInviteEntitiesNavigationPageViewController.h"
#include "RellixApp/Source/Conversations/KRATavloCallPeople.h"
#include "RellixApp/Source/People/KRAParticipantsNavigationPageViewController.h"

std::shared_ptr<KRATileHostTavloPageOpener> KRATileHostTavloPageOpener::opener(ComposeModelMaker makeComposeModel) {
  std::shared_ptr<KRATileHostTavloPageOpener> opener(new KRATileHostTavloPageOpener());
  opener->makeComposeModel_ = std::move(makeComposeModel);
  if (!opener->makeComposeModel_)
    opener->makeComposeModel_ = [](const std::shared_ptr<KRATavloCall>& tavlo) {
      return KRAComposeModelForUserClient(tavlo ? tavlo->userClient() : nullptr);
    };
  return opener;
}

std::shared_ptr<plat::ViewController> KRATileHostTavloPageOpener::participantsPageForTavlo(
    const std::shared_ptr<KRATavloCall>& tavlo, const std::weak_ptr<KRATavloNavigationPageViewController>& delegate) {
  auto people = KRATavloCallPeople::peopleOfTavlo(tavlo);
  if (!people) return nullptr;
  // The handler holds the call page weakly, so an open participants list does not keep it alive
  // and a tap after it is gone does nothing.
  return KRAParticipantsNavigationPageViewController::initWithTavlo_addParticipantsHandler(
      people, [delegate](KRAParticipantsNavigationPageViewController&) {
        if (auto page = delegate.lock()) page->participantsDidSelectAddParticipants();
      });
}

std::shared_ptr<plat::ViewController> KRATileHostTavloPageOpener::inviteEntitiesPageForTavlo(
    const std::shared_ptr<KRATavloCall>& tavlo) {
  auto people = KRATavloCallPeople::peopleOfTavlo(tavlo);
  auto model = people ? makeComposeModel_(tavlo) : nullptr;
  if (!model) return nullptr;
  return KRFNavigationController::initWithRootViewController(
      KRAInviteEntitiesNavigationPageViewController::initWithTavlo_model(people, std::move(model)));
}
