// The first page a user sees before any account is signed in: the product
// name, the get-started button and the sign-in line, stacked in a centred
// column. Its choice goes to the handler (0 get started, 1 sign in).
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "Framework/Source/KRFDirectionalLayout.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/ViewController.h"

class KRAFirstRunViewController : public plat::ViewController {
 public:
  using Handler = std::function<void(int32_t choice)>;
  static std::shared_ptr<KRAFirstRunViewController> controller(Handler handler = nullptr);
  void loadView() override;
  std::shared_ptr<plat::Button> getStartedButton() const { return getStarted_; }
  std::shared_ptr<plat::Button> signInButton() const { return signIn_; }

 protected:
  KRAFirstRunViewController() = default;

 private:
  Handler handler_;
  std::shared_ptr<plat::Button> getStarted_;
  std::shared_ptr<plat::Button> signIn_;
};
