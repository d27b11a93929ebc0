// Tells from the self info whether this account belongs to the social network.
// Thread context: none of its own.
#pragma once

class CPBClientGetSelfInfoResponse;

// True when the self entity's profile type is VexoUser, or else when the
// response's kavoraVexoUser flag is true. Reads through presence tests, so the
// response is not changed (reading an absent sub-message would create it).
bool KRMIsKavoraVexoUser(const CPBClientGetSelfInfoResponse& response);
