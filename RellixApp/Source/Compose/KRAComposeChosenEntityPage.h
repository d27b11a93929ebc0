// The page a chosen token opens, on compose and on the invite page: a
// circle's members or a person's profile; nothing for anything else (a
// typed address, a contact).
//
// Main queue only.
#pragma once

#include <memory>

#include "Model/Source/Implementation/Conversations/KRMConversationEntities.h"
#include "Platform/UI/ViewController.h"

class KRMUserClient;

// `userClient` is the account the circle belongs to.
std::shared_ptr<plat::ViewController> KRAComposeChosenEntityPage(const KRMEntityRef& entity,
                                                                 const std::shared_ptr<KRMUserClient>& userClient);
