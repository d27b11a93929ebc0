// The pages the conversation list opens: the conversation's own page,
// compose, the invitations and the archived pages (whose joins ask the
// root about other calls), and a titled stand-in for the call page.
//
// Main queue only.
#pragma once

#include <memory>

#include "RellixApp/Source/Pages/KRAConversationsListPages.h"

std::shared_ptr<KRAConversationsListPages> KRAConversationsListStandInPages(const std::weak_ptr<KRMRoot>& root = {});
