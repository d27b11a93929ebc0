// Push payloads and application URLs: what the screens should open for them.
#include <set>

#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRCAsyncRequest.h"
#include "Common/Source/KRCURLUtilities.h"
#include "Common/Source/KRMAppLaunchOptions.h"
#include "Model/Source/Implementation/KRMAsyncReply.h"
#include "Model/Source/Implementation/KRMRoot.h"
#include "Platform/Foundation/AsciiText.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"

namespace {

constexpr int32_t kAccountNotConnected = 2;
constexpr int32_t kMalformed = 8;

std::shared_ptr<KRCAsyncQueues> queues() { return KRCSharedAsyncQueues(); }

// A missing key and a value of another type both give an empty string, so callers handle a value
// of the wrong type like an absent one.
std::string stringOf(const plat::Dictionary& d, const char* key) {
  auto it = d.find(key);
  return it != d.end() && it->second.isString() ? it->second.stringValue() : std::string();
}

bool hasKey(const plat::Dictionary& d, const char* key) { return d.find(key) != d.end(); }

bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Shutdown counts as well as initializing. Callers test this before asking the client for
// anything, and the client must not be null.
bool inStartingState(const std::shared_ptr<KRMUserClient>& client) {
  return client->state() == KRMUserClient::kStateShutdown || client->state() == KRMUserClient::kStateInitializing;
}

std::shared_ptr<KRMAppLaunchOptions> options(int32_t type, std::shared_ptr<KRMUserClient> client,
                                             std::vector<std::shared_ptr<void>> entities = {},
                                             std::shared_ptr<KRMConversation> conversation = nullptr,
                                             std::shared_ptr<KRMTavloProtocol> tavlo = nullptr) {
  return KRMAppLaunchOptions::initWithAppLaunchType_userClient_entities_conversation_tavlo_doneURL(
      type, std::move(client), std::move(entities), std::move(conversation), tavlo ? tavlo->asTavlo() : nullptr,
      plat::URL());
}

}  // namespace

