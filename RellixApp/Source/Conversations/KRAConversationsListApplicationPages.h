// The pages the conversation list opens: the conversation's own page (for
// a conversation or for a call), compose, the invitations and the archived
// pages (whose joins ask the root about other calls).
//
// Main queue only.
#pragma once

#include <memory>

#include "RellixApp/Source/Pages/KRAConversationsListPages.h"

std::shared_ptr<KRAConversationsListPages> KRAConversationsListApplicationPages(const std::weak_ptr<KRMRoot>& root = {});
