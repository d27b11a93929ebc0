// The chat API client as the account model holds it: the user client's and
// root's requests, each answering through a completion that cannot be lost.
// The chat client itself keeps its closures for the syncers; answering the
// account model here instead of through a second set of overloads keeps a
// call with a lambda unambiguous.
//
// Any queue, as the chat client: each answer comes where the client gives it.
#pragma once

#include <memory>

#include "Model/Source/Implementation/KRMUserClientParts.h"

class KRMDorvanChatClient;

class KRMDorvanChatApiAdapter : public KRMDorvanChatApi {
 public:
  explicit KRMDorvanChatApiAdapter(std::shared_ptr<KRMDorvanChatClient> client) : client_(std::move(client)) {}

  void fetchSelfInfoWithCompletionHandler(
      plat::Completion<int64_t, std::shared_ptr<CPBClientGetSelfInfoResponse>> handler) override;
  void registerDeviceWithToken_capabilities_completionHandler(
      const plat::Data& token, const std::vector<std::string>& capabilities,
      plat::Completion<std::shared_ptr<CPBClientRegisterDeviceResponse>> handler) override;
  void unregisterDeviceWithToken_completionHandler(const plat::Data& token, plat::Completion<> handler) override;
  void setActiveClient_fullJid_timeoutSecs_completionHandler(bool isActive, const std::string& fullJid,
                                                             uint64_t timeoutSecs, plat::Completion<> handler) override;
  void setConfigurationBit_completionHandler(
      const std::shared_ptr<CPBClientConfigurationBit>& bit,
      plat::Completion<std::shared_ptr<CPBClientSetConfigurationBitResponse>> handler) override;
  void setPresenceWithDndSetting_completionHandler(const std::shared_ptr<CPBClientDndSetting>& setting,
                                                   plat::Completion<> handler) override;
  void sendStartPhoneVerificationForPhoneNumber_completionHandler(
      const std::string& phoneNumber,
      plat::Completion<std::shared_ptr<CPBClientStartPhoneNumberVerificationResponse>> handler) override;
  void sendFinishPhoneVerificationForPhoneNumber_phoneNumberVerificationContext_confirmationCode_completionHandler(
      const std::string& phoneNumber, const std::shared_ptr<CPBClientPhoneNumberVerificationContext>& context,
      const std::string& confirmationCode,
      plat::Completion<std::shared_ptr<CPBClientFinishPhoneNumberVerificationResponse>> handler) override;
  void queryReachabilityForParticipantIdArray_completionHandler(
      const std::vector<std::shared_ptr<CPBClientParticipantId>>& participantIds,
      plat::Completion<std::shared_ptr<CPBClientQueryPresenceResponse>> handler) override;

  const std::shared_ptr<KRMDorvanChatClient>& client() const { return client_; }

 private:
  std::shared_ptr<KRMDorvanChatClient> client_;
};
