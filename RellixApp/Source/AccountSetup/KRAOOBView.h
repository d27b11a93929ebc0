// The first-run page's view: the launch picture full screen (anchored to
// its lower edge), the get-started panel along the bottom and the settings
// button in the top-left corner. The first layout with real bounds
// schedules the entrance on the main queue, after that layout pass: the
// panel slides up from below the view and the settings button in from its
// left while the buttons and the line fade in. It runs once per view. A tap
// on the get-started button reports choice 0, on the settings button
// choice 1; the line under the button is text.
//
// Main thread only, as every view.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "Platform/UI/Button.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Screen.h"
#include "RellixApp/Source/AccountSetup/KRAGetStartedView.h"

// The first-run page's choices.
enum KRAOOBChoice : int32_t { KRAOOBChoiceGetStarted = 0, KRAOOBChoiceSettings = 1 };

// The launch picture of a device: the tablet's whatever its size, the tall
// phone's for a 568-point screen, else the small phone's.
int32_t KRAOOBLaunchImageIdForIdiom_screenSize(plat::UserInterfaceIdiom idiom, plat::Size screenSize);

class KRAOOBView : public plat::View {
 public:
  using CompletionHandler = std::function<void(int32_t choice)>;
  static constexpr float kGetStartedPanelHeight = 110;
  // Twice the shared 0.3 s: the slide; the fade waits 0.3 s, then takes 0.3 s.
  static constexpr double kStandardAnimationDuration = 0.3;
  static constexpr double kSlideDuration = 2 * kStandardAnimationDuration;
  static constexpr double kFadeDelay = kStandardAnimationDuration;
  static constexpr double kFadeDuration = kStandardAnimationDuration;

  static std::shared_ptr<KRAOOBView> initWithCompletionHandler(CompletionHandler completion);
  // This device's launch picture.
  static std::shared_ptr<plat::Image> backgroundImage();
  void layoutSubviews() override;
  // The entrance; nothing once it has started.
  void animateIn();
  bool hasAnimatedIn() const { return hasAnimatedIn_; }
  void didSelectGetStarted();
  void didSelectSettings();

  std::shared_ptr<plat::ImageView> backgroundImageView() const { return backgroundImageView_; }
  std::shared_ptr<KRAGetStartedView> getStartedView() const { return getStartedView_; }
  std::shared_ptr<plat::Button> settingsButton() const { return settingsButton_; }

 protected:
  KRAOOBView() = default;
  friend class plat::View;

 private:
  // Where the panel and the button rest once the entrance is over.
  plat::Rect finalGetStartedFrame() const;
  plat::Rect finalSettingsButtonFrame() const;

  bool hasAnimatedIn_ = false;
  bool entranceScheduled_ = false;
  std::shared_ptr<plat::ImageView> backgroundImageView_;
  std::shared_ptr<KRAGetStartedView> getStartedView_;
  std::shared_ptr<plat::Button> settingsButton_;
  CompletionHandler completionHandler_;
};
