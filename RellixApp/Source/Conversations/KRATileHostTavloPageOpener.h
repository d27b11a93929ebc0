// The pages the call page opens, as the conversation page hands them to
// it: the call's participants list (whose "add people" the call page
// hears) and the page that invites more people into the call, in a
// navigation stack of its own so that a chosen circle or person opens
// inside it.
//
// Main queue only.
#pragma once

#include <functional>
#include <memory>

#include "RellixApp/Source/Calls/KRATavloNavigationPageViewController.h"
#include "RellixApp/Source/Compose/KRAComposeModel.h"

class KRATileHostTavloPageOpener : public KRATavloPageOpener {
 public:
  // Where the invite page searches for people: the account's own model
  // unless given.
  using ComposeModelMaker = std::function<std::shared_ptr<KRAComposeModel>(const std::shared_ptr<KRATavloCall>&)>;
  static std::shared_ptr<KRATileHostTavloPageOpener> opener(ComposeModelMaker makeComposeModel = nullptr);

  std::shared_ptr<plat::ViewController> participantsPageForTavlo(
      const std::shared_ptr<KRATavloCall>& tavlo,
      const std::weak_ptr<KRATavloNavigationPageViewController>& delegate) override;
  // Null when the call's account has no people to search.
  std::shared_ptr<plat::ViewController> inviteEntitiesPageForTavlo(const std::shared_ptr<KRATavloCall>& tavlo) override;

 private:
  KRATileHostTavloPageOpener() = default;
  ComposeModelMaker makeComposeModel_;
};
