// Payload-type assignment for the formats a media connection receives: each
// local format takes the payload type of the peer's equal format (an RTX
// format the type of the peer's RTX entry for the format it repairs), else
// its static type, else the lowest free dynamic type of 96..127; the
// references between formats follow. A peer that leaves no free dynamic
// type for a format is refused rather than given a duplicate or none.
//
// No state: the caller's thread.
#pragma once

#include <cstdint>

#include "Vyr/Signaling/VyrConnection.h"

constexpr int32_t VYR_FIRST_DYNAMIC_PAYLOAD_TYPE = 96;
constexpr int32_t VYR_LAST_DYNAMIC_PAYLOAD_TYPE = 127;
constexpr int32_t VYR_UNASSIGNED_PAYLOAD_TYPE = 255;

// The SDK's static payload type for an encoding name and clock rate, or -1.
int32_t VyrMediaGetStaticPayloadType(const VyrString& name, int32_t clockRate);
// Fills `assigned` (constructed empty by the caller) from `local` against
// `peer`; false (with `assigned` left empty) when the dynamic types run
// out or memory fails.
bool VyrMediaAssignPayloadTypes(const VyrVector<VyrMedia>& local, const VyrVector<VyrMedia>& peer,
                                VyrVector<VyrMedia>* assigned);