// A payload with a "hid" string is a call, one with "c" a conversation, the rest malformed. An
// error code comes with no answer, except that kAccountNotConnected carries the client, so the
// caller knows which account is not ready. Code 0 with no answer means there is nothing to open.
std::shared_ptr<KRCAsyncRequest> KRMRoot::modelObjectForRemoteNotification_completionHandler(
    const plat::Dictionary& payload, plat::Completion<std::shared_ptr<KRMRemoteNotificationAnswer>> handler) {
  auto request = KRCAsyncRequest::directServerRequest();
  KRMSharedCompletion reply(KRMReplyForAsyncRequest(request, std::move(handler)));
  auto onlyClient = [](const std::shared_ptr<KRMUserClient>& client) {
    auto answer = std::make_shared<KRMRemoteNotificationAnswer>();
    answer->userClient = client;
    return answer;
  };
  const std::string callId = stringOf(payload, "hid");
  if (!callId.empty()) {
    // The parts are account, inviter and nick: "12:34:n" looks up account 12 and inviter 34. Two
    // parts are malformed, and parts after the third are ignored.
    const auto parts = plat::splitAt(stringOf(payload, "d"), ':');
    if (parts.size() < 3) {
      reply(kMalformed, nullptr);
      return request;
    }
    auto client = userClientForTerrelId(parts[0]);
    if (!client) {
      reply(0, nullptr);
      return request;
    }
    if (inStartingState(client)) {
      reply(kAccountNotConnected, onlyClient(client));
      return request;
    }
    // Left empty without an "aps" dictionary or a sound, which gives ring mode 0 below.
    // "dinner.caf" gives 1 by its ending; "ring.caf" ends in "g.caf" and so needs the second test.
    std::string sound;
    if (auto aps = payload.find("aps"); aps != payload.end() && aps->second.isDictionary()) {
      sound = stringOf(aps->second.dictionaryValue(), "sound");
    }
    // The ringing sound's name ends in "r.caf"; the one named ring.caf
    // rings too.
    const int32_t ringMode = endsWith(sound, "r.caf") || sound == "ring.caf" ? 1 : 0;
    // Made before the details are fetched and carried through the callbacks; the answer names it
    // only once the conversation and inviter look-ups have succeeded.
    auto call = client->tavloForTavloId_nickId_ringMode_isVideoEnabled(callId, parts[2], ringMode, false);
    auto tavloClient = client->dorvanTavloClient();
    if (!tavloClient) {
      reply(3, nullptr);
      return request;
    }
    const std::string inviterId = parts[1];
    tavloClient->fetchTavloDetailsForTavloId_completionHandler(
        callId, [reply, client, call, inviterId, onlyClient](int32_t code, bool hasTavlo, const std::string& conversationId) {
          // Three ways to stop early: a failed fetch passes its code on, a call that is not there
          // still names the account, and a call without a conversation leaves nothing to open.
          if (code != 0) return reply(code, nullptr);
          if (!hasTavlo) return reply(0, onlyClient(client));
          if (conversationId.empty()) return reply(0, nullptr);
          auto conversations = client->conversationsClient();
          conversations->queryConversationFromConversationId_completionHandler(
              KRMConversationId(conversationId),
              [reply, client, call, inviterId](int32_t code, std::shared_ptr<KRMConversation> conversation) {
                if (code != 0) return reply(code, nullptr);
                // The flags ask for a partial person if the inviter is not found and allow a
                // look-up beyond the cache, so an unknown inviter need not spoil the invitation.
                client->personsClient()->personFromPersonId_partialIfNotFound_cacheOnlyLookup_completionHandler(
                    KRMPersonId(inviterId), true, false, [reply, call, conversation](int32_t code, KRMPersonRef person) {
                      if (code != 0) return reply(code, nullptr);
                      auto answer = std::make_shared<KRMRemoteNotificationAnswer>();
                      answer->tavlo = call;
                      answer->conversation = conversation;
                      answer->inviter = person;
                      answer->tavloInvite = KRMTavloInvite::tavloInviteForTavlo_conversation_inviter(
                          call ? call->asTavlo() : nullptr, conversation, person);
                      reply(0, answer);
                    });
              });
        });
    return request;
  }
  if (hasKey(payload, "c")) {
    // Conversation pushes name the account by its compact id under "u", while call pushes carry
    // the other form as the first part of "d".
    auto client = userClientForCompactTerrelId(stringOf(payload, "u"));
    if (!client) {
      reply(0, nullptr);
      return request;
    }
    if (inStartingState(client)) {
      reply(kAccountNotConnected, onlyClient(client));
      return request;
    }
    client->conversationsClient()->queryConversationFromConversationId_completionHandler(
        KRMConversationId(stringOf(payload, "c")), [reply](int32_t code, std::shared_ptr<KRMConversation> conversation) {
          if (code != 0) return reply(code, nullptr);
          auto answer = std::make_shared<KRMRemoteNotificationAnswer>();
          answer->conversation = conversation;
          reply(0, answer);
        });
    return request;
  }
  reply(kMalformed, nullptr);
  return request;
}

namespace {

// The person ids ("g<id>") and circle focus ids ("c<id>") of a URL's "p".
void launchEntityIds(const std::string& items, std::set<KRMPersonId>* personIds, std::set<std::string>* circleIds) {
  // "g12.c7.g12.x" gives person 12 once and circle 7: other prefixes and a bare letter are
  // skipped. The sets drop duplicates and sort by id, so the order of the URL is lost.
  for (const auto& item : plat::splitAt(items, '.')) {
    if (item.size() > 1 && item[0] == 'g') personIds->insert(KRMPersonId(item.substr(1)));
    if (item.size() > 1 && item[0] == 'c') circleIds->insert(item.substr(1));
  }
}

}  // namespace

