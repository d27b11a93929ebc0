// Invitee ids compare and hash by the three ids (account, circle and chat
// id); the fallback name is only what to show until the person is known, so
// two invitations of the same person are one invitee whatever name each has.
// Thread context: none of its own (reads the messages, which belong to the
// caller's thread).
#pragma once

#include <cstdint>

class CPBClientInviteeId;

bool CPBClientInviteeIdIsEqual(const CPBClientInviteeId& a, const CPBClientInviteeId& b);
// The hash of the text "<terrelId>:<circleId>:<chatId>" (absent ids empty).
uint32_t CPBClientInviteeIdHash(const CPBClientInviteeId& inviteeId);
