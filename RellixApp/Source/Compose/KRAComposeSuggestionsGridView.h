// The suggestions grid of the compose page: the people the user most
// likely writes to, as avatar tiles in rows of equal tiles separated by
// 1-point lines, the grid's outer corners rounded. A tap flips the tile's
// selection at once and tells the delegate, whose table then gives the
// grid the new selected entities. The grid sits in a table cell of its own.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Framework/Source/Photos/KRFAvatarView.h"
#include "Model/Source/Implementation/Conversations/KRMConversationEntities.h"
#include "Model/Source/Implementation/Persons/KRMPerson.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/TableViewCell.h"

// Whether two pointers hold the same object, whatever base each is cast
// to (a person as an entity points at another subobject): both are taken
// to their whole object.
template <class A, class B>
bool KRAIsSameObject(const std::shared_ptr<A>& a, const std::shared_ptr<B>& b) {
  return a && b && dynamic_cast<const void*>(a.get()) == dynamic_cast<const void*>(b.get());
}

// Which corners of a tile are rounded (the grid's outer ones).
enum : uint32_t {
  KRACornerTopLeft = 1,
  KRACornerTopRight = 2,
  KRACornerBottomLeft = 4,
  KRACornerBottomRight = 8,
};

class KRAComposeSuggestionView : public plat::View {
 public:
  static std::shared_ptr<KRAComposeSuggestionView> initWithPerson(const std::shared_ptr<KRMPerson>& person);
  static plat::Size suggestedSize();

  const std::shared_ptr<KRMPerson>& person() const { return person_; }
  const std::shared_ptr<KRFAvatarView>& avatarView() const { return avatarView_; }
  const std::shared_ptr<plat::Label>& nameView() const { return nameView_; }
  const std::shared_ptr<plat::ImageView>& checkmarkView() const { return avatarCheckmarkView_; }
  bool isSelected() const { return isSelected_; }
  void setIsSelected(bool selected);
  uint32_t roundedCorners() const { return roundedCorners_; }
  // Radius 2 on the given corners; 0 clears the rounding.
  void setRoundedCorners(uint32_t corners);
  void layoutSubviews() override;

 protected:
  KRAComposeSuggestionView() = default;
  friend class plat::View;

 private:
  std::shared_ptr<KRFAvatarView> avatarView_;
  std::shared_ptr<plat::ImageView> avatarCheckmarkView_;
  std::shared_ptr<KRMPerson> person_;
  std::shared_ptr<plat::Label> nameView_;
  bool isSelected_ = false;
  uint32_t roundedCorners_ = 0;
};

class KRAComposeSuggestionsGridView;

class KRAComposeSuggestionsGridViewDelegate {
 public:
  virtual ~KRAComposeSuggestionsGridViewDelegate() = default;
  virtual void suggestionsGridView_didSelectEntity(KRAComposeSuggestionsGridView& grid, const KRMEntityRef& entity) = 0;
};

class KRAComposeSuggestionsGridView : public plat::View {
 public:
  static std::shared_ptr<KRAComposeSuggestionsGridView> initWithFrame(plat::Rect frame);

  std::shared_ptr<KRAComposeSuggestionsGridViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::weak_ptr<KRAComposeSuggestionsGridViewDelegate>& delegate) { delegate_ = delegate; }
  const std::vector<std::shared_ptr<KRMPerson>>& persons() const { return persons_; }
  uint32_t maxRows() const { return maxRows_; }
  // Only stored (at least 1); the table lays the grid out again.
  void setMaxRows(uint32_t rows) { maxRows_ = rows < 1 ? 1 : rows; }
  uint32_t maxColumns() const;
  float suggestedHeight() const;

  // True when the persons changed (and the tiles were made again).
  bool updateWithPersons(const std::vector<std::shared_ptr<KRMPerson>>& persons);
  void updateSelectedEntities(const std::vector<KRMEntityRef>& entities);
  void updateSuggestionViews();
  void handleUserTap(const std::shared_ptr<KRAComposeSuggestionView>& tile);
  std::vector<std::shared_ptr<KRAComposeSuggestionView>> tiles() const;
  void layoutSubviews() override;

 protected:
  KRAComposeSuggestionsGridView() = default;
  friend class plat::View;

 private:
  std::weak_ptr<KRAComposeSuggestionsGridViewDelegate> delegate_;
  std::vector<std::shared_ptr<KRMPerson>> persons_;
  uint32_t maxRows_ = 1;
  std::vector<KRMEntityRef> selectedEntities_;
};

class KRAComposeSuggestionsTableCellView : public plat::TableViewCell {
 public:
  static std::shared_ptr<KRAComposeSuggestionsTableCellView> initWithSuggestionsGridView(
      const std::shared_ptr<KRAComposeSuggestionsGridView>& grid);
  const std::shared_ptr<KRAComposeSuggestionsGridView>& suggestionsGridView() const { return suggestionsGridView_; }
  plat::Size sizeThatFits(plat::Size size) const override;
  void layoutSubviews() override;

 protected:
  KRAComposeSuggestionsTableCellView() = default;
  friend class plat::View;

 private:
  std::shared_ptr<KRAComposeSuggestionsGridView> suggestionsGridView_;
};
