/*
 * Shows a call's video and cross-fades between it and a still image. A display timer calls
 * updateView, which renders when the view is dirty or the proxy has a new frame, then lets
 * updateSubviews decide which of the two subviews is on show. Rendering draws into an offscreen
 * framebuffer and hands its pixels to the GL subview's layer. Context, framebuffer and renderer
 * are created when needed and dropped in the background, so the view keeps its own copy of the
 * settings and passes them to each new renderer. Most setters just store a value and raise
 * isDirty_ for the next tick.
 */
#include "Framework/Source/Media/KRFVideoView.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Common/Source/KRCImageUtilities.h"
#include "Framework/Source/Media/KRFDisplayTimer.h"
#include "Framework/Source/Media/KRFTavloVideoProxy.h"
#include "Framework/Source/Media/KRFVideoRenderer.h"
#include "Platform/GL/GLContext.h"
#include "Platform/Graphics/Image.h"
#include "Platform/UI/EAGLLayer.h"
#include "Platform/UI/Screen.h"

namespace {

constexpr double kFadeSeconds = 0.5;
constexpr float kCornerRadius = 2.0f;
// A still of at most this many pixels a side is a flat fill, stretched to
// the view.
constexpr int kFlatFillPixels = 4;
// A view larger than this on a side (the speaker's place, a full-screen self
// view) is no tile: a still stretched there past its pixels would blur.
constexpr float kTileSide = 100;

// One value shared by all views. Starting at FLT_MAX, it lets aspect fill clip as much as it needs
// until a lower limit is set.
float& defaultMaxClippedFraction() {
  static float fraction = FLT_MAX;
  return fraction;
}

std::shared_ptr<plat::Image> blackImage() { return KRCImageUtilities::imageWithColor(plat::Color{0, 0, 0, 1}); }

}  // namespace

// The static cast in glLayer relies on this layer class.
plat::View::LayerClass KRFGLLayerView::layerClass() const { return &plat::EAGLLayer::layer; }

std::shared_ptr<plat::EAGLLayer> KRFGLLayerView::glLayer() const {
  return std::static_pointer_cast<plat::EAGLLayer>(layer());
}

float KRFVideoView::defaultMaxAspectFillClippedFraction() { return defaultMaxClippedFraction(); }

// Views read the default when setResizeMode switches them to aspect fill, so a change here doesn't
// reach those already filling.
void KRFVideoView::setDefaultMaxAspectFillClippedFraction(float fraction) { defaultMaxClippedFraction() = fraction; }

std::shared_ptr<KRFVideoView> KRFVideoView::initWithTavloVideoProxy_isInBackground(
    std::shared_ptr<KRFTavloVideoProxy> proxy, bool isInBackground) {
  auto view = make<KRFVideoView>(plat::Rect{});
  view->tavloVideoProxy_ = std::move(proxy);
  view->isInBackground_ = isInBackground;
  // Has to follow the assignments, since setup reads isInBackground_ to decide whether to take a
  // GL context.
  view->setup();
  return view;
}

// The timer is stopped first. The framebuffer goes while context_ is still held, because
// destroyFramebuffer makes that context current before it lets go.
KRFVideoView::~KRFVideoView() {
  if (displayTimer_) displayTimer_->invalidate();
  destroyFramebuffer();
  videoRenderer_.reset();
  if (context_) plat::GLContext::clearCurrent();
}

