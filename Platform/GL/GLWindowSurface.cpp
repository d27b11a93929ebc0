#include "Platform/GL/GLWindowSurface.h"

#include <GLES2/gl2.h>

#include "Platform/Desktop/ComposeCache.h"
#include "Platform/Desktop/DisplayStart.h"
#include "Platform/Desktop/SessionBus.h"

#if RELLIX_HAVE_SDL2
#include <SDL.h>
#endif

namespace plat {

#if RELLIX_HAVE_SDL2

namespace {
// Another SDL user (the view tree's window) may share the process: only the
// last one out shuts SDL down.
void releaseVideo() {
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}
}  // namespace

struct GLWindowSurface::Impl {
  SDL_Window* sdl = nullptr;
  SDL_GLContext context = nullptr;
  bool videoStarted = false;
  ~Impl() {
    LeakCheckPause pause;
    if (context) {
      SDL_GL_MakeCurrent(sdl, nullptr);
      SDL_GL_DeleteContext(context);
    }
    if (sdl) SDL_DestroyWindow(sdl);
    if (videoStarted) releaseVideo();
  }
};

bool GLWindowSurface::displayAvailable() {
  if (!hasDisplayVariable()) return false;
  LeakCheckPause pause;
  keepVideoStartFromLaunchingABus();
  keepComposeTableFromBeingParsedEachStart();
  const bool ok = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  if (ok) releaseVideo();
  return ok;
}

std::unique_ptr<GLWindowSurface> GLWindowSurface::windowSurfaceWithSize(const std::string& title, int width,
                                                                        int height) {
  if (width <= 0 || height <= 0 || !hasDisplayVariable()) return nullptr;
  LeakCheckPause pause;
  // EGL on X11 too, so that the window's context is the same kind as the
  // headless one (GLX would give a desktop GL context instead).
  SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
  SDL_SetHint(SDL_HINT_OPENGL_ES_DRIVER, "1");
  auto impl = std::make_unique<Impl>();
  keepVideoStartFromLaunchingABus();
  keepComposeTableFromBeingParsedEachStart();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return nullptr;
  impl->videoStarted = true;
  // Once a GL window was made, SDL's video and its GL library stay loaded
  // for the process: unloading them unloads Mesa's driver, which still
  // holds what the GL calls allocated, and that would read as leaked (SDL
  // counts loads: the last GL window closing unloads). Held once.
  static const bool held = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0 && SDL_GL_LoadLibrary(nullptr) == 0;
  if (!held) return nullptr;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  impl->sdl = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                               SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
  if (!impl->sdl) return nullptr;
  impl->context = SDL_GL_CreateContext(impl->sdl);
  if (!impl->context) return nullptr;
  // A context without ES 2 shaders is no use to the video views.
  int profile = 0, major = 0;
  SDL_GL_GetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, &profile);
  SDL_GL_GetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, &major);
  if (profile != SDL_GL_CONTEXT_PROFILE_ES || major < 2) return nullptr;
  return std::unique_ptr<GLWindowSurface>(new GLWindowSurface(std::move(impl)));
}

GLWindowSurface::GLWindowSurface(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
GLWindowSurface::~GLWindowSurface() = default;

bool GLWindowSurface::makeCurrent() { return SDL_GL_MakeCurrent(impl_->sdl, impl_->context) == 0; }

int GLWindowSurface::width() const {
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(impl_->sdl, &w, &h);
  return w;
}

int GLWindowSurface::height() const {
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(impl_->sdl, &w, &h);
  return h;
}

void GLWindowSurface::bind() {
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, width(), height());
}

std::vector<uint32_t> GLWindowSurface::readPixels() const {
  const int w = width(), h = height();
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  // GL's rows run bottom up; the window's alpha is whatever the visual
  // holds, and what is shown is opaque.
  std::vector<uint32_t> out(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = &rgba[(static_cast<size_t>(h - 1 - y) * w + x) * 4];
      out[static_cast<size_t>(y) * w + x] = 0xff000000u | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    }
  return out;
}

void GLWindowSurface::present() {
  LeakCheckPause pause;
  SDL_GL_SwapWindow(impl_->sdl);
}

bool GLWindowSurface::handleEvents() {
  SDL_Event e;
  auto poll = [&e] {
    LeakCheckPause pause;
    return SDL_PollEvent(&e) != 0;
  };
  while (poll())
    if (e.type == SDL_QUIT) return false;
  return true;
}

#else  // no SDL2 in this build: never a display

struct GLWindowSurface::Impl {};
bool GLWindowSurface::displayAvailable() { return false; }
std::unique_ptr<GLWindowSurface> GLWindowSurface::windowSurfaceWithSize(const std::string&, int, int) {
  return nullptr;
}
GLWindowSurface::GLWindowSurface(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
GLWindowSurface::~GLWindowSurface() = default;
bool GLWindowSurface::makeCurrent() { return false; }
void GLWindowSurface::bind() {}
int GLWindowSurface::width() const { return 0; }
int GLWindowSurface::height() const { return 0; }
std::vector<uint32_t> GLWindowSurface::readPixels() const { return {}; }
void GLWindowSurface::present() {}
bool GLWindowSurface::handleEvents() { return false; }

#endif

}  // namespace plat
