// A chat message's content: its segments (text, line breaks, links, each
// with format bits), the message as plain text, and its photos; with the
// display runs and the conversions to and from the wire and stored forms.
//
// Immutable once built, except a photo's URL (set by the sender after the
// upload). Built on the sync queue or the main queue, then only read.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Dispatch/Completion.h"

class Segment;
class Formatting;
class PBArray;
class KRPBLocalChatMessage;
class CPBClientMessageContent;
class Attachment;
class KRCAsyncRequest;
class KRMPhotosClient;
namespace plat {
class Image;
}

enum : int32_t { KRMSegmentTypeText = 1, KRMSegmentTypeLineBreak = 2, KRMSegmentTypeLink = 3 };
enum : int32_t {
  KRMTextFormatBold = 1,
  KRMTextFormatItalic = 2,
  KRMTextFormatStrikeThrough = 4,
  KRMTextFormatUnderline = 8,
};

inline constexpr const char* kKRMAttributeLineBreak = "kKRMAttributeLineBreak";
inline constexpr const char* kKRMAttributeLinkUrl = "kKRMAttributeLinkUrl";
inline constexpr const char* kKRMAttributeBold = "kKRMAttributeBold";
inline constexpr const char* kKRMAttributeItalic = "kKRMAttributeItalic";
inline constexpr const char* kKRMAttributeStrikeThrough = "kKRMAttributeStrikeThrough";
inline constexpr const char* kKRMTextAttributeUnderline = "kKRMTextAttributeUnderline";

class KRMSegment {
 public:
  static std::shared_ptr<KRMSegment> initWithSegmentType_text_textFormat(int32_t segmentType, std::string text,
                                                                         int32_t textFormat);
  virtual ~KRMSegment() = default;
  int32_t segmentType() const { return segmentType_; }
  const std::string& text() const { return text_; }
  int32_t textFormat() const { return textFormat_; }
  virtual std::shared_ptr<Segment> segmentProto() const;

 protected:
  KRMSegment(int32_t segmentType, std::string text, int32_t textFormat)
      : segmentType_(segmentType), text_(std::move(text)), textFormat_(textFormat) {}
  int32_t segmentType_;
  std::string text_;
  int32_t textFormat_;
};

class KRMTextSegment : public KRMSegment {
 public:
  static std::shared_ptr<KRMTextSegment> textSegmentWithText_textFormat(std::string text, int32_t textFormat);

 private:
  using KRMSegment::KRMSegment;
};

class KRMLineBreakSegment : public KRMSegment {
 public:
  static std::shared_ptr<KRMLineBreakSegment> lineBreakSegment();
  std::shared_ptr<Segment> segmentProto() const override;

 private:
  using KRMSegment::KRMSegment;
};

class KRMLinkSegment : public KRMSegment {
 public:
  static std::shared_ptr<KRMLinkSegment> linkSegmentWithText_textFormat_linkTargetUrl(std::string text,
                                                                                      int32_t textFormat,
                                                                                      std::string linkTargetUrl);
  const std::string& linkTargetUrl() const { return linkTargetUrl_; }
  std::shared_ptr<Segment> segmentProto() const override;

 private:
  KRMLinkSegment(std::string text, int32_t textFormat, std::string target)
      : KRMSegment(KRMSegmentTypeLink, std::move(text), textFormat), linkTargetUrl_(std::move(target)) {}
  std::string linkTargetUrl_;
};

// A photo of a message: a stored or received one by URL (its images come
// from the photos client), or one being sent (the picked image).
//
// Made on any queue, then read; the URL is set on the sync queue before the
// outgoing message is stored; the cache slots are written on the callback
// queue, where the images are asked for.
class KRMPhotoAttachment : public std::enable_shared_from_this<KRMPhotoAttachment> {
 public:
  using PhotoHandler = plat::Completion<std::shared_ptr<plat::Image>>;