void KRFVideoView::setup() {
  setAutoresizesSubviews(false);
  isDirty_ = true;
  displayTimer_ = KRFDisplayTimer::initWithTarget_selector(self<KRFVideoView>(),
                                                           &KRFVideoView::updateView);
  // The timer starts paused, so nothing is drawn until setIsPaused(false).
  displayTimer_->setIsPaused(true);
  displayTimer_->scheduleWithFrameInterval(1);
  highlightColor_ = plat::Color{0, 0, 0, 0};

  glLayerView_ = KRFGLLayerView::viewWithFrame(glFrame());
  glLayerView_->setOpaque(isOpaque());
  // Hidden until updateSubviews finds a drawn frame to show; the still view stands in until then.
  glLayerView_->setHidden(true);
  glLayerView_->layer()->setCornerRadius(kCornerRadius);
  glLayerView_->layer()->setMasksToBounds(true);
  addSubview(glLayerView_);

  stillImageView_ = plat::View::viewWithFrame(glFrame());
  stillImageView_->layer()->setContentsGravity(plat::ContentsGravity::ResizeAspect);
  stillImageView_->layer()->setCornerRadius(kCornerRadius);
  stillImageView_->layer()->setMasksToBounds(true);
  addSubview(stillImageView_);

  plat::EAGLDrawableProperties properties;
  properties.retainedBacking = false;
  properties.colorFormat = plat::EAGLColorFormat::RGBA8;
  glLayerView_->glLayer()->setDrawableProperties(properties);
  // Without a context render returns at once; setIsInBackground(false) fetches one later.
  if (!isInBackground_) context_ = plat::GLContext::headlessContext();
  backgroundColor_ = plat::Color{0, 0, 0, 0};
  stillImage_ = blackImage();
}

// Observers are held weakly and not checked for duplicates: one added twice is told twice, and a
// single removeObserver drops both entries.
void KRFVideoView::addObserver(const std::shared_ptr<KRFVideoViewObserver>& observer) {
  if (observer) observers_.push_back(observer);
}

void KRFVideoView::removeObserver(const std::shared_ptr<KRFVideoViewObserver>& observer) {
  std::erase_if(observers_, [&](const std::weak_ptr<KRFVideoViewObserver>& entry) {
    auto strong = entry.lock();
    // Entries whose observer is gone are swept out along the way.
    return !strong || strong == observer;
  });
}

bool KRFVideoView::isPaused() const { return displayTimer_->isPaused(); }

void KRFVideoView::setIsPaused(bool paused) { displayTimer_->setIsPaused(paused); }

std::shared_ptr<KRMTavloIncomingVideoFrame> KRFVideoView::videoFrame() const {
  return tavloVideoProxy_ ? tavloVideoProxy_->currentFrame() : nullptr;
}

void KRFVideoView::updateView(KRFDisplayTimer& /*timer*/) {
  // A clean view with a renderer draws only if the proxy's frame is a different object from the
  // last one drawn. Without a renderer it goes on to render, so a failed build is tried again. In
  // the background isDirty_ stays raised, and the redraw comes on the first tick after the return.
  if (!isDirty_) {
    if (videoRenderer_ && videoFrame() == videoRenderer_->lastDrawnFrame()) return;
    if (isInBackground_) return;
  } else if (isInBackground_) {
    return;
  }
  // Lowered before drawing, so a change that dirties the view during the next two calls is kept
  // for the following tick.
  isDirty_ = false;
  render();
  updateSubviews();
}

void KRFVideoView::render() {
  // Each condition needs the one before it: createFramebuffer works in the current context, and
  // everything further down draws into the framebuffer.
  if (!context_ || !context_->makeCurrent() || !setFramebuffer()) return;
  viewFramebuffer_->bind();
  glViewport(0, 0, backingWidth_, backingHeight_);
  if (!videoRenderer_) setupVideoRenderer();
  // GL objects are built here because the context is current. If that fails, the renderer is
  // dropped and a later tick starts with a fresh one.
  if (!videoRenderer_->isInitialized() && !videoRenderer_->resetState()) {
    destroyVideoRenderer();
    return;
  }
  // Must come after resetState, as the renderer ignores a size given before it is initialised.
  videoRenderer_->setSurfaceWidth_height(backingWidth_, backingHeight_);
  videoRenderer_->drawFrame();
  glLayerView_->glLayer()->presentPixels_width_height(viewFramebuffer_->readPixels(), backingWidth_, backingHeight_);
}

// Runs before resetState, so the first programs are already built with the right mirroring. Aspect
// fill maps to Auto and not Fill, which lets the renderer fall back to fit when too much would be
// clipped.
void KRFVideoView::setupVideoRenderer() {
  videoRenderer_ = KRFVideoRenderer::initWithTavloVideoProxy(tavloVideoProxy_);
  videoRenderer_->setIsMirrored(isMirrored_);
  videoRenderer_->setScalingMode(isResizeModeAspectFill_ ? KRFVideoRendererScalingModeAuto
                                                         : KRFVideoRendererScalingModeFit);
  videoRenderer_->setMaxClippedAreaFraction(resizeFillMaxClippedAreaFraction_);
  videoRenderer_->setBackgroundColor(backgroundColor_);
}

