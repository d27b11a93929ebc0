// The account set-up's operations of the user client: whether chat with
// circles was accepted and the upload of the profile photo.
#include <memory>

#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRCAsyncRequest.h"
#include "Common/Source/KRCURLStrings.h"
#include "Model/Source/Implementation/KRMAsyncReply.h"
#include "Model/Source/Implementation/KRMUserAccount.h"
#include "Model/Source/Implementation/KRMUserClient.h"
#include "Model/Source/Implementation/KRMUserClientInternals.h"
#include "Model/Source/Implementation/Persons/KRMPerson.h"
#include "Platform/Graphics/Image.h"

using namespace krm_user_client;

namespace {
// The social network resizes what it keeps; this keeps the upload small.
constexpr float kProfilePhotoJpegQuality = 0.85f;
// The photo could not be encoded.
constexpr int32_t kUnencodablePhotoResultCode = 3;
}  // namespace

bool KRMUserClient::isChatWithCirclesAccepted() const {
  return userAccount_ && userAccount_->isChatWithCirclesAccepted();
}

std::shared_ptr<KRCAsyncRequest> KRMUserClient::uploadSelfPersonProfilePhoto_completionHandler(
    const std::shared_ptr<plat::Image>& photo, plat::Completion<> handler) {
  auto request = KRCAsyncRequest::directServerRequest();
  KRMSharedCompletion reply(KRMReplyForAsyncRequest(request, std::move(handler)));
  if (state() <= kStateInitializing) {
    reply(kNotConnectedResultCode);
    return request;
  }
  auto jpeg = photo ? photo->jpegData(kProfilePhotoJpegQuality) : std::nullopt;
  if (!jpeg || jpeg->empty()) {
    reply(kUnencodablePhotoResultCode);
    return request;
  }
  auto vexo = parts_.vexoSyncer;
  if (!vexo) {
    reply(kMissingPartResultCode);
    return request;
  }
  // The persons syncer's self person is the one the screens show.
  auto persons = std::dynamic_pointer_cast<KRMConversationsPersonsClient>(parts_.personsSyncer);
  vexo->uploadProfilePhoto_forTerrelId_completionHandler(
      *jpeg, userAccount_->terrelId(), [persons, reply](int32_t code, std::string photoUrl) {
        if (code != 0) return reply(code);
        // Person updates belong to the sync queue; the answer follows them.
        queues()->dispatchOnSyncQueue([persons, reply, photoUrl] {
          auto self = persons ? std::dynamic_pointer_cast<KRMPerson>(persons->selfPerson()) : nullptr;
          if (self && !photoUrl.empty()) {
            self->updateWithDisplayName_firstName_isBlocked_avatarUrlSuffix(
                self->syncDisplayName(), self->syncFirstName(), false, KRCSchemeRelativeURLString(photoUrl));
          }
          reply(0);
        });
      });
  return request;
}
