// What the call tests against real peers and the call benchmark share:
// prosody with the stand-ins' token check and the call-room component, the
// account's XMPP settings pointed at it, an account signing in with a
// stand-in token, the synthetic sound device and loopback-only media.
//
// Main queue (the test's thread).
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "Model/Source/Implementation/Tavlos/KRMTavlos.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlosMediaSide.h"
#include "Model/Source/Implementation/Xmpp/KRMXmppClient.h"
#include "Platform/Audio/AudioSession.h"
#include "Platform/Audio/SyntheticAudioDevice.h"
#include "tests/Support/XmppPeers.h"

namespace tavlos_test {

inline constexpr char kRooms[] = "rooms.rellix.test";

// The XMPP client's owner: it only notes the connection.
class ConnectedOwner : public KRMXmppClientOwner {
 public:
  void didConnect() override { connected = true; }
  std::atomic<bool> connected{false};
};

// An account that signs in with a token the stand-ins issued.
class TokenAccount : public KRMNetworkApiDelegate {
 public:
  TokenAccount(std::string email, std::string token, std::string resourcePrefix)
      : email_(std::move(email)), token_(std::move(token)), resourcePrefix_(std::move(resourcePrefix)) {}
  std::string refreshToken() override { return "refresh-1"; }
  void fetchAccessTokenWithCompletionHandler(AccessTokenHandler handler) override { handler(token_, plat::Error()); }
  std::string emailAddress() override { return email_; }
  std::string resourcePrefix() override { return resourcePrefix_; }
  void invalidateAuthenticationWithRefreshToken(const std::string&) override {}

 private:
  std::string email_, token_, resourcePrefix_;
};

// The sound device of every call made while this lives: synthetic, 48 kHz
// mono in 10 ms periods.
class SyntheticSound {
 public:
  SyntheticSound() {
    plat::AudioSession::sharedInstance().setDeviceFactory(
        [](const plat::AudioPort&, const plat::AudioPort&) -> std::unique_ptr<plat::AudioDevice> {
          plat::SyntheticAudioDevice::Options o;
          o.format.sampleRateHz = 48000;
          o.format.channels = 1;
          o.format.periodFrames = 480;
          return std::make_unique<plat::SyntheticAudioDevice>(o);
        });
  }
  ~SyntheticSound() { plat::AudioSession::sharedInstance().setDeviceFactory(nullptr); }
  SyntheticSound(const SyntheticSound&) = delete;
  SyntheticSound& operator=(const SyntheticSound&) = delete;
};

// Media candidates on loopback only (no STUN server), and the media engine
// made. After the XMPP TLS set-up, which the media keys use too.
inline void startLoopbackMedia() {
  KRMTavlosMediaSettings media;
  media.stunServerHost = "";
  KRMTavlosSetMediaSettings(media);
  KRMTavlos::initializeMediaEngine();
}

// The stand-ins and prosody with the rooms' domain; the model's XMPP
// settings point at prosody, trusting its test CA.
struct CallServers {
  // False, with what did not start in `error`.
  bool start(std::string* error) {
    if (!standins.ok()) {
      *error = "the stand-ins did not start";
      return false;
    }
    rellix::test::ProsodyOptions options = standins.prosodyOptions();
    options.roomComponentDomain = kRooms;
    if (!prosody.Start(options, error)) return false;
    KRMXmppSettings settings;
    settings.productionChatHost = "127.0.0.1";
    settings.betaChatHost = "127.0.0.1";
    settings.chatPort = prosody.clientPort();
    settings.trustedCAFile = prosody.caFile();
    settings.roomLookupServiceJid = kRooms;
    KRMXmppSetSettings(settings);
    KRMXmppInitializeSSL();
    return true;
  }
  // (Re)starts the call-room component with these arguments; false when it
  // did not come up.
  bool startRooms(const std::vector<std::string>& arguments = {}) {
    rooms.reset();
    rooms = std::make_unique<vesk::test::RoomComponent>(prosody, kRooms, arguments);
    return rooms->ready();
  }
  // A new XMPP client of `email`, signing in with a stand-in token.
  std::shared_ptr<KRMXmppClient> signIn(const std::shared_ptr<KRMXmppClientOwner>& owner, const std::string& email,
                                        const std::string& name, const std::string& resourcePrefix,
                                        std::string* outToken = nullptr) {
    const std::string token = standins.AccountWithToken(email, name);
    if (outToken) *outToken = token;
    auto client = KRMXmppClientCreate(owner, std::make_shared<TokenAccount>(email, token, resourcePrefix));
    client->signIn();
    return client;
  }

  vesk::test::Standins standins;
  rellix::test::ProsodyServer prosody;
  std::unique_ptr<vesk::test::RoomComponent> rooms;
};

}  // namespace tavlos_test