  static std::shared_ptr<KRMPhotoAttachment> initWithUrl_width_height(std::optional<std::string> url, int32_t width,
                                                                      int32_t height);
  static std::shared_ptr<KRMPhotoAttachment> initWithUrl_width_height_photosClient(
      std::optional<std::string> url, int32_t width, int32_t height, std::shared_ptr<KRMPhotosClient> photosClient);
  // A photo being sent: its size is the image's, in whole points.
  static std::shared_ptr<KRMPhotoAttachment> initWithPhoto(std::shared_ptr<plat::Image> photo);
  const std::optional<std::string>& url() const { return url_; }
  void setUrl(std::optional<std::string> url) { url_ = std::move(url); }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  const std::shared_ptr<plat::Image>& localPhoto() const { return localPhoto_; }
  // The image fetched before for the width's width type, if any.
  std::shared_ptr<plat::Image> cachedPhotoForWidth(double width) const;
  // The image for showing at `width` points: fetched by the photos client
  // (and kept), or the local image, answered with code 4 when it is
  // narrower than asked.
  std::shared_ptr<KRCAsyncRequest> photoForWidth_completionHandler(double width, PhotoHandler handler);
  // The photo as a message attachment: a social-network photo embed with
  // its URL and a thumbnail carrying the size, the form readers accept.
  std::shared_ptr<Attachment> attachmentProto() const;

 private:
  std::optional<std::string> url_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  std::shared_ptr<plat::Image> localPhoto_;
  std::shared_ptr<KRMPhotosClient> photosClient_;
  std::shared_ptr<plat::Image> photosCache_[3];  // callback queue
};

// One run of the display form: its text and its attributes (flag keys map
// to "1", the link key to the target).
struct KRMAttributedRun {
  std::string text;
  std::map<std::string, std::string> attributes;
  bool operator==(const KRMAttributedRun&) const = default;
};

class KRMChatEventContent {
 public:
  using Segments = std::vector<std::shared_ptr<KRMSegment>>;
  using Photos = std::vector<std::shared_ptr<KRMPhotoAttachment>>;

  static std::shared_ptr<KRMChatEventContent> chatEventContentWithText_photoAttachments(const std::string& text,
                                                                                        Photos photoAttachments);
  static std::shared_ptr<KRMChatEventContent> initWithSegments_plainText_photoAttachments(Segments segments,
                                                                                          std::string plainText,
                                                                                          Photos photoAttachments);
  const Segments& segments() const { return segments_; }
  const std::string& plainText() const { return plainText_; }
  const Photos& photoAttachments() const { return photoAttachments_; }
  // Built by the first reader and kept; the first read must not race.
  const std::vector<KRMAttributedRun>& attributedString() const;

 private:
  KRMChatEventContent() = default;
  Segments segments_;
  std::string plainText_;
  Photos photoAttachments_;
  mutable std::optional<std::vector<KRMAttributedRun>> attributedString_;
};

int32_t KRMTextFormatFromFormatting(const std::shared_ptr<Formatting>& formatting);
// Skips user mentions, hashtags and unknown types; a link adds its target,
// not its text, to the plain text.
void KRMSegmentsAndPlainTextFromSegmentMessages(const std::shared_ptr<PBArray>& segmentMessages,
                                                KRMChatEventContent::Segments* outSegments,
                                                std::string* outPlainText);
std::shared_ptr<KRPBLocalChatMessage> KRMLocalChatMessageFromContent(const KRMChatEventContent& content);
std::shared_ptr<KRMChatEventContent> KRMContentFromLocalChatMessage(const std::shared_ptr<KRPBLocalChatMessage>& message,
                                                                   std::shared_ptr<KRMPhotosClient> photosClient = nullptr);
// Segments, plain text and photos of a server message: one photo per
// attachment that embeds a social-network photo, the others left out.
std::shared_ptr<KRMChatEventContent> KRMContentFromMessageContent(
    const std::shared_ptr<CPBClientMessageContent>& messageContent,
    std::shared_ptr<KRMPhotosClient> photosClient = nullptr);
