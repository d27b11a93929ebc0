/*
 * Copies a conversation id's text into a fresh protocol message and back; a null message reads the
 * same as one holding empty text.
 */
#include "Model/Source/Implementation/KRMModelIdsProto.h"

#include "ProtocolBuffers/Schema/CPBClient.rpb.h"

std::shared_ptr<CPBClientConversationId> KRMConversationIdMessage(const KRMConversationId& conversationId) {
  auto message = CPBClientConversationId::message();
  message->setId_p(conversationId.value());
  return message;
}

KRMConversationId KRMConversationIdFromMessage(const std::shared_ptr<CPBClientConversationId>& message) {
  return message ? KRMConversationId(message->id_p()) : KRMConversationId();
}
