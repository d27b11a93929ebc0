/*
 * Connects the call model to the rest of the client by handing the live parts factory two
 * functions, one that sets up the media engine and one that makes calls. A call needs a live XMPP
 * client and a source of persons, and the maker returns null if either is missing. The persons
 * come from the user client's syncer, wrapped in a small adapter so that the calls depend on the
 * KRMTavlosPersonsClient interface alone.
 */
#include "Model/Source/Implementation/Tavlos/KRMTavlosInstall.h"

#include <map>

#include "Common/Source/KRCAsyncQueues.h"
#include "Model/Source/Implementation/KRMLiveUserClientPartsFactory.h"
#include "Model/Source/Implementation/Persons/KRMPerson.h"
#include "Model/Source/Implementation/Persons/KRMPersonsSyncer.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlos.h"

namespace {

// Forwards each lookup to the syncer, which it shares ownership of. The syncer must not be null,
// and KRMTavlosPersonsClientForSyncer sees to that.
class KRMTavlosSyncerPersons : public KRMTavlosPersonsClient {
 public:
  explicit KRMTavlosSyncerPersons(std::shared_ptr<KRMPersonsSyncer> syncer) : syncer_(std::move(syncer)) {}

  std::shared_ptr<KRMPerson> selfPerson() const override {
    // Gives null when the syncer has no self person or has one of another type.
    return std::dynamic_pointer_cast<KRMPerson>(syncer_->selfPerson());
  }
  void personFromPersonId_partialIfNotFound_cacheOnlyLookup_completionHandler(const KRMPersonId& personId,
                                                                              bool partialIfNotFound,
                                                                              bool cacheOnlyLookup,
                                                                              PersonHandler handler) override {
    syncer_->personFromPersonId_partialIfNotFound_cacheOnlyLookup_completionHandler(personId, partialIfNotFound,
                                                                                   cacheOnlyLookup, std::move(handler));
  }
  void personsFromPersonIds_addPartialsIfNotFound_completionHandler(const std::vector<KRMPersonId>& personIds,
                                                                    bool addPartials,
                                                                    PersonsHandler handler) override {
    // The syncer takes a set, which loses order and repeats, so the original list is captured to
    // restore both. Asked for c, a, a, b with b not found, the handler gets c, a, a.
    const std::set<KRMPersonId> ids(personIds.begin(), personIds.end());
    syncer_->personsFromPersonIds_addPartialsIfNotFound_completionHandler(
        ids, addPartials, [personIds, handler](int32_t code, KRMPersonsSyncer::PersonsById persons) {
          // In the order asked, without the ones not found; on the callback queue.
          std::vector<std::shared_ptr<KRMPerson>> ordered;
          for (const auto& id : personIds) {
            auto it = persons.find(id);
            if (it != persons.end() && it->second) ordered.push_back(it->second);
          }
          KRCSharedAsyncQueues()->dispatchOnCallbackQueue([handler, code, ordered] { handler(code, ordered); });
        });
  }
  int32_t pstnPersonWithJid_displayName_outPerson(const std::string& jid, const std::string& displayName,
                                                  std::shared_ptr<KRMPerson>* outPerson) override {
    return syncer_->pstnPersonWithJid_displayName_outPerson(jid, displayName, outPerson);
  }

 private:
  std::shared_ptr<KRMPersonsSyncer> syncer_;
};

}  // namespace

std::shared_ptr<KRMTavlosPersonsClient> KRMTavlosPersonsClientForSyncer(const std::shared_ptr<KRMPersonsSyncer>& syncer) {
  // Null in, null out, so the call maker below can test for a missing syncer by testing the
  // client.
  return syncer ? std::make_shared<KRMTavlosSyncerPersons>(syncer) : nullptr;
}

void KRMTavlosSetUpPartsFactory(KRMLiveUserClientPartsFactory& factory) {
  factory.setMediaEngineInitializer([] { KRMTavlos::initializeMediaEngine(); });
  factory.setTavloMaker([](const std::shared_ptr<KRMUserClient>& userClient, const std::string& tavloId,
                           const std::string& nickId, int32_t ringMode,
                           bool isVideoEnabled) -> std::shared_ptr<KRMTavloProtocol> {
    // The user client must not be null. Its connection may be, and then no call is made.
    auto connection = userClient->xmppConnection();
    auto xmpp = connection ? connection->xmppClient() : nullptr;
    auto persons = KRMTavlosPersonsClientForSyncer(KRMLiveUserClientPartsFactory::personsSyncerOfUserClient(userClient));
    if (!xmpp || !persons) return nullptr;
    // The room's JID is looked up when joining.
    return KRMTavlos::initWithUserClient_xmppClient_personsClient_conversationsClient_tavloId_tavloJid_nickId_ringMode_isVideoEnabled(
        userClient, xmpp, persons, userClient->conversationsClient(), tavloId, "", nickId, ringMode, isVideoEnabled);
  });
}
