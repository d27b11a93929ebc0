// Diagnostic settings read once at launch, on the main queue, before the
// model root exists: which servers each service connects to (a server type
// per service) and the diagnostic logging categories 5 to 13, of which 9
// sets the base library's debug-log threshold and 11 switches the HTTP
// fetcher's request log. The kept values are then only read, from any
// thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace plat {
class UserDefaults;
}

inline constexpr const char* kKRMDorvanChatServerTypeKey = "DIAGNOSTICS_DORVAN_CHAT_SERVER_TYPE";
inline constexpr const char* kKRMDorvanTavloServerTypeKey = "DIAGNOSTICS_DORVAN_TAVLO_SERVER_TYPE";
inline constexpr const char* kKRMDorvanKVexoServerTypeKey = "DIAGNOSTICS_DORVAN_KVEXO_SERVER_TYPE";
inline constexpr const char* kKRMXmppServerTypeKey = "DIAGNOSTICS_XMPP_SERVER_TYPE";

// Updates categories 5 to 13 and applies 9 and 11.
void KRMUpdateDiagnosticsLoggingFromDefaults(const std::shared_ptr<plat::UserDefaults>& defaults);

// Each takes the value to use when the standard user defaults hold none,
// keeps the result, and writes it back so that the key exists after launch.
void KRMLoadDorvanChatServerType(int32_t defaultValue);
void KRMLoadDorvanTavloServerType(int32_t defaultValue);
void KRMLoadDorvanKVexoServerType(int32_t defaultValue);
void KRMLoadXmppServerType(int32_t defaultValue);

// The kept values; 0 before loading.
int32_t KRMDorvanChatServerType();
int32_t KRMDorvanTavloServerType();
int32_t KRMDorvanKVexoServerType();
int32_t KRMXmppServerType();

// The HTTP fetcher lives in a layer above this one, so its class-wide
// request-log switch is handed in by whoever links both (the application,
// before it loads its settings). Category 11 is passed to it; a switch
// installed after the update is told the last value at once.
void KRMSetHTTPFetchLoggingSwitch(std::function<void(bool enabled)> setLoggingEnabled);
