/*
 * Converts message content between the forms it takes: typed text, segment and photo objects, the
 * protocol messages, and the attributed runs the screens draw. Incoming and locally saved messages
 * share one segment reader, which builds the segments and the plain text together; in the other
 * direction each segment writes its own message. Photos are built either around a URL, loaded
 * through the photos client, or around a picked image held in memory. The attributed runs are
 * derived from the segments on first use and then kept.
 */
#include "Model/Source/Implementation/Conversations/KRMChatEventContent.h"

#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRCAsyncRequest.h"
#include "Common/Source/KRMResultCodes.h"
#include "Model/Source/Implementation/KRMAsyncReply.h"
#include "Model/Source/Implementation/Photos/KRMPhotosClient.h"
#include "Model/Source/Implementation/Photos/KRMPhotosSyncer.h"
#include "Platform/Graphics/Image.h"
#include "ProtocolBuffers/PBArray.h"
#include "ProtocolBuffers/Schema/Attachment.rpb.h"
#include "ProtocolBuffers/Schema/EMEmbedClient.rpb.h"
#include "ProtocolBuffers/Schema/EMImageObjectItem.rpb.h"
#include "ProtocolBuffers/Schema/EMItemTypes.rpb.h"
#include "ProtocolBuffers/Schema/EMVexoPhotoItem.rpb.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "ProtocolBuffers/Schema/Local.rpb.h"
#include "ProtocolBuffers/Schema/Segment.rpb.h"

namespace {

// Length in bytes of a newline character starting at `i` (the platform's
// newline set: LF, VT, FF, CR, NEL, LINE and PARAGRAPH SEPARATOR), else 0.
size_t newlineLengthAt(const std::string& text, size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  // Bytes are tested one by one, which works in UTF-8 because the later bytes of a longer
  // character are 0x80 or above and cannot pass for LF, VT, FF or CR.
  if (c >= 0x0A && c <= 0x0D) return 1;
  // The length tests keep a sequence cut off at the end of the text from being read past its end;
  // it then counts as ordinary text.
  if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) return 2;
  if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80) {
    const auto d = static_cast<unsigned char>(text[i + 2]);
    if (d == 0xA8 || d == 0xA9) return 3;
  }
  return 0;
}

}  // namespace

std::shared_ptr<KRMSegment> KRMSegment::initWithSegmentType_text_textFormat(int32_t segmentType, std::string text,
                                                                            int32_t textFormat) {
  return std::shared_ptr<KRMSegment>(new KRMSegment(segmentType, std::move(text), textFormat));
}

// The formatting is attached even when no flag is set, and flags that are off are left unset
// rather than written as false.
std::shared_ptr<Segment> KRMSegment::segmentProto() const {
  auto message = Segment::message();
  message->setType(SegmentType_SegmentTypeEnumText);
  message->setText(text_);
  auto formatting = Formatting::message();
  // Underline has no place in what we send; only the three others travel.
  if (textFormat_ & KRMTextFormatBold) formatting->setBold(true);
  if (textFormat_ & KRMTextFormatItalic) formatting->setItalics(true);
  if (textFormat_ & KRMTextFormatStrikeThrough) formatting->setStrikethrough(true);
  message->setFormatting(formatting);
  return message;
}

std::shared_ptr<KRMTextSegment> KRMTextSegment::textSegmentWithText_textFormat(std::string text, int32_t textFormat) {
  return std::shared_ptr<KRMTextSegment>(new KRMTextSegment(KRMSegmentTypeText, std::move(text), textFormat));
}

std::shared_ptr<KRMLineBreakSegment> KRMLineBreakSegment::lineBreakSegment() {
  return std::shared_ptr<KRMLineBreakSegment>(new KRMLineBreakSegment(KRMSegmentTypeLineBreak, std::string(), 0));
}

