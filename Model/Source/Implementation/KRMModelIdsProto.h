// The ids of KRMModelIds.h as protocol fields: the one place a typed id is
// written into a message or read out of one. Any thread.
#pragma once

#include <memory>

#include "Model/Source/Implementation/KRMModelIds.h"

class CPBClientConversationId;

std::shared_ptr<CPBClientConversationId> KRMConversationIdMessage(const KRMConversationId& conversationId);
// Empty for a missing message.
KRMConversationId KRMConversationIdFromMessage(const std::shared_ptr<CPBClientConversationId>& message);