void KRFVideoView::destroyVideoRenderer() { videoRenderer_.reset(); }

bool KRFVideoView::setFramebuffer() { return viewFramebuffer_ != nullptr || createFramebuffer(); }

// Fails for a view without area, and render then does nothing. The drawable size is read only
// here, so a framebuffer must be destroyed when the layout changes.
bool KRFVideoView::createFramebuffer() {
  if (viewFramebuffer_) return true;
  if (!context_ || !context_->makeCurrent()) return false;
  const plat::Rect f = frame();
  if (f.size.width <= 0 || f.size.height <= 0) return false;
  auto layer = glLayerView_->glLayer();
  backingWidth_ = layer->drawableWidth();
  backingHeight_ = layer->drawableHeight();
  viewFramebuffer_ = plat::GLFramebuffer::framebufferWithSize(backingWidth_, backingHeight_);
  return viewFramebuffer_ != nullptr;
}

void KRFVideoView::destroyFramebuffer() {
  if (!viewFramebuffer_) return;
  // GL deletes objects in the current context, so the view's own must be current first.
  if (context_) context_->makeCurrent();
  viewFramebuffer_.reset();
}

// The framebuffer has the old drawable size, so it is dropped, and the next tick outside the
// background makes a new one. Both subviews share a centre, which keeps a still smaller than the
// room in the middle.
void KRFVideoView::layoutSubviews() {
  plat::View::layoutSubviews();
  isDirty_ = true;
  destroyFramebuffer();
  const plat::Rect gl = glFrame();
  const plat::Point centre{gl.origin.x + gl.size.width / 2, gl.origin.y + gl.size.height / 2};
  glLayerView_->setBounds(plat::Rect{plat::Point{0, 0}, gl.size});
  glLayerView_->setCenter(centre);
  stillImageView_->setBounds(plat::Rect{plat::Point{0, 0}, stillSize(gl.size)});
  stillImageView_->setCenter(centre);
}

plat::Size KRFVideoView::stillSize(plat::Size room) const {
  if (!stillImage_ || stillImage_->pixelWidth() <= kFlatFillPixels || stillImage_->pixelHeight() <= kFlatFillPixels ||
      std::max(room.width, room.height) <= kTileSide)
    return room;
  // An avatar in the speaker's place is drawn at its own size, centred,
  // when that fits.
  const float scale = plat::Screen::mainScreen()->scale();
  // With a screen scale of 2, a 200x200 pixel still is 100x100 points and keeps that size in a
  // 300x200 room. A 500x500 one would be 250 points high, so it gets the whole room and is scaled
  // down with its aspect kept.
  const plat::Size own{stillImage_->pixelWidth() / scale, stillImage_->pixelHeight() / scale};
  return own.width <= room.width && own.height <= room.height ? own : room;
}

// Rounds the size down to whole points and splits the remainder evenly: bounds 101.5 wide give a
// width of 101, moved in by 0.25.
plat::Rect KRFVideoView::glFrame() const {
  const plat::Rect b = bounds();
  const float width = std::floor(b.size.width), height = std::floor(b.size.height);
  return plat::Rect{plat::Point{b.origin.x + (b.size.width - width) / 2, b.origin.y + (b.size.height - height) / 2},
                    plat::Size{width, height}};
}

