// An address-book contact or a typed address, held among compose's chosen
// entities beside people and circles until it is resolved to a person or
// invited.
//
// Main queue only.
#pragma once

#include <memory>

#include "Model/Source/Implementation/Conversations/KRMConversationEntities.h"
#include "Model/Source/Implementation/Persons/KRMLocalContact.h"

class KRAComposeLocalContactEntity : public KRMConversationsEntity {
 public:
  static std::shared_ptr<KRAComposeLocalContactEntity> entityWithLocalContact(std::shared_ptr<KRMLocalContact> contact) {
    auto entity = std::shared_ptr<KRAComposeLocalContactEntity>(new KRAComposeLocalContactEntity());
    entity->contact_ = std::move(contact);
    return entity;
  }
  const std::shared_ptr<KRMLocalContact>& localContact() const { return contact_; }

 private:
  KRAComposeLocalContactEntity() = default;
  std::shared_ptr<KRMLocalContact> contact_;
};
