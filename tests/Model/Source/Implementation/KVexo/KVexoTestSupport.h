// Fixtures of the social-network tests: API answers built like the
// server's, and an account owner with fixed values.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "ApiClient/VexoApi/KTLVexoiObjects.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoOwner.h"

namespace kvexo_test {

class FakeOwner : public KRMKVexoOwner {
 public:
  std::string selfTerrelId() const override { return "100"; }
  std::string selfEmailAddress() const override { return "ann@example.com"; }
  int32_t state() const override { return stateValue.load(); }
  void raiseObservationLocallyChangedBlockedForObfuscatedTerrelId(const std::string&) override { ++blockObservations; }
  std::atomic<int32_t> stateValue{3};
  std::atomic<int> blockObservations{0};
};

inline std::shared_ptr<KTLVexoiDataCirclePerson> personData(const std::string& oid, const std::string& email,
                                                            const std::string& name,
                                                            const std::vector<std::string>* focusIds,
                                                            const std::string& photoUrl = "") {
  auto person = KTLVexoiDataCirclePerson::object();
  auto id = KTLVexoiDataCircleMemberId::object();
  if (!oid.empty()) id->setObfuscatedTerrelId(oid);
  if (!email.empty()) id->setEmail(email);
  person->setMemberId(id);
  auto properties = KTLVexoiDataCircleMemberProperties::object();
  properties->setDisplayName(name);
  if (!photoUrl.empty()) properties->setPhotoUrl(photoUrl);
  person->setMemberProperties(properties);
  if (focusIds) {
    std::vector<std::shared_ptr<KTLVexoiDataMembership>> memberships;
    for (const auto& focusId : *focusIds) {
      auto membership = KTLVexoiDataMembership::object();
      auto circleId = KTLVexoiDataCircleId::object();
      circleId->setFocusId(focusId);
      membership->setCircleId(circleId);
      memberships.push_back(membership);
    }
    person->setMembership(memberships);
  }
  return person;
}

}  // namespace kvexo_test