void KRFVideoView::updateSubviews() {
  // Being sent video isn't enough: the renderer must have drawn a frame, or the fade would reveal
  // an empty surface.
  const bool showVideo =
      hasSpeaker_ && !isSpeakerBlocked_ && isSpeakerReceivingVideo_ && videoRenderer_ && videoRenderer_->hasRenderedVideo();
  // The completion blocks hold the view weakly, so a running fade doesn't keep it alive.
  std::weak_ptr<KRFVideoView> weak = weakSelf<KRFVideoView>();
  auto updateRatio = [weak](bool) {
    if (auto view = weak.lock()) view->updateContentAspectRatio();
  };
  // A new still is faded in first and alone. Whether video or still should be on show is settled
  // by a later call.
  if (hasStillImageChanged_) {
    hasStillImageChanged_ = false;
    auto image = stillImage_;
    auto stillView = stillImageView_;
    plat::View::animateWithDuration_animations_completion(
        kFadeSeconds, [stillView, image] { stillView->layer()->setContents(image); }, updateRatio);
    return;
  }
  // Equal to asking whether the GL view is already in the wanted state: hidden without video to
  // show, or visible with it. Only a mismatch goes on to a fade.
  if (glLayerView_->isHidden() != showVideo) {
    updateContentAspectRatio();
    return;
  }
  auto glView = glLayerView_;
  auto stillView = stillImageView_;
  if (showVideo) {
    // Unhidden before the fade starts, so calls made while it runs find the state settled and
    // don't start it again.
    glView->setHidden(false);
    glView->setAlpha(0);
    const bool stillVisible = !stillView->isHidden();
    plat::View::animateWithDuration_animations_completion(
        kFadeSeconds,
        [glView, stillView, stillVisible] {
          glView->setAlpha(1);
          if (stillVisible) stillView->setAlpha(0);
        },
        [weak, stillView](bool) {
          stillView->setHidden(true);
          // The hidden still lets go of its image; the branch below puts stillImage_ back before
          // fading the still in.
          stillView->layer()->setContents(nullptr);
          if (auto view = weak.lock()) view->updateContentAspectRatio();
        });
  } else {
    stillView->layer()->setContents(stillImage_);
    stillView->setHidden(false);
    stillView->setAlpha(0);
    // The GL view is hidden only in the completion, so it stays visible while it fades out.
    const bool glVisible = !glView->isHidden();
    plat::View::animateWithDuration_animations_completion(
        kFadeSeconds,
        [glView, stillView, glVisible] {
          stillView->setAlpha(1);
          if (glVisible) glView->setAlpha(0);
        },
        [weak, glView](bool) {
          glView->setHidden(true);
          if (auto view = weak.lock()) view->updateContentAspectRatio();
        });
  }
}

// A visible still decides the ratio, then a drawn video, then the proxy's waiting frame. Without a
// speaker, or with none of these, it is 1.
void KRFVideoView::updateContentAspectRatio() {
  float ratio = 1;
  if (hasSpeaker_) {
    if (!stillImageView_->isHidden() && stillImage_ && stillImage_->size().height > 0) {
      ratio = stillImage_->size().width / stillImage_->size().height;
    } else if (isSpeakerReceivingVideo_) {
      if (videoRenderer_ && videoRenderer_->hasRenderedVideo()) {
        ratio = tavloVideoProxy_->lastVideoFrameAspectRatio();
      } else if (auto frame = videoFrame(); frame && frame->height() > 0) {
        ratio = static_cast<float>(frame->width()) / static_cast<float>(frame->height());
      }
    }
  }
  if (ratio == contentAspectRatio_) return;
  // Stored before observers are told, so a nested call that finds the same ratio returns. The list
  // is copied because a callback may add or remove observers, which would upset the loop.
  contentAspectRatio_ = ratio;
  auto observers = observers_;
  for (const auto& entry : observers)
    if (auto observer = entry.lock()) observer->videoViewDidChangeContentAspectRatio(*this);
}

// Keeps the given height and derives the width: height 90 with a 640x480 frame gives 120. A
// visible still goes first, as in updateContentAspectRatio; without height or picture the base
// class decides.
plat::Size KRFVideoView::sizeThatFits(plat::Size size) const {
  if (size.height > 0) {
    if (!stillImageView_->isHidden() && stillImage_ && stillImage_->size().height > 0)
      return plat::Size{size.height * stillImage_->size().width / stillImage_->size().height, size.height};
    if (auto frame = videoFrame(); frame && frame->height() > 0)
      return plat::Size{size.height * static_cast<float>(frame->width()) / static_cast<float>(frame->height()),
                        size.height};
  }
  return plat::View::sizeThatFits(size);
}

void KRFVideoView::updateHighlightState() {
  // Both subviews get the border, so it stays in place when a fade swaps them.
  for (const auto& subview : {std::static_pointer_cast<plat::View>(glLayerView_), stillImageView_}) {
    if (hasHighlight_) {
      subview->layer()->setBorderColor(highlightColor_);
      subview->layer()->setBorderWidth(highlightWidth_);
    } else {
      subview->layer()->setBorderWidth(0);
    }
  }
  isDirty_ = true;
}

