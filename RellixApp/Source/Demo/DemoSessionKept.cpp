#include "RellixApp/Source/Demo/DemoSession.h"

#include <algorithm>
#include <string>

#include "Model/Source/Implementation/Conversations/KRMConversation.h"
#include "Model/Source/Implementation/Conversations/KRMConversationsStore.h"
#include "Platform/Foundation/UserDefaults.h"
#include "RellixApp/Source/Demo/DemoSessionInternal.h"

using namespace demo_session;

// What a run leaves for the next on the same home: the ids of the groups it
// wrote to and called, in the application's defaults, so that a kept state
// goes on in the same conversations instead of making new ones each time.

namespace {

std::string defaultsKey(const std::string& key) { return "RellixDemo." + key + "GroupConversationId"; }
constexpr char kRunKey[] = "RellixDemo.messagesGroupRun";

}  // namespace

std::shared_ptr<KRMConversation> DemoSession::keptGroup(const std::string& key) const {
  const auto id = plat::UserDefaults::standardUserDefaults()->stringForKey(defaultsKey(key));
  if (!id || id->empty()) return nullptr;
  // Only a group still in the inbox: one left or gone since is not written to.
  for (const auto& conversation : firstList_) {
    if (conversation && conversation->conversationId().value() == *id &&
        conversation->conversationType() == KRMConversationTypeGroup) {
      return conversation;
    }
  }
  return nullptr;
}

void DemoSession::keepGroup(const std::string& key, const std::shared_ptr<KRMConversation>& conversation) {
  if (!conversation) return;
  const std::string id = conversation->currentConversation()->conversationId().value();
  // A conversation still only on this device has no id the next run could find.
  if (id.empty() || id.rfind("c:", 0) == 0) return;
  auto defaults = plat::UserDefaults::standardUserDefaults();
  if (!defaults->setString_forKey(id, defaultsKey(key)) || !defaults->synchronize()) {
    AppOutputDiagnostic("rellix: could not keep the " + key + " group's id for the next run");
  }
}

void DemoSession::countRun() {
  auto defaults = plat::UserDefaults::standardUserDefaults();
  run_ = groupIsKept_ ? std::max<int64_t>(defaults->integerForKey(kRunKey), 1) + 1 : 1;
  if (!defaults->setInteger_forKey(run_, kRunKey) || !defaults->synchronize()) {
    AppOutputDiagnostic("rellix: could not keep the number of this run for the next");
  }
}

std::string DemoSession::ofThisRun(const std::string& text) const {
  return run_ > 1 ? text + " (run " + std::to_string(run_) + ")" : text;
}
