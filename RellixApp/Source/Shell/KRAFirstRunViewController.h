// The first page a user sees before any account is signed in: the product
// name, the get-started button and the sign-in line, stacked in a centred
// column. The button's choice goes to the handler (0, get started); the
// sign-in line beneath it is text.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "Framework/Source/KRFDirectionalLayout.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/ViewController.h"

class KRAFirstRunViewController : public plat::ViewController {
 public:
  using Handler = std::function<void(int32_t choice)>;
  static std::shared_ptr<KRAFirstRunViewController> controller(Handler handler = nullptr);
  void loadView() override;
  std::shared_ptr<plat::Button> getStartedButton() const { return getStarted_; }
  std::shared_ptr<plat::Label> signInLabel() const { return signIn_; }

 protected:
  KRAFirstRunViewController() = default;

 private:
  Handler handler_;
  std::shared_ptr<plat::Button> getStarted_;
  std::shared_ptr<plat::Label> signIn_;
};
