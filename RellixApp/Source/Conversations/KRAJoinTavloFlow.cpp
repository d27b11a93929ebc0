/*
 * Decides whether a call's page opens at once or waits for the alert's answer. The call is first
 * matched to its entry in the root's active list, and that entry is the one spared when other
 * calls are looked for and ended. On confirmation the others exit before the page is pushed.
 */
#include "RellixApp/Source/Conversations/KRAJoinTavloFlow.h"

#include "Model/Source/Implementation/Persons/KRMPerson.h"
#include "Model/Source/Implementation/KRMTavlo.h"
#include "RellixApp/Source/Conversations/KRAConversationsNavigationPageViewController.h"

namespace {

// Who the alert names as being in the call: its current speaker.
std::string speakerName(const KRMTavlo& tavlo) {
  auto speaker = tavlo.participantForSpeakerIndex(0);
  auto person = speaker ? speaker->person() : nullptr;
  return person ? person->displayName() : std::string();
}

}  // namespace

void KRAShowTavloAskingToEndOtherTavlos(KRFViewController& page, const std::shared_ptr<KRMRoot>& root,
                                        const std::shared_ptr<KRMTavlo>& tavlo, std::function<void()> push,
                                        std::function<void()> answered) {
  if (!tavlo || !push) {
    if (answered) answered();
    return;
  }
  // Stays null when the call is not in the active list; confirming then exits every active one.
  std::shared_ptr<KRMTavloProtocol> self;
  if (root)
    for (const auto& active : root->activeTavlos())
      if (active && active->asTavlo() == tavlo) self = active;
  if (!root || !root->hasActiveTavloOtherThan(self)) {
    if (answered) answered();
    push();
    return;
  }
  std::weak_ptr<KRMRoot> weakRoot = root;
  auto alert = KRAJoinTavloAlert(
      speakerName(*tavlo),
      [weakRoot, self, push] {
        if (auto r = weakRoot.lock()) {
          // A copy of the list, so a change to the root's own list while calls exit cannot upset
          // the loop.
          const auto others = r->activeTavlos();
          for (const auto& other : others)
            if (other && other != self) other->exit();
        }
        push();
      },
      std::move(answered));
  page.showAlert(alert);
}