// Runs up to two look-ups and joins their results into one call of the handler. That call is made
// on the callback queue on both paths, also when there is nothing to look up.
void KRMRoot::resolveLaunchEntities(const std::shared_ptr<KRMUserClient>& client, const std::string& items,
                                    EntitiesHandler handler) {
  std::set<KRMPersonId> personIds;
  std::set<std::string> circleIds;
  launchEntityIds(items, &personIds, &circleIds);
  if (personIds.empty() && circleIds.empty()) {
    queues()->dispatchOnCallbackQueue([handler = std::move(handler)]() mutable { handler(0, {}); });
    return;
  }
  // Touched on the callback queue only.
  struct Gather {
    int pending = 0;
    int32_t code = 0;
    KRMEntityList entities;
  };
  auto gather = std::make_shared<Gather>();
  // Counted before either look-up starts. With persons and circles it is 2; counting them as they
  // start would let a quick first answer reach 0 and call the handler without the second.
  gather->pending = (personIds.empty() ? 0 : 1) + (circleIds.empty() ? 0 : 1);
  auto arrive = [gather, handler = KRMSharedCompletion(std::move(handler))](int32_t code, KRMEntityList found) {
    queues()->dispatchOnCallbackQueue([gather, handler, code, found = std::move(found)] {
      // A failed look-up is passed on instead of looking like "nobody".
      if (code != 0 && gather->code == 0) gather->code = code;
      // What was found is kept beside an error, so a failed circle look-up still delivers the
      // persons. Of two errors the first to arrive is reported.
      gather->entities.insert(gather->entities.end(), found.begin(), found.end());
      if (--gather->pending == 0) handler(gather->code, gather->entities);
    });
  };
  if (!personIds.empty() && client->personsClient()) {
    client->personsClient()->personsFromPersonIds_addPartialsIfNotFound_completionHandler(
        std::vector<KRMPersonId>(personIds.begin(), personIds.end()), false, arrive);
  } else if (!personIds.empty()) {
    // A missing client still has to arrive, or pending would not reach 0 and the handler would not
    // be called.
    arrive(3, {});
  }
  if (!circleIds.empty() && client->vexoClient()) {
    client->vexoClient()->vexoCirclesFromFocusIds_completionHandler(
        std::vector<std::string>(circleIds.begin(), circleIds.end()), arrive);
  } else if (!circleIds.empty()) {
    arrive(3, {});
  }
}

