/*
 * Checks how message content is built from typed text, from server segments and from the stored
 * local form, and how it is turned back into messages. describe() flattens the segments into short
 * strings, so a whole message can be compared at once. The photo tests go through ask(), which
 * waits for the attachment's asynchronous answer. For received photos a fake client supplies the
 * image or an error and records each request, which shows when the attachment fetches and when it
 * uses what it kept.
 */
#include "Model/Source/Implementation/Conversations/KRMChatEventContent.h"

#include <gtest/gtest.h>

#include "Model/Source/Implementation/Photos/KRMPhotosClient.h"
#include "Model/Source/Implementation/Photos/KRMPhotosSyncer.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Graphics/Image.h"
#include "ProtocolBuffers/PBArray.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "ProtocolBuffers/Schema/Local.rpb.h"
#include "ProtocolBuffers/Schema/Segment.rpb.h"

namespace {

// "T:<text>" for a text segment, "BR" for a line break, "L:<text>><target>".
std::vector<std::string> describe(const KRMChatEventContent& content) {
  std::vector<std::string> out;
  for (const auto& segment : content.segments()) {
    switch (segment->segmentType()) {
      case KRMSegmentTypeText: out.push_back("T:" + segment->text()); break;
      case KRMSegmentTypeLineBreak: out.push_back("BR"); break;
      case KRMSegmentTypeLink:
        // The downcast is unchecked and rests on the segment type alone, so a segment that reports
        // itself as a link has to be a KRMLinkSegment.
        out.push_back("L:" + segment->text() + ">" +
                      std::static_pointer_cast<KRMLinkSegment>(segment)->linkTargetUrl());
        break;
    }
  }
  return out;
}

// Each newline character counts by itself, so "a\r\nb" gives two breaks with an empty text segment
// between them, and "x\n" ends in an empty text segment. Only the empty string gives no segments
// at all.
TEST(KRMChatEventContentTest, TypedTextSplitsAtEveryNewlineCharacter) {
  struct Case {
    std::string text;
    std::vector<std::string> segments;
  };
  const Case cases[] = {
      {"", {}},
      {"hello", {"T:hello"}},
      {"a b\nc", {"T:a b", "BR", "T:c"}},
      {"a\n\nb", {"T:a", "BR", "T:", "BR", "T:b"}},
      {"a\r\nb", {"T:a", "BR", "T:", "BR", "T:b"}},
      {"x\n", {"T:x", "BR", "T:"}},
      {"p\u2028q", {"T:p", "BR", "T:q"}},
  };
  for (const auto& c : cases) {
    auto content = KRMChatEventContent::chatEventContentWithText_photoAttachments(c.text, {});
    EXPECT_EQ(describe(*content), c.segments) << c.text;
    // The plain text stays exactly as typed, carriage return and U+2028 included; it is not put
    // together again from the segments.
    EXPECT_EQ(content->plainText(), c.text);
    for (const auto& segment : content->segments()) EXPECT_EQ(segment->textFormat(), 0);
  }
  auto photo = KRMPhotoAttachment::initWithUrl_width_height(std::nullopt, 3, 4);
  // A photo alone is valid content: the empty text adds no segment, and the attachment is kept as
  // the same object.
  auto empty = KRMChatEventContent::chatEventContentWithText_photoAttachments("", {photo});
  EXPECT_TRUE(empty->segments().empty());
  ASSERT_EQ(empty->photoAttachments().size(), 1u);
  EXPECT_EQ(empty->photoAttachments()[0], photo);
}

// An empty text leaves the field unset, which is how the line break segment below is made.
std::shared_ptr<Segment> segmentMessage(SegmentType_SegmentTypeEnum type, const std::string& text) {
  auto message = Segment::message();
  message->setType(type);
  if (!text.empty()) message->setText(text);
  return message;
}

// Six segments go in and four come out. The mention and the hashtag vanish together with their
// text, and the segments around them keep their order.
TEST(KRMChatEventContentTest, ServerSegmentsKeepLinksAndDropMentionsAndHashtags) {
  auto content = CPBClientMessageContent::message();
  auto link = segmentMessage(SegmentType_SegmentTypeEnumLink, "here");
  auto linkData = LinkData::message();
  linkData->setLinkTarget("https://example.org/x");
  link->setLinkData(linkData);
  auto underlined = segmentMessage(SegmentType_SegmentTypeEnumText, "u");
  auto formatting = Formatting::message();
  formatting->setUnderline(true);
  formatting->setBold(true);
  underlined->setFormatting(formatting);
  content->segmentArray()->addObject(segmentMessage(SegmentType_SegmentTypeEnumText, "see "));
  content->segmentArray()->addObject(link);
  content->segmentArray()->addObject(segmentMessage(SegmentType_SegmentTypeEnumUserMention, "@bob"));
  content->segmentArray()->addObject(segmentMessage(SegmentType_SegmentTypeEnumHashtag, "#tag"));
  content->segmentArray()->addObject(segmentMessage(SegmentType_SegmentTypeEnumLineBreak, ""));
  content->segmentArray()->addObject(underlined);

  auto parsed = KRMContentFromMessageContent(content);
  EXPECT_EQ(describe(*parsed), (std::vector<std::string>{"T:see ", "L:here>https://example.org/x", "BR", "T:u"}));
  // In plain text a link is written as its target, so the visible word "here" does not appear. The
  // attributed runs below do the opposite: they show "here" and carry the target as an attribute.
  EXPECT_EQ(parsed->plainText(), "see https://example.org/x\nu");
  const auto& runs = parsed->attributedString();
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[1], (KRMAttributedRun{"here", {{kKRMAttributeLinkUrl, "https://example.org/x"}}}));
  EXPECT_EQ(runs[2], (KRMAttributedRun{"\n", {{kKRMAttributeLineBreak, "1"}}}));
  EXPECT_EQ(runs[3], (KRMAttributedRun{"u", {{kKRMAttributeBold, "1"}, {kKRMTextAttributeUnderline, "1"}}}));
  // Compares addresses, not values: a second call has to return the very same vector.
  EXPECT_EQ(&parsed->attributedString(), &runs) << "built once and kept";

