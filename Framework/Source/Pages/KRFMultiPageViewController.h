// The page stack: an ordered stack of child pages of which only the front
// one (element 0) is on screen, put in front and taken off with the
// framework's slides or the platform's view transitions; a list of
// presented pages (slid up from the bottom, removed by sliding down); and
// one overlay slot, above whatever page is in front, for a toast.
//
// Main thread only. Slides start one turn of the main queue after the call:
// the stack, the children and the views' places are already updated when
// the call returns; only the movement waits.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Framework/Source/Pages/KRFViewController.h"

// Transition options: 0 none, 1 to 8 the stack's slides (0.4 s); any other
// value is the platform's view-transition options.
enum : int32_t {
  KRFTransitionOptionNone = 0,
  KRFTransitionOptionPushRight = 1,
  KRFTransitionOptionPushLeft = 2,
  KRFTransitionOptionPushDown = 3,
  KRFTransitionOptionPushUp = 4,
  KRFTransitionOptionCoverRight = 5,
  KRFTransitionOptionCoverLeft = 6,
  KRFTransitionOptionCoverDown = 7,
  KRFTransitionOptionCoverUp = 8,
};

class KRFMultiPageViewController : public KRFViewController {
 public:
  using Page = std::shared_ptr<plat::ViewController>;
  static constexpr double kTransitionDuration = 0.4;

  static std::shared_ptr<KRFMultiPageViewController> init() { return initWithViewController(nullptr); }
  static std::shared_ptr<KRFMultiPageViewController> initWithViewController(const Page& page);

  Page frontViewController() const { return viewControllers_.empty() ? nullptr : viewControllers_.front(); }
  const std::vector<Page>& viewControllers() const { return viewControllers_; }
  Page viewControllerBelowViewController(const Page& page) const;

  void setFrontViewController(const Page& page);
  void setFrontViewController_withTransitionOption_completion(const Page& page, int32_t option, KRFCompletion completion);
  Page removeViewController(const Page& page);
  Page removeViewController_withTransitionOption_completion(const Page& page, int32_t option, KRFCompletion completion);
  // Front-most first; only the last removal uses the option and the completion.
  std::vector<Page> removeToViewController_withTransitionOption_completion(const Page& target, int32_t option,
                                                                           KRFCompletion completion);

  void presentViewController_animated_completion(const std::shared_ptr<plat::ViewController>& page, bool animated,
                                                 KRFCompletion completion) override;
  std::shared_ptr<plat::ViewController> presentedViewController() const override;
  bool isPresentingViewController(const Page& page) const;
  const std::vector<Page>& presentedViewControllers() const { return presentedViewControllers_; }
  // Most recent first.
  std::vector<Page> removePresentedViewControllersAnimated_completion(bool animated, KRFCompletion completion);
  void removeViewController_animated_completion(const std::shared_ptr<plat::ViewController>& page, bool animated,
                                                KRFCompletion completion) override;

  void displayOverlay(const Page& overlay);
  void dismissOverlay(const Page& overlay);
  void dismissToast();
  bool isOverlayDisplayed(const Page& overlay) const { return overlay && overlay == toastViewController_; }
  Page overlayViewController() const { return toastViewController_; }

  unsigned supportedInterfaceOrientations() const override;
  void loadView() override;
  void viewDidLayoutSubviews() override;
  void showFrontViewControllerView();
  void setupToastController();

 protected:
  KRFMultiPageViewController() = default;

 private:
  // The start centre of the page coming into view and the end centre of
  // the one leaving, for a slide (1 to 8) measured on `reference`'s view.
  struct Slide {
    plat::Point incomingStart, outgoingEnd;
  };
  static Slide slideFor(int32_t option, bool putting, const plat::View& reference);
  // A slide, started on the next turn of the main queue (after the incoming
  // page is laid out): `incoming` moves from the slide's start to `centre`
  // while `outgoing` leaves for its end.
  static void slideViews(const std::shared_ptr<plat::View>& incoming, const std::shared_ptr<plat::View>& outgoing,
                         const Slide& slide, plat::Point centre, uint32_t options, std::function<void(bool)> finish);
  // Any other transition (a cross-dissolve or a flip) in `container`:
  // `incoming` takes the place of `outgoing`, whose frame it was given.
  static void crossTransition(const std::shared_ptr<plat::View>& container, const std::shared_ptr<plat::View>& incoming,
                              const std::shared_ptr<plat::View>& outgoing, int32_t option,
                              std::function<void(bool)> finish);
  void detach(const Page& page);
  bool appeared() const { return appearState() == KRFAppearStateAppeared; }

  std::vector<Page> viewControllers_;
  std::vector<Page> presentedViewControllers_;
  Page toastViewController_;
  plat::Size laidOutViewSize_{};
};
