/*
 * Builds the whole view tree once in viewWithActions, fills it from the model in
 * updateWithModel_buttonLook, and gives it its places in layoutSubviews. An update sets texts and
 * hidden flags but no frames, and ends by asking for a layout, because heights follow from those
 * texts and flags. The first update that finds the profile answered swaps the spinner for the
 * cards; later ones keep the cards and refresh the rest. Each card lives in two lists with
 * matching indexes, its view and its rows, and the layout relies on the order in which
 * rebuildCards filled them.
 */
#include "RellixApp/Source/People/KRAProfileView.h"

#include <algorithm>

#include "Common/Source/KRCImageUtilities.h"
#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"

namespace {
constexpr int32_t kCoverImageId = 73;
constexpr float kCoverHeight = 70;
constexpr float kAvatarSide = 70;
// The avatar runs from 30 to 100 while the cover ends at 70, so its lower 30 hang over the white
// header.
constexpr float kAvatarTop = 30;
constexpr float kCardGap = 8;
constexpr float kCardInset = 8;
constexpr float kCardStripHeight = 3;
constexpr float kBottomBarHeight = 55;
constexpr float kButtonCornerRadius = 4;
constexpr int32_t kCircleAvatarStyle = 2;
constexpr int32_t kStartChatIconId = 56;
constexpr int32_t kStartVideoCallIconId = 36;

// The clear background lets the white of the header or card show behind the text. Frames stay
// empty here, since layoutSubviews sets them.
std::shared_ptr<plat::Label> label(KRAFontRole font, plat::Color colour, bool centred) {
  auto l = plat::Label::labelWithFrame(plat::Rect{});
  l->setFont(KRAFonts::fontForRole(font));
  l->setTextColor(colour);
  l->setBackgroundColor(plat::Color{0, 0, 0, 0});
  if (centred) l->setTextAlignment(plat::TextAlignment::Center);
  return l;
}

// A failed load borrows the story colour. The switch has no default case, so a compiler can warn
// when a new kind is left out; the last return serves a value outside the enum.
KRAColorRole stripColourForCard(KRAProfileCard::Kind kind) {
  switch (kind) {
    case KRAProfileCard::Kind::Work: return KRAColorRole::kraProfileWorkCardHeader;
    case KRAProfileCard::Kind::BasicInformation: return KRAColorRole::kraProfileBasicInformationCardHeader;
    case KRAProfileCard::Kind::Education: return KRAColorRole::kraProfileEducationCardHeader;
    case KRAProfileCard::Kind::Story:
    case KRAProfileCard::Kind::LoadFailed: return KRAColorRole::kraProfileStoryCardHeader;
  }
  return KRAColorRole::kraProfileStoryCardHeader;
}

const plat::Color kDarkGrey{1.0f / 3, 1.0f / 3, 1.0f / 3, 1};
const plat::Color kGrey{0.5f, 0.5f, 0.5f, 1};
const plat::Color kLightGrey{2.0f / 3, 2.0f / 3, 2.0f / 3, 1};
}  // namespace