std::shared_ptr<KRCAsyncRequest> KRMRoot::appLaunchOptionsForUrl_completionHandler(
    const plat::URL& url, plat::Completion<std::shared_ptr<KRMAppLaunchOptions>> handler) {
  auto request = KRCAsyncRequest::directServerRequest();
  KRMSharedCompletion reply(KRMReplyForAsyncRequest(request, std::move(handler)));
  const std::string host = url.host();
  // An unknown host gives 0. Type 1 does not come from a host: it is set below when the URL names
  // an account that is not here.
  int32_t type = host == "convlist" ? 2 : host == "compose" ? 3 : host == "textchat" ? 4 : host == "videochat" ? 5 : 0;
  const auto params = KRCURLUtilities::queryParams(url);
  auto param = [&](const char* key) {
    auto it = params.find(key);
    return it == params.end() ? std::string() : it->second;
  };
  // The first account serves a URL without "a". A named but unknown account does not fall back to
  // it.
  std::shared_ptr<KRMUserClient> client = userClients_.empty() ? nullptr : userClients_.front();
  if (params.count("a")) {
    client = userClientForTerrelId(param("a"));
    if (!client) type = 1;
  }
  // Types up to 2 need no look-up. Without a client the type from the host is kept, so "compose"
  // with no accounts gives type 3 and a null client.
  if (!client || type <= 2) {
    reply(0, options(type, client));
    return request;
  }
  if (inStartingState(client)) {
    reply(kAccountNotConnected, nullptr);
    return request;
  }
  const std::string people = param("p");
  if (type == 5) {
    // The first match decides: "p" over "h" over the pair "ei" and "es", with the compose options
    // when none is given. An empty "p" still counts as given, finds nobody and ends in compose
    // too.
    if (params.count("p")) {
      // The people model hands the entities over untyped, so the invitees
      // are named by the URL's own ids (persons first, then circles).
      std::vector<std::shared_ptr<CPBClientInviteeId>> invitees;
      std::set<KRMPersonId> personIds;
      std::set<std::string> circleIds;
      launchEntityIds(people, &personIds, &circleIds);
      for (const auto& id : personIds) {
        invitees.push_back(CPBClientInviteeId::message());
        invitees.back()->setTerrelId(id.value());
      }
      for (const auto& id : circleIds) {
        invitees.push_back(CPBClientInviteeId::message());
        invitees.back()->setCircleId(id);
      }
      resolveLaunchEntities(client, people, [reply, client, invitees](int32_t code, std::vector<std::shared_ptr<void>> entities) {
        if (entities.empty()) return reply(code, options(3, client));
        client->resolveTavloForInviteeIds_completionHandler(
            invitees, [reply, client, entities, code](int32_t resolved, std::shared_ptr<KRMTavloProtocol> call) {
              // No call for them: compose to them instead, saying why.
              if (resolved != 0 || !call) return reply(resolved != 0 ? resolved : code, options(3, client, entities));
              // A call opens even when part of the entity look-up failed, and the code still says
              // so.
              reply(code, options(5, client, entities, nullptr, call));
            });
      });
    } else if (!param("h").empty()) {
      auto call = client->tavloForTavloId_nickId_ringMode_isVideoEnabled(param("h"), param("n"), 0, false);
      reply(0, options(5, client, {}, nullptr, call));
    } else if (!param("ei").empty() && !param("es").empty()) {
      auto tavloClient = client->dorvanTavloClient();
      if (!tavloClient) {
        reply(3, options(3, client));
        return request;
      }
      // Weak while the service is asked, so that the wait does not hold on to an account that has
      // been removed. The client is locked again on the main queue, where the call is made.
      std::weak_ptr<KRMUserClient> weakClient = client;
      tavloClient->resolveTavloForExternalId_externalService_completionHandler(
          param("ei"), param("es"), [reply, weakClient](int32_t code, const std::string& tavloId) {
            queues()->dispatchOnMainQueue([reply, weakClient, code, tavloId] {
              auto client = weakClient.lock();
              if (!client) return reply(3, nullptr);
              // A failed resolution says so, with the compose screen as the fallback.
              if (code != 0 || tavloId.empty()) return reply(code != 0 ? code : 3, options(3, client));
              auto call = client->tavloForTavloId_nickId_ringMode_isVideoEnabled(tavloId, "", 0, false);
              reply(0, options(5, client, {}, nullptr, call));
            });
          });
    } else {
      reply(0, options(3, client));
    }
    return request;
  }
  if (type == 4) {
    resolveLaunchEntities(client, people, [reply, client](int32_t code, KRMEntityList entities) {
      if (entities.empty()) return reply(code, options(3, client));
      // Asked without forceCreate. If no conversation comes back, the compose screen gets the same
      // entities, with this look-up's own error ahead of the earlier code.
      client->conversationsClient()->conversationWithInvitedEntities_forceCreate_completionHandler(
          entities, false, [reply, client, entities, code](int32_t lookup, std::shared_ptr<KRMConversation> conversation) {
            if (lookup != 0 || !conversation) return reply(lookup != 0 ? lookup : code, options(3, client, entities));
            reply(code, options(4, client, entities, conversation));
          });
    });
    return request;
  }
  // Only type 3 is left here. Compose opens with whoever was found, even nobody.
  resolveLaunchEntities(client, people, [reply, client](int32_t code, std::vector<std::shared_ptr<void>> entities) {
    reply(code, options(3, client, entities));
  });
  return request;
}