  // Sent again, the underline does not travel; bold does.
  auto resent = parsed->segments()[3]->segmentProto();
  EXPECT_TRUE(resent->formatting()->bold());
  EXPECT_FALSE(resent->formatting()->underline());
  // A segment without formatting gives a null message, which has to read as no format bits.
  EXPECT_EQ(KRMTextFormatFromFormatting(nullptr), 0);
}

TEST(KRMChatEventContentTest, StoredOutgoingMessageReadsBackTheSameContent) {
  KRMChatEventContent::Segments segments = {
      KRMTextSegment::textSegmentWithText_textFormat("bold", KRMTextFormatBold | KRMTextFormatStrikeThrough),
      KRMLineBreakSegment::lineBreakSegment(),
      KRMLinkSegment::linkSegmentWithText_textFormat_linkTargetUrl("site", KRMTextFormatItalic, "https://a.example"),
  };
  auto photo = KRMPhotoAttachment::initWithUrl_width_height(std::string("https://p.example/1"), 640, 480);
  auto content = KRMChatEventContent::initWithSegments_plainText_photoAttachments(segments, "ignored", {photo});
  auto stored = KRMLocalChatMessageFromContent(*content);
  // Going through bytes, and not just through the message object, shows that each value really has
  // a field to be stored in.
  auto wire = stored->data();
  auto back = KRMContentFromLocalChatMessage(KRPBLocalChatMessage::parseFromData(wire));
  EXPECT_EQ(describe(*back), (std::vector<std::string>{"T:bold", "BR", "L:site>https://a.example"}));
  EXPECT_EQ(back->segments()[0]->textFormat(), KRMTextFormatBold | KRMTextFormatStrikeThrough);
  EXPECT_EQ(back->segments()[2]->textFormat(), KRMTextFormatItalic);
  EXPECT_EQ(back->plainText(), "bold\nhttps://a.example");
  ASSERT_EQ(back->photoAttachments().size(), 1u);
  EXPECT_EQ(back->photoAttachments()[0]->url(), std::optional<std::string>("https://p.example/1"));
  EXPECT_EQ(back->photoAttachments()[0]->width(), 640);
  EXPECT_EQ(back->photoAttachments()[0]->height(), 480);
}