std::shared_ptr<KRAProfileView> KRAProfileView::viewWithActions(Actions actions) {
  auto view = make<KRAProfileView>(plat::Rect{});
  view->setBackgroundColor(KRAColorForRole(KRAColorRole::kraProfileCardsBackground));
  view->scrollView_ = plat::ScrollView::scrollViewWithFrame(plat::Rect{});
  view->headerView_ = plat::View::make<plat::View>(plat::Rect{});
  view->headerView_->setBackgroundColor(plat::Color{1, 1, 1, 1});
  view->coverImageView_ = plat::ImageView::imageViewWithImage(KRAImages::imageForId(kCoverImageId));
  view->coverImageView_->setClipsToBounds(true);
  view->avatarView_ = KRFAvatarView::avatarViewWithFrame(plat::RectMake(0, 0, kAvatarSide, kAvatarSide));
  view->avatarView_->setAvatarStyle(kCircleAvatarStyle);
  view->avatarView_->setBackgroundColor(plat::Color{1, 1, 1, 1});
  view->nameLabel_ = label(KRAFontRole::kraProfileHeaderName, plat::Color{0, 0, 0, 1}, true);
  // layoutSubviews and the subview list below index entries 0 and 1 directly, so there must be at
  // least two of these labels.
  for (int i = 0; i < 2; ++i) view->subtextLabels_.push_back(label(KRAFontRole::kraProfileHeaderSubtitle, kGrey, true));
  view->addToCirclesButton_ = KRAAddToCirclesButton::initWithFrame(plat::Rect{});
  // Only this one callback is copied into the block, not the view, so the button does not keep its
  // own parent alive. An empty callback is allowed and makes the tap do nothing.
  auto addToCircles = actions.addToCircles;
  view->addToCirclesButton_->setActionBlock([addToCircles](KRFViewButton&) {
    if (addToCircles) addToCircles();
  });
  // The order matters: cover and avatar overlap between 30 and 70, and a later subview is drawn
  // over an earlier one.
  for (const auto& sub : std::vector<std::shared_ptr<plat::View>>{view->coverImageView_, view->avatarView_, view->nameLabel_,
                                                                  view->subtextLabels_[0], view->subtextLabels_[1],
                                                                  view->addToCirclesButton_})
    view->headerView_->addSubview(sub);
  view->activityIndicatorView_ = plat::ActivityIndicatorView::activityIndicatorViewWithStyle(plat::ActivityIndicatorViewStyle::Gray);
  view->activityIndicatorView_->startAnimating();
  view->scrollView_->addSubview(view->headerView_);
  view->scrollView_->addSubview(view->activityIndicatorView_);
  view->bottomBar_ = plat::View::make<plat::View>(plat::Rect{});
  // The compose page's bar: chat and video call icons on two halves of the
  // bars' grey under a hairline (on black it read as a hole in the page).
  view->bottomBar_->setBackgroundColor(KRAColorForRole(KRAColorRole::kraNavigationBar));
  // Starts with no width and grows with the bar through its autoresizing mask; layoutSubviews
  // never touches it.
  auto hairline = plat::View::viewWithFrame(plat::RectMake(0, 0, 0, 1));
  hairline->setBackgroundColor(plat::colorFromRGB(0xc8c8c8));
  hairline->setAutoresizingMask(plat::kAutoresizingFlexibleWidth);
  view->bottomBar_->addSubview(hairline);
  // The outer lambda takes the view by reference, which holds because it is called only inside
  // this function. The handler outlives it, so that one copies the action. The same name goes to
  // the event registration and to the handler, and the two must stay equal.
  auto button = [&view](int32_t icon, int32_t highlighted, std::function<void()> action, const char* name) {
    auto b = plat::Button::buttonWithType(plat::ButtonType::Custom);
    b->setImage_forState(KRAImages::imageForIconId(icon), plat::kControlStateNormal);
    b->setImage_forState(KRAImages::imageForIconId(highlighted), plat::kControlStateHighlighted);
    b->addTarget_action_forControlEvents(nullptr, name, plat::kControlEventTouchUpInside);
    b->setActionHandler(name, [action](const std::shared_ptr<plat::Responder>&) {
      if (action) action();
    });
    view->bottomBar_->addSubview(b);
    return b;
  };
  // The highlighted picture has the id after the normal one: 56 and 57 for chat, 36 and 37 for
  // video.
  view->startChatButton_ = button(kStartChatIconId, kStartChatIconId + 1, actions.startChat, "didSelectStartChat");
  view->startVideoCallButton_ =
      button(kStartVideoCallIconId, kStartVideoCallIconId + 1, actions.startVideoCall, "didSelectStartVideoCall");
  // Hidden until an update says otherwise; while hidden, the layout gives the bar no height.
  view->bottomBar_->setHidden(true);
  view->addSubview(view->scrollView_);
  view->addSubview(view->bottomBar_);
  return view;
}

