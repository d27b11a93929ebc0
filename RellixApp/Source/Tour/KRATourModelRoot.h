// A model root for the tour's settings screens: the root itself, with
// accounts signed in over the tour's parts (KRATourPartsFactory), so that
// the settings pages read their accounts as they read the user's. Its
// stores, keychain items and defaults land in the tour's own home
// (KRATourHome); shutting it down leaves nothing running on the model's
// queues.
//
// Main thread only, inside a KRAScreenTour::run.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Model/Source/Implementation/KRMRoot.h"
#include "RellixApp/Source/Tour/KRATourModelParts.h"

class KRATourModelRoot {
 public:
  // A root with `accounts` added in order, each through the root's own
  // sign-in check and started; null, with a line on stderr, when the root
  // or an account does not come up.
  static std::shared_ptr<KRATourModelRoot> withAccounts(const std::vector<KRATourAccountFacts>& accounts);
  ~KRATourModelRoot();
  KRATourModelRoot(const KRATourModelRoot&) = delete;
  KRATourModelRoot& operator=(const KRATourModelRoot&) = delete;

  const std::shared_ptr<KRMRoot>& root() const { return root_; }
  std::shared_ptr<KRMUserClient> userClient(const std::string& email) const {
    return root_ ? root_->userClientForEmailAddress(email) : nullptr;
  }
  // Lets the model's queues finish what the screens asked of them and the
  // main queue run their answers.
  static void settle();

 private:
  KRATourModelRoot() = default;
  bool add(const KRATourAccountFacts& facts);

  std::shared_ptr<KRATourPartsFactory> factory_ = std::make_shared<KRATourPartsFactory>();
  std::shared_ptr<KRMRoot> root_;
};