// Answers every photo with `image` (or `code` without one) and notes what
// was asked.
class FakePhotosClient : public KRMPhotosClient {
 public:
  void photoForUrl_widthType_completionHandler(const std::string& url, int32_t widthType,
                                               PhotoHandler handler) override {
    asked.push_back(url + " " + std::to_string(widthType));
    // The handler is called at once, before this method returns. With an error code the image is
    // withheld, so a test cannot get a picture from a failed fetch.
    handler(code, code == 0 ? image : nullptr);
  }
  void addLocalPhotos_completionHandler(const std::vector<std::shared_ptr<plat::Image>>&,
                                        plat::Completion<std::vector<std::string>> h) override {
    h(0, {});
  }
  void markRemovableForUrls_completionHandler(const std::vector<std::string>&,
                                              plat::Completion<> h) override {
    h(0);
  }
  std::shared_ptr<plat::Image> image = plat::Image::imageWithPixels(2, 2, std::vector<uint32_t>(4, 0xff00ff00));
  int32_t code = 0;
  std::vector<std::string> asked;  // written on the media queue, read after the answer
};

// The separate flag tells "not answered yet" from an answer that carries an error code or no
// image.
struct PhotoAnswer {
  bool done = false;
  int32_t code = -1;
  std::shared_ptr<plat::Image> image;
};

// Turns the asynchronous request into a plain call. The handler fills a local by reference, so the
// main queue is pumped until it has run.
PhotoAnswer ask(KRMPhotoAttachment& photo, double width) {
  PhotoAnswer answer;
  photo.photoForWidth_completionHandler(width, [&](int32_t code, std::shared_ptr<plat::Image> image) {
    answer = {true, code, std::move(image)};
  });
  EXPECT_TRUE(plat::pumpMainQueueUntil([&] { return answer.done; }));
  return answer;
}

// The attachment is 300 wide. Asked for 640 it still gives its image, but with code 4; asked for
// 200 it is wide enough and answers 0. It has no URL, so its size comes from the image itself.
TEST(KRMChatEventContentTest, APhotoBeingSentAnswersWithItsOwnImage) {
  auto image = plat::Image::imageWithPixels(300, 200, std::vector<uint32_t>(300 * 200, 0));
  auto photo = KRMPhotoAttachment::initWithPhoto(image);
  EXPECT_EQ(photo->width(), 300);
  EXPECT_EQ(photo->height(), 200);
  EXPECT_FALSE(photo->url());
  auto wide = ask(*photo, 640);
  EXPECT_EQ(wide.code, 4);  // narrower than asked, but here it is
  EXPECT_EQ(wide.image, image);
  auto narrow = ask(*photo, 200);
  EXPECT_EQ(narrow.code, 0);
  EXPECT_EQ(narrow.image, image);
}

TEST(KRMChatEventContentTest, AReceivedPhotoIsFetchedByItsClientAndKeptPerWidthType) {
  auto client = std::make_shared<FakePhotosClient>();
  auto photo = KRMPhotoAttachment::initWithUrl_width_height_photosClient(std::string("https://p.example/1.jpg"), 640,
                                                                        480, client);
  EXPECT_EQ(photo->cachedPhotoForWidth(640), nullptr);
  // The failure comes first to show that it is not remembered: the cache stays empty, and the next
  // request goes to the client again.
  client->code = 5;
  auto failed = ask(*photo, 640);
  EXPECT_NE(failed.code, 0);
  EXPECT_EQ(failed.image, nullptr);
  EXPECT_EQ(photo->cachedPhotoForWidth(640), nullptr);
  client->code = 0;
  auto fetched = ask(*photo, 640);
  EXPECT_EQ(fetched.code, 0);
  EXPECT_EQ(fetched.image, client->image);
  EXPECT_EQ(photo->cachedPhotoForWidth(640), client->image);
  // The client is asked by width type, not by the width in points or pixels, so the expected text
  // uses the same mapping as the attachment.
  const std::string asked = "https://p.example/1.jpg " + std::to_string(KRMPhotoWidthTypeForWidth(640));
  // Two requests in all: the failed one and the good one. The calls to cachedPhotoForWidth asked
  // the client for nothing.
  EXPECT_EQ(client->asked, (std::vector<std::string>{asked, asked}));
}

}  // namespace
