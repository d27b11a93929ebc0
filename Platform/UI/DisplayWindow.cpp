#include "Platform/UI/DisplayWindow.h"
#include "Platform/UI/ScrollWheel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Platform/Desktop/ComposeCache.h"
#include "Platform/Desktop/DisplayStart.h"
#include "Platform/Desktop/SessionBus.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Graphics/ScaledImageCache.h"
#include "Platform/UI/KeyCommands.h"
#include "Platform/UI/SwipeGestureRecognizer.h"
#include "Platform/UI/Pasteboard.h"
#include "Platform/UI/ScreenApplication.h"

#include "Platform/Clock/Clock.h"

#if RELLIX_HAVE_SDL2
#include <SDL.h>
#include <SDL_syswm.h>
#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#endif
#endif

namespace plat {

#if RELLIX_HAVE_SDL2

struct DisplayWindow::Impl {
  std::shared_ptr<Window> window;
  float scale = 2;
  SDL_Window* sdl = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int width = 0, height = 0;
  bool mouseDown = false;
  size_t eventsHandled = 0;
  // The photos' downscaled copies, kept from frame to frame while they show.
  ScaledImageCache scaledImages;
  ~Impl() {
    LeakCheckPause pause;
    Pasteboard::setSystemClipboardWriter(nullptr);
    Pasteboard::setSystemClipboardReader(nullptr);
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (sdl) SDL_DestroyWindow(sdl);
    // All of SDL, so that its D-Bus connection is closed too; the window is
    // the process's one SDL user.
    SDL_Quit();
  }
  Point toPoints(int x, int y) const { return Point{x / scale, y / scale}; }
  // The X connection's socket, -1 when the display is not X11.
  int displayDescriptor() const;
  // Tells the input method where the caret of the text input with the
  // keyboard is, so that its candidates open beside it.
  void updateTextInputRect();
  SDL_Rect textInputRect{-1, -1, 0, 0};
};

float DisplayWindow::scaleFittingHeight(Size points, float usableHeight) {
  if (!(points.height > 0) || !(usableHeight > 0)) return 2;
  // Quarter steps between 1 and 2, the largest whose window fits.
  float scale = std::floor(usableHeight / points.height * 4) / 4;
  return std::clamp(scale, 1.0f, 2.0f);
}

float DisplayWindow::scaleForDisplay(Size points) {
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return 2;
  return scaleFittingHeight(points, static_cast<float>(usable.h));
}

bool DisplayWindow::displayAvailable() {
  if (!hasDisplayVariable()) return false;
  LeakCheckPause pause;
  keepVideoStartFromLaunchingABus();
  keepComposeTableFromBeingParsedEachStart();
  const bool ok = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  SDL_Quit();
  return ok;
}

std::unique_ptr<DisplayWindow> DisplayWindow::open(std::shared_ptr<Window> window, const std::string& title,
                                                   float scale, DisplayWindowSide side) {
  if (!window || !hasDisplayVariable() || std::isnan(scale) || scale < 0) return nullptr;
  LeakCheckPause pause;
  keepVideoStartFromLaunchingABus();
  keepComposeTableFromBeingParsedEachStart();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->window = std::move(window);
  const Rect b = impl->window->bounds();
  if (scale == 0) scale = scaleForDisplay(b.size);
  impl->scale = scale;
  impl->width = static_cast<int>(std::lround(b.size.width * scale));
  impl->height = static_cast<int>(std::lround(b.size.height * scale));
  // The window's own surface stays a plain image put to the X server: left
  // to itself SDL may back it with a GL texture, which on a server without a
  // GPU (Xvfb, llvmpipe) costs more than drawing the frame did.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  int x = SDL_WINDOWPOS_UNDEFINED, y = SDL_WINDOWPOS_UNDEFINED;
  if (SDL_Rect usable{}; side != DisplayWindowSide::Any && SDL_GetDisplayUsableBounds(0, &usable) == 0) {
    // Each against the middle with a small gap, kept on the display.
    constexpr int kGap = 8;
    const int middle = usable.x + usable.w / 2;
    x = side == DisplayWindowSide::Left ? middle - kGap / 2 - impl->width : middle + kGap / 2;
    x = std::max(usable.x, std::min(x, usable.x + usable.w - impl->width));
    y = std::max(usable.y, usable.y + (usable.h - impl->height) / 2);
  }
  impl->sdl = SDL_CreateWindow(title.c_str(), x, y, impl->width, impl->height, SDL_WINDOW_SHOWN);
  if (!impl->sdl) return nullptr;
  // Software rendering: the frame is a bitmap already, and it works on any
  // X server, Xvfb included.
  impl->renderer = SDL_CreateRenderer(impl->sdl, -1, SDL_RENDERER_SOFTWARE);
  if (!impl->renderer) return nullptr;
  // The frame is opaque premultiplied ARGB (the window starts it from
  // black). On a window without alpha, the usual 24-bit X visual, the
  // texture takes the window's own format, the same 32-bit pixels with the
  // alpha ignored, so that showing the frame is a plain copy rather than a
  // blend and a conversion of every pixel.
  const Uint32 windowFormat = SDL_GetWindowPixelFormat(impl->sdl);
  const Uint32 frameFormat = windowFormat == SDL_PIXELFORMAT_RGB888 ? SDL_PIXELFORMAT_RGB888 : SDL_PIXELFORMAT_ARGB8888;
  impl->texture = SDL_CreateTexture(impl->renderer, frameFormat, SDL_TEXTUREACCESS_STREAMING, impl->width, impl->height);
  if (!impl->texture) return nullptr;
  SDL_SetTextureBlendMode(impl->texture, SDL_BLENDMODE_NONE);
  SDL_StartTextInput();
  // Copied text goes to the desktop's clipboard, which SDL serves to other
  // programs while the window's events are handled.
  Pasteboard::setSystemClipboardWriter([](const std::string& text) { SDL_SetClipboardText(text.c_str()); });
  Pasteboard::setSystemClipboardReader([]() -> std::optional<std::string> {
    LeakCheckPause pause;
    if (!SDL_HasClipboardText()) return std::nullopt;
    char* text = SDL_GetClipboardText();
    if (!text) return std::nullopt;
    std::string copy(text);
    SDL_free(text);
    return copy;
  });
  // The desktop's keyboard is a hardware one: pages keep their room.
  ScreenApplication::sharedApplication()->setHasHardwareKeyboard(true);
  return std::unique_ptr<DisplayWindow>(new DisplayWindow(std::move(impl)));
}

DisplayWindow::DisplayWindow(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DisplayWindow::~DisplayWindow() = default;

namespace {
// SDL counts the composition's caret in code points; the text inputs count
// UTF-16 units.
size_t utf16IndexOfCodePoint(const char* utf8, int codePoints) {
  size_t units = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8); *p && codePoints > 0; ++p) {
    if ((*p & 0xC0) == 0x80) continue;
    units += (*p >= 0xF0) ? 2 : 1;
    --codePoints;
  }
  return units;
}

std::optional<TextKey> textKeyFor(SDL_Keycode key) {
  switch (key) {
    case SDLK_LEFT: return TextKey::Left;
    case SDLK_RIGHT: return TextKey::Right;
    case SDLK_UP: return TextKey::Up;
    case SDLK_DOWN: return TextKey::Down;
    case SDLK_HOME: return TextKey::Home;
    case SDLK_END: return TextKey::End;
    case SDLK_DELETE: return TextKey::ForwardDelete;
    default: return std::nullopt;
  }
}
// The swipe an arrow key stands for: the content follows the arrow.
uint32_t swipeDirectionFor(SDL_Keycode key) {
  switch (key) {
    case SDLK_LEFT: return kSwipeGestureRecognizerDirectionLeft;
    case SDLK_RIGHT: return kSwipeGestureRecognizerDirectionRight;
    case SDLK_UP: return kSwipeGestureRecognizerDirectionUp;
    case SDLK_DOWN: return kSwipeGestureRecognizerDirectionDown;
    default: return 0;
  }
}
}  // namespace

