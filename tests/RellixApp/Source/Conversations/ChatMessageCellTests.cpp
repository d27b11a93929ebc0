// The chat message row: the bubble's geometry for the user's and others'
// messages, short and long texts, photos and the failed state; what a
// grouped run shows; the attribution line by send state; copying.
#include <gtest/gtest.h>

#include "Framework/Source/Resources/KRAStrings.h"
#include "Platform/Foundation/UTF16.h"
#include "Platform/UI/Pasteboard.h"
#include "RellixApp/Source/Conversations/KRAConversationEventChatMessageTableCellView.h"
#include "tests/RellixApp/Source/Conversations/ConversationFakes.h"

namespace {

using convtest::World;
using Cell = KRAConversationEventChatMessageTableCellView;

// Stands in for a cell's measurements with fixed numbers, so the geometry can be checked without
// fonts. A zero text or photo width means that part is not shown, which is what the empty size
// defaults rely on.
KRAChatBubbleLayoutInput input(bool self, plat::Size text, plat::Size photos = {}, float attribution = 40) {
  KRAChatBubbleLayoutInput in;
  in.bounds = plat::Rect{{0, 0}, {320, 80}};
  in.isSelf = self;
  in.isTextShown = text.width > 0;
  in.arePhotosShown = photos.width > 0;
  // The width is capped at what the layout offers, but the height stays as given, so a text of 500
  // offered 233 answers 233 by 60. The size is captured by value because the closure outlives this
  // call.
  in.textSize = [text](float width) { return plat::Size{std::min(text.width, width), text.height}; };
  in.photosSize = [photos](float) { return photos; };
  in.attributionWidth = [attribution](float) { return attribution; };
  in.failureIconSize = plat::Size{19, 19};
  in.attributionHeight = 12;
  return in;
}

TEST(ChatBubbleLayout, TheBubbleNarrowsToItsContentAndSitsOnTheSendersSide) {
  // The boundary is 320 - 36 - 20 = 264 wide: the widest text is 233.
  const struct {
    const char* what;
    KRAChatBubbleLayoutInput in;
    // Expected x is relative to the boundary, not to the row. Text and attribution need 31 points
    // around them, photos 27, and the widest need decides: for photos of 40 under an attribution
    // of 90, 40 + 27 = 67 loses to 90 + 31 = 121.
    float bubbleX, bubbleWidth;
  } cases[] = {
      {"others, short text", input(false, {100, 20}), 0, 131},
      {"others, attribution wider than the text", input(false, {30, 20}, {}, 80), 0, 111},
      {"the user, short text: right-aligned", input(true, {100, 20}), 264 - 131, 131},
      {"a long text keeps the whole width", input(false, {500, 60}), 0, 264},
      {"photos only: the photo width + 27", input(true, {}, {150, 100}), 264 - 177, 177},
      {"photos only, attribution wider", input(false, {}, {40, 40}, 90), 0, 121},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const KRAChatBubbleLayout out = KRAChatBubbleLayoutForInput(c.in);
    EXPECT_EQ(out.boundary.size.width, 264);
    EXPECT_FLOAT_EQ(out.bubble.origin.x, c.bubbleX);
    EXPECT_FLOAT_EQ(out.bubble.size.width, c.bubbleWidth);
    // The text starts 10 points in for the user and 17 for others; together these make the 27
    // points that surround a photo.
    EXPECT_EQ(out.text.origin.x, c.in.isSelf ? 10 : 17);
  }
}

TEST(ChatBubbleLayout, AvatarsPhotosAndTheFailureIconArePlacedBySender) {
  const auto others = KRAChatBubbleLayoutForInput(input(false, {100, 20}));
  EXPECT_EQ(others.avatar, (plat::Rect{{7, 0}, {36, 36}})) << "top left";
  const auto mine = KRAChatBubbleLayoutForInput(input(true, {100, 20}));
  // The 43 is the avatar's 36 plus a margin of 7, which puts its corner at (277, 37) in the 320 by
  // 80 row.
  EXPECT_EQ(mine.avatar, (plat::Rect{{320 - 43, 80 - 43}, {36, 36}})) << "bottom right";

  // The user's photos are right-aligned in the bubble, under the text.
  const auto photos = KRAChatBubbleLayoutForInput(input(true, {200, 20}, {100, 50}));
  // 10 points of top inset plus the text's height of 20. Without a text the photos start at the
  // inset itself, as the photos-only case below shows.
  EXPECT_EQ(photos.photos.origin.y, 30);
  // With a text of 200 the bubble is 231 wide, so 231 - 27 - 100 = 104 points are left over and
  // the photos start at 114.
  EXPECT_FLOAT_EQ(photos.photos.origin.x, 10 + (photos.bubble.size.width - 27 - 100));
  const auto photosOnly = KRAChatBubbleLayoutForInput(input(false, {}, {100, 50}));
  EXPECT_EQ(photosOnly.photos.origin, (plat::Point{17, 10}));

  // Failed: the left inset grows to the icon + 13 and the icon sits just
  // left of the shrunken bubble.
  auto failedIn = input(true, {100, 20});
  failedIn.isFailed = true;
  const auto failed = KRAChatBubbleLayoutForInput(failedIn);
  EXPECT_EQ(failed.boundary.origin.x, 19 + 13);
  // The failed inset of 32 replaces the usual 20 on the left while the 36 on the right stays, so
  // the boundary drops from 264 to 252.
  EXPECT_EQ(failed.boundary.size.width, 320 - 32 - 36);
  EXPECT_FLOAT_EQ(failed.failureIcon.origin.x, 7 + failed.shrink);
  // The bubble's x counts from the boundary, so the boundary's own x is added before comparing it
  // with the icon's right edge. The extra 1 tolerates a touch of up to a point.
  EXPECT_LT(failed.failureIcon.origin.x + 19, failed.boundary.origin.x + failed.bubble.origin.x + 1);

  // Arrival: the whole row starts 43 points off its side.
  auto arriving = input(true, {100, 20});
  arriving.isAvatarHidden = true;
  // From x = 277 the shift ends at 320, exactly past the right edge of the row.
  EXPECT_EQ(KRAChatBubbleLayoutForInput(arriving).avatar.origin.x, mine.avatar.origin.x + 43);
}

class ChatMessageCellTest : public ::testing::Test {
 protected:
  // Runs what the cells left on the main queue while the world is still alive; the fixture's
  // members are destroyed only after this.
  void TearDown() override { plat::MainLoop::drainMainQueue(); }
  World world;
};

TEST_F(ChatMessageCellTest, TheAttributionSaysTheSendStateAndAFailedRowIsSelectable) {
  const struct {
    int32_t state;
    bool bySelf;
    bool failed;
  } cases[] = {{1, true, true}, {102, true, false}, {101, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    // A new cell for each state, so an icon or selection style left by the previous case cannot
    // satisfy the checks.
    auto cell = Cell::init();
    cell->setFrame(plat::Rect{{0, 0}, {320, 80}});
    cell->setData_forConversation(world.event(KRMConversationEventTypeChat, c.bySelf ? world.me : world.alex, 5, c.state, "hi"),
                                  world.conversation);
    // State 1 is the failed one and 102 the retry; 101 has no words of its own and must leave the
    // line empty.
    const std::string expected =
        c.state == 1 ? KRAStrings::stringForId(KRAStringId::conversation_event_chat_message_attribution_failed_to_send)
        : c.state == 102 ? KRAStrings::stringForId(KRAStringId::conversation_event_chat_message_attribution_retrying)
                         : std::string();
    EXPECT_EQ(cell->attributionText(), expected);
    EXPECT_EQ(cell->failedToSendIcon()->isHidden(), !c.failed);
    EXPECT_EQ(cell->selectionStyle() != plat::TableViewCellSelectionStyle::None, c.failed);
  }
}

TEST_F(ChatMessageCellTest, ARunShowsItsLastEventAndCopiesItsText) {
  // The two events differ in state on purpose: only the last has failed, so a visible failure icon
  // can come from no other event of the run.
  auto first = world.event(KRMConversationEventTypeChat, world.me, 5, 101, "first line");
  auto last = world.event(KRMConversationEventTypeChat, world.me, 6, 1, "second line");
  auto run = std::make_shared<KRFConversationEventAggregation>();
  run->addEvent(first);
  run->addEvent(last);
  EXPECT_EQ(Cell::lastChatEventForData(run), last);
  auto cell = Cell::init();
  cell->setData_forConversation(run, world.conversation);
  EXPECT_EQ(cell->chatEvent(), last);
  EXPECT_FALSE(cell->failedToSendIcon()->isHidden()) << "the run's state is its last event's";
  ASSERT_TRUE(cell->canCopy());
  cell->copy();
  const auto copied = plat::Pasteboard::generalPasteboard()->string();
  ASSERT_TRUE(copied);
  // Both lines must be in the copy although the cell reports only the last event as its own. The
  // separator between them is left open.
  EXPECT_NE(copied->find("first line"), std::string::npos);
  EXPECT_NE(copied->find("second line"), std::string::npos);
}

TEST_F(ChatMessageCellTest, AMessageWithoutTextOffersNoCopy) {
  auto cell = Cell::init();
  cell->setData_forConversation(world.event(KRMConversationEventTypeChat, world.alex, 5, 101), world.conversation);
  EXPECT_TRUE(cell->messageLabel()->isHidden());
  EXPECT_FALSE(cell->canCopy());
  // The pasteboard is shared and may hold text from another test, so the change count, not the
  // content, shows that copy() wrote nothing.
  const int before = plat::Pasteboard::generalPasteboard()->changeCount();
  cell->copy();
  EXPECT_EQ(plat::Pasteboard::generalPasteboard()->changeCount(), before);
}

// The table reuses cells by class: one that showed a photo and is given a
// text message keeps no photo view of the old message, and one given a
// photo again shows only the new message's photos.
TEST_F(ChatMessageCellTest, AReusedCellKeepsNoPhotoOfTheMessageItShowedBefore) {
  auto cell = Cell::init();
  cell->setFrame(plat::Rect{{0, 0}, {320, 240}});
  // The order matters: each text-only step follows one with photos, and the two-photo step follows
  // an emptied strip, so both clearing and refilling are exercised on one cell.
  const struct {
    const char* what;
    std::vector<std::pair<int32_t, int32_t>> photos;
  } steps[] = {{"a photo", {{400, 300}}}, {"text only", {}}, {"two photos", {{300, 400}, {640, 480}}}, {"text only", {}}};
  int64_t second = 5;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    // The increment comes first, so the messages fall at seconds 6, 7, 8 and 9 and each is a later
    // event than the one it replaces.
    cell->setData_forConversation(world.eventAt(KRMConversationEventTypeChat, world.me, World::kBase + ++second * World::kSecond,
                                                101, "words", step.photos),
                                  world.conversation);
    cell->layoutIfNeeded();
    EXPECT_EQ(cell->photoFilmstrip()->isHidden(), step.photos.empty());
    // Counts the views themselves; a stale view could remain even when the attachment list checked
    // next is already right.
    EXPECT_EQ(cell->photoFilmstrip()->subviews().size(), step.photos.size()) << "photo views";
    EXPECT_EQ(cell->photoFilmstrip()->photoAttachments().size(), step.photos.size());
  }
}

TEST_F(ChatMessageCellTest, HeightsHaveTheFontsLineAsMinimumAndGrowWithText) {
  EXPECT_EQ(Cell::minimumHeightForWidth(320), Cell::lineHeight());
  const auto none = world.event(KRMConversationEventTypeChat, world.alex, 5, 101);
  EXPECT_EQ(Cell::heightForWidth_withData(320, none), Cell::minimumCellHeight());
  const auto one = world.event(KRMConversationEventTypeChat, world.alex, 5, 101, "hi");
  EXPECT_FLOAT_EQ(Cell::heightForWidth_withData(320, one), Cell::minimumCellHeight());
  std::string longText;
  // 40 times 5 characters gives 200, far too many for one line at 320 points, so the height must
  // rise by more than two lines.
  for (int i = 0; i < 40; ++i) longText += "word ";
  const auto many = world.event(KRMConversationEventTypeChat, world.alex, 5, 101, longText);
  EXPECT_GT(Cell::heightForWidth_withData(320, many), Cell::minimumCellHeight() + 2 * Cell::lineHeight());
}

// A huge message is laid out only up to the cell's bound, cut between two
// characters and marked, so that it stays wrapped inside its bubble; copying
// still gives the whole text.
TEST_F(ChatMessageCellTest, AHugeMessageIsLaidOutUpToTheBoundWrappedInItsBubbleAndCopiedWhole) {
  const size_t bound = Cell::kMaximumLaidOutMessageLength;
  const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 units
  struct Case {
    const char* what;
    std::string text;
    std::string laidOut;  // empty: the text itself
  };
  std::string evenEmoji, oddEmoji, words;
  for (size_t i = 0; i < 100000; ++i) evenEmoji += emoji;  // 400 KB
  // The bound counts UTF-16 units and is taken as even. One leading unit shifts the pairs, so the
  // cut would split an emoji.
  oddEmoji = "a" + evenEmoji;                                // the bound falls inside a pair
  while (words.size() < 1000000) words += "word ";           // 1 MB
  // No spaces here or in the emoji texts, so wrapping has to break inside a word.
  std::string underBound(bound, 'x');
  std::string evenCut, oddCut = "a";
  for (size_t i = 0; i < bound / 2; ++i) evenCut += emoji;
  // One emoji fewer than the even case: with a bound of 10, "a" and 4 emoji make 9 units, since
  // the fifth would need an eleventh. The ellipsis is added on top of the bound.
  for (size_t i = 0; i + 1 < bound / 2; ++i) oddCut += emoji;
  const std::vector<Case> cases = {
      {"exactly the bound", underBound, ""},
      {"400 KB of emoji", evenEmoji, evenCut + "\u2026"},
      {"the bound inside a pair", oddEmoji, oddCut + "\u2026"},
      {"1 MB of words", words, words.substr(0, bound) + "\u2026"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto event = world.event(KRMConversationEventTypeChat, world.alex, 5, 101, c.text);
    const auto laidOut = Cell::laidOutMessageForData(event);
    ASSERT_TRUE(laidOut);
    std::string joined;
    for (const auto& run : *laidOut) joined += run.text;
    EXPECT_EQ(joined, c.laidOut.empty() ? c.text : c.laidOut);
    EXPECT_TRUE(plat::utf16::isValidUTF8(joined));

    auto cell = Cell::init();
    // The frame takes the height the cell class computes for this event, so the later check on the
    // label's bottom edge also tests that the measured height is enough.
    cell->setFrame(plat::Rect{{0, 0}, {320, Cell::heightForWidth_withData(320, event)}});
    cell->setData_forConversation(event, world.conversation);
    cell->layoutIfNeeded();
    // The label's bounds are converted to the cell's coordinates, because its own frame is
    // relative to its parent view and could not be compared with the row's edges.
    const plat::Rect label = cell->messageLabel()->convertRect_toView(cell->messageLabel()->bounds(), cell);
    EXPECT_GE(label.minX(), 0);
    EXPECT_LE(label.maxX(), 320) << "wrapped inside the screen";
    EXPECT_GT(label.size.height, 20 * Cell::lineHeight()) << "many lines, not one";
    EXPECT_LE(label.maxY(), cell->bounds().maxY());
    cell->copy();
    EXPECT_EQ(plat::Pasteboard::generalPasteboard()->string(), c.text);
  }
}

}  // namespace
