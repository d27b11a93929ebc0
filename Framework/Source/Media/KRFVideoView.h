// The view that shows one call participant's video: a GL layer view the
// renderer draws the proxy's frames into, and a still-image view (avatar,
// blocked picture or black) shown whenever there is no video. A display
// timer calls it on every refresh; it redraws only for a new frame or when
// made dirty, cross-fades between video and still image, tells observers
// the aspect ratio of what it shows, and gives up its GL context, buffer
// and renderer in the background.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/Graphics/Color.h"
#include "Platform/UI/View.h"

namespace plat {
class EAGLLayer;
class GLContext;
class GLFramebuffer;
class Image;
}  // namespace plat

class KRFDisplayTimer;
class KRFTavloVideoProxy;
class KRFVideoRenderer;
class KRFVideoView;
class KRMTavloIncomingVideoFrame;

class KRFVideoViewObserver {
 public:
  virtual ~KRFVideoViewObserver() = default;
  virtual void videoViewDidChangeContentAspectRatio(KRFVideoView& /*videoView*/) {}
};

// A view whose layer is an EAGL layer.
class KRFGLLayerView : public plat::View {
 public:
  static std::shared_ptr<KRFGLLayerView> viewWithFrame(plat::Rect frame) { return make<KRFGLLayerView>(frame); }
  LayerClass layerClass() const override;
  std::shared_ptr<plat::EAGLLayer> glLayer() const;

 protected:
  friend class plat::View;
  KRFGLLayerView() = default;
};

enum : int32_t { KRFVideoViewResizeModeAspectFit = 0, KRFVideoViewResizeModeAspectFill = 1 };

class KRFVideoView : public plat::View {
 public:
  static std::shared_ptr<KRFVideoView> initWithTavloVideoProxy_isInBackground(std::shared_ptr<KRFTavloVideoProxy> proxy,
                                                                              bool isInBackground);
  ~KRFVideoView() override;

  static float defaultMaxAspectFillClippedFraction();
  static void setDefaultMaxAspectFillClippedFraction(float fraction);

  void addObserver(const std::shared_ptr<KRFVideoViewObserver>& observer);
  void removeObserver(const std::shared_ptr<KRFVideoViewObserver>& observer);

  bool hasSpeaker() const { return hasSpeaker_; }
  void setHasSpeaker(bool value) { hasSpeaker_ = value; }
  bool isSpeakerReceivingVideo() const { return isSpeakerReceivingVideo_; }
  void setIsSpeakerReceivingVideo(bool value) { isSpeakerReceivingVideo_ = value; }
  bool isSpeakerBlocked() const { return isSpeakerBlocked_; }
  void setIsSpeakerBlocked(bool value) { isSpeakerBlocked_ = value; }
  bool isPaused() const;
  void setIsPaused(bool paused);
  bool isInBackground() const { return isInBackground_; }
  void setIsInBackground(bool inBackground);
  bool isMirrored() const { return isMirrored_; }
  void setIsMirrored(bool mirrored);
  bool hasHighlight() const { return hasHighlight_; }
  void setHasHighlight(bool on);
  float highlightWidth() const { return highlightWidth_; }
  void setHighlightWidth(float width);
  plat::Color highlightColor() const { return highlightColor_; }
  void setHighlightColor(plat::Color color);
  const std::shared_ptr<plat::Image>& stillImage() const { return stillImage_; }
  void setStillImage(std::shared_ptr<plat::Image> image);
  int32_t resizeMode() const { return resizeMode_; }
  void setResizeMode(int32_t mode);
  plat::Color videoBackgroundColor() const { return backgroundColor_; }
  void setVideoBackgroundColor(plat::Color color);
  void setViewOpaque(bool opaque);
  float contentAspectRatio() const { return contentAspectRatio_; }

  void dirty() { isDirty_ = true; }
  // The display timer's tick.
  void updateView(KRFDisplayTimer& timer);
  void resizeAspectFillWithMaxClippedAreaFraction(float fraction);
  void resizeAspectFit();

  KRFVideoRenderer* videoRenderer() const { return videoRenderer_.get(); }
  std::shared_ptr<KRMTavloIncomingVideoFrame> videoFrame() const;
  plat::Rect glFrame() const;
  // The still's size in `room`: the room, or, in a room larger than a tile,
  // the picture's own size (its pixels at the screen's scale) when smaller.
  plat::Size stillSize(plat::Size room) const;
  const std::shared_ptr<KRFGLLayerView>& glLayerView() const { return glLayerView_; }
  const std::shared_ptr<plat::View>& stillImageView() const { return stillImageView_; }
  plat::Size sizeThatFits(plat::Size size) const override;
  void layoutSubviews() override;

 protected:
  friend class plat::View;
  KRFVideoView() = default;

 private:
  void setup();
  void render();
  bool setFramebuffer();
  bool createFramebuffer();
  void destroyFramebuffer();
  void setupVideoRenderer();
  void destroyVideoRenderer();
  void updateSubviews();
  void updateContentAspectRatio();
  void updateHighlightState();

  std::unique_ptr<KRFVideoRenderer> videoRenderer_;
  std::shared_ptr<KRFDisplayTimer> displayTimer_;
  // The GL context stands in for the layer's own: frames are drawn into an
  // offscreen buffer of the layer's drawable size and presented to it.
  std::shared_ptr<plat::GLContext> context_;
  int32_t backingWidth_ = 0, backingHeight_ = 0;
  std::unique_ptr<plat::GLFramebuffer> viewFramebuffer_;
  plat::Color backgroundColor_{0, 0, 0, 0};
  std::shared_ptr<KRFGLLayerView> glLayerView_;
  std::shared_ptr<plat::Image> stillImage_;
  std::shared_ptr<plat::View> stillImageView_;
  bool hasStillImageChanged_ = false;
  bool hasSpeaker_ = false, isSpeakerReceivingVideo_ = false, isSpeakerBlocked_ = false;
  bool isDirty_ = true;
  bool isInBackground_ = false;
  bool isMirrored_ = false;
  bool hasHighlight_ = false;
  float highlightWidth_ = 0;
  plat::Color highlightColor_{0, 0, 0, 0};
  int32_t resizeMode_ = KRFVideoViewResizeModeAspectFit;
  bool isResizeModeAspectFill_ = false;
  float resizeFillMaxClippedAreaFraction_ = 0;
  float contentAspectRatio_ = 0;
  std::shared_ptr<KRFTavloVideoProxy> tavloVideoProxy_;
  std::vector<std::weak_ptr<KRFVideoViewObserver>> observers_;
};
