// Social-network people and circles for the people screens' tests, made
// without a syncer (their look-ups then answer failures), and a recorder of
// a table source's answers.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Framework/Source/Tables/KRFTableDataSource.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoCircle.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoPerson.h"
#include "ProtocolBuffers/Schema/Local.rpb.h"

namespace people_test {

// Derives the id from the name, so "Family" gets "f-Family". Two circles of the same name
// therefore share an id, and tests that need distinct circles must use distinct names.
inline std::shared_ptr<KRMKVexoCircle> circleNamed(const std::string& name, uint32_t type = 1) {
  return KRMKVexoCircle::initWithUserClient_vexoSyncer_focusId_displayName_circleType_circlePolicies({}, {}, "f-" + name,
                                                                                                   name, type, 0);
}

// Every person carries the same default member id and belongs to no circle, so only the name tells
// two of them apart.
inline std::shared_ptr<KRMKVexoPerson> vexoPersonNamed(const std::string& name) {
  return KRMKVexoPerson::initWithUserClient_avatarsClient_vexoSyncer_memberId_displayName_circleFocusIds_avatarUrlSuffix(
      {}, {}, {}, KRPBMemberId::message(), name, {}, "");
}

class SourceRecorder : public KRFTableDataSourceDelegate {
 public:
  struct Update {
    int32_t code;
    float offsetY;
    std::vector<KRFRowPair> pairs;
  };
  void tableDataSource_didUpdateDataWithResultCode_changeInContentOffset_changeInRowPairs(
      const std::shared_ptr<KRFTableDataSource>&, int32_t code, plat::Point change, const KRFRowPair* pairs) override {
    Update u{code, change.y, {}};
    // The row pairs come as an array ended by a pair with -1 on both sides, and a null pointer
    // means no pairs. A pair with -1 on one side only does not end the list: {-1, 3} is copied and
    // reading goes on.
    for (const KRFRowPair* p = pairs; p && !(p->oldRow == -1 && p->newRow == -1); ++p) u.pairs.push_back(*p);
    updates.push_back(u);
  }
  std::vector<Update> updates;
};

}  // namespace people_test
