/*
 * Picks the page by the entity's run-time type, trying the circle first. A null entity fails both
 * casts and gives null like any other kind, so callers must check the result before pushing it;
 * userClient goes only to the circle's page.
 */
#include "RellixApp/Source/Compose/KRAComposeChosenEntityPage.h"

#include "Model/Source/Implementation/KRMUserClient.h"
#include "RellixApp/Source/People/KRAEntitiesNavigationPageViewController.h"
#include "RellixApp/Source/People/KRAProfileNavigationPageViewController.h"

std::shared_ptr<plat::ViewController> KRAComposeChosenEntityPage(const KRMEntityRef& entity,
                                                                 const std::shared_ptr<KRMUserClient>& userClient) {
  if (auto circle = std::dynamic_pointer_cast<KRMKVexoCircle>(entity))
    return KRAEntitiesNavigationPageViewController::circleMembersPageWithCircle_userClient(circle, userClient);
  if (auto person = std::dynamic_pointer_cast<KRMPerson>(entity))
    return KRAProfileNavigationPageViewController::initWithPerson(person);
  return nullptr;
}
