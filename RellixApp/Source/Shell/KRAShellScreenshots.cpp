/*
 * Renders the key window, names the screen from the controllers in it, and writes a numbered
 * picture when the pixels, name or texts differ from the last one written. screenName and its two
 * helpers test what lies in front first, so the order of their tests is part of the result.
 * prepare() makes the folders and belongs before the first recordIfChanged(). startTimer() repeats
 * the look in two stages, a timer tick that queues a block and the block that draws, which share
 * lookQueued_ and nextLookNanos_ to keep looks from piling up.
 */
#include "RellixApp/Source/Shell/KRAShellScreenshots.h"

#include <cstdio>

#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/Queue.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Graphics/GraphicsContext.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/ScreenApplication.h"
#include "Platform/UI/Window.h"
#include "RellixApp/Source/AccountSetup/KRAAccountSetupAvatarSelectionPageViewController.h"
#include "RellixApp/Source/AccountSetup/KRAAccountSetupChatACLPageViewController.h"
#include "RellixApp/Source/AccountSetup/KRAAccountSetupCountrySelectionPageViewController.h"
#include "RellixApp/Source/AccountSetup/KRAAccountSetupNavigationController.h"
#include "RellixApp/Source/AccountSetup/KRAAccountSetupPhoneConfirmationPageViewController.h"
#include "RellixApp/Source/AccountSetup/KRAAccountSetupPhoneVerificationPageViewController.h"
#include "RellixApp/Source/AccountSetup/KRAAccountUpgradePageViewController.h"
#include "RellixApp/Source/AccountSetup/KRAOOBViewController.h"
#include "RellixApp/Source/AccountSetup/KRAPostixArchiveDisclosurePageViewController.h"
#include "RellixApp/Source/AccountSetup/KRARefreshableWebNavigationPageViewController.h"
#include "RellixApp/Source/Calls/KRATavloIncomingViewController.h"
#include "RellixApp/Source/Conversations/KRAArchivedConversationsNavigationPageViewController.h"
#include "RellixApp/Source/Conversations/KRAConversationEventsNavigationPageViewController.h"
#include "RellixApp/Source/Conversations/KRAInvitedConversationsNavigationPageViewController.h"
#include "RellixApp/Source/Feedback/KRAFeedbackPageViewController.h"
#include "RellixApp/Source/Root/KRAPhoneRootViewController.h"
#include "RellixApp/Source/Root/KRASignInPage.h"
#include "RellixApp/Source/Settings/KRAApplicationSettingsNavigationPageViewController.h"
#include "RellixApp/Source/Settings/KRAUserAccountSettingsNavigationPageViewController.h"
#include "RellixApp/Source/Shell/KRAScreenTexts.h"

