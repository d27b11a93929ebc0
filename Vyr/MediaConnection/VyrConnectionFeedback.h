// What a local connection description says of the vendor's parts: its RTP
// header extensions ("#tfrc" at 6, "#session-seq" at 7 and, for audio,
// "#energy" at 8), its RTCP feedback ("abafb" and "albr" with the vendor's
// domain; "nack" and "ccm fir" on the H.264 formats of video), and which
// ABA feedback form a peer's description asks for.
//
// The domain is a setting made before the first description; the rest
// works on the caller's description (its owner's thread).
#pragma once

#include <cstdint>

#include "Vyr/Signaling/VyrConnection.h"

enum VyrAbaFeedbackForm {
  VYR_ABA_FEEDBACK_FORM_OLD = 0,
  VYR_ABA_FEEDBACK_FORM_ABAFB = 1,
  VYR_ABA_FEEDBACK_FORM_ALBR = 2,
};

// The "app" parameter of the vendor feedback entries.
void VyrConnectionSetFeedbackDomain(const char* domain);
const char* VyrConnectionGetFeedbackDomain();

// Nothing when the description does not want header extensions.
bool VyrConnectionAddExtensionHeaders(VyrConnection* description, VyrAllocator* allocator);
// AVPF descriptions only (others succeed at once).
bool VyrConnectionAddFeedbackMessages(VyrConnection* description, VyrAllocator* allocator);
// ABAFB when "abafb" comes first in the peer's feedback list, ALBR when
// "albr" does, ABAFB when neither is there.
int32_t VyrConnectionGetAbaFeedbackForm(const VyrConnection* peer);