void DisplayWindow::Impl::updateTextInputRect() {
  auto view = std::dynamic_pointer_cast<View>(Responder::currentFirstResponder());
  std::optional<Rect> caret = view ? view->caretRect() : std::nullopt;
  if (!caret) return;
  const Rect inWindow = view->convertRect_toView(*caret, window);
  SDL_Rect r{static_cast<int>(std::lround(inWindow.minX() * scale)), static_cast<int>(std::lround(inWindow.minY() * scale)),
             static_cast<int>(std::lround(inWindow.size.width * scale)),
             static_cast<int>(std::lround(inWindow.size.height * scale))};
  if (r.x == textInputRect.x && r.y == textInputRect.y && r.w == textInputRect.w && r.h == textInputRect.h) return;
  textInputRect = r;
  SDL_SetTextInputRect(&r);
}

bool DisplayWindow::handleEvents() {
  auto app = ScreenApplication::sharedApplication();
  SDL_Event e;
  // Polling may load an X input-method module on first use (see above).
  auto poll = [&e] {
    LeakCheckPause pause;
    return SDL_PollEvent(&e) != 0;
  };
  while (poll()) {
    ++impl_->eventsHandled;
    switch (e.type) {
      case SDL_QUIT:
        return false;
      case SDL_MOUSEBUTTONDOWN:
        if (e.button.button == SDL_BUTTON_LEFT) {
          impl_->mouseDown = true;
          impl_->window->touchBegan(1, impl_->toPoints(e.button.x, e.button.y), e.button.clicks);
        } else if (e.button.button == SDL_BUTTON_RIGHT) {
          KeyCommandSecondaryClick(impl_->window, impl_->toPoints(e.button.x, e.button.y));
        }
        break;
      case SDL_MOUSEMOTION:
        if (impl_->mouseDown) impl_->window->touchMoved(1, impl_->toPoints(e.motion.x, e.motion.y));
        break;
      case SDL_MOUSEBUTTONUP:
        if (e.button.button == SDL_BUTTON_LEFT && impl_->mouseDown) {
          impl_->mouseDown = false;
          impl_->window->touchEnded(1, impl_->toPoints(e.button.x, e.button.y));
        }
        break;
      case SDL_MOUSEWHEEL: {
        // SDL's y grows as the wheel turns away from the user, which moves
        // the content down: towards its start.
        int x = 0, y = 0;
        SDL_GetMouseState(&x, &y);
        const float sign = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
        // Ctrl+wheel zooms (away from the user: in) instead of scrolling.
        if (SDL_GetModState() & KMOD_CTRL) {
          zoomWheelInWindow_atLocation_steps(*impl_->window, impl_->toPoints(x, y), sign * e.wheel.preciseY);
          break;
        }
        scrollWheelInWindow_atLocation_delta(*impl_->window, impl_->toPoints(x, y),
                                             sign * e.wheel.preciseX * kScrollWheelStepPoints,
                                             -sign * e.wheel.preciseY * kScrollWheelStepPoints);
        break;
      }
      case SDL_TEXTINPUT:
        if (auto r = Responder::currentFirstResponder()) r->insertText(e.text.text);
        break;
      case SDL_TEXTEDITING:
        // The input method's composition so far, marked in place of the
        // last one (empty when it was given up).
        if (auto r = Responder::currentFirstResponder())
          r->setMarkedText_selectedRange(
              e.edit.text, TextRange{utf16IndexOfCodePoint(e.edit.text, e.edit.start),
                                     utf16IndexOfCodePoint(e.edit.text, e.edit.start + e.edit.length) -
                                         utf16IndexOfCodePoint(e.edit.text, e.edit.start)});
        break;
      case SDL_KEYDOWN:
        if ((e.key.keysym.mod & KMOD_CTRL) && (e.key.keysym.mod & KMOD_SHIFT) && e.key.keysym.sym == SDLK_f) {
          KeyCommandShake(impl_->window);
        } else if ((e.key.keysym.mod & KMOD_CTRL) && e.key.keysym.sym >= SDLK_a && e.key.keysym.sym <= SDLK_z) {
          KeyCommandEdit(static_cast<char>('a' + (e.key.keysym.sym - SDLK_a)));
        } else if (auto textKey = textKeyFor(e.key.keysym.sym);
                   textKey && KeyCommandTextKey(*textKey, (e.key.keysym.mod & KMOD_SHIFT) != 0)) {
          // Taken by the text input that has the keyboard.
        } else if (auto swipe = swipeDirectionFor(e.key.keysym.sym)) {
          // Otherwise an arrow is a swipe of the view under the pointer.
          int x = 0, y = 0;
          SDL_GetMouseState(&x, &y);
          KeyCommandSwipe(impl_->window, impl_->toPoints(x, y), swipe);
        } else if (e.key.keysym.sym == SDLK_BACKSPACE) {
          if (auto r = Responder::currentFirstResponder()) r->deleteBackward();
        } else if (e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER) {
          KeyCommandReturn((e.key.keysym.mod & KMOD_SHIFT) != 0);
        } else if (e.key.keysym.sym == SDLK_DELETE) {
          int x = 0, y = 0;
          SDL_GetMouseState(&x, &y);
          KeyCommandDelete(impl_->window, impl_->toPoints(x, y));
        } else if (e.key.keysym.sym == SDLK_ESCAPE) {
          KeyCommandEscape(impl_->window);
        } else if (e.key.keysym.sym == SDLK_TAB) {
          KeyCommandTab(impl_->window, (e.key.keysym.mod & KMOD_SHIFT) != 0);
        } else if (e.key.keysym.sym == SDLK_PAGEUP || e.key.keysym.sym == SDLK_PAGEDOWN ||
                   e.key.keysym.sym == SDLK_HOME || e.key.keysym.sym == SDLK_END) {
          int x = 0, y = 0;
          SDL_GetMouseState(&x, &y);
          const SDL_Keycode key = e.key.keysym.sym;
          KeyCommandScroll(impl_->window, impl_->toPoints(x, y),
                           key == SDLK_PAGEUP     ? KeyScrollCommand::PageUp
                           : key == SDLK_PAGEDOWN ? KeyScrollCommand::PageDown
                           : key == SDLK_HOME     ? KeyScrollCommand::Home
                                                  : KeyScrollCommand::End);
        }
        break;
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_FOCUS_GAINED: app->becomeActive(); break;
          case SDL_WINDOWEVENT_FOCUS_LOST: app->resignActive(); break;
          case SDL_WINDOWEVENT_MINIMIZED: app->enterBackground(); break;
          case SDL_WINDOWEVENT_RESTORED: app->enterForeground(); break;
          default: break;
        }
        break;
      default:
        break;
    }
  }
  return true;
}