namespace {
// The set-up's step on top of the sign-in.
std::string accountSetupScreenName(const KRAAccountSetupNavigationController& setup) {
  auto top = setup.topViewController();
  // A page presented over the top one is what the user sees, so it gives the name. A null top
  // matches no cast and ends as "setup".
  if (top && top->presentedViewController()) top = top->presentedViewController();
  if (std::dynamic_pointer_cast<KRAAccountSetupAvatarSelectionPageViewController>(top)) return "setup-photo";
  if (std::dynamic_pointer_cast<KRAAccountSetupChatACLPageViewController>(top)) return "chat-with-circles";
  if (std::dynamic_pointer_cast<KRAAccountSetupCountrySelectionPageViewController>(top)) return "country-list";
  if (std::dynamic_pointer_cast<KRAAccountSetupPhoneVerificationPageViewController>(top)) return "phone";
  if (std::dynamic_pointer_cast<KRAAccountSetupPhoneConfirmationPageViewController>(top)) return "phone-code";
  if (std::dynamic_pointer_cast<KRARefreshableWebNavigationPageViewController>(top)) return "web-page";
  return "setup";
}

// The upgrade flow or the chat-archive disclosure when one of them is
// shown (they are presented over the sign-in); "" otherwise.
std::string signInFollowUpName(const std::shared_ptr<plat::ViewController>& page, int depth = 0) {
  constexpr int kDeepestPage = 16;
  // Depth starts at 0 and 16 is still searched, so a branch is followed for at most seventeen
  // levels.
  if (!page || depth > kDeepestPage) return "";
  // A controller can stay in the tree while its page is off screen, so its view must be loaded and
  // have a superview. isViewLoaded() comes first, so view() is asked only of a loaded page.
  if (page->isViewLoaded() && page->view()->superview()) {
    if (std::dynamic_pointer_cast<KRAAccountUpgradeNavigationPageViewController>(page)) return "upgrade";
    if (std::dynamic_pointer_cast<KRAPostixArchiveDisclosurePageViewController>(page)) return "archive-disclosure";
  }
  // Children are searched before the presented page, and the first name found wins.
  for (const auto& child : page->childViewControllers())
    if (auto name = signInFollowUpName(child, depth + 1); !name.empty()) return name;
  return signInFollowUpName(page->presentedViewController(), depth + 1);
}

// The file's name says what the screen is.
std::string screenName(const plat::Window& window) {
  // An alert lies over the page, so it is looked for before the page is named.
  for (const auto& v : window.subviews())
    if (auto alert = std::dynamic_pointer_cast<plat::AlertView>(v); alert && alert->isVisible()) return "alert";
  auto page = window.rootViewController();
  if (auto root = std::dynamic_pointer_cast<KRAPhoneRootViewController>(page)) {
    // The set-up runs inside the sign-in's stack.
    if (auto nav = std::dynamic_pointer_cast<KRFNavigationController>(
            root->rootMultiPageViewController()->presentedViewController()))
      if (auto setup = std::dynamic_pointer_cast<KRAAccountSetupNavigationController>(nav->topViewController()))
        return accountSetupScreenName(*setup);
    // Comes before the sign-in test, which could otherwise answer first and hide a flow presented
    // over the sign-in.
    if (auto name = signInFollowUpName(root); !name.empty()) return name;
    if (root->isShowingAuthentication()) return "sign-in";
    // A presented page covers the front one, so it is the one named when it exists.
    page = root->rootMultiPageViewController()->presentedViewController()
               ? root->rootMultiPageViewController()->presentedViewController()
               : root->rootMultiPageViewController()->frontViewController();
    if (std::dynamic_pointer_cast<KRAFeedbackPageViewController>(page)) return "feedback";
    if (std::dynamic_pointer_cast<KRATavloIncomingViewController>(page)) return "incoming-call";
    if (std::dynamic_pointer_cast<KRFNavigationController>(page)) {
      auto nav = std::static_pointer_cast<KRFNavigationController>(page);
      // The stack's root controller tells which flow this is, and its top controller tells which
      // page of the flow is showing.
      if (std::dynamic_pointer_cast<KRAAddUserClientNavigationPageViewController>(nav->rootViewController())) {
        if (auto setup = std::dynamic_pointer_cast<KRAAccountSetupNavigationController>(nav->topViewController()))
          return accountSetupScreenName(*setup);
        return "sign-in";
      }
      if (std::dynamic_pointer_cast<KRAApplicationSettingsNavigationPageViewController>(nav->rootViewController()))
        return std::dynamic_pointer_cast<KRAUserAccountSettingsNavigationPageViewController>(nav->topViewController())
                   ? "account-settings"
                   : "settings";
      if (std::dynamic_pointer_cast<KRAConversationsNavigation>(page)) {
        // A chat and its call share this host. It is a call only when the call page exists and is
        // in front; without the existence test, two null pointers would compare equal.
        if (auto host = std::dynamic_pointer_cast<KRATileHostNavigationPageViewController>(nav->topViewController()))
          return host->tavloViewController() && host->frontViewController() == host->tavloViewController() ? "call"
                                                                                                           : "chat";
        if (std::dynamic_pointer_cast<KRAInvitedConversationsNavigationPageViewController>(nav->topViewController()))
          return "invitations";
        if (std::dynamic_pointer_cast<KRAArchivedConversationsNavigationPageViewController>(nav->topViewController()))
          return "archived";
        return "conversations";
      }
    }
  }
  // page is either the window's own root or the one picked from the phone root above, so a
  // first-run page is recognised in both places. A stack that matched nothing above falls through
  // to "screen".
  if (std::dynamic_pointer_cast<KRAOOBViewController>(page)) return "first-run";
  return "screen";
}
}  // namespace

// Stopping the timer here is what lets its block hold a plain pointer to this object.
KRAShellScreenshots::~KRAShellScreenshots() { stopTimer(); }