// May be called any number of times. A person wins over a social-network person for the avatar,
// and with neither the avatar stays as it was.
void KRAProfileView::updateWithModel_buttonLook(const KRAProfileModel& model, const KRAAddToCirclesButtonLook& look) {
  if (model.person())
    avatarView_->setPerson_withAvatarType(model.person(), 0);
  else if (model.vexoPerson())
    avatarView_->setAvatar_withAvatarType(model.vexoPerson()->avatar(), 0);
  nameLabel_->setText(model.displayName());
  // Any state but Pending counts as an answer. hasCards_ lets the block below run once in the
  // view's life, so the cards and the header lines come from the first answer.
  const bool answered = model.profileState() != KRAProfileModel::ProfileState::Pending;
  if (answered && !hasCards_) {
    hasCards_ = true;
    activityIndicatorView_->stopAnimating();
    activityIndicatorView_->setHidden(true);
    const auto content = KRAProfileContent::contentForProfile(model.profile());
    // Labels without a line are emptied, which gives them no height in the layout; lines beyond
    // the two labels are not shown.
    for (size_t i = 0; i < subtextLabels_.size(); ++i)
      subtextLabels_[i]->setText(i < content.headerLines.size() ? content.headerLines[i] : std::string());
    rebuildCards(content);
  }
  // Either sign of the user's own page hides the button: the flag in the profile, which can be
  // absent, or the model's own check. For others it still waits until the look has content.
  showsAddToCircles_ = !(model.profile() && model.profile()->isSelfProfile()) && !model.isSelf();
  addToCirclesButton_->setHidden(!showsAddToCircles_ || !look.hasContent);
  addToCirclesButton_->displayLook(look);
  bottomBar_->setHidden(!model.hasBottomBar());
  setNeedsLayout();
}

// Old cards must leave the scroll view before the lists are cleared, as it would otherwise go on
// showing views that are no longer laid out.
void KRAProfileView::rebuildCards(const KRAProfileContent& content) {
  for (const auto& card : cardViews_) card->removeFromSuperview();
  cardViews_.clear();
  cardRows_.clear();
  for (const auto& card : content.cards) {
    auto cardView = plat::View::make<plat::View>(plat::Rect{});
    cardView->setBackgroundColor(plat::Color{1, 1, 1, 1});
    cardView->layer()->setCornerRadius(3);
    std::vector<std::shared_ptr<plat::View>> rows;
    auto strip = plat::View::make<plat::View>(plat::Rect{});
    strip->setBackgroundColor(KRAColorForRole(stripColourForCard(card.kind)));
    // The strip must stay the first row: layoutSubviews knows it only by that position.
    rows.push_back(strip);
    auto title = label(KRAFontRole::kraProfileCardTitle, kDarkGrey, false);
    title->setText(card.title);
    rows.push_back(title);
    for (const auto& row : card.rows) {
      // A separator is a plain view, not a label. That difference is how the layout gives it a
      // height of 1 and how cardTexts passes over it.
      if (row.kind == KRAProfileCardRow::Kind::Separator) {
        auto line = plat::View::make<plat::View>(plat::Rect{});
        line->setBackgroundColor(kLightGrey);
        rows.push_back(line);
        continue;
      }
      auto text = row.kind == KRAProfileCardRow::Kind::Subtitle
                      ? label(KRAFontRole::kraProfileCardSubtitle, plat::Color{0, 0, 0, 1}, false)
                      : label(KRAFontRole::kraProfileCardBody, kDarkGrey, false);
      // Zero means no limit on lines, so long text wraps and the layout measures its full height.
      text->setNumberOfLines(0);
      text->setText(row.text);
      rows.push_back(text);
    }
    for (const auto& r : rows) cardView->addSubview(r);
    scrollView_->addSubview(cardView);
    cardViews_.push_back(cardView);
    cardRows_.push_back(rows);
  }
}

// Finds the texts by type: strips and separators are not labels and drop out.
std::vector<std::string> KRAProfileView::cardTexts() const {
  std::vector<std::string> texts;
  for (const auto& rows : cardRows_) {
    for (const auto& row : rows) {
      if (auto l = std::dynamic_pointer_cast<plat::Label>(row)) texts.push_back(l->text());
    }
  }
  return texts;
}