// The tree draws straight into the streaming texture's pixels (ARGB8888 is
// cairo's premultiplied ARGB32 on this machine's byte order), so a frame is
// never copied on its way to the screen.
void DisplayWindow::present() {
  LeakCheckPause pause;
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(impl_->texture, nullptr, &pixels, &pitch) != 0) return;
  {
    auto ctx = GraphicsContext::contextOverPixels(pixels, impl_->width, impl_->height, pitch, impl_->scale);
    if (ctx) {
      impl_->scaledImages.attachToContext(*ctx);
      impl_->window->renderInContext(*ctx);
      ScaledImageCache::detachFromContext(*ctx);
      impl_->scaledImages.endFrame();
    }
  }
  SDL_UnlockTexture(impl_->texture);
  impl_->updateTextInputRect();
  // The frame covers the whole window and is copied without blending, so
  // nothing of an earlier frame needs clearing first.
  SDL_RenderCopy(impl_->renderer, impl_->texture, nullptr, nullptr);
  SDL_RenderPresent(impl_->renderer);
}

std::vector<uint32_t> DisplayWindow::readBackPixels(int& width, int& height) const {
  width = impl_->width;
  height = impl_->height;
  std::vector<uint32_t> px(static_cast<size_t>(width) * height);
  LeakCheckPause pause;
  if (SDL_RenderReadPixels(impl_->renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, px.data(), width * 4) != 0) px.clear();
  return px;
}

