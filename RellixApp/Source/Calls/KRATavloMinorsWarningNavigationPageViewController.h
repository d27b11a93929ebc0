// The warning a minor sees before entering a call: a text, a switch to stop
// showing it and an OK button. The conversation page decides when to show
// it and stores the switch's choice; the page only hands it back.
//
// Main queue only.
#pragma once

#include <functional>
#include <memory>

#include "Framework/Source/Pages/KRFNavigationItem.h"
#include "Framework/Source/Pages/KRFNavigationPageViewController.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Switch.h"

class KRATavloMinorsWarningView : public plat::View {
 public:
  static constexpr float kMargin = 10;
  static std::shared_ptr<KRATavloMinorsWarningView> initWithTarget(const std::shared_ptr<plat::Responder>& target);
  bool willNotShowAgain() const { return doNotShowAgainSwitch_->isOn(); }
  const std::shared_ptr<plat::Label>& descriptionLabel() const { return descriptionLabel_; }
  const std::shared_ptr<plat::Label>& doNotShowAgainLabel() const { return doNotShowAgainLabel_; }
  const std::shared_ptr<plat::Switch>& doNotShowAgainSwitch() const { return doNotShowAgainSwitch_; }
  const std::shared_ptr<plat::Button>& okButton() const { return okButton_; }
  void layoutSubviews() override;

 protected:
  KRATavloMinorsWarningView() = default;
  friend class plat::View;

 private:
  std::shared_ptr<plat::Label> descriptionLabel_, doNotShowAgainLabel_;
  std::shared_ptr<plat::Switch> doNotShowAgainSwitch_;
  std::shared_ptr<plat::Button> okButton_;
};

class KRATavloMinorsWarningNavigationPageViewController : public KRFNavigationPageViewController {
 public:
  // The page and whether the user chose not to see the warning again.
  using CompletionHandler =
      std::function<void(const std::shared_ptr<KRATavloMinorsWarningNavigationPageViewController>& page, bool willNotShowAgain)>;
  static std::shared_ptr<KRATavloMinorsWarningNavigationPageViewController> initWithCompletionHandler(
      CompletionHandler handler);
  std::shared_ptr<plat::NavigationItem> navigationItem() override;
  void loadContentView() override;
  std::shared_ptr<KRATavloMinorsWarningView> warningView() const { return warningView_; }
  void didSelectOkButton();

 protected:
  KRATavloMinorsWarningNavigationPageViewController() = default;

 private:
  CompletionHandler completionHandler_;
  std::shared_ptr<KRFNavigationItem> navigationItem_;
  std::shared_ptr<KRATavloMinorsWarningView> warningView_;
};
