/*
 * Makes a launch options object in one call and returns it only when every field is set, since
 * there are no setters to complete it later.
 */
#include "Common/Source/KRMAppLaunchOptions.h"

std::shared_ptr<KRMAppLaunchOptions> KRMAppLaunchOptions::initWithAppLaunchType_userClient_entities_conversation_tavlo_doneURL(
    int32_t appLaunchType, std::shared_ptr<KRMUserClient> userClient, Entities entities,
    std::shared_ptr<KRMConversation> conversation, std::shared_ptr<KRMTavlo> tavlo, plat::URL doneURL) {
  // The default constructor is private, so std::make_shared could not call it.
  std::shared_ptr<KRMAppLaunchOptions> options(new KRMAppLaunchOptions());
  options->appLaunchType_ = appLaunchType;
  options->userClient_ = std::move(userClient);
  options->entities_ = std::move(entities);
  options->conversation_ = std::move(conversation);
  options->tavlo_ = std::move(tavlo);
  options->doneURL_ = std::move(doneURL);
  return options;
}