void DisplayWindow::requestClose() {
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  MainLoop::wakeUp();
}

int DisplayWindow::Impl::displayDescriptor() const {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(sdl, &info) && info.subsystem == SDL_SYSWM_X11 && info.info.x11.display)
    return ConnectionNumber(info.info.x11.display);
#endif
  return -1;
}

// The loop sleeps in the main loop's wait until the display has events, a
// block is posted or the next timer is due (animations tick on a timer), and
// draws only after something ran; an idle window costs nothing.
void DisplayWindow::runUntilClosed() {
  const int fd = impl_->displayDescriptor();
  bool dirty = true;
  for (;;) {
    const size_t before = impl_->eventsHandled;
    if (!handleEvents() || MainLoop::takeStopRequest()) break;
    int64_t next = Clock::kForever;
    const bool worked = MainLoop::runTurn(next);
    if (dirty || worked || impl_->eventsHandled != before) {
      present();
      ++framesPresented_;
      dirty = false;
    }
    {
      LeakCheckPause pause;
      SDL_PumpEvents();
      if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) continue;
    }
    if (fd >= 0) {
      MainLoop::armDescriptor(fd, Clock::kForever, [] {});
    } else {
      // No descriptor to wait on: look at the display every frame.
      const int64_t frame = Clock::monotonicNanos() + 16000000;
      next = std::min(next, frame);
    }
    MainLoop::waitForWork(next);
  }
  if (fd >= 0) MainLoop::disarmDescriptor(fd);
}

#else  // no SDL2 in this build: never a display

struct DisplayWindow::Impl {};
bool DisplayWindow::displayAvailable() { return false; }
float DisplayWindow::scaleFittingHeight(Size, float) { return 2; }
float DisplayWindow::scaleForDisplay(Size) { return 2; }
std::unique_ptr<DisplayWindow> DisplayWindow::open(std::shared_ptr<Window>, const std::string&, float, DisplayWindowSide) {
  return nullptr;
}
DisplayWindow::DisplayWindow(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DisplayWindow::~DisplayWindow() = default;
bool DisplayWindow::handleEvents() { return false; }
void DisplayWindow::present() {}
std::vector<uint32_t> DisplayWindow::readBackPixels(int& width, int& height) const {
  width = height = 0;
  return {};
}
void DisplayWindow::runUntilClosed() {}
void DisplayWindow::requestClose() {}

#endif

}  // namespace plat