// Works downwards with y as the running bottom edge. The texts start at 30 + 70 + 3 = 103; with a
// name 20 high, no subtexts and no button, y goes 123, 128, 136, and the header is 136 high.
void KRAProfileView::layoutSubviews() {
  plat::View::layoutSubviews();
  const plat::Rect b = bounds();
  const float barHeight = bottomBar_->isHidden() ? 0 : kBottomBarHeight;
  scrollView_->setFrame(plat::RectMake(0, 0, b.size.width, b.size.height - barHeight));
  bottomBar_->setFrame(plat::RectMake(0, b.size.height - barHeight, b.size.width, barHeight));
  const float half = b.size.width / 2;
  startChatButton_->setFrame(plat::RectMake(0, 0, half, barHeight));
  startVideoCallButton_->setFrame(plat::RectMake(half, 0, half, barHeight));

  // The header: cover, avatar over it, name, two lines, the button.
  const float width = b.size.width;
  coverImageView_->setFrame(plat::RectMake(0, 0, width, kCoverHeight));
  avatarView_->setFrame(plat::RectMake((width - kAvatarSide) / 2, kAvatarTop, kAvatarSide, kAvatarSide));
  float y = kAvatarTop + kAvatarSide + 3;
  for (const auto& l : std::vector<std::shared_ptr<plat::Label>>{nameLabel_, subtextLabels_[0], subtextLabels_[1]}) {
    const float h = l->text().empty() ? 0 : l->sizeThatFits(plat::Size{width, 0}).height;
    l->setFrame(plat::RectMake(0, y, width, h));
    y += h;
  }
  y += 5;
  if (!addToCirclesButton_->isHidden()) {
    const plat::Size button = addToCirclesButton_->sizeThatFits(plat::Size{width, 0});
    addToCirclesButton_->setFrame(plat::RectMake((width - button.width) / 2, y, button.width, button.height));
    y += button.height;
  }
  y += 8;
  headerView_->setFrame(plat::RectMake(0, 0, width, y));

  // The cards below, or the spinner until the profile answered.
  y += 3;
  activityIndicatorView_->sizeToFit();
  const plat::Size spinner = activityIndicatorView_->bounds().size;
  activityIndicatorView_->setFrame(plat::RectMake((width - spinner.width) / 2, y + 50, spinner.width, spinner.height));
  // At a width of 320 a card is 304 wide and its texts 288. The clamp keeps the card from a
  // negative width when the view is narrower than 16, as before its first sizing.
  const float cardWidth = std::max(0.0f, width - 2 * kCardGap);
  for (size_t i = 0; i < cardViews_.size(); ++i) {
    y += kCardGap;
    float inner = 0;
    // inner is the height used inside this card. With a title 20 high and one text 30 high: strip
    // to 3, title from 11 to 31, text from 39 to 69, and the closing gap makes the card 77.
    for (const auto& row : cardRows_[i]) {
      float h = 0, top = 0;
      if (row == cardRows_[i].front()) {
        h = kCardStripHeight;
      } else if (auto l = std::dynamic_pointer_cast<plat::Label>(row)) {
        h = l->sizeThatFits(plat::Size{cardWidth - 2 * kCardInset, 0}).height;
        top = kCardGap;
      } else {
        h = 1;
        top = kCardGap;
      }
      inner += top;
      const float x = row == cardRows_[i].front() ? 0 : kCardInset;
      row->setFrame(plat::RectMake(x, inner, row == cardRows_[i].front() ? cardWidth : cardWidth - 2 * kCardInset, h));
      inner += h;
    }
    inner += kCardGap;
    cardViews_[i]->setFrame(plat::RectMake(kCardGap, y, cardWidth, inner));
    y += inner;
  }
  // Leaves a gap under the last card as well; without cards, y is still just below the header.
  if (!cardViews_.empty()) y += kCardGap;
  scrollView_->setContentSize(plat::Size{width, std::max(y, spinner.height + 100)});
}
