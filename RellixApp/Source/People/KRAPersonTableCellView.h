// A row of the people lists for a chat person or a social-network person:
// avatar, name and, below it, "blocked" or the user's circles (each its
// mark and name) that hold the person (the name alone, centred, when neither). The right
// end holds the accessory an accessory provider chooses.
//
// Main queue only. A row reused for another person cancels its lookups;
// a late answer for the previous person never reaches it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Common/Source/KRCAsyncRequest.h"
#include "Framework/Source/Photos/KRFAvatarView.h"
#include "Platform/UI/Label.h"
#include "RellixApp/Source/People/KRACirclesListView.h"
#include "RellixApp/Source/People/KRAEntityTableCellView.h"
#include "RellixApp/Source/People/KRAPeopleEntity.h"

// What a person row shows below the name.
struct KRAPersonRowContent {
  std::string subtitle;  // "blocked" or the circles' names, empty for neither
  bool isBlocked = false;
  std::vector<std::string> circleNames;
  std::vector<std::shared_ptr<KRMKVexoCircle>> circles;
  // A blocked person shows the blocked mark and no circles; otherwise the
  // circles known (none while unknown).
  static KRAPersonRowContent contentForBlocked_circles(
      bool isBlocked, const std::optional<std::vector<std::shared_ptr<KRMKVexoCircle>>>& circles);
};

class KRAPersonTableCellView : public KRAEntityTableCellView {
 public:
  static constexpr const char* kReuseIdentifier = "KRAPersonTableCellView";
  static float fixedHeight() { return 50; }
  static std::shared_ptr<KRAPersonTableCellView> initWithReuseIdentifier(const std::string& reuseIdentifier);
  ~KRAPersonTableCellView() override;

  KRAPeopleEntity entity() const override { return entity_; }
  void setEntity(const KRAPeopleEntity& entity) override;
  void setShouldShowPresence(bool show) { avatarView_->setShouldShowPresence(show); }
  bool isBlocked() const { return content_.isBlocked; }
  const KRAPersonRowContent& content() const { return content_; }
  const std::shared_ptr<plat::Label>& nameLabel() const { return nameLabel_; }
  // The blocked mark; the circles show in the circles list.
  const std::shared_ptr<plat::Label>& blockedLabel() const { return blockedLabel_; }
  const std::shared_ptr<KRACirclesListView>& circlesListView() const { return circlesListView_; }
  const std::shared_ptr<KRCAsyncRequest>& asyncQueryRequest() const { return asyncQueryRequest_; }
  void clearQueryRequest();
  void layoutSubviews() override;

 protected:
  KRAPersonTableCellView() = default;
  friend class plat::View;

 private:
  void updatePersonData();
  void showCirclesOfVexoPerson(const std::shared_ptr<KRMKVexoPerson>& vexoPerson);
  void applyContent(const KRAPersonRowContent& content);

  KRAPeopleEntity entity_;
  std::shared_ptr<KRFAvatarView> avatarView_;
  std::shared_ptr<plat::Label> nameLabel_;
  std::shared_ptr<plat::Label> blockedLabel_;
  std::shared_ptr<KRACirclesListView> circlesListView_;
  std::shared_ptr<KRCAsyncRequest> asyncQueryRequest_;
  uint64_t lookupGeneration_ = 0;
  KRAPersonRowContent content_;
};
