// A step that runs before the XMPP login (fetching a token, say) and then
// serves as the login's SASL handler. SignalAuthDone tells the client task
// to look again.
//
// Owned by the client until the login starts, then by the engine; signaling
// thread only.
#pragma once

#include <string>

#include "libdrellmobile/base/cryptstring.h"
#include "libdrellmobile/base/sigslot.h"
#include "libdrellmobile/base/socketaddress.h"
#include "libdrellmobile/xmpp/jid.h"
#include "libdrellmobile/xmpp/saslmechanism.h"

namespace vesk {

struct AuthChallenge {
  bool had_challenge = false;
  std::string url;
  std::string token;
};

class PreXmppAuth : public SaslHandler {
 public:
  sigslot::signal0<> SignalAuthDone;

  virtual void StartPreXmppAuth(const Jid& jid, const drell_base::SocketAddress& server,
                                const drell_base::CryptString& pass, const std::string& auth_mechanism,
                                const std::string& auth_token) = 0;
  virtual bool IsAuthDone() const = 0;
  virtual bool IsAuthorized() const = 0;
  virtual bool HadError() const = 0;
  virtual int GetError() const = 0;
  virtual AuthChallenge GetAuthChallenge() const = 0;
  virtual std::string GetAuthMechanism() const = 0;
  virtual std::string GetAuthToken() const = 0;
};

}  // namespace vesk
