// The client version record every request to the maker's front ends
// carries: the same fields for the chat and the call API.
#pragma once

#include <memory>

class CPBClientClientVersion;
class KRMUserAccount;

std::shared_ptr<CPBClientClientVersion> KRMDorvanClientVersionForAccount(KRMUserAccount& account);