// Writes no text: the reader below recognizes a break by its type and supplies the "\n" itself.
std::shared_ptr<Segment> KRMLineBreakSegment::segmentProto() const {
  auto message = Segment::message();
  message->setType(SegmentType_SegmentTypeEnumLineBreak);
  message->setFormatting(Formatting::message());
  return message;
}

std::shared_ptr<KRMLinkSegment> KRMLinkSegment::linkSegmentWithText_textFormat_linkTargetUrl(
    std::string text, int32_t textFormat, std::string linkTargetUrl) {
  return std::shared_ptr<KRMLinkSegment>(new KRMLinkSegment(std::move(text), textFormat, std::move(linkTargetUrl)));
}

// Starts from the plain text message, so the text and formatting are filled in by the base class,
// and then changes the type. The link data is always attached, even for an empty target.
std::shared_ptr<Segment> KRMLinkSegment::segmentProto() const {
  auto message = KRMSegment::segmentProto();
  message->setType(SegmentType_SegmentTypeEnumLink);
  auto link = LinkData::message();
  link->setLinkTarget(linkTargetUrl_);
  message->setLinkData(link);
  return message;
}

std::shared_ptr<KRMPhotoAttachment> KRMPhotoAttachment::initWithUrl_width_height(std::optional<std::string> url,
                                                                                 int32_t width, int32_t height) {
  // Must be owned by a shared_ptr from the start: photoForWidth_completionHandler calls
  // weak_from_this, which gives an empty pointer for an object that no shared_ptr owns.
  auto photo = std::make_shared<KRMPhotoAttachment>();
  photo->url_ = std::move(url);
  photo->width_ = width;
  photo->height_ = height;
  return photo;
}

std::shared_ptr<KRMPhotoAttachment> KRMPhotoAttachment::initWithUrl_width_height_photosClient(
    std::optional<std::string> url, int32_t width, int32_t height, std::shared_ptr<KRMPhotosClient> photosClient) {
  auto photo = initWithUrl_width_height(std::move(url), width, height);
  photo->photosClient_ = std::move(photosClient);
  return photo;
}

std::shared_ptr<KRMPhotoAttachment> KRMPhotoAttachment::initWithPhoto(std::shared_ptr<plat::Image> image) {
  auto photo = std::make_shared<KRMPhotoAttachment>();
  if (image) {
    // The fractional part of the size is dropped: a width of 640.5 is kept as 640. Without an
    // image this assignment is skipped and the attachment holds no local photo either.
    photo->width_ = static_cast<int32_t>(image->size().width);
    photo->height_ = static_cast<int32_t>(image->size().height);
  }
  photo->localPhoto_ = std::move(image);
  return photo;
}

// Widths are grouped into three types, so two widths of the same type share one held image. A
// width outside those types has none.
std::shared_ptr<plat::Image> KRMPhotoAttachment::cachedPhotoForWidth(double width) const {
  const int32_t type = KRMPhotoWidthTypeForWidth(width);
  return type >= 0 && type < 3 ? photosCache_[type] : nullptr;
}

