/*
 * Forwards do-not-disturb requests to a user client held by a class private to this file, so
 * callers see just the interface.
 */
#include "RellixApp/Source/Notifications/KRADoNotDisturbModel.h"

#include "Common/Source/KRCAsyncRequest.h"
#include "Common/Source/KRMResultCodes.h"
#include "Model/Source/Implementation/KRMUserClient.h"

namespace {

class LiveModel : public KRADoNotDisturbModel {
 public:
  explicit LiveModel(std::shared_ptr<KRMUserClient> client) : client_(std::move(client)) {}
  std::shared_ptr<KRCAsyncRequest> doNotDisturbForDuration_completionHandler(double seconds,
                                                                             plat::Completion<> handler) override {
    // A missing client is answered with a generic failure before the call returns; the null result
    // means there is no request to cancel.
    if (!client_) {
      handler(KRMResultCodeGenericFailure);
      return nullptr;
    }
    return client_->doNotDisturbForDuration_completionHandler(seconds, std::move(handler));
  }

 private:
  std::shared_ptr<KRMUserClient> client_;
};

}  // namespace

std::shared_ptr<KRADoNotDisturbModel> KRADoNotDisturbModel::liveModelForUserClient(
    const std::shared_ptr<KRMUserClient>& userClient) {
  return std::make_shared<LiveModel>(userClient);
}
