// What the conversation's settings pages ask of the model: the operations
// on one conversation (archive, clear, leave, block, rename, notifications,
// history, the answer to an invitation) and the end of its merge chain. The
// live model sends them to the conversation itself; tests answer them.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class KRMConversation;
class KRMConversationsEntity;
class KRAComposeModel;

class KRAConversationSettingsModel {
 public:
  using CodeHandler = std::function<void(int32_t publicResultCode)>;
  virtual ~KRAConversationSettingsModel() = default;

  // Follows the merge chain to its end (the conversation itself when it
  // was never merged).
  static std::shared_ptr<KRMConversation> endOfMergeChain(const std::shared_ptr<KRMConversation>& conversation);

  virtual void archive(const std::shared_ptr<KRMConversation>& conversation, CodeHandler handler) = 0;
  virtual void unarchive(const std::shared_ptr<KRMConversation>& conversation, CodeHandler handler) = 0;
  virtual void clear(const std::shared_ptr<KRMConversation>& conversation, CodeHandler handler) = 0;
  virtual void leave(const std::shared_ptr<KRMConversation>& conversation, CodeHandler handler) = 0;
  virtual void block(const std::shared_ptr<KRMConversation>& conversation, bool block, CodeHandler handler) = 0;
  virtual void rename(const std::shared_ptr<KRMConversation>& conversation, const std::string& name) = 0;
  virtual void setNotificationLevel(const std::shared_ptr<KRMConversation>& conversation, int32_t level) = 0;
  virtual void setOtrStatus(const std::shared_ptr<KRMConversation>& conversation, int32_t otrStatus) = 0;
  // 0 accepts, 1 declines.
  virtual void replyToInvitation(const std::shared_ptr<KRMConversation>& conversation, int32_t reply) = 0;
  // Invites more people into a group conversation; the model queues it.
  virtual void inviteEntities(const std::shared_ptr<KRMConversation>& conversation,
                              const std::vector<std::shared_ptr<KRMConversationsEntity>>& entities) = 0;
  // The compose page's model on the conversation's account; null when the
  // conversation has no account.
  virtual std::shared_ptr<KRAComposeModel> composeModel(const std::shared_ptr<KRMConversation>& conversation) = 0;

  // The model itself.
  static std::shared_ptr<KRAConversationSettingsModel> liveModel();
};

class KRMConversationObserver;
// What every settings class that holds a conversation does when given one:
// takes the end of its merge chain and, when that differs from `stored`,
// moves `observer` from the old conversation to the new one. True when it
// changed.
bool KRASetObservedConversation(std::shared_ptr<KRMConversation>& stored,
                                const std::shared_ptr<KRMConversation>& conversation,
                                const std::shared_ptr<KRMConversationObserver>& observer);
