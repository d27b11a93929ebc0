#include "ProtocolBuffers/Schema/SelfInfoAdditions.h"

#include "ProtocolBuffers/Schema/CPBClient.rpb.h"

bool KRMIsKavoraVexoUser(const CPBClientGetSelfInfoResponse& response) {
  // The sub-message getters create absent sub-messages, so they are only
  // reached once the presence tests have passed; nothing is changed then.
  auto& r = const_cast<CPBClientGetSelfInfoResponse&>(response);
  if (r.hasSelfEntity() && r.selfEntity()->hasProperties() &&
      r.selfEntity()->properties()->type() == CPBClientEntityProperties_ProfileTypeVexoUser) {
    return true;
  }
  return r.kavoraVexoUser();
}
