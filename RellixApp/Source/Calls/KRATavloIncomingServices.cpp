/*
 * Connects the incoming-call screen to the model without keeping state of its own. An answer goes
 * out through the user client of the tavlo's call, and the question about another call goes to the
 * model's root. The inviter's circles take two asynchronous steps, first the vexo person and then
 * that person's circles, and each branch of the look-up ends in answerOnMainQueue.
 */
#include "Common/Source/KRCAsyncQueues.h"
#include "Model/Source/Implementation/KRMRoot.h"
#include "Model/Source/Implementation/KRMUserClient.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoCircle.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoPerson.h"
#include "Model/Source/Implementation/Persons/KRMPerson.h"
#include "RellixApp/Source/Calls/KRATavloCall.h"
#include "RellixApp/Source/Calls/KRATavloIncomingViewController.h"

namespace {

constexpr int32_t kSuccess = 0;
// What a look-up answers when there is nobody to ask.
constexpr int32_t kNoPerson = 1;

// Calls the handler unchecked, so it must not be empty.
void answerOnMainQueue(const std::shared_ptr<KRATavloIncomingServices::CirclesHandler>& handler, int32_t code,
                       std::vector<std::string> names) {
  KRCSharedAsyncQueues()->dispatchOnMainQueue(
      [handler, code, names = std::move(names)] { (*handler)(code, names); });
}

class ModelServices : public KRATavloIncomingServices {
 public:
  void setTavloNotificationStatus_tavlo(int32_t status, const std::shared_ptr<KRMTavlo>& tavlo) override {
    auto call = KRATavloCallForTavlo(tavlo);
    auto userClient = call ? call->userClient() : nullptr;
    auto protocol = std::dynamic_pointer_cast<KRMTavloProtocol>(tavlo);
    // Without a call, a user client or a KRMTavloProtocol the status is dropped, and the caller is
    // not told.
    if (!userClient || !protocol) return;
    userClient->setTavloNotificationStatus_tavlo_completionHandler(status, protocol, [](int32_t) {});
  }

  bool hasActiveTavloOtherThan(const std::shared_ptr<KRMTavlo>& tavlo) const override {
    auto root = KRMRoot::root();
    if (!root) return false;
    return root->hasActiveTavloOtherThan(std::dynamic_pointer_cast<KRMTavloProtocol>(tavlo));
  }

  void circlesOfInviter_completionHandler(const KRMPersonRef& inviter, CirclesHandler handler) override {
    // One shared copy of the handler serves the nested blocks and all the exits below.
    auto shared = std::make_shared<CirclesHandler>(std::move(handler));
    auto person = std::dynamic_pointer_cast<KRMPerson>(inviter);
    if (!person) {
      answerOnMainQueue(shared, kNoPerson, {});
      return;
    }
    person->vexoPersonWithCompletionHandler([shared](int32_t code, std::shared_ptr<KRMKVexoPerson> vexoPerson) {
      if (code != kSuccess || !vexoPerson) {
        // A success code without a person must not pass for success: (0, null) answers 1, while
        // (5, null) keeps 5.
        answerOnMainQueue(shared, code == kSuccess ? kNoPerson : code, {});
        return;
      }
      // The circles are asked for on the main queue, as the person wants.
      KRCSharedAsyncQueues()->dispatchOnMainQueue([shared, vexoPerson] {
        vexoPerson->circlesWithCompletionHandler(
            [shared](int32_t circlesCode, std::vector<std::shared_ptr<KRMKVexoCircle>> circles) {
              std::vector<std::string> names;
              // Null circles are skipped. The names go out with whatever code came, so the
              // receiver has to check the code first.
              for (const auto& circle : circles)
                if (circle) names.push_back(circle->displayName());
              answerOnMainQueue(shared, circlesCode, std::move(names));
            });
      });
    });
  }
};

}  // namespace

std::shared_ptr<KRATavloIncomingServices> KRATavloIncomingModelServices() { return std::make_shared<ModelServices>(); }