// Works in one of two ways. With both a client and a URL, the media sync queue asks the client and
// the callback queue keeps the image and answers. Otherwise the local photo is the answer. The
// held images are not consulted here, so a caller that wants one without a request goes through
// cachedPhotoForWidth first.
std::shared_ptr<KRCAsyncRequest> KRMPhotoAttachment::photoForWidth_completionHandler(double width,
                                                                                    PhotoHandler handler) {
  auto request = KRCAsyncRequest::offlineSupportedRequest();
  auto queues = KRCSharedAsyncQueues();
  if (photosClient_ && url_) {
    std::weak_ptr<KRMPhotoAttachment> weak = weak_from_this();
    KRMSharedCompletion answer(KRMReplyForAsyncRequest(request, std::move(handler)));
    // Client and URL are captured by value so the fetch does not depend on the attachment staying
    // alive.
    queues->dispatchOnSyncMediaQueue([client = photosClient_, url = *url_, width, weak, answer, queues] {
      const int32_t type = KRMPhotoWidthTypeForWidth(width);
      client->photoForUrl_widthType_completionHandler(
          url, type, [weak, answer, queues, type](int32_t code, std::shared_ptr<plat::Image> image) {
            queues->dispatchOnCallbackQueue([weak, answer, image, type, code] {
              // Only the keeping depends on the attachment still being there; the answer goes out
              // either way. The range check guards the three-slot array against a width type
              // outside it.
              if (auto self = weak.lock(); self && image && type >= 0 && type < 3) self->photosCache_[type] = image;
              answer(code, image);
            });
          });
    });
    return request;
  }
  // Being sent: the picked image is all there is; say so when it is too
  // small for what was asked.
  const bool narrower = localPhoto_ && localPhoto_->size().width < width;
  KRMAnswerAsyncRequest(request, narrower ? KRMResultCodeGenericFailure : KRMResultCodeSuccess, std::move(handler),
                        localPhoto_);
  return request;
}

// The pixel size travels in the thumbnail and the URL in the photo, which sits in the embed item
// as an extension, with its type listed beside it. KRMContentFromMessageContent reads the same
// places back, so the two have to change together.
std::shared_ptr<Attachment> KRMPhotoAttachment::attachmentProto() const {
  auto image = EMImageObject::message();
  image->setWidthPx(width_);
  image->setHeightPx(height_);
  auto photo = EMVexoPhoto::message();
  // Left unset when there is no URL, so that hasUrl stays false for whoever reads the message.
  if (url_) photo->setUrl(*url_);
  photo->setThumbnail(image);
  auto item = EMEmbedClientItem::message();
  item->typeArray()->addInt32(EMItemTypeVexoPhoto);
  item->setExtension_value(EMVexoPhoto::vexoPhoto(), photo);
  auto attachment = Attachment::message();
  attachment->setEmbedItem(item);
  return attachment;
}

std::shared_ptr<KRMChatEventContent> KRMChatEventContent::initWithSegments_plainText_photoAttachments(
    Segments segments, std::string plainText, Photos photoAttachments) {
  std::shared_ptr<KRMChatEventContent> content(new KRMChatEventContent());
  content->segments_ = std::move(segments);
  content->plainText_ = std::move(plainText);
  content->photoAttachments_ = std::move(photoAttachments);
  return content;
}

std::shared_ptr<KRMChatEventContent> KRMChatEventContent::chatEventContentWithText_photoAttachments(
    const std::string& text, Photos photoAttachments) {
  Segments segments;
  // Empty text gives no segments at all, rather than one empty segment.
  if (!text.empty()) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t i = 0; i < text.size();) {
      const size_t length = newlineLengthAt(text, i);
      if (length == 0) {
        ++i;
        continue;
      }
      // CR LF is two separators on purpose: each newline character splits.
      pieces.push_back(text.substr(start, i - start));
      i += length;
      start = i;
    }
    // What follows the last newline is a piece even when empty, so text ending in a newline keeps
    // its final break.
    pieces.push_back(text.substr(start));
    if (pieces.size() < 2) {
      segments.push_back(KRMTextSegment::textSegmentWithText_textFormat(text, 0));
    } else {
      for (auto& piece : pieces) {
        if (!segments.empty()) segments.push_back(KRMLineBreakSegment::lineBreakSegment());
        segments.push_back(KRMTextSegment::textSegmentWithText_textFormat(std::move(piece), 0));
      }
    }
  }
  // The plain text is the text as typed, with its own newline characters. The segments do not
  // record which character made a break.
  return initWithSegments_plainText_photoAttachments(std::move(segments), text, std::move(photoAttachments));
}

