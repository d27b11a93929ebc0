/*
 * Renumbers a copy of the local formats to agree with a peer. One round matches formats against
 * the peer's, a second gives the unmatched ones a static or free dynamic type, and a last one
 * rewrites the references between formats. The copy keeps the order of `local`, so index i means
 * the same format in both, and old numbers are looked up in `local` throughout.
 */
#include "Vyr/MediaConnection/VyrPayloadTypes.h"

#include <cstdio>
#include <cstdlib>

#include "Vyr/Utils/VyrLog.h"

namespace {

constexpr const char* kCat = "VyrMediaConnection";
constexpr const char* kAssociatedParameter = "apt";
constexpr int32_t kDynamicCount = VYR_LAST_DYNAMIC_PAYLOAD_TYPE - VYR_FIRST_DYNAMIC_PAYLOAD_TYPE + 1;

struct StaticType {
  const char* name;
  int32_t clockRate;
  int32_t payloadType;
};
// RFC 3551's static types of the formats the SDK knows.
constexpr StaticType kStaticTypes[] = {
    {"PCMU", 8000, 0},  {"GSM", 8000, 3},   {"G723", 8000, 4},  {"PCMA", 8000, 8},  {"G722", 8000, 9},
    {"L16", 44100, 11}, {"G728", 8000, 15}, {"G729", 8000, 18}, {"JPEG", 90000, 26}, {"H261", 90000, 31},
    {"MPV", 90000, 32}, {"H263", 90000, 34},
};

bool IsDynamic(int32_t pt) { return pt >= VYR_FIRST_DYNAMIC_PAYLOAD_TYPE && pt <= VYR_LAST_DYNAMIC_PAYLOAD_TYPE; }

// Maps 96 to bit 0 and 127 to bit 31, which just fills a uint32_t. Call it for dynamic types
// alone: other values would shift by a negative or too large count.
uint32_t Bit(int32_t pt) { return 1u << (pt - VYR_FIRST_DYNAMIC_PAYLOAD_TYPE); }

// The peer's format equal to `m`; an RTX format must repair the format that
// now carries `repairsNew` on the peer's side.
const VyrMedia* PeerEqual(const VyrMedia& m, const VyrVector<VyrMedia>& peer, int32_t repairsNew) {
  for (size_t i = 0; i < peer.size(); ++i) {
    if (!VyrMediaEqual(m, peer[i])) continue;
    // Two RTX entries can be equal in all but the format they repair, so the reference decides
    // between them.
    if (m.rtx && peer[i].associatedPayloadType != repairsNew) continue;
    return &peer[i];
  }
  return nullptr;
}

// The new type of the local format that had `oldType`, or -1.
int32_t NewTypeOf(const VyrVector<VyrMedia>& local, const VyrVector<VyrMedia>& assigned, int32_t oldType) {
  for (size_t i = 0; i < local.size(); ++i) {
    if (local[i].payloadType == oldType) return assigned[i].payloadType;
  }
  return -1;
}

// The reference exists twice, as a number and as the text of the "apt" parameter, and both must
// change together. False means the text could not be stored.
bool RewriteReference(VyrMedia* m, int32_t newAssociated) {
  m->associatedPayloadType = newAssociated;
  for (size_t i = 0; i < m->parameters.size(); ++i) {
    VyrNameValue& p = m->parameters[i];
    if (!VyrStringEqualText(p.name, kAssociatedParameter)) continue;
    char text[16];
    std::snprintf(text, sizeof(text), "%d", newAssociated);
    if (!VyrStringAssignText(&p.value, text)) return false;
  }
  return true;
}

}  // namespace

int32_t VyrMediaGetStaticPayloadType(const VyrString& name, int32_t clockRate) {
  for (const auto& s : kStaticTypes) {
    if (s.clockRate == clockRate && VyrStringEqualTextIgnoringCase(name, s.name)) return s.payloadType;
  }
  return -1;
}

bool VyrMediaAssignPayloadTypes(const VyrVector<VyrMedia>& local, const VyrVector<VyrMedia>& peer,
                                VyrVector<VyrMedia>* assigned) {
  if (!VyrVectorAssign(assigned, local)) return false;
  uint32_t used = 0;
  // Non-RTX formats first, so that an RTX format knows its partner's new type.
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < assigned->size(); ++i) {
      VyrMedia& m = (*assigned)[i];
      if (m.rtx != (pass == 1)) continue;
      // `m.associatedPayloadType` is still the old local number here, as references are rewritten
      // in the last loop; NewTypeOf turns it into the type the partner received in pass 0.
      const int32_t repairs = m.rtx ? NewTypeOf(local, *assigned, m.associatedPayloadType) : -1;
      const VyrMedia* equal = PeerEqual(m, peer, repairs);
      m.payloadType = equal ? equal->payloadType : VYR_UNASSIGNED_PAYLOAD_TYPE;
      if (equal && IsDynamic(equal->payloadType)) used |= Bit(equal->payloadType);
    }
  }
  for (size_t i = 0; i < assigned->size(); ++i) {
    VyrMedia& m = (*assigned)[i];
    if (m.payloadType != VYR_UNASSIGNED_PAYLOAD_TYPE) continue;
    const int32_t fixed = VyrMediaGetStaticPayloadType(m.name, m.clockRate);
    if (fixed >= 0) {
      m.payloadType = fixed;
      continue;
    }
    int32_t free = -1;
    // The lowest clear bit wins: with 96 and 98 taken from the peer, the next two formats without
    // a static type get 97 and 99.
    for (int32_t k = 0; k < kDynamicCount && free < 0; ++k) {
      if ((used & Bit(VYR_FIRST_DYNAMIC_PAYLOAD_TYPE + k)) == 0) free = VYR_FIRST_DYNAMIC_PAYLOAD_TYPE + k;
    }
    if (free < 0) {
      VyrLog(kCat, VYR_LOG_ERROR, "No dynamic payload type left for %s: more than %d dynamic formats",
             VyrStringGetText(m.name), kDynamicCount);
      VyrVectorDestruct(assigned);
      return false;
    }
    m.payloadType = free;
    used |= Bit(free);
  }
  // Runs last because partners may get their type in the loop above. If local type 100 became 96,
  // an RTX format that pointed at 100 now holds 96 and "apt" reads "96". A reference to no local
  // format stays as it was.
  for (size_t i = 0; i < assigned->size(); ++i) {
    VyrMedia& m = (*assigned)[i];
    if (local[i].associatedPayloadType == VYR_MEDIA_NO_PAYLOAD_TYPE) continue;
    const int32_t partner = NewTypeOf(local, *assigned, local[i].associatedPayloadType);
    if (partner >= 0 && !RewriteReference(&m, partner)) {
      VyrVectorDestruct(assigned);
      return false;
    }
  }
  return true;
}