void KRFVideoView::setHasHighlight(bool on) {
  if (on == hasHighlight_) return;
  hasHighlight_ = on;
  updateHighlightState();
}

void KRFVideoView::setHighlightWidth(float width) {
  if (width == highlightWidth_) return;
  highlightWidth_ = width;
  updateHighlightState();
}

void KRFVideoView::setHighlightColor(plat::Color color) {
  if (color == highlightColor_) return;
  highlightColor_ = color;
  updateHighlightState();
}

void KRFVideoView::setIsMirrored(bool mirrored) {
  if (mirrored == isMirrored_) return;
  isMirrored_ = mirrored;
  if (videoRenderer_) videoRenderer_->setIsMirrored(mirrored);
  isDirty_ = true;
}

void KRFVideoView::setVideoBackgroundColor(plat::Color color) {
  backgroundColor_ = color;
  if (videoRenderer_) videoRenderer_->setBackgroundColor(color);
  isDirty_ = true;
}

void KRFVideoView::setViewOpaque(bool opaque) {
  setOpaque(opaque);
  glLayerView_->setOpaque(opaque);
}

// Setting the same mode again does nothing, even if the default fraction has changed since.
// resizeAspectFillWithMaxClippedAreaFraction and resizeAspectFit leave resizeMode_ as it is.
void KRFVideoView::setResizeMode(int32_t mode) {
  if (mode == resizeMode_) return;
  resizeMode_ = mode;
  if (mode == KRFVideoViewResizeModeAspectFill)
    resizeAspectFillWithMaxClippedAreaFraction(defaultMaxAspectFillClippedFraction());
  else if (mode == KRFVideoViewResizeModeAspectFit)
    resizeAspectFit();
}

void KRFVideoView::resizeAspectFillWithMaxClippedAreaFraction(float fraction) {
  if (isResizeModeAspectFill_ && resizeFillMaxClippedAreaFraction_ == fraction) return;
  isResizeModeAspectFill_ = true;
  resizeFillMaxClippedAreaFraction_ = fraction;
  // Without a renderer the stored values wait for setupVideoRenderer. With one, at least one of
  // these two calls marks its quad for recomputing: the fraction if it was already in Auto,
  // otherwise the mode.
  if (videoRenderer_) {
    videoRenderer_->setMaxClippedAreaFraction(fraction);
    videoRenderer_->setScalingMode(KRFVideoRendererScalingModeAuto);
  }
  isDirty_ = true;
}

void KRFVideoView::resizeAspectFit() {
  if (!isResizeModeAspectFill_) return;
  isResizeModeAspectFill_ = false;
  resizeFillMaxClippedAreaFraction_ = 0;
  if (videoRenderer_) videoRenderer_->setScalingMode(KRFVideoRendererScalingModeFit);
  isDirty_ = true;
}

// Null stands for black, so stillImage_ isn't null after this. Layout is requested because
// stillSize depends on the image's pixels, and updateSubviews is called directly so the fade
// starts even while the timer is paused.
void KRFVideoView::setStillImage(std::shared_ptr<plat::Image> image) {
  if (image && image == stillImage_) return;
  stillImage_ = image ? std::move(image) : blackImage();
  hasStillImageChanged_ = true;
  setNeedsLayout();
  updateContentAspectRatio();
  updateSubviews();
}

void KRFVideoView::setIsInBackground(bool inBackground) {
  if (inBackground == isInBackground_) return;
  isInBackground_ = inBackground;
  if (inBackground) {
    // The GL objects go before the context. glFinish then waits until GL has carried out the
    // commands already issued, and only after that is the context given up.
    destroyFramebuffer();
    videoRenderer_.reset();
    if (context_) {
      context_->makeCurrent();
      glFinish();
      plat::GLContext::clearCurrent();
    }
    context_.reset();
  } else {
    if (!context_) context_ = plat::GLContext::headlessContext();
    // Framebuffer and renderer are not rebuilt here; the next timer tick sees the flag and does it
    // through render.
    isDirty_ = true;
  }
}
