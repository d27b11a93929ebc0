// The first-run page the root puts in front while no account is signed in:
// the launch picture with the get-started panel and the settings button
// (KRAOOBView). Each tap reports (this page, choice), choice 0 get started
// and 1 settings; the page never goes away on its own.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "Framework/Source/Pages/KRFViewController.h"
#include "RellixApp/Source/AccountSetup/KRAOOBView.h"

class KRAOOBViewController : public KRFViewController {
 public:
  using CompletionHandler = std::function<void(const std::shared_ptr<KRAOOBViewController>& page, int32_t choice)>;
  static std::shared_ptr<KRAOOBViewController> initWithCompletionHandler(CompletionHandler completion);
  void loadView() override;
  std::shared_ptr<KRAOOBView> oobView();

 protected:
  KRAOOBViewController() = default;

 private:
  CompletionHandler completionHandler_;
};
