// What a conversation's live call takes from the conversation's call
// events: the people all in the call, joining or leaving, and when it
// began. The call model's live call (KRMLiveTavlo, a layer above) is one;
// the conversation holds it weakly, and the conversations syncer, which
// receives the events, finds it there.
//
// Main queue: the syncer posts each update there.
#pragma once

#include <vector>

#include "Model/Source/Implementation/KRMModelIds.h"
#include "Platform/Foundation/Date.h"

class KRMConversationLiveTavlo {
 public:
  virtual ~KRMConversationLiveTavlo() = default;
  virtual void addParticipantPersonIds(const std::vector<KRMPersonId>& personIds) = 0;
  virtual void removeParticipantPersonIds(const std::vector<KRMPersonId>& personIds) = 0;
  virtual void updateParticipantPersonIds(const std::vector<KRMPersonId>& personIds) = 0;
  virtual void setStartTime(plat::Date startTime) = 0;
};
