// An incoming call invitation: the call, its conversation and who invited.
// The model root makes one from a ringing call's push payload; the screens
// show it and open its call when the user answers.
//
// A value: made once, never changed; any thread may read it.
#pragma once

#include <memory>

#include "Model/Source/Implementation/Conversations/KRMConversationEntities.h"

class KRMConversation;
class KRMTavlo;

class KRMTavloInvite {
 public:
  static std::shared_ptr<KRMTavloInvite> initWithTavlo_conversation_inviter(const std::shared_ptr<KRMTavlo>& tavlo,
                                                                          const std::shared_ptr<KRMConversation>& conversation,
                                                                          const KRMPersonRef& inviter) {
    return std::shared_ptr<KRMTavloInvite>(new KRMTavloInvite(tavlo, conversation, inviter));
  }
  static std::shared_ptr<KRMTavloInvite> tavloInviteForTavlo_conversation_inviter(
      const std::shared_ptr<KRMTavlo>& tavlo, const std::shared_ptr<KRMConversation>& conversation,
      const KRMPersonRef& inviter) {
    return initWithTavlo_conversation_inviter(tavlo, conversation, inviter);
  }
  const std::shared_ptr<KRMTavlo>& tavlo() const { return tavlo_; }
  const std::shared_ptr<KRMConversation>& conversation() const { return conversation_; }
  // The person as the persons client found it (a partial person when it
  // did not know them).
  const KRMPersonRef& inviter() const { return inviter_; }

 private:
  KRMTavloInvite(std::shared_ptr<KRMTavlo> tavlo, std::shared_ptr<KRMConversation> conversation, KRMPersonRef inviter)
      : tavlo_(std::move(tavlo)), conversation_(std::move(conversation)), inviter_(std::move(inviter)) {}
  const std::shared_ptr<KRMTavlo> tavlo_;
  const std::shared_ptr<KRMConversation> conversation_;
  const KRMPersonRef inviter_;
};