void KRAShellScreenshots::sayFailure(const std::string& line) const {
  if (fail_) return fail_(line);
  std::fprintf(stderr, "%s\n", line.c_str());
}

bool KRAShellScreenshots::prepare() {
  // Without a texts folder only the first folder is needed, and the second is not tried when the
  // first fails.
  return plat::files::createFolder(folder_) && (textsFolder_.empty() || plat::files::createFolder(textsFolder_));
}

bool KRAShellScreenshots::recordIfChanged() {
  auto window = plat::ScreenApplication::sharedApplication()->keyWindow();
  // Having no key window is not a failure: nothing is written, and a later look may find one.
  if (!window) return true;
  // Pending layout is settled first, so the picture and the frames listed in the texts agree.
  window->layoutIfNeeded();
  auto context = window->render(2);
  auto image = context ? context->makeImage() : nullptr;
  if (!image) {
    failed_ = true;
    return false;
  }
  const std::string screen = screenName(*window);
  std::string texts = textsFolder_.empty() ? std::string() : KRAScreenTextsOfWindow(window);
  // All three must match to skip the write. last_ starts empty, so the first image with any pixels
  // counts as a change.
  if (image->pixels() == last_ && screen == lastScreen_ && texts == lastTexts_) return true;
  char number[16];
  // The number follows the pictures written so far, padded to two digits: none gives 01, nine give
  // 10, 99 give 100. A failed write adds nothing to written_, so the next attempt takes the same
  // number.
  std::snprintf(number, sizeof number, "%02zu", written_.size() + 1);
  const std::string name = std::string(number) + "-" + screen;
  const std::string path = folder_ + "/" + name + ".png";
  if (!textsFolder_.empty() &&
      !plat::files::writeAtomically(textsFolder_ + "/" + name + ".txt", std::string_view(texts))) {
    sayFailure("rellix: cannot write the screen's texts beside " + path);
  }
  if (!context->writePng(path)) {
    sayFailure("rellix: cannot write the screenshot " + path);
    // A later success does not clear failed_, so one lost picture is enough to make KRARunShell
    // return 1.
    failed_ = true;
    return false;
  }
  // Remembered only after the picture is written, so a screen whose write failed still counts as
  // changed at the next look.
  last_ = image->pixels();
  lastScreen_ = screen;
  lastTexts_ = std::move(texts);
  written_.push_back(path);
  return true;
}

void KRAShellScreenshots::startTimer(double intervalSeconds) {
  // A second start replaces the running timer instead of adding another.
  stopTimer();
  // Unretained: the timer is invalidated before this object goes, and a
  // queued look finds the liveness token gone.
  KRAShellScreenshots* self = this;
  std::weak_ptr<int> alive = alive_;
  timer_ = plat::Timer::scheduledTimerWithTimeInterval_repeats_block(
      intervalSeconds, true, [self, alive](const std::shared_ptr<plat::Timer>&) {
        // Timers fire before the turn's queued blocks, which may still
        // change the screen (a text field's delegate hears of typed text
        // on the next turn): the picture is taken after them, as the window
        // draws its frame, so it shows only what the window presents.
        if (self->lookQueued_ || plat::Clock::monotonicNanos() < self->nextLookNanos_) return;
        // Set before the block is queued, so further ticks return at once and at most one look is
        // waiting.
        self->lookQueued_ = true;
        plat::dispatchAsync(plat::DispatchQueue::mainQueue(), [self, alive] {
          // Must come before any use of self, which may already be destroyed when the block runs.
          if (alive.expired()) return;
          self->lookQueued_ = false;
          // A look drawn slowly (a sanitizer build on a loaded machine) is
          // followed by a pause three times as long, so that the pictures
          // take at most a quarter of the main thread from the screens.
          const int64_t start = plat::Clock::monotonicNanos();
          self->recordIfChanged();
          const int64_t end = plat::Clock::monotonicNanos();
          // A look of 100 ms puts the next one no earlier than 300 ms after its end, so drawing
          // takes at most 100 of each 400 ms.
          self->nextLookNanos_ = end + 3 * (end - start);
        });
      });
}

void KRAShellScreenshots::stopTimer() {
  // Does nothing when no timer is running. A look already queued is not cancelled and still runs
  // if this object is alive by then.
  if (timer_) timer_->invalidate();
  timer_.reset();
}