// The first call fills attributedString_ although the method is const, so it must not overlap with
// another call on a different thread. The reference points into this object and lasts as long as
// it does.
const std::vector<KRMAttributedRun>& KRMChatEventContent::attributedString() const {
  if (attributedString_) return *attributedString_;
  std::vector<KRMAttributedRun> runs;
  for (const auto& segment : segments_) {
    KRMAttributedRun run;
    // One run per segment, in order, so a run's index is also its segment's index. Line breaks
    // carry no text of their own and get "\n" here.
    run.text = segment->text();
    if (segment->segmentType() == KRMSegmentTypeLineBreak) {
      run.text = "\n";
      run.attributes[kKRMAttributeLineBreak] = "1";
    }
    // Whether a run is a link is decided by the segment's class, not by its segmentType.
    if (auto link = std::dynamic_pointer_cast<KRMLinkSegment>(segment)) {
      run.attributes[kKRMAttributeLinkUrl] = link->linkTargetUrl();
    }
    const int32_t format = segment->textFormat();
    // Flags are independent, so bold and italic together give a run with both attributes. A flag
    // that is off leaves its attribute out instead of storing "0".
    if (format & KRMTextFormatBold) run.attributes[kKRMAttributeBold] = "1";
    if (format & KRMTextFormatItalic) run.attributes[kKRMAttributeItalic] = "1";
    if (format & KRMTextFormatStrikeThrough) run.attributes[kKRMAttributeStrikeThrough] = "1";
    if (format & KRMTextFormatUnderline) run.attributes[kKRMTextAttributeUnderline] = "1";
    runs.push_back(std::move(run));
  }
  attributedString_ = std::move(runs);
  return *attributedString_;
}

// The reverse of the flags written by KRMSegment::segmentProto, except that underline is read here
// too. Null formatting means plain text, 0.
int32_t KRMTextFormatFromFormatting(const std::shared_ptr<Formatting>& formatting) {
  if (!formatting) return 0;
  int32_t format = 0;
  if (formatting->bold()) format |= KRMTextFormatBold;
  if (formatting->italics()) format |= KRMTextFormatItalic;
  if (formatting->strikethrough()) format |= KRMTextFormatStrikeThrough;
  if (formatting->underline()) format |= KRMTextFormatUnderline;
  return format;
}

void KRMSegmentsAndPlainTextFromSegmentMessages(const std::shared_ptr<PBArray>& segmentMessages,
                                                KRMChatEventContent::Segments* outSegments,
                                                std::string* outPlainText) {
  // Both outputs are required and are emptied first, so whatever they held is gone even when there
  // are no messages.
  outSegments->clear();
  outPlainText->clear();
  if (!segmentMessages) return;
  for (uint32_t i = 0; i < segmentMessages->count(); ++i) {
    auto message = segmentMessages->objectAtIndexAs<Segment>(i);
    // An entry that is not a Segment is passed over without ending the loop.
    if (!message) continue;
    const int32_t format = message->hasFormatting() ? KRMTextFormatFromFormatting(message->formatting()) : 0;
    switch (message->type()) {
      case SegmentType_SegmentTypeEnumText:
        outSegments->push_back(KRMTextSegment::textSegmentWithText_textFormat(message->text(), format));
        *outPlainText += message->text();
        break;
      case SegmentType_SegmentTypeEnumLineBreak:
        outSegments->push_back(KRMLineBreakSegment::lineBreakSegment());
        *outPlainText += "\n";
        break;
      case SegmentType_SegmentTypeEnumLink: {
        // The plain text takes a link's target, not its visible text: "see " followed by a link
        // reading "here" with target T gives "see T". A link without data has an empty target and
        // adds nothing.
        const std::string target = message->hasLinkData() ? message->linkData()->linkTarget() : std::string();
        outSegments->push_back(KRMLinkSegment::linkSegmentWithText_textFormat_linkTargetUrl(message->text(), format,
                                                                                           target));
        *outPlainText += target;
        break;
      }
      // A type not handled above is left out of both the segments and the plain text, which keeps
      // the two in step.
      default:
        break;
    }
  }
}

// Plain text is not written; reading the message back rebuilds it from the segments. Text typed as
// "a", CR, LF, "b" therefore returns with two LF characters between the letters. Of a photo only
// the URL and size are saved, not the image in memory.
std::shared_ptr<KRPBLocalChatMessage> KRMLocalChatMessageFromContent(const KRMChatEventContent& content) {
  auto message = KRPBLocalChatMessage::message();
  for (const auto& segment : content.segments()) message->segmentArray()->addObject(segment->segmentProto());
  for (const auto& photo : content.photoAttachments()) {
    auto local = KRPBLocalPhoto::message();
    if (photo->url()) local->setUrl(*photo->url());
    local->setWidth(photo->width());
    local->setHeight(photo->height());
    message->localPhotoArray()->addObject(local);
  }
  return message;
}

std::shared_ptr<KRMChatEventContent> KRMContentFromLocalChatMessage(
    const std::shared_ptr<KRPBLocalChatMessage>& message, std::shared_ptr<KRMPhotosClient> photosClient) {
  KRMChatEventContent::Segments segments;
  std::string plainText;
  KRMChatEventContent::Photos photos;
  // A null message still gives a content object, just an empty one, so the result is never null.
  if (message) {
    KRMSegmentsAndPlainTextFromSegmentMessages(message->segmentArray(), &segments, &plainText);
    auto locals = message->localPhotoArray();
    for (uint32_t i = 0; locals && i < locals->count(); ++i) {
      auto local = locals->objectAtIndexAs<KRPBLocalPhoto>(i);
      if (!local) continue;
      // The client is copied, not moved, since each photo in the loop needs its own reference in
      // order to load.
      photos.push_back(KRMPhotoAttachment::initWithUrl_width_height_photosClient(
          local->hasUrl() ? std::optional<std::string>(local->url()) : std::nullopt, local->width(), local->height(),
          photosClient));
    }
  }
  return KRMChatEventContent::initWithSegments_plainText_photoAttachments(std::move(segments), std::move(plainText),
                                                                         std::move(photos));
}

std::shared_ptr<KRMChatEventContent> KRMContentFromMessageContent(
    const std::shared_ptr<CPBClientMessageContent>& messageContent, std::shared_ptr<KRMPhotosClient> photosClient) {
  KRMChatEventContent::Segments segments;
  std::string plainText;
  KRMChatEventContent::Photos photos;
  if (messageContent) {
    KRMSegmentsAndPlainTextFromSegmentMessages(messageContent->segmentArray(), &segments, &plainText);
    auto attachments = messageContent->attachmentArray();
    for (uint32_t i = 0; attachments && i < attachments->count(); ++i) {
      auto attachment = attachments->objectAtIndexAs<Attachment>(i);
      if (!attachment || !attachment->hasEmbedItem()) continue;
      auto item = attachment->embedItem();
      // Attachments of other kinds carry no photo extension and are skipped, so the photo list can
      // be shorter than the attachment list, and indexes in the two need not match.
      if (!item->hasExtension(EMVexoPhoto::vexoPhoto())) continue;
      auto photo = item->getExtensionAs<EMVexoPhoto>(EMVexoPhoto::vexoPhoto());
      if (!photo) continue;
      int32_t width = 0;
      int32_t height = 0;
      // Without a thumbnail the size is unknown and stays 0 × 0; the photo is kept all the same.
      if (photo->hasThumbnail()) {
        width = photo->thumbnail()->widthPx();
        height = photo->thumbnail()->heightPx();
      }
      photos.push_back(KRMPhotoAttachment::initWithUrl_width_height_photosClient(
          photo->hasUrl() ? std::optional<std::string>(photo->url()) : std::nullopt, width, height, photosClient));
    }
  }
  return KRMChatEventContent::initWithSegments_plainText_photoAttachments(std::move(segments), std::move(plainText),
                                                                         std::move(photos));
}
